// The update-values form of changed columns, as version records keep the previous values and redo entries
// the new ones: per column in ascending column order, for a nullable column an indicator byte (non-zero:
// NULL), then, unless NULL, the value: its bytes by width, a string as its 32-bit length and its bytes.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "rts/types/Type.hpp"

namespace norda::codegen {

// The emitted byte count (int64) of a value of a column of the given type in the form.
values::RawValue emitUpdateValueSize(CodeGen& codegen, const SqlValue& value, const Type& column);
// Emits the writing of the value at the byte pointer; the result points behind it.
values::RawValue emitUpdateValueWrite(CodeGen& codegen, values::RawValue at, const SqlValue& value, const Type& column);

}
