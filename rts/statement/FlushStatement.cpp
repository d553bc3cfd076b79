// Execution of FLUSH(): one flush of the log now, and the request for another once the statement has completed.
#include "rts/statement/FlushStatement.hpp"

#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

uint64_t FlushStatement::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   logging::flushLogger(logging::Log::getDefaultEnqueueTimeout());
   // The records about this statement itself are written only once the connection honours it.
   dynamic_cast<Transaction&>(transaction).logFlushRequested = true;
   return 0;
}

}
