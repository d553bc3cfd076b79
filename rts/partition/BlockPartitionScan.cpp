// The scan of a block partition: block by block, runs of tuples without versions evaluated in
// place, tuples with version records materialized one by one, blocks of bulk inserts the reader
// does not see yet skipped whole. A compressed block's restrictions are prepared once per block
// against the way it stores each column (its codes, its minimum and maximum, its position index),
// which also bounds the block's candidate rows; the rows they keep are found from the stored codes
// and values before any column is decoded.
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/datablock/DamagedColumn.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/partition/PartitionScanBatch.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <emmintrin.h>
#include <memory>

namespace norda {

using namespace blockpartition;
using namespace partitionscan;

namespace {

// After the restriction states, the column arrays a compressed block's stretches are decoded into and the area of
// their lists, each made by the first scan call that needs it and kept until the scan ends: the calls of one morsel
// reuse them; then per restriction whether the scan probes it on decoded values in the prepared block.
uint64_t stretchSlotOffset(const Partition::ScanData& scanData) { return RestrictionScanState::bytes(scanData.restrictionCount); }

uint64_t stretchListsSlotOffset(const Partition::ScanData& scanData) { return stretchSlotOffset(scanData) + sizeof(uint8_t*); }

uint64_t probedOffset(const Partition::ScanData& scanData) { return stretchListsSlotOffset(scanData) + sizeof(uint8_t*); }

uint64_t workAreaBytes(const Partition::ScanData& scanData) { return probedOffset(scanData) + scanData.restrictionCount; }

bool* probedRestrictions(const Partition::ScanData& scanData, RestrictionScanState* state) {
   return reinterpret_cast<bool*>(reinterpret_cast<uint8_t*>(state) + probedOffset(scanData));
}

// What the lists say of the block they were made for, so that the scan's later calls into the same block take them
// as they are: the block's header is read once per block instead of once per batch.
struct StretchPlan {
   // No block: the lists are made anew by the next stretch.
   static constexpr uint64_t noBlock = ~uint64_t{0};
   uint64_t block;
   const void* versions;
   uint32_t attributeTotal;
   uint32_t oneColumn;
   uint32_t restricted;
   bool anyComparison;
   // The rows the comparisons of two columns tested in the scan's blocks and those they kept: where they keep most,
   // the columns after them are decoded for nearly as many rows, and the comparisons are left to the row code, in
   // the block where that shows and in the blocks after it.
   uint32_t compared;
   uint32_t keptByComparisons;

   static constexpr uint32_t comparedBeforeVerdict = 1024;
   bool comparisonsPay() const { return compared < comparedBeforeVerdict || keptByComparisons * 2 <= compared; }
};

// The lists a compressed block's stretch keeps per attribute and batch column, carved from one area after the plan
// they make: a scan call returns each batch, and lists allocated anew by every call that enters the block cost about
// as much as the block header reads of the call.
struct StretchLists {
   StretchPlan* plan;
   // Per attribute its column as the block's header places it, found once per block and not per decode, and the
   // mapping it was found in: a column mapped again is found again.
   DataBlockScan::ResolvedColumn* resolved;
   const uint8_t** mapped;
   uint8_t** targets;
   uint8_t** outputs;
   uint32_t* attributes;
   int32_t* batchColumn;
   bool* needed;
   bool* probedAttribute;
   bool* comparedAttribute;
   bool* inPlace;

   static uint64_t bytes(uint64_t attributeCount, uint64_t batchColumns) {
      return sizeof(StretchPlan) +
             attributeCount * (sizeof(DataBlockScan::ResolvedColumn) + 3 * sizeof(uint8_t*) + sizeof(uint32_t) + sizeof(int32_t) + 3) +
             batchColumns;
   }

   StretchLists(uint8_t* area, uint64_t attributeCount) {
      plan = reinterpret_cast<StretchPlan*>(area);
      resolved = reinterpret_cast<DataBlockScan::ResolvedColumn*>(area + sizeof(StretchPlan));
      mapped = reinterpret_cast<const uint8_t**>(resolved + attributeCount);
      targets = const_cast<uint8_t**>(mapped + attributeCount);
      outputs = targets + attributeCount;
      attributes = reinterpret_cast<uint32_t*>(outputs + attributeCount);
      batchColumn = reinterpret_cast<int32_t*>(attributes + attributeCount);
      needed = reinterpret_cast<bool*>(batchColumn + attributeCount);
      probedAttribute = needed + attributeCount;
      comparedAttribute = probedAttribute + attributeCount;
      inPlace = comparedAttribute + attributeCount;
   }
};

// Whether every restriction holds for a tuple whose attribute values and null bytes the accessor gives.
template <typename ValueOf>
bool qualifies(const BlockPartition::Description& d, const Partition::ScanData& scanData, const uint8_t* nulls, ValueOf valueOf) {
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   for (uint32_t k = 0; k < scanData.restrictionCount; ++k) {
      const ScanRestriction& r = restrictions[k];
      const AttributeEntry& a = d.attribute(r.attribute);
      bool passes = a.nullMask && testBit(nulls, a)
         ? PartitionScanKernels::matchesNull(r, scanData.queryState, scanData.threadStatePtr)
         : PartitionScanKernels::matches(r, a.type, valueOf(a), scanData.queryState, scanData.threadStatePtr);
      if (!passes) return false;
   }
   return true;
}

// The most tuples without versions whose restrictions are evaluated together.
constexpr uint32_t stretchLimit = 1024;

// The offsets 0 to stretchLimit - 1: the selection of decoded rows that stand in order at the front.
constexpr std::array<uint32_t, stretchLimit> identity = [] {
   std::array<uint32_t, stretchLimit> offsets{};
   for (uint32_t i = 0; i < stretchLimit; ++i) offsets[i] = i;
   return offsets;
}();

// Writes first, first + 1, ... to the n offsets, four to a store: the list of a stretch's rows is
// written for every stretch a scan decodes.
void fillOffsets(uint32_t* offsets, uint32_t first, uint32_t n) {
   __m128i next = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(first)), _mm_setr_epi32(0, 1, 2, 3));
   const __m128i four = _mm_set1_epi32(4);
   uint32_t i = 0;
   for (; i + 4 <= n; i += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + i), next);
      next = _mm_add_epi32(next, four);
   }
   for (; i < n; ++i) offsets[i] = first + i;
}

