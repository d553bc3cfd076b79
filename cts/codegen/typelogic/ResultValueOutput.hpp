// The output of one result column's value to a client, in the format the client asked for that column: the
// run-time choice between the type's text, PostgreSQL binary and engine binary output functions.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include <cstdint>
#include <functional>

namespace norda::codegen {

// Filled by the result target's translator for each column. Format codes: 1 PostgreSQL binary, 2 the engine's
// binary form, any other value text.
struct ResultValueOutput {
   CodeGen* codeGen = nullptr;
   // The run-time array of 16-bit format codes, one per result column; may be the null pointer at run time,
   // and then defaultFormat holds for every column.
   values::RawValue formatCodes;
   uint32_t columnIndex = 0;
   uint16_t defaultFormat = 0;
   // The address of the query's string allocator, which the output functions allocate through.
   values::RawValue stringAllocator;
   // The address of the writer callback the output functions hand the value's bytes to; the target knows
   // it, this layer does not.
   values::RawValue outputCallback;
   // Emits what a value reaching a format whose type has no output function there does.
   std::function<void(TypeLogic::OutputFormat)> emitMissingOutput;

   // Emits the output of the value, which the caller has found not NULL, through the output description the
   // callback writes through.
   void emit(values::RawValue outputDescription, const SqlValue& value) const;
};

}
