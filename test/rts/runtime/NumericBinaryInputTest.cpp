// Tests of the inputs of the numeric types' binary forms from bytes: the engine's form read back from what its
// output functions write, PostgreSQL's from big-endian bytes of every width the type accepts (sign-extended, against
// a naive reader) and from what its output functions write, and the refusals of other lengths.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace norda {
namespace {

using N = NumericRuntime;
using Output = void (*)(StringAllocator*, OutputWriter, void*, Type, uint64_t);

// Hands byte strings to the binary inputs and checks the value or the refusal. The bytes come from
// two sources: written runs an output function and keeps what it emits, and literals spell out
// fixed forms. Both are needed, because a round trip alone would not notice a byte order that
// output and input get wrong in the same way. Refusals are compared as one string of state and
// message.
const Type smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false), float8(TypeTag::Double, false),
   numeric2(TypeTag::Numeric, false, 18, 2);

// The output function gets the recording as its context pointer and hands its bytes to the write
// callback. The value travels as 64 raw bits, so callers cast integers and bit_cast doubles. No
// string allocator is passed.
std::string written(Output output, Type type, uint64_t value) {
   test::OutputWriterRecording recording;
   output(nullptr, &test::OutputWriterRecording::write, &recording, type, value);
   return recording.text;
}

StringAllocator& detached() { return StringAllocator::detached(); }
// The Raw forms take pointer and length apart. The length has to come from the string, since
// binary forms are full of zero bytes that would end a C string early.
unsigned lengthOf(const std::string& bytes) { return static_cast<unsigned>(bytes.size()); }
RuntimeString viewOf(const std::string& bytes) { return RuntimeString::view(bytes.data(), lengthOf(bytes)); }

// Each value goes through both entry points, the Raw one with pointer and length and the one that
// takes a RuntimeString, and they must agree.
TEST(NumericBinaryInput, TheEnginesFormIsReadBackFromWhatItsOutputWrites) {
   // 258 is 0x0102, two different bytes, so a swapped order would show as 513; 0 and -1 look the
   // same either way.
   for (int64_t value : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{258}, int64_t{std::numeric_limits<int16_t>::min()}, int64_t{std::numeric_limits<int16_t>::max()}}) {
      const std::string bytes = written(&N::outputBinarySmallInt, smallint, static_cast<uint64_t>(value));
      EXPECT_EQ(N::inputBinarySmallIntRaw(detached(), smallint, bytes.data(), lengthOf(bytes)), value);
      EXPECT_EQ(N::inputBinarySmallInt(detached(), smallint, viewOf(bytes)), value);
   }
   // 70000 needs more than 16 bits, so a reader that took only two bytes would fail on it.
   for (int64_t value : {int64_t{0}, int64_t{-5}, int64_t{70000}, int64_t{std::numeric_limits<int32_t>::min()}, int64_t{std::numeric_limits<int32_t>::max()}}) {
      const std::string bytes = written(&N::outputBinaryInteger, integer, static_cast<uint64_t>(value));
      EXPECT_EQ(N::inputBinaryIntegerRaw(detached(), integer, bytes.data(), lengthOf(bytes)), value);
      EXPECT_EQ(N::inputBinaryInteger(detached(), integer, viewOf(bytes)), value);
   }
   for (int64_t value : {int64_t{0}, int64_t{-12345}, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
      const std::string bytes = written(&N::outputBinaryBigInt, bigint, static_cast<uint64_t>(value));
      EXPECT_EQ(N::inputBinaryBigIntRaw(detached(), bigint, bytes.data(), lengthOf(bytes)), value);
      EXPECT_EQ(N::inputBinaryBigInt(detached(), bigint, viewOf(bytes)), value);
      // A numeric sends its unscaled value as a bigint does.
      EXPECT_EQ(N::inputBinaryNumericRaw(detached(), numeric2, bytes.data(), lengthOf(bytes)), value);
      EXPECT_EQ(N::inputBinaryNumeric(detached(), numeric2, viewOf(bytes)), value);
   }
   // A double is written by the bigint output, as its bit pattern in eight bytes. Comparing bits
   // instead of values also tells 0.0 from -0.0.
   for (double value : {0.0, -0.25, 1e300, std::numeric_limits<double>::infinity()}) {
      const std::string bytes = written(&N::outputBinaryBigInt, float8, std::bit_cast<uint64_t>(value));
      EXPECT_EQ(std::bit_cast<uint64_t>(N::inputBinaryDoubleRaw(detached(), float8, bytes.data(), lengthOf(bytes))), std::bit_cast<uint64_t>(value));
      EXPECT_EQ(std::bit_cast<uint64_t>(N::inputBinaryDouble(detached(), float8, viewOf(bytes))), std::bit_cast<uint64_t>(value));
   }
   // The engine's bytes are little-endian.
   EXPECT_EQ(N::inputBinaryIntegerRaw(detached(), integer, "\x02\x01\x00\x00", 4), 258);
   struct Refusal {
      std::function<void()> call;
      const char* error;
   };
   // The wording is part of the check: a numeric of the wrong length is refused with the bigint
   // message, because the two share their form. An empty RuntimeString is refused for its length
   // and does not read as zero.
   const Refusal refusals[] = {
      {[] { N::inputBinarySmallIntRaw(detached(), smallint, "\x01", 1); }, "22P03 invalid binary smallint format"},
      {[] { N::inputBinaryIntegerRaw(detached(), integer, "\x01\x02", 2); }, "22P03 invalid binary integer format"},
      {[] { N::inputBinaryBigIntRaw(detached(), bigint, "\x01\x02\x03\x04", 4); }, "22P03 invalid binary bigint format"},
      {[] { N::inputBinaryNumericRaw(detached(), numeric2, "\x01\x02\x03\x04", 4); }, "22P03 invalid binary bigint format"},
      {[] { N::inputBinaryDoubleRaw(detached(), float8, "\x01\x02\x03\x04", 4); }, "22P03 invalid binary double format"},
      {[] { N::inputBinaryInteger(detached(), integer, RuntimeString()); }, "22P03 invalid binary integer format"},
   };
   for (const Refusal& refusal : refusals) EXPECT_EQ(test::stateAndMessageOf(refusal.call), refusal.error);
}

