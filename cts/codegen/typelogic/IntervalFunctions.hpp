// The functions of intervals and the fields of times in generated code: negation, absolute value and sign of an
// interval, its EXTRACT fields, justification, date_part and date_trunc by a unit's text and the exact product
// with an integer; EXTRACT of the clock fields of a time.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen {

// The unary functions of an interval and of a time as their type logics list them.
std::span<const TypeLogic::UnaryEntry> getIntervalUnaryFunctions();
std::span<const TypeLogic::UnaryEntry> getTimeUnaryFunctions();
// date_part, date_trunc and the product with a bigint, the interval first; the sums, the products with doubles and
// to_char are DateTimeFunctions' and DateTimeTextFunctions'.
std::span<const TypeLogic::BinaryEntry> getIntervalBinaryFunctions();
// date_part of a time of day; its arithmetic and to_char are DateTimeFunctions' and DateTimeTextFunctions'.
std::span<const TypeLogic::BinaryEntry> getTimeBinaryFunctions();

}
