// Restrictions on variable-size columns prepared for one data block: the summary bounds and first-byte row
// ranges narrow the block, an equality or range becomes a test of dictionary codes where the block keeps a
// sorted dictionary, and single-value and all-NULL blocks are decided without reading a row.
#include "rts/datablock/StringRestrictions.hpp"

#include "rts/types/ArrayTypes.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/DictionaryCompression.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/CodeVerdictLoops.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace norda::datablock {

namespace {

// Where a string column's summary keeps its fields.
constexpr uint64_t summaryMinimum = 0;
constexpr uint64_t summaryMaximum = 16;
constexpr uint64_t summaryFirstByteRanges = TypeInfo<RuntimeString>::psmaOffset;
// The table has 256 first-byte entries of 8 bytes, a first row and an end row, then one more for
// the NULL rows: 32 + 8 * 256 = 2080. The entry count follows it at 2088.
constexpr uint64_t summaryNullRange = summaryFirstByteRanges + 8 * 256;
constexpr uint64_t summaryEntryCount = TypeInfo<RuntimeString>::valueCountOffset;
static_assert(summaryNullRange == 2080 && summaryEntryCount == 2088);

// Copies the bytes instead of casting the pointer, so the address needs no alignment.
template <class T>
T load(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// Maps a slot width to the format that decodes it. The primary template has no definition, so a
// width other than 4, 8 or 16 fails to compile.
template <unsigned SlotBytes>
struct SlotFormatOf;
template <>
struct SlotFormatOf<4> {
   using Type = TypeInfo<RuntimeString>::SmallFormat;
};
template <>
struct SlotFormatOf<8> {
   using Type = TypeInfo<RuntimeString>::StandardFormat;
};
template <>
struct SlotFormatOf<16> {
   using Type = InternalFormatHuge;
};

// The string of a slot, pointing into the string area for long strings. The slot's bytes are checked against
// the area whatever the integrity setting, as every reader of a block does: a read never leaves the block.
template <unsigned SlotBytes>
RuntimeString slotString(const uint8_t* slot, const DataBlock::Area& stringData) {
   return stringOf(SlotFormatOf<SlotBytes>::Type::decode(slot, stringData.start, stringData.size));
}

// The 16-byte slot at the offset of an area (the summary's minimum or maximum, a kind 50 block's value).
RuntimeString hugeSlotAt(const DataBlock::Area& area, uint64_t offset, const DataBlock::Area& stringData) {
   // The end of the slot is checked, not just its offset, since all 16 bytes are read.
   checkAreaHolds(area, offset + 16);
   return slotString<16>(area.start + offset, stringData);
}

// Turns the run-time width into a compile-time constant, so that f can use it as a template
// argument. Whatever is neither 4 nor 8 is treated as 16.
template <class F>
decltype(auto) withSlotBytes(unsigned slotBytes, F&& f) {
   if (slotBytes == 4) return f(std::integral_constant<unsigned, 4>{});
   if (slotBytes == 8) return f(std::integral_constant<unsigned, 8>{});
   return f(std::integral_constant<unsigned, 16>{});
}

// Bound tests, dictionary searches and range tests share this one comparison, so they agree for a
// given collator. The result is negative when left sorts before right.
int compareUnder(const RuntimeString& left, const RuntimeString& right, const Collator* collator) {
   return StringRuntime::cmpStringWithCollation(left, right, collator);
}

RuntimeString loadString(const uint8_t* at) { return load<RuntimeString>(at); }

// Fills the table from compact rows, so that the other functions can ask for storage, nullability,
// slot width and code layout instead of listing kinds.
constexpr std::array<StringKindInfo, compressionKindCount> makeKindTable() {
   std::array<StringKindInfo, compressionKindCount> table{};
   // Per code layout the kinds with 4-, 8- and 16-byte entries, then their nullable kinds.
   constexpr uint8_t dictionaries[6][7] = {
      {4, 36, 1, 4, 40, 13, 16}, {5, 37, 2, 5, 41, 14, 17}, {6, 38, 3, 6, 42, 15, 18},
      {1, 44, 24, 27, 47, 30, 33}, {2, 45, 25, 28, 48, 31, 34}, {3, 46, 26, 29, 49, 32, 35},
   };
   constexpr uint8_t widths[3] = {4, 8, 16};
   // The first number of a row is the layout, the next six are kinds. In the first row kind 40
   // sits at k = 3, so it is nullable with 4-byte entries and layout 4; kind 13 at k = 4 is
   // nullable with 8-byte entries.
   for (const auto& row : dictionaries)
      for (unsigned k = 0; k < 6; ++k) table[row[1 + k]] = {StringStorage::Dictionary, k >= 3, widths[k % 3], row[0]};
   constexpr uint8_t uncompressed[6] = {39, 10, 11, 43, 22, 23};
   for (unsigned k = 0; k < 6; ++k) table[uncompressed[k]] = {StringStorage::Uncompressed, k >= 3, widths[k % 3], 0};
   // A single value is stored as a 16-byte record, in the summary for kind 0 and in the data area
   // for kind 50. Kinds 12 and 51 hold no value to read.
   table[0] = {StringStorage::SingleInSummary, false, 16, 0};
   table[50] = {StringStorage::SingleInData, false, 16, 0};
   table[12] = {StringStorage::AllNull, true, 16, 0};
   table[51] = {StringStorage::AllNull, true, 16, 0};
   return table;
}
// Evaluated at compile time, so the table needs no start-up code and a kind number beyond its size
// would stop the build.
constexpr std::array<StringKindInfo, compressionKindCount> kindTable = makeKindTable();

// The bound kinds of the range modes 3 to 10.
struct ModeBounds {
   BoundKind lower, upper;
};
// Indexed by mode minus ScanRestriction::Less, so the order of the rows must follow the order of
// the modes. Entry 0 is Less, with an exclusive upper bound only; entry 7 is BetweenOpen, with
// both bounds exclusive.
constexpr ModeBounds modeBounds[8] = {
   {BoundKind::None, BoundKind::Exclusive},      {BoundKind::None, BoundKind::Inclusive},
   {BoundKind::Exclusive, BoundKind::None},      {BoundKind::Inclusive, BoundKind::None},
   {BoundKind::Inclusive, BoundKind::Inclusive}, {BoundKind::Exclusive, BoundKind::Inclusive},
   {BoundKind::Inclusive, BoundKind::Exclusive}, {BoundKind::Exclusive, BoundKind::Exclusive},
};

// The code takes the first 4 bytes. The other 12 are cleared so that nothing of an earlier operand
// remains.
void writeCode(uint8_t (&operand)[16], uint32_t code) {
   std::memset(operand, 0, sizeof(operand));
   std::memcpy(operand, &code, 4);
}
void writeString(uint8_t (&operand)[16], const RuntimeString& value) { std::memcpy(operand, &value, 16); }

// Needs a summary of at least 2092 bytes, the count's offset 2088 plus its 4 bytes. For a nullable
// dictionary the count includes the NULL entry.
uint32_t entryCount(const DataBlock::ColumnView& column) {
   checkAreaHolds(column.summary, summaryEntryCount + 4);
   return load<uint32_t>(column.summary.start + summaryEntryCount);
}

// The entry of a dictionary kind as an entry index, and entry i's string.
struct Dictionary {
   // Held by reference, so a Dictionary must not outlive the column view it was built from.
   const DataBlock::ColumnView& column;
   StringKindInfo info;
   uint32_t count;

   // Checks once that the dictionary area holds count slots; entry and search then index it
   // without another check. The product is taken in 64 bits because 2^28 entries of 16 bytes would
   // already overflow 32.
   Dictionary(const DataBlock::ColumnView& column, StringKindInfo info) : column(column), info(info), count(entryCount(column)) {
      checkAreaHolds(column.dictionary, uint64_t{count} * info.slotBytes);
   }
   // The first entry a search covers: a nullable dictionary's entry 0 stands for NULL.
   uint32_t firstValue() const { return info.nullable ? 1 : 0; }
   // The caller must keep i below count. A long string points into the block's string area, so it
   // is valid only as long as that area is.
   RuntimeString entry(uint32_t i) const {
      return withSlotBytes(info.slotBytes, [&](auto width) { return slotString<width()>(column.dictionary.start + uint64_t{i} * width(), column.stringData); });
   }
   uint32_t lowerBound(const RuntimeString& key, const Collator* collator) const { return search<true>(key, collator); }
   uint32_t upperBound(const RuntimeString& key, const Collator* collator) const { return search<false>(key, collator); }

   private:
   // Returns an entry index that serves directly as a code, or count when no entry qualifies.
   template <bool lower>
   uint32_t search(const RuntimeString& key, const Collator* collator) const {
      return withSlotBytes(info.slotBytes, [&](auto width) {
         // The search starts behind a nullable dictionary's NULL entry, whose slot is not part of
         // the sorted values.
         const uint8_t* first = column.dictionary.start + uint64_t{firstValue()} * width();
         const uint8_t* end = column.dictionary.start + uint64_t{count} * width();
         const uint8_t* found = lower ? dictionaryLowerBound<width()>(first, end, key, collator, column.stringData, column.validate)
                                      : dictionaryUpperBound<width()>(first, end, key, collator, column.stringData, column.validate);
         // Measured from the start of the dictionary, not from the first searched slot, so the
         // NULL entry is counted and the index equals the code.
         return static_cast<uint32_t>((found - column.dictionary.start) / width());
      });
   }
};

// The state's entry byte map holding count zero bytes and the kernels' slack: kept while its capacity suffices,
// else replaced.
void zeroEntryByteMap(ScanRestrictionState& state, uint64_t count, MemoryRegion& region) {
   void* map = state.entryByteMap;
   // Cleared first: a failed allocation has given the old map back and must not leave the state pointing at it.
   state.entryByteMap = nullptr;
   // Verdicts are kept by code, and a code means another string in the next block, so the map has
   // to start from zero for each block even when its memory is reused.
   state.entryByteMapCapacity = prepareZeroedBuffer(&map, state.entryByteMapCapacity, count + entryByteMapSlack, region);
   state.entryByteMap = static_cast<uint8_t*>(map);
}


// False rules the value out; true only leaves it to the join. In hash-probe mode value2 carries a
// pointer to the key's Type, not a string.
bool mayJoin(const RuntimeString& value, const ScanRestriction& restriction) {
   // A key of another storage class is left to the join, as the row test leaves it.
   if (load<const Type*>(restriction.value2)->getBasicType() != BasicType::Varlen) return true;
   return PartitionScanKernels::probeOf(restriction).contains(value);
}

// Calls the filter function for one value. The entry is loaded anew on each call, and acquire
// order keeps the reads that follow from moving ahead of that load.
bool callFunction(const RestrictionContext& context, bool isNull, const RuntimeString& value) {
   const ScanRestriction& r = *context.restriction;
   const auto* holder = static_cast<const LambdaHolder*>(r.predicate);
   auto function = reinterpret_cast<ScanRestriction::LambdaFunction>(const_cast<void*>(holder->entry.load(std::memory_order_acquire)));
   return function(context.scanState->queryState, context.scanState->threadState, isNull, &value, r.predicate);
}

// Intersects the scan's rows with a summary entry, whose second number is exclusive. Scan rows 100
// to 500 and an entry of 300 to 900 leave 300 to 500; an entry of two zeros leaves no rows.
void narrowRows(const RestrictionContext& context, const uint8_t* entry) {
   uint32_t first = load<uint32_t>(entry), end = load<uint32_t>(entry + 4);
   RestrictionScanState& scan = *context.scanState;
   if (first < end) {
      scan.rowBegin = std::max(scan.rowBegin, first);
      scan.rowEnd = std::min(scan.rowEnd, end);
   }
   // Disjoint from an earlier restriction's rows, the range is stored empty, as the driver's stop test reads it.
   if (first >= end || scan.rowBegin >= scan.rowEnd) scan.emptyRowRange();
}

// The single value of a kind 0 or 50 block.
RuntimeString singleValue(const DataBlock::ColumnView& column, StringStorage storage) {
   // Only the two single-value storages may be passed: whatever is not SingleInSummary is read
   // from the data area.
   return storage == StringStorage::SingleInSummary ? hugeSlotAt(column.summary, summaryMinimum, column.stringData)
                                                    : hugeSlotAt(column.data, 0, column.stringData);
}

// Status 0 means no rows, 1 all rows, and 2 a test of each row against the operand. The opcode is
// set first because setNoRows and setAllRows must have the last word; for status 2 it stands.
void applyEquality(const RestrictionContext& context, const EqualityLookupResult& result) {
   std::memcpy(context.state->operand1, result.operand, 16);
   context.state->opcode = RestrictionOpcode::Equal + result.layout;
   if (result.status == 0) setNoRows(context);
   else if (result.status == 1) setAllRows(context);
}

// Modes 11 and 12 on a block whose rows all hold one value or NULL: the filter's opcode stands until the one test
// decides the block. A function that raises keeps its opcode: the rows that reach it raise.
template <class Test>
void decideOnce(const RestrictionContext& context, uint32_t opcode, Test&& test, bool fallBackOnError) {
   context.state->opcode = opcode;
   bool passes;
   // When the error is caught, the block stays undecided and the opcode set above makes the rows
   // run the test themselves. Without fallBackOnError an exception leaves this function.
   if (fallBackOnError) {
      try {
         passes = test();
      } catch (const RuntimeException&) {
         return;
      }
   } else {
      passes = test();
   }
   if (passes) setAllRows(context);
   else setNoRows(context);
}

}

// A kind outside the table yields None instead of an out-of-range read, and
// prepareVariableSizeRestriction reports None as a corrupt block.
StringKindInfo stringKindInfo(CompressionKind kind) {
   return kind < compressionKindCount ? kindTable[kind] : StringKindInfo{StringStorage::None, false, 0, 0};
}

// Finds the first slot not below the key, or end if there is none. The slots must be sorted under
// the given collator. With entries b, d, f and key d it probes d, then b, and returns d. The last
// parameter is unused because slotString checks each slot anyway.
template <unsigned SlotBytes>
const uint8_t* dictionaryLowerBound(const uint8_t* first, const uint8_t* end, const RuntimeString& key, const Collator* collator,
                                    const DataBlock::Area& stringData, bool) {
   uint64_t n = static_cast<uint64_t>(end - first) / SlotBytes;
   while (n > 0) {
      uint64_t half = n / 2;
      const uint8_t* probe = first + half * SlotBytes;
      if (compareUnder(slotString<SlotBytes>(probe, stringData), key, collator) < 0) {
         first = probe + SlotBytes;
         // The probe is itself below the key, so it is dropped together with the half before it.
         // This also makes the loop end when half is 0.
         n -= half + 1;
      } else {
         n = half;
      }
   }
   return first;
}

// Finds the first slot above the key, or end if there is none. With entries b, d, f and key d it
// returns f, so the slots between the lower and the upper bound are those equal to the key under
// the collator.
template <unsigned SlotBytes>
const uint8_t* dictionaryUpperBound(const uint8_t* first, const uint8_t* end, const RuntimeString& key, const Collator* collator,
                                    const DataBlock::Area& stringData, bool) {
   uint64_t n = static_cast<uint64_t>(end - first) / SlotBytes;
   while (n > 0) {
      uint64_t half = n / 2;
      const uint8_t* probe = first + half * SlotBytes;
      // The key is the left argument here, and an equal slot moves the search to the right. That
      // is the only difference from the lower bound.
      if (compareUnder(key, slotString<SlotBytes>(probe, stringData), collator) >= 0) {
         first = probe + SlotBytes;
         n -= half + 1;
      } else {
         n = half;
      }
   }
   return first;
}

// The template bodies live in this source file, so other sources can link only against the widths
// instantiated here.
template const uint8_t* dictionaryLowerBound<4>(const uint8_t*, const uint8_t*, const RuntimeString&, const Collator*, const DataBlock::Area&, bool);
template const uint8_t* dictionaryLowerBound<8>(const uint8_t*, const uint8_t*, const RuntimeString&, const Collator*, const DataBlock::Area&, bool);
template const uint8_t* dictionaryLowerBound<16>(const uint8_t*, const uint8_t*, const RuntimeString&, const Collator*, const DataBlock::Area&, bool);
template const uint8_t* dictionaryUpperBound<4>(const uint8_t*, const uint8_t*, const RuntimeString&, const Collator*, const DataBlock::Area&, bool);
template const uint8_t* dictionaryUpperBound<8>(const uint8_t*, const uint8_t*, const RuntimeString&, const Collator*, const DataBlock::Area&, bool);
template const uint8_t* dictionaryUpperBound<16>(const uint8_t*, const uint8_t*, const RuntimeString&, const Collator*, const DataBlock::Area&, bool);

// With a collator, strings of different bytes may be equal, so the word comparisons below apply
// only without one.
bool stringsEqualUnder(const RuntimeString& left, const RuntimeString& right, const Collator* collator) {
   if (collator) return StringRuntime::eqStringWithCollation(left, right, collator);
   if (left.words[0] != right.words[0]) return false;
   if (left.words[1] == right.words[1]) return true;
   // Reached when the first words match and the second differ. Inline strings then differ in
   // content, while long ones may hold the same bytes at two addresses. Comparing left.length()
   // bytes on both sides relies on equal first words implying equal lengths.
   return !left.isInline() && std::memcmp(left.data(), right.data(), left.length()) == 0;
}

// Answers with all rows or no rows, as one comparison decides the block. The cleared result serves
// as the no-rows answer, which is also right for a NULL constant because the stored value is not
// NULL.
EqualityLookupResult& summarySingleValueEquals(EqualityLookupResult& out, const RestrictionContext& context, const RuntimeString& constant) {
   out = {};
   const ScanRestriction& r = *context.restriction;
   if (r.value1IsNull) return out;
   // The driver has found the constant between the minimum and maximum, both the value, in this order.
   if (r.collator == context.columnCollation) {
      out.status = 1;
      return out;
   }
   out.status = stringsEqualUnder(singleValue(*context.column, StringStorage::SingleInSummary), constant, r.collator) ? 1 : 0;
   return out;
}

// This kind has no summary, so no minimum and maximum test has gone before and the value is
// compared even when the collators agree.
EqualityLookupResult& slotSingleValueEquals(EqualityLookupResult& out, const RestrictionContext& context, const RuntimeString& constant) {
   out = {};
   const ScanRestriction& r = *context.restriction;
   if (r.value1IsNull) return out;
   out.status = stringsEqualUnder(singleValue(*context.column, StringStorage::SingleInData), constant, r.collator) ? 1 : 0;
   return out;
}

bool summarySingleValueMayJoin(const DataBlock::ColumnView& column, const ScanRestriction& restriction) {
   return mayJoin(singleValue(column, StringStorage::SingleInSummary), restriction);
}

bool slotSingleValueMayJoin(const DataBlock::ColumnView& column, const ScanRestriction& restriction) {
   return mayJoin(singleValue(column, StringStorage::SingleInData), restriction);
}

// Translates an equality for the block's storage. Single-value and all-NULL blocks are decided
// outright, uncompressed ones get the string as operand, and dictionaries get the code of the
// constant where their order allows a search.
EqualityLookupResult& prepareStringEqualityRestriction(EqualityLookupResult& out, CompressionKind kind, const StringEqualityContext& equality) {
   out = {};
   const RestrictionContext& context = equality.context;
   const ScanRestriction& r = *context.restriction;
   const bool isNull = r.value1IsNull;
   const StringKindInfo info = stringKindInfo(kind);
   switch (info.storage) {
      case StringStorage::None: return out;
      // A NULL constant gets here only from EqualOrIsNull, since the caller has already answered
      // Equal with NULL. It matches each row of an all-NULL block, and another constant matches
      // none.
      case StringStorage::AllNull: out.status = isNull ? 1 : 0; return out;
      case StringStorage::SingleInSummary: return isNull ? out : summarySingleValueEquals(out, context, equality.constant);
      case StringStorage::SingleInData: return isNull ? out : slotSingleValueEquals(out, context, equality.constant);
      case StringStorage::Uncompressed:
         if (isNull && !info.nullable) return out;
         // The NULL rows of a nullable kind hold the null slot, which the row test matches by this flag.
         if (isNull) context.state->nullMatch = 1;
         out.status = 2;
         writeString(out.operand, equality.constant);
         return out;
      case StringStorage::Dictionary: break;
   }
   // NULL is code 0 in a nullable dictionary, so the null-safe test becomes an equality with code
   // 0. Without a NULL entry no row can match.
   if (isNull) {
      if (!info.nullable) return out;
      out.status = 2;
      out.layout = info.layout;
      writeCode(out.operand, 0);
      return out;
   }
   Dictionary dictionary(*context.column, info);
   if (r.collator != context.columnCollation) {
      // Another order than the dictionary's: the rows compare plain values, each entry at most once.
      if (r.collator) zeroEntryByteMap(*context.state, dictionary.count, equality.region);
      out.status = 2;
      writeString(out.operand, equality.constant);
      return out;
   }
   uint32_t i = dictionary.lowerBound(equality.constant, context.columnCollation);
   // The lower bound only says where the constant would stand, so its entry is still compared.
   // With entries b, d, f the constant c lands on d, differs, and the block has no matching row.
   // Testing i against count first keeps entry within the dictionary.
   if (i >= dictionary.count || !stringsEqualUnder(dictionary.entry(i), equality.constant, context.columnCollation)) return out;
   out.status = 2;
   out.layout = info.layout;
   writeCode(out.operand, i);
   return out;
}

namespace {
// In the block's order the value is both bounds; in another the restriction is decided on it.
BlockValueBounds singleValueBounds(const RestrictionContext& context, StringStorage storage) {
   RuntimeString value = singleValue(*context.column, storage);
   // Under the block's own order the caller can treat the value like a summary with equal minimum
   // and maximum, which also lets it drop or reject bounds in the usual way.
   if (context.restriction->collator == context.columnCollation) return {2, value, value};
   return {stringSatisfiesRange(value, *context.restriction) ? 1u : 0u, {}, {}};
}
}

BlockValueBounds summarySingleValueBounds(const RestrictionContext& context) { return singleValueBounds(context, StringStorage::SingleInSummary); }
BlockValueBounds slotSingleValueBounds(const RestrictionContext& context) { return singleValueBounds(context, StringStorage::SingleInData); }

// Status 2 delivers usable bounds and 3 says the restriction follows another order; the
// single-value variant can also answer 0 for no rows and 1 for all rows.
BlockValueBounds summaryMinMaxBounds(const RestrictionContext& context) {
   // The stored minimum and maximum are extremes only in the block's own order. Binary order puts
   // Z before a, while a case-insensitive order puts it after, so they must not be used to exclude
   // rows here.
   if (context.restriction->collator != context.columnCollation) return {3, {}, {}};
   const DataBlock::ColumnView& column = *context.column;
   return {2, hugeSlotAt(column.summary, summaryMinimum, column.stringData), hugeSlotAt(column.summary, summaryMaximum, column.stringData)};
}

// The lower bound is tested first, so a value below it costs one comparison. A lower kind other
// than Inclusive counts as Exclusive.
bool stringBetween(const RuntimeString& value, const ScanRestriction& restriction, BoundKind lower, bool upperInclusive) {
   int low = compareUnder(value, loadString(restriction.value1), restriction.collator);
   if (lower == BoundKind::Inclusive ? low < 0 : low <= 0) return false;
   int high = compareUnder(value, loadString(restriction.value2), restriction.collator);
   return upperInclusive ? high <= 0 : high < 0;
}

// Evaluates the restriction on one value with the restriction's own collator. It does not look at
// the NULL flags, so callers must have handled NULL constants before. A mode that is not a range
// gives false.
bool stringSatisfiesRange(const RuntimeString& value, const ScanRestriction& restriction) {
   auto against = [&] { return compareUnder(value, loadString(restriction.value1), restriction.collator); };
   switch (restriction.kind) {
      case ScanRestriction::Less: return against() < 0;
      case ScanRestriction::LessEqual: return against() <= 0;
      case ScanRestriction::Greater: return against() > 0;
      case ScanRestriction::GreaterEqual: return against() >= 0;
      case ScanRestriction::BetweenClosed: return stringBetween(value, restriction, BoundKind::Inclusive, true);
      case ScanRestriction::BetweenLeftOpen: return stringBetween(value, restriction, BoundKind::Exclusive, true);
      case ScanRestriction::BetweenRightOpen: return stringBetween(value, restriction, BoundKind::Inclusive, false);
      case ScanRestriction::BetweenOpen: return stringBetween(value, restriction, BoundKind::Exclusive, false);
      default: return false;
   }
}

// Turns string bounds into dictionary codes, or passes the strings on for uncompressed blocks. The
// bound kinds are both input and output: a bound that excludes nothing becomes None, and an
// exclusive lower bound comes back one code short for the caller to finish.
CodeRangeResult& findStringCodeRange(CodeRangeResult& out, CompressionKind kind, BoundKind& lowerKind, BoundKind& upperKind,
                                     const RestrictionContext& context, const RuntimeString& lower, const RuntimeString& upper) {
   out = {};
   const StringKindInfo info = stringKindInfo(kind);
   switch (info.storage) {
      case StringStorage::SingleInSummary:
      // Minimum and maximum are the same value here, so the caller's tests have either rejected
      // the block or dropped both bounds. What arrives selects each row.
      case StringStorage::SingleInData: out.status = 1; return out;
      case StringStorage::None:
      case StringStorage::AllNull: return out;
      case StringStorage::Uncompressed:
         out.status = 2;
         writeString(out.lower, lower);
         writeString(out.upper, upper);
         return out;
      case StringStorage::Dictionary: break;
   }
   Dictionary dictionary(*context.column, info);
   const Collator* collator = context.columnCollation;
   const uint32_t count = dictionary.count;
   uint32_t l = 0, h = 0;
   if (lowerKind == BoundKind::Inclusive) {
      // The first entry not below the bound is the first selected code. If it equals count, the
      // bound lies above the whole dictionary.
      l = dictionary.lowerBound(lower, collator);
      if (l >= count) return out;
   } else if (lowerKind == BoundKind::Exclusive) {
      // The last entry not above the bound, which the finishing step turns into the first above it.
      uint32_t u = dictionary.upperBound(lower, collator);
      if (u >= count) return out;
      // With entries b, d, f, h and the bound d, u is 2 and l becomes 1; the caller's increment
      // then gives 2, the code of f.
      l = u ? u - 1 : 0;
   } else if (info.nullable) {
      // Code 0 is NULL, which no range selects.
      l = 1;
      // Changing the kind makes the caller emit a lower limit too. A test for the upper limit
      // alone would let code 0, the NULL rows, through.
      lowerKind = BoundKind::Inclusive;
   }
   if (upperKind == BoundKind::Exclusive) {
      // Codes below h are selected. If h reaches count, each entry lies below the bound and the
      // limit is dropped. After an exclusive lower bound l is still one short, so a range that
      // looks non-empty here is tested again after the caller's increment.
      h = dictionary.lowerBound(upper, collator);
      if (h >= count) upperKind = BoundKind::None;
      else if (l >= h) return out;
   } else if (upperKind == BoundKind::Inclusive) {
      // The last selected code is the one before the first entry above the bound. With entries b,
      // d, f and the bound e, u is 2 and h is 1.
      uint32_t u = dictionary.upperBound(upper, collator);
      if (u >= count) {
         upperKind = BoundKind::None;
         h = u - 1;
      } else {
         // With u at 0 each entry lies above the bound, and u - 1 would wrap around.
         if (u == 0) return out;
         h = u - 1;
         if (l > h) return out;
      }
   }
   out.status = 2;
   out.layout = info.layout;
   out.isCodeRange = 1;
   writeCode(out.lower, l);
   writeCode(out.upper, h);
   return out;
}

// Narrows a range in steps: bounds from the block, removal of redundant bounds, a test for an
// empty range, then translation to codes or plain strings. Each step may settle the block, and the
// opcode left in the state is also returned.
uint32_t prepareStringRangeRestriction(const RestrictionContext& context, MemoryRegion& region, const RuntimeString& lower,
                                       const RuntimeString& upper, uint8_t modeOverride) {
   const ScanRestriction& r = *context.restriction;
   ScanRestrictionState& state = *context.state;
   // An override is meant for a restriction in the block's own order: for another order,
   // singleValueBounds evaluates the restriction by its own kind and does not see the override.
   const uint8_t mode = modeOverride ? modeOverride : r.kind;
   auto noRows = [&] {
      setNoRows(context);
      return state.opcode;
   };
   auto allRows = [&] {
      setAllRows(context);
      return state.opcode;
   };
   // Also keeps the index into modeBounds below within its eight entries.
   if (mode < ScanRestriction::Less || mode > ScanRestriction::BetweenOpen) return noRows();
   BoundKind lowerKind = modeBounds[mode - ScanRestriction::Less].lower;
   BoundKind upperKind = modeBounds[mode - ScanRestriction::Less].upper;
   const CompressionKind kind = context.column->kind;
   const StringKindInfo info = stringKindInfo(kind);

   BlockValueBounds bounds;
   switch (info.storage) {
      case StringStorage::SingleInSummary: bounds = summarySingleValueBounds(context); break;
      case StringStorage::SingleInData: bounds = slotSingleValueBounds(context); break;
      case StringStorage::None:
      case StringStorage::AllNull: bounds = {0, {}, {}}; break;
      default: bounds = summaryMinMaxBounds(context); break;
   }
   if (bounds.status == 0) return noRows();
   if (bounds.status == 1) return allRows();
   if (bounds.status == 3) {
      // Another order than the block's: the rows compare plain values, and on a dictionary each entry is compared
      // at most once per block, its verdict kept by code.
      if (info.storage == StringStorage::Dictionary) zeroEntryByteMap(state, entryCount(*context.column), region);
      // Writes no operands: prepareVariableSizeRestriction has already copied the raw constants
      // into them.
      state.opcode = restrictionOpcode(kind, PlainValues, lowerKind, upperKind);
      return state.opcode;
   }

   // The bounds the block's minimum and maximum make redundant are dropped.
   const Collator* collator = r.collator;
   // For a block from c to m, a value above m is impossible and the block is done, while above a
   // excludes nothing and the bound is dropped. At the edges the kinds differ: above c must stay,
   // but from c on is redundant.
   if (lowerKind == BoundKind::Exclusive) {
      if (compareUnder(lower, bounds.max, collator) >= 0) return noRows();
      if (compareUnder(lower, bounds.min, collator) < 0) lowerKind = BoundKind::None;
   } else if (lowerKind == BoundKind::Inclusive) {
      if (compareUnder(lower, bounds.max, collator) > 0) return noRows();
      if (compareUnder(lower, bounds.min, collator) <= 0) lowerKind = BoundKind::None;
   }
   // Mirrors the lower bound with minimum and maximum exchanged: below c selects nothing in a
   // block starting at c, while up to c keeps the minimum.
   if (upperKind == BoundKind::Exclusive) {
      if (compareUnder(upper, bounds.min, collator) <= 0) return noRows();
      if (compareUnder(upper, bounds.max, collator) > 0) upperKind = BoundKind::None;
   } else if (upperKind == BoundKind::Inclusive) {
      if (compareUnder(upper, bounds.min, collator) < 0) return noRows();
      if (compareUnder(upper, bounds.max, collator) >= 0) upperKind = BoundKind::None;
   }
   // Bounds that each lie within the block can still contradict each other. Equal bounds select
   // something only if both are inclusive. Uncompressed blocks depend on this test, as
   // findStringCodeRange does not compare the bounds for them.
   if (lowerKind != BoundKind::None && upperKind != BoundKind::None) {
      int order = compareUnder(lower, upper, collator);
      if (order > 0 || (order == 0 && (lowerKind == BoundKind::Exclusive || upperKind == BoundKind::Exclusive))) return noRows();
   }

   CodeRangeResult range;
   findStringCodeRange(range, kind, lowerKind, upperKind, context, lower, upper);
   if (range.status == 0) return noRows();
   if (range.status == 1) return allRows();

   if (range.isCodeRange) {
      uint32_t l = load<uint32_t>(range.lower), h = load<uint32_t>(range.upper);
      const uint32_t layout = range.layout;
      // Completes the exclusive lower bound. The increment stays below the entry count, because
      // findStringCodeRange has already answered no rows when nothing lies above the bound.
      if (lowerKind == BoundKind::Exclusive) {
         ++l;
         lowerKind = BoundKind::Inclusive;
      }
      if (lowerKind == BoundKind::Inclusive) {
         // A range of one code is an equality: from 3 to 3 inclusive, or from 3 to 4 with 4
         // excluded, both select code 3 alone.
         if ((l == h && upperKind == BoundKind::Inclusive) || (l + 1 == h && upperKind == BoundKind::Exclusive)) {
            writeCode(state.operand1, l);
            state.opcode = RestrictionOpcode::Equal + layout;
            return state.opcode;
         }
         // The increment may have moved l past the upper limit. With entries d and f, a range
         // strictly between them gives l = h = 1 with h excluded, which is empty.
         if (upperKind != BoundKind::None && (l > h || (l == h && upperKind == BoundKind::Exclusive))) return noRows();
      }
      // The lower limit goes into operand1 and the upper into operand2, but an upper limit without
      // a lower one takes operand1. The string operands further down follow the same rule.
      if (lowerKind != BoundKind::None) {
         writeCode(state.operand1, l);
         writeCode(state.operand2, h);
      } else {
         writeCode(state.operand1, h);
      }
      state.opcode = restrictionOpcode(kind, layout, lowerKind, upperKind);
      return state.opcode;
   }

   // Only uncompressed blocks come this far. A closed range with equal ends is reduced to the
   // equality test, as it is for codes.
   if (lowerKind == BoundKind::Inclusive && upperKind == BoundKind::Inclusive && stringsEqualUnder(lower, upper, collator)) {
      writeString(state.operand1, lower);
      state.opcode = RestrictionOpcode::Equal + PlainValues;
      return state.opcode;
   }
   if (lowerKind != BoundKind::None) {
      writeString(state.operand1, lower);
      writeString(state.operand2, upper);
   } else {
      writeString(state.operand1, upper);
   }
   state.opcode = restrictionOpcode(kind, PlainValues, lowerKind, upperKind);
   return state.opcode;
}

// Prepares one restriction for one block. It first validates the compression kind, then reads the
// summary's bounds where there are any, resets the operands, and finally lets the mode decide
// between settling the block, narrowing its rows and choosing a row test.
void prepareVariableSizeRestriction(const RestrictionContext& context, MemoryRegion& region) {
   const DataBlock::ColumnView& column = *context.column;
   const ScanRestriction& r = *context.restriction;
   ScanRestrictionState& state = *context.state;
   const CompressionKind kind = column.kind;
   const StringKindInfo info = stringKindInfo(kind);
   // Without a compressor in the context the registry is asked, but only for kinds inside the
   // table. A null result is reported as corruption below.
   const DataBlock::CompressorBase* compressor =
      context.compressor ? context.compressor : kind < compressionKindCount ? CompressorRegistry::instance().getCompressor(kind, BasicType::Varlen) : nullptr;
   if (!compressor || info.storage == StringStorage::None)
      RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.CompressionKind");
   const bool hasSummary = compressor->hasSma();
   RuntimeString minimum, maximum;
   // Without a summary both strings keep their default value, so the code below may use them only
   // under hasSummary.
   if (hasSummary) {
      minimum = hugeSlotAt(column.summary, summaryMinimum, column.stringData);
      maximum = hugeSlotAt(column.summary, summaryMaximum, column.stringData);
   }
   const uint8_t mode = r.kind;
   // The function and hash-probe modes do not use the operands as string constants. For the other
   // modes the raw constants are put in place up front, because plain-value tests in another order
   // rely on them, and nullMatch must be cleared as the equality path only ever sets it.
   if (mode != ScanRestriction::Lambda && mode != ScanRestriction::HashProbe) {
      std::memcpy(state.operand1, r.value1, 16);
      std::memcpy(state.operand2, r.value2, 16);
      state.nullMatch = 0;
      state.secondFlag = 0;
   }
   const RuntimeString value = loadString(r.value1);

   switch (mode) {
      case ScanRestriction::Equal:
      case ScanRestriction::EqualOrIsNull: {
         // An ordinary equality with NULL is true for no row; only EqualOrIsNull lets a NULL
         // constant match.
         if (mode == ScanRestriction::Equal && r.value1IsNull) return setNoRows(context);
         if (hasSummary) {
            if (mode == ScanRestriction::EqualOrIsNull && r.value1IsNull) {
               // The summary keeps the range of the NULL rows in its own entry. If the block has
               // none, the entry is zero and the row range becomes empty.
               narrowRows(context, column.summary.start + summaryNullRange);
            } else if (r.collator == context.columnCollation) {
               // Outside the minimum and maximum nothing can match. This holds only in the block's
               // own order, hence the collator test around it.
               if (compareUnder(value, minimum, r.collator) < 0 || compareUnder(value, maximum, r.collator) > 0) return setNoRows(context);
               // A collation-ordered block keeps every value's rows in the first entry.
               uint32_t entry = r.collator || !value.length() ? 0 : static_cast<unsigned char>(value.data()[0]);
               // A constant starting with d, byte 100, uses the entry at 32 + 8 * 100 = 832.
               const uint8_t* at = column.summary.start + summaryFirstByteRanges + 8 * entry;
               // A zero entry means that no rows were recorded under this byte. Entry 0 is used
               // instead, as it holds the rows of values that were not bucketed by their first
               // byte; if it is zero too, no rows remain.
               if (load<uint64_t>(at) == 0) at = column.summary.start + summaryFirstByteRanges;
               narrowRows(context, at);
            }
         }
         // Dictionary entries that differ in bytes can be equal under a collation, for example Ab
         // and aB when case is ignored. One code would miss some of them, so the equality runs as
         // a closed range from the value to itself.
         if (!r.value1IsNull && r.collator && r.collator == context.columnCollation) {
            prepareStringRangeRestriction(context, region, value, value, ScanRestriction::BetweenClosed);
            return;
         }
         EqualityLookupResult result;
         prepareStringEqualityRestriction(result, kind, {region, context, value});
         applyEquality(context, result);
         return;
      }
      case ScanRestriction::Less:
      case ScanRestriction::LessEqual:
      case ScanRestriction::Greater:
      case ScanRestriction::GreaterEqual:
      case ScanRestriction::BetweenClosed:
      case ScanRestriction::BetweenLeftOpen:
      case ScanRestriction::BetweenRightOpen:
      case ScanRestriction::BetweenOpen: {
         // A comparison with NULL selects no row. The second constant's flag counts only for the
         // modes with two bounds.
         if (r.value1IsNull || (mode >= ScanRestriction::BetweenClosed && r.value2IsNull)) return setNoRows(context);
         // Less and LessEqual keep their only constant in value1, so it has to serve as the upper
         // bound. For Greater and GreaterEqual the upper string is loaded but ignored, as their
         // upper kind is None.
         const RuntimeString upper = mode <= ScanRestriction::LessEqual ? value : loadString(r.value2);
         prepareStringRangeRestriction(context, region, value, upper, 0);
         return;
      }
      case ScanRestriction::Lambda:
         switch (info.storage) {
            case StringStorage::SingleInSummary:
            case StringStorage::SingleInData:
               // One call can stand for the whole block because its rows share the value. If the
               // function raises, the block stays undecided, so an error appears only if a row is
               // really tested.
               return decideOnce(context, RestrictionOpcode::FunctionFilter, [&] { return callFunction(context, false, singleValue(column, info.storage)); }, true);
            case StringStorage::AllNull:
               return decideOnce(context, RestrictionOpcode::FunctionFilter, [&] { return callFunction(context, true, RuntimeString()); }, true);
            case StringStorage::Dictionary: zeroEntryByteMap(state, entryCount(column), region); break;
            default: break;
         }
         state.opcode = RestrictionOpcode::FunctionFilter;
         return;
      case ScanRestriction::HashProbe:
         switch (info.storage) {
            case StringStorage::SingleInSummary:
               return decideOnce(context, RestrictionOpcode::JoinKeyFilter, [&] { return summarySingleValueMayJoin(column, r); }, false);
            case StringStorage::SingleInData:
               return decideOnce(context, RestrictionOpcode::JoinKeyFilter, [&] { return slotSingleValueMayJoin(column, r); }, false);
            case StringStorage::AllNull:
               // The rows have no key but NULL, so the block passes only if the probe side reports
               // a NULL key.
               return decideOnce(context, RestrictionOpcode::JoinKeyFilter, [&] { return PartitionScanKernels::probeOf(r).containsNull(); }, false);
            // Codes repeat across rows, so the probe's verdict can be kept per dictionary entry;
            // the map must be cleared before the rows are tested.
            case StringStorage::Dictionary: zeroEntryByteMap(state, entryCount(column), region); break;
            default: break;
         }
         state.opcode = RestrictionOpcode::JoinKeyFilter;
         return;
      case ScanRestriction::ColumnComparison:
         // Two columns of one row: the row code tests it.
         return setAllRows(context);
      default: return setNoRows(context);
   }
}

// Tells whether the stored bytes can decide the restriction for this column type. Equality fails
// for types with loosely equal elements, the range modes fail for arrays and structs, and other
// modes are accepted.
bool comparesAsStored(const Type& columnType, uint8_t mode) {
   const bool isArray = columnType.getTagCode() & 1;
   if (mode == ScanRestriction::Equal || mode == ScanRestriction::EqualOrIsNull) return !codegen::arrayrules::hasLooselyEqualElements(columnType);
   if (mode >= ScanRestriction::Less && mode <= ScanRestriction::BetweenOpen) return !isArray && columnType.getTag() != TypeTag::Struct;
   return true;
}

// Entry for callers that know the column type. Where stored bytes do not decide the comparison, it
// uses neither summary nor dictionary order and leaves the test to the rows on plain values.
void prepareVariableSizeRestriction(const RestrictionContext& context, MemoryRegion& region, const Type& columnType) {
   const ScanRestriction& r = *context.restriction;
   // A NULL constant of a null-safe equality selects the NULL rows, whatever the order.
   if (comparesAsStored(columnType, r.kind) || (r.kind == ScanRestriction::EqualOrIsNull && r.value1IsNull))
      return prepareVariableSizeRestriction(context, region);
   // The other overload makes its own check of the kind, but this path does not go through it.
   if (stringKindInfo(context.column->kind).storage == StringStorage::None)
      RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.CompressionKind");
   ScanRestrictionState& state = *context.state;
   // The row test reads its constants from the operands, which this path must fill itself.
   std::memcpy(state.operand1, r.value1, 16);
   std::memcpy(state.operand2, r.value2, 16);
   state.nullMatch = 0;
   state.secondFlag = 0;
   const bool twoBounds = r.kind >= ScanRestriction::BetweenClosed;
   // NULL constants that could match have been sent to the other overload above, so those left
   // select nothing. An all-NULL block has no value that could satisfy a comparison.
   if (r.value1IsNull || (twoBounds && r.value2IsNull) || stringKindInfo(context.column->kind).storage == StringStorage::AllNull)
      return setNoRows(context);
   if (r.kind == ScanRestriction::Equal || r.kind == ScanRestriction::EqualOrIsNull) {
      state.opcode = RestrictionOpcode::Equal + PlainValues;
      return;
   }
   // Only the range modes remain here, so the index is within the table. The bounds are taken as
   // they are, since the summary's minimum and maximum say nothing about this type's order.
   const ModeBounds bounds = modeBounds[r.kind - ScanRestriction::Less];
   state.opcode = restrictionOpcode(context.column->kind, PlainValues, bounds.lower, bounds.upper);
}

}
