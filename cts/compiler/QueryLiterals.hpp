// The constants of an optimized plan that its generated code can read when it runs: taken out of the
// plan, they are no part of its plan-cache key, so statements that differ in them alone share one code.
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "rts/types/Type.hpp"

#include <vector>

namespace norda::algebra {
class ExecutionTarget;
}

namespace norda {

struct QueryLiterals {
   // Per lifted constant, in parameter order: its type and its value.
   std::vector<Type> types;
   std::vector<SqlValue> values;
};

// Replaces, in a plan without parameters of its own, each constant whose value the code generated for
// the plan only compares (an operand of a comparison with a column of its type, a bound of a table
// scan's restriction in its column's type) by parameter number i, the i-th of the result. Every other
// constant stays: where its value shapes the code (a LIKE pattern, a divisor, a LIMIT, a CASE jump
// table, a partition pinned, a conversion to another type) or is no comparison operand (an output),
// the key keeps it. NULLs and types whose comparison code reads the constant stay too.
QueryLiterals liftLiterals(algebra::ExecutionTarget& plan);

}
