// The start-up binding of the predicate-log and null-count proxies of the transaction.
#include "cts/codegen/proxy/TransactionLogProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&TransactionLogs::ClogPredicate::binding,
                                                &TransactionLogs::CadjustVisibleNullCountRaw::binding};

}

}
