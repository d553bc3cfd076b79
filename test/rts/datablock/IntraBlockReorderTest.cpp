// Tests of intra-block reordering: the protected prefix of a partition's first block, the key
// order by distinct counts, and the permutation of every column's codes.
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/IntraBlockReorder.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace norda {
namespace {

// Reorders the code columns (each with its distinct count) and returns them.
std::vector<std::vector<uint32_t>> reorder(uint64_t blockIndex, uint32_t offset, std::vector<std::vector<uint32_t>> columns,
                                           std::vector<uint32_t> distinct) {
   std::vector<std::vector<uint32_t>*> codes;
   for (auto& column : columns) codes.push_back(&column);
   uint32_t n = columns.empty() ? 0 : static_cast<uint32_t>(columns[0].size());
   DataBlock::reorderIntraBlock(blockIndex, n, offset, static_cast<uint32_t>(columns.size()), distinct, codes);
   return columns;
}

TEST(IntraBlockReorderTest, FewerDistinctValuesTakeTheHigherBits) {
   std::vector<uint32_t> three{2, 0, 1, 0, 2, 1}, two{0, 1, 0, 1, 1, 0};
   auto result = reorder(5, 1000, {three, two}, {3, 2});
   EXPECT_EQ(result[1], (std::vector<uint32_t>{0, 0, 0, 1, 1, 1}));
   EXPECT_EQ(result[0], (std::vector<uint32_t>{1, 1, 2, 0, 0, 2}));
}

TEST(IntraBlockReorderTest, OnlyTheFirstBlockKeepsItsPrefix) {
   std::vector<uint32_t> codes(1500);
   for (uint32_t i = 0; i < codes.size(); ++i) codes[i] = (1499 - i) % 7;
   auto first = reorder(0, 1000, {codes}, {7});
   EXPECT_TRUE(std::equal(codes.begin(), codes.begin() + 1000, first[0].begin()));
   EXPECT_TRUE(std::is_sorted(first[0].begin() + 1000, first[0].end()));
   auto later = reorder(1, 1000, {codes}, {7});
   EXPECT_TRUE(std::is_sorted(later[0].begin(), later[0].end()));
   std::vector<uint32_t> shortBlock{3, 1, 2};
   EXPECT_EQ(reorder(0, 1000, {shortBlock}, {4})[0], shortBlock);
}

TEST(IntraBlockReorderTest, ColumnsOutsideTheKeyAreStillPermuted) {
   // Nine columns of 12 bits fill 108 of the 111 bits left beside 17 position bits; the tenth,
   // with the most distinct values, takes no part but moves with its rows.
   constexpr uint32_t n = 131072;
   std::vector<std::vector<uint32_t>> columns(10, std::vector<uint32_t>(n));
   std::vector<uint32_t> distinct(10, 4096);
   distinct[9] = 8192;
   for (uint32_t i = 0; i < n; ++i) {
      columns[0][i] = (n - 1 - i) % 4096;
      columns[9][i] = i % 8192;
   }
   auto result = reorder(1, 0, columns, distinct);
   for (uint32_t j = 1; j < n; ++j) {
      ASSERT_LE(result[0][j - 1], result[0][j]);
      // Row i moved with its codes: column 0 holds (n - 1 - i) mod 4096, column 9 i mod 8192.
      ASSERT_EQ((n - 1 - result[9][j]) % 4096, result[0][j]) << j;
   }
}

TEST(IntraBlockReorderTest, EqualKeysKeepTheirOrderAndEmptyBlocksNothing) {
   std::vector<uint32_t> same(5, 0), positions(5);
   std::iota(positions.begin(), positions.end(), 0u);
   auto result = reorder(3, 0, {same, positions}, {1, 5});
   EXPECT_EQ(result[1], positions);
   EXPECT_TRUE(reorder(2, 0, {}, {}).empty());
}

TEST(IntraBlockReorderTest, PackedBlocksFollowTheReorderedRows) {
   const Type smallint(TypeTag::SmallInt, false);
   test::PackedBlock block = test::packColumns({test::makeColumn<int16_t>(smallint, {9, 5, 9, 5})}, true, 4,
                                               DataBlock::TupleOrder::Reorder, 0, 1, test::schemeOnly(1));
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(test::entries<int16_t>(column.data, 4), (std::vector<int16_t>{5, 5, 9, 9}));
   EXPECT_EQ(test::psmaEntry<int16_t>(column, 0), std::pair(0u, 2u));
   EXPECT_EQ(test::psmaEntry<int16_t>(column, 4), std::pair(2u, 4u));
}

// The "order" and "attribute-priorities" arrays of a record as text.
std::string printed(const JSONNode& value, const char* key) { return value.findChild(key).print(); }

TEST(IntraBlockReorderTest, TheLogRecordShowsPrioritiesOrderAndPhases) {
   test::LogCapture capture;
   {
      test::ScopedSetting<bool> timings(logDatablockIntraBlockReorderTimings, true);
      test::ScopedSetting<bool> info(logDatablockIntraBlockReorderInfo, true);
      reorder(4, 0, {{1, 0, 1}, {0, 0, 0}}, {2, 1});
      // Within the protected prefix nothing is logged.
      reorder(0, 1000, {{1, 0}}, {2});
   }
   {
      test::ScopedSetting<bool> info(logDatablockIntraBlockReorderInfo, true);
      reorder(4, 0, {{1, 0}}, {2});
   }
   auto record = capture.only("datablock-intra-block-reorder");
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("offset").readInt(), 0);
   EXPECT_EQ(value.findChild("tuple-count").readInt(), 3);
   EXPECT_EQ(value.findChild("attribute-count").readInt(), 2);
   EXPECT_EQ(printed(value, "attribute-priorities"), "[1, 0]");
   EXPECT_EQ(printed(value, "order"), "[1, 0, 2]");
   for (const char* phase : {"attribute-priorities-elapsed", "logical-sorting-elapsed", "physical-sorting-elapsed", "elapsed"})
      EXPECT_NE(value.tryFindChild(phase), nullptr) << phase;
}

}
}