// Column arrays of slotCount rows each, as an uncompressed block lays them out.
struct StoredRows {
   const uint8_t* data;
   uint64_t slotCount;
};

// A hash probe's key bits, copied into its restriction's state from the scan's shared bits when the morsel is
// prepared (words null: the probe hashes its values); the scan's driver owns the words.
static_assert(joinKeyBitsOffset >= offsetof(ScanRestrictionState, operand1) &&
              joinKeyBitsOffset + sizeof(HashTableKeyBits) <= offsetof(ScanRestrictionState, entryByteMap),
              "the key bits lie in a join-key filter's operands");

HashTableKeyBits keyBitsOf(const ScanRestrictionState& state) {
   HashTableKeyBits bits;
   std::memcpy(&bits, reinterpret_cast<const uint8_t*>(&state) + joinKeyBitsOffset, sizeof bits);
   return bits;
}

// The column a comparison of two columns compares its attribute's with.
uint32_t otherAttributeOf(const ScanRestriction& r) {
   uint32_t other;
   std::memcpy(&other, r.value1, sizeof other);
   return other;
}

// Which restrictions a refinement tests: all, those on one column, or the comparisons of two columns, which a
// compressed block's stretch tests once it has decoded their columns for the rows the others keep.
enum class Refined : uint8_t { Every, OneColumn, TwoColumns };

// Keeps, in order, the offsets of the selection whose tuples satisfy every restriction the pass tests (where only is
// given, those it marks) and returns the new end; states are the restrictions' states of the work area.
uint32_t* refineSelection(const BlockPartition::Description& d, const Partition::ScanData& scanData, const StoredRows& block,
   const ScanRestrictionState* states, uint32_t* selection, uint32_t* end, const bool* only = nullptr, Refined pass = Refined::Every) {
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   const uint8_t* nullArea = block.data + block.slotCount * d.base.nullOffset;
   for (uint32_t k = 0; k < scanData.restrictionCount && end > selection; ++k) {
      if (only && !only[k]) continue;
      const ScanRestriction& r = restrictions[k];
      if (pass != Refined::Every && (r.kind == ScanRestriction::ColumnComparison) != (pass == Refined::TwoColumns)) continue;
      const AttributeEntry& a = d.attribute(r.attribute);
      const uint8_t* column = block.data + block.slotCount * a.offset;
      if (r.kind == ScanRestriction::ColumnComparison) {
         const AttributeEntry& b = d.attribute(otherAttributeOf(r));
         end = PartitionScanKernels::refineByColumns(a, b, r, selection, selection, end, column, block.data + block.slotCount * b.offset,
                                                     d.base.nullBytes ? nullArea : nullptr, static_cast<uint32_t>(d.base.nullBytes));
         continue;
      }
      const HashTableKeyBits bits = keyBitsOf(states[k]);
      end = a.nullMask ? PartitionScanKernels::refineNullable(a, r, selection, selection, end, column, nullArea + a.nullByte,
                            static_cast<uint32_t>(d.base.nullBytes), a.nullMask, scanData.queryState, scanData.threadStatePtr, &bits)
                       : PartitionScanKernels::refine(a, r, selection, selection, end, column, scanData.queryState,
                            scanData.threadStatePtr, &bits);
   }
   return end;
}

// Writes to selection the offsets from the block's start of the tuples of [from, to) without
// versions that satisfy every restriction, in order, and returns the end of what it wrote.
uint32_t* selectInPlace(const BlockPartition::Description& d, const Partition::ScanData& scanData, const StoredRows& block,
   const ScanRestrictionState* states, uint64_t start, uint64_t from, uint64_t to, uint32_t* selection) {
   uint32_t* end = selection;
   for (uint64_t t = from; t < to; ++t) *end++ = static_cast<uint32_t>(t - start);
   return refineSelection(d, scanData, block, states, selection, end);
}

// Appends one tuple to the batch.
template <typename ValueOf>
void append(const BlockPartition::Description& d, const Partition::ScanData& scanData, uint64_t tupleId, const uint8_t* nulls,
   ValueOf valueOf, uint8_t** columns, uint32_t& count) {
   uint32_t row = count++;
   if (scanData.produceTupleIds) reinterpret_cast<uint64_t*>(columns[scanData.attributeCount + 1])[row] = tupleId;
   for (uint32_t j = 0; j < scanData.attributeCount; ++j) {
      const AttributeEntry& a = d.attribute(scanData.attributes[j]);
      if (a.kind == DataPartition::endKind) break;
      uint32_t w = batchWidth(a.kind);
      if (baseKind(a.kind) == 1)
         columns[j][row] = 0;
      else
         std::memcpy(columns[j] + uint64_t{row} * w, valueOf(a), w);
   }
   if (scanData.copyNullBytes && d.base.nullBytes)
      std::memcpy(columns[scanData.attributeCount] + uint64_t{row} * d.base.nullBytes, nulls, d.base.nullBytes);
}

// Copies the values of width w at the selected offsets of a column with the stored width stride to rows
// of a batch column; the type lets the compiler move each value in one go.
template <typename T>
void gather(uint8_t* target, const uint8_t* column, uint32_t stride, const uint32_t* selection, uint32_t n) {
   for (uint32_t i = 0; i < n; ++i) std::memcpy(target + uint64_t{i} * sizeof(T), column + uint64_t{selection[i]} * stride, sizeof(T));
}

