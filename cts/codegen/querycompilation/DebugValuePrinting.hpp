// The code that appends a value's text to a debug string stream: the debug execution target's rows and the
// debug_print statement of scripts.
#pragma once

#include "cts/codegen/SqlValue.hpp"

namespace norda::codegen {

// Appends the value's text, or "NULL" where its null indicator is set (or it has no data), to the stream (a
// DebugStringStream*).
void emitDebugPrintValue(CodeGen& codegen, values::RawValue stream, const SqlValue& value);

}
