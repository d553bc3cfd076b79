// Restrictions under collations on packed blocks, through the preparation and both matchers (range scans with
// output room of 1, 3 and 1024 rows, refinement of scattered selections), against a naive test of each row's
// source value: string blocks ordered by no collation, by a case-insensitive one and by a linguistic one, each
// restricted under no collation, the column's and another, at the lengths where the slot formats change (3, 4,
// 11, 12, 13 bytes), over dictionaries of 1- to 16-bit codes and every slot kind, with NULLs and damaged slots;
// character(1) dictionaries under collations; UUIDs and intervals, which a collation does not change.
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/storage/PhysicalIntegrity.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"
#include "test/rts/datablock/WideRestrictionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

using K = ScanRestriction;
using Rows = std::vector<std::optional<std::string>>;

const Type text(TypeTag::Varchar, true);
const Collator* caseInsensitive() { return StringRuntime::getCollationInfo("de_CI"); }
const Collator* linguistic() { return StringRuntime::getCollationInfo("en_US"); }

// Distinct values around the slot formats' length borders, in cases and accents that the collations order
// differently from their bytes.
const std::vector<std::string>& words() {
   static const std::vector<std::string> list{"",          "a",          "B",           "abc",           "ABC",          "abcd",
                                              "Abcd",      "\xc3\xa4" "bc", "abcdefghijk", "ABCDEFGHIJK",   "abcdefghijkl", "abcdefghijkL",
                                              "abcdefghijklm", "Abcdefghijklm", "zebra",   "Zebra",         "a rather long value", "z"};
   return list;
}

// The rows: count of them over the first distinct words, every nullEvery-th row NULL (0: none).
Rows rowsOf(uint32_t count, size_t distinct, uint32_t nullEvery) {
   Rows rows;
   for (uint32_t i = 0; i < count; ++i) {
      if (nullEvery && i % nullEvery == 0) {
         rows.push_back(std::nullopt);
      } else if (distinct <= words().size()) {
         rows.push_back(words()[(i * 7 + i / 5) % distinct]);
      } else {
         // More values than the word list: numbered variants of it, so that codes need 8 or 16 bits.
         const uint32_t k = (i * 7919) % distinct;
         rows.push_back(words()[k % words().size()] + std::to_string(k));
      }
   }
   return rows;
}

ScanRestriction restrictionOf(uint8_t kind, const std::string& value, const std::string& value2, const Collator* collator) {
   ScanRestriction r;
   std::memset(static_cast<void*>(&r), 0, sizeof r);
   r.kind = kind;
   r.collator = collator;
   const RuntimeString a = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
   const RuntimeString b = RuntimeString::view(value2.data(), static_cast<uint32_t>(value2.size()));
   std::memcpy(r.value1, &a, sizeof a);
   std::memcpy(r.value2, &b, sizeof b);
   return r;
}

// Whether a value whose orders against the lower and upper constant are low and high (below, at or above 0)
// passes the restriction kind.
bool orderPasses(uint8_t kind, int low, int high) {
   switch (kind) {
      case K::Equal: return low == 0;
      case K::Less: return low < 0;
      case K::LessEqual: return low <= 0;
      case K::Greater: return low > 0;
      case K::GreaterEqual: return low >= 0;
      case K::BetweenClosed: return low >= 0 && high <= 0;
      case K::BetweenLeftOpen: return low > 0 && high <= 0;
      case K::BetweenRightOpen: return low >= 0 && high < 0;
      default: return low > 0 && high < 0;
   }
}

// The naive test: the row's source string against the constants under the restriction's collation.
bool naiveKeeps(const std::optional<std::string>& row, uint8_t kind, const std::string& low, const std::string& high,
                const Collator* collator) {
   if (!row) return false;
   auto order = [&](const std::string& constant) {
      return StringRuntime::cmpStringWithCollation(RuntimeString::view(row->data(), static_cast<uint32_t>(row->size())),
                                                   RuntimeString::view(constant.data(), static_cast<uint32_t>(constant.size())), collator);
   };
   return orderPasses(kind, order(low), order(high));
}

