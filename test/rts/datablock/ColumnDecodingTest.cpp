// Tests of reading a compressed block's columns: the region lookup, the string slot check, the cut UTF-8 test of
// samples, and the values and NULL indicators every compression kind yields, against the rows that were packed.
#include "rts/database/DatabaseInfo.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/SingleValueCompression.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace norda {
namespace {

std::string corruption(const char* tag) {
   return std::string("The Norda database is physically corrupted: Norda detected an invalid `") + tag + "` record.";
}
const std::string offsetsCorrupt = corruption("ObjectStore.BlockPartition.DataBlock.OffsetsIndex");
const std::string slotCorrupt = corruption("ObjectStore.BlockPartition.DataBlock.StringData.VariableSizeInternalFormat");
const std::string hugeSlotCorrupt = corruption("ObjectStore.BlockPartition.DataBlock.StringData.InternalFormatHuge");

// The candidate of the given kind.
DataBlock::CompressorChooser kindOnly(uint32_t kind) {
   return [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == kind) return j;
      ADD_FAILURE() << "no candidate of kind " << kind;
      return 0u;
   };
}

// ----- region lookup -----

TEST(ColumnDecodingTest, TheLastPackedColumnEndsAtTheFirstColumnsNextRegionAndTheBlockEnd) {
   std::vector<std::optional<std::string>> words;
   for (int i = 0; i < 40; ++i) words.emplace_back("a string longer than twelve bytes " + std::to_string(i % 7));
   std::vector<std::optional<int32_t>> numbers;
   for (int i = 0; i < 40; ++i) numbers.emplace_back(i * 3);
   test::PackedBlock block = test::packColumns(
      {test::makeColumn<int32_t>(Type(TypeTag::Integer, false), numbers), test::makeStringColumn(Type(TypeTag::Varchar, false), words)}, false, 40);
   const uint8_t* start = block.buffers[0].data();
   const uint64_t size = block.buffers[0].size();
   auto entry = [&](uint32_t c, uint32_t field) { return test::readValue<uint64_t>(start + 8 + 40 * c + 8 * field); };
   DataBlock::ColumnRegions last = DataBlock::locateColumnRegions(block.handle, 1);
   EXPECT_EQ(last.base, start);
   EXPECT_EQ(last.kind, static_cast<uint32_t>(entry(1, 3)));
   EXPECT_EQ(last.summary.offset, entry(1, 0));
   EXPECT_EQ(last.summary.offset + last.summary.size, entry(0, 1));
   EXPECT_EQ(last.dictionary.offset + last.dictionary.size, entry(0, 2));
   EXPECT_EQ(last.data.offset + last.data.size, entry(0, 4));
   EXPECT_EQ(last.stringData.offset + last.stringData.size, size);
   EXPECT_GT(last.stringData.size, 0u);
   DataBlock::ColumnRegions first = DataBlock::locateColumnRegions(block.handle, 0);
   EXPECT_EQ(first.summary.offset + first.summary.size, last.summary.offset);
   EXPECT_EQ(first.stringData.offset + first.stringData.size, last.stringData.offset);
   // The view is the record made absolute.
   DataBlock::ColumnView view = DataBlock::readColumn(block.handle, 1);
   EXPECT_EQ(view.stringData.start, start + last.stringData.offset);
   EXPECT_EQ(view.stringData.size, last.stringData.size);
   EXPECT_EQ(view.tupleCount, 40u);
}

// A packed block's column entries changed one field at a time: the lookup refuses each with the setting on and, with
// it off, returns what it read, while the view cuts its areas to the block.
TEST(ColumnDecodingTest, InconsistentPackedRegionsFailOnlyWhileTheSettingIsOn) {
   struct Case {
      const char* name;
      uint32_t column;
      uint32_t field;
      uint64_t value;
      uint64_t cutSize;
   };
   const Case cases[] = {
      {"kind 52", 1, 3, 52, 0},
      {"kind 51 is valid", 1, 3, 51, 0},
      {"summary start not a multiple of 16", 0, 0, 8, 0},
      {"data start of the last column not a multiple of 16", 1, 2, 0, 0},
      {"string data past the block", 1, 4, 1 << 20, 0},
      {"block size not a multiple of 16", 0, 0, 0, 8},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::optional<int64_t>> values;
      for (int i = 0; i < 20; ++i) values.emplace_back(i * 1000);
      test::PackedBlock block = test::packColumns(
         {test::makeColumn<int64_t>(Type(TypeTag::BigInt, false), values), test::makeColumn<int64_t>(Type(TypeTag::BigInt, false), values)}, false,
         20);
      uint8_t* start = block.buffers[0].data();
      uint8_t* field = start + 8 + 40 * c.column + 8 * c.field;
      uint64_t stored = test::readValue<uint64_t>(field);
      uint64_t value = c.value;
      if (std::string(c.name).find("multiple") != std::string::npos && c.cutSize == 0) value = stored + 8;
      if (c.cutSize == 0) std::memcpy(field, &value, 8);
      block.records[0].size -= c.cutSize;
      const bool valid = std::string(c.name).find("valid") != std::string::npos;
      const uint32_t probe = c.cutSize ? 1 : c.column;
      if (valid) {
         EXPECT_EQ(DataBlock::locateColumnRegions(block.handle, probe).kind, 51u);
         continue;
      }
      test::expectRuntimeError([&] { DataBlock::locateColumnRegions(block.handle, probe); }, "XX001", offsetsCorrupt);
      test::expectRuntimeError([&] { DataBlock::readColumn(block.handle, probe); }, "XX001", offsetsCorrupt);
      test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
      DataBlock::ColumnRegions unchecked = DataBlock::locateColumnRegions(block.handle, probe);
      if (c.field == 3) {
         EXPECT_EQ(unchecked.kind, c.value);
      }
      if (c.field == 4 && c.cutSize == 0) {
         EXPECT_EQ(unchecked.stringData.offset, c.value);
      }
      DataBlock::ColumnView view = DataBlock::readColumn(block.handle, probe);
      EXPECT_FALSE(view.validate);
      for (const DataBlock::Area* area : {&view.summary, &view.dictionary, &view.data, &view.stringData}) {
         EXPECT_GE(area->start, start);
         EXPECT_LE(area->start + area->size, start + block.records[0].size);
      }
   }
}

