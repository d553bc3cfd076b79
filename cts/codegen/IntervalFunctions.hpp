// The functions of intervals and the fields of times in generated code: negation, absolute value and sign of an
// interval, its EXTRACT fields, justification, date_part and date_trunc by a unit's text and the exact product
// with an integer; EXTRACT of the clock fields of a time.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen {

std::span<const TypeLogic::UnaryEntry> getIntervalUnaryFunctions();
std::span<const TypeLogic::BinaryEntry> getIntervalFieldFunctions();
std::span<const TypeLogic::UnaryEntry> getTimeUnaryFunctions();

}
