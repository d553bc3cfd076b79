// Tests of single-value storage: proposals, the stored value with and without SMA, all-NULL
// columns and string values around the inline limit.
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/SingleValueCompression.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>

namespace norda {
namespace {

using test::makeColumn;
using test::packColumns;
using test::readValue;

// Five equal rows are packed twice per pass. First the value lands in the data area and the
// summary stays empty (kind 50); with the setting off it lands in the summary and the other two
// areas stay empty (kind 0). A nullable type whose rows hold no NULL has to give the same results
// as a non-nullable one.
TEST(SingleValueCompressionTest, OneValueIsStoredOnceWithOrWithoutSma) {
   std::vector<std::optional<int32_t>> rows(5, 7);
   for (bool nullable : {false, true}) {
      const Type type(TypeTag::Integer, nullable);
      test::PackedBlock without = packColumns({makeColumn<int32_t>(type, rows)}, true, 5);
      DataBlock::ColumnView column = without.column(0);
      EXPECT_EQ(column.kind, 50u);
      EXPECT_EQ(column.summary.size, 0u);
      EXPECT_EQ(column.data.size, 16u);
      EXPECT_EQ(readValue<int32_t>(column.data.start), 7);
      // The 4-byte value takes 16 bytes of data; the other 48 are there even when a column stores
      // nothing, as the all-NULL test checks.
      EXPECT_EQ(without.buffers[1].size(), 48u + 16);

      // The setting has to be restored by the end of the loop body, since the second pass expects
      // kind 50 again before it gets here.
      test::ScopedSetting<bool> off(datablockEnableSingleWithoutSma, false);
      test::PackedBlock with = packColumns({makeColumn<int32_t>(type, rows)}, true, 5);
      column = with.column(0);
      EXPECT_EQ(column.kind, 0u);
      EXPECT_EQ(column.summary.size, datablock::roundUp16(8212));
      EXPECT_EQ(column.data.size + column.stringData.size, 0u);
      EXPECT_EQ(readValue<int32_t>(column.summary.start), 7);
      EXPECT_EQ(readValue<int32_t>(column.summary.start + 4), 7);
      EXPECT_EQ(readValue<uint32_t>(column.summary.start + 8208), 1u);
      EXPECT_EQ(test::psmaEntry<int32_t>(column, 0), std::pair(0u, 5u));
   }
}

TEST(SingleValueCompressionTest, AllNullColumnsStoreNothing) {
   std::vector<std::optional<double>> rows(3, std::nullopt);
   test::PackedBlock block = packColumns({makeColumn<double>(Type(TypeTag::Double, true), rows)}, true, 3);
   EXPECT_EQ(block.column(0).kind, 51u);
   EXPECT_EQ(block.buffers[1].size(), 48u);
   test::ScopedSetting<bool> off(datablockEnableSingleWithoutSma, false);
   test::PackedBlock withSma = packColumns({makeColumn<double>(Type(TypeTag::Double, true), rows)}, true, 3);
   EXPECT_EQ(withSma.column(0).kind, 12u);
   // The three NULL rows are found under entry 2048 as the range from row 0 up to, but not
   // including, row 3.
   EXPECT_EQ(test::psmaEntry<double>(withSma.column(0), 2048), std::pair(0u, 3u));
}

// Kinds 0 and 50 decode to the value for every row, kinds 12 and 51 to NULL for every row, so any
// of them would lose either the 4 or the NULL. Which other kind is taken is left open.
TEST(SingleValueCompressionTest, OneValueBesideNullsIsNotProposed) {
   test::PackedBlock block = packColumns({makeColumn<int16_t>(Type(TypeTag::SmallInt, true), {4, std::nullopt})}, true, 2);
   EXPECT_NE(block.column(0).kind, 0u);
   EXPECT_NE(block.column(0).kind, 12u);
   EXPECT_NE(block.column(0).kind, 50u);
   EXPECT_NE(block.column(0).kind, 51u);
}

TEST(SingleValueCompressionTest, FixedSizeValuesAreStoredBitForBit) {
   double nan = std::bit_cast<double>(uint64_t{0x7FF8000000000123});
   test::PackedBlock doubles = packColumns({makeColumn<double>(Type(TypeTag::Double, false), {nan, nan})}, true, 2);
   // Read as an integer because a NaN compares unequal to itself as a double, and so that the low
   // bits 0x123 are checked too.
   EXPECT_EQ(readValue<uint64_t>(doubles.column(0).data.start), 0x7FF8000000000123u);
   test::PackedBlock uuids = packColumns({makeColumn<data128_t>(Type(TypeTag::UUID, false), {data128_t{1, 2}})}, false, 1);
   EXPECT_EQ(readValue<data128_t>(uuids.column(0).data.start), (data128_t{1, 2}));
}

TEST(SingleValueCompressionTest, StringValuesAreHugeRecords) {
   struct Case {
      std::string value;
      bool withSma;
      CompressionKind kind;
      uint64_t stringBytes;
   };
   // Twelve bytes still fit in the record, so no string bytes are stored; thirteen go to the
   // string area, which is rounded up to 16 bytes.
   for (const Case& c : {Case{"", false, 50, 0}, Case{"twelve bytes", false, 50, 0}, Case{"thirteen byte", false, 50, 13},
                         Case{std::string(20, 's'), true, 0, 20}}) {
      test::ScopedSetting<bool> setting(datablockEnableSingleWithoutSma, !c.withSma);
      test::PackedBlock block = packColumns({test::makeStringColumn(Type(TypeTag::Varchar, false), {c.value, c.value})}, true, 2);
      DataBlock::ColumnView column = block.column(0);
      EXPECT_EQ(column.kind, c.kind);
      EXPECT_EQ(column.stringData.size, datablock::roundUp16(c.stringBytes));
      const uint8_t* record = c.withSma ? column.summary.start : column.data.start;
      EXPECT_EQ(InternalFormatHuge::decode(record, column.stringData.start, column.stringData.size), c.value);
      // The summary holds two 16-byte records of the same value. They share one copy of the text:
      // 20 bytes round up to 32, while two copies would need 48.
      if (c.withSma) {
         EXPECT_EQ(InternalFormatHuge::decode(record + 16, column.stringData.start, column.stringData.size), c.value);
      }
      if (c.stringBytes) {
         EXPECT_EQ(readValue<uint64_t>(record + 8), 0u);
      }
      if (c.value.empty()) {
         EXPECT_EQ(std::count(record, record + 16, 0), 16);
      }
   }
}

}
}