// One restriction's scan state, giving back the entry byte map its preparation may attach.
struct ScanState {
   std::vector<uint64_t> words = std::vector<uint64_t>(RestrictionScanState::bytes(1) / 8);
   MemoryRegion& region;
   explicit ScanState(MemoryRegion& region) : region(region) {
      get().queryState = get().threadState = nullptr;
      get().databaseVersion = 1;
      get().restrictionStates()[0].entryByteMap = nullptr;
      get().restrictionStates()[0].entryByteMapCapacity = 0;
   }
   ~ScanState() {
      ScanRestrictionState& s = get().restrictionStates()[0];
      if (s.entryByteMap) region.deallocateLocked(s.entryByteMap, s.entryByteMapCapacity);
   }
   RestrictionScanState& get() { return *reinterpret_cast<RestrictionScanState*>(words.data()); }
};

struct Layout {
   const char* name;
   size_t distinct;
   uint32_t nullEvery;
   int scheme;
   // The kind the column must have; none: the cheapest of the scheme.
   std::optional<CompressionKind> kind = std::nullopt;
};

// The chooser of the layout's kind, or of the cheapest candidate of its scheme.
DataBlock::CompressorChooser chooserOf(const Layout& layout) {
   if (!layout.kind) return test::schemeOnly(layout.scheme);
   const CompressionKind kind = *layout.kind;
   return [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == kind) return j;
      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
   };
}

TEST(CollatedRestrictionMatchingTest, MatchersKeepTheRowsTheNaiveTestKeeps) {
   constexpr uint32_t rowCount = 2500;
   const int dictionary = static_cast<int>(CompressionScheme::Dictionary), uncompressed = static_cast<int>(CompressionScheme::Uncompressed);
   const Layout layouts[] = {
      {"1-bit codes", 2, 0, dictionary},        {"2-bit codes with NULL", 3, 9, dictionary}, {"4-bit codes", 12, 0, dictionary},
      {"8-bit codes with NULL", 18, 7, dictionary}, {"8-bit numbered codes", 200, 0, dictionary}, {"16-bit codes with NULL", 1200, 11, dictionary},
      {"uncompressed", 18, 0, uncompressed},    {"uncompressed with NULL", 300, 5, uncompressed},
      {"4-byte slots", 18, 0, uncompressed, 39}, {"8-byte slots", 300, 0, uncompressed, 10}, {"16-byte slots", 18, 0, uncompressed, 11},
      {"4-byte slots with NULL", 18, 13, uncompressed, 43}, {"8-byte slots with NULL", 18, 13, uncompressed, 22},
      {"16-byte slots with NULL", 300, 13, uncompressed, 23},
   };
   const Collator* orders[] = {nullptr, caseInsensitive(), linguistic()};
   const std::vector<std::string> constants = {"", "abc", "ABC", "abcd", "abcdefghijkl", "abcdefghijklm", "b", "\xc3\xa4", "zebra", "zzz"};
   test::UnlimitedMemoryRegion region;
   std::mt19937 random(105);
   for (const Layout& layout : layouts)
      for (const Collator* columnOrder : orders) {
         const Rows rows = rowsOf(rowCount, layout.distinct, layout.nullEvery);
         const std::vector<test::TestColumn> source = {test::makeStringColumn(text, rows, columnOrder)};
         test::PackedBlock block = test::packColumns(source, false, rowCount, DataBlock::TupleOrder::Keep, 1, 0, chooserOf(layout));
         if (layout.kind) {
            ASSERT_EQ(block.column(0).kind, *layout.kind) << layout.name;
         }
         const Collator* blockCollators[] = {columnOrder};
         for (const Collator* restrictionOrder : orders)
            for (uint8_t kind = K::Equal; kind <= K::BetweenOpen; ++kind) {
               if (kind == K::EqualOrIsNull) continue;
               for (size_t c = 0; c < constants.size(); ++c) {
                  const std::string& low = constants[c];
                  const std::string& high = constants[(c * 3 + 4) % constants.size()];
                  const ScanRestriction r = restrictionOf(kind, low, high, restrictionOrder);
                  std::vector<uint32_t> expected;
                  for (uint32_t row = 0; row < rowCount; ++row)
                     if (naiveKeeps(rows[row], kind, low, high, restrictionOrder)) expected.push_back(row);
                  const std::string what = std::string(layout.name) + " block order " + (columnOrder ? "collated" : "bytes") + " restriction " +
                                           (restrictionOrder == columnOrder ? "the block's" : restrictionOrder ? "another collation" : "bytes") +
                                           " kind " + std::to_string(kind) + " '" + low + "' '" + high + "'";
                  // A scan of the candidate rows with room for capacity rows at a time.
                  for (uint32_t capacity : {1u, 3u, 1024u}) {
                     ScanState state(region);
                     DataBlock::scanRestrictions(block.handle, region, &text, blockCollators, &r, 1, state.get(), {}, {});
                     std::vector<uint32_t> found, output(capacity);
                     uint32_t position = state.get().rowBegin;
                     for (uint32_t call = 0; position < state.get().rowEnd && call <= rowCount; ++call) {
                        const uint32_t n = DataBlockScan::findMatches(block.handle, &text, &r, 1, state.get(), output.data(), capacity, &position);
                        found.insert(found.end(), output.begin(), output.begin() + n);
                     }
                     ASSERT_EQ(found, expected) << what << " capacity " << capacity;
                  }
                  // A refinement of a random selection of the candidate rows keeps the expected ones among them.
                  ScanState state(region);
                  DataBlock::scanRestrictions(block.handle, region, &text, blockCollators, &r, 1, state.get(), {}, {});
                  std::vector<uint32_t> selection, kept;
                  for (uint32_t row = state.get().rowBegin; row < state.get().rowEnd; ++row)
                     if (random() % 3 == 0) selection.push_back(row);
                  for (uint32_t row : selection)
                     if (std::binary_search(expected.begin(), expected.end(), row)) kept.push_back(row);
                  const uint32_t n = DataBlockScan::refineMatches(block.handle, &text, &r, 0, 1, state.get(), selection.data(),
                                                                  static_cast<uint32_t>(selection.size()));
                  selection.resize(n);
                  ASSERT_EQ(selection, kept) << what << " refined";
               }
            }
      }
}

