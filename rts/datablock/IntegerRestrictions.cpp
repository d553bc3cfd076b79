// The restrictions of a scan prepared for one compressed block, for columns of the six fixed-width integer classes:
// from the column's compression and summary alone each restriction becomes a whole-block verdict, a test on the
// stored codes or offsets with its constants translated, or a test of plain values, function calls or hash probes
// left to the matchers. Equalities also narrow the block's candidate rows with the summary's position index.
#include "rts/datablock/IntegerRestrictions.hpp"

#include "rts/types/Type.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/DictionaryCompression.hpp"
#include "rts/datablock/Sma.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace norda::datablock {

namespace {

// How a compression kind stores an integer column, as far as a restriction cares.
enum class Storage : uint8_t {
   // One value for every row: the summary minimum, or (no summary) the start of the data area.
   Single,
   SingleInData,
   // Every row NULL.
   AllNull,
   // The values; the nullable kinds store NULL as the summary's sentinel value.
   Plain,
   PlainNullable,
   // v - minimum; the nullable kinds store 0 for NULL and v - minimum + 1 otherwise.
   Offsets,
   OffsetsNullable,
   // Indexes into the sorted dictionary; a nullable dictionary's entry and code 0 are NULL.
   Codes,
   CodesNullable,
   // No integer column is stored so; left to the matchers as plain values.
   Unknown,
};

struct KindForm {
   Storage storage = Storage::Unknown;
   // The layout of the stored codes or offsets.
   uint32_t layout = PlainValues;
};

// The three kinds of a dictionary width or an uncompressed group name one compressor for these classes.
constexpr std::array<KindForm, compressionKindCount> kindForms = [] {
   std::array<KindForm, compressionKindCount> forms{};
   auto set = [&](std::initializer_list<CompressionKind> kinds, Storage storage, uint32_t layout) {
      for (CompressionKind kind : kinds) forms[kind] = {storage, layout};
   };
   set({0}, Storage::Single, PlainValues);
   set({50}, Storage::SingleInData, PlainValues);
   set({12, 51}, Storage::AllNull, PlainValues);
   set({10, 11, 39}, Storage::Plain, PlainValues);
   set({22, 23, 43}, Storage::PlainNullable, PlainValues);
   set({7}, Storage::Offsets, Codes8Bit);
   set({8}, Storage::Offsets, Codes16Bit);
   set({9}, Storage::Offsets, Codes32Bit);
   set({19}, Storage::OffsetsNullable, Codes8Bit);
   set({20}, Storage::OffsetsNullable, Codes16Bit);
   set({21}, Storage::OffsetsNullable, Codes32Bit);
   set({1, 4, 36}, Storage::Codes, Codes8Bit);
   set({2, 5, 37}, Storage::Codes, Codes16Bit);
   set({3, 6, 38}, Storage::Codes, Codes32Bit);
   set({24, 27, 44}, Storage::Codes, Codes1Bit);
   set({25, 28, 45}, Storage::Codes, Codes2Bit);
   set({26, 29, 46}, Storage::Codes, Codes4Bit);
   set({13, 16, 40}, Storage::CodesNullable, Codes8Bit);
   set({14, 17, 41}, Storage::CodesNullable, Codes16Bit);
   set({15, 18, 42}, Storage::CodesNullable, Codes32Bit);
   set({30, 33, 47}, Storage::CodesNullable, Codes1Bit);
   set({31, 34, 48}, Storage::CodesNullable, Codes2Bit);
   set({32, 35, 49}, Storage::CodesNullable, Codes4Bit);
   return forms;
}();

KindForm formOf(CompressionKind kind) { return kind < compressionKindCount ? kindForms[kind] : KindForm{}; }

// The layout in which an uncompressed column of the class is compared as stored; the 64-bit classes have none.
template <class T>
constexpr uint32_t rawLayout = sizeof(T) == 1 ? Codes8Bit : sizeof(T) == 2 ? Codes16Bit : sizeof(T) == 4 ? Codes32Bit : PlainValues;

// The basic type whose registry row holds the class's compressors (the 8-bit class shares Void's row).
template <class T>
constexpr BasicType basicTypeOf = std::is_same_v<T, uint8_t>    ? BasicType::Void
                                  : std::is_same_v<T, int16_t>  ? BasicType::Int16
                                  : std::is_same_v<T, uint32_t> ? BasicType::UInt32
                                  : std::is_same_v<T, int32_t>  ? BasicType::Int32
                                  : std::is_same_v<T, uint64_t> ? BasicType::UInt64
                                                                : BasicType::Int64;

template <class T>
T load(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// An operand of a code or an offset: a 32-bit word, the rest zero.
void writeWord(uint8_t* operand, uint32_t word) {
   std::memset(operand, 0, 16);
   std::memcpy(operand, &word, 4);
}
uint32_t wordOf(const uint8_t* operand) { return load<uint32_t>(operand); }

// An operand of a plain value: in the class's own width, the rest zero.
template <class T>
void writeValue(uint8_t* operand, T value) {
   std::memset(operand, 0, 16);
   std::memcpy(operand, &value, sizeof(T));
}

// The column of one block as the preparation reads it: its storage, summary and dictionary. Reads of the areas are
// checked against their sizes like the decoders' reads, so that a damaged block is reported instead of read beyond.
template <class T>
class IntegerColumn {
   public:
   explicit IntegerColumn(const RestrictionContext& context) : form(formOf(context.column->kind)), column(*context.column) {
      const DataBlock::CompressorBase* compressor = context.compressor;
      if (!compressor && column.kind < compressionKindCount)
         compressor = CompressorRegistry::instance().getCompressor(column.kind, basicTypeOf<T>);
      summary = compressor && compressor->hasSma();
      if (summary) checkAreaHolds(column.summary, TypeInfo<T>::smaSize);
      // Without the summary they are read by, codes and offsets cannot be translated.
      const bool needsSummary = form.storage != Storage::SingleInData && form.storage != Storage::AllNull;
      if (!summary && needsSummary) form = KindForm{};
   }

   KindForm form;
   bool hasSummary() const { return summary; }
   CompressionKind kind() const { return column.kind; }

   T minimum() const { return load<T>(column.summary.start); }
   T maximum() const { return load<T>(column.summary.start + sizeof(T)); }
   // The position index's rows [first, end) of the bucket; first >= end for none.
   std::pair<uint32_t, uint32_t> rowsOfBucket(uint32_t bucket) const {
      const uint8_t* entry = column.summary.start + TypeInfo<T>::psmaOffset + 8 * uint64_t{bucket};
      return {load<uint32_t>(entry), load<uint32_t>(entry + 4)};
   }
   std::pair<uint32_t, uint32_t> rowsOfValue(T value) const { return rowsOfBucket(bucketOf(value, minimum(), false)); }
   std::pair<uint32_t, uint32_t> nullRows() const { return rowsOfBucket(TypeInfo<T>::bucketCount); }
   uint32_t entryCount() const { return load<uint32_t>(column.summary.start + TypeInfo<T>::valueCountOffset); }
   // The value the nullable uncompressed kinds store for NULL.
   T sentinel() const {
      checkAreaHolds(column.summary, TypeInfo<T>::smaSize + sizeof(T));
      return load<T>(column.summary.start + TypeInfo<T>::smaSize);
   }
   // The value of every row of a single-value block.
   T singleValue() const {
      if (form.storage == Storage::Single) return minimum();
      checkAreaHolds(column.data, sizeof(T));
      return load<T>(column.data.start);
   }
   // The dictionary's entries, checked to be there.
   const uint8_t* dictionary(uint32_t count) const {
      checkAreaHolds(column.dictionary, uint64_t{count} * sizeof(T));
      return column.dictionary.start;
   }

   private:
   const DataBlock::ColumnView& column;
   bool summary;
};

// Narrows the candidate rows to those of a position-index entry; an empty entry leaves none.
void narrowRows(RestrictionScanState& scan, std::pair<uint32_t, uint32_t> rows) {
   if (rows.first < rows.second) {
      scan.rowBegin = std::max(scan.rowBegin, rows.first);
      scan.rowEnd = std::min(scan.rowEnd, rows.second);
   } else {
      scan.emptyRowRange();
   }
}

void setEqual(const RestrictionContext& context, uint32_t layout) { context.state->opcode = RestrictionOpcode::Equal + layout; }

// The matchers evaluate a dictionary column entry by entry through one zeroed byte per entry.
template <class T>
void attachEntryByteMap(const RestrictionContext& context, const IntegerColumn<T>& column, MemoryRegion& region) {
   ScanRestrictionState& state = *context.state;
   void* map = state.entryByteMap;
   const uint64_t capacity = state.entryByteMapCapacity;
   // A map too small is given back before the new one is taken: should that fail, the state must not keep it.
   state.entryByteMap = nullptr;
   state.entryByteMapCapacity = 0;
   state.entryByteMapCapacity = prepareZeroedBuffer(&map, capacity, column.entryCount(), region);
   state.entryByteMap = static_cast<uint8_t*>(map);
}

struct Bounds {
   BoundKind lower, upper;
};
// The bound kinds of the range modes 3 to 10.
Bounds boundsOf(uint8_t mode) {
   constexpr BoundKind N = BoundKind::None, I = BoundKind::Inclusive, E = BoundKind::Exclusive;
   constexpr Bounds bounds[] = {{N, E}, {N, I}, {E, N}, {I, N}, {I, I}, {E, I}, {I, E}, {E, E}};
   return bounds[mode - ScanRestriction::Less];
}

// Whether v satisfies the range of a mode 3 to 10 with the lower (or only) constant a and the upper constant b.
template <class T>
bool satisfies(Bounds bounds, T v, T a, T b) {
   if (bounds.lower == BoundKind::None) return bounds.upper == BoundKind::Exclusive ? v < b : v <= b;
   if (bounds.lower == BoundKind::Exclusive ? v <= a : v < a) return false;
   if (bounds.upper == BoundKind::None) return true;
   return bounds.upper == BoundKind::Exclusive ? v < b : v <= b;
}

// The first position of [first, count) whose entry is not below (strict: is above) the key; count for none.
template <class T, bool Strict>
uint32_t searchDictionary(const uint8_t* entries, uint32_t first, uint32_t count, T key) {
   uint32_t position = first, length = count - std::min(first, count);
   while (length > 0) {
      uint32_t half = length / 2;
      T middle = load<T>(entries + uint64_t{position + half} * sizeof(T));
      if (Strict ? !(key < middle) : middle < key) {
         position += half + 1;
         length -= half + 1;
      } else {
         length = half;
      }
   }
   return position;
}

template <class T>
CodeRangeResult findDictionaryRange(const RestrictionContext& context, uint32_t layout, bool nullable, T a, BoundKind& lower, T b,
                                    BoundKind& upper) {
   IntegerColumn<T> column(context);
   CodeRangeResult result{};
   const uint32_t count = column.entryCount(), first = nullable ? 1 : 0;
   const uint8_t* entries = column.dictionary(count);
   uint32_t low = 0, high = 0;
   switch (lower) {
      case BoundKind::Inclusive: low = searchDictionary<T, false>(entries, first, count, a); break;
      // The codes above a: the same as an inclusive bound at the first of them.
      case BoundKind::Exclusive:
         low = searchDictionary<T, true>(entries, first, count, a);
         lower = BoundKind::Inclusive;
         break;
      case BoundKind::None:
         if (nullable) {
            lower = BoundKind::Inclusive;
            low = 1;
         }
         break;
   }
   if (lower != BoundKind::None && low >= count) return result;
   if (upper == BoundKind::Exclusive) {
      high = searchDictionary<T, false>(entries, first, count, b);
      if (high == count)
         upper = BoundKind::None;
      else if (low >= high)
         return result;
   } else if (upper == BoundKind::Inclusive) {
      const uint32_t above = searchDictionary<T, true>(entries, first, count, b);
      if (above == count) {
         upper = BoundKind::None;
      } else {
         if (above == 0 || above - 1 < low) return result;
         high = above - 1;
      }
   }
   result.status = 2;
   result.layout = layout;
   result.isCodeRange = 1;
   writeWord(result.lower, low);
   writeWord(result.upper, high);
   return result;
}

template <class T, uint32_t Layout>
CodeRangeResult findCodes(const RestrictionContext& context, bool nullable, T a, BoundKind& lower, T b, BoundKind& upper) {
   return nullable ? findCodeRange<T, Layout, true>(context, a, lower, b, upper) : findCodeRange<T, Layout, false>(context, a, lower, b, upper);
}

// The code range of the dictionary width's instance.
template <class T>
CodeRangeResult translateDictionaryRange(const RestrictionContext& context, uint32_t layout, bool nullable, T a, BoundKind& lower, T b,
                                         BoundKind& upper) {
   switch (layout) {
      case Codes1Bit: return findCodes<T, Codes1Bit>(context, nullable, a, lower, b, upper);
      case Codes2Bit: return findCodes<T, Codes2Bit>(context, nullable, a, lower, b, upper);
      case Codes4Bit: return findCodes<T, Codes4Bit>(context, nullable, a, lower, b, upper);
      case Codes8Bit: return findCodes<T, Codes8Bit>(context, nullable, a, lower, b, upper);
      case Codes16Bit: return findCodes<T, Codes16Bit>(context, nullable, a, lower, b, upper);
      default: return findCodes<T, Codes32Bit>(context, nullable, a, lower, b, upper);
   }
}

// Whether the sentinel of a nullable uncompressed column passes the bounds left: then a comparison of stored values
// would let NULL rows through, and the matchers compare decoded values instead.
template <class T>
bool sentinelPasses(T sentinel, T a, BoundKind lower, T b, BoundKind upper) {
   const bool aboveLower = lower == BoundKind::None || (lower == BoundKind::Inclusive ? sentinel >= a : sentinel > a);
   const bool belowUpper = upper == BoundKind::None || (upper == BoundKind::Inclusive ? sentinel <= b : sentinel < b);
   return aboveLower && belowUpper;
}

// Modes 1 and 2.
template <class T>
void prepareEquality(const RestrictionContext& context, const IntegerColumn<T>& column, MemoryRegion& region) {
   const ScanRestriction& r = *context.restriction;
   ScanRestrictionState& state = *context.state;
   const bool isNull = r.value1IsNull;
   if (r.kind == ScanRestriction::Equal && isNull) return setNoRows(context);
   const bool sameCollation = r.collator == context.columnCollation;
   const T value = load<T>(r.value1);
   if (column.hasSummary()) {
      if (isNull) {
         narrowRows(*context.scanState, column.nullRows());
      } else if (sameCollation) {
         if (value < column.minimum() || value > column.maximum()) return setNoRows(context);
         narrowRows(*context.scanState, column.rowsOfValue(value));
      }
   }
   if (!isNull && r.collator && sameCollation) return prepareRangeRestriction<T>(context, region, value, value, ScanRestriction::BetweenClosed);

   const uint32_t layout = column.form.layout;
   const Storage storage = column.form.storage;
   // Offset or code 0 is NULL where the kind can hold it.
   const bool coded = storage == Storage::Offsets || storage == Storage::Codes;
   const bool nullable = storage == Storage::OffsetsNullable || storage == Storage::CodesNullable;
   if (isNull && (coded || nullable)) {
      if (!nullable) return setNoRows(context);
      writeWord(state.operand1, 0);
      return setEqual(context, layout);
   }
   switch (storage) {
      case Storage::Single:
         if (isNull) return setNoRows(context);
         // The position index has compared the value with minimum = maximum already.
         if (sameCollation || value == column.minimum()) return setAllRows(context);
         return setNoRows(context);
      case Storage::SingleInData:
         if (isNull || value != column.singleValue()) return setNoRows(context);
         return setAllRows(context);
      case Storage::AllNull: return isNull ? setAllRows(context) : setNoRows(context);
      case Storage::Plain:
         if (isNull) return setNoRows(context);
         writeValue(state.operand1, value);
         return setEqual(context, r.collator ? PlainValues : rawLayout<T>);
      case Storage::PlainNullable:
         if (isNull) {
            writeValue(state.operand1, column.sentinel());
            state.nullMatch = 1;
            return setEqual(context, rawLayout<T>);
         }
         writeValue(state.operand1, value);
         if (r.collator) return setEqual(context, PlainValues);
         state.nullMatch = 0;
         if (value == column.sentinel()) return setNoRows(context);
         return setEqual(context, rawLayout<T>);
      case Storage::Offsets:
      case Storage::OffsetsNullable: {
         // Only a value of the block has an offset: outside [minimum, maximum] the difference would wrap onto one.
         if (value < column.minimum() || value > column.maximum()) return setNoRows(context);
         const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(column.minimum()) + (nullable ? 1 : 0);
         if constexpr (sizeof(T) == 8)
            writeValue<uint64_t>(state.operand1, offset);
         else
            writeWord(state.operand1, static_cast<uint32_t>(offset));
         return setEqual(context, layout);
      }
      case Storage::Codes:
      case Storage::CodesNullable: {
         if (!sameCollation) {
            writeValue(state.operand1, value);
            if (r.collator) attachEntryByteMap(context, column, region);
            return setEqual(context, PlainValues);
         }
         const uint32_t count = column.entryCount(), first = nullable ? 1 : 0;
         const uint8_t* entries = column.dictionary(count);
         const uint32_t code = searchDictionary<T, false>(entries, first, count, value);
         if (code == count || load<T>(entries + uint64_t{code} * sizeof(T)) != value) return setNoRows(context);
         writeWord(state.operand1, code);
         return setEqual(context, layout);
      }
      case Storage::Unknown:
         if (isNull) return setNoRows(context);
         writeValue(state.operand1, value);
         return setEqual(context, PlainValues);
   }
}


// Mode 11 and 12 on a block of one value (or of NULL): decided once for the block.
template <class T>
void decideSingle(const RestrictionContext& context, const IntegerColumn<T>& column) {
   const ScanRestriction& r = *context.restriction;
   const bool isNull = column.form.storage == Storage::AllNull;
   alignas(16) uint8_t value[16] = {};
   if (!isNull) {
      const T single = column.singleValue();
      std::memcpy(value, &single, sizeof(T));
   }
   if (r.kind == ScanRestriction::HashProbe) {
      const HashTableKeyProbe probe = PartitionScanKernels::probeOf(r);
      const Type key = *load<const Type*>(r.value2);
      // A key of another width cannot be tested by the column's value: the rows are kept for the join to decide.
      const bool sameWidth = dispatchStorageType(key.getBasicType(), []<class K>(StorageTag<K>) {
         return std::is_integral_v<K> && sizeof(K) == sizeof(T);
      });
      if (!isNull && !sameWidth) return setAllRows(context);
      return (isNull ? probe.containsNull() : probe.contains(load<T>(value))) ? setAllRows(context) : setNoRows(context);
   }
   // The call may raise where no row of the block reaches the restriction (an earlier one removes them all); the
   // rows then call the function themselves, and a row that reaches it raises.
   const auto* holder = static_cast<const LambdaHolder*>(r.predicate);
   auto function = reinterpret_cast<ScanRestriction::LambdaFunction>(const_cast<void*>(holder->entry.load(std::memory_order_acquire)));
   bool holds;
   try {
      holds = function(context.scanState->queryState, context.scanState->threadState, isNull, value, r.predicate);
   } catch (...) {
      context.state->opcode = RestrictionOpcode::FunctionFilter;
      return;
   }
   holds ? setAllRows(context) : setNoRows(context);
}

// Modes 11 and 12; operands and flags stay as they were.
template <class T>
void prepareRowTest(const RestrictionContext& context, const IntegerColumn<T>& column, MemoryRegion& region) {
   const bool function = context.restriction->kind == ScanRestriction::Lambda;
   switch (column.form.storage) {
      case Storage::Single:
      case Storage::SingleInData:
      case Storage::AllNull: return decideSingle(context, column);
      case Storage::Codes:
      case Storage::CodesNullable: attachEntryByteMap(context, column, region); break;
      default: break;
   }
   context.state->opcode = function ? RestrictionOpcode::FunctionFilter : RestrictionOpcode::JoinKeyFilter;
}

}

template <class T, uint32_t Layout, bool Nullable>
CodeRangeResult findCodeRange(const RestrictionContext& context, T a, BoundKind& lower, T b, BoundKind& upper) {
   return findDictionaryRange<T>(context, Layout, Nullable, a, lower, b, upper);
}

template <class T>
void prepareRangeRestriction(const RestrictionContext& context, MemoryRegion& region, T a, T b, uint8_t modeOverride) {
   const ScanRestriction& r = *context.restriction;
   ScanRestrictionState& state = *context.state;
   const Bounds modeBounds = boundsOf(modeOverride ? modeOverride : r.kind);
   BoundKind lower = modeBounds.lower, upper = modeBounds.upper;
   const IntegerColumn<T> column(context);
   const bool sameCollation = r.collator == context.columnCollation;
   const Storage storage = column.form.storage;

   T mn, mx;
   switch (storage) {
      case Storage::AllNull: return setNoRows(context);
      case Storage::Single:
      case Storage::SingleInData:
         mn = mx = column.singleValue();
         if (!sameCollation) return satisfies(modeBounds, mn, a, b) ? setAllRows(context) : setNoRows(context);
         break;
      default:
         if (!sameCollation || storage == Storage::Unknown) {
            // Plain values under the restriction's own order, every bound kept: the constants are the operands. A
            // collated comparison of a dictionary's values is made once per entry and block, its verdict kept by code.
            if (r.collator && (storage == Storage::Codes || storage == Storage::CodesNullable)) attachEntryByteMap(context, column, region);
            writeValue(state.operand1, lower != BoundKind::None ? a : b);
            if (lower != BoundKind::None) writeValue(state.operand2, b);
            state.opcode = restrictionOpcode(column.kind(), PlainValues, lower, upper);
            return;
         }
         mn = column.minimum();
         mx = column.maximum();
         break;
   }

   // Bounds the block decides: a side it satisfies is dropped, a side it cannot meet leaves no row.
   if (lower == BoundKind::Exclusive) {
      if (mx <= a) return setNoRows(context);
      if (mn > a) lower = BoundKind::None;
   } else if (lower == BoundKind::Inclusive) {
      if (mx < a) return setNoRows(context);
      if (mn >= a) lower = BoundKind::None;
   }
   if (upper == BoundKind::Exclusive) {
      if (mn >= b) return setNoRows(context);
      if (mx < b) upper = BoundKind::None;
   } else if (upper == BoundKind::Inclusive) {
      if (mn > b) return setNoRows(context);
      if (mx <= b) upper = BoundKind::None;
   }
   bool oneValue = false;
   if (lower != BoundKind::None && upper != BoundKind::None) {
      if (a > b) return setNoRows(context);
      if (a == b) {
         if (lower == BoundKind::Exclusive || upper == BoundKind::Exclusive) return setNoRows(context);
         oneValue = true;
      }
   }
   // Integers: a < v is a + 1 <= v, and a < mx here.
   if (!oneValue && lower == BoundKind::Exclusive) {
      ++a;
      lower = BoundKind::Inclusive;
      if (a == b && upper == BoundKind::Exclusive) return setNoRows(context);
   }

   CodeRangeResult result{};
   switch (storage) {
      case Storage::Single:
      case Storage::SingleInData: result.status = 1; break;
      case Storage::Offsets:
      case Storage::OffsetsNullable: {
         const uint32_t shift = storage == Storage::OffsetsNullable ? 1 : 0;
         result.status = 2;
         result.layout = column.form.layout;
         result.isCodeRange = 1;
         if (lower != BoundKind::None) {
            writeWord(result.lower, static_cast<uint32_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(mn)) + shift);
         } else if (shift) {
            // Offset 0 is NULL.
            lower = BoundKind::Inclusive;
            writeWord(result.lower, 1);
         }
         if (upper != BoundKind::None) writeWord(result.upper, static_cast<uint32_t>(static_cast<uint64_t>(b) - static_cast<uint64_t>(mn)) + shift);
         break;
      }
      case Storage::Plain:
      case Storage::PlainNullable: {
         result.status = 2;
         writeValue(result.lower, a);
         writeValue(result.upper, b);
         bool raw = !r.collator && rawLayout<T> != PlainValues;
         // Stored patterns compare as unsigned numbers, which order signed values only when none is negative.
         if constexpr (std::is_signed_v<T>) raw = raw && mn >= 0;
         if (storage == Storage::PlainNullable) raw = raw && !sentinelPasses(column.sentinel(), a, lower, b, upper);
         result.layout = raw ? rawLayout<T> : PlainValues;
         break;
      }
      case Storage::Codes:
      case Storage::CodesNullable:
         result = translateDictionaryRange<T>(context, column.form.layout, storage == Storage::CodesNullable, a, lower, b, upper);
         break;
      case Storage::AllNull:
      case Storage::Unknown: break;
   }