TEST(ColumnDecodingTest, ColumnWiseBuffersNeedTheirFortyEightByteHead) {
   uint8_t header[8] = {0};
   for (uint64_t size : {47u, 48u}) {
      std::vector<uint8_t> bytes(size);
      std::vector<DataBlockHandle::Buffer> records{{header, 8}, {bytes.data(), bytes.size()}};
      DataBlockHandle handle{records.data(), separateBuffersPackMode, 1};
      if (size == 47) {
         test::expectRuntimeError([&] { DataBlock::locateColumnRegions(handle, 0); }, "XX001", offsetsCorrupt);
         test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
         // Nothing of the head can be read: no region, and a kind no decoder knows.
         DataBlock::ColumnView view = DataBlock::readColumn(handle, 0);
         EXPECT_GT(view.kind, 51u);
         EXPECT_EQ(view.summary.size + view.dictionary.size + view.data.size + view.stringData.size, 0u);
         continue;
      }
      DataBlock::ColumnRegions regions = DataBlock::locateColumnRegions(handle, 0);
      EXPECT_EQ(regions.base, bytes.data());
      for (const DataBlock::Region& region : {regions.summary, regions.dictionary, regions.data, regions.stringData}) {
         EXPECT_EQ(region.offset, 48u);
         EXPECT_EQ(region.size, 0u);
      }
   }
}

// ----- string slots -----

// A slot of each form with the given length whose out-of-line offset lies at the given place, read from a string area
// of 32 bytes: inline lengths are taken from the slot whatever its offset bits say; longer ones are checked.
TEST(ColumnDecodingTest, SlotsOutsideTheirBytesAreCheckedAgainstTheStringData) {
   using Small = TypeInfo<RuntimeString>::SmallFormat;
   using Standard = TypeInfo<RuntimeString>::StandardFormat;
   std::string area(32, 'x');
   for (int i = 0; i < 32; ++i) area[i] = static_cast<char>('A' + i % 26);
   const auto* stringData = reinterpret_cast<const uint8_t*>(area.data());
   auto standard = [&](uint32_t length, uint32_t offset) {
      return [=](bool validate) {
         uint64_t slot = length | uint64_t{offset} << 32;
         return Standard::decode(reinterpret_cast<const uint8_t*>(&slot), stringData, 32, validate).size();
      };
   };
   auto small = [&](uint32_t length, uint32_t offset) {
      return [=](bool validate) {
         uint32_t slot = length | offset << 8;
         return Small::decode(reinterpret_cast<const uint8_t*>(&slot), stringData, 32, validate).size();
      };
   };
   auto huge = [&](uint32_t length, uint64_t offset) {
      return [=](bool validate) {
         uint8_t slot[16] = {};
         std::memcpy(slot, &length, 4);
         if (length > 12) std::memcpy(slot + 8, &offset, 8);
         return InternalFormatHuge::decode(slot, stringData, 32, validate).size();
      };
   };
   struct SizeCase {
      const char* name;
      std::function<size_t(bool validate)> read;
      // The length read, or none where the slot is refused.
      std::optional<size_t> length;
      const std::string* error;
   };
   const SizeCase cases[] = {
      {"8-byte slot of 4 bytes, inline", standard(4, 0xFFFFFFFF), 4, nullptr},
      {"8-byte slot of 5 bytes inside", standard(5, 27), 5, nullptr},
      {"8-byte slot of 5 bytes past the end", standard(5, 28), std::nullopt, &slotCorrupt},
      {"4-byte slot of 3 bytes, inline", small(3, 0xFFFFFF), 3, nullptr},
      {"4-byte slot of 4 bytes inside", small(4, 28), 4, nullptr},
      {"4-byte slot of 4 bytes past the end", small(4, 29), std::nullopt, &slotCorrupt},
      {"16-byte slot of 12 bytes, inline", huge(12, 0), 12, nullptr},
      {"16-byte slot of 13 bytes inside", huge(13, 19), 13, nullptr},
      {"16-byte slot of 13 bytes past the end", huge(13, 20), std::nullopt, &hugeSlotCorrupt},
      {"16-byte slot whose offset and length overflow", huge(13, ~uint64_t{0} - 4), std::nullopt, &hugeSlotCorrupt},
      {"8-byte slot of the largest length and offset", standard(0xFFFFFFFF, 0xFFFFFFFF), std::nullopt, &slotCorrupt},
   };
   for (const SizeCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.length) {
         EXPECT_EQ(c.read(true), *c.length);
         EXPECT_EQ(c.read(false), *c.length);
         continue;
      }
      test::expectRuntimeError([&] { c.read(true); }, "XX001", *c.error);
      // Without the setting the value is empty and nothing beyond the area is read.
      EXPECT_EQ(c.read(false), 0u);
   }
   // The values read: from the string data at the offset.
   uint64_t standardSlot = 5 | uint64_t{27} << 32;
   EXPECT_EQ(Standard::decode(reinterpret_cast<const uint8_t*>(&standardSlot), stringData, 32), "BCDEF");
   uint32_t smallSlot = 4 | 28 << 8;
   EXPECT_EQ(Small::decode(reinterpret_cast<const uint8_t*>(&smallSlot), stringData, 32), "CDEF");
}

