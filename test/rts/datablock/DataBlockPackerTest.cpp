// Tests of the block packer: the default chooser, the SMA and PSMA of packed columns, both
// layouts, blocks without rows and blocks of the largest size.
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/IntraBlockReorder.hpp"
#include "rts/datablock/SingleValueCompression.hpp"
#include "rts/datablock/Sma.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace norda {
namespace {

using test::makeColumn;
using test::packColumns;
using test::psmaEntry;
using test::readValue;

// Packs small columns and reads the stored areas back byte by byte. A chooser picks one compressor
// per column from the candidates the packer offers; this one admits just the uncompressed scheme,
// so tests of the summary know the kind they get. The summary starts with minimum and maximum,
// followed by the position index with one row range per bucket and a last one for NULL, then the
// number of distinct values, and on nullable storage the value that stands for NULL. The offsets
// written out in the tests follow from that order.
const DataBlock::CompressorChooser uncompressed = test::schemeOnly(1);

class FixedCompressor final : public DataBlock::CompressorBase {
   public:
   FixedCompressor(bool codeScan, int scheme) : codeScan(codeScan), scheme(scheme) {}
   CompressionKind getKind() const override { return 0; }
   bool supportsCodeScan() const override { return codeScan; }
   int getScheme() const override { return scheme; }

   private:
   bool codeScan;
   int scheme;
};

TEST(DataBlockPackerTest, ChooserPrefersCodeScansUnlessSixteenKiBCheaperElsewhere) {
   FixedCompressor scanDictionary(true, 3), scanSingle(true, 0), plain(false, 1), plainTruncation(false, 2);
   struct Case {
      std::vector<const DataBlock::CompressorBase*> candidates;
      std::vector<uint64_t> costs;
      uint32_t chosen;
   };
   // A candidate with code scans is kept until another is at least 16384 cheaper: 17384 against
   // 1000 differs by exactly that and switches, 17383 does not. At equal cost the lower scheme
   // wins, and within one scheme the earlier candidate. Without candidates the answer is 0.
   for (const Case& c : {Case{{}, {}, 0}, Case{{&scanDictionary, &plain}, {100, 90}, 0},
                         Case{{&scanDictionary, &plain}, {20000, 1000}, 1}, Case{{&scanDictionary, &plain}, {17384, 1000}, 1},
                         Case{{&scanDictionary, &plain}, {17383, 1000}, 0}, Case{{&scanDictionary, &scanSingle}, {500, 500}, 1},
                         Case{{&scanDictionary, &scanDictionary}, {500, 500}, 0}, Case{{&plainTruncation, &plain}, {7, 7}, 1},
                         Case{{&plain, &plainTruncation, &plain}, {9, 8, 8}, 2}}) {
      EXPECT_EQ(DataBlock::chooseCheapestCompressor(c.candidates.data(), c.costs.data(), static_cast<uint32_t>(c.costs.size())), c.chosen);
   }
}

TEST(DataBlockPackerTest, BucketsByTheTopByteOfTheDistanceToTheMinimum) {
   // The bucket is 256 times the position of the highest non-zero byte of the distance, plus that
   // byte. 261 - 5 = 256 has byte 1 at position 1, hence 257; 30000 - 5 = 29995 is 0x752B, hence
   // 256 + 0x75 = 373.
   for (auto [value, bucket] : {std::pair<int16_t, uint32_t>{5, 0}, {6, 1}, {260, 255}, {261, 257}, {30000, 373}})
      EXPECT_EQ(datablock::bucketOf<int16_t>(value, 5, false), bucket) << value;
   // The distance is 0xFFFFFFFF, which does not fit a signed 32-bit integer and must be taken
   // unsigned.
   EXPECT_EQ(datablock::bucketOf<int32_t>(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), false), 3 * 256 + 255u);
   EXPECT_EQ(datablock::bucketOf<double>(-1.0, -1.0, false), 0u);
   // 1919 is 7 * 256 + 127: the distance of the two keys has 0x7F as its top byte.
   EXPECT_EQ(datablock::bucketOf<double>(1.0, -1.0, false), 1919u);
   // The two zeros compare equal, so they need one key; otherwise a search for one would miss rows
   // holding the other.
   EXPECT_EQ(datablock::doubleKey(0.0), datablock::doubleKey(-0.0));
   double infinity = std::numeric_limits<double>::infinity();
   // NaN sorts above infinity, so its key must be the larger.
   EXPECT_LT(datablock::doubleKey(infinity), datablock::doubleKey(std::numeric_limits<double>::quiet_NaN()));
   EXPECT_EQ(datablock::doubleKey(-infinity), 1u);
   // Only the first word counts: 300 - 44 = 256 gives 257, although the second word is below the
   // minimum's.
   EXPECT_EQ(datablock::bucketOf<data128_t>({300, 1}, {44, 9}, false), 257u);
   RuntimeString word("zebra", 5);
   // Strings use their first byte. Under a collation that byte says nothing about the order, so
   // the last argument sends them to bucket 0.
   EXPECT_EQ(datablock::bucketOf<RuntimeString>(word, RuntimeString(), false), uint32_t{'z'});
   EXPECT_EQ(datablock::bucketOf<RuntimeString>(word, RuntimeString(), true), 0u);
}

