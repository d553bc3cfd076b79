// Tests of the restriction preparation of fixed-width integer columns: the exact opcodes, operands and row ranges of
// the edge cases, and, over blocks the packer writes in every kind it offers each value class (and the kinds that
// share their compressors), nullable and not, every mode with constants below, at, between and above the block's
// values and NULL, with and without collations: the rows the prepared test keeps are the rows a naive evaluation
// of the restriction on every row packed keeps.
#include "rts/datablock/IntegerRestrictions.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/DictionaryCompression.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norda {
namespace {

template <class T>
using Rows = std::vector<std::optional<T>>;
constexpr std::nullopt_t NUL = std::nullopt;

// The column type each class stands for in these tests.
template <class T>
Type columnType(bool nullable) {
   if constexpr (std::is_same_v<T, uint8_t>) return Type(TypeTag::Bool, nullable);
   if constexpr (std::is_same_v<T, int16_t>) return Type(TypeTag::SmallInt, nullable);
   if constexpr (std::is_same_v<T, uint32_t>) return Type(TypeTag::Date, nullable);
   if constexpr (std::is_same_v<T, int32_t>) return Type(TypeTag::Integer, nullable);
   if constexpr (std::is_same_v<T, uint64_t>) return Type(TypeTag::Timestamp, nullable);
   if constexpr (std::is_same_v<T, int64_t>) return Type(TypeTag::BigInt, nullable);
}

// A chooser that takes the candidate of one kind, or the cheapest when there is none (the test then sees the kind).
DataBlock::CompressorChooser kindOnly(CompressionKind kind) {
   return [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == kind) return j;
      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
   };
}

// The kinds the packer offers for the rows.
template <class T>
std::vector<CompressionKind> offeredKinds(const Rows<T>& rows, bool nullable) {
   std::vector<CompressionKind> kinds;
   auto record = [&](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j) kinds.push_back(candidates[j]->getKind());
      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
   };
   test::packColumns({test::makeColumn<T>(columnType<T>(nullable), rows)}, false, static_cast<uint32_t>(rows.size()),
                     DataBlock::TupleOrder::Keep, 0, 0, record);
   std::sort(kinds.begin(), kinds.end());
   kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
   return kinds;
}

template <class T>
test::PackedBlock packRows(const Rows<T>& rows, CompressionKind kind, bool nullable) {
   return test::packColumns({test::makeColumn<T>(columnType<T>(nullable), rows)}, false, static_cast<uint32_t>(rows.size()),
                            DataBlock::TupleOrder::Keep, 0, 0, kindOnly(kind));
}

// The kinds whose compressor stores integer columns as the given kind's does.
std::vector<CompressionKind> sameStorageKinds(CompressionKind kind) {
   static const std::vector<std::vector<CompressionKind>> groups = {
      {10, 11, 39}, {22, 23, 43}, {1, 4, 36},   {2, 5, 37},   {3, 6, 38},   {13, 16, 40}, {14, 17, 41},
      {15, 18, 42}, {24, 27, 44}, {25, 28, 45}, {26, 29, 46}, {30, 33, 47}, {31, 34, 48}, {32, 35, 49}};
   for (const auto& group : groups)
      if (std::find(group.begin(), group.end(), kind) != group.end()) return group;
   return {kind};
}

