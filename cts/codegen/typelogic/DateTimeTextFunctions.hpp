// to_char of dates, times, timestamps, timestamps with time zone and intervals in generated code, as the binary
// entries of those types' lists (the pattern is any string type), and to_timestamp and to_date of strings.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen {

// The to_char entries of a date/time type; empty for other tags.
std::span<const TypeLogic::BinaryEntry> getToCharFunctions(TypeTag tag);
// to_timestamp(text, pattern) and to_date(text, pattern).
const TypeLogic::BinaryFunctionLogic& textToTimestamp();
const TypeLogic::NaryFunctionLogic& textToDate();

}