TEST(DataBlockPackerTest, PsmaFollowsTheRowOrder) {
   const Type smallint(TypeTag::SmallInt, false);
   for (bool separate : {false, true}) {
      // The minimum is 5, so the rows fall into buckets 0, 1, 257 and 373, as computed in the test
      // above.
      test::PackedBlock block = packColumns({makeColumn<int16_t>(smallint, {5, 6, 261, 30000})}, separate, 4, DataBlock::TupleOrder::Keep, 0, 0, uncompressed);
      DataBlock::ColumnView column = block.column(0);
      EXPECT_EQ(column.kind, 10u);
      EXPECT_EQ(readValue<int16_t>(column.summary.start), 5);
      EXPECT_EQ(readValue<int16_t>(column.summary.start + 2), 30000);
      // The number of distinct values, behind 4 bytes of minimum and maximum and 513 index entries
      // of 8 bytes: 4 + 4104 = 4108.
      EXPECT_EQ(readValue<uint32_t>(column.summary.start + 4108), 4u);
      std::map<uint32_t, std::pair<uint32_t, uint32_t>> filled;
      // Entries are a first row and the row after the last; {0, 0} marks an empty one. Bucket 512
      // is the NULL entry and must stay empty here.
      for (uint32_t bucket = 0; bucket <= 512; ++bucket)
         if (psmaEntry<int16_t>(column, bucket) != std::pair<uint32_t, uint32_t>{0, 0}) filled[bucket] = psmaEntry<int16_t>(column, bucket);
      EXPECT_EQ(filled, (std::map<uint32_t, std::pair<uint32_t, uint32_t>>{{0, {0, 1}}, {1, {1, 2}}, {257, {2, 3}}, {373, {3, 4}}}));
   }
   test::PackedBlock columnBlock = packColumns({makeColumn<int16_t>(smallint, {5, 261, 6, 5})}, false, 4);
   DataBlock::ColumnView column = columnBlock.column(0);
   // Rows 0 and 3 hold 5, so the entry spans rows 0 to 4 and takes in rows 1 and 2, which belong
   // to other buckets. An entry bounds the candidates; it does not list exact matches.
   EXPECT_EQ(psmaEntry<int16_t>(column, 0), std::pair(0u, 4u));
   EXPECT_EQ(psmaEntry<int16_t>(column, 257), std::pair(1u, 2u));
   EXPECT_EQ(psmaEntry<int16_t>(column, 1), std::pair(2u, 3u));
}

TEST(DataBlockPackerTest, AllNullColumnsKeepTheirRowsInTheNullEntry) {
   // Stored under the single-value kind that keeps the SMA.
   test::ScopedSetting<bool> withSma(datablockEnableSingleWithoutSma, false);
   test::PackedBlock block = packColumns({makeColumn<int32_t>(Type(TypeTag::Integer, true), {std::nullopt, std::nullopt, std::nullopt})}, true, 3);
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(column.kind, 12u);
   // Minimum and maximum read as one word: without a value both stay 0.
   EXPECT_EQ(readValue<uint64_t>(column.summary.start), 0u);
   // NULL counts as one distinct value.
   EXPECT_EQ(readValue<uint32_t>(column.summary.start + 8208), 1u);
   // Four bytes with 256 buckets each put the NULL entry of a 32-bit column at 1024.
   EXPECT_EQ(psmaEntry<int32_t>(column, 1024), std::pair(0u, 3u));
   for (uint32_t bucket = 0; bucket < 1024; ++bucket) ASSERT_EQ(psmaEntry<int32_t>(column, bucket), std::pair(0u, 0u));
}