// ----- cut UTF-8 strings -----

// One column per value, packed alone into a sample's single buffer, by the default chooser and uncompressed.
TEST(ColumnDecodingTest, OnlyValuesOfExactly128BytesEndingInsideASequenceAreCut) {
   struct Case {
      const char* name;
      std::vector<std::optional<std::string>> rows;
      bool cut;
   };
   const std::string ascii(128, 'a');
   const Case cases[] = {
      {"128 ASCII bytes", {ascii, "b"}, false},
      {"byte 127 starts a two-byte sequence", {"b", std::string(127, 'a') + "\xC3"}, true},
      {"a complete three-byte sequence at bytes 125-127", {std::string(125, 'a') + "\xE2\x82\xAC", "c"}, false},
      {"the first two bytes of a three-byte sequence at 126-127", {std::string(126, 'a') + "\xE2\x82", "c"}, true},
      {"a four-byte sequence cut after three bytes", {std::string(125, 'a') + "\xF0\x9F\x98", "c"}, true},
      {"127 bytes ending in a lead byte", {std::string(126, 'a') + "\xC3", "d"}, false},
      {"129 bytes ending in a lead byte", {std::string(128, 'a') + "\xC3", "d"}, false},
      {"a NULL row beside a sound value", {std::nullopt, ascii}, false},
      {"a cut value after a NULL row", {std::nullopt, std::string(127, 'a') + "\xC3"}, true},
   };
   for (const Case& c : cases)
      for (bool uncompressed : {false, true}) {
         SCOPED_TRACE(std::string(c.name) + (uncompressed ? ", uncompressed" : ", default"));
         bool nullable = std::any_of(c.rows.begin(), c.rows.end(), [](const auto& row) { return !row; });
         Type type(TypeTag::Varchar, nullable);
         test::PackedBlock block =
            test::packColumns({test::makeStringColumn(type, c.rows)}, false, static_cast<uint32_t>(c.rows.size()), DataBlock::TupleOrder::Keep, 0, 0,
                              uncompressed ? test::schemeOnly(static_cast<int>(CompressionScheme::Uncompressed)) : DataBlock::chooseCheapestCompressor);
         EXPECT_EQ(DataBlock::hasCutUtf8String(block.handle, 0, type), c.cut);
      }
   // Every row NULL (kind 12) is never cut; a column of another type is not even located.
   Type text(TypeTag::Varchar, true);
   test::PackedBlock allNull = test::packColumns({test::makeStringColumn(text, {std::nullopt, std::nullopt})}, false, 2);
   EXPECT_TRUE(allNull.column(0).kind == 12 || allNull.column(0).kind == 51);
   EXPECT_FALSE(DataBlock::hasCutUtf8String(allNull.handle, 0, text));
   DataBlockHandle nothing{nullptr, singleBufferPackMode, 1};
   EXPECT_FALSE(DataBlock::hasCutUtf8String(nothing, 0, Type(TypeTag::Integer, true)));
}

TEST(ColumnDecodingTest, ACorruptSlotAfterACutValueStillRaises) {
   Type type(TypeTag::Varchar, false);
   std::vector<std::optional<std::string>> rows{std::string(127, 'a') + "\xC3", std::string(40, 'z')};
   test::PackedBlock block = test::packColumns({test::makeStringColumn(type, rows)}, false, 2, DataBlock::TupleOrder::Keep, 0, 0, kindOnly(10));
   DataBlock::ColumnView view = block.column(0);
   ASSERT_EQ(view.kind, 10u);
   // Row 1's 8-byte slot: its offset now points past the string data.
   const uint32_t beyond = static_cast<uint32_t>(view.stringData.size);
   std::memcpy(const_cast<uint8_t*>(view.data.start) + 8 + 4, &beyond, 4);
   test::expectRuntimeError([&] { DataBlock::hasCutUtf8String(block.handle, 0, type); }, "XX001", slotCorrupt);
   test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
   EXPECT_TRUE(DataBlock::hasCutUtf8String(block.handle, 0, type));
}

// ----- values and NULL indicators of every kind -----

// The rows of one column of a value class, with and without NULLs, few and many distinct values.
template <class T>
T valueOf(uint32_t i, uint32_t distinct);

template <>
uint8_t valueOf<uint8_t>(uint32_t i, uint32_t distinct) { return static_cast<uint8_t>(i % std::min(distinct, 2u)); }
template <>
int16_t valueOf<int16_t>(uint32_t i, uint32_t distinct) { return static_cast<int16_t>(int32_t(i % distinct) * 97 - 3000); }
template <>
int32_t valueOf<int32_t>(uint32_t i, uint32_t distinct) { return static_cast<int32_t>(i % distinct) * -1000003 + 17; }
template <>
uint32_t valueOf<uint32_t>(uint32_t i, uint32_t distinct) { return 9000 + (i * 7) % distinct; }
template <>
int64_t valueOf<int64_t>(uint32_t i, uint32_t distinct) { return (int64_t{1} << 40) - int64_t(i % distinct) * 3; }
template <>
uint64_t valueOf<uint64_t>(uint32_t i, uint32_t distinct) { return uint64_t{700000000000} + (i % distinct) * 1000000; }
template <>
double valueOf<double>(uint32_t i, uint32_t distinct) {
   const uint32_t k = i % distinct;
   // Quarters are floats too: the 4-byte forms hold them. No value is zero, whose two signs are one dictionary entry.
   return static_cast<double>(k) * 0.25 - 3.5 + (k >= 14 ? 100 : 0);
}
template <>
data128_t valueOf<data128_t>(uint32_t i, uint32_t distinct) { return data128_t{i % distinct, ~uint64_t{0} - i % distinct}; }

