// The proxy through which generated updates log the old and new primary keys of changed rows that
// other tables' keys follow.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "rts/transaction/ChangedKeys.hpp"

namespace norda::codegen::proxy {

struct ChangedKeys {
   // (transaction, database, table id, text of one key value).
   NORDA_RUNTIME_FUNCTION_PROXY(ClogValue, &norda::ChangedKeys::logValue, 0);
};

}
