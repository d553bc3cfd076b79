// Tests of truncation: which offset widths are proposed for a range, the stored offsets with and
// without NULLs, and the types that are never truncated.
#include "rts/datablock/CompressorRegistry.hpp"

#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace norda {
namespace {

// Checks a storage scheme that keeps each value as its distance from the column's minimum, first
// through proposals and then on packed bytes. truncationKinds turns a minimum, a maximum and a
// NULL flag into a request and returns the proposed kinds, so a range can be probed without
// packing a block. The later tests pack real rows with a chooser for the same scheme and compare
// the stored entries. One rule links them: in a column with NULLs, offset 0 belongs to NULL and
// every value moves up by one.
template <class T>
std::vector<CompressionKind> truncationKinds(T min, T max, bool hasNull) {
   std::vector<T> values{min, max};
   CompressionRequest<T> request;
   request.min = min;
   request.max = max;
   request.hasNull = hasNull;
   request.values = &values;
   return test::proposedKinds(request, 2);
}

using Kinds = std::vector<CompressionKind>;

TEST(TruncationCompressionTest, OffsetWidthsThatHoldTheRangeAreProposed) {
   EXPECT_EQ(truncationKinds<int32_t>(9, 9, false), (Kinds{7, 8, 9}));
   EXPECT_EQ(truncationKinds<int32_t>(0, 255, false), (Kinds{7, 8, 9}));
   // The shift for NULL makes the largest offset 255 - 0 + 1 = 256, which no longer fits a byte,
   // so the one-byte kind drops out.
   EXPECT_EQ(truncationKinds<int32_t>(0, 255, true), (Kinds{20, 21}));
   EXPECT_EQ(truncationKinds<int16_t>(-32768, -32768 + 65535, false), (Kinds{8, 9}));
   EXPECT_EQ(truncationKinds<int16_t>(-32768, -32768 + 65535, true), (Kinds{21}));
   EXPECT_EQ(truncationKinds<int32_t>(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), false), (Kinds{9}));
   // The full range needs offset 4294967296 once NULL takes 0, one more than 32 bits hold.
   EXPECT_EQ(truncationKinds<uint32_t>(0, std::numeric_limits<uint32_t>::max(), true), (Kinds{}));
   EXPECT_EQ(truncationKinds<int64_t>(0, int64_t{1} << 32, false), (Kinds{}));
   // In 64 bits this range plus one wraps to 0, so a width check on the wrapped sum would accept
   // any width.
   EXPECT_EQ(truncationKinds<uint64_t>(0, std::numeric_limits<uint64_t>::max(), true), (Kinds{}));
   EXPECT_EQ(truncationKinds<uint8_t>(0, 255, false), (Kinds{7, 8, 9}));
   EXPECT_EQ(truncationKinds<double>(0, 1, false), (Kinds{}));
   EXPECT_EQ(truncationKinds<data128_t>({0, 0}, {1, 0}, false), (Kinds{}));
}

TEST(TruncationCompressionTest, RowsAreStoredAsOffsetsFromTheMinimum) {
   const DataBlock::CompressorChooser truncation = test::schemeOnly(2);
   test::PackedBlock plain = test::packColumns({test::makeColumn<int32_t>(Type(TypeTag::Integer, false), {27, -100, 27})}, true, 3,
                                               DataBlock::TupleOrder::Keep, 0, 0, truncation);
   DataBlock::ColumnView column = plain.column(0);
   EXPECT_EQ(column.kind, 7u);
   // 27 - (-100) = 127, and the minimum itself becomes 0.
   EXPECT_EQ(test::entries<uint8_t>(column.data, 3), (std::vector<uint8_t>{127, 0, 127}));
   EXPECT_EQ(test::readValue<int32_t>(column.summary.start), -100);

   test::PackedBlock nullable = test::packColumns({test::makeColumn<int16_t>(Type(TypeTag::SmallInt, true), {1, std::nullopt, -1, 0})},
                                                  false, 4, DataBlock::TupleOrder::Keep, 0, 0, truncation);
   column = nullable.column(0);
   EXPECT_EQ(column.kind, 19u);
   // With minimum -1, the value 1 becomes 1 - (-1) + 1 = 3, NULL is 0, -1 becomes 1 and 0 becomes
   // 2.
   EXPECT_EQ(test::entries<uint8_t>(column.data, 4), (std::vector<uint8_t>{3, 0, 1, 2}));

   test::PackedBlock allNull = test::packColumns({test::makeColumn<uint64_t>(Type(TypeTag::Timestamp, true), {std::nullopt, std::nullopt})},
                                                 true, 2, DataBlock::TupleOrder::Keep, 0, 0, truncation);
   EXPECT_EQ(allNull.column(0).kind, 19u);
   EXPECT_EQ(test::entries<uint8_t>(allNull.column(0).data, 2), (std::vector<uint8_t>{0, 0}));
}

TEST(TruncationCompressionTest, WiderOffsetsAndTheirSizes) {
   std::vector<std::optional<uint32_t>> rows{70000, 5, std::nullopt};
   test::PackedBlock block = test::packColumns({test::makeColumn<uint32_t>(Type(TypeTag::Date, true), rows)}, true, 3,
                                               DataBlock::TupleOrder::Keep, 0, 0, test::schemeOnly(2));
   DataBlock::ColumnView column = block.column(0);
   EXPECT_EQ(column.kind, 21u);
   // 70000 - 5 + 1 = 69996 exceeds 65535, which forces four-byte entries.
   EXPECT_EQ(test::entries<uint32_t>(column.data, 3), (std::vector<uint32_t>{69996, 1, 0}));
   const auto* compressor = static_cast<const BlockCompressor<double>*>(CompressorRegistry::instance().getCompressor(20, BasicType::Double));
   // Ten rows of two-byte offsets take 20 data bytes. The compressor exists for Double although
   // doubles get no proposal.
   EXPECT_EQ(compressor->computeSizes({}, 10, 1, 2, 3), (CompressionSizes{16416, 0, 20, 0}));
   EXPECT_EQ(compressor->computeSizes({}, 0, 0, 0, 0).dataBytes, 0u);
   EXPECT_EQ(CompressorRegistry::instance().getCompressor(7, BasicType::Varlen), nullptr);
}

}
}