// Big-endian two's complement of the bytes, as their definition states it.
int64_t naiveBigEndian(const std::string& bytes) {
   // Only the first byte carries the sign, the others add their unsigned value: ff ff ff fe starts
   // at -1, stays there as -1 * 256 + 255 = -1 twice, and ends at -1 * 256 + 254 = -2. For an
   // empty string bytes[0] is the terminating NUL, so the result is 0 and nothing is read out of
   // bounds.
   int64_t value = static_cast<signed char>(bytes[0]);
   for (size_t i = 1; i < bytes.size(); ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
   return value;
}

// Each input goes to all three integer types. A type takes every width up to its own, so one byte
// is fine for a bigint but eight are too many for an integer.
TEST(NumericBinaryInput, PostgresIntegersOfEveryAcceptedWidthAreSignExtended) {
   // The lengths are given explicitly because a literal with zero bytes would otherwise be cut at
   // the first one. The last two inputs, of three bytes and none, fit no type.
   const std::vector<std::string> inputs = {std::string("\xff", 1), std::string("\x7f", 1), std::string("\x80\x00", 2), std::string("\x01\x02", 2),
                                            std::string("\xff\xff\xff\xfe", 4), std::string("\x7f\xff\xff\xff", 4),
                                            std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8), std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8),
                                            std::string("\x01\x02\x03", 3), std::string()};
   for (const std::string& bytes : inputs) {
      SCOPED_TRACE(bytes.size());
      const bool width = bytes.size() == 1 || bytes.size() == 2 || bytes.size() == 4 || bytes.size() == 8;
      // The comparison sits inside the lambda, so it takes place only if the input returns; a
      // refusal leaves it by exception and shows up in the string instead. The naive value is
      // therefore irrelevant for refused widths.
      const std::string small = test::stateAndMessageOf([&] { EXPECT_EQ(N::inputPGBinarySmallIntRaw(detached(), smallint, bytes.data(), lengthOf(bytes)), naiveBigEndian(bytes)); });
      const std::string whole = test::stateAndMessageOf([&] { EXPECT_EQ(N::inputPGBinaryIntegerRaw(detached(), integer, bytes.data(), lengthOf(bytes)), naiveBigEndian(bytes)); });
      const std::string big = test::stateAndMessageOf([&] { EXPECT_EQ(N::inputPGBinaryBigIntRaw(detached(), bigint, bytes.data(), lengthOf(bytes)), naiveBigEndian(bytes)); });
      // The same three strings cover success and refusal, so a width that is wrongly accepted
      // fails here even if its value happens to be right.
      EXPECT_EQ(small, width && bytes.size() <= 2 ? "no error" : "22P03 invalid Postgres binary smallint format");
      EXPECT_EQ(whole, width && bytes.size() <= 4 ? "no error" : "22P03 invalid Postgres binary integer format");
      EXPECT_EQ(big, width ? "no error" : "22P03 invalid Postgres binary bigint format");
   }
   // What the PostgreSQL output functions write is read back.
   for (int64_t value : {int64_t{0}, int64_t{-1}, int64_t{123456789}, int64_t{std::numeric_limits<int32_t>::min()}}) {
      const std::string bytes = written(&N::outputPGBinaryInteger, integer, static_cast<uint64_t>(value));
      EXPECT_EQ(N::inputPGBinaryIntegerRaw(detached(), integer, bytes.data(), lengthOf(bytes)), value);
   }
   // The bits pass through unchanged, so plain equality holds even for 0.1, which has no exact
   // binary form.
   for (double value : {0.1, -2.5, std::numeric_limits<double>::infinity()}) {
      const std::string bytes = written(&N::outputPGBinaryDouble, float8, std::bit_cast<uint64_t>(value));
      EXPECT_EQ(N::inputPGBinaryDoubleRaw(detached(), float8, bytes.data(), lengthOf(bytes)), value);
   }
   // PostgreSQL sends a numeric in digits of base 10000 aligned to the decimal point: 123.45 is
   // 123 and 4500, the 0x007b and 0x1194 of the literal below. Bringing it to scale 2 gives 123 *
   // 100 + 45 = 12345. The largest value here needs several such digits.
   for (int64_t value : {int64_t{12345}, int64_t{-5}, int64_t{0}, int64_t{99999999999}}) {
      const std::string bytes = written(&N::outputPGBinaryNumeric, numeric2, static_cast<uint64_t>(value));
      EXPECT_EQ(N::inputPGBinaryNumericRaw(detached(), numeric2, bytes.data(), lengthOf(bytes)), value);
   }
   // 123.45 at scale 2, and its refusals: NaN, another scale, a cut header.
   EXPECT_EQ(N::inputPGBinaryNumericRaw(detached(), numeric2, "\x00\x02\x00\x00\x00\x00\x00\x02\x00\x7b\x11\x94", 12), 12345);
   // The third 16-bit field of the header is the sign, and 0xC000 there marks NaN. The form itself
   // is valid, hence the state for an unsupported feature and not 22P03.
   EXPECT_EQ(test::stateAndMessageOf([] { N::inputPGBinaryNumericRaw(detached(), numeric2, "\x00\x00\x00\x00\xc0\x00\x00\x00", 8); }), "0A000 NaN numerics are not supported.");
   // Two bytes hold only the digit count of an eight-byte header. Only the state is compared, so
   // the wording is left open.
   EXPECT_EQ(test::stateAndMessageOf([] { N::inputPGBinaryNumericRaw(detached(), numeric2, "\x00\x00", 2); }).substr(0, 5), "22P03");
   // The refusal carries the bigint wording although a double was asked for, unlike the engine's
   // own form, which names the double.
   EXPECT_EQ(test::stateAndMessageOf([] { N::inputPGBinaryDoubleRaw(detached(), float8, "\x00\x00\x00", 3); }), "22P03 invalid Postgres binary bigint format");
}

}
}
