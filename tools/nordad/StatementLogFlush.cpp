// The connection's flush of the log at the end of a statement that asked for one.
#include "tools/nordad/StatementLogFlush.hpp"

#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "rts/transaction/Transaction.hpp"

namespace server {

void honourLogFlushRequest(norda::Transaction& transaction) {
   // Whether the pump finished in time is not reported; the wait only ends.
   norda::logging::flushLogger(norda::logging::Log::getDefaultEnqueueTimeout());
   transaction.logFlushRequested = false;
}

}