// Appends the selected tuples of a run without versions (offsets from the block's start at start) to the
// batch, attribute by attribute: a dense selection of at least 9 consecutive tuples as one range of each
// column, a sparse one value by value.
// inPlace, when given, marks the batch columns whose values are there already.
void appendSelected(const BlockPartition::Description& d, const Partition::ScanData& scanData, const StoredRows& block,
   uint64_t start, const uint32_t* selection, uint32_t n, uint8_t** columns, uint32_t& count, const bool* inPlace = nullptr) {
   if (n == 0) return;
   const bool dense = n >= 9 && selection[n - 1] - selection[0] + 1 == n;
   const uint32_t first = selection[0];
   if (scanData.produceTupleIds) {
      auto* ids = reinterpret_cast<uint64_t*>(columns[scanData.attributeCount + 1]) + count;
      for (uint32_t i = 0; i < n; ++i) ids[i] = start + selection[i];
   }
   for (uint32_t j = 0; j < scanData.attributeCount; ++j) {
      const AttributeEntry& a = d.attribute(scanData.attributes[j]);
      if (a.kind == DataPartition::endKind) break;
      if (inPlace && inPlace[j]) continue;
      uint32_t w = batchWidth(a.kind);
      uint8_t* target = columns[j] + uint64_t{count} * w;
      if (baseKind(a.kind) == 1) {
         std::memset(target, 0, n);
         continue;
      }
      const uint8_t* column = block.data + block.slotCount * a.offset;
      if (dense && a.width == w) {
         std::memcpy(target, column + uint64_t{first} * w, uint64_t{n} * w);
         continue;
      }
      switch (w) {
         case 1: gather<uint8_t>(target, column, a.width, selection, n); break;
         case 2: gather<uint16_t>(target, column, a.width, selection, n); break;
         case 4: gather<uint32_t>(target, column, a.width, selection, n); break;
         case 8: gather<uint64_t>(target, column, a.width, selection, n); break;
         default:
            for (uint32_t i = 0; i < n; ++i) std::memcpy(target + uint64_t{i} * w, column + uint64_t{selection[i]} * a.width, w);
      }
   }
   if (scanData.copyNullBytes && d.base.nullBytes) {
      const uint64_t bytes = d.base.nullBytes;
      const uint8_t* nullArea = block.data + block.slotCount * d.base.nullOffset;
      uint8_t* target = columns[scanData.attributeCount] + uint64_t{count} * bytes;
      if (dense)
         std::memcpy(target, nullArea + uint64_t{first} * bytes, uint64_t{n} * bytes);
      else
         for (uint32_t i = 0; i < n; ++i) std::memcpy(target + i * bytes, nullArea + uint64_t{selection[i]} * bytes, bytes);
   }
   count += n;
}

// Whether every prepared restriction of the block keeps every candidate row, so that its rows are not matched.
bool keepsEveryCandidate(const RestrictionScanState& state, uint32_t count) {
   const ScanRestrictionState* states = state.restrictionStates();
   for (uint32_t k = 0; k < count; ++k)
      if (states[k].opcode != RestrictionOpcode::AllRows) return false;
   return true;
}

// The candidate rows [from, to) of the block's prepared restrictions that findMatches examines, set for one call
// and put back after it: the block's range stays what its preparation left.
class CandidateWindow {
   RestrictionScanState& state;
   const uint32_t rowBegin, rowEnd;

   public:
   CandidateWindow(RestrictionScanState& state, uint32_t from, uint32_t to) : state(state), rowBegin(state.rowBegin), rowEnd(state.rowEnd) {
      state.rowBegin = from;
      state.rowEnd = to;
   }
   ~CandidateWindow() {
      state.rowBegin = rowBegin;
      state.rowEnd = rowEnd;
   }
   CandidateWindow(const CandidateWindow&) = delete;
   CandidateWindow& operator=(const CandidateWindow&) = delete;
};

}

// The scan of a compressed block, stretch by stretch: the rows without versions that the prepared restrictions keep
// are found from the block's codes and values, then decoded into column arrays (first the columns the comparisons of
// two columns read, tested there) and appended; the rows with versions are retrieved one by one and tested by the
// row code, deleted ones are passed over.
struct BlockPartition::CompressedStretch {
   const BlockPartition& partition;
   const Partition::ScanData& scanData;
   BlockInfo& block;
   uint64_t blockNumber;
   uint8_t** columns;
   uint32_t& count;
   const CommitInfo& commitInfo;
   uint8_t* buffer;
   // The restrictions prepared for this block and its candidate rows [rowBegin, rowEnd).
   RestrictionScanState& restrictionState;
   const uint32_t rowBegin, rowEnd;
   bool matchRows = false;
   // The lists below, in the scan's area of them.
   StretchLists lists;
   // Per restriction whether the scan probes it on decoded values: a hash probe on a column without codes, whose
   // values the table's key bits or batched lookups test faster than one lookup per value.
   const bool* const probed;
   // The attributes decoded, attributeTotal of them: first the oneColumn the probes read, then those only comparisons
   // of two columns read, restricted in all, then the others.
   uint32_t* const attributes;
   uint32_t attributeTotal = 0;
   uint32_t oneColumn = 0;
   uint32_t restricted = 0;
   bool anyComparison = false;
   // Per attribute decoded after the comparisons, the batch column it is decoded straight into (-1: none), and
   // per batch column whether it is filled so: the copy from the stretch would move the same bytes again.
   int32_t* const batchColumn;
   bool* const inPlace;
   // The decode's target of each attribute.
   uint8_t** const targets;
   // Column arrays of stretchLimit rows, the scan's for all its calls; only the null area is cleared, values are
   // decoded before they are read.
   uint8_t* rows;
   uint8_t** const outputs;