// Under another order than the block's, a range on a dictionary column compares each entry once per block: the
// preparation attaches the zeroed entry byte map whose verdicts the matcher keeps by code.
TEST(CollatedRestrictionMatchingTest, RangesUnderAnotherOrderKeepVerdictsPerCode) {
   constexpr uint32_t rowCount = 1000;
   const Rows rows = rowsOf(rowCount, 12, 0);
   const std::string low = "abc", high = "zebra";
   struct Case {
      const Collator* block;
      const Collator* restriction;
      bool verdictsPerCode;
   };
   const Case cases[] = {
      {linguistic(), caseInsensitive(), true},
      {nullptr, linguistic(), true},
      {linguistic(), nullptr, true},
      {linguistic(), linguistic(), false},
   };
   test::UnlimitedMemoryRegion region;
   for (const Case& c : cases) {
      const std::vector<test::TestColumn> source = {test::makeStringColumn(text, rows, c.block)};
      test::PackedBlock block = test::packColumns(source, false, rowCount, DataBlock::TupleOrder::Keep, 1, 0,
                                                  test::schemeOnly(static_cast<int>(CompressionScheme::Dictionary)));
      const Collator* blockCollators[] = {c.block};
      const ScanRestriction r = restrictionOf(K::BetweenClosed, low, high, c.restriction);
      ScanState state(region);
      DataBlock::scanRestrictions(block.handle, region, &text, blockCollators, &r, 1, state.get(), {}, {});
      const ScanRestrictionState& prepared = state.get().restrictionStates()[0];
      EXPECT_EQ(prepared.entryByteMap != nullptr, c.verdictsPerCode) << c.verdictsPerCode;
      if (c.verdictsPerCode) {
         EXPECT_EQ((prepared.opcode - RestrictionOpcode::Equal) % 7, PlainValues);
      }
   }
}

