// Tests of the lazy-binary columnar forms of the numeric types: the variable-length integers of integer, bigint
// and the numeric counts, the numeric's reduced scale and fewest bytes, their refusals, and round trips against
// a naive encoder of the variable-length integer.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace norda {
namespace {

using Output = void (*)(StringAllocator*, OutputWriter, void*, Type, uint64_t);

const Type smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false),
   float8(TypeTag::Double, false);
// Only the scale varies between cases; the precision stays 18. The case of the smallest 64-bit
// value has 19 digits, so the forms are held to the 64-bit word and not to the declared precision.
Type numeric(uint16_t scale) { return Type(TypeTag::Numeric, false, 18, scale); }

// Runs one output function against a recording writer and returns the bytes it wrote. The
// allocator passed is null, so the functions under test have to manage without one.
std::string written(Output output, Type type, uint64_t value) {
   test::OutputWriterRecording recording;
   output(nullptr, &test::OutputWriterRecording::write, &recording, type, value);
   // The output function must reserve exactly once, and exactly as many bytes as it then writes. A
   // mismatch marks the test as failed but still returns the text, so the caller's comparison of
   // the bytes is reported too.
   EXPECT_EQ(recording.reserved, std::vector<uint64_t>{recording.text.size()});
   return recording.text;
}

// The variable-length integer as its definition states it: the value itself from -112 to 127, else a marker
// byte that counts the payload bytes and tells the sign, then the payload big-endian without leading zeros.
std::string naiveVInt(int64_t value) {
   // The single-byte range stops at -112 because the bytes for -113 to -128 serve as markers.
   if (value >= -112 && value <= 127) return std::string(1, static_cast<char>(value));
   // A negative value is stored as its complement, so -113 gives 112 (0x70). The complement is
   // taken unsigned, so the smallest int64_t needs no negation that would overflow.
   uint64_t payload = value < 0 ? ~static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
   std::string bytes;
   // The payload is never zero here, since values near zero have already returned, so at least one
   // byte is inserted. Inserting at the front turns the low-byte-first walk into big-endian order.
   for (; payload; payload >>= 8) bytes.insert(bytes.begin(), static_cast<char>(payload & 0xFF));
   // With 1 to 8 payload bytes, positive values get markers -113 to -120 and negative ones -121 to
   // -128, so the two ranges never meet. 200 has one byte: -113, or 0x8F; -113 also has one: -121,
   // or 0x87.
   const int marker = (value < 0 ? -120 : -112) - static_cast<int>(bytes.size());
   return std::string(1, static_cast<char>(marker)) + bytes;
}

StringAllocator& detached() { return StringAllocator::detached(); }

TEST(NumericHiveBinary, IntegersAreVariableLengthIntegers) {
   struct Case {
      int64_t value;
      std::string bytes;
   };
   // Strings holding a zero byte are built with an explicit length, as a plain literal would end
   // at that byte.
   const Case cases[] = {
      {0, std::string(1, '\0')},
      {100, "\x64"},
      {127, "\x7F"},
      {-112, "\x90"},
      {200, "\x8F\xC8"},
      {-1, "\xFF"},
      {-113, "\x87\x70"},
      {256, std::string("\x8E\x01\x00", 3)},
      {std::numeric_limits<int32_t>::min(), "\x84\x7F\xFF\xFF\xFF"},
      {std::numeric_limits<int32_t>::max(), "\x8C\x7F\xFF\xFF\xFF"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      // Checks the naive encoder against handwritten bytes first, because the loop over wider
      // values below relies on it alone.
      EXPECT_EQ(naiveVInt(c.value), c.bytes);
      // The word of an integer has its upper 32 bits clear: -1 is passed as 0x00000000FFFFFFFF,
      // and the output must still take its sign from the low half.
      const auto word = static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(c.value)));
      EXPECT_EQ(written(&NumericRuntime::outputHiveBinaryInteger, integer, word), c.bytes);
      EXPECT_EQ(NumericRuntime::inputHiveBinaryIntegerRaw(detached(), integer, c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.value);
      EXPECT_EQ(NumericRuntime::inputHiveBinaryBigIntRaw(detached(), bigint, c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.value);
   }
   // Values of every width, against the naive encoder, read back by bigint.
   for (int64_t value : {int64_t{1} << 40, -(int64_t{1} << 40) - 7, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
           int64_t{-129}, int64_t{65535}}) {
      SCOPED_TRACE(value);
      const std::string bytes = written(&NumericRuntime::outputHiveBinaryBigInt, bigint, static_cast<uint64_t>(value));
      // The payload's top bit is not a sign: -129 complements to 128 and is written as 0x87 0x80,
      // the marker alone telling that it is negative.
      EXPECT_EQ(bytes, naiveVInt(value));
      EXPECT_EQ(NumericRuntime::inputHiveBinaryBigInt(detached(), bigint, RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()))), value);
   }
}

TEST(NumericHiveBinary, FixedWidthFormsAreBigEndian) {
   // 0xFF85 is -123 in 16 bits, passed without sign extension into the upper bits of the word.
   EXPECT_EQ(written(&NumericRuntime::outputHiveBinarySmallInt, smallint, 0xFF85), "\xFF\x85");
   EXPECT_EQ(NumericRuntime::inputHiveBinarySmallIntRaw(detached(), smallint, "\xFF\x85", 2), -123);
   const double value = -2.5;
   const std::string bytes = written(&NumericRuntime::outputHiveBinaryDouble, float8, std::bit_cast<uint64_t>(value));
   // -2.5 is -1.25 × 2^1, exact in binary, so both the bytes and the value read back can be
   // compared for equality.
   EXPECT_EQ(bytes, std::string("\xC0\x04\0\0\0\0\0\0", 8));
   EXPECT_EQ(NumericRuntime::inputHiveBinaryDoubleRaw(detached(), float8, bytes.data(), 8), value);
}

