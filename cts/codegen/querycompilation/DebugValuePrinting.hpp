// The code that appends a value's text to a debug string stream: the debug execution target's rows and the
// debug_print statement of scripts; and the trace lines that generated code prints at a trace level.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace norda::codegen {

// Appends the value's text, or "NULL" where its null indicator is set (or it has no data), to the stream (a
// DebugStringStream*); 0A000 for a type without a text form.
void emitDebugPrintValue(CodeGen& codegen, values::RawValue stream, const SqlValue& value);

// When the trace level is at least level: code that writes the text, then a space before each value, as one
// line to standard error. Nothing otherwise.
void emitTraceLine(CodeGen& codegen, uint32_t level, const std::string& text, std::span<const SqlValue> values = {});

}
