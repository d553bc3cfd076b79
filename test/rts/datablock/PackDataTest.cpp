// Tests of the pack data of a column: null flag, sorted distinct values and per-row codes.
#include "rts/datablock/PackDataPreparation.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>

namespace norda {
namespace {

using test::TestColumn;

// Prepares column 0 with null bit 0 in a one-byte row stride.
template <class T>
PackData<T> prepareOne(const TestColumn& column, uint16_t version = 0, const int32_t* positions = nullptr, uint32_t stride = 1) {
   // The column's null flag sits at bit 0, because the loop below stores one flag in each row's
   // byte.
   static const int32_t defaultPosition = 0;
   uint32_t n = static_cast<uint32_t>(column.nulls.size());
   // One byte for each row matches the default stride of 1. A test that passes stride 0 or its own
   // position still hands over this same filled array.
   std::vector<uint8_t> indicators(n);
   for (uint32_t i = 0; i < n; ++i) indicators[i] = column.nulls[i];
   const void* values[] = {column.values.data()};
   const Collator* collators[] = {column.collator};
   std::vector<std::unique_ptr<PackDataBase>> slots(1);
   preparePackData(values, 0, &column.type, positions ? positions : &defaultPosition, collators, slots, indicators.data(), n, stride, version);
   // The cast is unchecked, so T must be the type the column's values are stored as. Returning by
   // value copies the pack data out before slots destroys its owner.
   return static_cast<PackData<T>&>(*slots[0]);
}

// Copies each value with its explicit length, so a zero byte inside a string does not cut it short
// in the comparison.
std::vector<std::string> texts(const std::vector<RuntimeString>& values) {
   std::vector<std::string> result;
   for (const RuntimeString& value : values) result.emplace_back(value.data(), value.length());
   return result;
}

const Type integer(TypeTag::Integer, true);
const Type text(TypeTag::Varchar, false);

// With NULLs present, entry 0 belongs to NULL and holds a zero, and the real values follow from
// entry 1. The rows 0, NULL, 5, 0 thus give the values 0, 0, 5 and the codes 1, 0, 2, 1: the real
// zero is entry 1 and stays apart from NULL's entry.
TEST(PackDataTest, NullEntryComesFirstAndCodesIndexTheSortedValues) {
   struct Case {
      std::vector<std::optional<int32_t>> rows;
      bool hasNull;
      std::vector<int32_t> values;
      std::vector<uint32_t> codes;
   };
   // The first two cases are the borders: no rows give no entries at all, and rows that are all
   // NULL give the single NULL entry, which every row codes as 0.
   for (const Case& c : {Case{{}, false, {}, {}}, Case{{std::nullopt, std::nullopt}, true, {0}, {0, 0}},
                         Case{{3, 1, 3}, false, {1, 3}, {1, 0, 1}}, Case{{0, std::nullopt, 5, 0}, true, {0, 0, 5}, {1, 0, 2, 1}},
                         Case{{-7, 7, -7}, false, {-7, 7}, {0, 1, 0}}}) {
      PackData<int32_t> data = prepareOne<int32_t>(test::makeColumn<int32_t>(integer, c.rows));
      EXPECT_EQ(data.hasNull, c.hasNull);
      EXPECT_EQ(data.values, c.values);
      EXPECT_EQ(data.codes, c.codes);
   }
}

TEST(PackDataTest, MissingIndicatorsMeanNoNulls) {
   // Row 0 is NULL in the indicator bytes of all three calls, so the first two report no NULL only
   // because position -1 or stride 0 keeps the indicators from being consulted. The last call
   // shows that the same column does have one.
   TestColumn column = test::makeColumn<int32_t>(integer, {std::nullopt, 4});
   const int32_t none = -1;
   EXPECT_FALSE(prepareOne<int32_t>(column, 0, &none).hasNull);
   EXPECT_FALSE(prepareOne<int32_t>(column, 0, nullptr, 0).hasNull);
   EXPECT_TRUE(prepareOne<int32_t>(column).hasNull);
}

// -0.0 and +0.0 are two values, so that every row reads back with its sign.
TEST(PackDataTest, DoublesKeepBothZerosShareNaNsAndSortNaNsLast) {
   double nan = std::numeric_limits<double>::quiet_NaN();
   // The NaNs differ in their sign bit and still share the last entry. The sorted entries are
   // -0.0, +0.0, 1.0 and NaN, so the rows get the codes 3, 2, 0, 1, 3, 0.
   PackData<double> data = prepareOne<double>(test::makeColumn<double>(Type(TypeTag::Double, false), {nan, 1.0, -0.0, 0.0, -nan, -0.0}));
   // This has to be an assertion that stops the test, since the next lines index the values up to
   // 3.
   ASSERT_EQ(data.values.size(), 4u);
   // The two zeros compare equal, so only the sign bit tells which of them came first.
   EXPECT_TRUE(data.values[0] == 0.0 && std::signbit(data.values[0]));
   EXPECT_TRUE(data.values[1] == 0.0 && !std::signbit(data.values[1]));
   EXPECT_EQ(data.values[2], 1.0);
   EXPECT_TRUE(std::isnan(data.values[3]));
   EXPECT_EQ(data.codes, (std::vector<uint32_t>{3, 2, 0, 1, 3, 0}));
}

TEST(PackDataTest, SixteenByteValuesSortByTheirFirstWord) {
   // Two values share the first word 1 with second words 9 and 3, so the expected order also shows
   // that the second word breaks the tie.
   PackData<data128_t> data = prepareOne<data128_t>(
      test::makeColumn<data128_t>(Type(TypeTag::UUID, false), {data128_t{2, 0}, data128_t{1, 9}, data128_t{1, 3}, data128_t{2, 0}}));
   EXPECT_EQ(data.values, (std::vector<data128_t>{{1, 3}, {1, 9}, {2, 0}}));
   EXPECT_EQ(data.codes, (std::vector<uint32_t>{2, 1, 0, 2}));
}

TEST(PackDataTest, StringsAreOneEntryWhenTheirBytesAgree) {
   // The copies own separate buffers, so equal entries cannot come from comparing pointers, and
   // long3 differs from the others only in its last byte, which a comparison of the leading bytes
   // alone would miss.
   std::string long1(20, 'x'), long2 = long1, long3 = long1;
   long3.back() = 'y';
   TestColumn column = test::makeStringColumn(text, {long1, "b", long3, "ab", long2, "", "abcd", "abc"});
   PackData<RuntimeString> data = prepareOne<RuntimeString>(column);
   // Different buffers with the same bytes make one entry; the prefix sort orders "" and "ab".
   EXPECT_EQ(texts(data.values), (std::vector<std::string>{"", "ab", "abc", "abcd", "b", long1, long3}));
   EXPECT_EQ(data.codes, (std::vector<uint32_t>{5, 4, 6, 1, 5, 0, 3, 2}));
}

TEST(PackDataTest, CollationOrderAppliesFromDatabaseVersionOne) {
   const Collator& root = icu72Collations.root();
   // In byte order "B" (0x42) comes before "a" (0x61), while the root collation puts "a" first.
   // The repeated "B" shows that its rows still share one code in either order.
   TestColumn column = test::makeStringColumn(text, {"B", "a", std::string(14, 'q'), "B"}, &root);
   // Version 0 keeps the bytes' order, later versions the collation's.
   PackData<RuntimeString> bytes = prepareOne<RuntimeString>(column, 0);
   EXPECT_EQ(texts(bytes.values), (std::vector<std::string>{"B", "a", std::string(14, 'q')}));
   EXPECT_EQ(bytes.codes, (std::vector<uint32_t>{0, 1, 2, 0}));
   PackData<RuntimeString> collated = prepareOne<RuntimeString>(column, 1);
   EXPECT_EQ(texts(collated.values), (std::vector<std::string>{"a", "B", std::string(14, 'q')}));
   EXPECT_EQ(collated.codes, (std::vector<uint32_t>{1, 0, 2, 1}));
}

// The naive pack data: the distinct values sorted, NULL's entry first, each row coded by its value's place.
template <class T, class Less>
void expectLikeSortedDistinct(const PackData<T>& data, const std::vector<std::optional<T>>& rows, Less less) {
   std::vector<T> distinct;
   for (const auto& row : rows)
      if (row) distinct.push_back(*row);
   std::sort(distinct.begin(), distinct.end(), less);
   // Neighbours count as equal when neither is less than the other. Going by less alone lets the
   // helper serve every value type, strings included, and works only because the values were
   // sorted by the same order just before.
   distinct.erase(std::unique(distinct.begin(), distinct.end(), [&](const T& a, const T& b) { return !less(a, b) && !less(b, a); }),
                  distinct.end());
   bool hasNull = std::any_of(rows.begin(), rows.end(), [](const auto& row) { return !row; });
   // NULL's entry pushes each real value one place up, so distinct[k] is compared with
   // data.values[k + 1] when the column has a NULL. The value stored in the NULL entry itself is
   // not compared.
   uint32_t base = hasNull ? 1 : 0;
   ASSERT_EQ(data.hasNull, hasNull);
   // The size must be settled before the loop below, which would otherwise index past the end of
   // data.values.
   ASSERT_EQ(data.values.size(), distinct.size() + base);
   for (size_t k = 0; k < distinct.size(); ++k) ASSERT_FALSE(less(data.values[k + base], distinct[k]) || less(distinct[k], data.values[k + base])) << k;
   ASSERT_EQ(data.codes.size(), rows.size());
   for (size_t row = 0; row < rows.size(); ++row) {
      // The expected code is the value's rank among the distinct values plus the shift for NULL.
      // With the distinct values 1 and 3 and a NULL in the column, a row holding 3 has rank 1 and
      // code 2.
      uint32_t expected = rows[row] ? static_cast<uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), *rows[row], less) - distinct.begin()) + base : 0;
      ASSERT_EQ(data.codes[row], expected) << row;
   }
}