// Strings of 0 to 20 bytes, around every inline limit, and some past 128.
std::string stringOf(uint32_t i, uint32_t distinct) {
   const uint32_t k = i % distinct;
   const uint32_t lengths[] = {0, 3, 4, 5, 12, 13, 20, 130};
   std::string text(lengths[k % 8], static_cast<char>('a' + k % 26));
   if (!text.empty()) text[0] = static_cast<char>('A' + k / 8 % 26);
   return text + (k >= 8 ? std::to_string(k) : "");
}

template <class T>
bool sameValue(const T& left, const T& right) {
   if constexpr (std::is_same_v<T, double>)
      return std::memcmp(&left, &right, 8) == 0;
   else if constexpr (std::is_same_v<T, RuntimeString>)
      return left.words[0] == right.words[0] && left.words[1] == right.words[1];
   else
      return left == right;
}

// A value no decode yields, to see that a NULL's position is written by the compressor's decoders.
template <class T>
struct RuntimeStringOr {
   static T marker() {
      if constexpr (std::is_same_v<T, RuntimeString>)
         return RuntimeString::nullMarker();
      else if constexpr (std::is_same_v<T, data128_t>)
         return data128_t{12345, 54321};
      else
         return static_cast<T>(99);
   }
};

struct ColumnCase {
   Type type;
   uint32_t rows;
   uint32_t distinct;
   // Every nullEvery-th row is NULL (0: none; 1: all).
   uint32_t nullEvery;
   // A nullable column may hold no NULL, and then has the kinds without NULLs.
   bool nullableType = false;
};

// A chooser that takes candidate index `pick` of what the strategies propose, noting the candidates' kinds.
DataBlock::CompressorChooser pickCandidate(uint32_t pick, std::set<uint32_t>& kinds, bool& exists) {
   return [pick, &kinds, &exists](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
      exists = pick < count;
      if (!exists) return 0u;
      kinds.insert(candidates[pick]->getKind());
      return pick;
   };
}