   if (result.status == 0) return setNoRows(context);
   if (result.status == 1) return setAllRows(context);
   if (result.isCodeRange && lower != BoundKind::None) {
      const uint32_t low = wordOf(result.lower), high = wordOf(result.upper);
      if ((upper == BoundKind::Inclusive && low == high) || (upper == BoundKind::Exclusive && uint64_t{low} + 1 == high)) {
         writeWord(state.operand1, low);
         return setEqual(context, result.layout);
      }
      if (upper != BoundKind::None && (low > high || (low == high && upper == BoundKind::Exclusive))) return setNoRows(context);
   }
   if (!result.isCodeRange && lower == BoundKind::Inclusive && upper == BoundKind::Inclusive &&
       std::memcmp(result.lower, result.upper, 16) == 0) {
      std::memcpy(state.operand1, result.lower, 16);
      return setEqual(context, result.layout);
   }
   if (lower != BoundKind::None) {
      std::memcpy(state.operand1, result.lower, 16);
      std::memcpy(state.operand2, result.upper, 16);
   } else {
      std::memcpy(state.operand1, result.upper, 16);
   }
   state.opcode = restrictionOpcode(column.kind(), result.layout, lower, upper);
}

template <class T>
void prepareRestriction(const RestrictionContext& context, MemoryRegion& region) {
   const ScanRestriction& r = *context.restriction;
   ScanRestrictionState& state = *context.state;
   const uint8_t mode = r.kind;
   // Two columns of one row: the row code tests it.
   if (mode == ScanRestriction::ColumnComparison) return setAllRows(context);
   if (mode == ScanRestriction::False || mode > ScanRestriction::ColumnComparison) return setNoRows(context);
   const IntegerColumn<T> column(context);
   if (mode == ScanRestriction::Lambda || mode == ScanRestriction::HashProbe) return prepareRowTest(context, column, region);

   std::memcpy(state.operand1, r.value1, 16);
   std::memcpy(state.operand2, r.value2, 16);
   state.nullMatch = 0;
   state.secondFlag = 0;
   if (mode <= ScanRestriction::EqualOrIsNull) return prepareEquality(context, column, region);
   if (r.value1IsNull || (mode >= ScanRestriction::BetweenClosed && r.value2IsNull)) return setNoRows(context);
   const T a = load<T>(r.value1);
   // Modes 3 and 4 have only an upper bound, value.
   const T b = mode >= ScanRestriction::Greater ? load<T>(r.value2) : a;
   prepareRangeRestriction<T>(context, region, a, b, 0);
}

