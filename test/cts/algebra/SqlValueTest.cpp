// Tests of compile-time SQL values: construction, moves, text and binary output, hashes and truth codes.
#include "cts/algebra/Const.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace norda {
namespace {

// The second argument of a type says whether it is nullable; the tests below rely on that
// difference for default values.
const Type integerType(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);
const Type smallintType(TypeTag::SmallInt, false);
const Type doubleType(TypeTag::Double, false);
const Type varcharType(TypeTag::Varchar, false);

TEST(SqlValueTest, DefaultValueIsVoidNotNullAndHashesToZero) {
   SqlValue value;
   EXPECT_EQ(value.getType().getTag(), TypeTag::Void);
   EXPECT_FALSE(value.isNull());
   EXPECT_FALSE(value.isTrue());
   EXPECT_EQ(value.hash(nullptr), 0u);
}

// A nullable type defaults to null. The others get their zero value: empty text for varchar, false
// for bool.
TEST(SqlValueTest, MakeDefaultIsNullOnlyForNullableTypes) {
   EXPECT_TRUE(SqlValue::makeDefault(nullableInteger).isNull());
   SqlValue text = SqlValue::makeDefault(varcharType);
   EXPECT_FALSE(text.isNull());
   EXPECT_EQ(text.getPayload(), "");
   SqlValue boolean = SqlValue::makeDefault(Type(TypeTag::Bool, false));
   EXPECT_FALSE(boolean.isNull());
   EXPECT_FALSE(boolean.isTrue());
}

TEST(SqlValueTest, MovesLeaveTheSourceAsSpecified) {
   SqlValue source = SqlValue::fromStringCopy("payload", varcharType);
   SqlValue constructed(std::move(source));
   EXPECT_EQ(constructed.getPayload(), "payload");
   // Move construction resets the source completely, so its type is the default one again and no
   // longer varchar.
   EXPECT_EQ(source.getType(), Type());
   EXPECT_EQ(source.getPayload(), "");

   // The value is marked null and still carries a payload, which shows that the two are stored and
   // moved independently.
   SqlValue other = SqlValue::fromString(std::string("abc"), true, Type(TypeTag::Varchar, true));
   SqlValue target;
   target = std::move(other);
   EXPECT_EQ(target.getPayload(), "abc");
   EXPECT_TRUE(target.isNull());
   EXPECT_EQ(other.getPayload(), "");
   EXPECT_TRUE(other.isNull());
   // Unlike move construction, move assignment takes only the payload away: the source keeps its
   // type and its null flag.
   EXPECT_EQ(other.getType(), Type(TypeTag::Varchar, true));
}

struct TextCase {
   SqlValue value;
   const char* text;
};

TEST(SqlValueTest, TextFormsOfTheBuiltTypes) {
   // Numerics are stored as scaled integers: at scale 2, 12345 prints as 123.45, and -5 as -0.05,
   // keeping its sign although the whole part is zero. Doubles change to exponent form at 1e15 and
   // below 0.0001. Dates are Julian day numbers: 2451545 is 2000-01-01, and 1721425, the day
   // before 0001-01-01, falls in 1 BC because there is no year zero.
   const TextCase cases[] = {
      {SqlValue::fromInteger(1, Type(TypeTag::Bool, false)), "t"},
      {SqlValue::fromInteger(0, Type(TypeTag::Bool, false)), "f"},
      {SqlValue::fromInteger(-5, smallintType), "-5"},
      {SqlValue::fromInteger(-2147483648ll, integerType), "-2147483648"},
      {SqlValue::fromInteger(std::numeric_limits<int64_t>::min(), Type(TypeTag::BigInt, false)), "-9223372036854775808"},
      {SqlValue::fromInteger(12345, Type(TypeTag::Numeric, false, 18, 2)), "123.45"},
      {SqlValue::fromInteger(-5, Type(TypeTag::Numeric, false, 18, 2)), "-0.05"},
      {SqlValue::fromInteger(7, Type(TypeTag::Numeric, false, 18, 0)), "7"},
      {SqlValue::fromDouble(1.5, doubleType), "1.5"},
      {SqlValue::fromDouble(0.1, doubleType), "0.1"},
      {SqlValue::fromDouble(1e20, doubleType), "1e+20"},
      {SqlValue::fromDouble(123456789012345.0, doubleType), "123456789012345"},
      {SqlValue::fromDouble(1e15, doubleType), "1e+15"},
      {SqlValue::fromDouble(0.0001, doubleType), "0.0001"},
      {SqlValue::fromDouble(0.00001, doubleType), "1e-05"},
      {SqlValue::fromDouble(-0.0, doubleType), "-0"},
      {SqlValue::fromDouble(std::numeric_limits<double>::quiet_NaN(), doubleType), "NaN"},
      {SqlValue::fromDouble(-std::numeric_limits<double>::infinity(), doubleType), "-Infinity"},
      {SqlValue::fromStringCopy("h\xC3\xA9llo", varcharType), "h\xC3\xA9llo"},
      {SqlValue::fromStringCopy("ab ", Type(TypeTag::Char, false, 3)), "ab "},
      {SqlValue::fromInteger(2451545, Type(TypeTag::Date, false)), "2000-01-01"},
      {SqlValue::fromInteger(2460311, Type(TypeTag::Date, false)), "2024-01-01"},
      {SqlValue::fromInteger(1721425, Type(TypeTag::Date, false)), "0001-12-31 BC"},
      {SqlValue::makeDefault(nullableInteger), "NULL"},
      {SqlValue::makeDefault(Type(TypeTag::Interval, true)), "NULL"},
   };
   for (const TextCase& c : cases) EXPECT_EQ(c.value.toString(nullptr), c.text) << c.text;
}

TEST(SqlValueTest, PostgresBinaryFormsAndNull) {
   // Format 1 is big-endian two's complement, so -2 ends in FE.
   auto bytes = SqlValue::fromInteger(-2, integerType).toBytes(nullptr, 1);
   EXPECT_EQ(bytes, (std::vector<char>{'\xFF', '\xFF', '\xFF', '\xFE'}));
   // In this format dates count from 2000-01-01, day 2451545, so day 2451546 is sent as 1.
   bytes = SqlValue::fromInteger(2451546, Type(TypeTag::Date, false)).toBytes(nullptr, 1);
   EXPECT_EQ(bytes, (std::vector<char>{0, 0, 0, 1}));
   // A null gives no bytes at all, so the caller has to tell it from an empty value by other
   // means.
   EXPECT_TRUE(SqlValue::makeDefault(nullableInteger).toBytes(nullptr, 1).empty());
}

TEST(SqlValueTest, EngineBinaryFormsAreTheValuesLittleEndianBytes) {
   EXPECT_EQ(SqlValue::fromInteger(-2, integerType).toBytes(nullptr, 2), (std::vector<char>{'\xFE', '\xFF', '\xFF', '\xFF'}));
   // Format 2 keeps the stored day number without moving its origin: 2451546 is 0x25685A, written
   // lowest byte first.
   EXPECT_EQ(SqlValue::fromInteger(2451546, Type(TypeTag::Date, false)).toBytes(nullptr, 2), (std::vector<char>{'\x5A', '\x68', '\x25', 0}));
   EXPECT_EQ(SqlValue::fromInteger(-2, smallintType).toBytes(nullptr, 2), (std::vector<char>{'\xFE', '\xFF'}));
   // -2.0 has the bit pattern 0xC000000000000000, so only the last byte is not zero.
   EXPECT_EQ(SqlValue::fromDouble(-2.0, doubleType).toBytes(nullptr, 2), (std::vector<char>{0, 0, 0, 0, 0, 0, 0, '\xC0'}));
   EXPECT_TRUE(SqlValue::makeDefault(nullableInteger).toBytes(nullptr, 2).empty());
}

TEST(SqlValueTest, MissingOutputFormsRaiseFeatureNotSupported) {
   for (auto [value, format] : {std::pair{SqlValue::makeZero(Type(TypeTag::Unknown, false)), 0},
                                // The unknown type has no engine binary form either.
                                std::pair{SqlValue::makeZero(Type(TypeTag::Unknown, false)), 2},
                                std::pair{SqlValue::fromInteger(1, integerType), 7}}) {
      try {
         value.toBytes(nullptr, format);
         // Reached only if toBytes() returns. It records a failure without throwing, so the loop
         // goes on to the next pair.
         ADD_FAILURE() << "no error for format " << format;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "0A000");
      }
   }
}

