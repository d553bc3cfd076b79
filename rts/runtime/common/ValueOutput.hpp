// The calling convention of the value output functions: a writer that reserves and appends output bytes.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;

// Called with null destination and null bytes it reserves room for the whole value, count bytes,
// and returns where they start; every other call writes count bytes at destination and returns
// the position after them. Output functions reserve once, then write the value's bytes.
using OutputWriter = char* (*)(StringAllocator* allocator, void* context, char* destination, const char* bytes, uint64_t count);

// Writes one non-NULL value of the type. The value comes as one word by the type's basic type:
// the byte, the 16- or 32-bit value zero-extended, the 64-bit word, or for variable-size and
// 128-bit values a pointer (to the RuntimeString view, respectively to the 16 data bytes).
using OutputFunction = void (*)(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

// Writes one value's whole output: one reserve of its length, then one write, also when it is empty.
inline void writeValueOutput(StringAllocator* allocator, OutputWriter writer, void* context, const char* bytes, uint64_t count) {
   char* position = writer(allocator, context, nullptr, nullptr, count);
   writer(allocator, context, position, bytes, count);
}

}