// A damaged slot of an uncompressed string column: its long value's offset past the string area, or an offset
// whose sum with the length wraps. Validated, the scan and the refinement raise XX001; tolerated, the slot reads as
// the empty string, and nothing past the block is read.
TEST(CollatedRestrictionMatchingTest, DamagedSlotsAreReportedOrReadAsEmpty) {
   constexpr uint32_t rowCount = 40, damagedRow = 5;
   // Empty strings between the long values, so that the block's bounds decide nothing.
   Rows rows;
   for (uint32_t row = 0; row < rowCount; ++row) rows.push_back(row % 2 ? "a long value past the inline bytes" : "");
   struct Case {
      const char* name;
      uint64_t offset;
   };
   const Case cases[] = {{"offset past the string area", uint64_t{1} << 40}, {"offset and length wrap", ~uint64_t{0} - 3}};
   // Every value sorts above the empty string, which the damaged row reads as when tolerated.
   const std::string empty;
   const ScanRestriction r = restrictionOf(K::Greater, empty, empty, nullptr);
   test::UnlimitedMemoryRegion region;
   for (const Case& c : cases)
      for (bool validate : {true, false}) {
         test::ScopedSetting<bool> integrity(validatePhysicalDatabaseIntegrity, validate);
         const std::vector<test::TestColumn> source = {test::makeStringColumn(text, rows)};
         Layout huge{"16-byte slots", 1, 0, static_cast<int>(CompressionScheme::Uncompressed), 11};
         test::PackedBlock block = test::packColumns(source, false, rowCount, DataBlock::TupleOrder::Keep, 1, 0, chooserOf(huge));
         ASSERT_EQ(block.column(0).kind, 11);
         // The 16-byte slot: the length, four unused bytes, then the offset.
         std::memcpy(const_cast<uint8_t*>(block.column(0).data.start) + uint64_t{damagedRow} * 16 + 8, &c.offset, 8);
         std::vector<uint32_t> expected;
         for (uint32_t row = 0; row < rowCount; ++row)
            if (row % 2 && row != damagedRow) expected.push_back(row);
         const Collator* blockCollators[] = {nullptr};
         std::string raised;
         std::vector<uint32_t> found, selection{1, damagedRow, 9};
         try {
            ScanState state(region);
            DataBlock::scanRestrictions(block.handle, region, &text, blockCollators, &r, 1, state.get(), {}, {});
            std::vector<uint32_t> output(1024);
            uint32_t position = state.get().rowBegin;
            const uint32_t n = DataBlockScan::findMatches(block.handle, &text, &r, 1, state.get(), output.data(), 1024, &position);
            found.assign(output.begin(), output.begin() + n);
            selection.resize(DataBlockScan::refineMatches(block.handle, &text, &r, 0, 1, state.get(), selection.data(),
                                                          static_cast<uint32_t>(selection.size())));
         } catch (const RuntimeException& e) {
            raised = toString(e.state);
         }
         if (validate) {
            EXPECT_EQ(raised, "XX001") << c.name;
         } else {
            EXPECT_EQ(raised, "") << c.name;
            EXPECT_EQ(found, expected) << c.name;
            EXPECT_EQ(selection, (std::vector<uint32_t>{1, 9})) << c.name;
         }
      }
}

// character(1) under a collation on a dictionary block: each code's verdict is decided once by the collator and
// kept; the rows kept are those the collator's order of the code points selects.
TEST(CollatedRestrictionMatchingTest, CharacterOneUnderACollationKeepsVerdictsPerCode) {
   constexpr uint32_t rowCount = 3000;
   const Type char1(TypeTag::Char1, true);
   const std::vector<uint32_t> letters = {'a', 'B', 'c', 'Z', ' ', 'b', 'A', 0xE4, 0xE9, 'z'};
   std::vector<std::optional<uint32_t>> rows;
   for (uint32_t row = 0; row < rowCount; ++row)
      rows.push_back(row % 31 == 0 ? std::nullopt : std::optional<uint32_t>(letters[(row * 7 + row / 3) % letters.size()]));
   const std::vector<test::TestColumn> source = {test::makeColumn<uint32_t>(char1, rows)};
   test::PackedBlock block = test::packColumns(source, false, rowCount, DataBlock::TupleOrder::Keep, 1, 0,
                                               test::schemeOnly(static_cast<int>(CompressionScheme::Dictionary)));
   const Collator* blockCollators[] = {nullptr};
   test::UnlimitedMemoryRegion region;
   for (const Collator* collator : {linguistic(), caseInsensitive()})
      for (uint8_t kind = K::Less; kind <= K::BetweenOpen; ++kind)
         for (uint32_t low : {uint32_t{'a'}, uint32_t{'B'}, uint32_t{0xE4}})
            for (uint32_t high : {uint32_t{'c'}, uint32_t{'Z'}}) {
               ScanRestriction r;
               std::memset(static_cast<void*>(&r), 0, sizeof r);
               r.kind = kind;
               r.collator = collator;
               std::memcpy(r.value1, &low, 4);
               std::memcpy(r.value2, &high, 4);
               std::vector<uint32_t> expected;
               for (uint32_t row = 0; row < rowCount; ++row) {
                  if (!rows[row]) continue;
                  if (orderPasses(kind, StringRuntime::cmpChar1WithCollation(*rows[row], low, collator),
                                  StringRuntime::cmpChar1WithCollation(*rows[row], high, collator)))
                     expected.push_back(row);
               }
               ScanState state(region);
               DataBlock::scanRestrictions(block.handle, region, &char1, blockCollators, &r, 1, state.get(), {}, {});
               std::vector<uint32_t> found, output(1024);
               uint32_t position = state.get().rowBegin;
               for (uint32_t call = 0; position < state.get().rowEnd && call <= rowCount; ++call) {
                  const uint32_t n = DataBlockScan::findMatches(block.handle, &char1, &r, 1, state.get(), output.data(), 1024, &position);
                  found.insert(found.end(), output.begin(), output.begin() + n);
               }
               ASSERT_EQ(found, expected) << "kind " << int(kind) << " bounds " << low << " " << high;
               EXPECT_NE(state.get().restrictionStates()[0].entryByteMap, nullptr) << "kind " << int(kind);
            }
}

