/*
 * Checks how a list of typed columns becomes the memory layout of a tuple. The size and alignment
 * of single types are tested first, since the offsets expected later are sums of these sizes. The
 * layout tests then build column lists and compare offsets, slots, null numbering, indicator bytes
 * and padding with values worked out by hand. In memory the values come first, from large to
 * small, then the null indicator bytes, then the padding that rounds up the total, while the
 * column list itself stays in declaration order.
 */
#include "rts/runtime/query/TupleLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using norda::BasicType;
using norda::TupleLayout;
using norda::Type;
using norda::TypeTag;

// The name becomes part of the test's name, so it must be unique and consist of letters, digits or
// underscores.
struct SizeCase {
   const char* name;
   Type type;
   uint32_t size;
   uint32_t alignment;
};

// GoogleTest finds this through the namespace of SizeCase; without it a failure would show the
// parameter as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class TupleColumnSize : public testing::TestWithParam<SizeCase> {};

TEST_P(TupleColumnSize, FollowsTheBasicType) {
   auto [size, alignment] = TupleLayout::columnSize(GetParam().type);
   EXPECT_EQ(size, GetParam().size);
   EXPECT_EQ(alignment, GetParam().alignment);
}

// Size and alignment are equal in every case, which is what lets values sorted by falling size
// follow each other without gaps. Bool and Text are nullable here and still have their plain size,
// as null indicators are kept apart from the values.
INSTANTIATE_TEST_SUITE_P(Types, TupleColumnSize,
                         testing::Values(SizeCase{"Void", Type(TypeTag::Void, false), 1, 1}, SizeCase{"Bool", Type(TypeTag::Bool, true), 1, 1},
                                         SizeCase{"SmallInt", Type(TypeTag::SmallInt, false), 2, 2}, SizeCase{"Date", Type(TypeTag::Date, false), 4, 4},
                                         SizeCase{"Integer", Type(TypeTag::Integer, false), 4, 4},
                                         SizeCase{"Timestamp", Type(TypeTag::Timestamp, false), 8, 8},
                                         SizeCase{"Numeric", Type(TypeTag::Numeric, false, 12, 2), 8, 8},
                                         SizeCase{"Double", Type(TypeTag::Double, false), 8, 8}, SizeCase{"Text", Type(TypeTag::Varchar, true), 16, 16},
                                         SizeCase{"IntegerArray", Type(TypeTag(5), false), 16, 16},
                                         SizeCase{"Interval", Type(TypeTag::Interval, false), 16, 16}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A plain test can share the suite name, as the parameterised ones run under
// Types/TupleColumnSize. The alignment is 1 and not 0, so that rounding an offset up to it changes
// nothing.
TEST(TupleColumnSize, UnknownBasicTypeHasNoSize) {
   auto [size, alignment] = TupleLayout::columnSize(static_cast<BasicType>(10));
   EXPECT_EQ(size, 0u);
   EXPECT_EQ(alignment, 1u);
}

// Starts from a fresh layout on each call; the test of rebuilding calls the member directly
// because it needs to reuse one.
TupleLayout build(std::vector<TupleLayout::Column> columns) {
   TupleLayout layout;
   layout.build(columns);
   return layout;
}

TEST(TupleLayout, PlacesLargerValuesFirst) {
   auto layout = build({{"s", Type(TypeTag::SmallInt, false)}, {"d", Type(TypeTag::Double, false)}, {"b", Type(TypeTag::Bool, false)}, {"i", Type(TypeTag::Integer, false)}});
   ASSERT_EQ(layout.columns.size(), 4u);
   struct Expected {
      const char* name;
      uint32_t offset, size;
      int32_t slot;
   };
   // Listed as declared, but placed by size: d at 0, i at 8, s at 12, b at 14. Slots count the
   // positions in memory, so d has slot 0 although it was declared second.
   Expected expected[] = {{"s", 12, 2, 2}, {"d", 0, 8, 0}, {"b", 14, 1, 3}, {"i", 8, 4, 1}};
   for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(layout.columns[i].name, expected[i].name);
      EXPECT_EQ(layout.columns[i].offset, expected[i].offset);
      EXPECT_EQ(layout.columns[i].size, expected[i].size);
      EXPECT_EQ(layout.columns[i].slot, expected[i].slot);
      // 0 marks a column that cannot be null; nullable ones are numbered from 1.
      EXPECT_EQ(layout.columns[i].nullIndex, 0u);
   }
   EXPECT_EQ(layout.columns[1].type, Type(TypeTag::Double, false));
   EXPECT_EQ(layout.nullIndicators.name, "nullIndicators");
   EXPECT_EQ(layout.nullIndicators.size, 0u);
   // Without nullable columns the indicators take no slot, yet their offset still tells where the
   // values end.
   EXPECT_EQ(layout.nullIndicators.slot, -1);
   EXPECT_EQ(layout.nullIndicators.offset, 15u);
   EXPECT_EQ(layout.padding.name, "padding");
   EXPECT_EQ(layout.padding.offset, 15u);
   // The values end at 15 and the widest alignment is 8, so one byte fills the tuple up to 16.
   // Padding that is not empty takes a slot of its own, the fifth.
   EXPECT_EQ(layout.padding.size, 1u);
   EXPECT_EQ(layout.padding.slot, 4);
   EXPECT_EQ(layout.total, 16u);
   EXPECT_EQ(layout.slotCount, 5u);
}

// Date and Integer both take 4 bytes, so the order by size must be stable. The sum of 12 is
// already a multiple of 4 and needs no padding.
TEST(TupleLayout, EqualSizesKeepDeclarationOrder) {
   auto layout = build({{"a", Type(TypeTag::Integer, false)}, {"b", Type(TypeTag::Date, false)}, {"c", Type(TypeTag::Integer, false)}});
   EXPECT_EQ(layout.columns[0].offset, 0u);
   EXPECT_EQ(layout.columns[1].offset, 4u);
   EXPECT_EQ(layout.columns[2].offset, 8u);
   EXPECT_EQ(layout.padding.size, 0u);
   EXPECT_EQ(layout.total, 12u);
}

TEST(TupleLayout, NumbersNullableColumnsInDeclarationOrder) {
   std::vector<TupleLayout::Column> columns;
   const TypeTag tags[] = {TypeTag::Bool, TypeTag::Varchar, TypeTag::SmallInt, TypeTag::Double, TypeTag::Integer};
   // Only c4 is not nullable; c9 has the same type and is, so the numbering has to follow the
   // column and not its type.
   for (int i = 0; i < 10; ++i) columns.push_back({"c" + std::to_string(i), Type(tags[i % 5], i != 4)});
   auto layout = build(columns);
   uint32_t expected = 0;
   // The counter moves only for nullable columns, so c3 gets 4, c4 gets 0 and c5 gets 5.
   for (int i = 0; i < 10; ++i) EXPECT_EQ(layout.columns[i].nullIndex, i == 4 ? 0u : ++expected) << i;
   EXPECT_EQ(expected, 9u);
   // Nine indicators at one bit each need a second byte.
   EXPECT_EQ(layout.nullIndicators.size, 2u);
   // Two strings, two doubles, two integers, two small integers, two booleans, two indicator bytes.
   EXPECT_EQ(layout.nullIndicators.offset, 32u + 16 + 8 + 4 + 2);
   EXPECT_EQ(layout.total, 64u);
   EXPECT_EQ(layout.padding.size, 0u);
   // Every value lands on a multiple of its size.
   for (auto& c : layout.columns) EXPECT_EQ(c.offset % c.size, 0u) << c.name;
}

// With no values, indicators or padding, neither extra part takes a slot and the total stays 0.
TEST(TupleLayout, EmptyColumnList) {
   auto layout = build({});
   EXPECT_TRUE(layout.columns.empty());
   EXPECT_EQ(layout.total, 0u);
   EXPECT_EQ(layout.slotCount, 0u);
   EXPECT_EQ(layout.nullIndicators.slot, -1);
   EXPECT_EQ(layout.padding.slot, -1);
}

TEST(TupleLayout, RebuildStartsOver) {
   TupleLayout layout;
   std::vector<TupleLayout::Column> first{{"x", Type(TypeTag::UUID, true)}, {"y", Type(TypeTag::Bool, true)}};
   layout.build(first);
   // 16 bytes for x, 1 for y and 1 indicator byte make 18, which the alignment of 16 rounds up to
   // 32.
   EXPECT_EQ(layout.total, 32u);
   std::vector<TupleLayout::Column> second{{"z", Type(TypeTag::Bool, false)}};
   layout.build(second);
   ASSERT_EQ(layout.columns.size(), 1u);
   // Columns, slots or an alignment kept from the first build would show here as a later slot or a
   // total above 1.
   EXPECT_EQ(layout.columns[0].slot, 0);
   EXPECT_EQ(layout.total, 1u);
   EXPECT_EQ(layout.slotCount, 1u);
}

}
