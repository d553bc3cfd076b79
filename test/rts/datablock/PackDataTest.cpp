// Tests of the pack data of a column: null flag, sorted distinct values and per-row codes.
#include "rts/datablock/PackDataPreparation.hpp"
#include "rts/runtime/Collator.hpp"
#include "rts/runtime/CollationVersion.hpp"

#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norda {
namespace {

using test::TestColumn;

// Prepares column 0 with null bit 0 in a one-byte row stride.
template <class T>
PackData<T> prepareOne(const TestColumn& column, uint16_t version = 0, const int32_t* positions = nullptr, uint32_t stride = 1) {
   static const int32_t defaultPosition = 0;
   uint32_t n = static_cast<uint32_t>(column.nulls.size());
   std::vector<uint8_t> indicators(n);
   for (uint32_t i = 0; i < n; ++i) indicators[i] = column.nulls[i];
   const void* values[] = {column.values.data()};
   const Collator* collators[] = {column.collator};
   std::vector<std::unique_ptr<PackDataBase>> slots(1);
   preparePackData(values, 0, &column.type, positions ? positions : &defaultPosition, collators, slots, indicators.data(), n, stride, version);
   return static_cast<PackData<T>&>(*slots[0]);
}

std::vector<std::string> texts(const std::vector<RuntimeString>& values) {
   std::vector<std::string> result;
   for (const RuntimeString& value : values) result.emplace_back(value.data(), value.length());
   return result;
}

const Type integer(TypeTag::Integer, true);
const Type text(TypeTag::Varchar, false);

TEST(PackDataTest, NullEntryComesFirstAndCodesIndexTheSortedValues) {
   struct Case {
      std::vector<std::optional<int32_t>> rows;
      bool hasNull;
      std::vector<int32_t> values;
      std::vector<uint32_t> codes;
   };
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
   TestColumn column = test::makeColumn<int32_t>(integer, {std::nullopt, 4});
   const int32_t none = -1;
   EXPECT_FALSE(prepareOne<int32_t>(column, 0, &none).hasNull);
   EXPECT_FALSE(prepareOne<int32_t>(column, 0, nullptr, 0).hasNull);
   EXPECT_TRUE(prepareOne<int32_t>(column).hasNull);
}

// -0.0 and +0.0 are two values, so that every row reads back with its sign.
TEST(PackDataTest, DoublesKeepBothZerosShareNaNsAndSortNaNsLast) {
   double nan = std::numeric_limits<double>::quiet_NaN();
   PackData<double> data = prepareOne<double>(test::makeColumn<double>(Type(TypeTag::Double, false), {nan, 1.0, -0.0, 0.0, -nan, -0.0}));
   ASSERT_EQ(data.values.size(), 4u);
   EXPECT_TRUE(data.values[0] == 0.0 && std::signbit(data.values[0]));
   EXPECT_TRUE(data.values[1] == 0.0 && !std::signbit(data.values[1]));
   EXPECT_EQ(data.values[2], 1.0);
   EXPECT_TRUE(std::isnan(data.values[3]));
   EXPECT_EQ(data.codes, (std::vector<uint32_t>{3, 2, 0, 1, 3, 0}));
}

TEST(PackDataTest, SixteenByteValuesSortByTheirFirstWord) {
   PackData<data128_t> data = prepareOne<data128_t>(
      test::makeColumn<data128_t>(Type(TypeTag::UUID, false), {data128_t{2, 0}, data128_t{1, 9}, data128_t{1, 3}, data128_t{2, 0}}));
   EXPECT_EQ(data.values, (std::vector<data128_t>{{1, 3}, {1, 9}, {2, 0}}));
   EXPECT_EQ(data.codes, (std::vector<uint32_t>{2, 1, 0, 2}));
}

TEST(PackDataTest, StringsAreOneEntryWhenTheirBytesAgree) {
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
   TestColumn column = test::makeStringColumn(text, {"B", "a", std::string(14, 'q'), "B"}, &root);
   // Version 0 keeps the bytes' order, later versions the collation's.
   PackData<RuntimeString> bytes = prepareOne<RuntimeString>(column, 0);
   EXPECT_EQ(texts(bytes.values), (std::vector<std::string>{"B", "a", std::string(14, 'q')}));
   EXPECT_EQ(bytes.codes, (std::vector<uint32_t>{0, 1, 2, 0}));
   PackData<RuntimeString> collated = prepareOne<RuntimeString>(column, 1);
   EXPECT_EQ(texts(collated.values), (std::vector<std::string>{"a", "B", std::string(14, 'q')}));
   EXPECT_EQ(collated.codes, (std::vector<uint32_t>{1, 0, 2, 1}));
}

TEST(PackDataTest, SortStringPairsBinaryOrdersWithinEqualPrefixes) {
   std::vector<std::string> bytes{"abcdz", "abcda", "abc", "b", "abcd", "", "abcdaa"};
   std::vector<std::pair<RuntimeString, uint32_t>> pairs;
   for (uint32_t i = 0; i < bytes.size(); ++i) pairs.emplace_back(RuntimeString::view(bytes[i].data(), static_cast<uint32_t>(bytes[i].size())), i);
   sortStringPairsBinary(pairs);
   std::vector<uint32_t> rows;
   for (const auto& pair : pairs) rows.push_back(pair.second);
   EXPECT_EQ(rows, (std::vector<uint32_t>{5, 2, 4, 1, 6, 0, 3}));
}

}
}
