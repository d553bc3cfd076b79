// The steps that the block restriction preparations of Double and 128-bit columns share: reading the column's
// summary and dictionary, narrowing the candidate rows by the position index, the entry byte map, applying an
// equality's result, and the function and join-key restrictions, which a block of one value decides at once.
#pragma once

#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/DictionaryCompression.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/datablock/Sma.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <cstdint>
#include <cstring>

namespace norda::datablock::wide {

// How a compression kind of a Double or 128-bit column stores it.
struct KindShape {
   bool dictionary = false;
   bool nullable = false;
   // Dictionary entries of the small variant (f32 for Double columns; 128-bit columns have no narrower entry).
   bool smallEntries = false;
   // The layout of the dictionary's codes.
   uint32_t layout = PlainValues;
};

inline KindShape shapeOf(CompressionKind kind) {
   // Per code width: its layout and its kinds small, standard, huge, then their nullable kinds.
   struct Row {
      uint32_t layout;
      CompressionKind kinds[6];
   };
   static constexpr Row rows[] = {
      {Codes8Bit, {36, 1, 4, 40, 13, 16}}, {Codes16Bit, {37, 2, 5, 41, 14, 17}}, {Codes32Bit, {38, 3, 6, 42, 15, 18}},
      {Codes1Bit, {44, 24, 27, 47, 30, 33}}, {Codes2Bit, {45, 25, 28, 48, 31, 34}}, {Codes4Bit, {46, 26, 29, 49, 32, 35}},
   };
   for (const Row& row : rows)
      for (unsigned i = 0; i < 6; ++i)
         if (row.kinds[i] == kind) return {true, i >= 3, i % 3 == 0, row.layout};
   KindShape shape;
   shape.nullable = kind == 22 || kind == 23 || kind == 43 || kind == 12 || kind == 51;
   return shape;
}

inline bool isSingleValue(CompressionKind kind) { return kind == 0 || kind == 50; }
inline bool isAllNull(CompressionKind kind) { return kind == 12 || kind == 51; }
inline bool isUncompressed(CompressionKind kind) {
   return kind == 10 || kind == 11 || kind == 39 || kind == 22 || kind == 23 || kind == 43;
}

template <class T>
T loadValue(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// Reads of the summary stay inside the column's area, whatever the integrity setting: the area sizes come from
// the block, which a damaged database may have wrong.
template <class T>
T summaryField(const DataBlock::ColumnView& column, uint64_t offset) {
   checkAreaHolds(column.summary, offset + sizeof(T));
   return loadValue<T>(column.summary.start + offset);
}

template <class T>
T summaryMinimum(const DataBlock::ColumnView& column) { return summaryField<T>(column, 0); }
template <class T>
T summaryMaximum(const DataBlock::ColumnView& column) { return summaryField<T>(column, sizeof(T)); }
template <class T>
uint32_t dictionaryEntryCount(const DataBlock::ColumnView& column) { return summaryField<uint32_t>(column, TypeInfo<T>::valueCountOffset); }
// The NULL value of a nullable uncompressed column, behind the summary.
template <class T>
T nullSentinel(const DataBlock::ColumnView& column) { return summaryField<T>(column, TypeInfo<T>::smaSize); }
// The value of every row of a kind-50 column, at the start of its data.
template <class T>
T dataSingleValue(const DataBlock::ColumnView& column) {
   checkAreaHolds(column.data, sizeof(T));
   return loadValue<T>(column.data.start);
}
template <class T>
T singleValueOf(const DataBlock::ColumnView& column) {
   return column.kind == 0 ? summaryMinimum<T>(column) : dataSingleValue<T>(column);
}

// Whether the column's meta area starts with its summary; a kind without a compressor of the class has none.
inline bool hasSummary(const DataBlock::ColumnView& column, BasicType basic) {
   if (column.kind >= compressionKindCount) return false;
   const DataBlock::CompressorBase* compressor = CompressorRegistry::instance().getCompressor(column.kind, basic);
   return compressor && compressor->hasSma();
}

// Narrows the candidate rows to the position-index entry (psma bucket) given; an empty entry, or one outside the
// rows left, empties them, and the preparation goes on.
template <class T>
void narrowToBucket(const RestrictionContext& context, uint32_t bucket) {
   uint64_t offset = TypeInfo<T>::psmaOffset + uint64_t{bucket} * 8;
   uint32_t first = summaryField<uint32_t>(*context.column, offset), end = summaryField<uint32_t>(*context.column, offset + 4);
   RestrictionScanState& scan = *context.scanState;
   // Two equalities on different columns may leave no row between them: the range is then [0, 0).
   if (first < end && std::max(scan.rowBegin, first) < std::min(scan.rowEnd, end)) {
      scan.rowBegin = std::max(scan.rowBegin, first);
      scan.rowEnd = std::min(scan.rowEnd, end);
   } else {
      scan.emptyRowRange();
   }
}
// The NULL rows' entry follows the value buckets.
template <class T>
void narrowToNullRows(const RestrictionContext& context) { narrowToBucket<T>(context, TypeInfo<T>::bucketCount); }

// One zeroed byte per dictionary entry for matchers that evaluate entries one by one; kept across blocks.
template <class T>
void attachEntryByteMap(const RestrictionContext& context, MemoryRegion& region) {
   uint64_t entries = dictionaryEntryCount<T>(*context.column);
   ScanRestrictionState& state = *context.state;
   void* buffer = state.entryByteMap;
   uint64_t capacity = state.entryByteMapCapacity;
   // The helper gives a small map back before it allocates: should that fail, the state holds no freed map.
   state.entryByteMap = nullptr;
   state.entryByteMapCapacity = 0;
   capacity = prepareZeroedBuffer(&buffer, capacity, entries, region);
   state.entryByteMap = static_cast<uint8_t*>(buffer);
   state.entryByteMapCapacity = capacity;
}

// Opcode Equal of the result's layout on its operand, NoRows or AllRows.
inline void applyEquality(const RestrictionContext& context, const EqualityLookupResult& result) {
   std::memcpy(context.state->operand1, result.operand, 16);
   context.state->opcode = RestrictionOpcode::Equal + result.layout;
   if (result.status == 0)
      setNoRows(context);
   else if (result.status == 1)
      setAllRows(context);
}

inline void setEqual(const RestrictionContext& context, uint32_t layout, const void* operand, size_t bytes) {
   std::memset(context.state->operand1, 0, 16);
   std::memcpy(context.state->operand1, operand, bytes);
   context.state->opcode = RestrictionOpcode::Equal + layout;
}

inline EqualityLookupResult noRowResult() { return EqualityLookupResult{}; }
template <class V>
EqualityLookupResult compareResult(uint32_t layout, const V& operand) {
   static_assert(sizeof(V) <= 16);
   EqualityLookupResult result{};
   result.status = 2;
   result.layout = layout;
   std::memcpy(result.operand, &operand, sizeof(V));
   return result;
}

// The bound kinds of a range mode (3 to 10).
struct Bounds {
   BoundKind lower, upper;
};
inline Bounds boundsOfMode(uint8_t mode) {
   switch (mode) {
      case 3: return {BoundKind::None, BoundKind::Exclusive};
      case 4: return {BoundKind::None, BoundKind::Inclusive};
      case 5: return {BoundKind::Exclusive, BoundKind::None};
      case 6: return {BoundKind::Inclusive, BoundKind::None};
      case 7: return {BoundKind::Inclusive, BoundKind::Inclusive};
      case 8: return {BoundKind::Exclusive, BoundKind::Inclusive};
      case 9: return {BoundKind::Inclusive, BoundKind::Exclusive};
      default: return {BoundKind::Exclusive, BoundKind::Exclusive};
   }
}

template <class T>
void prepareFunctionFilter(const RestrictionContext& context, MemoryRegion& region);
template <class T>
void prepareJoinKeyFilter(const RestrictionContext& context, MemoryRegion& region, BasicType basic);

// The dispatch by mode: the constants copied to the operands (except for functions and join keys, whose operands
// are left alone), the verdicts of modes 0, 13 and above and of NULL bounds, functions and join keys; range(lower,
// upper) for modes 3 to 10 (upper is value for modes 3 and 4, whose one bound is an upper one), equality() for
// modes 1 and 2.
template <class T, class Range, class Equality>
void prepareByMode(const RestrictionContext& context, MemoryRegion& region, BasicType basic, Range&& range, Equality&& equality) {
   const ScanRestriction& restriction = *context.restriction;
   ScanRestrictionState& state = *context.state;
   uint8_t mode = restriction.kind;
   if (mode != ScanRestriction::Lambda && mode != ScanRestriction::HashProbe) {
      std::memcpy(state.operand1, restriction.value1, 16);
      std::memcpy(state.operand2, restriction.value2, 16);
      state.nullMatch = 0;
      state.secondFlag = 0;
   }
   // Two columns of one row: the row code tests them.
   if (mode == ScanRestriction::ColumnComparison) return setAllRows(context);
   if (mode == ScanRestriction::False || mode > ScanRestriction::ColumnComparison) return setNoRows(context);
   if (mode == ScanRestriction::Lambda) return prepareFunctionFilter<T>(context, region);
   if (mode == ScanRestriction::HashProbe) return prepareJoinKeyFilter<T>(context, region, basic);
   if (mode >= ScanRestriction::Less) {
      if (restriction.value1IsNull || (mode >= ScanRestriction::BetweenClosed && restriction.value2IsNull)) return setNoRows(context);
      return range(loadValue<T>(restriction.value1), loadValue<T>(mode <= ScanRestriction::LessEqual ? restriction.value1 : restriction.value2));
   }
   equality();
}

// Mode 11. A block of one value, or of NULLs only, calls the function once; when that call raises, the block is
// left to the per-row test (FunctionFilter), so that the error comes from a row that reaches the restriction, as it
// does without the block's shortcut.
template <class T>
void prepareFunctionFilter(const RestrictionContext& context, MemoryRegion& region) {
   const DataBlock::ColumnView& column = *context.column;
   const ScanRestriction& restriction = *context.restriction;
   context.state->opcode = RestrictionOpcode::FunctionFilter;
   if (shapeOf(column.kind).dictionary) {
      attachEntryByteMap<T>(context, region);
      return;
   }
   if (!isSingleValue(column.kind) && !isAllNull(column.kind)) return;
   alignas(16) uint8_t value[16] = {};
   bool isNull = isAllNull(column.kind);
   if (!isNull) {
      T single = singleValueOf<T>(column);
      std::memcpy(value, &single, sizeof(T));
   }
   const auto* holder = static_cast<const LambdaHolder*>(restriction.predicate);
   auto function = reinterpret_cast<ScanRestriction::LambdaFunction>(const_cast<void*>(holder->entry.load(std::memory_order_acquire)));
   bool holds;
   try {
      holds = function(context.scanState->queryState, context.scanState->threadState, isNull, value, restriction.predicate);
   } catch (const RuntimeException&) {
      return;
   }
   if (holds)
      setAllRows(context);
   else
      setNoRows(context);
}

// Mode 12: value1 holds the probed table (and the scan's key bits of it), value2 the key's type.
template <class T>
void prepareJoinKeyFilter(const RestrictionContext& context, MemoryRegion& region, BasicType basic) {
   const DataBlock::ColumnView& column = *context.column;
   const ScanRestriction& restriction = *context.restriction;
   context.state->opcode = RestrictionOpcode::JoinKeyFilter;
   if (shapeOf(column.kind).dictionary) {
      attachEntryByteMap<T>(context, region);
      return;
   }
   if (!isSingleValue(column.kind) && !isAllNull(column.kind)) return;
   const auto* keyType = loadValue<const Type*>(restriction.value2);
   // A key of another storage class cannot be tested here: the rows are kept, as the join decides them.
   if (keyType->getBasicType() != basic) {
      setAllRows(context);
      return;
   }
   HashTableKeyProbe probe = PartitionScanKernels::probeOf(restriction);
   bool holds = isAllNull(column.kind) ? probe.containsNull() : probe.contains(singleValueOf<T>(column));
   if (holds)
      setAllRows(context);
   else
      setNoRows(context);
}

}
