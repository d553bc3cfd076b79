// Geography values as every other value is read and written: the value output and binary input tables'
// calling conventions over the geography run time, and the text a cast into the string types makes.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

class StringAllocator;

namespace geographyvalueforms {

// The well-known text, the PostgreSQL binary form and the engine's binary form of the value the word points
// at (a RuntimeString view).
void outputText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
void outputPGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
void outputBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
// The PostgreSQL binary form read into a value of the query's memory.
data128_t inputPGBinary(StringAllocator& allocator, const Type& type, RuntimeString input);
// The well-known text as a string of the query's memory: the cast of a geography into the string types.
[[gnu::visibility("default")]] RuntimeString castToText(StringAllocator& allocator, const Type& type, RuntimeString value);

}

}
