// The run-time functions of the numeric types smallint, integer, bigint, numeric and double precision:
// text input, text and binary output, and the mathematics generated code and the kernels call.
#pragma once

#include "rts/runtime/common/ValueInput.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

#define NORDA_EXPORT [[gnu::visibility("default")]]

class NumericRuntime {
   public:
   // Three-way comparison of doubles in which NaN equals NaN and lies above every other value.
   NORDA_EXPORT static int compareDouble(double left, double right);
   // The order-preserving 64-bit image of a double in folded keys: NaN 2^64 - 1, +infinity
   // 2^64 - 2, -infinity 1, zero 0x7FF0000000000001 with the negative values below it.
   NORDA_EXPORT static uint64_t fold64Double(double value);

   // Output. smallint, integer and bigint: decimal text.
   static void outputInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Big-endian two's complement of the type's width.
   static void outputPGBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The engine's binary form: the low 4 bytes, respectively all 8, little-endian, whatever the type; the
   // 32- and 64-bit values of other types (dates, object identifiers, character(1) code points, times of day,
   // timestamps, the scaled integer of a numeric without its scale, a double's IEEE 754 bits) are written by them too.
   static void outputBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void outputBinaryBigInt(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The low 2 bytes, little-endian.
   static void outputBinarySmallInt(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // numeric(p, s) held as a scaled 64-bit integer: the digits with s of them after the point.
   static void outputNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The PostgreSQL binary numeric: base-10000 digits with weight, sign and the type's scale.
   static void outputPGBinaryNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The shortest text that reads back as the same double; exponent form below 1e-4 and from
   // 1e15 on; "NaN", "Infinity" and "-Infinity".
   static void outputDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The IEEE 754 bits, big-endian.
   static void outputPGBinaryDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // Text input of integers: white space around the number, a sign ("-", "+" or parentheses for a
   // negative value), thousands groups ("1,234") and a fraction of zeros ("1.00"). 22P02 for other
   // text, 22003 for a value outside the type's range. The Mask forms set failed instead of raising
   // (and never clear it); the KnownSafe forms check nothing.
   NORDA_EXPORT static int16_t inputSmallInt(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int16_t inputSmallIntMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static int16_t inputSmallIntKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int16_t inputSmallIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int32_t inputInteger(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int32_t inputIntegerMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static int32_t inputIntegerKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int32_t inputIntegerRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int64_t inputBigInt(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int64_t inputBigIntMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static int64_t inputBigIntKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int64_t inputBigIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The reader behind the integer inputs, by the width of the type (smallint, integer or bigint).
   NORDA_EXPORT static int64_t parseInteger(const Type& type, RuntimeString text);
   // The same without a sign, up to 4294967295: the number of an object identifier.
   NORDA_EXPORT static uint32_t inputUnsignedIntegerRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);

   // Text input of numeric(p, s) as the scaled integer: a sign, digits with an optional point and an
   // exponent ("1.5e-3"). Fraction digits beyond s are rounded half away from zero; more significant integer
   // digits than p - s after that are 22003; a text without digits, or with other bytes, is 22P02.
   NORDA_EXPORT static int64_t parseNumeric(const Type& type, RuntimeString text);
   // As parseNumeric, but a text that needs rounding is 22003: its exact value is none of the type's.
   NORDA_EXPORT static int64_t parseNumericExact(const Type& type, RuntimeString text);
   NORDA_EXPORT static int64_t inputNumeric(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int64_t inputNumericMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static int64_t inputNumericKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static int64_t inputNumericRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);

   // Text input of double precision: "NaN", "Infinity" and "inf" in any case, digits with thousands
   // groups, a fraction, an exponent and a trailing "%"; the double nearest to the first 19
   // significant digits. 22P02 for other text, 22003 for an exponent beyond 32 bits.
   NORDA_EXPORT static double parseDouble(RuntimeString text);
   NORDA_EXPORT static double inputDouble(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static double inputDoubleMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static double inputDoubleKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static double inputDoubleRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);

   // smallint, integer and bigint from big-endian two's complement of exactly the type's width;
   // 22P03 for another length.
   static data128_t inputPGBinaryInteger(StringAllocator& allocator, const Type& type, RuntimeString input);
   // The fields of a PostgreSQL binary numeric, read by checkPGBinaryNumeric: base-10000 digits, the first
   // worth 10000^weight; sign 0 or 0x4000, or 0xC000 (NaN), 0xD000 (+infinity), 0xF000 (-infinity).
   struct PGBinaryNumeric {
      const unsigned char* bytes;
      int digitCount;
      int weight;
      uint16_t sign;
      int displayScale;
      unsigned digit(int index) const { return static_cast<unsigned>(bytes[8 + 2 * index] << 8 | bytes[9 + 2 * index]); }
   };
   // The fields of a well-formed binary numeric, pointing into bytes; 22P03 for a wrong length, sign, scale or digit.
   NORDA_EXPORT static PGBinaryNumeric checkPGBinaryNumeric(const unsigned char* bytes, uint32_t length);
   // numeric(p, s) from the PostgreSQL binary numeric: 22P03 for a malformed value, 0A000 for NaN
   // and for a value of another scale or of more than 18 digits, 22003 beyond the type's precision.
   static data128_t inputPGBinaryNumeric(StringAllocator& allocator, const Type& type, RuntimeString input);
   // Double precision from the big-endian IEEE 754 bits of a double, or of a single-precision
   // float (4 bytes), which is widened; 22P03 for another length.
   static data128_t inputPGBinaryDouble(StringAllocator& allocator, const Type& type, RuntimeString input);
   // The same forms from bytes and their length, for scans of PostgreSQL's binary COPY files: an integer of
   // 1, 2, 4 or 8 big-endian bytes up to the type's width, sign-extended (22P03 otherwise), a double read as a
   // bigint whose bits it is, a numeric as inputPGBinaryNumeric reads it (its unscaled value).
   NORDA_EXPORT static int16_t inputPGBinarySmallIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int32_t inputPGBinaryIntegerRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int64_t inputPGBinaryBigIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int64_t inputPGBinaryNumericRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static double inputPGBinaryDoubleRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);

   // The engine's binary forms, as the binary output functions write them: the value's bytes in little-endian
   // order, exactly its width (a numeric its unscaled bigint); 22P03 "invalid binary <type> format" otherwise.
   NORDA_EXPORT static int16_t inputBinarySmallInt(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int16_t inputBinarySmallIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int32_t inputBinaryInteger(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int32_t inputBinaryIntegerRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int64_t inputBinaryBigInt(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int64_t inputBinaryBigIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int64_t inputBinaryNumeric(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int64_t inputBinaryNumericRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static double inputBinaryDouble(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static double inputBinaryDoubleRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);

   // The lazy-binary columnar forms: smallint as 2 and double as 8 big-endian bytes, integer and bigint as one
   // variable-length integer (a first byte of -112 to 127 is the value; -113 to -120 announce 1 to 8 big-endian
   // bytes, -121 to -128 as many of the negative value's complement), numeric as its stored scale and byte count
   // (both such integers) and the unscaled value in that many big-endian bytes, rescaled to the type's scale.
   // Input of another size is 22P04.
   NORDA_EXPORT static int16_t inputHiveBinarySmallInt(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int16_t inputHiveBinarySmallIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int32_t inputHiveBinaryInteger(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int32_t inputHiveBinaryIntegerRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static int64_t inputHiveBinaryBigInt(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int64_t inputHiveBinaryBigIntRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // A stored scale above the type's is refused; the rescaled value is not checked against the precision.
   NORDA_EXPORT static int64_t inputHiveBinaryNumeric(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static int64_t inputHiveBinaryNumericRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   NORDA_EXPORT static double inputHiveBinaryDouble(StringAllocator& allocator, const Type& type, RuntimeString input);
   NORDA_EXPORT static double inputHiveBinaryDoubleRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputHiveBinarySmallInt(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void outputHiveBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void outputHiveBinaryBigInt(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The value's trailing decimal zeros leave the scale (never below 0), and the fewest bytes that hold it are written.
   static void outputHiveBinaryNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void outputHiveBinaryDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // Rounding doubles to d decimal places: roundDouble half to even for d = 0 and half away from
   // zero otherwise, kvroundDouble half away from zero with the integer part kept apart (and no
   // negative zero), truncDouble toward zero.
   NORDA_EXPORT static double roundDouble(double x, int d);
   NORDA_EXPORT static double kvroundDouble(double x, int d);
   NORDA_EXPORT static double truncDouble(double x, int d);
   // Numerics v at scale s rounded (half away from zero) or truncated to d decimal places, the result
   // at scale s; ceiling and floor to whole numbers at scale s. 22003 when the result leaves 64 bits.
   NORDA_EXPORT static int64_t roundNumeric(int64_t v, unsigned s, int d);
   NORDA_EXPORT static int64_t truncNumeric(int64_t v, unsigned s, int d);
   NORDA_EXPORT static int64_t ceilNumeric(int64_t v, unsigned s);
   NORDA_EXPORT static int64_t floorNumeric(int64_t v, unsigned s);
   // (a * b) / c through 128 bits, truncated: 22012 for c = 0, 22003 beyond 64 bits. The Mask form
   // checks nothing and gives 0 for c = 0.
   NORDA_EXPORT static int64_t numericMulDiv(int64_t a, int64_t b, int64_t c);
   // The mean of count values (count above zero) whose 64-bit sum wrapped: the total is sum + wraps × 2^64; the
   // mean is total × factor ÷ count, rounded half away from zero. 22003 when it leaves 64 bits.
   NORDA_EXPORT static int64_t meanOfWrappedSum(int64_t sum, int64_t wraps, int64_t count, int64_t factor);
   // The states of a variance of count values (count at least one) from their deviations from one of them, as
   // the words of the record that generated code passes: the sum of the deviations at scale s, carries × 2^62 +
   // low, and the sum of their squares at scale 2s, high × 2^124 + carries × 2^62 + low, the lower words in
   // [0, 2^62); the shift of the result's scale; and 1 for the sample's variance (count at least two), 0 for the
   // population's.
   enum DeviationWord : unsigned {
      DeviationCount,
      DeviationSum,
      DeviationSumCarries,
      DeviationSquares,
      DeviationSquareCarries,
      DeviationSquareHigh,
      DeviationShift,
      DeviationSample,
      DeviationWords
   };
   // (count × squares − sum²) ÷ (count × divisor), divisor count for the population's variance and count − 1
   // for the sample's, exactly, times ten to the power of shift (the result's scale less 2s), rounded half away
   // from zero. 22003 when it leaves 64 bits.
   NORDA_EXPORT static int64_t varianceOfDeviations(const int64_t* words);
   // The square root of that variance, exactly rounded half up, with shift twice the result's scale less 2s: a
   // standard deviation within 64 bits even where its variance is not.
   NORDA_EXPORT static int64_t deviationOfDeviations(const int64_t* words);
   NORDA_EXPORT static int64_t numericMulDivMask(int64_t a, int64_t b, int64_t c);
   // The bucket of operand among count equal buckets between low and high: 0 below, count + 1 above;
   // 2201G for a count below 1, equal bounds, or a NaN.
   NORDA_EXPORT static int32_t widthBucketInteger(int32_t operand, int32_t low, int32_t high, int32_t count);
   NORDA_EXPORT static int32_t widthBucketNumeric(int64_t operand, int64_t low, int64_t high, int32_t count);
   NORDA_EXPORT static int32_t widthBucketDouble(double operand, double low, double high, int32_t count);
   // 64 random bits from the calling thread's generator, seeded from the system's random source on the thread's
   // first call; random() makes its double in [0, 1) of the top 53.
   NORDA_EXPORT static uint64_t randomBits();
   // n! for n up to 20, 1 for n below 2; 22003 above 20.
   NORDA_EXPORT static int64_t factorial(int64_t n);
   // Powers with a double result: 2201F for zero to a negative power and for a negative base with a
   // fractional exponent. The Mask forms clear failed, set it instead and give 0.
   NORDA_EXPORT static double ipow(int32_t base, int32_t exponent);
   NORDA_EXPORT static double ipowMask(int32_t base, int32_t exponent, bool& failed);
   NORDA_EXPORT static double bipow(int64_t base, int64_t exponent);
   NORDA_EXPORT static double bipowMask(int64_t base, int64_t exponent, bool& failed);
   NORDA_EXPORT static double fpow(double base, double exponent);
   NORDA_EXPORT static double fpowMask(double base, double exponent, bool& failed);
   // The power of two numerics given with their scale factors (ten to their scales), at the result's
   // scale factor, rounded half away from zero. With checked set a zero base to a negative power is
   // 22012 and a result beyond 64 bits 22003; otherwise both give 0.
   NORDA_EXPORT static int64_t npow(int64_t base, uint64_t baseFactor, int64_t exponent, uint64_t exponentFactor, uint64_t resultFactor, bool checked);

   // Square roots, also of the standard deviations. The integer forms round to the nearest integer
   // (halves up); nsqrt takes a numeric scaled by factor (ten to the power of its scale) and gives the
   // root at the same scale. 2201F for a negative value; fsqrtMask sets failed instead and gives 0.
   NORDA_EXPORT static int64_t bisqrt(int64_t value);
   NORDA_EXPORT static int32_t isqrt(int32_t value);
   NORDA_EXPORT static int64_t nsqrt(int64_t value, int64_t factor);
   NORDA_EXPORT static double fsqrt(double value);
   // The numeric square root, e to a power, and the natural logarithm and the logarithm to a base: each takes
   // its numerics with their scale factors (ten to their scales) and gives the result at resultFactor (nlog: at
   // resultScale places), rounded half away from zero, computed in extended precision. 2201F for the root of a
   // negative value, 2201E for the logarithm of zero or of a negative value (also as the base), 22012 for the
   // base 1, and 22003 for a result beyond 64 bits at its scale.
   NORDA_EXPORT static int64_t nsqrtAt(int64_t value, uint64_t factor, uint64_t resultFactor);
   NORDA_EXPORT static int64_t nexp(int64_t value, uint64_t factor, uint64_t resultFactor);
   NORDA_EXPORT static int64_t nln(int64_t value, uint64_t factor, uint64_t resultFactor);
   NORDA_EXPORT static int64_t nlog(int64_t base, uint64_t baseFactor, int64_t value, uint64_t factor, int32_t resultScale);
   NORDA_EXPORT static double fsqrtMask(double value, bool& failed);
   NORDA_EXPORT static double fcbrt(double value);
   // e to the power of the value: 22003 where a finite value overflows or underflows; NaN and the infinities
   // pass through (e to -infinity is 0).
   NORDA_EXPORT static double fexp(double value);
   // The cotangent; +infinity where the tangent is zero.
   NORDA_EXPORT static double fcot(double value);
   // Sine, cosine and tangent: 22003 for an infinite argument; NaN passes through. The arc tangent of a value
   // and of y / x (by the signs of both, in the right quadrant).
   NORDA_EXPORT static double fsin(double value);
   NORDA_EXPORT static double fcos(double value);
   NORDA_EXPORT static double ftan(double value);
   NORDA_EXPORT static double fatan(double value);
   NORDA_EXPORT static double fatan2(double y, double x);
   // Logarithms: 2201E for zero and negative arguments, 22012 for the base 1; NaN passes through. The
   // Mask forms set failed for those and for results that are infinite or NaN.
   NORDA_EXPORT static double ln(double value);
   NORDA_EXPORT static double lnMask(double value, bool& failed);
   NORDA_EXPORT static double log(double value, double base);
   NORDA_EXPORT static double logMask(double value, double base, bool& failed);
   // Inverse cosine and sine: 22003 outside [-1, 1]; the Mask forms flag that and give the argument.
   NORDA_EXPORT static double acos(double value);
   NORDA_EXPORT static double acosMask(double value, bool& failed);
   NORDA_EXPORT static double asin(double value);
   NORDA_EXPORT static double asinMask(double value, bool& failed);
   // The density of the normal distribution; for a zero deviation +infinity at the mean and 0 elsewhere.
   NORDA_EXPORT static double gaussianDensity(double x, double mean, double deviation);
   // The double nearest to mantissa x 10^exponent.
   NORDA_EXPORT static double mergeDoubleSigned(int64_t mantissa, int32_t exponent);
};

#undef NORDA_EXPORT

}