   CompressedStretch(const BlockPartition& partition, const Partition::ScanData& scanData, BlockInfo& block, uint64_t blockNumber,
      uint8_t** columns, uint32_t& count, const CommitInfo& commitInfo, uint8_t* buffer, RestrictionScanState& restrictionState,
      uint8_t* stretchRows, uint8_t* listsArea)
      : partition(partition), scanData(scanData), block(block), blockNumber(blockNumber), columns(columns), count(count),
        commitInfo(commitInfo), buffer(buffer), restrictionState(restrictionState), rowBegin(restrictionState.rowBegin),
        rowEnd(restrictionState.rowEnd), lists(listsArea, partition.description->base.attributeCount),
        probed(probedRestrictions(scanData, &restrictionState)), attributes(lists.attributes),
        batchColumn(lists.batchColumn), inPlace(lists.inPlace), targets(lists.targets), rows(stretchRows), outputs(lists.outputs) {
      const Description& d = *partition.description;
      const ScanRestriction* restrictions = restrictionsOf(scanData);
      // The matchers read the restricted columns through the block's mappings, which are made again after a change of
      // the block. Without candidate rows the states are not all this block's, and no row is matched.
      if (rowBegin < rowEnd) {
         for (uint32_t k = 0; k < scanData.restrictionCount; ++k)
            block.loadColumn(partition, static_cast<uint32_t>(blockNumber), restrictions[k].attribute);
         matchRows = !keepsEveryCandidate(restrictionState, scanData.restrictionCount);
      }
      StretchPlan& plan = *lists.plan;
      if (plan.block == blockNumber && plan.versions == block.versions) {
         attributeTotal = plan.attributeTotal;
         oneColumn = plan.oneColumn;
         restricted = plan.restricted;
         anyComparison = plan.anyComparison;
         for (uint32_t k = 0; k < attributeTotal; ++k) block.loadColumn(partition, static_cast<uint32_t>(blockNumber), attributes[k]);
         resolveColumns();
         if (d.base.nullBytes) std::memset(rows + stretchLimit * d.base.nullOffset, 0, stretchLimit * d.base.nullBytes);
         return;
      }
      // The attributes the probes and the comparisons read and the batch receives, each once.
      bool* const needed = lists.needed;
      bool* const probedAttribute = lists.probedAttribute;
      bool* const comparedAttribute = lists.comparedAttribute;
      std::fill(needed, needed + d.base.attributeCount, false);
      std::fill(probedAttribute, probedAttribute + d.base.attributeCount, false);
      std::fill(comparedAttribute, comparedAttribute + d.base.attributeCount, false);
      for (uint32_t k = 0; k < scanData.restrictionCount; ++k) {
         if (probed[k] && rowBegin < rowEnd) needed[restrictions[k].attribute] = probedAttribute[restrictions[k].attribute] = true;
         if (restrictions[k].kind != ScanRestriction::ColumnComparison) continue;
         anyComparison = true;
         const uint32_t a = restrictions[k].attribute, other = otherAttributeOf(restrictions[k]);
         needed[a] = comparedAttribute[a] = true;
         needed[other] = comparedAttribute[other] = true;
      }
      for (uint32_t j = 0; j < scanData.attributeCount; ++j) {
         uint32_t a = scanData.attributes[j];
         if (d.attribute(a).kind == DataPartition::endKind) break;
         needed[a] = true;
      }
      auto stage = [&](uint32_t a) { return probedAttribute[a] ? 0 : comparedAttribute[a] ? 1 : 2; };
      for (int level : {0, 1, 2})
         for (uint32_t a = 0; a < d.base.attributeCount; ++a)
            if (needed[a] && stage(a) == level) {
               block.loadColumn(partition, static_cast<uint32_t>(blockNumber), a);
               outputs[attributeTotal] = nullptr;
               attributes[attributeTotal++] = a;
               oneColumn += level == 0 ? 1 : 0;
               restricted += level < 2 ? 1 : 0;
            }
      // The comparisons pay only for the columns decoded after them, and the test and the moves of the rows they keep
      // cost about what one column's decode of the rows they drop saves: with fewer than two, their columns are
      // decoded with the others and the row code alone tests them.
      if (attributeTotal - restricted < 2 || !plan.comparisonsPay()) {
         anyComparison = false;
         restricted = oneColumn;
      }
      std::fill(batchColumn, batchColumn + attributeTotal, -1);
      std::fill(targets, targets + attributeTotal, nullptr);
      std::fill(inPlace, inPlace + scanData.attributeCount, false);
      // An attribute the batch holds more than once stays in the stretch, which the copies read.
      for (size_t k = restricted; k < attributeTotal; ++k) {
         const AttributeEntry& a = d.attribute(attributes[k]);
         if (baseKind(a.kind) == 1 || a.width != batchWidth(a.kind)) continue;
         int32_t found = -1, times = 0;
         for (uint32_t j = 0; j < scanData.attributeCount && d.attribute(scanData.attributes[j]).kind != DataPartition::endKind; ++j)
            if (scanData.attributes[j] == attributes[k]) found = static_cast<int32_t>(j), ++times;
         if (times != 1) continue;
         batchColumn[k] = found;
         inPlace[found] = true;
      }
      std::fill(lists.mapped, lists.mapped + d.base.attributeCount, nullptr);
      resolveColumns();
      if (d.base.nullBytes) std::memset(rows + stretchLimit * d.base.nullOffset, 0, stretchLimit * d.base.nullBytes);
      for (size_t k = 0; k < attributeTotal; ++k) outputs[k] = rows + stretchLimit * d.attribute(attributes[k]).offset;
      plan = {blockNumber, block.versions, attributeTotal, oneColumn, restricted, anyComparison, plan.compared, plan.keptByComparisons};
   }

   // Finds the columns the stretches decode, where the lists do not hold them from the mapping the block has now.
   void resolveColumns() {
      const Description& d = *partition.description;
      DataBlockHandle handle = block.getHandleForCompressedBlock(partition, 0, separateBuffersPackMode);
      for (uint32_t k = 0; k < attributeTotal; ++k) {
         const uint32_t a = attributes[k];
         const uint8_t* mapping = handle.buffers[a + 1].start;
         if (lists.mapped[a] == mapping) continue;
         lists.resolved[a] = DataBlockScan::resolve(handle, a, d.types[a]);
         lists.mapped[a] = mapping;
      }
   }