// Packs the column under every candidate the strategies propose for it, in both forms, and reads it back through
// uncompressRange (all rows, and rows 3 to 6 to positions 5 to 8), gatherSelected (rows 2, 9, 40 and a thinned list
// to positions from 5) and extractNullIndicators (from row 5), comparing every position with the rows packed.
template <class T>
void expectEveryKindReadsItsRows(const ColumnCase& c, std::set<uint32_t>& kindsSeen) {
   const bool nullable = c.nullEvery != 0 || c.nullableType;
   Type type = c.type.withNullable(nullable);
   std::vector<std::optional<T>> rows;
   std::vector<std::optional<std::string>> strings;
   for (uint32_t i = 0; i < c.rows; ++i) {
      const bool null = c.nullEvery != 0 && (c.nullEvery == 1 || i % c.nullEvery == 3);
      if constexpr (std::is_same_v<T, RuntimeString>)
         strings.push_back(null ? std::nullopt : std::optional(stringOf(i, c.distinct)));
      else
         rows.push_back(null ? std::nullopt : std::optional(valueOf<T>(i, c.distinct)));
   }
   for (uint32_t pick = 0;; ++pick) {
      for (bool separate : {false, true}) {
         bool exists = false;
         std::set<uint32_t> picked;
         test::TestColumn column;
         if constexpr (std::is_same_v<T, RuntimeString>)
            column = test::makeStringColumn(type, strings);
         else
            column = test::makeColumn<T>(type, rows);
         // The column is number 1 of two, behind a column without NULLs packed by the default chooser, so that ids and
         // list positions differ.
         std::vector<std::optional<int32_t>> sevens(c.rows, 7);
         uint32_t calls = 0;
         test::PackedBlock block = test::packColumns(
            {test::makeColumn<int32_t>(Type(TypeTag::Integer, false), sevens), column}, separate, c.rows, DataBlock::TupleOrder::Keep, 0, 0,
            [&](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
               if (calls++ == 0) return DataBlock::chooseCheapestCompressor(candidates, costs, count);
               return pickCandidate(pick, picked, exists)(candidates, costs, count);
            });
         if (!exists) return;
         const uint32_t kind = block.column(1).kind;
         kindsSeen.insert(kind);
         SCOPED_TRACE("kind " + std::to_string(kind) + (separate ? ", column-wise" : ", packed") + ", " + std::to_string(c.rows) + " rows");
         auto expected = [&](uint32_t r) -> std::optional<T> {
            if constexpr (std::is_same_v<T, RuntimeString>) {
               if (!strings[r]) return std::nullopt;
               return RuntimeString::view(strings[r]->data(), static_cast<uint32_t>(strings[r]->size()));
            } else {
               return rows[r];
            }
         };
         // What the outputs hold before a decode: positions outside its range keep it, those of NULL rows get T{}.
         const T untouched = RuntimeStringOr<T>::marker();
         const Type types[2] = {Type(TypeTag::Integer, false), type};
         const uint32_t nullBits[2] = {0xFFFFFFFF, 10};
         const uint32_t ids[1] = {1};
         // Positions of NULL rows hold T{}, so that a reader that tests values before NULL bits never follows a string
         // the buffer held before; the others hold the row's value, as inline as the packer held it.
         auto check = [&](const std::vector<T>& out, const std::vector<uint8_t>& nulls, uint32_t position, uint32_t r, const char* how) {
            const bool isNull = nulls[2 * position + 1] >> 2 & 1;
            ASSERT_EQ(isNull, !expected(r).has_value()) << how << ", row " << r;
            ASSERT_EQ(nulls[2 * position], 0) << how << ", row " << r << ": the other null byte is cleared";
            if (isNull) {
               ASSERT_TRUE(sameValue(out[position], T{})) << how << ", row " << r;
               return;
            }
            if constexpr (std::is_same_v<T, RuntimeString>) {
               const RuntimeString& value = out[position];
               ASSERT_EQ(std::string(value.data(), value.length()), *strings[r]) << how << ", row " << r;
               if (value.length() <= RuntimeString::maxInlineLength) {
                  ASSERT_TRUE(sameValue(value, *expected(r))) << how << ", row " << r;
               } else {
                  // Long strings point into the block.
                  bool inside = false;
                  for (const auto& buffer : block.buffers)
                     inside = inside || (value.data() >= reinterpret_cast<const char*>(buffer.data()) &&
                                         value.data() + value.length() <= reinterpret_cast<const char*>(buffer.data() + buffer.size()));
                  ASSERT_TRUE(inside) << how << ", row " << r;
               }
            } else {
               ASSERT_TRUE(sameValue(out[position], *expected(r))) << how << ", row " << r;
            }
         };
         {
            std::vector<T> out(c.rows, untouched);
            std::vector<uint8_t> nulls(2 * c.rows, 0xFF);
            uint8_t* outputs[1] = {reinterpret_cast<uint8_t*>(out.data())};
            const uint32_t range[2] = {0, c.rows};
            DataBlock::uncompressRange(block.handle, range, outputs, 0, nullable ? nulls.data() : nullptr, nullBits, 2, types, ids, 1);
            if (!nullable) std::fill(nulls.begin(), nulls.end(), 0);
            for (uint32_t r = 0; r < c.rows; ++r) check(out, nulls, r, r, "all rows");
         }
         {
            // The compressor's decoders read through the same kernels, NULLs as T{} with their flag.
            const auto& compressor = static_cast<const BlockCompressor<T>&>(*CompressorRegistry::instance().getCompressor(kind, type.getBasicType()));
            std::vector<T> values(c.rows, RuntimeStringOr<T>::marker());
            std::vector<uint8_t> flags(c.rows, 7);
            compressor.decodeRange(block.column(1), 0, c.rows, values.data(), flags.data());
            std::vector<uint32_t> everyRow(c.rows);
            for (uint32_t r = 0; r < c.rows; ++r) everyRow[r] = r;
            std::vector<T> listed(c.rows, RuntimeStringOr<T>::marker());
            std::vector<uint8_t> listedFlags(c.rows, 7);
            compressor.decode(block.column(1), everyRow.data(), c.rows, listed.data(), listedFlags.data());
            for (uint32_t r = 0; r < c.rows; ++r) {
               ASSERT_EQ(flags[r], expected(r) ? 0 : 1) << "compressor, row " << r;
               ASSERT_EQ(listedFlags[r], flags[r]) << "compressor, row " << r;
               ASSERT_TRUE(sameValue(listed[r], values[r])) << "compressor, row " << r;
               if (!expected(r)) {
                  ASSERT_TRUE(sameValue(values[r], T{})) << "compressor, row " << r;
               }
            }
         }
         if (c.rows >= 41) {
            std::vector<T> out(12, untouched);
            std::vector<uint8_t> nulls(24, 0xFF);
            uint8_t* outputs[1] = {reinterpret_cast<uint8_t*>(out.data())};
            const uint32_t range[2] = {3, 7};
            DataBlock::uncompressRange(block.handle, range, outputs, 5, nulls.data(), nullBits, 2, types, ids, 1);
            for (uint32_t p = 0; p < 12; ++p) {
               if (p >= 5 && p < 9) {
                  if (!nullable) nulls[2 * p] = nulls[2 * p + 1] = 0;
                  check(out, nulls, p, p - 2, "rows 3 to 6");
               } else {
                  EXPECT_TRUE(sameValue(out[p], untouched)) << p;
                  EXPECT_EQ(nulls[2 * p], 0xFF) << p;
               }
            }
            std::vector<uint32_t> lists[2] = {{2, 9, 40}, {}};
            for (uint32_t r = 1; r < c.rows; ++r)
               if (r % 13) lists[1].push_back(r);
            for (const std::vector<uint32_t>& listed : lists) {
               std::vector<T> gathered(5 + listed.size(), untouched);
               std::vector<uint8_t> gatheredNulls(2 * gathered.size(), 0xFF);
               uint8_t* targets[1] = {reinterpret_cast<uint8_t*>(gathered.data())};
               const DataBlock::RowList list{listed.data(), listed.data() + listed.size()};
               DataBlock::gatherSelected(block.handle, &list, targets, 5, gatheredNulls.data(), nullBits, 2, types, ids, 1);
               for (uint32_t p = 0; p < 5; ++p) EXPECT_EQ(gatheredNulls[2 * p], 0xFF);
               for (size_t k = 0; k < listed.size(); ++k) {
                  const auto p = static_cast<uint32_t>(5 + k);
                  if (!nullable) gatheredNulls[2 * p] = gatheredNulls[2 * p + 1] = 0;
                  check(gathered, gatheredNulls, p, listed[k], "listed rows");
               }
            }
            // The NULL indicators from row 5 on, in records of 2 bytes; the other column is listed first and has none.
            std::vector<uint8_t> indicators(2 * (c.rows - 5), 0xEE);
            const uint32_t from[2] = {5, c.rows};
            const uint32_t both[2] = {0, 1};
            DataBlock::extractNullIndicators(block.handle, from, indicators.data(), nullBits, 2, types, both, 2);
            for (uint32_t r = 5; r < c.rows; ++r) {
               const uint8_t expectedByte = nullable ? (expected(r) ? 0 : 4) : 0xEE;
               ASSERT_EQ(indicators[2 * (r - 5) + 1], expectedByte) << "indicators of row " << r;
               ASSERT_EQ(indicators[2 * (r - 5)], nullable ? 0 : 0xEE);
            }
         }
      }
   }
}

