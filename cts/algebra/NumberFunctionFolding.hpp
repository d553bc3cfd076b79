// The compile-time value of width_bucket, make_date, make_time and make_timestamp, computed by the run time that
// generated code calls, so that a folded call and a run one agree.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <cstdint>
#include <span>

namespace norda::algebra {

// Whether foldNumberFunction computes calls of the function.
bool isFoldedNumberFunction(uint32_t functionId);
// The call's value over the arguments converted to the parameter types: NULL when an argument is.
SqlValue foldNumberFunction(uint32_t functionId, std::span<const SqlValue> arguments, std::span<const Type> parameters, Type resultType);

}
