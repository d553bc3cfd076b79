// The proxies through which generated code keeps the transaction's records beside its row versions: the room for a
// scan's logged predicates and the null counts the transaction sees of a table.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::codegen::proxy {

struct TransactionLogs {
   // (transaction, database, table id, count) -> room for count predicate entries of the table's scan, null when the
   // transaction logs no predicates.
   NORDA_RUNTIME_FUNCTION_PROXY(ClogPredicate, &norda::Transaction::logPredicate, 0);
   // (transaction, database, table id, column, signed delta): the change of the column's null count that the
   // transaction sees until it commits.
   NORDA_RUNTIME_FUNCTION_PROXY(CadjustVisibleNullCountRaw, &norda::Transaction::adjustVisibleNullCountRaw, 0);
};

}