   // Decodes the attributes [first, end) of the list for the block's rows into rows 0..n-1 of the stretch, or
   // into the batch from its count on for those with a batch column.
   void decode(const DataBlockHandle& handle, size_t first, size_t end, const uint32_t* blockRows, uint32_t n) {
      if (first == end || n == 0) return;
      const Description& d = *partition.description;
      uint8_t* nulls = d.base.nullBytes ? rows + stretchLimit * d.base.nullOffset : nullptr;
      // The decode clears the rows' null bytes first: with them, the attributes decoded before are decoded again.
      if (nulls) first = 0;
      for (size_t k = first; k < end; ++k) {
         const int32_t j = batchColumn[k];
         targets[k] = j < 0 ? outputs[k] : columns[j] + uint64_t{count} * d.attribute(attributes[k]).width;
      }
      const DataBlock::RowList list{blockRows, blockRows + n};
      DataBlock::gatherSelected(handle, &list, targets + first, 0, nulls, d.nullBits, static_cast<uint32_t>(d.base.nullBytes), d.types,
                                attributes + first, static_cast<uint32_t>(end - first));
   }

   // Moves the selected rows of the first decoded attributes of the list and of the null area to the front, in order.
   void compact(const uint32_t* selection, uint32_t n, size_t decoded) {
      const Description& d = *partition.description;
      for (size_t k = 0; k < decoded; ++k) {
         uint64_t width = d.attribute(attributes[k]).width;
         for (uint32_t i = 0; i < n; ++i)
            if (selection[i] != i) std::memcpy(outputs[k] + i * width, outputs[k] + uint64_t{selection[i]} * width, width);
      }
      if (!d.base.nullBytes) return;
      uint8_t* nulls = rows + stretchLimit * d.base.nullOffset;
      for (uint32_t i = 0; i < n; ++i)
         if (selection[i] != i) std::memcpy(nulls + i * d.base.nullBytes, nulls + uint64_t{selection[i]} * d.base.nullBytes, d.base.nullBytes);
   }

   // Whether the rows are read as one run: no versions and no deletions to pass over.
   bool inRun() const { return !block.versions && !(block.deletedCount && partition.deleted); }

   // Scans the tuples from `from` on, up to `to`, and appends to the batch at most room of them; returns where the
   // next stretch starts. In a run the candidate rows are matched until room of them pass; otherwise the stretch is
   // [from, to), at most room tuples, whose rows without versions are refined.
   uint64_t scan(uint64_t from, uint64_t to, uint32_t room) {
      const Description& d = *partition.description;
      const uint64_t start = blockNumber << blockBits;
      const ScanRestriction* restrictions = restrictionsOf(scanData);
      VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
      VersionRecord* const* slots = block.versions ? block.slots() : nullptr;
      const bool checkDeleted = !slots && block.deletedCount && partition.deleted;
      uint32_t plain[stretchLimit];
      uint32_t versioned[stretchLimit];
      uint32_t plainCount = 0, versionedCount = 0;
      const auto first = static_cast<uint32_t>(from - start), last = static_cast<uint32_t>(to - start);
      uint64_t reached = to;
      DataBlockHandle handle = block.getHandleForCompressedBlock(partition, 0, separateBuffersPackMode);
      room = std::min(room, stretchLimit);
      if (!slots && !checkDeleted) {
         uint32_t position = std::max(first, rowBegin);
         const uint32_t end = std::min(last, rowEnd);
         if (position < end && !matchRows) {
            plainCount = std::min(end - position, room);
            fillOffsets(plain, position, plainCount);
            position += plainCount;
         } else if (position < end) {
            CandidateWindow window(restrictionState, position, end);
            plainCount = DataBlockScan::findMatches(handle, d.types, restrictions, scanData.restrictionCount, restrictionState, plain,
                                                    room, &position);
         }
         if (position < end) reached = start + position;
      } else {
         for (uint64_t t = from; t < to && t - from < room; ++t) {
            auto k = static_cast<uint32_t>(t - start);
            reached = t + 1;
            if (slots) {
               VersionRecord* v = slots[k];
               if (v == marker) continue;
               if (v) {
                  versioned[versionedCount++] = k;
                  continue;
               }
            } else if (partition.deleted->count(t)) {
               continue;
            }
            if (k >= rowBegin && k < rowEnd) plain[plainCount++] = k;
         }
         if (plainCount && matchRows)
            plainCount = DataBlockScan::refineMatches(handle, d.types, restrictions, 0, scanData.restrictionCount, restrictionState, plain,
                                                      plainCount);
      }
      if (plainCount) {
         // The attributes of the probes and of the comparisons are decoded first; the others only for the rows these keep.
         uint32_t n = plainCount;
         const uint32_t* chosen = plain;
         uint32_t selectedRows[stretchLimit];
         if (restricted) {
            uint32_t selection[stretchLimit];
            StoredRows decoded{rows, stretchLimit};
            auto refine = [&](size_t from, size_t to, const bool* only, Refined pass) {
               decode(handle, from, to, chosen, n);
               std::copy(identity.begin(), identity.begin() + n, selection);
               const auto kept = static_cast<uint32_t>(
                  refineSelection(d, scanData, decoded, restrictionState.restrictionStates(), selection, selection + n, only, pass) - selection);
               if (kept == n) return;
               // In place: selection ascends, so a row is read before it is overwritten.
               for (uint32_t i = 0; i < kept; ++i) selectedRows[i] = chosen[selection[i]];
               compact(selection, kept, to);
               chosen = selectedRows;
               n = kept;
            };
            if (oneColumn) refine(0, oneColumn, probed, Refined::OneColumn);
            StretchPlan& plan = *lists.plan;
            if (anyComparison && n && plan.comparisonsPay()) {
               plan.compared += n;
               refine(oneColumn, restricted, nullptr, Refined::TwoColumns);
               plan.keptByComparisons += n;
               // The next call into the block decodes their columns with the others, straight into the batch.
               if (!plan.comparisonsPay()) plan.block = StretchPlan::noBlock;
            } else {
               decode(handle, oneColumn, restricted, chosen, n);
            }
         }
         decode(handle, restricted, attributeTotal, chosen, n);
         uint32_t firstRow = count;
         appendSelected(d, scanData, StoredRows{rows, stretchLimit}, 0, identity.data(), n, columns, count, inPlace);
         if (scanData.produceTupleIds) {
            auto* ids = reinterpret_cast<uint64_t*>(columns[scanData.attributeCount + 1]) + firstRow;
            for (uint32_t i = 0; i < n; ++i) ids[i] = start + chosen[i];
         }
      }
      for (uint32_t i = 0; i < versionedCount; ++i) {
         uint64_t t = start + versioned[i];
         if (!partition.retrieveTuple(t, buffer, &commitInfo, d.base.materializeOrder)) continue;
         const uint8_t* nullBytes = buffer + d.base.materializedNullOffset;
         auto valueOf = [&](const AttributeEntry& a) -> const uint8_t* { return buffer + a.materializedOffset; };
         if (!qualifies(d, scanData, nullBytes, valueOf)) continue;
         append(d, scanData, t, nullBytes, valueOf, columns, count);
      }
      return reached;
   }
};