TEST(DataBlockPackerTest, BlocksWithoutRowsHaveHeadersAndZeroSmas) {
   std::vector<test::TestColumn> columns{makeColumn<uint8_t>(Type(TypeTag::Bool, true), {}), makeColumn<int64_t>(Type(TypeTag::BigInt, false), {}),
                                         test::makeStringColumn(Type(TypeTag::Varchar, true), {})};
   test::PackedBlock separate = packColumns(columns, true, 0);
   // One buffer for the block header and one for each of the three columns.
   ASSERT_EQ(separate.buffers.size(), 4u);
   EXPECT_EQ(separate.buffers[0], (DataBlock::Buffer(8, 0)));
   test::PackedBlock single = packColumns(columns, false, 0);
   ASSERT_EQ(single.buffers.size(), 1u);
   // Headers, then the three SMAs rounded to 16; no dictionary, data or string bytes.
   EXPECT_EQ(single.buffers[0].size(), 128u + 2064 + 16416 + 2096);
   for (const test::PackedBlock* block : {&separate, &single}) {
      // All three are multiples of 16 already. The nullable columns get no value for NULL: without
      // rows they are stored under kind 10 like the others.
      uint64_t smaSizes[] = {2064, 16416, 2096};
      for (uint32_t i = 0; i < 3; ++i) {
         DataBlock::ColumnView column = block->column(i);
         EXPECT_EQ(column.kind, 10u);
         EXPECT_EQ(column.tupleCount, 0u);
         EXPECT_EQ(column.summary.size, datablock::roundUp16(smaSizes[i]));
         EXPECT_EQ(column.data.size + column.dictionary.size + column.stringData.size, 0u);
         EXPECT_TRUE(std::all_of(column.summary.start, column.summary.start + column.summary.size, [](uint8_t b) { return b == 0; }));
      }
   }
}

TEST(DataBlockPackerTest, SingleBufferHoldsHeaderDescriptorsAndEveryArea) {
   std::vector<test::TestColumn> columns{makeColumn<int32_t>(Type(TypeTag::Integer, false), {7, 9}),
                                         makeColumn<uint8_t>(Type(TypeTag::Bool, true), {1, std::nullopt})};
   test::PackedBlock block = packColumns(columns, false, 2, DataBlock::TupleOrder::Keep, 0, 0, uncompressed);
   const DataBlock::Buffer& bytes = block.buffers[0];
   // Reads the tuple count together with the four bytes after it, which must be 0.
   EXPECT_EQ(readValue<uint64_t>(bytes.data()), 2u);
   // int: SMA 8212 raised to 8224; bool with its null value: 2065 raised to 2080; data 8 and 2.
   const uint64_t descriptors[2][5] = {{96, 96 + 8224 + 2080, 96 + 8224 + 2080, 10, 96 + 8224 + 2080 + 16 + 16},
                                       {96 + 8224, 96 + 8224 + 2080, 96 + 8224 + 2080 + 16, 22, 96 + 8224 + 2080 + 32}};
   // Each descriptor is five words of 8 bytes, and the first starts right behind the 8-byte block
   // header.
   for (int i = 0; i < 2; ++i)
      for (int f = 0; f < 5; ++f) EXPECT_EQ(readValue<uint64_t>(bytes.data() + 8 + 40 * i + 8 * f), descriptors[i][f]) << i << f;
   EXPECT_EQ(bytes.size(), 96u + 8224 + 2080 + 32);
   EXPECT_EQ(test::entries<int32_t>(block.column(0).data, 2), (std::vector<int32_t>{7, 9}));
   // The NULL row is stored as 255, which is neither false nor true, and the summary repeats that
   // value behind its 2064 bytes so that a reader can recognise it.
   EXPECT_EQ(test::entries<uint8_t>(block.column(1).data, 2), (std::vector<uint8_t>{1, 255}));
   EXPECT_EQ(block.column(1).summary.start[2064], 255);
}

TEST(DataBlockPackerTest, BlocksOfTheLargestSizeRoundTrip) {
   constexpr uint32_t rows = 131072;
   std::vector<std::optional<int64_t>> values;
   // Rows 0, 5, 10 and so on are NULL. The other values are all different and stay far below the
   // largest 64-bit integer, which is therefore free to stand for NULL.
   for (uint32_t i = 0; i < rows; ++i) values.push_back(i % 5 == 0 ? std::nullopt : std::optional<int64_t>(int64_t{i} * 7919 - 1000000));
   test::PackedBlock block = packColumns({makeColumn<int64_t>(Type(TypeTag::BigInt, true), values)}, true, rows, DataBlock::TupleOrder::Keep, 0, 0, uncompressed);
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(column.kind, 22u);
   EXPECT_EQ(column.tupleCount, rows);
   int64_t nullValue = readValue<int64_t>(column.summary.start + 16416);
   EXPECT_EQ(nullValue, std::numeric_limits<int64_t>::max());
   std::vector<int64_t> stored = test::entries<int64_t>(column.data, rows);
   for (uint32_t i = 0; i < rows; ++i) ASSERT_EQ(stored[i], values[i].value_or(nullValue)) << i;
   // The last row is not NULL, the last NULL row is 131070; 26215 rows are NULL.
   EXPECT_EQ(psmaEntry<int64_t>(column, 2048), std::pair(0u, rows - 1));
   // The 131072 - 26215 = 104857 other rows are all distinct, and NULL adds one.
   EXPECT_EQ(readValue<uint32_t>(column.summary.start + 16408), rows - 26215 + 1);
}

