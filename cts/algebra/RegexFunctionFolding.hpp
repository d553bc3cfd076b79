// The compile-time values of the regular-expression functions (the ~ operators, SIMILAR TO, SUBSTRING by a pattern
// and the regexp_ functions), computed by the string run-time that generated code calls.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <span>

namespace norda::algebra {

// Whether foldRegexFunction computes the built-in function; SUBSTRING only in its SIMILAR form (three strings).
bool isFoldedRegexFunction(uint32_t functionId, std::span<const Type> argumentTypes);
// The call's value of the result type: NULL when an argument is. Raises what the run-time raises.
SqlValue foldRegexFunction(uint32_t functionId, std::span<const SqlValue> arguments, Type resultType);

}
