// Round trips of random columns of every fixed-size storage type through every scheme that can
// store them: each stored column is decoded by the rules of its kind and compared with its rows, and
// so are the values of its rows' codes where its compression keeps codes.
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/SingleValueCompression.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>

namespace norda {
namespace {

using test::readValue;

bool nullableKind(CompressionKind kind) {
   static const std::set<CompressionKind> kinds{12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 30, 31, 32, 33, 34, 35, 40, 41, 42, 43, 47, 48, 49, 51};
   return kinds.count(kind) != 0;
}

// The code width in bits of a dictionary kind.
unsigned codeBits(CompressionKind kind) {
   for (auto [bits, kinds] : {std::pair{8u, std::set<CompressionKind>{1, 4, 13, 16, 36, 40}}, {16u, {2, 5, 14, 17, 37, 41}},
                              {32u, {3, 6, 15, 18, 38, 42}}, {1u, {24, 27, 30, 33, 44, 47}}, {2u, {25, 28, 31, 34, 45, 48}},
                              {4u, {26, 29, 32, 35, 46, 49}}})
      if (kinds.count(kind)) return bits;
   return 0;
}

uint32_t readCode(const uint8_t* data, uint32_t row, unsigned bits) {
   if (bits >= 8) {
      uint32_t code = 0;
      std::memcpy(&code, data + uint64_t{row} * (bits / 8), bits / 8);
      return code;
   }
   unsigned perByte = 8 / bits;
   return (data[row / perByte] >> (8 - bits - bits * (row % perByte))) & ((1u << bits) - 1);
}

// Row i of a stored column of T, by the rules of its kind.
template <class T>
std::optional<T> decodeRow(const DataBlock::ColumnView& column, uint32_t row) {
   CompressionKind kind = column.kind;
   bool nullable = nullableKind(kind);
   bool small = kind >= 36 && kind <= 49;
   if (kind == 12 || kind == 51) return std::nullopt;
   if (kind == 0) return readValue<T>(column.summary.start);
   if (kind == 50) return readValue<T>(column.data.start);
   T min = readValue<T>(column.summary.start);
   if ((kind >= 7 && kind <= 9) || (kind >= 19 && kind <= 21)) {
      unsigned width = 1u << (kind >= 19 ? kind - 19 : kind - 7);
      uint64_t entry = 0;
      std::memcpy(&entry, column.data.start + uint64_t{row} * width, width);
      if (nullable && entry == 0) return std::nullopt;
      if constexpr (std::is_integral_v<T>) return static_cast<T>(static_cast<uint64_t>(min) + entry - (nullable ? 1 : 0));
      return std::nullopt;
   }
   if (kind == 10 || kind == 11 || kind == 22 || kind == 23 || kind == 39 || kind == 43) {
      T value;
      if constexpr (std::is_same_v<T, double>) {
         value = small ? readValue<float>(column.data.start + 4 * row) : readValue<double>(column.data.start + 8 * row);
      } else {
         value = readValue<T>(column.data.start + uint64_t{row} * sizeof(T));
      }
      if (nullable && std::memcmp(&value, column.summary.start + TypeInfo<T>::smaSize, sizeof(T)) == 0) return std::nullopt;
      return value;
   }
   uint32_t code = readCode(column.data.start, row, codeBits(kind));
   if (nullable && code == 0) return std::nullopt;
   if constexpr (std::is_same_v<T, double>)
      if (small) return readValue<float>(column.dictionary.start + 4 * code);
   return readValue<T>(column.dictionary.start + uint64_t{code} * sizeof(T));
}

template <class T>
bool sameRow(const std::optional<T>& left, const std::optional<T>& right) {
   if (!left || !right) return !left && !right;
   if constexpr (std::is_same_v<T, double>) return TypeInfo<double>::equal(*left, *right);
   return std::memcmp(&*left, &*right, sizeof(T)) == 0;
}

template <class T>
T randomValue(std::mt19937_64& random, uint64_t spread) {
   uint64_t bits = random() % spread;
   if constexpr (std::is_same_v<T, double>) return static_cast<double>(bits) / 4;
   else if constexpr (std::is_same_v<T, data128_t>) return data128_t{bits, bits * 3};
   else return static_cast<T>(bits - spread / 2);
}

// The row lists a block scan decodes: every row through the range entry, and as selections the odd rows, the rows from
// the third on (one run), every row with the first one again in second place (a list whose ends look like a run), the
// rows from the fifth on but every 37th (a stretch a restriction thinned), every third row (too sparse to decode the
// rows between), and the rows from the tenth on with the first nine after the first (rows before the list's first).
enum class Selection { All, Odd, RunFromThird, FirstTwice, Thinned, EveryThird, EarlierInside };
constexpr Selection selections[] = {Selection::All,     Selection::Odd,        Selection::RunFromThird, Selection::FirstTwice,
                                    Selection::Thinned, Selection::EveryThird, Selection::EarlierInside};

std::vector<uint32_t> selectedRows(Selection selection, uint32_t rows) {
   std::vector<uint32_t> list;
   const uint32_t first = selection == Selection::Odd ? 1 : selection == Selection::RunFromThird ? 2 : selection == Selection::Thinned ? 4 : 0;
   const uint32_t step = selection == Selection::Odd ? 2 : selection == Selection::EveryThird ? 3 : 1;
   for (uint32_t i = first; i < rows; i += step)
      if (selection != Selection::Thinned || i % 37 != 0) list.push_back(i);
   if (selection == Selection::FirstTwice && rows > 1) list[1] = 0;
   if (selection == Selection::EarlierInside && rows > 9) std::rotate(list.begin(), list.begin() + 9, list.begin() + 10);
   return list;
}

// Column c of the block as the block scan decodes the selection, each row with its null bit (bit c of the row's null byte).
template <class T>
std::vector<std::optional<T>> scannedRows(const test::PackedBlock& block, uint32_t c, uint32_t rows, Type type, Selection selection) {
   std::vector<Type> types(2, type);
   std::vector<uint32_t> list = selectedRows(selection, rows);
   std::vector<T> values(list.size());
   std::vector<uint8_t> nulls(list.size(), 0xA5);
   uint8_t* column = reinterpret_cast<uint8_t*>(values.data());
   uint32_t nullBits[] = {0, 1};
   uint32_t attributes[] = {c};
   const uint32_t range[2] = {0, rows};
   const DataBlock::RowList listed{list.data(), list.data() + list.size()};
   if (selection == Selection::All)
      DataBlock::uncompressRange(block.handle, range, &column, 0, nulls.data(), nullBits, 1, types.data(), attributes, 1);
   else
      DataBlock::gatherSelected(block.handle, &listed, &column, 0, nulls.data(), nullBits, 1, types.data(), attributes, 1);
   // The null bytes of a column without NULLs are not touched.
   if (!type.isNullable()) {
      EXPECT_EQ(std::count(nulls.begin(), nulls.end(), 0xA5), static_cast<ptrdiff_t>(list.size()));
   }
   std::vector<std::optional<T>> result;
   for (size_t i = 0; i < list.size(); ++i)
      result.push_back(type.isNullable() && nulls[i] >> c & 1 ? std::nullopt : std::optional<T>(values[i]));
   return result;
}

// Column c of the block through the codes of the selection's rows (every row through the range entry, the other
// selections as lists): each row's code and the value the code stands for; empty when the column keeps no codes,
// which only compressions without code scans may do.
template <class T>
std::optional<std::vector<std::optional<T>>> codedRows(const test::PackedBlock& block, uint32_t c, uint32_t rows, Type type,
                                                      Selection selection) {
   uint32_t codeCount = DataBlockScan::codeCount(block.handle, c, type);
   const DataBlock::CompressorBase* compressor = CompressorRegistry::instance().getCompressor(block.column(c).kind, type.getBasicType());
   EXPECT_EQ(codeCount != 0, compressor->supportsCodeScan()) << "kind " << block.column(c).kind;
   if (!codeCount) return std::nullopt;
   std::vector<uint32_t> list = selectedRows(selection, rows);
   std::vector<uint32_t> codes(list.size());
   if (selection == Selection::All)
      DataBlockScan::readCodeRange(block.handle, c, type, 0, rows, codes.data());
   else
      DataBlockScan::readCodes(block.handle, c, type, list.data(), static_cast<uint32_t>(list.size()), codes.data());
   std::vector<T> values(codeCount);
   std::vector<uint8_t> nulls(codeCount);
   DataBlockScan::decodeCodes(block.handle, c, type, 0, codeCount, reinterpret_cast<uint8_t*>(values.data()), nulls.data());
   std::vector<std::optional<T>> result;
   for (uint32_t code : codes) {
      EXPECT_LT(code, codeCount);
      result.push_back(nulls.at(code) ? std::nullopt : std::optional<T>(values.at(code)));
   }
   return result;
}

// The rows the block scan should give for scannedRows.
template <class V>
std::vector<V> expectedRows(const std::vector<V>& values, Selection selection) {
   std::vector<V> expected;
   for (uint32_t row : selectedRows(selection, static_cast<uint32_t>(values.size()))) expected.push_back(values[row]);
   return expected;
}

// Columns of few and of many distinct values, with and without NULLs, all-NULL and constant ones,
// each through every scheme, in both layouts.
template <class T>
void roundTripType(Type type, std::set<CompressionKind>& seen, std::set<CompressionKind>& codedKinds) {
   norda::test::TestSeed seed(17);
   std::mt19937_64 random(seed.value);
   for (auto [rows, spread, nullEvery] : {std::tuple<uint32_t, uint64_t, uint32_t>{1, 1, 0}, {9, 2, 3}, {300, 16, 0}, {1000, 200, 7},
                                          {5000, 70000, 0}, {64, 1, 1}, {33, 1, 0}}) {
      std::vector<std::optional<T>> values;
      for (uint32_t i = 0; i < rows; ++i)
         values.push_back(nullEvery && i % nullEvery == 0 ? std::nullopt : std::optional<T>(randomValue<T>(random, spread)));
      test::TestColumn column = test::makeColumn<T>(type, values);
      for (int scheme = 0; scheme < 4; ++scheme) {
         bool offered = false;
         auto chooser = [&](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
            for (uint32_t j = 0; j < count; ++j) offered = offered || candidates[j]->getScheme() == scheme;
            return offered ? test::schemeOnly(scheme)(candidates, costs, count) : DataBlock::chooseCheapestCompressor(candidates, costs, count);
         };
         for (bool separate : {false, true}) {
            test::PackedBlock block = test::packColumns({column, column}, separate, rows, DataBlock::TupleOrder::Keep, 0, 0, chooser);
            for (uint32_t c = 0; c < 2; ++c) {
               DataBlock::ColumnView stored = block.column(c);
               seen.insert(stored.kind);
               for (uint32_t i = 0; i < rows; ++i)
                  ASSERT_TRUE(sameRow(decodeRow<T>(stored, i), values[i])) << "kind " << stored.kind << " row " << i << " of " << rows;
               for (Selection selection : selections) {
                  auto scanned = scannedRows<T>(block, c, rows, type, selection);
                  auto expected = expectedRows(values, selection);
                  ASSERT_EQ(scanned.size(), expected.size());
                  for (size_t i = 0; i < scanned.size(); ++i)
                     ASSERT_TRUE(sameRow(scanned[i], expected[i])) << "scan of kind " << stored.kind << " row " << i << " of " << rows << " selection " << static_cast<int>(selection);
               }
               for (Selection selection : selections) {
                  auto coded = codedRows<T>(block, c, rows, type, selection);
                  if (!coded) break;
                  codedKinds.insert(stored.kind);
                  auto expected = expectedRows(values, selection);
                  ASSERT_EQ(coded->size(), expected.size());
                  for (size_t i = 0; i < expected.size(); ++i)
                     ASSERT_TRUE(sameRow((*coded)[i], expected[i])) << "codes of kind " << stored.kind << " row " << i << " of " << rows << " selection " << static_cast<int>(selection);
               }
            }
         }
      }
   }
}

TEST(RoundTripTest, EveryFixedSizeTypeThroughEveryScheme) {
   std::set<CompressionKind> seen, coded;
   roundTripType<uint8_t>(Type(TypeTag::Bool, true), seen, coded);
   roundTripType<int16_t>(Type(TypeTag::SmallInt, true), seen, coded);
   roundTripType<uint32_t>(Type(TypeTag::Date, true), seen, coded);
   roundTripType<int32_t>(Type(TypeTag::Integer, true), seen, coded);
   roundTripType<uint64_t>(Type(TypeTag::Timestamp, true), seen, coded);
   roundTripType<int64_t>(Type(TypeTag::BigInt, true), seen, coded);
   roundTripType<double>(Type(TypeTag::Double, true), seen, coded);
   roundTripType<data128_t>(Type(TypeTag::UUID, true), seen, coded);
   {
      test::ScopedSetting<bool> withSma(datablockEnableSingleWithoutSma, false);
      roundTripType<int32_t>(Type(TypeTag::Integer, true), seen, coded);
   }
   // Every scheme with and without NULLs, packed and whole codes, and the float form were stored.
   const std::set<CompressionKind> expected{0, 1, 2, 7, 8, 9, 10, 12, 13, 19, 20, 22, 24, 26, 30, 31, 39, 43, 44, 47, 50, 51};
   EXPECT_TRUE(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()));
   // Single values, dictionaries of every code width with and without NULLs and 8-bit offsets were read by their codes.
   const std::set<CompressionKind> expectedCoded{0, 1, 2, 7, 12, 13, 19, 24, 26, 30, 31, 44, 47, 50, 51};
   EXPECT_TRUE(std::includes(coded.begin(), coded.end(), expectedCoded.begin(), expectedCoded.end()));
}

// The string format of a string column's kind: 0 small, 1 standard, 2 huge.
int formatOf(CompressionKind kind) {
   if ((kind >= 36 && kind <= 49)) return 0;
   static const std::set<CompressionKind> huge{4, 5, 6, 11, 16, 17, 18, 23, 27, 28, 29, 33, 34, 35};
   return huge.count(kind) ? 2 : 1;
}

std::optional<std::string> decodeSlot(int format, const uint8_t* slot, const DataBlock::Area& strings, bool nullSlots) {
   using Formats = TypeInfo<RuntimeString>;
   auto decode = [&]<class Format>(Format*) -> std::optional<std::string> {
      if (nullSlots && Format::isNull(slot)) return std::nullopt;
      return std::string(Format::decode(slot, strings.start, strings.size));
   };
   if (format == 0) return decode(static_cast<Formats::SmallFormat*>(nullptr));
   if (format == 1) return decode(static_cast<Formats::StandardFormat*>(nullptr));
   return decode(static_cast<InternalFormatHuge*>(nullptr));
}

std::optional<std::string> decodeStringRow(const DataBlock::ColumnView& column, uint32_t row) {
   CompressionKind kind = column.kind;
   if (kind == 12 || kind == 51) return std::nullopt;
   if (kind == 0) return decodeSlot(2, column.summary.start, column.stringData, false);
   if (kind == 50) return decodeSlot(2, column.data.start, column.stringData, false);
   int format = formatOf(kind);
   unsigned slotBytes = format == 0 ? 4 : format == 1 ? 8 : 16;
   if (kind == 10 || kind == 11 || kind == 22 || kind == 23 || kind == 39 || kind == 43)
      return decodeSlot(format, column.data.start + uint64_t{row} * slotBytes, column.stringData, nullableKind(kind));
   uint32_t code = readCode(column.data.start, row, codeBits(kind));
   if (nullableKind(kind) && code == 0) return std::nullopt;
   return decodeSlot(format, column.dictionary.start + uint64_t{code} * slotBytes, column.stringData, false);
}

TEST(RoundTripTest, StringsThroughEverySchemeAndFormat) {
   norda::test::TestSeed seed(23);
   std::mt19937_64 random(seed.value);
   std::set<CompressionKind> seen;
   // 1000 rows of 250 strings: a scan of all rows decodes the dictionary once for its batch, a scan of
   // every other row (fewer than two per entry) decodes row by row.
   for (auto [rows, distinct, nullEvery] : {std::tuple<uint32_t, uint32_t, uint32_t>{1, 1, 0}, {7, 1, 2}, {40, 3, 5}, {500, 300, 0},
                                            {64, 1, 1}, {1000, 250, 9}}) {
      std::vector<std::string> pool;
      for (uint32_t i = 0; i < distinct; ++i) pool.push_back(std::string(random() % 30, static_cast<char>('a' + random() % 26)) + std::to_string(i));
      std::vector<std::optional<std::string>> values;
      for (uint32_t i = 0; i < rows; ++i)
         values.push_back(nullEvery && i % nullEvery == 0 ? std::nullopt : std::optional(pool[random() % distinct]));
      test::TestColumn column = test::makeStringColumn(Type(TypeTag::Varchar, true), values);
      for (int scheme : {0, 1, 3}) {
         for (int format = 0; format < 3; ++format) {
            // The cheapest candidate of the scheme in the format, else whatever the default takes.
            auto chooser = [&](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
               std::optional<uint32_t> best;
               for (uint32_t j = 0; j < count; ++j) {
                  bool fits = candidates[j]->getScheme() == scheme && (scheme == 0 || formatOf(candidates[j]->getKind()) == format);
                  if (fits && (!best || costs[j] < costs[*best])) best = j;
               }
               return best ? *best : DataBlock::chooseCheapestCompressor(candidates, costs, count);
            };
            for (bool separate : {false, true}) {
               test::PackedBlock block = test::packColumns({column, column}, separate, rows, DataBlock::TupleOrder::Keep, 0, 0, chooser);
               for (uint32_t c = 0; c < 2; ++c) {
                  DataBlock::ColumnView stored = block.column(c);
                  seen.insert(stored.kind);
                  for (uint32_t i = 0; i < rows; ++i) ASSERT_EQ(decodeStringRow(stored, i), values[i]) << "kind " << stored.kind << " row " << i;
                  for (Selection selection : selections) {
                     auto coded = codedRows<RuntimeString>(block, c, rows, Type(TypeTag::Varchar, true), selection);
                     if (!coded) break;
                     auto expected = expectedRows(values, selection);
                     ASSERT_EQ(coded->size(), expected.size());
                     for (size_t i = 0; i < expected.size(); ++i) {
                        const auto& value = (*coded)[i];
                        ASSERT_EQ(value ? std::optional(std::string(value->data(), value->length())) : std::nullopt, expected[i])
                           << "codes of kind " << stored.kind << " row " << i << " selection " << static_cast<int>(selection);
                     }
                  }
                  for (Selection selection : selections) {
                     auto scanned = scannedRows<RuntimeString>(block, c, rows, Type(TypeTag::Varchar, true), selection);
                     auto expected = expectedRows(values, selection);
                     ASSERT_EQ(scanned.size(), expected.size());
                     for (size_t i = 0; i < scanned.size(); ++i) {
                        auto text = scanned[i] ? std::optional(std::string(scanned[i]->data(), scanned[i]->length())) : std::nullopt;
                        ASSERT_EQ(text, expected[i]) << "scan of kind " << stored.kind << " row " << i;
                     }
                  }
               }
            }
         }
      }
   }
   // Every format of uncompressed and dictionary storage, with and without NULLs, and single values.
   const std::set<CompressionKind> expected{1, 4, 10, 11, 22, 23, 24, 27, 30, 33, 36, 39, 43, 44, 47, 50, 51};
   EXPECT_TRUE(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()));
}

}
}