template <class T>
void expectClassReadsItsRows(Type type, std::initializer_list<uint32_t> distincts, std::set<uint32_t>& kinds) {
   for (uint32_t distinct : distincts)
      for (uint32_t nullEvery : {0u, 5u, 1u}) {
         SCOPED_TRACE(std::to_string(distinct) + " distinct, NULL every " + std::to_string(nullEvery));
         expectEveryKindReadsItsRows<T>({type, 300, distinct, nullEvery}, kinds);
         if (nullEvery == 0) expectEveryKindReadsItsRows<T>({type, 300, distinct, 0, true}, kinds);
         if (distinct == 1) expectEveryKindReadsItsRows<T>({type, 41, distinct, nullEvery}, kinds);
      }
}

TEST(ColumnDecodingTest, EveryKindOfEveryValueClassYieldsTheRowsPacked) {
   test::ScopedSetting<bool> withoutSummary(datablockEnableSingleWithoutSma, true);
   std::set<uint32_t> kinds;
   expectClassReadsItsRows<uint8_t>(Type(TypeTag::Bool, false), {1, 2}, kinds);
   expectClassReadsItsRows<int16_t>(Type(TypeTag::SmallInt, false), {1, 3, 15, 300}, kinds);
   expectClassReadsItsRows<int32_t>(Type(TypeTag::Integer, false), {1, 2, 4, 16, 200, 300}, kinds);
   expectClassReadsItsRows<uint32_t>(Type(TypeTag::Date, false), {1, 3, 250}, kinds);
   expectClassReadsItsRows<int64_t>(Type(TypeTag::BigInt, false), {1, 2, 4, 60, 300}, kinds);
   expectClassReadsItsRows<uint64_t>(Type(TypeTag::Timestamp, false), {1, 5, 300}, kinds);
   expectClassReadsItsRows<double>(Type(TypeTag::Double, false), {1, 2, 4, 16, 60, 300}, kinds);
   expectClassReadsItsRows<data128_t>(Type(TypeTag::UUID, false), {1, 3, 300}, kinds);
   expectClassReadsItsRows<RuntimeString>(Type(TypeTag::Varchar, false), {1, 2, 4, 16, 300}, kinds);
   // 32-bit codes need more than 65536 distinct values.
   for (uint32_t nullEvery : {0u, 7u}) expectEveryKindReadsItsRows<int32_t>({Type(TypeTag::Integer, false), 70000, 70000, nullEvery}, kinds);
   // Every kind is read by some column here.
   for (uint32_t kind = 0; kind < compressionKindCount; ++kind) EXPECT_TRUE(kinds.count(kind)) << "kind " << kind << " was not packed";
}

// ----- faults of a block read with and without the setting -----

TEST(ColumnDecodingTest, ASlotPastTheStringDataRaisesAtTheRowThatUsesIt) {
   Type type(TypeTag::Varchar, false);
   std::vector<std::optional<std::string>> rows;
   for (int i = 0; i < 6; ++i) rows.emplace_back("value number " + std::to_string(i) + " is long");
   test::PackedBlock block = test::packColumns({test::makeStringColumn(type, rows)}, true, 6, DataBlock::TupleOrder::Keep, 0, 0, kindOnly(10));
   DataBlock::ColumnView view = block.column(0);
   ASSERT_EQ(view.kind, 10u);
   const uint32_t beyond = static_cast<uint32_t>(view.stringData.size) - 3;
   std::memcpy(const_cast<uint8_t*>(view.data.start) + 8 * 4 + 4, &beyond, 4);
   const Type types[1] = {type};
   const uint32_t ids[1] = {0};
   std::vector<RuntimeString> out(6, RuntimeString::nullMarker());
   uint8_t* outputs[1] = {reinterpret_cast<uint8_t*>(out.data())};
   const uint32_t range[2] = {0, 6};
   test::expectRuntimeError([&] { DataBlock::uncompressRange(block.handle, range, outputs, 0, nullptr, nullptr, 0, types, ids, 1); }, "XX001",
                            slotCorrupt);
   // Rows before the bad one are written, later ones are not.
   EXPECT_EQ(std::string(out[3].data(), out[3].length()), *rows[3]);
   EXPECT_TRUE(out[4].isNullMarker());
   EXPECT_TRUE(out[5].isNullMarker());
   // A list that does not use row 4 reads no bad slot.
   const uint32_t listed[2] = {1, 5};
   const DataBlock::RowList list{listed, listed + 2};
   DataBlock::gatherSelected(block.handle, &list, outputs, 0, nullptr, nullptr, 0, types, ids, 1);
   EXPECT_EQ(std::string(out[1].data(), out[1].length()), *rows[5]);
   test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
   DataBlock::uncompressRange(block.handle, range, outputs, 0, nullptr, nullptr, 0, types, ids, 1);
   EXPECT_EQ(out[4].length(), 0u);
   EXPECT_EQ(std::string(out[5].data(), out[5].length()), *rows[5]);
}

