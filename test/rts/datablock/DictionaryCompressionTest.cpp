// Tests of dictionary storage: proposed code widths, packed and whole codes, dictionaries of each
// type and string format, and the zeroed buffers of scans.
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/DictionaryCompression.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/IntraBlockReorder.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"
#include "test/rts/datablock/DecodeRowLists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace norda {
namespace {

using Kinds = std::vector<CompressionKind>;
using test::readValue;

// Keeping to scheme 3 stops a cheaper candidate of another scheme from winning, so the tests below
// see dictionary storage whatever their rows cost elsewhere. Which dictionary kind wins is still
// decided by cost.
const DataBlock::CompressorChooser dictionary = test::schemeOnly(3);

// The vector holds that many zeros, because the tests vary the number of entries and not their
// values. The request keeps a pointer to this local vector, so the proposal has to run before the
// function returns.
Kinds dictionaryKinds(size_t entries, bool hasNull, bool small = false) {
   std::vector<int32_t> values(entries);
   CompressionRequest<int32_t> request;
   request.hasNull = hasNull;
   request.values = &values;
   request.allowStandard = true;
   request.allowSmall = small;
   return test::proposedKinds(request, 3);
}

// The kinds come out in order of code width, so the front of the list is the narrowest width whose
// codes can number all entries. Kinds 24, 25, 26, 1, 2 and 3 use 1, 2, 4, 8, 16 and 32 bits, as
// the byte counts in DataBytesRoundCodesUpToWholeBytes bear out.
TEST(DictionaryCompressionTest, EveryWidthFromTheNarrowestIsProposed) {
   EXPECT_EQ(dictionaryKinds(2, false), (Kinds{24, 25, 26, 1, 2, 3}));
   // Nullable columns have kinds of their own. The entry kept for NULL is already part of the
   // count: two entries are NULL and one value, which still fit one bit.
   EXPECT_EQ(dictionaryKinds(2, true), (Kinds{30, 31, 32, 13, 14, 15}));
   // With small entries allowed, each width is proposed twice, the small kind just ahead of the
   // standard one.
   EXPECT_EQ(dictionaryKinds(2, true, true), (Kinds{47, 30, 48, 31, 49, 32, 40, 13, 41, 14, 42, 15}));
   // The pairs sit on both sides of each limit: 4 entries fit two bits and 5 need four, 16 fit
   // four bits and 17 need eight, 256 fit eight and 257 need sixteen, 65536 fit sixteen and 65537
   // need thirty-two.
   for (auto [entries, first] : {std::pair<size_t, CompressionKind>{3, 25}, {4, 25}, {5, 26}, {16, 26}, {17, 1}, {256, 1}, {257, 2},
                                 {65536, 2}, {65537, 3}})
      EXPECT_EQ(dictionaryKinds(entries, false).front(), first) << entries;
   EXPECT_EQ(dictionaryKinds(65537, false).size(), 1u);
   // Without packed codes the narrowest width left is a whole byte, even for two entries.
   test::ScopedSetting<bool> off(datablockEnableBitDict, false);
   EXPECT_EQ(dictionaryKinds(2, false), (Kinds{1, 2, 3}));
}

// Row 0 takes the highest bits of byte 0 and later rows follow downwards. The byte values expected
// elsewhere in these tests depend on this order.
TEST(DictionaryCompressionTest, PackedCodesFillBytesFromTheTop) {
   uint8_t bytes[2] = {};
   // The first eight codes read as binary 10110001, which is 0xB1. The ninth starts the next byte
   // at its top bit, giving 0x80.
   for (uint32_t row = 0; uint32_t code : {1, 0, 1, 1, 0, 0, 0, 1, 1}) UintBitPtrImpl<1, unsigned char>::write(bytes, row++, code);
   EXPECT_EQ(bytes[0], 0xB1);
   EXPECT_EQ(bytes[1], 0x80);
   // Starting from all ones shows that a write clears its own bits before setting them: 3, 0, 1, 2
   // become 11 00 01 10, or 0xC6. A write that merely set bits would leave 0xFF.
   uint8_t two = 0xFF;
   for (uint32_t row = 0; uint32_t code : {3, 0, 1, 2}) UintBitPtrImpl<2, unsigned char>::write(&two, row++, code);
   EXPECT_EQ(two, 0xC6);
   uint8_t four = 0;
   UintBitPtrImpl<4, unsigned char>::write(&four, 0, 10);
   UintBitPtrImpl<4, unsigned char>::write(&four, 1, 5);
   EXPECT_EQ(four, 0xA5);
}

TEST(DictionaryCompressionTest, DataBytesRoundCodesUpToWholeBytes) {
   std::vector<int64_t> values(2);
   // Nine rows do not fill the last byte of a packed column: 9 bits take 2 bytes, 18 bits take 3
   // and 36 bits take 5. The other sizes are the same for all six kinds, since the code width
   // affects the data area alone.
   for (auto [kind, bytes] : {std::pair<CompressionKind, uint64_t>{24, 2}, {25, 3}, {26, 5}, {1, 9}, {2, 18}, {3, 36}}) {
      // The cast is unchecked, so the basic type asked of the registry has to match the template
      // argument.
      const auto* compressor = static_cast<const BlockCompressor<int64_t>*>(CompressorRegistry::instance().getCompressor(kind, BasicType::Int64));
      EXPECT_EQ(compressor->computeSizes(values, 9, 0, 0, 0), (CompressionSizes{16416, 16, bytes, 0})) << kind;
   }
}

// Code 0 stands for NULL and the real values are numbered from 1, so the codes here are 1, 0, 1,
// 1, 0, 1, 1, 1 and then 1. Packed from the top they give 0xB7 and 0x80.
TEST(DictionaryCompressionTest, NullableColumnsKeepAZeroEntryAndCodeZeroForNull) {
   std::vector<std::optional<int32_t>> rows{8, std::nullopt, 8, 8, std::nullopt, 8, 8, 8, 8};
   test::PackedBlock block = test::packColumns({test::makeColumn<int32_t>(Type(TypeTag::Integer, true), rows)}, true, 9,
                                               DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(column.kind, 30u);
   EXPECT_EQ(test::entries<int32_t>(column.dictionary, 2), (std::vector<int32_t>{0, 8}));
   EXPECT_EQ(column.data.start[0], 0xB7);
   EXPECT_EQ(column.data.start[1], 0x80);
   // The minimum is taken from the rows that are not NULL. Were the zero entry counted, it would
   // be 0.
   EXPECT_EQ(readValue<int32_t>(column.summary.start), 8);
   EXPECT_EQ(readValue<uint32_t>(column.summary.start + 8208), 2u);
}

// With no value at all, the dictionary still has the entry that code 0 refers to, and the codes
// still take one bit each. The single 2-byte entry occupies an area of 16 bytes.
TEST(DictionaryCompressionTest, AllNullColumnsHoldOnlyTheZeroEntry) {
   test::PackedBlock block = test::packColumns({test::makeColumn<int16_t>(Type(TypeTag::SmallInt, true), {std::nullopt, std::nullopt})},
                                               true, 2, DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(column.kind, 30u);
   EXPECT_EQ(column.dictionary.size, 16u);
   EXPECT_EQ(readValue<int16_t>(column.dictionary.start), 0);
   EXPECT_EQ(column.data.start[0], 0);
}

TEST(DictionaryCompressionTest, DoubleDictionariesOfFloatsKeepDoubleSmas) {
   // These doubles are exactly representable as floats, so the entries can be stored in half the
   // width without changing a value.
   std::vector<std::optional<double>> rows{2.25, 0.5, 1.0, 0.5};
   test::PackedBlock block = test::packColumns({test::makeColumn<double>(Type(TypeTag::Double, false), rows)}, false, 4,
                                               DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(column.kind, 45u);
   EXPECT_EQ(test::entries<float>(column.dictionary, 3), (std::vector<float>{0.5f, 1.0f, 2.25f}));
   // The entries are sorted, so the rows 2.25, 0.5, 1.0, 0.5 get the codes 2, 0, 1, 0, which pack
   // to 10 00 01 00, or 0x84.
   EXPECT_EQ(column.data.start[0], 0x84);
   // The minimum and maximum keep the column's own type although the entries are floats, so they
   // have to be read as 8-byte values at offsets 0 and 8.
   EXPECT_EQ(readValue<double>(column.summary.start), 0.5);
   EXPECT_EQ(readValue<double>(column.summary.start + 8), 2.25);
   // Packing the same rows with small entries turned off gives the standard kind of the same
   // two-bit width, with entries stored as doubles.
   test::ScopedSetting<bool> noSmall(datablockEnableSmall, false);
   test::PackedBlock standard = test::packColumns({test::makeColumn<double>(Type(TypeTag::Double, false), rows)}, false, 4,
                                                  DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   EXPECT_EQ(standard.column(0).kind, 25u);
   EXPECT_EQ(test::entries<double>(standard.column(0).dictionary, 3), (std::vector<double>{0.5, 1.0, 2.25}));
}

// Twenty distinct values are too many for four bits and fit in eight. This block is packed with
// the default chooser, so it also shows a dictionary winning on cost against the other schemes.
TEST(DictionaryCompressionTest, SixteenByteValuesAndWholeCodes) {
   std::vector<std::optional<data128_t>> rows;
   for (uint64_t i = 0; i < 300; ++i) rows.emplace_back(data128_t{i % 20, 1});
   test::PackedBlock block = test::packColumns({test::makeColumn<data128_t>(Type(TypeTag::Interval, false), rows)}, true, 300);
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(column.kind, 1u);
   // The values are sorted, so the last of the 20 entries starts at byte 16 * 19 = 304, and a
   // row's code equals i % 20.
   EXPECT_EQ(readValue<data128_t>(column.dictionary.start + 16 * 19), (data128_t{19, 1}));
   std::vector<uint8_t> codes = test::entries<uint8_t>(column.data, 300);
   for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(codes[i], i % 20);
}

// Whole 8-bit codes of dictionaries up to 64 entries whose values fit 32 bits go through the table in registers,
// others row by row: both give every row's value, through a range and through a list a restriction thinned.
template <class T>
void expectWholeCodesDecoded(Type type, uint32_t distinct, T scale) {
   std::vector<std::optional<T>> rows;
   // 7919 is prime and divides none of the distinct counts used, so any run of `distinct` rows
   // holds each value once, in scattered order. Subtracting the scale moves the values across
   // zero: with a scale of 100 they start at -100, then 0, then 100.
   for (uint32_t i = 0; i < 500; ++i) rows.emplace_back(static_cast<T>((i * 7919) % distinct) * scale - scale);
   test::PackedBlock block = test::packColumns({test::makeColumn<T>(type, rows)}, true, 500, DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   // Whole 8-bit codes, of standard entries or, for the doubles, of floats.
   const CompressionKind kind = block.column(0).kind;
   // A fatal assertion leaves this helper and not the test that called it, so the remaining calls
   // of that test still run.
   ASSERT_TRUE(kind == 1 || kind == 36) << distinct << " entries, kind " << kind;
   // The list starts at row 3 and skips the multiples of 29, which leaves 480 rows: dense, but
   // neither contiguous nor starting at the column's first row.
   std::vector<uint32_t> thinned;
   for (uint32_t row = 3; row < 500; ++row)
      if (row % 29 != 0) thinned.push_back(row);
   for (bool range : {true, false}) {
      std::vector<T> values(500);
      auto* target = reinterpret_cast<uint8_t*>(values.data());
      uint32_t attribute = 0;
      // The range is given as its first row and the row after its last.
      const uint32_t all[2] = {0, 500};
      const DataBlock::RowList list{thinned.data(), thinned.data() + thinned.size()};
      if (range)
         DataBlock::uncompressRange(block.handle, all, &target, 0, nullptr, nullptr, 0, &type, &attribute, 1);
      else
         DataBlock::gatherSelected(block.handle, &list, &target, 0, nullptr, nullptr, 0, &type, &attribute, 1);
      // Gathered values are written densely, so value i of a list belongs to row thinned[i] and
      // not to row i. For a range starting at 0 the two are the same.
      for (uint32_t i = 0; i < (range ? 500 : thinned.size()); ++i)
         ASSERT_EQ(values[i], *rows[range ? i : thinned[i]]) << distinct << " entries, " << (range ? "range" : "list") << ", value " << i;
   }
}

TEST(DictionaryCompressionTest, WholeCodesOfSmallAndLargeDictionariesDecodeEveryRow) {
   // 17 is the smallest count that needs whole 8-bit codes, while 64 and 65 lie on either side of
   // the largest dictionary taken through registers.
   for (uint32_t distinct : {17u, 64u, 65u}) {
      expectWholeCodesDecoded<int32_t>(Type(TypeTag::Integer, false), distinct, -1000003);
      expectWholeCodesDecoded<int64_t>(Type(TypeTag::BigInt, false), distinct, 100);
      // Values beyond 32 bits: row by row.
      expectWholeCodesDecoded<int64_t>(Type(TypeTag::BigInt, false), distinct, int64_t{1} << 40);
      expectWholeCodesDecoded<double>(Type(TypeTag::Double, false), distinct, 0.25);
   }
}

namespace {

// The code of a row as the column stores it, read on its own.
uint32_t storedCode(const uint8_t* data, unsigned bits, uint32_t row) {
   // This reads one code at a time, apart from the readers under test, and so serves as the
   // reference for them. The default case reads a single byte per row, so it fits 8-bit codes and
   // no wider ones.
   switch (bits) {
      case 1: return UintBitPtrImpl<1, unsigned char>::read(data, row);
      case 2: return UintBitPtrImpl<2, unsigned char>::read(data, row);
      case 4: return UintBitPtrImpl<4, unsigned char>::read(data, row);
      default: return data[row];
   }
}

}

// The codes of packed and of whole 8-bit columns, nullable or not, of dictionaries the vector paths take and of one
// they leave (65 entries), read through ranges and lists of every shape those paths tell apart (dense lists go
// through them, sparse ones and lists in no order row by row), every length up to 40 from a list's start, are the
// codes the column stores.
TEST(DictionaryCompressionTest, CodesReadThroughRangesAndListsAreTheStoredCodes) {
   test::TestSeed seed(37);
   std::mt19937_64 random(seed.value);
   // 1001 rows leave one code over after the last full byte at each packed width, so reads near
   // the end meet a partly filled byte. The count also has to be at least 308 for decodeRowLists.
   constexpr uint32_t rowCount = 1001;
   // `distinct` counts the values without NULL, so a nullable column's dictionary has one entry
   // more: 9 values and NULL make 10 entries, which need four bits.
   struct Case {
      int32_t distinct;
      bool nullable;
      CompressionKind kind;
      unsigned bits;
   };
   for (Case c : {Case{2, false, 24, 1}, {3, false, 25, 2}, {16, false, 26, 4}, {9, true, 32, 4}, {50, false, 1, 8}, {64, false, 1, 8},
                  {65, false, 1, 8}, {40, true, 13, 8}}) {
      std::vector<std::optional<int32_t>> rows;
      // In nullable columns row 5 and each 13th row after it is NULL. The other rows hold
      // multiples of 3 shifted by -40, so a code cannot be mistaken for its value.
      for (uint32_t i = 0; i < rowCount; ++i)
         rows.emplace_back(c.nullable && i % 13 == 5 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>((i * 7919) % c.distinct) * 3 - 40));
      Type type(TypeTag::Integer, c.nullable);
      test::PackedBlock block = test::packColumns({test::makeColumn<int32_t>(type, rows)}, true, rowCount, DataBlock::TupleOrder::Keep, 0, 0, dictionary);
      const DataBlock::ColumnView column = block.column(0);
      ASSERT_EQ(column.kind, c.kind) << c.distinct << " entries";
      const std::string what = std::to_string(c.distinct) + " entries" + (c.nullable ? " and NULL" : "");
      std::vector<uint32_t> codes(rowCount);
      // A null `listed` means consecutive rows from `first`; otherwise code i belongs to row
      // listed[i] and `first` is ignored.
      auto expectStored = [&](const std::string& name, const uint32_t* listed, uint32_t first, uint32_t n) {
         for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(codes[i], storedCode(column.data.start, c.bits, listed ? listed[i] : first + i)) << what << ", " << name << ", code " << i;
      };
      for (const auto& [name, listed] : test::decodeRowLists(rowCount, random)) {
         // Short prefixes cover the lengths around groups of eight and sixteen. The cap is needed
         // because some lists have fewer than 40 rows: "every 40th row" has 25 of them here.
         for (uint32_t n = 1; n <= std::min<size_t>(40, listed.size()); ++n) {
            DataBlockScan::readCodes(block.handle, 0, type, listed.data(), n, codes.data());
            expectStored(name + " of " + std::to_string(n), listed.data(), 0, n);
         }
         DataBlockScan::readCodes(block.handle, 0, type, listed.data(), static_cast<uint32_t>(listed.size()), codes.data());
         expectStored(name, listed.data(), 0, static_cast<uint32_t>(listed.size()));
      }
      // Starts 1, 3, 5 and 17 fall inside a byte of one-bit and two-bit codes. Starting at 961, a
      // range of 40 ends exactly at the last row. The last length makes the range end before row
      // 984 whatever its start.
      for (uint32_t first : {0u, 1u, 3u, 5u, 17u, rowCount - 40})
         for (uint32_t n : {7u, 8u, 16u, 17u, 40u, rowCount - 17 - first}) {
            DataBlockScan::readCodeRange(block.handle, 0, type, first, n, codes.data());
            expectStored("range from " + std::to_string(first) + " of " + std::to_string(n), nullptr, first, n);
         }
   }
}

// A code the dictionary has no entry for, at row 0, is reported whether the codes are read as a range of rows or
// row by row, in packed and in whole 8- and 16-bit codes; a range beyond the rows is reported as well.
TEST(DictionaryCompressionTest, CodesBeyondTheDictionaryAreReportedInRunsAndLists) {
   const std::string corrupt =
      "The Norda database is physically corrupted: Norda detected an invalid `ObjectStore.BlockPartition.DataBlock.DictionaryCode` record.";
   // The three counts select two-bit, 8-bit and 16-bit codes. None of them fills its width, so the
   // all-ones code lies beyond the dictionary in each case.
   for (auto [distinct, kind] : {std::pair<int32_t, CompressionKind>{3, 25}, {20, 1}, {300, 2}}) {
      std::vector<std::optional<int32_t>> rows;
      for (int32_t i = 0; i < 300; ++i) rows.emplace_back(i % distinct);
      Type type(TypeTag::Integer, false);
      test::PackedBlock block = test::packColumns({test::makeColumn<int32_t>(type, rows)}, true, 300, DataBlock::TupleOrder::Keep, 0, 0, dictionary);
      DataBlock::ColumnView column = block.column(0);
      ASSERT_EQ(column.kind, kind);
      // Row 0's code becomes all ones: 3 of 3 entries in two bits, 255 of 20 in eight, 65535 of 300 in sixteen.
      const_cast<uint8_t*>(column.data.start)[0] = 0xFF;
      // One byte would not be enough here: on a little-endian machine row 0's code 0 would become
      // 255, which is a valid entry among 300.
      if (kind == 2) const_cast<uint8_t*>(column.data.start)[1] = 0xFF;
      // With fewer than eight rows, this list is too short to form a group of eight. It includes
      // row 0, whose code was overwritten.
      std::vector<uint32_t> listed{0, 2, 7};
      std::vector<uint32_t> codes(300);
      test::expectRuntimeError([&] { DataBlockScan::readCodeRange(block.handle, 0, type, 0, 300, codes.data()); }, "XX001", corrupt);
      test::expectRuntimeError([&] { DataBlockScan::readCodes(block.handle, 0, type, listed.data(), 3, codes.data()); }, "XX001", corrupt);
      // Decoding values refuses the code too: through the range, a short list and a long list (all rows but the 100th),
      // which the code reads refuse as well.
      std::vector<int32_t> values(300);
      auto* target = reinterpret_cast<uint8_t*>(values.data());
      uint32_t attribute = 0;
      auto decodeRange = [&](uint32_t first, uint32_t end) {
         const uint32_t range[2] = {first, end};
         DataBlock::uncompressRange(block.handle, range, &target, 0, nullptr, nullptr, 0, &type, &attribute, 1);
      };
      auto decodeList = [&](const uint32_t* first, const uint32_t* end) {
         const DataBlock::RowList list{first, end};
         DataBlock::gatherSelected(block.handle, &list, &target, 0, nullptr, nullptr, 0, &type, &attribute, 1);
      };
      // Row 0 stays in this list of 299 rows, so the long-list paths meet the overwritten code
      // too.
      std::vector<uint32_t> thinned;
      for (uint32_t row = 0; row < 300; ++row)
         if (row != 100) thinned.push_back(row);
      test::expectRuntimeError([&] { DataBlockScan::readCodes(block.handle, 0, type, thinned.data(), static_cast<uint32_t>(thinned.size()), codes.data()); },
                               "XX001", corrupt);
      test::expectRuntimeError([&] { decodeRange(0, 300); }, "XX001", corrupt);
      test::expectRuntimeError([&] { decodeList(listed.data(), listed.data() + 3); }, "XX001", corrupt);
      test::expectRuntimeError([&] { decodeList(thinned.data(), thinned.data() + thinned.size()); }, "XX001", corrupt);
      // A range past the column's rows is refused before any code is read.
      test::expectRuntimeError([&] { DataBlockScan::readCodeRange(block.handle, 0, type, 290, 20, codes.data()); }, "XX001",
                               "The Norda database is physically corrupted: Norda detected an invalid `ObjectStore.BlockPartition.DataBlock.TupleCount` record.");
   }
}

// A listed row at or beyond the column's rows is refused before any is decoded, wherever the list holds it: among
// the first eight, in a later group of eight or after the last whole group.
TEST(DictionaryCompressionTest, ListedRowsBeyondTheColumnAreReportedWhereverTheListHoldsThem) {
   std::vector<std::optional<int32_t>> rows;
   for (int32_t i = 0; i < 300; ++i) rows.emplace_back(i % 3);
   Type type(TypeTag::Integer, false);
   test::PackedBlock block = test::packColumns({test::makeColumn<int32_t>(type, rows)}, true, 300, DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   // The column holds 0, 1 and 2, so a -1 that is still there shows that its slot was not written.
   // Forty slots are enough for the longest list, which has 37 rows.
   std::vector<int32_t> values(40, -1);
   auto* target = reinterpret_cast<uint8_t*>(values.data());
   uint32_t attribute = 0;
   // Each case gives the list's length, the position of the wrong row and its number. Position 13
   // is in the second group of eight, while 19 of 20 and 32 of 37 come after the last whole group.
   // 300 is the first row past the end, and 0xFFFFFFFF is the largest number a row can have.
   for (auto [length, position, beyond] : {std::tuple<uint32_t, uint32_t, uint32_t>{3, 1, 300}, {8, 0, 300}, {20, 13, 301}, {20, 19, 0xFFFFFFFF},
                                           {37, 32, 300}}) {
      std::vector<uint32_t> listed(length);
      // The rows ascend and end at 289, so the one replaced below is the sole row outside the
      // column.
      for (uint32_t i = 0; i < length; ++i) listed[i] = 290 - length + i;
      listed[position] = beyond;
      const DataBlock::RowList list{listed.data(), listed.data() + length};
      test::expectRuntimeError([&] { DataBlock::gatherSelected(block.handle, &list, &target, 0, nullptr, nullptr, 0, &type, &attribute, 1); }, "XX001",
                               "The Norda database is physically corrupted: Norda detected an invalid `ObjectStore.BlockPartition.DataBlock.TupleCount` record.");
      // All slots must be untouched, including those for valid rows listed before the wrong one,
      // so the whole list has to be checked before decoding starts.
      EXPECT_EQ(std::count(values.begin(), values.end(), -1), 40) << length << " " << position;
   }
}

// Decodes slot i of the dictionary with the given format, passing the string area and its size for
// entries whose bytes lie there. In a nullable column slot 0 is the entry for NULL, so the values
// start at slot 1.
template <class Format>
std::string entry(const DataBlock::ColumnView& column, uint32_t i) {
   return std::string(Format::decode(column.dictionary.start + i * Format::slotBytes, column.stringData.start, column.stringData.size));
}

TEST(DictionaryCompressionTest, HugeStringDictionariesStoreMinimumAndMaximumFirst) {
   const std::string a(20, 'a'), b(30, 'b'), c(25, 'c');
   std::vector<std::optional<std::string>> rows{a, b, c, b};
   test::ScopedSetting<bool> noSmall(datablockEnableSmall, false);
   // This picks kind 28 whatever it costs. If that kind is not among the candidates, the first one
   // is packed instead and the assertion on the kind below stops the test.
   auto huge = [](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == 28) return j;
      return uint32_t{0};
   };
   test::PackedBlock block = test::packColumns({test::makeStringColumn(Type(TypeTag::Varchar, false), rows)}, true, 4,
                                               DataBlock::TupleOrder::Keep, 0, 0, huge);
   DataBlock::ColumnView column = block.column(0);
   ASSERT_EQ(column.kind, 28u);
   EXPECT_EQ(column.stringData.size, datablock::roundUp16(75));
   // The table is 20, 30 and 25 bytes long: the first entry, the last, then the middle one.
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(column.stringData.start), 75), a + c + b);
   // The minimum's and the maximum's offsets into the string area are 0 and 20, the same places
   // their dictionary entries use, so their bytes are stored once.
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 8), 0u);
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 24), 20u);
   // Entry 1 is the middle string. Its offset follows the 20 bytes of the first entry and the 25
   // of the last, although its slot stands between theirs.
   EXPECT_EQ(readValue<uint64_t>(column.dictionary.start + 16 + 8), 45u);
   EXPECT_EQ(entry<InternalFormatHuge>(column, 1), b);
   EXPECT_EQ(entry<InternalFormatHuge>(column, 2), c);
   // Codes follow the sorted order and not the order of the bytes: 0, 1, 2, 1 pack to 00 01 10 01,
   // or 0x19.
   EXPECT_EQ(column.data.start[0], 0x19);
}