bool BlockPartition::scanColumnDirectly(const Partition::ScanData& scanData, BlockInfo& block, uint64_t b,
   RestrictionScanState& restrictionState, uint64_t& position, uint64_t limit, uint8_t** columns, uint32_t& count, uint32_t capacity,
   uint32_t half) const {
   const Description& d = *description;
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   const uint32_t a = scanData.attributes[0];
   // A comparison reads a second column, which this path does not decode, and a probe the scan tests itself is
   // tested on decoded values by the stretches.
   const bool* probed = probedRestrictions(scanData, &restrictionState);
   for (uint32_t k = 0; k < scanData.restrictionCount; ++k)
      if (restrictions[k].kind == ScanRestriction::ColumnComparison || probed[k]) return false;
   const uint64_t start = b << blockBits;
   uint32_t row = std::max(static_cast<uint32_t>(position - start), restrictionState.rowBegin);
   const uint32_t end = std::min(static_cast<uint32_t>(limit - start), restrictionState.rowEnd);
   if (row >= end) {
      position = limit;
      return true;
   }
   for (uint32_t k = 0; k < scanData.restrictionCount; ++k) block.loadColumn(*this, static_cast<uint32_t>(b), restrictions[k].attribute);
   block.loadColumn(*this, static_cast<uint32_t>(b), a);
   const bool matchRows = !keepsEveryCandidate(restrictionState, scanData.restrictionCount);
   DataBlockHandle handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
   const uint64_t nullBytes = d.base.nullBytes;
   uint8_t* nullColumn = scanData.copyNullBytes && nullBytes ? columns[scanData.attributeCount] : nullptr;
   uint32_t rows[stretchLimit];
   while (row < end && count < capacity) {
      const uint32_t room = std::min(capacity - count, stretchLimit);
      uint32_t n;
      if (matchRows) {
         CandidateWindow window(restrictionState, row, end);
         n = DataBlockScan::findMatches(handle, d.types, restrictions, scanData.restrictionCount, restrictionState, rows, room, &row);
      } else {
         n = std::min(end - row, room);
         fillOffsets(rows, row, n);
         row += n;
      }
      if (n == 0) continue;
      if (nullColumn) std::memset(nullColumn + uint64_t{count} * nullBytes, 0, n * nullBytes);
      const DataBlock::RowList list{rows, rows + n};
      DataBlock::gatherSelected(handle, &list, columns, count, nullColumn, d.nullBits, static_cast<uint32_t>(nullBytes), d.types, &a, 1);
      count += n;
      if (count >= half) break;
   }
   position = row >= end ? limit : start + row;
   return true;
}

void BlockPartition::prepareScan(const Partition::ScanData& scanData, ScanState& state, uint64_t from, uint64_t to,
   MemoryRegion& region) const {
   state.begin = from;
   state.end = to;
   state.runEnd = from;
   state.inModifiedRun = true;
   state.distinctWalk = ScanState::NoDistinctWalk;
   state.distinctWalkPosition = 0;
   state.preparedBlock = ~uint64_t{0};
   auto* area = static_cast<uint8_t*>(region.allocateAlignedLocked(workAreaBytes(scanData), 16, true, false));
   auto* header = reinterpret_cast<RestrictionScanState*>(area);
   header->queryState = scanData.queryState;
   header->threadState = scanData.threadStatePtr;
   header->rowBegin = 0;
   header->rowEnd = 0;
   header->databaseVersion = description->databaseVersion;
   state.restrictionState = header;
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   for (uint32_t i = 0; i < scanData.restrictionCount; ++i) {
      const ScanRestriction& r = restrictions[i];
      if (r.kind == ScanRestriction::Lambda) continue;
      if (r.kind == ScanRestriction::EqualOrIsNull && description->attribute(r.attribute).nullMask) continue;
      if (r.value1IsNull || r.value2IsNull) {
         state.begin = to;
         return;
      }
   }
   // A probe whose scan made its table's key bits tests by them when the column stores values as the key type does.
   for (uint32_t i = 0; i < scanData.restrictionCount; ++i) {
      const ScanRestriction& r = restrictions[i];
      if (r.kind != ScanRestriction::HashProbe) continue;
      const HashTableKeyBits* shared;
      std::memcpy(&shared, r.value1 + sizeof(void*), sizeof shared);
      if (!shared || !shared->words) continue;
      const Type* keyType;
      std::memcpy(&keyType, r.value2, sizeof keyType);
      if (keyType->getBasicType() != description->attribute(r.attribute).type.getBasicType()) continue;
      std::memcpy(reinterpret_cast<uint8_t*>(header->restrictionStates() + i) + joinKeyBitsOffset, shared, sizeof *shared);
   }
}

void BlockPartition::releaseRestrictionBuffers(uint32_t count, RestrictionScanState& state, MemoryRegion& region) {
   ScanRestrictionState* states = state.restrictionStates();
   for (uint32_t i = 0; i < count; ++i) {
      if (!states[i].entryByteMap) continue;
      region.deallocateLocked(states[i].entryByteMap, states[i].entryByteMapCapacity);
      states[i].entryByteMap = nullptr;
   }
}