// The one slot of a single-value string column is checked before the first row, even for no rows.
TEST(ColumnDecodingTest, TheSingleSlotOfAStringColumnIsCheckedForAnEmptyRange) {
   Type type(TypeTag::Varchar, false);
   std::vector<std::optional<std::string>> rows(3, std::string("one value longer than twelve bytes"));
   for (uint32_t kind : {0u, 50u}) {
      SCOPED_TRACE(kind);
      test::ScopedSetting<bool> withoutSummary(datablockEnableSingleWithoutSma, true);
      test::PackedBlock block = test::packColumns({test::makeStringColumn(type, rows)}, false, 3, DataBlock::TupleOrder::Keep, 0, 0, kindOnly(kind));
      DataBlock::ColumnView view = block.column(0);
      ASSERT_EQ(view.kind, kind);
      // The slot's offset now points past the string data.
      uint8_t* slot = const_cast<uint8_t*>(kind == 0 ? view.summary.start : view.data.start);
      const uint64_t beyond = view.stringData.size;
      std::memcpy(slot + 8, &beyond, 8);
      const uint32_t ids[1] = {0};
      const uint32_t empty[2] = {1, 1};
      RuntimeString out;
      uint8_t* outputs[1] = {reinterpret_cast<uint8_t*>(&out)};
      test::expectRuntimeError([&] { DataBlock::uncompressRange(block.handle, empty, outputs, 0, nullptr, nullptr, 0, &type, ids, 1); }, "XX001",
                               hugeSlotCorrupt);
      const DataBlock::RowList none{empty, empty};
      test::expectRuntimeError([&] { DataBlock::gatherSelected(block.handle, &none, outputs, 0, nullptr, nullptr, 0, &type, ids, 1); }, "XX001",
                               hugeSlotCorrupt);
      Type nullable = type.withNullable(true);
      uint8_t nulls = 0xFF;
      const uint32_t bits[1] = {0};
      test::expectRuntimeError([&] { DataBlock::extractNullIndicators(block.handle, empty, &nulls, bits, 1, &nullable, ids, 1); }, "XX001",
                               hugeSlotCorrupt);
   }
}

// Kind 23's NULL slot has the length and the offset all ones; a slot with only the length all ones is a value whose
// bytes lie outside the string data.
TEST(ColumnDecodingTest, ALengthOfAllOnesAloneIsNoNullSlot) {
   Type type(TypeTag::Varchar, true);
   std::vector<std::optional<std::string>> rows{std::string("first"), std::nullopt, std::string("third")};
   test::PackedBlock block = test::packColumns({test::makeStringColumn(type, rows)}, false, 3, DataBlock::TupleOrder::Keep, 0, 0, kindOnly(23));
   DataBlock::ColumnView view = block.column(0);
   ASSERT_EQ(view.kind, 23u);
   const uint32_t allOnes = ~uint32_t{0};
   std::memcpy(const_cast<uint8_t*>(view.data.start) + 2 * 16, &allOnes, 4);
   const uint32_t ids[1] = {0};
   const uint32_t bits[1] = {0};
   const uint32_t range[2] = {0, 3};
   std::vector<uint8_t> nulls(3);
   test::expectRuntimeError([&] { DataBlock::extractNullIndicators(block.handle, range, nulls.data(), bits, 1, &type, ids, 1); }, "XX001",
                            hugeSlotCorrupt);
   test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
   DataBlock::extractNullIndicators(block.handle, range, nulls.data(), bits, 1, &type, ids, 1);
   EXPECT_EQ(nulls, (std::vector<uint8_t>{0, 1, 0}));
}

