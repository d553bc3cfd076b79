// Tests of the compact row image and the tuple hash of constant tuples.
#include "cts/algebra/SqlValue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

const Type integerType(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);
const Type nullableSmallint(TypeTag::SmallInt, true);
const Type textType(TypeTag::Varchar, false);
const Type nullableText(TypeTag::Varchar, true);

// Builds the row image in a buffer of exactly the computed size. The filler 0xAA makes a byte that
// was never written visible in the comparison, and the check of the end pointer ties the size
// calculation to the store function: both must agree for each input.
std::string image(const std::vector<SqlValue>& values, bool separateStrings = false) {
   uint64_t size = separateStrings ? SqlValue::getCompactSizeSeparateStrings(values) : SqlValue::getCompactSize(values.data(), values.size());
   std::string bytes(size, '\xAA');
   char* end = separateStrings ? SqlValue::storeCompactSeparateStrings(bytes.data(), values) : SqlValue::storeCompact(bytes.data(), values.data(), values.size());
   EXPECT_EQ(end, bytes.data() + size);
   return bytes;
}

// Numbers are stored with the low byte first. For a nullable smallint 7 and a bigint 9 the image
// is the eight bytes of the bigint, a bitmap byte 0 and then 07 00. If the smallint is NULL, its
// bit is set and its two bytes are left out, which gives 9 bytes instead of 11. The expected
// strings carry explicit lengths because they contain zero bytes.
TEST(CompactTupleTest, Images) {
   struct Case {
      std::vector<SqlValue> values;
      std::string expected;
   } cases[] = {
      {{}, ""},
      {{SqlValue::fromInteger(5, integerType)}, std::string("\x05\x00\x00\x00", 4)},
      {{SqlValue::makeDefault(nullableInteger)}, std::string("\x01", 1)},
      {{SqlValue::fromInteger(5, nullableInteger)}, std::string("\x00\x05\x00\x00\x00", 5)},
      {{SqlValue::fromInteger(7, nullableSmallint), SqlValue::fromInteger(9, Type(TypeTag::BigInt, false))},
       std::string("\x09\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00", 11)},
      {{SqlValue::makeDefault(nullableSmallint), SqlValue::fromInteger(9, Type(TypeTag::BigInt, false))},
       std::string("\x09\x00\x00\x00\x00\x00\x00\x00\x01", 9)},
      // The bitmap by index (bit 0 the smallint), the nullable block by field order (the integer first).
      {{SqlValue::fromInteger(2, nullableSmallint), SqlValue::makeDefault(nullableInteger)}, std::string("\x02\x02\x00", 3)},
      {{SqlValue::fromInteger(2, nullableSmallint), SqlValue::fromInteger(3, nullableInteger)}, std::string("\x00\x03\x00\x00\x00\x02\x00", 7)},
      {{SqlValue::fromStringCopy("ab", textType)}, std::string("\x02\x00\x00\x00" "ab", 6)},
   };
   for (auto& c : cases) EXPECT_EQ(image(c.values), c.expected);
}

TEST(CompactTupleTest, StringBytesFollowFieldOrderOrIndexOrder) {
   // The nullable text comes first by index but second in field order, so the two ways of placing
   // the string bytes give different images.
   std::vector<SqlValue> values{SqlValue::fromStringCopy("xy", nullableText), SqlValue::fromStringCopy("abc", textType)};
   // Length 3 of the non-nullable text, the bitmap byte, length 2 of the nullable one, then the
   // characters in the same field order.
   EXPECT_EQ(image(values), std::string("\x03\x00\x00\x00\x00\x02\x00\x00\x00" "abcxy", 14));
   // Only the characters change places, to index order. The lengths keep their field order, so a
   // reader must not pair the two by position.
   EXPECT_EQ(image(values, true), std::string("\x03\x00\x00\x00\x00\x02\x00\x00\x00" "xyabc", 14));
}

TEST(CompactTupleTest, FieldOrder) {
   std::vector<SqlValue> values{SqlValue::fromInteger(1, nullableSmallint), SqlValue::fromInteger(1, integerType),
                                SqlValue::fromInteger(1, Type(TypeTag::BigInt, false)), SqlValue::fromInteger(1, nullableInteger)};
   auto order = SqlValue::getCompactOrder(values.data(), values.size());
   // Non-nullable fields come before nullable ones, and within each group the wider field comes
   // first: bigint, integer, then the nullable integer and the nullable smallint.
   EXPECT_EQ(std::vector<uint32_t>(order.fields.begin(), order.fields.end()), (std::vector<uint32_t>{2, 1, 3, 0}));
   EXPECT_EQ(order.nonNullableCount, 2u);
   // 8 bytes for the bigint and 4 for the integer. The bitmap and the nullable fields are not
   // included, since their space depends on the values.
   EXPECT_EQ(order.fixedSize, 12u);
}

TEST(CompactTupleTest, TupleHash) {
   // Two CRC-32C lanes from 0 and 0x04C11DB7, then the final product: the fixed values of the default method.
   constexpr uint64_t finalMultiplier = 0x2545F4914F6CDD1Dull;
   // With no values both lanes keep their start values: 0 in the low half and 0x04C11DB7 in the
   // high half. The product wraps modulo 2 to the 64th.
   EXPECT_EQ(SqlValue::hashValues({}, {}), 0x04C11DB700000000ull * finalMultiplier);
   auto hashOf = [](std::vector<SqlValue> values) { return SqlValue::hashValues(values, std::vector<const Collator*>(values.size(), nullptr)); };
   // The type of a NULL enters the hash: a NULL integer and a NULL bigint have different fixed
   // values.
   EXPECT_EQ(hashOf({SqlValue::makeDefault(nullableInteger)}), 0x74F52D6202E52ED8ull);
   EXPECT_EQ(hashOf({SqlValue::makeDefault(Type(TypeTag::BigInt, true))}), 0x7511BD165958D86Bull);
   EXPECT_NE(hashOf({SqlValue::makeDefault(nullableInteger)}), hashOf({SqlValue::makeZero(nullableInteger)}));
   const Type doubleType(TypeTag::Double, false);
   // The two zeros compare as equal, so they must hash alike although their bits differ.
   EXPECT_EQ(hashOf({SqlValue::fromDouble(-0.0, doubleType)}), hashOf({SqlValue::fromDouble(0.0, doubleType)}));
   EXPECT_NE(hashOf({SqlValue::fromStringCopy("a", textType)}), hashOf({SqlValue::fromStringCopy("b", textType)}));
   // Swapping the integer and the text leaves the hash unchanged, so it can't be used to tell
   // these two orders apart.
   EXPECT_EQ(hashOf({SqlValue::fromInteger(1, integerType), SqlValue::fromStringCopy("a", textType)}),
             hashOf({SqlValue::fromStringCopy("a", textType), SqlValue::fromInteger(1, integerType)}));
}

}
}