TEST(SqlValueTest, HashesOfEqualValuesAgree) {
   // Null hashes to 0, the same as the zero values below, so equal hashes do not prove equal
   // values.
   EXPECT_EQ(SqlValue::makeDefault(nullableInteger).hash(nullptr), 0u);
   for (Type type : {smallintType, integerType, doubleType, Type(TypeTag::BigInt, false), Type(TypeTag::Bool, false)})
      EXPECT_EQ(SqlValue::makeZero(type).hash(nullptr), 0u);
   // A smallint is hashed by its 16 bits without sign extension: -1 is 0xFFFF, which is 65535 as
   // an integer.
   EXPECT_EQ(SqlValue::fromInteger(-1, smallintType).hash(nullptr), SqlValue::fromInteger(65535, integerType).hash(nullptr));
   // The two zeros compare equal but differ in the sign bit, so hashing the raw bits would
   // separate equal values.
   EXPECT_EQ(SqlValue::fromDouble(-0.0, doubleType).hash(nullptr), SqlValue::fromDouble(0.0, doubleType).hash(nullptr));
   EXPECT_NE(SqlValue::fromDouble(1.0, doubleType).hash(nullptr), SqlValue::fromDouble(-1.0, doubleType).hash(nullptr));
   // NaN = NaN holds whatever the bits: a quiet NaN, its negation and one with a payload hash alike.
   const double nans[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                          std::bit_cast<double>(uint64_t{0x7FF8000000000123ull})};
   for (double nan : nans) EXPECT_EQ(SqlValue::fromDouble(nan, doubleType).hash(nullptr), SqlValue::fromDouble(nans[0], doubleType).hash(nullptr));
   // Text is hashed by its content, so varchar and char values with the same characters agree.
   EXPECT_EQ(SqlValue::fromStringCopy("abc", varcharType).hash(nullptr), SqlValue::fromStringCopy("abc", Type(TypeTag::Char, false, 3)).hash(nullptr));
   EXPECT_NE(SqlValue::fromStringCopy("abc", varcharType).hash(nullptr), SqlValue::fromStringCopy("abd", varcharType).hash(nullptr));
   // The mix of 1: h = M; h ^= h >> 47; h *= K; h ^= h >> 47; h *= M; h ^= h >> 47.
   uint64_t h = 0xC6A4A7935BD1E995ull;
   h ^= h >> 47;
   h *= 0x35A98F4D286A90B9ull;
   h ^= h >> 47;
   h *= 0xC6A4A7935BD1E995ull;
   h ^= h >> 47;
   EXPECT_EQ(SqlValue::fromInteger(1, integerType).hash(nullptr), h);
}