TEST(NumericHiveBinary, NumericsDropTrailingZerosAndTakeTheFewestBytes) {
   struct Case {
      int64_t unscaled;
      uint16_t scale;
      std::string bytes;
   };
   // Each form is the scale, the count of value bytes, then the value in big-endian two's
   // complement. 12300 at scale 4 is 1.2300, which reduces to 123 at scale 2: 02 01 7B. At scale 0
   // there are no zeros to drop, so 200 stays whole, and it takes two bytes because 0xC8 alone
   // would read as negative. For the same reason 128 needs two bytes where -128 needs one.
   const Case cases[] = {
      {12300, 4, "\x02\x01\x7B"},
      {0, 3, std::string("\x00\x01\x00", 3)},
      {200, 0, std::string("\x00\x02\x00\xC8", 4)},
      {-1, 2, std::string("\x02\x01\xFF", 3)},
      {-128, 0, std::string("\x00\x01\x80", 3)},
      {128, 0, std::string("\x00\x02\x00\x80", 4)},
      {std::numeric_limits<int64_t>::min(), 0, std::string("\x00\x08\x80\0\0\0\0\0\0\0", 10)},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.unscaled);
      EXPECT_EQ(written(&NumericRuntime::outputHiveBinaryNumeric, numeric(c.scale), static_cast<uint64_t>(c.unscaled)), c.bytes);
      // Reading must undo the reduction: 123 at stored scale 2 becomes 12300 again for a type of
      // scale 4.
      EXPECT_EQ(NumericRuntime::inputHiveBinaryNumericRaw(detached(), numeric(c.scale), c.bytes.data(), static_cast<unsigned>(c.bytes.size())),
         c.unscaled);
   }
   // A stored scale below the type's is scaled up.
   EXPECT_EQ(NumericRuntime::inputHiveBinaryNumericRaw(detached(), numeric(5), "\x02\x01\x7B", 3), 123000);
}

TEST(NumericHiveBinary, MalformedFormsAreRefused) {
   struct Case {
      const char* what;
      std::string bytes;
      TypeTag tag;
      uint16_t scale;
      const char* message;
   };
   const char* integerMessage = "invalid Hive binary integer format";
   const char* numericMessage = "invalid Hive binary numeric format";
   // Each entry breaks one rule. Marker 0x8B announces five payload bytes, more than an integer
   // holds; 0x8E announces two where one follows. A stored scale of 2 does not fit a type of scale
   // 1, and 0xFF as a scale is -1. In the numeric forms the count must match the bytes that follow
   // and may not exceed eight.
   const Case cases[] = {
      {"empty integer", "", TypeTag::Integer, 0, integerMessage},
      {"a six-byte integer", std::string("\x8B\x01\x02\x03\x04\x05", 6), TypeTag::Integer, 0, integerMessage},
      {"a byte left over", std::string("\x05\x00", 2), TypeTag::Integer, 0, integerMessage},
      {"a payload cut short", "\x8E\x01", TypeTag::BigInt, 0, integerMessage},
      {"three smallint bytes", "abc", TypeTag::SmallInt, 0, "invalid Hive binary smallint format"},
      {"seven double bytes", "abcdefg", TypeTag::Double, 0, "invalid Hive binary double format"},
      {"a larger stored scale", "\x02\x01\x7B", TypeTag::Numeric, 1, numericMessage},
      {"a negative stored scale", "\xFF\x01\x7B", TypeTag::Numeric, 4, numericMessage},
      {"nine value bytes", std::string("\x00\x09", 2) + std::string(9, '\x01'), TypeTag::Numeric, 0, numericMessage},
      {"a byte missing", std::string("\x00\x02\x01", 3), TypeTag::Numeric, 0, numericMessage},
      {"a byte too many", std::string("\x00\x01\x01\x01", 4), TypeTag::Numeric, 0, numericMessage},
      {"no count", std::string(1, '\0'), TypeTag::Numeric, 0, numericMessage},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Only the numeric carries a precision; the other types get 0.
      const Type type(c.tag, false, c.tag == TypeTag::Numeric ? 18 : 0, c.scale);
      const char* bytes = c.bytes.data();
      const auto length = static_cast<unsigned>(c.bytes.size());
      try {
         switch (c.tag) {
            case TypeTag::SmallInt: NumericRuntime::inputHiveBinarySmallIntRaw(detached(), type, bytes, length); break;
            case TypeTag::Integer: NumericRuntime::inputHiveBinaryIntegerRaw(detached(), type, bytes, length); break;
            case TypeTag::BigInt: NumericRuntime::inputHiveBinaryBigIntRaw(detached(), type, bytes, length); break;
            case TypeTag::Double: NumericRuntime::inputHiveBinaryDoubleRaw(detached(), type, bytes, length); break;
            // Numeric is the one tag left for the default. A case with a new tag needs its own
            // branch, or it would be read as a numeric.
            default: NumericRuntime::inputHiveBinaryNumericRaw(detached(), type, bytes, length); break;
         }
         // Reached only if the reader returned without throwing, so a silently accepted form fails
         // the test.
         ADD_FAILURE() << "accepted";
      } catch (const RuntimeException& error) {
         // All refusals share one state; the message tells which type's reader refused.
         EXPECT_EQ(toString(error.state), "22P04");
         EXPECT_STREQ(error.message.original(), c.message);
      }
   }
   // The six-byte form an integer refuses is a bigint.
   EXPECT_EQ(NumericRuntime::inputHiveBinaryBigIntRaw(detached(), bigint, "\x8B\x01\x02\x03\x04\x05", 6), 0x0102030405);
}

}
}
