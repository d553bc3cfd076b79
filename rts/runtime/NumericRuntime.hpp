// Text and binary output of the numeric types: smallint, integer, bigint, numeric and double precision.
#pragma once

#include "rts/runtime/ValueOutput.hpp"

namespace norda {

class NumericRuntime {
   public:
   // smallint, integer and bigint: decimal text.
   static void outputInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Big-endian two's complement of the type's width.
   static void outputPGBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // numeric(p, s) held as a scaled 64-bit integer: the digits with s of them after the point.
   static void outputNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The shortest text that reads back as the same double; exponent form below 1e-4 and from
   // 1e15 on; "NaN", "Infinity" and "-Infinity".
   static void outputDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The IEEE 754 bits, big-endian.
   static void outputPGBinaryDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
};

}