TEST(DictionaryCompressionTest, StringDictionariesInEachFormat) {
   using Formats = TypeInfo<RuntimeString>;
   // Three values and NULL make four entries, just enough to fill two-bit codes. The lengths 4, 13
   // and 2 cover strings on both sides of what a string record can hold inline.
   std::vector<std::optional<std::string>> rows{"abcd", std::nullopt, std::string(13, 'm'), "zz"};
   test::PackedBlock small = test::packColumns({test::makeStringColumn(Type(TypeTag::Varchar, true), rows)}, true, 4,
                                               DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   DataBlock::ColumnView column = small.column(0);
   ASSERT_EQ(column.kind, 48u);
   EXPECT_EQ(readValue<uint32_t>(column.dictionary.start), 0u);
   EXPECT_EQ(entry<Formats::SmallFormat>(column, 1), "abcd");
   EXPECT_EQ(entry<Formats::SmallFormat>(column, 2), std::string(13, 'm'));
   EXPECT_EQ(entry<Formats::SmallFormat>(column, 3), "zz");
   // The 4-byte minimum is inline in its record while its entry's bytes lie in the string area.
   EXPECT_EQ(readValue<uint32_t>(column.summary.start), 4u);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(column.summary.start + 4), 4), "abcd");
   // The 4 bytes of "abcd" and the 13 of the long string make 17, which round up to 32.
   EXPECT_EQ(column.stringData.size, datablock::roundUp16(17));

   test::ScopedSetting<bool> noSmall(datablockEnableSmall, false);
   test::PackedBlock standard = test::packColumns({test::makeStringColumn(Type(TypeTag::Varchar, true), rows)}, true, 4,
                                                  DataBlock::TupleOrder::Keep, 0, 0, dictionary);
   // The view now points into the second block, so the checks from here on concern the standard
   // format.
   column = standard.column(0);
   ASSERT_EQ(column.kind, 31u);
   EXPECT_EQ(readValue<uint64_t>(column.dictionary.start), 0u);
   EXPECT_EQ(entry<Formats::StandardFormat>(column, 2), std::string(13, 'm'));
   // The 13-byte entry shares its bytes with no record: the minimum and maximum are short.
   EXPECT_EQ(column.stringData.size, 16u);
}

