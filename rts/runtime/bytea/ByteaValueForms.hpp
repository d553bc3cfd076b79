// Byte-string values as every other value is read and written: the value output and binary input
// tables' calling conventions over the byte-string run time.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

class StringAllocator;

namespace byteavalueforms {

// The text form (hex, or escape as the session's bytea_output says) and the PostgreSQL binary form
// (the bytes) of the value the word points at (a RuntimeString view).
void outputText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
void outputPGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
// The PostgreSQL binary form: the bytes themselves, copied into the allocator's query memory (a view of
// the input without an allocator).
data128_t inputPGBinary(StringAllocator& allocator, const Type& type, RuntimeString input);
// The text form as a string of the query's memory: the cast of a byte string into the string types.
[[gnu::visibility("default")]] RuntimeString castToText(StringAllocator& allocator, const Type& type, RuntimeString value);

}

}
