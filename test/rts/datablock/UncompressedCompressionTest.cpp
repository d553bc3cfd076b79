// Tests of uncompressed storage: proposals, null values per type, the float form of doubles, and
// string columns in the three internal string formats.
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/IntraBlockReorder.hpp"
#include "rts/datablock/UncompressedCompression.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norda {
namespace {

using test::makeColumn;
using test::packColumns;
using test::readValue;

// Packs small columns in uncompressed form and reads the result back by byte offset from the data,
// summary and string areas. nullValueOf covers fixed-size types by adding a NULL row and returning
// the value that stands for it. For strings, packStrings builds the block, decodeRows turns its
// slots back into rows, and record reads the minimum or maximum from the summary. The kind tells
// whether NULLs are present and which slot form was chosen, so tests check it before relying on a
// layout. Two global settings steer the choice, and tests change them through scoped objects that
// must be alive while packing or proposing.
const DataBlock::CompressorChooser uncompressed = test::schemeOnly(1);

// The null value a nullable column of the given rows gets, read from its meta area.
template <class T>
T nullValueOf(Type type, const std::vector<std::optional<T>>& rows) {
   // The NULL goes last, so its slot index equals rows.size() and the caller's rows keep their
   // positions.
   std::vector<std::optional<T>> withNull = rows;
   withNull.push_back(std::nullopt);
   test::PackedBlock block = packColumns({makeColumn<T>(type, withNull)}, true, static_cast<uint32_t>(withNull.size()),
                                         DataBlock::TupleOrder::Keep, 0, 0, uncompressed);
   DataBlock::ColumnView column = block.column(0);
   // The offsets below assume full-width slots. A double column whose rows all fit in floats may
   // get four-byte slots instead, so callers with doubles include a value such as 0.1.
   EXPECT_EQ(column.kind, 22u);
   T stored = readValue<T>(column.data.start + rows.size() * sizeof(T));
   // The null value follows the type's smaSize bytes of summary. It must match the slot bit for
   // bit, since readers recognise NULL rows by comparing with it.
   T meta = readValue<T>(column.summary.start + TypeInfo<T>::smaSize);
   EXPECT_EQ(std::memcmp(&stored, &meta, sizeof(T)), 0);
   return meta;
}

TEST(UncompressedCompressionTest, NullValueIsTheFirstFreeCandidate) {
   using I = std::numeric_limits<int32_t>;
   // A column holding nothing but the NULL gets the first candidate, the largest value.
   EXPECT_EQ(nullValueOf<int32_t>(Type(TypeTag::Integer, true), {}), I::max());
   // After the largest value the search goes to the smallest and counts upward: max, min and min +
   // 1 are taken, so min + 2 is the first free one.
   EXPECT_EQ(nullValueOf<int32_t>(Type(TypeTag::Integer, true), {I::max(), I::min(), I::min() + 1}), I::min() + 2);
   EXPECT_EQ(nullValueOf<int32_t>(Type(TypeTag::Integer, true), {I::max(), I::min() + 1}), I::min());
   // 255, 0 and 1 are taken, and the search stops at the gap before 3.
   EXPECT_EQ(nullValueOf<uint8_t>(Type(TypeTag::Bool, true), {255, 0, 1, 3}), 2);
   EXPECT_EQ(nullValueOf<int16_t>(Type(TypeTag::SmallInt, true), {1}), 32767);
   EXPECT_EQ(nullValueOf<uint32_t>(Type(TypeTag::Date, true), {4294967295u, 0}), 1u);
   EXPECT_EQ(nullValueOf<uint64_t>(Type(TypeTag::Timestamp, true), {7}), std::numeric_limits<uint64_t>::max());
   EXPECT_EQ(nullValueOf<int64_t>(Type(TypeTag::BigInt, true), {std::numeric_limits<int64_t>::max()}), std::numeric_limits<int64_t>::min());
   // The 128-bit type does not start from its largest value: that one is free here, yet {2, 0} is
   // expected.
   EXPECT_EQ(nullValueOf<data128_t>(Type(TypeTag::UUID, true), {data128_t{0, 7}, data128_t{1, 0}}), (data128_t{2, 0}));
}

TEST(UncompressedCompressionTest, DoubleNullValueWalksUpFromTheSmallestNormal) {
   // 0.1 keeps the float form out, so the double form's candidates apply.
   double infinity = std::numeric_limits<double>::infinity(), largest = std::numeric_limits<double>::max(),
          smallest = std::numeric_limits<double>::min();
   Type type(TypeTag::Double, true);
   EXPECT_EQ(nullValueOf<double>(type, {0.1}), infinity);
   EXPECT_EQ(nullValueOf<double>(type, {0.1, infinity, largest}), smallest);
   // Infinity, the largest finite double and the smallest normal are all taken, so the next
   // representable double above the smallest normal is used.
   EXPECT_EQ(nullValueOf<double>(type, {0.1, infinity, largest, smallest}), std::nextafter(smallest, infinity));
}

TEST(UncompressedCompressionTest, DoublesThatAreFloatsAreStoredAsFloats) {
   Type type(TypeTag::Double, true);
   struct Case {
      std::vector<std::optional<double>> rows;
      bool small;
      CompressionKind kind;
   };
   double nan = std::numeric_limits<double>::quiet_NaN();
   for (const Case& c : {Case{{0.5, 2.0, -8.0}, true, 39}, Case{{0.5, std::nullopt, -8.0}, true, 43}, Case{{0.5, 0.1}, true, 10},
                         Case{{0.5, nan}, true, 10}, Case{{0.5, 2.0}, false, 10}}) {
      test::ScopedSetting<bool> small(datablockEnableSmall, c.small);
      uint32_t n = static_cast<uint32_t>(c.rows.size());
      test::PackedBlock columnBlock = packColumns({makeColumn<double>(type, c.rows)}, true, n, DataBlock::TupleOrder::Keep, 0, 0, uncompressed);
      DataBlock::ColumnView column = columnBlock.column(0);
      EXPECT_EQ(column.kind, c.kind);
      // Kind 10 keeps eight-byte doubles, so the four-byte checks below would misread it.
      if (c.kind == 10) continue;
      // Three rows of four bytes make 12, padded to 16.
      EXPECT_EQ(column.data.size, datablock::roundUp16(4 * n));
      EXPECT_EQ(readValue<float>(column.data.start), 0.5f);
      if (c.kind == 43) {
         // The null value is kept as a double in the summary, while the NULL in row 1, at byte 4,
         // is stored as a float. Infinity survives the conversion, so both name the same value.
         EXPECT_EQ(readValue<double>(column.summary.start + 16416), std::numeric_limits<double>::infinity());
         EXPECT_EQ(readValue<float>(column.data.start + 4), std::numeric_limits<float>::infinity());
      }
   }
}

TEST(UncompressedCompressionTest, NullableUcharNeedsAFreeValue) {
   // These are 255 zeros, not 255 different bytes: the number of entries decides whether a byte is
   // still free. At 256 entries none is left to stand for NULL.
   std::vector<uint8_t> values(255);
   CompressionRequest<uint8_t> request;
   request.hasNull = true;
   request.values = &values;
   request.allowStandard = request.allowSmall = request.allowHuge = true;
   EXPECT_EQ(test::proposedKinds(request, 1), (std::vector<CompressionKind>{22, 43, 23}));
   values.push_back(0);
   EXPECT_TRUE(test::proposedKinds(request, 1).empty());
   // Without NULLs no free value is needed, so the same 256 entries are accepted again.
   request.hasNull = false;
   EXPECT_EQ(test::proposedKinds(request, 1), (std::vector<CompressionKind>{10, 39, 11}));
   test::ScopedSetting<bool> off(datablockEnableUncompressed, false);
   EXPECT_TRUE(test::proposedKinds(request, 1).empty());
}

TEST(UncompressedCompressionTest, DisabledSchemeProposesNothingButStillStoresEmptyBlocks) {
   test::ScopedSetting<bool> off(datablockEnableUncompressed, false);
   // No chooser is passed, and with zero rows the packer still has to give the column a kind, so
   // it falls back to 10 despite the setting.
   test::PackedBlock columnBlock = packColumns({makeColumn<int32_t>(Type(TypeTag::Integer, false), {})}, true, 0);
   DataBlock::ColumnView column = columnBlock.column(0);
   EXPECT_EQ(column.kind, 10u);
   EXPECT_EQ(column.data.size, 0u);
}

// Packs one string column, with the small format allowed or not.
test::PackedBlock packStrings(const std::vector<std::optional<std::string>>& rows, bool small, bool nullable = false) {
   // The setting matters during packing; the block can be read after it ends, because the kind
   // records the format chosen.
   test::ScopedSetting<bool> setting(datablockEnableSmall, small);
   return packColumns({test::makeStringColumn(Type(TypeTag::Varchar, nullable), rows)}, true, static_cast<uint32_t>(rows.size()),
                      DataBlock::TupleOrder::Keep, 0, 0, uncompressed);
}

template <class Format>
std::vector<std::optional<std::string>> decodeRows(const DataBlock::ColumnView& column) {
   std::vector<std::optional<std::string>> rows;
   for (uint32_t row = 0; row < column.tupleCount; ++row) {
      const uint8_t* slot = column.data.start + row * Format::slotBytes;
      // NULL is tested before decoding, as a NULL slot does not describe a string. Decoded text is
      // copied, so the rows do not depend on the block's memory.
      if (Format::isNull(slot))
         rows.emplace_back();
      else
         rows.emplace_back(std::string(Format::decode(slot, column.stringData.start, column.stringData.size)));
   }
   return rows;
}

// The minimum record starts at byte 0 and the maximum at byte 16. Both use the huge format,
// whichever format the rows have.
std::string record(const DataBlock::ColumnView& column, uint32_t at) {
   return std::string(InternalFormatHuge::decode(column.summary.start + at, column.stringData.start, column.stringData.size));
}

TEST(UncompressedCompressionTest, StringColumnsRoundTripInEachFormat) {
   const std::string a(20, 'a'), b = "bbbbbb", c(15, 'c'), d(30, 'd');
   std::vector<std::optional<std::string>> rows{d, a, std::nullopt, "", "abc", c, b, a, "twelve bytes"};
   using Formats = TypeInfo<RuntimeString>;
   test::PackedBlock smallBlock = packStrings(rows, true, true);
   DataBlock::ColumnView small = smallBlock.column(0);
   EXPECT_EQ(small.kind, 43u);
   EXPECT_EQ(decodeRows<Formats::SmallFormat>(small), rows);
   // Nine rows of four bytes make 36, padded to 48.
   EXPECT_EQ(small.data.size, datablock::roundUp16(4 * rows.size()));
   test::PackedBlock standardBlock = packStrings(rows, false, true);
   DataBlock::ColumnView standard = standardBlock.column(0);
   EXPECT_EQ(standard.kind, 22u);
   EXPECT_EQ(decodeRows<Formats::StandardFormat>(standard), rows);
   // The minimum and the maximum first ("" and "twelve bytes"), then the other long strings in table order.
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(standard.stringData.start), a.size() + d.size() + b.size() + c.size() + 12),
             "twelve bytes" + a + b + c + d);
   for (const DataBlock::ColumnView* column : {&small, &standard}) {
      EXPECT_EQ(record(*column, 0), "");
      EXPECT_EQ(record(*column, 16), "twelve bytes");
   }
   // Distinct 12-byte strings: 16 bytes a row beat 8 bytes a row and 12 string bytes each.
   std::vector<std::optional<std::string>> twelves{"twelve bytes", std::nullopt, "twelve bytez", "twelve byte!"};
   test::PackedBlock hugeBlock = packStrings(twelves, false, true);
   DataBlock::ColumnView huge = hugeBlock.column(0);
   // Four rows take 4 * 16 = 64 bytes here, against 4 * 8 + 3 * 12 = 68 in the standard format.
   EXPECT_EQ(huge.kind, 23u);
   EXPECT_EQ(decodeRows<InternalFormatHuge>(huge), twelves);
   // Twelve bytes fit inside the 16-byte slot, so nothing goes to the string area.
   EXPECT_EQ(huge.stringData.size, 0u);
}

