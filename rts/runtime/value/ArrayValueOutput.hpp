// Array values as every other value is written: through the value output table's calling convention,
// and as the text a cast into the string types makes.
#pragma once

#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

class StringAllocator;

namespace arrayvalueoutput {

// The brace form, the engine's binary form (the value's own bytes) and the PostgreSQL binary form of the array
// the word points at (a RuntimeString view).
void outputText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
void outputBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
void outputPGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

}

}