template <class T>
T loadAs(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// Mode 11's function: the query state is the predicate the test calls, and counts the calls.
struct TestPredicate {
   std::function<bool(bool isNull, const uint8_t* value)> function;
   uint32_t calls = 0;
};
bool callPredicate(void* queryState, void*, bool isNull, const void* value, const void*) {
   auto* predicate = static_cast<TestPredicate*>(queryState);
   ++predicate->calls;
   return predicate->function(isNull, static_cast<const uint8_t*>(value));
}
struct PredicateHolder {
   LambdaHolder holder;
   PredicateHolder() { holder.entry = reinterpret_cast<const void*>(&callPredicate); }
};

// Mode 12 over one key of a table: the probe answers by the key bits alone (of the values' unsigned bits), so the
// table is never walked and a zeroed stand-in serves.
template <class T>
struct KeySet {
   alignas(8) uint8_t table[64] = {};
   std::vector<uint64_t> words;
   HashTableKeyBits bits;
   Type keyType;

   // The keys lie at most a few thousand above the first.
   KeySet(const std::vector<T>& keys, bool nullableKey) : keyType(columnType<T>(nullableKey)) {
      using U = std::make_unsigned_t<T>;
      const U low = keys.empty() ? 0 : static_cast<U>(keys[0]);
      uint64_t span = 1;
      for (T key : keys) span = std::max<uint64_t>(span, static_cast<U>(static_cast<U>(key) - low) + uint64_t{1});
      bits.low = low;
      bits.span = span;
      words.assign(HashTableKeyBits::wordCount(span), 0);
      for (T key : keys) {
         const uint64_t bit = static_cast<U>(static_cast<U>(key) - low);
         words[bit / 64] |= uint64_t{1} << (bit % 64);
      }
      bits.words = words.data();
   }
   void fill(ScanRestriction& r) const {
      const void* pointers[2] = {table, &bits};
      std::memcpy(r.value1, pointers, sizeof pointers);
      const Type* type = &keyType;
      std::memcpy(r.value2, &type, sizeof type);
      r.keyBitsOnly = 1;
   }
};

template <class T>
ScanRestriction makeRestriction(uint8_t mode, std::optional<T> a, std::optional<T> b = T{}, const Collator* collator = nullptr) {
   ScanRestriction r{};
   r.kind = mode;
   r.value1IsNull = !a;
   r.value2IsNull = !b;
   r.collator = collator;
   if (a) std::memcpy(r.value1, &*a, sizeof(T));
   if (b) std::memcpy(r.value2, &*b, sizeof(T));
   return r;
}

// A block scan state of one restriction.
struct PreparedScan {
   RestrictionScanState scan;
   ScanRestrictionState state;
};
static_assert(offsetof(PreparedScan, state) == sizeof(RestrictionScanState));

template <class T>
void prepareInto(PreparedScan& prepared, const DataBlock::ColumnView& column, const ScanRestriction& r, MemoryRegion& region,
                 const Collator* columnCollation = nullptr) {
   const RestrictionContext context{&column, &prepared.scan, &r, prepared.scan.restrictionStates(), columnCollation, nullptr};
   datablock::prepareRestriction<T>(context, region);
}

template <class T>
PreparedScan prepare(const DataBlock::ColumnView& column, const ScanRestriction& r, MemoryRegion& region,
                     const Collator* columnCollation = nullptr, void* queryState = nullptr) {
   PreparedScan prepared{};
   prepared.scan.queryState = queryState;
   prepared.scan.rowEnd = column.tupleCount;
   prepareInto<T>(prepared, column, r, region, columnCollation);
   return prepared;
}

// The rows' values and NULLs as the block holds them (the packer keeps their order).
template <class T>
struct RowValues {
   std::vector<T> values;
   std::vector<uint8_t> nulls;
};
template <class T>
RowValues<T> valuesOf(const Rows<T>& rows) {
   RowValues<T> rowValues;
   for (const auto& row : rows) {
      rowValues.values.push_back(row.value_or(T{}));
      rowValues.nulls.push_back(!row);
   }
   return rowValues;
}

// The stored code, offset or value bits of a row, read as the layout says.
uint32_t storedUnit(const DataBlock::ColumnView& column, uint32_t layout, uint32_t row) {
   const uint8_t* data = column.data.start;
   switch (layout) {
      case Codes1Bit: return UintBitPtrImpl<1, unsigned char>::read(data, row);
      case Codes2Bit: return UintBitPtrImpl<2, unsigned char>::read(data, row);
      case Codes4Bit: return UintBitPtrImpl<4, unsigned char>::read(data, row);
      case Codes8Bit: return data[row];
      case Codes16Bit: return loadAs<uint16_t>(data + 2 * uint64_t{row});
      default: return loadAs<uint32_t>(data + 4 * uint64_t{row});
   }
}

// Operator o of the rows (Equal, Less, ..., OpenRange) on v with the operands a and b.
template <class V>
bool compareOperator(uint32_t o, V v, V a, V b) {
   switch (o) {
      case 0: return v == a;
      case 1: return v < a;
      case 2: return v <= a;
      case 3: return v > a;
      case 4: return v >= a;
      case 5: return a <= v && v <= b;
      case 6: return a < v && v <= b;
      case 7: return a <= v && v < b;
      default: return a < v && v < b;
   }
}

// A small evaluator of a prepared state: the rows of its candidate range its test keeps.
template <class T>
std::vector<uint32_t> keptRows(const DataBlock::ColumnView& column, const PreparedScan& prepared, const ScanRestriction& r,
                               const RowValues<T>& rowValues) {
   const ScanRestrictionState& state = prepared.state;
   std::vector<uint32_t> kept;
   const uint32_t end = std::min(prepared.scan.rowEnd, column.tupleCount);
   for (uint32_t row = prepared.scan.rowBegin; row < end; ++row) {
      const bool isNull = rowValues.nulls[row];
      alignas(16) uint8_t value[16] = {};
      std::memcpy(value, &rowValues.values[row], sizeof(T));
      bool keep = false;
      const uint32_t opcode = state.opcode;
      if (opcode == RestrictionOpcode::AllRows) {
         keep = true;
      } else if (opcode >= RestrictionOpcode::Equal && opcode < RestrictionOpcode::NotNull) {
         const uint32_t o = (opcode - RestrictionOpcode::Equal) / 7, layout = (opcode - RestrictionOpcode::Equal) % 7;
         if (layout == PlainValues)
            keep = isNull ? o == 0 && state.nullMatch
                          : !(o == 0 && state.nullMatch) &&
                               compareOperator(o, rowValues.values[row], loadAs<T>(state.operand1), loadAs<T>(state.operand2));
         else
            keep = compareOperator(o, storedUnit(column, layout, row), loadAs<uint32_t>(state.operand1), loadAs<uint32_t>(state.operand2));
      } else if (opcode == RestrictionOpcode::NotNull) {
         keep = !isNull;
      } else if (opcode == RestrictionOpcode::JoinKeyFilter) {
         keep = isNull ? PartitionScanKernels::matchesNull(r, nullptr, nullptr)
                       : PartitionScanKernels::matches(r, columnType<T>(true), value, nullptr, nullptr);
      } else if (opcode == RestrictionOpcode::FunctionFilter) {
         auto* holder = static_cast<const LambdaHolder*>(r.predicate);
         auto function = reinterpret_cast<ScanRestriction::LambdaFunction>(const_cast<void*>(holder->entry.load()));
         keep = function(prepared.scan.queryState, nullptr, isNull, value, r.predicate);
      } else {
         ADD_FAILURE() << "opcode " << opcode;
      }
      if (keep) kept.push_back(row);
   }
   return kept;
}

// Whether the restriction holds for a row, naively: comparisons with a NULL constant hold nowhere; otherwise the
// scan's per-value test (the 8-bit class, which stands for Bool, compares its numbers itself).
template <class T>
bool oracleKeeps(const ScanRestriction& r, bool isNull, T value, void* queryState) {
   const uint8_t mode = r.kind;
   if (mode == ScanRestriction::False || mode > ScanRestriction::ColumnComparison) return false;
   if (mode == ScanRestriction::ColumnComparison) return true;
   if ((mode == ScanRestriction::Equal || (mode >= ScanRestriction::Less && mode <= ScanRestriction::BetweenOpen)) && r.value1IsNull) return false;
   if (mode >= ScanRestriction::BetweenClosed && mode <= ScanRestriction::BetweenOpen && r.value2IsNull) return false;
   if constexpr (std::is_same_v<T, uint8_t>) {
      const T a = loadAs<T>(r.value1), b = loadAs<T>(r.value2);
      switch (mode) {
         case ScanRestriction::Equal: return !isNull && value == a;
         case ScanRestriction::EqualOrIsNull: return isNull ? r.value1IsNull : !r.value1IsNull && value == a;
         case ScanRestriction::Less: return !isNull && value < a;
         case ScanRestriction::LessEqual: return !isNull && value <= a;
         case ScanRestriction::Greater: return !isNull && value > a;
         case ScanRestriction::GreaterEqual: return !isNull && value >= a;
         case ScanRestriction::BetweenClosed: return !isNull && a <= value && value <= b;
         case ScanRestriction::BetweenLeftOpen: return !isNull && a < value && value <= b;
         case ScanRestriction::BetweenRightOpen: return !isNull && a <= value && value < b;
         case ScanRestriction::BetweenOpen: return !isNull && a < value && value < b;
         default: break;
      }
   }
   alignas(16) uint8_t bytes[16] = {};
   std::memcpy(bytes, &value, sizeof(T));
   return isNull ? PartitionScanKernels::matchesNull(r, queryState, nullptr)
                 : PartitionScanKernels::matches(r, columnType<T>(true), bytes, queryState, nullptr);
}

template <class T>
std::vector<uint32_t> oracleRows(const ScanRestriction& r, const RowValues<T>& rowValues, void* queryState) {
   std::vector<uint32_t> rows;
   for (uint32_t row = 0; row < rowValues.values.size(); ++row)
      if (oracleKeeps(r, rowValues.nulls[row] != 0, rowValues.values[row], queryState)) rows.push_back(row);
   return rows;
}

// Constants around the rows' values: each end of the class, the smallest and largest values and a middle one, each
// with its neighbours, which fall between values or outside the block.
template <class T>
std::vector<T> constantsAround(const Rows<T>& rows, size_t most) {
   std::set<T> values;
   for (const auto& row : rows)
      if (row) values.insert(*row);
   std::vector<T> picked = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
   std::vector<T> sorted(values.begin(), values.end());
   for (size_t i = 0; i < sorted.size(); ++i)
      if (i < 2 || i + 2 >= sorted.size() || i == sorted.size() / 2) picked.push_back(sorted[i]);
   std::set<T> constants(picked.begin(), picked.end());
   for (T v : picked) {
      if (v != std::numeric_limits<T>::min()) constants.insert(static_cast<T>(v - 1));
      if (v != std::numeric_limits<T>::max()) constants.insert(static_cast<T>(v + 1));
   }
   std::vector<T> result(constants.begin(), constants.end());
   // Thinned evenly when there are more than the test wants.
   if (result.size() > most) {
      std::vector<T> thinned;
      for (size_t i = 0; i < most; ++i) thinned.push_back(result[i * (result.size() - 1) / (most - 1)]);
      result = thinned;
   }
   return result;
}

// Stand-ins for collators: the preparation of integer columns only compares their addresses.
const Collator* collatorAt(int i) {
   static const uint8_t places[2] = {};
   return reinterpret_cast<const Collator*>(&places[i]);
}

// Row sets of the class: few values with and without NULLs, one value, only NULLs, a spread with negative values in
// the signed classes, values sorted so that the position index narrows, a value missing inside the range, and the
// ends of the class.
template <class T>
std::vector<std::pair<std::string, Rows<T>>> rowSets() {
   const T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
   std::vector<std::pair<std::string, Rows<T>>> sets;
   Rows<T> few, fewNulls, spread, spreadNulls, sorted, gap;
   for (int i = 0; i < 48; ++i) {
      const T values[] = {3, 5, 9};
      few.push_back(values[i % 3]);
      fewNulls.push_back(i % 4 == 3 ? std::optional<T>() : values[i % 4 % 3]);
      const T step = static_cast<T>(std::is_signed_v<T> ? i * 5 - 90 : i * 5);
      spread.push_back(step);
      spreadNulls.push_back(i % 5 == 2 ? std::optional<T>() : std::optional<T>(step));
      sorted.push_back(static_cast<T>(10 + i / 4));
      gap.push_back(static_cast<T>(i % 2 ? 20 : 40 + i % 3));
   }
   for (int i = 0; i < 8; ++i) sorted.push_back(NUL);
   sets.emplace_back("few", few);
   sets.emplace_back("few with NULL", fewNulls);
   sets.emplace_back("one value", Rows<T>(20, static_cast<T>(7)));
   sets.emplace_back("only NULL", Rows<T>(20, NUL));
   sets.emplace_back("spread", spread);
   sets.emplace_back("spread with NULL", spreadNulls);
   sets.emplace_back("sorted with NULL", sorted);
   sets.emplace_back("gap", gap);
   sets.emplace_back("ends", Rows<T>{lo, hi, static_cast<T>(lo + 1), static_cast<T>(hi - 1), T{0}, hi, lo, T{1}});
   sets.emplace_back("ends with NULL", Rows<T>{NUL, hi, lo, static_cast<T>(hi - 1), NUL, T{2}, hi});
   return sets;
}

// The restrictions of one block: every mode with the constants, NULL constants, function and probe restrictions,
// under no collation, a collation the column does not have, and the column's own.
template <class T>
std::vector<ScanRestriction> restrictionsFor(const Rows<T>& rows, const PredicateHolder& predicate, const KeySet<T>& keys,
                                             const KeySet<T>& nullableKeys) {
   std::vector<ScanRestriction> restrictions;
   const std::vector<T> singles = constantsAround(rows, 16), pairs = constantsAround(rows, 7);
   for (const Collator* collator : {static_cast<const Collator*>(nullptr), collatorAt(0), collatorAt(1)}) {
      for (uint8_t mode = ScanRestriction::Equal; mode <= ScanRestriction::GreaterEqual; ++mode) {
         for (T a : singles) restrictions.push_back(makeRestriction<T>(mode, a, T{}, collator));
         restrictions.push_back(makeRestriction<T>(mode, std::nullopt, T{}, collator));
      }
      for (uint8_t mode = ScanRestriction::BetweenClosed; mode <= ScanRestriction::BetweenOpen; ++mode) {
         for (T a : pairs)
            for (T b : pairs) restrictions.push_back(makeRestriction<T>(mode, a, b, collator));
         restrictions.push_back(makeRestriction<T>(mode, pairs.front(), std::nullopt, collator));
         restrictions.push_back(makeRestriction<T>(mode, std::nullopt, pairs.back(), collator));
      }
   }
   ScanRestriction function = makeRestriction<T>(ScanRestriction::Lambda, T{});
   function.predicate = &predicate.holder;
   restrictions.push_back(function);
   for (const KeySet<T>* set : {&keys, &nullableKeys}) {
      ScanRestriction probe = makeRestriction<T>(ScanRestriction::HashProbe, T{});
      set->fill(probe);
      restrictions.push_back(probe);
   }
   for (uint8_t mode : {0, 13, 14, 200}) restrictions.push_back(makeRestriction<T>(mode, T{1}));
   return restrictions;
}

std::string describe(const ScanRestriction& r, CompressionKind kind, const std::string& set) {
   return set + ", kind " + std::to_string(kind) + ", mode " + std::to_string(r.kind) + (r.value1IsNull ? ", NULL" : "") +
          (r.value2IsNull ? ", NULL 2" : "") + (r.collator ? ", collated" : "");
}

template <class T>
class IntegerRestrictionsTest : public ::testing::Test {};
using Classes = ::testing::Types<uint8_t, int16_t, uint32_t, int32_t, uint64_t, int64_t>;
TYPED_TEST_SUITE(IntegerRestrictionsTest, Classes);

TYPED_TEST(IntegerRestrictionsTest, PreparedTestsKeepTheRowsOfANaiveEvaluation) {
   using T = TypeParam;
   test::UnlimitedMemoryRegion region;
   PredicateHolder predicate;
   // Even values and NULL hold, and every call is counted.
   TestPredicate test{[](bool isNull, const uint8_t* value) { return isNull || loadAs<T>(value) % 2 == 0; }};
   std::set<CompressionKind> seen;
   for (const auto& [name, rows] : rowSets<T>()) {
      // Keys at most 4095 above the first key of the rows, so that their bits stay few.
      std::vector<T> keyValues;
      for (const auto& row : rows)
         if (row && *row % 3 != 1 && (keyValues.empty() || (*row >= keyValues[0] && static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(*row) - static_cast<std::make_unsigned_t<T>>(keyValues[0])) < 4096)))
            keyValues.push_back(*row);
      const KeySet<T> keys(keyValues, false), nullableKeys(keyValues, true);
      const std::vector<ScanRestriction> restrictions = restrictionsFor(rows, predicate, keys, nullableKeys);
      const bool hasNull = std::any_of(rows.begin(), rows.end(), [](const auto& row) { return !row; });
      const RowValues<T> rowValues = valuesOf(rows);
      for (CompressionKind packed : offeredKinds(rows, hasNull)) {
         test::PackedBlock block = packRows(rows, packed, hasNull);
         ASSERT_EQ(block.column(0).kind, packed) << name;
         for (CompressionKind kind : sameStorageKinds(packed)) {
            seen.insert(kind);
            DataBlock::ColumnView column = block.column(0);
            column.kind = kind;

            // One state for the block's restrictions, as a scan keeps it: its entry byte map is reused.
            PreparedScan prepared{};
            prepared.scan.queryState = &test;
            for (const ScanRestriction& r : restrictions) {
               for (const Collator* columnCollation : {static_cast<const Collator*>(nullptr), collatorAt(1)}) {
                  SCOPED_TRACE(describe(r, kind, name) + (columnCollation ? ", column collated" : ""));
                  prepared.scan.rowBegin = 0;
                  prepared.scan.rowEnd = column.tupleCount;
                  prepareInto<T>(prepared, column, r, region, columnCollation);
                  const ScanRestrictionState& state = prepared.state;
                  ASSERT_LE(prepared.scan.rowEnd, column.tupleCount);
                  if (state.opcode == RestrictionOpcode::NoRows) {
                     EXPECT_EQ(prepared.scan.rowBegin, 0u);
                     EXPECT_EQ(prepared.scan.rowEnd, 0u);
                  }
                  if (r.kind >= ScanRestriction::Equal && r.kind <= ScanRestriction::BetweenOpen) {
                     EXPECT_EQ(state.secondFlag, 0);
                     if (state.nullMatch) {
                        EXPECT_TRUE(kind == 22 || kind == 23 || kind == 43);
                     }
                  }
                  if (r.kind == ScanRestriction::Equal && r.value1IsNull) {
                     EXPECT_EQ(state.opcode, RestrictionOpcode::NoRows);
                  }
                  const bool rowTest = state.opcode == RestrictionOpcode::JoinKeyFilter || state.opcode == RestrictionOpcode::FunctionFilter;
                  if (state.entryByteMap && (rowTest || state.opcode == RestrictionOpcode::Equal)) {
                     const uint32_t entries = loadAs<uint32_t>(column.summary.start + TypeInfo<T>::valueCountOffset);
                     ASSERT_GE(state.entryByteMapCapacity, entries);
                     EXPECT_EQ(std::count(state.entryByteMap, state.entryByteMap + entries, 0), entries);
                     // As matchers leave it: the next preparation zeroes it again.
                     std::memset(state.entryByteMap, 2, entries);
                  }
                  EXPECT_EQ(keptRows(column, prepared, r, rowValues), oracleRows(r, rowValues, &test));
               }
            }
         }
      }
   }
   // Every kind an integer column can be stored in was prepared.
   std::set<CompressionKind> expected;
   for (CompressionKind kind = 0; kind < compressionKindCount; ++kind) expected.insert(kind);
   EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------------------------------------------------------
// Exact states of the edge cases.

struct Expected {
   uint32_t opcode;
   std::optional<uint32_t> operand1 = std::nullopt;
   std::optional<uint32_t> operand2 = std::nullopt;
};

// The 32-bit words of the state's operands (codes, offsets, values of up to 32 bits).
template <class T>
void expectState(const PreparedScan& prepared, const Expected& expected, const std::string& what) {
   SCOPED_TRACE(what);
   EXPECT_EQ(prepared.state.opcode, expected.opcode);
   if (expected.operand1) {
      EXPECT_EQ(loadAs<uint32_t>(prepared.state.operand1), *expected.operand1);
   }
   if (expected.operand2) {
      EXPECT_EQ(loadAs<uint32_t>(prepared.state.operand2), *expected.operand2);
   }
}

constexpr uint32_t Equal = RestrictionOpcode::Equal, Less = RestrictionOpcode::Less, LessEqual = RestrictionOpcode::LessEqual,
                   GreaterEqual = RestrictionOpcode::GreaterEqual, ClosedRange = RestrictionOpcode::ClosedRange,
                   NoRows = RestrictionOpcode::NoRows, AllRows = RestrictionOpcode::AllRows;

TEST(IntegerRestrictionsEdgeTest, NullEqualityByKind) {
   test::UnlimitedMemoryRegion region;
   struct Case {
      Rows<int32_t> rows;
      CompressionKind kind;
      Expected mode2;
   };
   const Rows<int32_t> withNull = {3, NUL, 5, 9, NUL, 5}, without = {3, 4, 5, 9, 3, 5};
   const Case cases[] = {
      {Rows<int32_t>(6, NUL), 12, {AllRows}},
      {Rows<int32_t>(6, NUL), 51, {AllRows}},
      {withNull, 13, {Equal + Codes8Bit, 0}},
      {withNull, 31, {Equal + Codes2Bit, 0}},
      {withNull, 19, {Equal + Codes8Bit, 0}},
      {withNull, 21, {Equal + Codes32Bit, 0}},
      {without, 1, {NoRows}},
      {without, 7, {NoRows}},
      {without, 10, {NoRows}},
      {Rows<int32_t>(6, 4), 0, {NoRows}},
      {Rows<int32_t>(6, 4), 50, {NoRows}},
   };
   for (const Case& c : cases) {
      test::PackedBlock block = packRows<int32_t>(c.rows, c.kind, c.kind == 12 || c.kind == 51 || c.rows[1] == std::nullopt);
      DataBlock::ColumnView column = block.column(0);
      ASSERT_EQ(column.kind, c.kind);
      const std::string what = "kind " + std::to_string(c.kind);
      expectState<int32_t>(prepare<int32_t>(column, makeRestriction<int32_t>(1, std::nullopt), region), {NoRows}, what + " mode 1");
      const PreparedScan prepared = prepare<int32_t>(column, makeRestriction<int32_t>(2, std::nullopt), region);
      expectState<int32_t>(prepared, c.mode2, what + " mode 2");
      EXPECT_EQ(prepared.state.nullMatch, 0) << what;
   }
   // A nullable uncompressed column: the sentinel with the null-match flag in the stored 32-bit layout, the NULL rows
   // only (rows 1 and 4) as the candidates.
   test::PackedBlock block = packRows<int32_t>(withNull, 22, true);
   DataBlock::ColumnView column = block.column(0);
   const int32_t sentinel = loadAs<int32_t>(column.summary.start + TypeInfo<int32_t>::smaSize);
   PreparedScan prepared = prepare<int32_t>(column, makeRestriction<int32_t>(2, std::nullopt), region);
   expectState<int32_t>(prepared, {Equal + Codes32Bit, static_cast<uint32_t>(sentinel)}, "kind 22");
   EXPECT_EQ(prepared.state.nullMatch, 1);
   EXPECT_EQ(prepared.scan.rowBegin, 1u);
   EXPECT_EQ(prepared.scan.rowEnd, 5u);
   // The sentinel as a constant matches no row.
   expectState<int32_t>(prepare<int32_t>(column, makeRestriction<int32_t>(1, sentinel), region), {NoRows}, "sentinel constant");
   // A 64-bit nullable uncompressed column compares plain values, the sentinel as well.
   test::PackedBlock wide = packRows<int64_t>({3, NUL, int64_t{1} << 40}, 22, true);
   prepared = prepare<int64_t>(wide.column(0), makeRestriction<int64_t>(2, std::nullopt), region);
   EXPECT_EQ(prepared.state.opcode, Equal + PlainValues);
   EXPECT_EQ(prepared.state.nullMatch, 1);
}

TEST(IntegerRestrictionsEdgeTest, EqualityTranslatesTheConstantAndNarrowsTheRows) {
   test::UnlimitedMemoryRegion region;
   const Rows<int32_t> dictionary = {3, 5, 9, 5, 3, 9}, nullableDictionary = {3, NUL, 5, 9, 5, 3};
   struct Case {
      Rows<int32_t> rows;
      CompressionKind kind;
      int32_t constant;
      Expected expected;
   };
   const Case cases[] = {
      // Dictionary 3, 5, 9 with 8-bit codes: 5 is code 1, 4 is no entry.
      {dictionary, 1, 5, {6, 1}},
      {dictionary, 1, 4, {NoRows}},
      {dictionary, 25, 9, {Equal + Codes2Bit, 2}},
      // NULL, 3, 5, 9: 5 is code 2.
      {nullableDictionary, 13, 5, {Equal + Codes8Bit, 2}},
      // Outside [minimum, maximum] before any translation.
      {dictionary, 1, 2, {NoRows}},
      {dictionary, 10, 10, {NoRows}},
      {dictionary, 7, std::numeric_limits<int32_t>::min(), {NoRows}},
      // Truncated with minimum 100: 130 is offset 30, or 31 where offset 0 is NULL.
      {{100, 130, 140}, 7, 130, {Equal + Codes8Bit, 30}},
      {{100, 130, 140}, 8, 130, {Equal + Codes16Bit, 30}},
      {{100, 130, 140}, 9, 130, {Equal + Codes32Bit, 30}},
      {{100, NUL, 130, 140}, 19, 130, {Equal + Codes8Bit, 31}},
      {{100, NUL, 130, 140}, 20, 130, {Equal + Codes16Bit, 31}},
      {{100, NUL, 130, 140}, 21, 130, {Equal + Codes32Bit, 31}},
      // Uncompressed without a collation compares the stored 32-bit values.
      {{-4, 8, 12}, 10, -4, {Equal + Codes32Bit, static_cast<uint32_t>(-4)}},
      // One value: decided for the block.
      {Rows<int32_t>(4, 8), 0, 8, {AllRows}},
      {Rows<int32_t>(4, 8), 50, 8, {AllRows}},
      {Rows<int32_t>(4, 8), 50, 9, {NoRows}},
      {Rows<int32_t>(4, NUL), 12, 0, {NoRows}},
   };
   for (const Case& c : cases) {
      const bool nullable = std::any_of(c.rows.begin(), c.rows.end(), [](const auto& row) { return !row; });
      test::PackedBlock block = packRows<int32_t>(c.rows, c.kind, nullable);
      ASSERT_EQ(block.column(0).kind, c.kind);
      for (uint8_t mode : {1, 2})
         expectState<int32_t>(prepare<int32_t>(block.column(0), makeRestriction<int32_t>(mode, c.constant), region), c.expected,
                              "kind " + std::to_string(c.kind) + " constant " + std::to_string(c.constant));
   }

   // The position index narrows the rows to those of the value's bucket.
   Rows<int32_t> sorted;
   for (int i = 0; i < 40; ++i) sorted.push_back(10 + i / 4 * 2);
   test::PackedBlock block = packRows<int32_t>(sorted, 7, false);
   PreparedScan prepared = prepare<int32_t>(block.column(0), makeRestriction<int32_t>(1, 14), region);
   expectState<int32_t>(prepared, {Equal + Codes8Bit, 4}, "sorted");
   EXPECT_EQ(prepared.scan.rowBegin, 8u);
   EXPECT_EQ(prepared.scan.rowEnd, 12u);
   // A value inside [minimum, maximum] that no row has: no candidate row, yet a translated test.
   prepared = prepare<int32_t>(block.column(0), makeRestriction<int32_t>(1, 15), region);
   expectState<int32_t>(prepared, {Equal + Codes8Bit, 5}, "missing");
   EXPECT_EQ(prepared.scan.rowBegin, 0u);
   EXPECT_EQ(prepared.scan.rowEnd, 0u);
}

TEST(IntegerRestrictionsEdgeTest, EqualitiesOnTwoColumnsIntersectTheirRows) {
   test::UnlimitedMemoryRegion region;
   Rows<int32_t> first, second;
   for (int i = 0; i < 32; ++i) {
      first.push_back(i / 8);
      second.push_back(i < 16 ? 100 + i / 4 : 200);
   }
   test::PackedBlock block =
      test::packColumns({test::makeColumn<int32_t>(Type(TypeTag::Integer, false), first), test::makeColumn<int32_t>(Type(TypeTag::Integer, false), second)},
                        false, 32);
   PreparedScan prepared{};
   prepared.scan.rowEnd = 32;
   const DataBlock::ColumnView a = block.column(0), b = block.column(1);
   prepareInto<int32_t>(prepared, a, makeRestriction<int32_t>(1, 1), region);
   EXPECT_EQ(prepared.scan.rowBegin, 8u);
   EXPECT_EQ(prepared.scan.rowEnd, 16u);
   prepareInto<int32_t>(prepared, b, makeRestriction<int32_t>(1, 103), region);
   EXPECT_EQ(prepared.scan.rowBegin, 12u);
   EXPECT_EQ(prepared.scan.rowEnd, 16u);
   // Disjoint rows leave the begin at or past the end: no row.
   prepareInto<int32_t>(prepared, b, makeRestriction<int32_t>(1, 100), region);
   EXPECT_GE(prepared.scan.rowBegin, prepared.scan.rowEnd);
}

TEST(IntegerRestrictionsEdgeTest, RangesArePrunedWithTheBlockAndTranslated) {
   test::UnlimitedMemoryRegion region;
   const Rows<int32_t> tenToTwenty = {10, 14, 20, 12, 17}, dictionary = {3, 5, 9, 5, 3, 9}, nullableDictionary = {3, NUL, 5, 9};
   Rows<int32_t> hundreds;
   for (int i = 100; i <= 200; i += 5) hundreds.push_back(i);
   Rows<int32_t> nullableHundreds = hundreds;
   nullableHundreds.push_back(NUL);
   struct Case {
      const Rows<int32_t>* rows;
      CompressionKind kind;
      uint8_t mode;
      int32_t a, b;
      Expected expected;
   };
   const Case cases[] = {
      // Minimum 10, maximum 20.
      {&tenToTwenty, 10, 6, 5, 0, {AllRows}},
      {&tenToTwenty, 10, 5, 20, 0, {NoRows}},
      {&tenToTwenty, 10, 3, 10, 0, {NoRows}},
      {&tenToTwenty, 10, 4, 20, 0, {AllRows}},
      {&tenToTwenty, 10, 7, 5, 25, {AllRows}},
      {&tenToTwenty, 7, 7, 5, 25, {AllRows}},
      {&tenToTwenty, 1, 10, 20, 30, {NoRows}},
      // Truncated with minimum 100 (maximum 200).
      {&hundreds, 8, 10, 120, 122, {Equal + Codes16Bit, 21}},
      {&hundreds, 8, 10, 120, 121, {NoRows}},
      {&hundreds, 8, 4, 150, 0, {LessEqual + Codes16Bit, 50}},
      {&nullableHundreds, 20, 4, 150, 0, {ClosedRange + Codes16Bit, 1, 51}},
      // Dictionary 3, 5, 9 with 8-bit codes.
      {&dictionary, 1, 6, 4, 0, {GreaterEqual + Codes8Bit, 1}},
      {&dictionary, 1, 7, 4, 8, {Equal + Codes8Bit, 1}},
      {&dictionary, 1, 7, 6, 8, {NoRows}},
      {&dictionary, 1, 3, 9, 0, {Less + Codes8Bit, 2}},
      {&dictionary, 26, 9, 4, 9, {Equal + Codes4Bit, 1}},
      // NULL, 3, 5, 9: a range covering every value still excludes code 0.
      {&nullableDictionary, 13, 7, 3, 9, {GreaterEqual + Codes8Bit, 1}},
      {&nullableDictionary, 31, 7, 0, 100, {GreaterEqual + Codes2Bit, 1}},
   };
   for (const Case& c : cases) {
      const bool nullable = std::any_of(c.rows->begin(), c.rows->end(), [](const auto& row) { return !row; });
      test::PackedBlock block = packRows<int32_t>(*c.rows, c.kind, nullable);
      ASSERT_EQ(block.column(0).kind, c.kind);
      expectState<int32_t>(prepare<int32_t>(block.column(0), makeRestriction<int32_t>(c.mode, c.a, c.b), region), c.expected,
                           "kind " + std::to_string(c.kind) + " mode " + std::to_string(c.mode) + " " + std::to_string(c.a) + " " +
                              std::to_string(c.b));
   }

   // Truncated with minimum 0 and maximum 10.
   test::PackedBlock small = packRows<int32_t>({0, 4, 10}, 7, false);
   expectState<int32_t>(prepare<int32_t>(small.column(0), makeRestriction<int32_t>(5, 9), region), {GreaterEqual + Codes8Bit, 10}, "> 9");
   expectState<int32_t>(prepare<int32_t>(small.column(0), makeRestriction<int32_t>(5, 10), region), {NoRows}, "> 10");

   // A nullable uncompressed column that a range covers: the rows that are not NULL.
   test::PackedBlock nullable = packRows<int32_t>({10, NUL, 20, 15}, 22, true);
   expectState<int32_t>(prepare<int32_t>(nullable.column(0), makeRestriction<int32_t>(7, 0, 30), region), {RestrictionOpcode::NotNull},
                        "covered");
   // The sentinel (the largest integer) passes column >= 12: plain values; it does not pass column <= 17: stored values.
   EXPECT_EQ(prepare<int32_t>(nullable.column(0), makeRestriction<int32_t>(6, 12), region).state.opcode, GreaterEqual + PlainValues);
   EXPECT_EQ(prepare<int32_t>(nullable.column(0), makeRestriction<int32_t>(4, 17), region).state.opcode, LessEqual + Codes32Bit);

   // Signed stored patterns order only non-negative values.
   test::PackedBlock negative = packRows<int32_t>({-5, 0, 7}, 10, false);
   test::PackedBlock positive = packRows<int32_t>({0, 3, 7}, 10, false);
   expectState<int32_t>(prepare<int32_t>(negative.column(0), makeRestriction<int32_t>(5, 1), region), {GreaterEqual + PlainValues, 2}, "-5");
   expectState<int32_t>(prepare<int32_t>(positive.column(0), makeRestriction<int32_t>(5, 1), region), {GreaterEqual + Codes32Bit, 2}, "0");
   // The 64-bit classes always compare plain values.
   test::PackedBlock wide = packRows<uint64_t>({0, 3, 7}, 10, false);
   EXPECT_EQ(prepare<uint64_t>(wide.column(0), makeRestriction<uint64_t>(5, 1), region).state.opcode, GreaterEqual + PlainValues);
   EXPECT_EQ(prepare<uint64_t>(wide.column(0), makeRestriction<uint64_t>(1, 3), region).state.opcode, Equal + PlainValues);
   EXPECT_EQ(prepare<uint64_t>(wide.column(0), makeRestriction<uint64_t>(1, 3, 0, collatorAt(0)), region).state.opcode, Equal + PlainValues);

   // A collation the column does not have: the mode's bounds on plain values, unpruned, with the constants.
   for (CompressionKind kind : {1u, 7u, 10u}) {
      test::PackedBlock block = packRows<int32_t>(tenToTwenty, kind, false);
      const PreparedScan prepared = prepare<int32_t>(block.column(0), makeRestriction<int32_t>(8, 0, 100, collatorAt(0)), region);
      expectState<int32_t>(prepared, {RestrictionOpcode::LeftOpenRange + PlainValues, 0, 100}, "collated kind " + std::to_string(kind));
      EXPECT_EQ(prepared.scan.rowEnd, 5u);
   }
}

TEST(IntegerRestrictionsEdgeTest, FunctionsAreCalledOnceForASingleValueBlock) {
   test::UnlimitedMemoryRegion region;
   PredicateHolder holder;
   std::vector<std::pair<bool, int64_t>> seen;
   TestPredicate predicate{[&](bool isNull, const uint8_t* value) {
      seen.emplace_back(isNull, isNull ? 0 : loadAs<int64_t>(value));
      return !isNull && loadAs<int64_t>(value) > 5;
   }};
   ScanRestriction r = makeRestriction<int64_t>(ScanRestriction::Lambda, 0);
   r.predicate = &holder.holder;
   struct Case {
      Rows<int64_t> rows;
      CompressionKind kind;
      uint32_t opcode;
      std::vector<std::pair<bool, int64_t>> calls;
   };
   const Case cases[] = {
      {Rows<int64_t>(3, 8), 0, AllRows, {{false, 8}}},
      {Rows<int64_t>(3, 2), 50, NoRows, {{false, 2}}},
      {Rows<int64_t>(3, NUL), 12, NoRows, {{true, 0}}},
      {Rows<int64_t>(3, NUL), 51, NoRows, {{true, 0}}},
      {{1, 8, 2}, 1, RestrictionOpcode::FunctionFilter, {}},
      {{1, 8, 2}, 10, RestrictionOpcode::FunctionFilter, {}},
      {{1, 8, 2}, 7, RestrictionOpcode::FunctionFilter, {}},
   };
   for (const Case& c : cases) {
      test::PackedBlock block = packRows<int64_t>(c.rows, c.kind, !c.rows[0]);
      ASSERT_EQ(block.column(0).kind, c.kind);
      seen.clear();
      PreparedScan prepared{};
      prepared.scan.queryState = &predicate;
      prepared.scan.rowEnd = 3;
      // Modes 11 and 12 leave the operands and flags as they were.
      std::memset(prepared.state.operand1, 0x5A, 16);
      prepared.state.nullMatch = 1;
      prepared.state.secondFlag = 1;
      prepareInto<int64_t>(prepared, block.column(0), r, region);
      EXPECT_EQ(prepared.state.opcode, c.opcode) << c.kind;
      EXPECT_EQ(seen, c.calls) << c.kind;
      EXPECT_EQ(prepared.state.entryByteMap != nullptr, c.kind == 1) << c.kind;
      EXPECT_EQ(prepared.state.operand1[15], 0x5A);
      EXPECT_EQ(prepared.state.nullMatch + prepared.state.secondFlag, 2);
   }

   // A call that raises decides nothing: the rows that reach the restriction call the function themselves.
   TestPredicate raising{[](bool, const uint8_t*) -> bool { RuntimeException::throwOverflow(); }};
   test::PackedBlock block = packRows<int64_t>(Rows<int64_t>(3, 8), 50, false);
   const PreparedScan prepared = prepare<int64_t>(block.column(0), r, region, nullptr, &raising);
   EXPECT_EQ(prepared.state.opcode, RestrictionOpcode::FunctionFilter);
   EXPECT_EQ(prepared.scan.rowEnd, 3u);
}

TEST(IntegerRestrictionsEdgeTest, KeyProbesOfSingleValueBlocksAreDecidedOnce) {
   test::UnlimitedMemoryRegion region;
   const KeySet<int32_t> keys({4, 8}, false), nullableKeys({4, 8}, true);
   struct Case {
      Rows<int32_t> rows;
      CompressionKind kind;
      const KeySet<int32_t>* keys;
      uint32_t opcode;
   };
   const Case cases[] = {
      {Rows<int32_t>(3, 8), 0, &keys, AllRows},
      {Rows<int32_t>(3, 5), 50, &keys, NoRows},
      // An all-NULL block asks whether a NULL key occurs: never for a key type that is not nullable.
      {Rows<int32_t>(3, NUL), 12, &keys, NoRows},
      {Rows<int32_t>(3, NUL), 51, &nullableKeys, AllRows},
      {{4, 5, 8}, 25, &keys, RestrictionOpcode::JoinKeyFilter},
      {{4, 5, 8}, 9, &keys, RestrictionOpcode::JoinKeyFilter},
   };
   for (const Case& c : cases) {
      test::PackedBlock block = packRows<int32_t>(c.rows, c.kind, !c.rows[0]);
      ASSERT_EQ(block.column(0).kind, c.kind);
      ScanRestriction r = makeRestriction<int32_t>(ScanRestriction::HashProbe, 0);
      c.keys->fill(r);
      const PreparedScan prepared = prepare<int32_t>(block.column(0), r, region);
      EXPECT_EQ(prepared.state.opcode, c.opcode) << c.kind;
      EXPECT_EQ(prepared.state.entryByteMap != nullptr, c.kind == 25) << c.kind;
   }
   // A key of another width cannot be tested by the block's value: its rows are kept for the join.
   const KeySet<int64_t> wide({4}, false);
   ScanRestriction r = makeRestriction<int32_t>(ScanRestriction::HashProbe, 0);
   wide.fill(r);
   test::PackedBlock block = packRows<int32_t>(Rows<int32_t>(3, 5), 0, false);
   EXPECT_EQ(prepare<int32_t>(block.column(0), r, region).state.opcode, AllRows);
}

TEST(IntegerRestrictionsEdgeTest, TheEntryByteMapIsReusedWhileLargeEnough) {
   test::UnlimitedMemoryRegion region;
   PredicateHolder holder;
   TestPredicate predicate{[](bool, const uint8_t*) { return true; }};
   ScanRestriction r = makeRestriction<int16_t>(ScanRestriction::Lambda, 0);
   r.predicate = &holder.holder;
   Rows<int16_t> many, few = {1, 2, 3};
   for (int i = 0; i < 300; ++i) many.push_back(static_cast<int16_t>(i));
   test::PackedBlock small = packRows<int16_t>(few, 1, false), large = packRows<int16_t>(many, 2, false);
   PreparedScan prepared{};
   prepared.scan.queryState = &predicate;
   prepared.scan.rowEnd = 300;
   prepareInto<int16_t>(prepared, large.column(0), r, region);
   ASSERT_EQ(prepared.state.entryByteMapCapacity, 300u);
   uint8_t* map = prepared.state.entryByteMap;
   std::memset(map, 2, 300);
   prepareInto<int16_t>(prepared, small.column(0), r, region);
   EXPECT_EQ(prepared.state.entryByteMap, map);
   EXPECT_EQ(prepared.state.entryByteMapCapacity, 300u);
   EXPECT_EQ(std::count(map, map + 3, 0), 3);
   EXPECT_EQ(map[3], 2);
   region.get().deallocateLocked(prepared.state.entryByteMap, prepared.state.entryByteMapCapacity);
}

TEST(IntegerRestrictionsEdgeTest, AMapThatCannotBeAllocatedLeavesNoneInTheState) {
   const test::ImmediateMemoryRefusals refusals;
   MovableMemoryRegion region(AllocationContext(1, std::make_unique<LimitingTracker>("transaction", uint64_t{1} << 22, nullptr),
                                                std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0,
                                                "transaction"));
   PredicateHolder holder;
   TestPredicate predicate{[](bool, const uint8_t*) { return true; }};
   ScanRestriction r = makeRestriction<int32_t>(ScanRestriction::Lambda, 0);
   r.predicate = &holder.holder;
   test::PackedBlock block = packRows<int32_t>({1, 2, 3}, 1, false);
   PreparedScan prepared{};
   prepared.scan.queryState = &predicate;
   prepared.scan.rowEnd = 3;
   prepareInto<int32_t>(prepared, block.column(0), r, region);
   ASSERT_NE(prepared.state.entryByteMap, nullptr);
   // The same block claiming far more dictionary entries than the region may hold.
   DataBlock::ColumnView column = block.column(0);
   std::vector<uint8_t> summary(column.summary.start, column.summary.start + column.summary.size);
   const uint32_t entries = uint32_t{1} << 26;
   std::memcpy(summary.data() + TypeInfo<int32_t>::valueCountOffset, &entries, 4);
   column.summary.start = summary.data();
   EXPECT_ANY_THROW(prepareInto<int32_t>(prepared, column, r, region));
   EXPECT_EQ(prepared.state.entryByteMap, nullptr);
   EXPECT_EQ(prepared.state.entryByteMapCapacity, 0u);
}

TEST(IntegerRestrictionsEdgeTest, AKindNoIntegerColumnHasIsLeftToPlainValueTests) {
   // A damaged kind read with the integrity checks off: nothing of the column is read.
   test::UnlimitedMemoryRegion region;
   const DataBlock::ColumnView column{77, 3, {}, {}, {}, {}, false};
   struct Case {
      ScanRestriction r;
      Expected expected;
   };
   const Case cases[] = {
      {makeRestriction<int32_t>(1, 5), {Equal + PlainValues, 5}},
      {makeRestriction<int32_t>(2, std::nullopt), {NoRows}},
      {makeRestriction<int32_t>(7, 1, 5), {ClosedRange + PlainValues, 1, 5}},
      {makeRestriction<int32_t>(3, 4), {Less + PlainValues, 4}},
      {makeRestriction<int32_t>(ScanRestriction::Lambda, 0), {RestrictionOpcode::FunctionFilter}},
      {makeRestriction<int32_t>(ScanRestriction::HashProbe, 0), {RestrictionOpcode::JoinKeyFilter}},
   };
   for (const Case& c : cases) {
      const PreparedScan prepared = prepare<int32_t>(column, c.r, region);
      expectState<int32_t>(prepared, c.expected, "mode " + std::to_string(c.r.kind));
      EXPECT_EQ(prepared.scan.rowEnd, c.expected.opcode == NoRows ? 0u : 3u);
      EXPECT_EQ(prepared.state.entryByteMap, nullptr);
   }
}

TEST(IntegerRestrictionsEdgeTest, ModesWithoutAPreparation) {
   test::UnlimitedMemoryRegion region;
   test::PackedBlock block = packRows<uint32_t>({1, 2, 3}, 10, false);
   for (auto [mode, opcode] : {std::pair<uint8_t, uint32_t>{0, NoRows}, {13, AllRows}, {14, NoRows}, {255, NoRows}}) {
      const PreparedScan prepared = prepare<uint32_t>(block.column(0), makeRestriction<uint32_t>(mode, 1u), region);
      EXPECT_EQ(prepared.state.opcode, opcode) << int{mode};
      EXPECT_EQ(prepared.scan.rowEnd, opcode == NoRows ? 0u : 3u) << int{mode};
   }
}

}
}