TEST(UncompressedCompressionTest, LongMinimumAndMaximumRecordsPointAtTheirCopies) {
   const std::string first(14, 'e'), second(16, 'f'), third(17, 'g'), fourth(18, 'h');
   test::PackedBlock columnBlock = packStrings({third, first, fourth, second}, true);
   DataBlock::ColumnView column = columnBlock.column(0);
   EXPECT_EQ(column.kind, 39u);
   EXPECT_EQ(column.stringData.size, datablock::roundUp16(14 + 16 + 17 + 18));
   // The minimum and maximum are written first and the remaining strings follow in sorted order,
   // not in row order.
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(column.stringData.start), 65), first + fourth + second + third);
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 8), 0u);
   // A record's second word is the offset of its string. The maximum follows the 14 bytes of the
   // minimum, so its offset is 14.
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 24), 14u);
   EXPECT_EQ(record(column, 0), first);
   EXPECT_EQ(record(column, 16), fourth);
}

TEST(UncompressedCompressionTest, OneDistinctLongStringIsStoredOnce) {
   const std::string twenty(20, 't');
   test::PackedBlock columnBlock = packStrings({twenty, twenty, twenty}, false);
   DataBlock::ColumnView column = columnBlock.column(0);
   EXPECT_EQ(column.kind, 10u);
   // A single copy of 20 bytes, padded to 32, serves all three rows.
   EXPECT_EQ(column.stringData.size, 32u);
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 8), 0u);
   // Minimum and maximum are the same string, so both records point at offset 0.
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 24), 0u);
   for (uint32_t row = 0; row < 3; ++row) EXPECT_EQ(readValue<uint64_t>(column.data.start + 8 * row), 20u);
}

TEST(UncompressedCompressionTest, AllNullStringColumnsWriteNoRecords) {
   test::PackedBlock columnBlock = packStrings({std::nullopt, std::nullopt}, false, true);
   DataBlock::ColumnView column = columnBlock.column(0);
   EXPECT_EQ(column.kind, 22u);
   // With no value there is no minimum or maximum, and both records must read as zero instead of
   // leftover bytes.
   EXPECT_EQ(readValue<uint64_t>(column.summary.start), 0u);
   EXPECT_EQ(readValue<uint64_t>(column.summary.start + 16), 0u);
   // A NULL in the standard string format is a slot with all bits set.
   EXPECT_EQ(readValue<uint64_t>(column.data.start), ~uint64_t{0});
   EXPECT_EQ(readValue<uint64_t>(column.data.start + 8), ~uint64_t{0});
}

}
}