// Dictionary codes beyond the dictionary, listed rows beyond the block and type tags beyond the last raise XX001 with
// the setting on; with it off the reads stay inside the block.
TEST(ColumnDecodingTest, CodesRowsAndTypeTagsAreCheckedAndReadsStayInsideWithoutTheSetting) {
   Type type(TypeTag::Integer, true);
   std::vector<std::optional<int32_t>> rows;
   for (int32_t i = 0; i < 300; ++i) rows.emplace_back(i % 7 == 0 ? std::nullopt : std::optional(i % 20));
   test::PackedBlock block = test::packColumns({test::makeColumn<int32_t>(type, rows)}, false, 300, DataBlock::TupleOrder::Keep, 0, 0,
                                               test::schemeOnly(static_cast<int>(CompressionScheme::Dictionary)));
   DataBlock::ColumnView view = block.column(0);
   // 8-bit codes of a nullable dictionary of the column's values.
   ASSERT_TRUE(view.kind == 13 || view.kind == 40) << view.kind;
   const_cast<uint8_t*>(view.data.start)[1] = 0xF0;
   const uint32_t nullBits[1] = {0};
   const uint32_t ids[1] = {0};
   std::vector<int32_t> out(300, -1);
   std::vector<uint8_t> nulls(300);
   uint8_t* outputs[1] = {reinterpret_cast<uint8_t*>(out.data())};
   const uint32_t range[2] = {0, 300};
   const uint32_t beyond[3] = {2, 300, 5};
   const DataBlock::RowList list{beyond, beyond + 3};
   Type badTag = type;
   std::memset(reinterpret_cast<uint8_t*>(&badTag) + 6, 70, 1);
   struct Case {
      const char* name;
      std::function<void()> run;
      const char* tag;
   };
   const Case cases[] = {
      {"a code beyond the dictionary",
       [&] { DataBlock::uncompressRange(block.handle, range, outputs, 0, nulls.data(), nullBits, 1, &type, ids, 1); },
       "ObjectStore.BlockPartition.DataBlock.DictionaryCode"},
      {"its NULL indicator",
       [&] { DataBlock::extractNullIndicators(block.handle, range, nulls.data(), nullBits, 1, &type, ids, 1); },
       "ObjectStore.BlockPartition.DataBlock.DictionaryCode"},
      {"a listed row beyond the block",
       [&] { DataBlock::gatherSelected(block.handle, &list, outputs, 0, nulls.data(), nullBits, 1, &type, ids, 1); },
       "ObjectStore.BlockPartition.DataBlock.TupleCount"},
      {"a type tag beyond the last",
       [&] { DataBlock::uncompressRange(block.handle, range, outputs, 0, nulls.data(), nullBits, 1, &badTag, ids, 1); },
       "ObjectStore.BlockPartition.DataBlock.TypeTag"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      test::expectRuntimeError(c.run, "XX001", corruption(c.tag));
      test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
      std::fill(out.begin(), out.end(), -1);
      c.run();
   }
   {
      test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
      std::fill(out.begin(), out.end(), -1);
      DataBlock::uncompressRange(block.handle, range, outputs, 0, nulls.data(), nullBits, 1, &type, ids, 1);
      EXPECT_EQ(out[2], 2);
      EXPECT_EQ(nulls[0], 1);
      // The bad code reads as code 0, NULL here.
      EXPECT_EQ(nulls[1], 1);
      DataBlock::gatherSelected(block.handle, &list, outputs, 0, nulls.data(), nullBits, 1, &type, ids, 1);
      EXPECT_EQ(out[0], 2);
      EXPECT_EQ(out[2], 5);
   }
}

// The list and null-area conventions shared by the three readers.
TEST(ColumnDecodingTest, ColumnsAreTakenByIdAndTheNullAreaIsClearedOnceForNullableColumns) {
   std::vector<test::TestColumn> columns;
   for (int c = 0; c < 5; ++c) {
      std::vector<std::optional<int64_t>> rows;
      for (int i = 0; i < 50; ++i) rows.emplace_back(c % 2 && i % 4 == 1 ? std::nullopt : std::optional<int64_t>(c * 1000 + i));
      columns.push_back(test::makeColumn<int64_t>(Type(TypeTag::BigInt, c % 2 == 1), rows));
   }
   test::PackedBlock block = test::packColumns(columns, true, 50);
   std::vector<Type> types;
   for (const auto& column : columns) types.push_back(column.type);
   const uint32_t nullBits[5] = {0xFFFFFFFF, 3, 0xFFFFFFFF, 12, 0xFFFFFFFF};
   // Columns 4 then 1: entry 0 of the outputs belongs to column 4.
   {
      const uint32_t ids[2] = {4, 1};
      std::vector<int64_t> four(8, -1), one(8, -1);
      uint8_t* outputs[2] = {reinterpret_cast<uint8_t*>(four.data()), reinterpret_cast<uint8_t*>(one.data())};
      std::vector<uint8_t> nulls(16, 0xFF);
      const uint32_t range[2] = {0, 3};
      DataBlock::uncompressRange(block.handle, range, outputs, 5, nulls.data(), nullBits, 2, types.data(), ids, 2);
      EXPECT_EQ(four[5], 4000);
      EXPECT_EQ(four[7], 4002);
      EXPECT_EQ(one[5], 1000);
      // Row 1 of column 1 is NULL: its bit, and an empty value where a value of the buffer was.
      EXPECT_EQ(one[6], 0);
      EXPECT_EQ(nulls[12], 0x08);
      EXPECT_EQ(nulls[13], 0);
      EXPECT_EQ(nulls[10], 0);
      EXPECT_EQ(nulls[9], 0xFF);
   }
   // Only columns without NULLs: no null area is needed, and a given one is left alone.
   {
      const uint32_t ids[2] = {0, 2};
      std::vector<int64_t> zero(4), two(4);
      uint8_t* outputs[2] = {reinterpret_cast<uint8_t*>(zero.data()), reinterpret_cast<uint8_t*>(two.data())};
      const uint32_t listed[2] = {7, 9};
      const DataBlock::RowList list{listed, listed + 2};
      DataBlock::gatherSelected(block.handle, &list, outputs, 0, nullptr, nullBits, 2, types.data(), ids, 2);
      EXPECT_EQ(two[1], 2009);
      std::vector<uint8_t> nulls(8, 0x5A);
      const uint32_t range[2] = {7, 10};
      DataBlock::extractNullIndicators(block.handle, range, nulls.data(), nullBits, 2, types.data(), ids, 2);
      EXPECT_EQ(std::count(nulls.begin(), nulls.end(), 0x5A), 8);
   }
   // Two nullable columns: the area is cleared before the first, and its bits stay when the second is read.
   {
      const uint32_t ids[3] = {1, 0, 3};
      std::vector<uint8_t> nulls(8, 0xFF);
      const uint32_t range[2] = {1, 5};
      DataBlock::extractNullIndicators(block.handle, range, nulls.data(), nullBits, 2, types.data(), ids, 3);
      EXPECT_EQ(nulls[0], 0x08);
      EXPECT_EQ(nulls[1], 0x10);
      for (int i = 2; i < 8; ++i) EXPECT_EQ(nulls[i], 0) << i;
      // An empty range writes nothing.
      std::vector<uint8_t> untouched(2, 0xFF);
      const uint32_t empty[2] = {4, 4};
      DataBlock::extractNullIndicators(block.handle, empty, untouched.data(), nullBits, 2, types.data(), ids, 3);
      DataBlock::uncompressRange(block.handle, empty, nullptr, 0, untouched.data(), nullBits, 2, types.data(), ids, 0);
      EXPECT_EQ(untouched[0], 0xFF);
   }
}

}
}