TEST(SqlValueTest, TruthCodes) {
   SqlValue null = SqlValue::makeDefault(Type(TypeTag::Bool, true));
   // The codes are 0 for false, 1 for true and 2 for null. With the flag set, null is reported as
   // 1 instead.
   EXPECT_EQ(null.truthCode(false), 2);
   EXPECT_EQ(null.truthCode(true), 1);
   EXPECT_EQ(SqlValue::fromTruthCode(0, false).truthCode(false), 0);
   EXPECT_EQ(SqlValue::fromTruthCode(1, false).truthCode(false), 1);
   // In the other direction the flag turns code 2 into a plain false of a type that is not
   // nullable. Without it, code 2 gives a null of the nullable bool type.
   SqlValue falseUnderFlag = SqlValue::fromTruthCode(2, true);
   EXPECT_FALSE(falseUnderFlag.isNull());
   EXPECT_FALSE(falseUnderFlag.getType().isNullable());
   EXPECT_FALSE(falseUnderFlag.isTrue());
   SqlValue unknown = SqlValue::fromTruthCode(2, false);
   EXPECT_TRUE(unknown.isNull());
   EXPECT_EQ(unknown.getType(), Type(TypeTag::Bool, true));
}

TEST(SqlValueTest, RuntimeStringViewsInlineAndLong) {
   // Twelve bytes is the longest text tested that is still held inside the view itself.
   SqlValue shortText = SqlValue::fromStringCopy("twelve bytes", varcharType);
   RuntimeString view = shortText.getRuntimeString();
   EXPECT_TRUE(view.isInline());
   EXPECT_EQ(std::string(view.data(), view.length()), "twelve bytes");
   SqlValue longText = SqlValue::fromStringCopy("thirteen bytes", varcharType);
   view = longText.getRuntimeString();
   EXPECT_FALSE(view.isInline());
   // A long view points into the payload of the value, so longText must stay alive and unchanged
   // while the view is used.
   EXPECT_EQ(view.data(), longText.getPayload().data());
   // The upper half of the first word holds the first four characters, "thir", lowest byte first:
   // 0x74 is t, 0x68 h, 0x69 i and 0x72 r.
   EXPECT_EQ(static_cast<uint32_t>(view.words[0] >> 32), 0x72696874u);
}

TEST(SqlValueTest, ConstantReaders) {
   auto nullText = algebra::Const::createNull(varcharType);
   // The starting text makes a write visible: when the constant is null, the reader must return
   // false and leave its output alone.
   std::string out = "unchanged";
   EXPECT_TRUE(isConstantNull(*nullText));
   EXPECT_FALSE(getConstantString(*nullText, out));
   EXPECT_EQ(out, "unchanged");
   auto text = algebra::Const::create(SqlValue::fromStringCopy("pattern", varcharType));
   EXPECT_FALSE(isConstantNull(*text));
   EXPECT_TRUE(getConstantString(*text, out));
   EXPECT_EQ(out, "pattern");
   // A constant that is not null is still refused when it is an integer; the reader does not
   // convert it to text.
   EXPECT_FALSE(getConstantString(*algebra::Const::create(SqlValue::fromInteger(3, integerType)), out));
}

}
}