// UUIDs and intervals under a collation, on every layout the packer offers them: the collation changes nothing,
// and the rows kept are those of the type's own comparison (memcmp order, the interval's length).
TEST(CollatedRestrictionMatchingTest, WideValuesUnderACollationKeepTheRowsOfTheirOwnOrder) {
   constexpr uint32_t rowCount = 600;
   constexpr int64_t hour = 3600000000;
   auto interval = [](int32_t months, int32_t days, int64_t micros) {
      return data128_t{static_cast<uint64_t>(micros), (uint64_t{static_cast<uint32_t>(months)} << 32) | static_cast<uint32_t>(days)};
   };
   std::vector<data128_t> uuids, intervals;
   for (uint64_t i = 0; i < 40; ++i) {
      uuids.push_back({i * 0x0101010101010101u, ~i});
      intervals.push_back(interval(static_cast<int32_t>(i % 3), static_cast<int32_t>(i % 5), static_cast<int64_t>(i) * hour - 20 * hour));
   }
   struct Family {
      const char* name;
      Type type;
      const std::vector<data128_t>& values;
      int (*compare)(data128_t, data128_t);
   };
   const Family families[] = {{"uuid", Type(TypeTag::UUID, true), uuids, &UUIDRuntime::compareUUID},
                              {"interval", Type(TypeTag::Interval, true), intervals,
                               [](data128_t a, data128_t b) { return static_cast<int>(DateTimeRuntime::compareInterval(a, b)); }}};
   test::UnlimitedMemoryRegion region;
   for (const Family& family : families)
      for (uint32_t nullEvery : {0u, 7u}) {
         const auto rows = test::clustered(family.values, rowCount, nullEvery);
         for (CompressionKind kind : test::offeredKinds(test::makeColumn<data128_t>(family.type, rows), rowCount)) {
            test::ForcedBlock block = test::packAs<data128_t>(family.type, rows, kind);
            const Collator* blockCollators[] = {nullptr};
            for (uint8_t mode = K::Equal; mode <= K::BetweenOpen; ++mode) {
               if (mode == K::EqualOrIsNull) continue;
               const data128_t low = family.values[9], high = family.values[31];
               std::vector<uint32_t> expected;
               for (uint32_t row = 0; row < rowCount; ++row) {
                  if (rows[row] && orderPasses(mode, family.compare(*rows[row], low), family.compare(*rows[row], high))) expected.push_back(row);
               }
               for (const Collator* collator : {static_cast<const Collator*>(nullptr), linguistic()}) {
                  ScanRestriction r;
                  std::memset(static_cast<void*>(&r), 0, sizeof r);
                  r.kind = mode;
                  r.collator = collator;
                  std::memcpy(r.value1, &low, 16);
                  std::memcpy(r.value2, &high, 16);
                  ScanState state(region);
                  DataBlock::scanRestrictions(block.packed.handle, region, &family.type, blockCollators, &r, 1, state.get(), {}, {});
                  std::vector<uint32_t> found, output(3);
                  uint32_t position = state.get().rowBegin;
                  for (uint32_t call = 0; position < state.get().rowEnd && call <= rowCount; ++call) {
                     const uint32_t n = DataBlockScan::findMatches(block.packed.handle, &family.type, &r, 1, state.get(), output.data(), 3, &position);
                     found.insert(found.end(), output.begin(), output.begin() + n);
                  }
                  ASSERT_EQ(found, expected) << family.name << " kind " << kind << " mode " << int(mode) << (collator ? " collated" : "");
               }
            }
         }
      }
}

}
}