TEST(DataBlockPackerTest, CollatedStringsShareBucketZeroFromVersionOne) {
   // Holds the root collator, so despite the name it counts as a collation here.
   const Collator* binary = &icu72Collations.root();
   std::vector<std::optional<std::string>> rows{"m", "a", std::nullopt};
   // Collated: both non-null rows in bucket 0; else row 0 alone in the bucket of 'm'.
   for (auto [collator, version, bucket, end] : {std::tuple{binary, 1, 0u, 2u}, {binary, 0, uint32_t{'m'}, 1u}, {nullptr, 1, uint32_t{'m'}, 1u}}) {
      test::PackedBlock block = packColumns({test::makeStringColumn(Type(TypeTag::Varchar, true), rows, collator)}, true, 3,
                                            DataBlock::TupleOrder::Keep, static_cast<uint16_t>(version));
      DataBlock::ColumnView column = block.column(0);
      EXPECT_EQ(psmaEntry<RuntimeString>(column, bucket), std::pair(0u, end));
      // A string column has 256 buckets, so NULL has entry 256; the collation does not affect it.
      EXPECT_EQ(psmaEntry<RuntimeString>(column, 256), std::pair(2u, 3u));
   }
}

// The kinds the packer offers the chooser for one column, which is then stored under the first.
std::vector<CompressionKind> offeredKinds(const test::TestColumn& column, uint32_t tupleCount) {
   std::vector<CompressionKind> kinds;
   // Notes the candidates instead of weighing their costs, then picks the first so that packing
   // can finish.
   auto recording = [&](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j) kinds.push_back(candidates[j]->getKind());
      return uint32_t{0};
   };
   packColumns({column}, true, tupleCount, DataBlock::TupleOrder::Keep, 0, 0, recording);
   return kinds;
}

TEST(DataBlockPackerTest, SmallStringFormatsNeedStringsOfAtMost255Bytes) {
   // Kinds 39 (uncompressed) and 36 to 38 (dictionary) are the small string format's.
   auto offersSmall = [](const std::vector<CompressionKind>& kinds) {
      return std::any_of(kinds.begin(), kinds.end(), [](CompressionKind kind) { return kind == 39 || (kind >= 36 && kind <= 38); });
   };
   const Type varchar(TypeTag::Varchar, false);
   EXPECT_TRUE(offersSmall(offeredKinds(test::makeStringColumn(varchar, {std::string(255, 'x'), "y"}), 2)));
   // A single string of 256 bytes withdraws the small formats from the whole column, even though
   // the other is short.
   EXPECT_FALSE(offersSmall(offeredKinds(test::makeStringColumn(varchar, {std::string(256, 'x'), "y"}), 2)));
   test::ScopedSetting<bool> off(datablockEnableSmall, false);
   EXPECT_FALSE(offersSmall(offeredKinds(test::makeStringColumn(varchar, {std::string(255, 'x'), "y"}), 2)));
}

TEST(DataBlockPackerTest, CandidatesComeFromEverySchemeOfTheRow) {
   // The schemes' order in a row follows their units' start-up, so the kinds are compared as sets.
   auto sorted = [](std::vector<CompressionKind> kinds) {
      std::sort(kinds.begin(), kinds.end());
      return kinds;
   };
   // Two distinct integers: dictionary widths 1 to 32 bits, uncompressed, truncation to 8, 16 and 32 bits.
   EXPECT_EQ(sorted(offeredKinds(makeColumn<int32_t>(Type(TypeTag::Integer, false), {1, 2}), 2)),
             (std::vector<CompressionKind>{1, 2, 3, 7, 8, 9, 10, 24, 25, 26}));
   // One value besides: single value with and without SMA.
   EXPECT_EQ(sorted(offeredKinds(makeColumn<int32_t>(Type(TypeTag::Integer, false), {1, 1}), 2)),
             (std::vector<CompressionKind>{0, 1, 2, 3, 7, 8, 9, 10, 24, 25, 26, 50}));
}

}
}