void BlockPartition::teardownScan(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region) const {
   RestrictionScanState& restrictionState = *state.restrictionState;
   releaseRestrictionBuffers(scanData.restrictionCount, restrictionState, region);
   for (uint32_t i = 0; i < scanData.restrictionCount; ++i)
      std::memset(reinterpret_cast<uint8_t*>(restrictionState.restrictionStates() + i) + joinKeyBitsOffset, 0, sizeof(HashTableKeyBits));
   auto* area = reinterpret_cast<uint8_t*>(state.restrictionState);
   if (auto* stretchRows = *reinterpret_cast<uint8_t**>(area + stretchSlotOffset(scanData)))
      region.deallocateLocked(stretchRows, stretchLimit * description->base.tupleSize);
   if (auto* listsArea = *reinterpret_cast<uint8_t**>(area + stretchListsSlotOffset(scanData)))
      region.deallocateLocked(listsArea, StretchLists::bytes(description->base.attributeCount, scanData.attributeCount));
   region.deallocateAlignedLocked(area, workAreaBytes(scanData));
   state.restrictionState = nullptr;
}

void BlockPartition::prepareRestrictions(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region, BlockInfo& block,
   uint64_t b) const {
   const Description& d = *description;
   DataBlockHandle handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
   // Only the columns of the restrictions prepared are mapped: after the first that leaves no candidate row, none.
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   RestrictionScanState& prepared = *state.restrictionState;
   DataBlock::scanRestrictions(handle, region, d.types, d.collators, restrictions, scanData.restrictionCount, prepared,
                               [&](uint32_t column) { block.loadColumn(*this, static_cast<uint32_t>(b), column); }, {});
   // A hash probe on a column without codes or with more of them than ScanRestriction::maxTestedCodes is the scan's
   // own: the stretches test the decoded values by the table's key bits or by batched lookups, where the matcher
   // would look up each value or dictionary entry alone (a join key's block holds tens of thousands). The entries of
   // a small dictionary are each looked up once by the matcher.
   bool* probed = probedRestrictions(scanData, &prepared);
   ScanRestrictionState* states = prepared.restrictionStates();
   for (uint32_t k = 0; k < scanData.restrictionCount; ++k) {
      probed[k] = false;
      if (prepared.rowBegin >= prepared.rowEnd) continue;
      const ScanRestriction& r = restrictions[k];
      if (r.kind != ScanRestriction::HashProbe || states[k].opcode != RestrictionOpcode::JoinKeyFilter) continue;
      const uint32_t codes = DataBlockScan::codeCount(handle, r.attribute, d.types[r.attribute]);
      if (codes != 0 && codes <= ScanRestriction::maxTestedCodes) continue;
      states[k].opcode = RestrictionOpcode::AllRows;
      probed[k] = true;
   }
}