// The sole value is at once the minimum, the maximum and entry 1. All three refer to offset 0, so
// the string area holds a single copy of 13 bytes, rounded up to 16.
TEST(DictionaryCompressionTest, OneLongStringBesideNullsIsStoredOnce) {
   const std::string only(13, 'o');
   test::PackedBlock block = test::packColumns({test::makeStringColumn(Type(TypeTag::Varchar, true), {only, std::nullopt})}, true, 2);
   DataBlock::ColumnView column = block.column(0);
   // Single value does not apply (two entries); the 1-bit dictionary wins.
   EXPECT_EQ(column.kind, 47u);
   EXPECT_EQ(column.stringData.size, 16u);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(column.stringData.start), 13), only);
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 8), 0u);
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 24), 0u);
   // Slot 1 follows the 4-byte slot for NULL. The shift drops the low eight bits and leaves the
   // entry's offset into the string area.
   EXPECT_EQ(readValue<uint32_t>(column.dictionary.start + 4) >> 8, 0u);
}

// The function takes the buffer's present size and the size needed, and returns the size the
// buffer has afterwards. The caller has to pass that result to the next call and to the final
// release.
TEST(DictionaryCompressionTest, PrepareZeroedBufferKeepsOrReplacesTheBuffer) {
   MovableMemoryRegion region(AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
                                                std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0,
                                                "transaction"));
   void* buffer = nullptr;
   EXPECT_EQ(prepareZeroedBuffer(&buffer, 0, 0, region), 0u);
   EXPECT_EQ(buffer, nullptr);
   EXPECT_EQ(prepareZeroedBuffer(&buffer, 0, 100, region), 100u);
   ASSERT_NE(buffer, nullptr);
   // Filling the buffer with a non-zero byte makes it visible which part the next call clears.
   std::memset(buffer, 7, 100);
   void* kept = buffer;
   // A smaller request keeps both the buffer and its full size of 100. Just the 40 bytes asked for
   // are cleared, so byte 40 still holds 7 and must not be assumed to be zero.
   EXPECT_EQ(prepareZeroedBuffer(&buffer, 100, 40, region), 100u);
   EXPECT_EQ(buffer, kept);
   EXPECT_EQ(std::count(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + 40, 0), 40);
   EXPECT_EQ(static_cast<uint8_t*>(buffer)[40], 7);
   // 200 bytes do not fit into 100, so the buffer has to grow, and its whole new length must read
   // as zero.
   EXPECT_EQ(prepareZeroedBuffer(&buffer, 100, 200, region), 200u);
   EXPECT_EQ(std::count(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + 200, 0), 200);
   region.deallocateLocked(buffer, 200);
}

}
}
