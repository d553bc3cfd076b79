// The unary and binary functions of the date, time, timestamp, timestamptz and interval types in generated
// code: field extraction, date_part and date_trunc, and the arithmetic of days, intervals and differences.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"

#include <span>

namespace norda::codegen {

// The functions whose first operand has the tag, as the type logic lists them; empty for other tags.
std::span<const TypeLogic::UnaryEntry> getDateTimeUnaryFunctions(TypeTag tag);
std::span<const TypeLogic::BinaryEntry> getDateTimeBinaryFunctions(TypeTag tag);

// The IR of date/time values that the casts, comparisons and functions share.
namespace datetime {
// A day number as the timestamp of its midnight.
ir::IRValue midnightOf(CodeGen& codegen, ir::IRValue day);
// The day number of a timestamp.
ir::IRValue dayOf(CodeGen& codegen, ir::IRValue timestamp);
// A wall-clock time of the transaction's zone as UTC, and back; they raise where the result leaves the range.
ir::IRValue localToUtc(CodeGen& codegen, ir::IRValue timestamp);
ir::IRValue utcToLocal(CodeGen& codegen, ir::IRValue timestamp);
// The unit that a constant unit text names, matched once at compile time; None for a text that is not a
// constant or names no unit (the run time then reads it, and raises for it, per row).
DateTimeFieldFunctions::Unit constantUnit(CodeGen& codegen, ir::IRValue text);
}

}
