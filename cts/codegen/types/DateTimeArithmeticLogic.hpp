// The typing of arithmetic on dates, times, timestamps and intervals: which operand types +, -, * and /
// take and the type of their result; and the numeric types of the fields EXTRACT gives.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>

namespace norda::codegen {

// The parameter types of the operands in this order; false when the function does not take them as
// date/time arithmetic.
bool matchDateTimeArithmetic(uint32_t functionId, Type left, Type right, Type& leftParameter, Type& rightParameter);
// The result type for parameter types that matchDateTimeArithmetic accepted; false for any others.
bool dateTimeArithmeticResult(uint32_t functionId, Type left, Type right, Type& result);
// For an EXTRACT function, true, and whether its field applies to the type; false for other functions.
bool isDateTimeField(uint32_t functionId, Type argument, bool& applies);
// The result type of an EXTRACT function of a type its field applies to; false for any other function or type.
bool dateTimeFieldResult(uint32_t functionId, Type argument, Type& result);

}
