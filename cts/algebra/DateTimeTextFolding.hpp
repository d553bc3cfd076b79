// The compile-time values of to_char of dates, times, timestamps, timestamps with time zone and intervals, and of
// to_timestamp and to_date, computed by the formatter and parser that generated code calls.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <span>

namespace norda::algebra {

// Whether foldDateTimeText computes the call of the function on arguments of these types.
bool isFoldedDateTimeText(uint32_t functionId, std::span<const Type> argumentTypes);
// The value of the call; NULL when an argument is.
SqlValue foldDateTimeText(uint32_t functionId, std::span<const SqlValue> arguments, Type resultType);

}