uint32_t BlockPartition::scan(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region, uint8_t* tuples,
   uint8_t** columns, const CommitInfo& commitInfo, uint32_t capacity) const {
   const Description& d = *description;
   logging::TimedLog log(logBlockPartition.get(), logging::Level::info, "blockpart-scan");
   writeEntry(log, "pos", state.begin);
   writeEntry(log, "to", state.end);
   writeEntry(log, "result-block-size", capacity);
   if (capacity == 0 || state.begin >= state.end) return 0;

   layOutBatch(d.attributes(), scanData, tuples, columns, capacity);

   struct BlocksArray {
      logging::Log& log;
      explicit BlocksArray(logging::Log& log) : log(log) {
         if (log.active) {
            log.writer().objectEntry("blocks");
            logging::beginArray(log);
         }
      }
      ~BlocksArray() {
         if (log.active) logging::endArray(log);
      }
   } blocksArray(log);
   struct BlockObject {
      logging::Log& log;
      explicit BlockObject(logging::Log& log) : log(log) {
         if (log.active) logging::beginObject(log);
      }
      ~BlockObject() {
         if (log.active) logging::endObject(log);
      }
   };

   uint32_t count = 0;
   // At least one tuple: with a capacity of 1 half of it is 0, and a batch of 0 ends the scan.
   uint32_t half = std::max<uint32_t>(capacity / 2, 1);
   VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   alignas(16) uint8_t buffer[padded(d.base.materializedSize) ? padded(d.base.materializedSize) : 16];
   for (uint64_t b = state.begin >> blockBits; b <= (state.end - 1) >> blockBits; ++b) {
      BlockInfo& block = blocks.record(b);
      uint64_t start = b << blockBits;
      uint64_t position = std::max(state.begin, start), limit = std::min(state.end, start + blockSize);
      BlockObject blockObject(log);
      writeEntry(log, "id", b);
      if (log.active) {
         log.writer().objectEntry("state");
         log.writer().stringValue(getNameForBlockState(block.state));
      }
      // The walk over this block's distinct values that the last call left, if any.
      const ScanState::DistinctWalk resumedWalk = state.distinctWalk;
      state.distinctWalk = ScanState::NoDistinctWalk;
      // The loading transaction sees its own rows before it commits.
      bool visibleBlock = !block.blockVersion || block.blockVersion->isVisibleTo(commitInfo.transactionId, commitInfo.visibility);
      if (!visibleBlock && log.active) {
         log.writer().objectEntry("skip");
         log.writer().boolValue(true);
         log.writer().objectEntry("commit-info");
         logging::beginObject(log);
         writeEntry(log, "visible-id", commitInfo.visibility);
         writeEntry(log, "transaction-id", commitInfo.transactionId);
         logging::endObject(log);
         writeEntry(log, "block-version", block.blockVersion->stamp);
      }
      if (visibleBlock && block.state == BlockInfo::Compressed) {
         try {
            uint8_t* area = reinterpret_cast<uint8_t*>(state.restrictionState);
            RestrictionScanState& restrictionState = *state.restrictionState;
            if (state.preparedBlock != b) {
               prepareRestrictions(scanData, state, region, block, b);
               state.preparedBlock = b;
               // The lists follow the prepared restrictions.
               if (uint8_t* listsArea = *reinterpret_cast<uint8_t**>(area + stretchListsSlotOffset(scanData)))
                  reinterpret_cast<StretchPlan*>(listsArea)->block = StretchPlan::noBlock;
            }
            // No stored row can qualify; rows with versions hold values of their own, which the row code tests.
            if (restrictionState.rowBegin >= restrictionState.rowEnd && !block.versions) position = limit;
            // A consumer that ignores duplicates takes the distinct values of a block instead of its rows: all of them
            // from the morsel that holds the block's first row (the scan's morsels cover the partition), none from the
            // others, which find the block as that one did.
            if (position < limit && scanData.distinctScan && !scanData.produceTupleIds && scanData.attributeCount == 1 && block.deletedCount == 0 &&
                block.versionedCount == 0 && !block.versions) {
               const bool* probed = probedRestrictions(scanData, &restrictionState);
               if (answersDistinctValues(scanData, block, b, restrictionState, probed)) {
                  if (position == start) {
                     DistinctScanRange range{0, block.slotCount, 0};
                     if (resumedWalk == ScanState::DistinctWalkAtEntry) range.entry = state.distinctWalkPosition;
                     if (resumedWalk == ScanState::DistinctWalkAtRow) range.rowBegin = state.distinctWalkPosition;
                     const DistinctScanProgress progress = scanDistinctValuesOfBlock(scanData, block, restrictionState, probed, range, columns, count, capacity);
                     count += progress.produced;
                     writeEntry(log, "distinct-values", uint64_t{progress.produced});
                     if (!progress.done) {
                        state.begin = start;
                        state.distinctWalk = progress.atEntry ? ScanState::DistinctWalkAtEntry : ScanState::DistinctWalkAtRow;
                        state.distinctWalkPosition = progress.position;
                        return count;
                     }
                  }
                  position = limit;
                  if (count >= half) {
                     state.begin = position;
                     return count;
                  }
               }
            }
            // A single returned attribute of a block without deletions and versions may be decoded straight into the batch.
            if (position < limit && scanData.singleAttributeHint && !scanData.produceTupleIds && scanData.attributeCount == 1 &&
                block.deletedCount == 0 && block.versionedCount == 0 && !block.versions &&
                scanColumnDirectly(scanData, block, b, restrictionState, position, limit, columns, count, capacity, half)) {
               if (count >= half) {
                  state.begin = position;
                  return count;
               }
               position = limit;
            }
            if (position < limit) {
               uint8_t*& stretchRows = *reinterpret_cast<uint8_t**>(area + stretchSlotOffset(scanData));
               if (!stretchRows) stretchRows = static_cast<uint8_t*>(region.allocateLocked(stretchLimit * d.base.tupleSize, false, false));
               uint8_t*& listsArea = *reinterpret_cast<uint8_t**>(area + stretchListsSlotOffset(scanData));
               if (!listsArea) {
                  listsArea = static_cast<uint8_t*>(
                     region.allocateLocked(StretchLists::bytes(d.base.attributeCount, scanData.attributeCount), false, false));
                  auto* plan = reinterpret_cast<StretchPlan*>(listsArea);
                  plan->block = StretchPlan::noBlock;
                  plan->compared = plan->keptByComparisons = 0;
               }
               CompressedStretch stretch{*this, scanData, block, b, columns, count, commitInfo, buffer, restrictionState, stretchRows, listsArea};
               while (position < limit) {
                  const uint32_t room = std::min(capacity - count, stretchLimit);
                  position = stretch.scan(position, stretch.inRun() ? limit : std::min<uint64_t>(limit, position + room), room);
                  if (count >= half) {
                     state.begin = position;
                     return count;
                  }
               }
            }
         } catch (const DamagedColumnException& e) {
            // The decoders know the column, not its object or table.
            throw namingDecodedColumn(b, e);
         }
      }
      if (visibleBlock && block.state == BlockInfo::Uncompressed) {
         // The version slots and summary words indexed by absolute tuple id.
         auto* summary = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(block.summary()) - (start >> groupBits) * 4);
         auto* slots = reinterpret_cast<VersionRecord**>(reinterpret_cast<uintptr_t>(block.slots()) - start * sizeof(VersionRecord*));
         for (;;) {
            if (position >= state.runEnd) {
               // The next run: unmodified tuples up to the next version, or versioned ones up to the next without.
               if (position >= limit) break;
               if (state.inModifiedRun) {
                  state.runEnd = RuntimeFunctions::findUnmodifiedRange(slots, summary, position, limit);
                  state.inModifiedRun = false;
               } else {
                  state.runEnd = RuntimeFunctions::findModifiedRange(slots, summary, position, limit);
                  state.inModifiedRun = true;
               }
               continue;
            }
            if (!state.inModifiedRun) {
               while (position < state.runEnd && count < capacity) {
                  uint64_t stretchEnd = std::min<uint64_t>(state.runEnd, position + std::min(capacity - count, stretchLimit));
                  uint32_t selection[stretchLimit];
                  StoredRows rows{block.data, block.slotCount};
                  uint32_t* selected = selectInPlace(d, scanData, rows, state.restrictionState->restrictionStates(), start,
                                                     position, stretchEnd, selection);
                  appendSelected(d, scanData, rows, start, selection, static_cast<uint32_t>(selected - selection), columns, count);
                  position = stretchEnd;
               }
               if (count >= half) {
                  state.begin = position;
                  return count;
               }
               continue;
            }
            for (; position < state.runEnd; ++position) {
               if (slots[position] == marker) continue;
               if (!retrieveTuple(position, buffer, &commitInfo, d.base.materializeOrder)) continue;
               const uint8_t* nulls = buffer + d.base.materializedNullOffset;
               auto valueOf = [&](const AttributeEntry& a) -> const uint8_t* { return buffer + a.materializedOffset; };
               if (!qualifies(d, scanData, nulls, valueOf)) continue;
               append(d, scanData, position, nulls, valueOf, columns, count);
               if (count == capacity) {
                  state.begin = position + 1;
                  return count;
               }
            }
            if (count >= half) {
               state.begin = position;
               return count;
            }
         }
      }
      // The next block starts with a new run.
      state.runEnd = limit;
      state.inModifiedRun = true;
   }
   state.begin = state.end;
   return count;
}

}