// Narrow and wide ranges, rows in order and not, the type's extremes, with and without NULLs: every way
// a column's values are coded gives the naive answer.
template <class T>
void checkIntegerDistributions(const Type& type) {
   using Limits = std::numeric_limits<T>;
   struct Case {
      const char* name;
      std::function<T(std::mt19937_64&, uint32_t)> value;
   };
   // The narrow case covers -4 to 40 for signed types and 0 to 44 for unsigned ones. In the
   // ordered wide case row / 3 repeats each value in three rows running, so duplicates stand side
   // by side.
   const std::vector<Case> cases{
      {"narrow", [](std::mt19937_64& random, uint32_t) { return static_cast<T>(std::is_signed_v<T> ? int64_t(random() % 45) - 4 : random() % 45); }},
      {"one value", [](std::mt19937_64&, uint32_t) { return static_cast<T>(7); }},
      {"wide, in order", [](std::mt19937_64&, uint32_t row) { return static_cast<T>(Limits::min() + T(row / 3) * T(Limits::max() / 9000)); }},
      // Steps of max/1000 from min cover the whole range, so the sum is formed without sign: the signed
      // product would overflow.
      {"wide, in any order", [](std::mt19937_64& random, uint32_t) {
          using U = std::make_unsigned_t<T>;
          // For int16_t the step is 32, and the largest factor 1999 gives -32768 + 63968 = 31200,
          // still in range. For the unsigned types the sum may wrap around, which is well defined
          // and only yields other values.
          return static_cast<T>(static_cast<U>(static_cast<U>(Limits::min()) + static_cast<U>(random() % 2000) * static_cast<U>(Limits::max() / 1000)));
       }},
      {"the whole range", [](std::mt19937_64& random, uint32_t row) {
          // Both extremes recur every five rows, so the spread is the full range of T, where
          // maximum minus minimum does not fit a signed T.
          return row % 5 == 0 ? Limits::max() : row % 5 == 1 ? Limits::min() : static_cast<T>(random());
       }},
   };
   for (const Case& c : cases) {
      for (uint32_t nullEvery : {0u, 7u, 1u}) {
         std::mt19937_64 random(42);
         std::vector<std::optional<T>> rows;
         // Testing nullEvery first keeps the value 0, which means no NULLs, from becoming a
         // division by zero. With 1 every row is NULL, and with 7 the rows 0, 7, 14 and so on are.
         for (uint32_t row = 0; row < 3000; ++row) rows.push_back(nullEvery && row % nullEvery == 0 ? std::nullopt : std::optional(c.value(random, row)));
         // The assertions sit in a helper that only knows the row, so the trace adds the
         // distribution and the NULL spacing to a failure.
         SCOPED_TRACE(std::string(c.name) + ", NULL every " + std::to_string(nullEvery));
         expectLikeSortedDistinct(prepareOne<T>(test::makeColumn<T>(type, rows)), rows, std::less<T>());
      }
   }
}

