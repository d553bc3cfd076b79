// Text input of the integers, and text and binary output of the numeric types: smallint, integer, bigint, numeric and double precision.
#pragma once

#include "rts/runtime/ValueInput.hpp"
#include "rts/runtime/ValueOutput.hpp"

namespace norda {

class NumericRuntime {
   public:
   // Three-way comparison of doubles in which NaN equals NaN and lies above every other value.
   static int compareDouble(double left, double right);
   // The order-preserving 64-bit image of a double in folded keys: NaN 2^64 - 1, +infinity
   // 2^64 - 2, -infinity 1, zero 0x7FF0000000000001 with the negative values below it.
   static uint64_t fold64Double(double value);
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

   // Decimal text of an integer with an optional sign, white space allowed around it: 22P02 for
   // other text, 22003 for a value outside the type's range.
   static int16_t inputSmallIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static int32_t inputIntegerRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static int64_t inputBigIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The same without a sign, up to 4294967295: the number of an object identifier.
   static uint32_t inputUnsignedIntegerRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);

   // smallint, integer and bigint from big-endian two's complement of exactly the type's width;
   // 22P03 for another length.
   static data128_t inputPGBinaryInteger(StringAllocator* allocator, Type type, RuntimeString input);
   // Double precision from the big-endian IEEE 754 bits of a double, or of a single-precision
   // float (4 bytes), which is widened; 22P03 for another length.
   static data128_t inputPGBinaryDouble(StringAllocator* allocator, Type type, RuntimeString input);

   // Square roots of the standard deviations, called by generated code. The integer forms round to
   // the nearest integer (halves up); nsqrt takes a numeric scaled by factor (ten to the power of its
   // scale) and gives the root at the same scale. 2201F for a negative value.
   [[gnu::visibility("default")]] static int64_t bisqrt(int64_t value);
   [[gnu::visibility("default")]] static int32_t isqrt(int32_t value);
   [[gnu::visibility("default")]] static int64_t nsqrt(int64_t value, int64_t factor);
   [[gnu::visibility("default")]] static double fsqrt(double value);
};

}
