// The proxies through which generated table code raises a broken constraint with its table, constraint, column and
// key.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "rts/index/ConstraintViolation.hpp"

namespace norda::codegen::proxy {

struct ConstraintViolation {
   // (stamp, stamp, names, key column types, key slots, whether the detail shows the key).
   NORDA_RUNTIME_FUNCTION_PROXY(CraiseRepeatedKey, &norda::ConstraintViolation::raiseRepeatedKey, ir::FunctionFlags::NoReturn);
   // (names, key column types, key slots, whether the detail shows the key).
   NORDA_RUNTIME_FUNCTION_PROXY(CraiseMissingReference, &norda::ConstraintViolation::raiseMissingReference, ir::FunctionFlags::NoReturn);
   // (table and column names).
   NORDA_RUNTIME_FUNCTION_PROXY(CraiseNullInColumn, &norda::ConstraintViolation::raiseNullInColumn, ir::FunctionFlags::NoReturn);
};

}