TEST(PackDataTest, IntegersOfEveryWidthAndSpreadAreCodedAsTheSortedDistinctValues) {
   checkIntegerDistributions<int16_t>(Type(TypeTag::SmallInt, true));
   checkIntegerDistributions<int32_t>(Type(TypeTag::Integer, true));
   checkIntegerDistributions<uint32_t>(Type(TypeTag::Date, true));
   checkIntegerDistributions<int64_t>(Type(TypeTag::BigInt, true));
   checkIntegerDistributions<uint64_t>(Type(TypeTag::Timestamp, true));
}

// Few and many distinct strings, long ones alike in their first bytes or prefixes of each other, zero and
// high bytes, in binary and in collation order.
TEST(PackDataTest, StringsAreCodedAsTheSortedDistinctStrings) {
   const Collator& root = icu72Collations.root();
   const std::vector<std::string> words{"MAIL", "SHIP", "AIR", "REG AIR", "TRUCK", "mail", "Ship"};
   struct Case {
      const char* name;
      std::function<std::string(std::mt19937_64&)> value;
   };
   const std::vector<Case> cases{
      {"few words", [&](std::mt19937_64& random) { return words[random() % words.size()]; }},
      {"alike in their first bytes", [](std::mt19937_64& random) { return "carefully regular " + std::to_string(random() % 500); }},
      {"prefixes of one another", [](std::mt19937_64& random) {
          // The run of eight zero bytes makes prefixes of 16 to 24 bytes that differ only in how
          // many zeros they end with. They are distinct strings and must get distinct codes.
          static const char bytes[] = "abcdefgh\0ijklmno\0\0\0\0\0\0\0\0pqrstuvwxyz";
          // The explicit length keeps the embedded zeros, where building from the bare pointer
          // would stop at the first. The 1 subtracted is the literal's own terminator.
          const std::string whole(bytes, sizeof(bytes) - 1);
          return whole.substr(0, random() % (whole.size() + 1));
       }},
      {"short, with zero and high bytes", [](std::mt19937_64& random) {
          std::string value(random() % 13, 'a');
          // The literal is split because a hex escape takes every hex digit after it, so an "a"
          // right after \x01 or a "b" right after \xff would become part of the escape.
          for (char& byte : value) byte = "\x00\x01" "a\xff" "b"[random() % 5];
          return value;
       }},
   };
   for (const Case& c : cases) {
      for (const Collator* collator : {static_cast<const Collator*>(nullptr), &root}) {
         // Reseeding for each collator gives both runs the same strings and NULLs, so they differ
         // only in the order applied.
         std::mt19937_64 random(7);
         std::vector<std::optional<std::string>> texts;
         for (uint32_t row = 0; row < 2000; ++row) texts.push_back(row % 11 == 3 ? std::nullopt : std::optional(c.value(random)));
         TestColumn column = test::makeStringColumn(text, texts, collator);
         // These rows are views into the strings the column holds, so the column has to outlive
         // them and the comparisons below.
         std::vector<std::optional<RuntimeString>> rows;
         for (size_t row = 0; row < texts.size(); ++row)
            rows.push_back(texts[row] ? std::optional((*column.strings)[row].empty() ? RuntimeString() : RuntimeString::view((*column.strings)[row].data(), static_cast<uint32_t>((*column.strings)[row].size())))
                                      : std::nullopt);
         // Strings the collation calls equal are ordered by their bytes, so different byte
         // sequences stay separate entries. The string_view comparison takes bytes as unsigned,
         // which puts 0xff last.
         auto less = [collator](const RuntimeString& a, const RuntimeString& b) {
            std::string_view left(a.data(), a.length()), right(b.data(), b.length());
            if (collator) {
               int order = StringRuntime::cmpStringWithCollation(a, b, collator);
               if (order != 0) return order < 0;
            }
            return left < right;
         };
         SCOPED_TRACE(std::string(c.name) + (collator ? ", collated" : ""));
         expectLikeSortedDistinct(prepareOne<RuntimeString>(column, 1), rows, less);
      }
   }
}

TEST(PackDataTest, SortStringPairsBinaryOrdersWithinEqualPrefixes) {
   // Five of the strings start with "abcd", so their order rests on the later bytes and the
   // length, and a string comes before its own extensions: "abcd", "abcda", "abcdaa", "abcdz".
   std::vector<std::string> bytes{"abcdz", "abcda", "abc", "b", "abcd", "", "abcdaa"};
   std::vector<std::pair<RuntimeString, uint32_t>> pairs;
   for (uint32_t i = 0; i < bytes.size(); ++i) pairs.emplace_back(RuntimeString::view(bytes[i].data(), static_cast<uint32_t>(bytes[i].size())), i);
   sortStringPairsBinary(pairs);
   std::vector<uint32_t> rows;
   // Each pair carries its original index along, so the indices alone show the order reached.
   for (const auto& pair : pairs) rows.push_back(pair.second);
   EXPECT_EQ(rows, (std::vector<uint32_t>{5, 2, 4, 1, 6, 0, 3}));
}

}
}