#define NORDA_INTEGER_RESTRICTIONS(T)                                                                                              \
   template void prepareRestriction<T>(const RestrictionContext&, MemoryRegion&);                                                  \
   template void prepareRangeRestriction<T>(const RestrictionContext&, MemoryRegion&, T, T, uint8_t);                                              \
   template CodeRangeResult findCodeRange<T, Codes1Bit, false>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);           \
   template CodeRangeResult findCodeRange<T, Codes2Bit, false>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);           \
   template CodeRangeResult findCodeRange<T, Codes4Bit, false>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);           \
   template CodeRangeResult findCodeRange<T, Codes8Bit, false>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);           \
   template CodeRangeResult findCodeRange<T, Codes16Bit, false>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);          \
   template CodeRangeResult findCodeRange<T, Codes32Bit, false>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);          \
   template CodeRangeResult findCodeRange<T, Codes1Bit, true>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);            \
   template CodeRangeResult findCodeRange<T, Codes2Bit, true>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);            \
   template CodeRangeResult findCodeRange<T, Codes4Bit, true>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);            \
   template CodeRangeResult findCodeRange<T, Codes8Bit, true>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);            \
   template CodeRangeResult findCodeRange<T, Codes16Bit, true>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);           \
   template CodeRangeResult findCodeRange<T, Codes32Bit, true>(const RestrictionContext&, T, BoundKind&, T, BoundKind&);

NORDA_INTEGER_RESTRICTIONS(uint8_t)
NORDA_INTEGER_RESTRICTIONS(int16_t)
NORDA_INTEGER_RESTRICTIONS(uint32_t)
NORDA_INTEGER_RESTRICTIONS(int32_t)
NORDA_INTEGER_RESTRICTIONS(uint64_t)
NORDA_INTEGER_RESTRICTIONS(int64_t)

#undef NORDA_INTEGER_RESTRICTIONS

}
