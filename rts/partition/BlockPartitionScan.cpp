// The scan of a block partition: block by block, runs of tuples without versions evaluated in
// place, tuples with version records materialized one by one, blocks of bulk inserts the reader
// does not see yet skipped whole. A compressed block's restrictions on columns whose compression
// numbers the values, comparisons and generated predicates alike, are tested once per code, and its
// rows by their codes.
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/partition/PartitionScanBatch.hpp"
#include "rts/runtime/HashTableKeyProbe.hpp"
#include "rts/runtime/MatchCollector.hpp"
#include "rts/runtime/PartitionScanKernels.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"
#include "rts/runtime/ScanRestriction.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <emmintrin.h>
#include <memory>

namespace norda {

using namespace blockpartition;
using namespace partitionscan;

namespace {

// After the entries, the column arrays a compressed block's stretches are decoded into and the area of their lists,
// each made by the first scan call that needs it and kept until the scan ends: the calls of one morsel reuse them.
uint64_t stretchSlotOffset(const Partition::ScanData& scanData) {
   return sizeof(BlockPartition::RestrictionWorkArea) + BlockPartition::RestrictionWorkArea::entrySize * scanData.restrictionCount;
}

uint64_t stretchListsSlotOffset(const Partition::ScanData& scanData) { return stretchSlotOffset(scanData) + sizeof(uint8_t*); }

uint64_t workAreaBytes(const Partition::ScanData& scanData) { return stretchListsSlotOffset(scanData) + sizeof(uint8_t*); }

// What the lists say of the block they were made for, so that the scan's later calls into the same block take them
// as they are: the block's summaries and code filters are read once per block instead of once per batch.
struct StretchPlan {
   // No block: the lists are made anew by the next stretch.
   static constexpr uint64_t noBlock = ~uint64_t{0};
   uint64_t block;
   const void* versions;
   uint32_t attributeTotal;
   uint32_t oneColumn;
   uint32_t restricted;
   bool anyCodeFilter;
   bool anyComparison;
   bool excluded;
   // The rows the comparisons of two columns tested in the scan's blocks and those they kept: where they keep most,
   // the columns after them are decoded for nearly as many rows, and the comparisons are left to the row code, in
   // the block where that shows and in the blocks after it.
   uint32_t compared;
   uint32_t keptByComparisons;

   static constexpr uint32_t comparedBeforeVerdict = 1024;
   bool comparisonsPay() const { return compared < comparedBeforeVerdict || keptByComparisons * 2 <= compared; }
};

// The lists a compressed block's stretch keeps per attribute, batch column and restriction, carved from one area
// after the plan they make: a scan call returns each batch, and lists allocated anew by every call that enters the
// block cost about as much as the block header reads of the call.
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
   bool* restrictedAttribute;
   bool* comparedAttribute;
   bool* inPlace;
   bool* codeFiltered;
   bool* decided;

   static uint64_t bytes(uint64_t attributeCount, uint64_t batchColumns, uint64_t restrictionCount) {
      return sizeof(StretchPlan) +
             attributeCount * (sizeof(DataBlockScan::ResolvedColumn) + 3 * sizeof(uint8_t*) + sizeof(uint32_t) + sizeof(int32_t) + 3) +
             batchColumns +
             2 * restrictionCount;
   }

   StretchLists(uint8_t* area, uint64_t attributeCount, uint64_t batchColumns, uint64_t restrictionCount) {
      plan = reinterpret_cast<StretchPlan*>(area);
      resolved = reinterpret_cast<DataBlockScan::ResolvedColumn*>(area + sizeof(StretchPlan));
      mapped = reinterpret_cast<const uint8_t**>(resolved + attributeCount);
      targets = const_cast<uint8_t**>(mapped + attributeCount);
      outputs = targets + attributeCount;
      attributes = reinterpret_cast<uint32_t*>(outputs + attributeCount);
      batchColumn = reinterpret_cast<int32_t*>(attributes + attributeCount);
      needed = reinterpret_cast<bool*>(batchColumn + attributeCount);
      restrictedAttribute = needed + attributeCount;
      comparedAttribute = restrictedAttribute + attributeCount;
      inPlace = comparedAttribute + attributeCount;
      codeFiltered = inPlace + batchColumns;
      decided = codeFiltered + restrictionCount;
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

// A hash probe's key bits, copied into its entry of the work area from the scan's shared bits when the morsel is
// prepared (words null: the probe hashes its values); the scan's driver owns the words.
constexpr uint64_t keyBitsOffset = 16;
static_assert(keyBitsOffset + sizeof(HashTableKeyBits) <= 40, "the key bits lie before a code filter's buffer");

HashTableKeyBits keyBitsOf(const uint8_t* entry) {
   HashTableKeyBits bits;
   std::memcpy(&bits, entry + keyBitsOffset, sizeof bits);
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

// Keeps, in order, the offsets of the selection whose tuples satisfy every restriction the pass tests (but those
// skip marks) and returns the new end; entries are the restrictions' entries of the work area.
uint32_t* refineSelection(const BlockPartition::Description& d, const Partition::ScanData& scanData, const StoredRows& block,
   const uint8_t* entries, uint32_t* selection, uint32_t* end, const bool* skip = nullptr, Refined pass = Refined::Every) {
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   const uint8_t* nullArea = block.data + block.slotCount * d.base.nullOffset;
   for (uint32_t k = 0; k < scanData.restrictionCount && end > selection; ++k) {
      if (skip && skip[k]) continue;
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
      const HashTableKeyBits bits = keyBitsOf(entries + k * BlockPartition::RestrictionWorkArea::entrySize);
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
   const uint8_t* entries, uint64_t start, uint64_t from, uint64_t to, uint32_t* selection) {
   uint32_t* end = selection;
   for (uint64_t t = from; t < to; ++t) *end++ = static_cast<uint32_t>(t - start);
   return refineSelection(d, scanData, block, entries, selection, end);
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

// A range restriction as its lower and upper one-sided restrictions, each there or not: the maximum of a block must
// pass the lower one and the minimum the upper one, and so must the entries of a sorted dictionary's accepted codes.
struct RangeSides {
   ScanRestriction low, high;
   bool hasLow, hasHigh;

   explicit RangeSides(const ScanRestriction& r) : low(r), high(r) {
      using K = ScanRestriction;
      const bool lowOpen = r.kind == K::Greater || r.kind == K::BetweenLeftOpen || r.kind == K::BetweenOpen;
      const bool highOpen = r.kind == K::Less || r.kind == K::BetweenRightOpen || r.kind == K::BetweenOpen;
      hasLow = r.kind != K::Less && r.kind != K::LessEqual;
      hasHigh = r.kind != K::Greater && r.kind != K::GreaterEqual;
      low.kind = lowOpen ? K::Greater : K::GreaterEqual;
      high.kind = highOpen ? K::Less : K::LessEqual;
      if (r.kind >= K::BetweenClosed) std::memcpy(high.value1, r.value2, sizeof(r.value2));
   }
};

// Whether a restriction is a range (an equality among them) without NULL constants on a column whose stored order,
// that of its dictionaries' entries and of its minimum and maximum, is its SQL order: integers and dates.
bool orderedRange(const ScanRestriction& r, Type type) {
   if (r.kind < ScanRestriction::Equal || r.kind > ScanRestriction::BetweenOpen || r.kind == ScanRestriction::EqualOrIsNull ||
       r.value1IsNull || r.value2IsNull)
      return false;
   const BasicType basic = type.getBasicType();
   return basic == BasicType::Int16 || basic == BasicType::Int32 || basic == BasicType::Int64 ||
          (basic == BasicType::UInt32 && type.getTag() == TypeTag::Date);
}

// The codes [low, end) of the block's ascending dictionary of the column, codes entries, that a range restriction
// accepts (orderedRange holds), by a lower- and an upper-bound binary search over the entries, each decoded alone:
// testing every entry would cost each morsel that enters the block as much again. A nullable dictionary's entry 0,
// NULL, is in no range.
void findCodeRange(const DataBlockHandle& handle, const ScanRestriction& r, Type storedType, Type type, uint32_t codes, void* queryState,
                   void* threadStatePtr, uint32_t& low, uint32_t& end) {
   alignas(16) uint8_t value[16] = {};
   uint8_t isNull = 0;
   auto decode = [&](uint32_t code) { DataBlockScan::decodeCodes(handle, r.attribute, storedType, code, 1, value, &isNull); };
   decode(0);
   const uint32_t from = isNull ? 1 : 0;
   // The first code of [first, last) whose entry passes, where every entry after a passing one passes.
   auto firstPassing = [&](uint32_t first, uint32_t last, auto passes) {
      while (first < last) {
         const uint32_t middle = first + (last - first) / 2;
         decode(middle);
         if (passes()) last = middle;
         else first = middle + 1;
      }
      return first;
   };
   const RangeSides sides(r);
   low = sides.hasLow ? firstPassing(from, codes, [&] { return PartitionScanKernels::matches(sides.low, type, value, queryState, threadStatePtr); })
                      : from;
   end = sides.hasHigh
            ? firstPassing(low, codes, [&] { return !PartitionScanKernels::matches(sides.high, type, value, queryState, threadStatePtr); })
            : codes;
}

}

// A restriction's test of a compressed block's codes, kept in its entry of the work area while the scan
// is in the block: the number of codes (0: the restriction is tested on decoded values), whether every
// code or none passes or the passing ones are one run of consecutive codes (a range over a dictionary,
// whose entries ascend), that run's first code and length, and, in the entry's buffer, one byte per
// code, 1 where the code's value satisfies the restriction.
struct CodeFilter {
   static constexpr uint64_t countOffset = 0, verdictOffset = 4, lowOffset = 8, spanOffset = 12, bufferOffset = 40, sizeOffset = 48;
   enum Verdict : uint8_t { Some = 0, Every = 1, None = 2, Run = 3 };
   static constexpr uint32_t maxCodes = ScanRestriction::maxTestedCodes;

   static uint32_t codeCount(const uint8_t* entry) {
      uint32_t n;
      std::memcpy(&n, entry + countOffset, 4);
      return n;
   }
   static const uint8_t* accepted(const uint8_t* entry) {
      const uint8_t* table;
      std::memcpy(&table, entry + bufferOffset, 8);
      return table;
   }
   static Verdict verdict(const uint8_t* entry) { return static_cast<Verdict>(entry[verdictOffset]); }
   static uint32_t word(const uint8_t* entry, uint64_t offset) {
      uint32_t w;
      std::memcpy(&w, entry + offset, 4);
      return w;
   }
   // Keeps, compacted in order, the rows whose codes the filter of a verdict Some or Run accepts; returns their number.
   static uint32_t keep(const uint8_t* entry, uint32_t* rows, const uint32_t* codes, uint32_t n) {
      if (verdict(entry) == Run) return PartitionScanKernels::keepRowsInCodeRange(rows, codes, n, word(entry, lowOffset), word(entry, spanOffset));
      const uint8_t* table = accepted(entry);
      // Written always, kept by the count: a branch per row would mispredict on every mixed batch.
      uint32_t kept = 0;
      for (uint32_t i = 0; i < n; ++i) {
         rows[kept] = rows[i];
         kept += table[codes[i]] != 0;
      }
      return kept;
   }
   // Writes the rows of the run [first, first + n) of a column of one-bit codes whose code the filter accepts, where it
   // accepts one of the two, straight from the column's bits: decoding the codes costs a word per row and the test
   // another, the bits a table lookup per eight rows. Returns whether the column was such, and then kept.
   static bool keepRunOfBits(const uint8_t* entry, const DataBlockScan::ResolvedColumn& column, uint32_t* rows, uint32_t first, uint32_t n,
                             uint32_t& kept) {
      uint32_t rowBits = 0, codes = 0;
      const uint8_t* bits = DataBlockScan::storedBitRange(column, first, n, rowBits, codes);
      // A dictionary of one entry leaves a set bit beyond it, which reading the codes reports.
      if (!bits || rowBits != 1 || codes != 2) return false;
      const bool zero = accepted(entry)[0] != 0;
      if (zero == (accepted(entry)[1] != 0)) return false;
      kept = DataBlockScan::bitsToRowIds({bits, 0}, zero, rows, first, first + n);
      return true;
   }
};

// The scan of a compressed block, stretch by stretch: the rows without versions are decoded into
// column arrays and evaluated there like an uncompressed block's, after the restrictions with code
// filters have kept the rows whose codes they accept; the rows with versions are retrieved one by
// one, deleted ones are passed over.
struct BlockPartition::CompressedStretch {
   const BlockPartition& partition;
   const Partition::ScanData& scanData;
   BlockInfo& block;
   uint64_t blockNumber;
   uint8_t** columns;
   uint32_t& count;
   const CommitInfo& commitInfo;
   uint8_t* buffer;
   // The work area's restriction entries, with the code filters of this block.
   const uint8_t* entries;
   // The lists below, in the scan's area of them.
   StretchLists lists;
   // Per restriction: whether a code filter tests it; whether that filter or the block's minimum and maximum decide
   // it for every row read from the block's codes, so that its values are neither decoded nor tested.
   bool* const codeFiltered;
   bool* const decided;
   bool anyCodeFilter = false;
   // The attributes decoded, attributeTotal of them: first the oneColumn that the restrictions on one column without
   // code filter read, then those only comparisons of two columns read, restricted in all, then the others.
   uint32_t* const attributes;
   uint32_t attributeTotal = 0;
   uint32_t oneColumn = 0;
   uint32_t restricted = 0;
   bool anyComparison = false;
   // Per attribute decoded after the restrictions, the batch column it is decoded straight into (-1: none), and
   // per batch column whether it is filled so: the copy from the stretch would move the same bytes again.
   int32_t* const batchColumn;
   bool* const inPlace;
   // The decode's target of each attribute.
   uint8_t** const targets;
   // Column arrays of stretchLimit rows, the scan's for all its calls; only the null area is cleared, values are
   // decoded before they are read.
   uint8_t* rows;
   uint8_t** const outputs;
   bool excluded = false;

   CompressedStretch(const BlockPartition& partition, const Partition::ScanData& scanData, BlockInfo& block, uint64_t blockNumber,
      uint8_t** columns, uint32_t& count, const CommitInfo& commitInfo, uint8_t* buffer, const uint8_t* entries,
      uint8_t* stretchRows, uint8_t* listsArea)
      : partition(partition), scanData(scanData), block(block), blockNumber(blockNumber), columns(columns), count(count),
        commitInfo(commitInfo), buffer(buffer), entries(entries),
        lists(listsArea, partition.description->base.attributeCount, scanData.attributeCount, scanData.restrictionCount),
        codeFiltered(lists.codeFiltered), decided(lists.decided), attributes(lists.attributes), batchColumn(lists.batchColumn),
        inPlace(lists.inPlace), targets(lists.targets), rows(stretchRows), outputs(lists.outputs) {
      const Description& d = *partition.description;
      StretchPlan& plan = *lists.plan;
      if (plan.block == blockNumber && plan.versions == block.versions) {
         attributeTotal = plan.attributeTotal;
         oneColumn = plan.oneColumn;
         restricted = plan.restricted;
         anyCodeFilter = plan.anyCodeFilter;
         anyComparison = plan.anyComparison;
         excluded = plan.excluded;
         // The columns are read through the block's mappings, which are made again after a change of the block.
         const ScanRestriction* restrictions = restrictionsOf(scanData);
         for (uint32_t k = 0; k < scanData.restrictionCount; ++k) block.loadColumn(partition, static_cast<uint32_t>(blockNumber), restrictions[k].attribute);
         for (uint32_t k = 0; k < attributeTotal; ++k) block.loadColumn(partition, static_cast<uint32_t>(blockNumber), attributes[k]);
         resolveColumns();
         if (!excluded && d.base.nullBytes) std::memset(rows + stretchLimit * d.base.nullOffset, 0, stretchLimit * d.base.nullBytes);
         return;
      }
      // The attributes the undecided restrictions read and the batch receives, each once.
      bool* const needed = lists.needed;
      bool* const restrictedAttribute = lists.restrictedAttribute;
      bool* const comparedAttribute = lists.comparedAttribute;
      std::fill(needed, needed + d.base.attributeCount, false);
      std::fill(restrictedAttribute, restrictedAttribute + d.base.attributeCount, false);
      std::fill(comparedAttribute, comparedAttribute + d.base.attributeCount, false);
      std::fill(codeFiltered, codeFiltered + scanData.restrictionCount, false);
      std::fill(decided, decided + scanData.restrictionCount, false);
      const ScanRestriction* restrictions = restrictionsOf(scanData);
      DataBlockHandle handle = block.getHandleForCompressedBlock(partition, 0, separateBuffersPackMode);
      for (uint32_t k = 0; k < scanData.restrictionCount; ++k) {
         const uint32_t a = restrictions[k].attribute;
         // Its codes or its minimum and maximum are read even when its values are not.
         block.loadColumn(partition, static_cast<uint32_t>(blockNumber), a);
         codeFiltered[k] = CodeFilter::codeCount(entries + k * RestrictionWorkArea::entrySize) != 0;
         anyCodeFilter = anyCodeFilter || codeFiltered[k];
         decided[k] = codeFiltered[k] || passedByMinMax(handle, restrictions[k]);
         if (restrictions[k].kind == ScanRestriction::ColumnComparison) {
            anyComparison = true;
            needed[a] = comparedAttribute[a] = true;
            needed[otherAttributeOf(restrictions[k])] = comparedAttribute[otherAttributeOf(restrictions[k])] = true;
         } else if (!decided[k]) {
            needed[a] = restrictedAttribute[a] = true;
         }
      }
      for (uint32_t j = 0; j < scanData.attributeCount; ++j) {
         uint32_t a = scanData.attributes[j];
         if (d.attribute(a).kind == DataPartition::endKind) break;
         needed[a] = true;
      }
      auto stage = [&](uint32_t a) { return restrictedAttribute[a] ? 0 : comparedAttribute[a] ? 1 : 2; };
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
      excluded = excludedByMinMax() || excludedByCodes();
      std::fill(lists.mapped, lists.mapped + d.base.attributeCount, nullptr);
      if (!excluded) resolveColumns();
      if (!excluded) {
         if (d.base.nullBytes) std::memset(rows + stretchLimit * d.base.nullOffset, 0, stretchLimit * d.base.nullBytes);
         for (size_t k = 0; k < attributeTotal; ++k) outputs[k] = rows + stretchLimit * d.attribute(attributes[k]).offset;
      }
      plan = {blockNumber, block.versions, attributeTotal, oneColumn, restricted, anyCodeFilter, anyComparison, excluded, plan.compared, plan.keptByComparisons};
   }

   // Finds the columns the stretches decode and whose codes the code filters read, where the lists do not hold them
   // from the mapping the block has now.
   void resolveColumns() {
      const Description& d = *partition.description;
      DataBlockHandle handle = block.getHandleForCompressedBlock(partition, 0, separateBuffersPackMode);
      auto resolve = [&](uint32_t a) {
         const uint8_t* mapping = handle.buffers[a + 1].start;
         if (lists.mapped[a] == mapping) return;
         lists.resolved[a] = DataBlockScan::resolve(handle, a, d.types[a]);
         lists.mapped[a] = mapping;
      };
      for (uint32_t k = 0; k < attributeTotal; ++k) resolve(attributes[k]);
      const ScanRestriction* restrictions = restrictionsOf(scanData);
      for (uint32_t k = 0; k < scanData.restrictionCount; ++k)
         if (codeFiltered[k]) resolve(restrictions[k].attribute);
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

   // Keeps, in order, the block's rows whose codes every code filter accepts; returns their number. run: the rows are
   // first, first + 1, ..., whose codes are read as a range while no filter has dropped a row. listed: whether
   // rowsOfBlock holds them; set once it holds the rows kept, which a 16-bit range filter writes without reading them.
   uint32_t filterByCodes(uint32_t* rowsOfBlock, uint32_t n, bool run, uint32_t first, bool& listed) const {
      const ScanRestriction* restrictions = restrictionsOf(scanData);
      uint32_t codes[stretchLimit];
      for (uint32_t k = 0; k < scanData.restrictionCount && n; ++k) {
         const uint8_t* entry = entries + k * RestrictionWorkArea::entrySize;
         if (!codeFiltered[k] || CodeFilter::verdict(entry) == CodeFilter::Every) continue;
         if (CodeFilter::verdict(entry) == CodeFilter::None) return 0;
         const DataBlockScan::ResolvedColumn& column = lists.resolved[restrictions[k].attribute];
         if (run && CodeFilter::verdict(entry) == CodeFilter::Run) {
            uint32_t codeBytes = 0, codeCount = 0;
            const uint8_t* stored = DataBlockScan::storedCodeRange(column, first, n, codeBytes, codeCount);
            if (stored && codeBytes == 2) {
               uint32_t highest = 0;
               const uint32_t low = CodeFilter::word(entry, CodeFilter::lowOffset), span = CodeFilter::word(entry, CodeFilter::spanOffset);
               const uint32_t kept = listed ? PartitionScanKernels::keepRowsInCodeRange16(rowsOfBlock, stored, n, low, span, highest)
                                            : PartitionScanKernels::keepRunInCodeRange16(rowsOfBlock, first, stored, n, low, span, highest);
               listed = true;
               // A code beyond the dictionary, as reading the codes would report it.
               if (highest >= codeCount) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.DictionaryCode");
               run = kept == n;
               n = kept;
               continue;
            }
         }
         uint32_t kept = 0;
         if (run && CodeFilter::keepRunOfBits(entry, column, rowsOfBlock, first, n, kept)) {
            listed = true;
            run = kept == n;
            n = kept;
            continue;
         }
         if (!listed) fillOffsets(rowsOfBlock, first, n);
         listed = true;
         if (run)
            DataBlockScan::readCodeRange(column, first, n, codes);
         else
            DataBlockScan::readCodes(column, rowsOfBlock, n, codes);
         kept = CodeFilter::keep(entry, rowsOfBlock, codes, n);
         run = run && kept == n;
         n = kept;
      }
      return n;
   }

   // Whether a code filter passes no code, so that no row without versions qualifies.
   bool excludedByCodes() const {
      if (block.versions) return false;
      for (uint32_t k = 0; k < scanData.restrictionCount; ++k)
         if (codeFiltered[k] && CodeFilter::verdict(entries + k * RestrictionWorkArea::entrySize) == CodeFilter::None) return true;
      return false;
   }

   // The minimum and maximum the block stores with the restriction's column, when they bound its values in the
   // restriction's order: a range restriction on a number or date without NULL constants. Writes both.
   bool boundsOf(const DataBlockHandle& handle, const ScanRestriction& r, uint8_t* minimum, uint8_t* maximum, bool& hasNulls) const {
      if (r.kind < ScanRestriction::Equal || r.kind > ScanRestriction::BetweenOpen || r.kind == ScanRestriction::EqualOrIsNull ||
          r.value1IsNull || r.value2IsNull)
         return false;
      const Type type = partition.description->attribute(r.attribute).type;
      const BasicType basic = type.getBasicType();
      const uint64_t width = basic == BasicType::Int16                                       ? 2
                             : basic == BasicType::Int32                                     ? 4
                             : basic == BasicType::UInt32 && type.getTag() == TypeTag::Date   ? 4
                             : basic == BasicType::Int64 || basic == BasicType::Double        ? 8
                                                                                             : 0;
      if (!width) return false;
      DataBlock::ColumnView column = DataBlock::readColumn(handle, r.attribute);
      // Kinds 12, 50 and 51 keep no minimum and maximum of values.
      if (column.kind == 12 || column.kind == 50 || column.kind == 51 || column.summary.size < 2 * width) return false;
      std::memcpy(minimum, column.summary.start, width);
      std::memcpy(maximum, column.summary.start + width, width);
      // After them the table of row ranges per value bucket, whose last entry is that of the NULL rows: its end is 0
      // when the block holds none. Without the table the block may hold NULLs.
      const uint64_t buckets = 256 * width, nullEnd = 2 * width + 8 * buckets + 4;
      hasNulls = column.summary.size < nullEnd + 4;
      if (!hasNulls) {
         uint32_t end;
         std::memcpy(&end, column.summary.start + nullEnd, 4);
         hasNulls = end != 0;
      }
      return true;
   }

   // Whether the block's minimum and maximum of the column satisfy a range restriction and the block holds no NULL
   // in it: the range then holds every value the block stores there.
   bool passedByMinMax(const DataBlockHandle& handle, const ScanRestriction& r) const {
      alignas(16) uint8_t minimum[16] = {}, maximum[16] = {};
      bool hasNulls = true;
      if (!boundsOf(handle, r, minimum, maximum, hasNulls) || hasNulls) return false;
      const Type type = partition.description->attribute(r.attribute).type;
      return PartitionScanKernels::matches(r, type, minimum, scanData.queryState, scanData.threadStatePtr) &&
             PartitionScanKernels::matches(r, type, maximum, scanData.queryState, scanData.threadStatePtr);
   }

   // Whether the minimum and maximum that the block stores with a column show that no row without
   // versions can satisfy some restriction. Only for numbers whose stored order is their SQL order.
   bool excludedByMinMax() const {
      if (block.versions) return false;
      const Description& d = *partition.description;
      DataBlockHandle handle = block.getHandleForCompressedBlock(partition, 0, separateBuffersPackMode);
      const ScanRestriction* restrictions = restrictionsOf(scanData);
      for (uint32_t k = 0; k < scanData.restrictionCount; ++k) {
         const ScanRestriction& r = restrictions[k];
         alignas(16) uint8_t minimum[16] = {}, maximum[16] = {};
         bool hasNulls = true;
         if (!boundsOf(handle, r, minimum, maximum, hasNulls)) continue;
         const AttributeEntry& a = d.attribute(r.attribute);
         const RangeSides sides(r);
         if (sides.hasLow && !PartitionScanKernels::matches(sides.low, a.type, maximum, scanData.queryState, scanData.threadStatePtr)) return true;
         if (sides.hasHigh && !PartitionScanKernels::matches(sides.high, a.type, minimum, scanData.queryState, scanData.threadStatePtr)) return true;
      }
      return false;
   }

   void scan(uint64_t from, uint64_t to) {
      const Description& d = *partition.description;
      if (excluded) return;
      uint64_t start = blockNumber << blockBits;
      VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
      VersionRecord* const* slots = block.versions ? block.slots() : nullptr;
      bool checkDeleted = !slots && block.deletedCount && partition.deleted;
      uint32_t plain[stretchLimit];
      uint32_t versioned[stretchLimit];
      uint32_t plainCount = 0, versionedCount = 0;
      const bool run = !slots && !checkDeleted;
      // A run's rows are listed once a code filter has thinned them, or before the first step that reads the list.
      bool listed = !run;
      if (run) {
         plainCount = static_cast<uint32_t>(to - from);
      } else {
         for (uint64_t t = from; t < to; ++t) {
            auto k = static_cast<uint32_t>(t - start);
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
            plain[plainCount++] = k;
         }
      }
      const auto first = static_cast<uint32_t>(from - start);
      if (plainCount && anyCodeFilter) plainCount = filterByCodes(plain, plainCount, run, first, listed);
      if (!listed) fillOffsets(plain, first, plainCount);
      if (plainCount) {
         // The restricted attributes are decoded first; the others only for the rows that satisfy the restrictions.
         DataBlockHandle handle = block.getHandleForCompressedBlock(partition, 0, separateBuffersPackMode);
         uint32_t n = plainCount;
         const uint32_t* chosen = plain;
         uint32_t selectedRows[stretchLimit];
         if (restricted) {
            // The comparisons of two columns after the restrictions on one, on the columns decoded for the rows these keep.
            uint32_t selection[stretchLimit];
            StoredRows decoded{rows, stretchLimit};
            auto refine = [&](size_t from, size_t to, Refined pass) {
               decode(handle, from, to, chosen, n);
               std::copy(identity.begin(), identity.begin() + n, selection);
               const auto kept = static_cast<uint32_t>(refineSelection(d, scanData, decoded, entries, selection, selection + n, decided, pass) - selection);
               if (kept == n) return;
               // In place: selection ascends, so a row is read before it is overwritten.
               for (uint32_t i = 0; i < kept; ++i) selectedRows[i] = chosen[selection[i]];
               compact(selection, kept, to);
               chosen = selectedRows;
               n = kept;
            };
            refine(0, oneColumn, Refined::OneColumn);
            StretchPlan& plan = *lists.plan;
            if (anyComparison && n && plan.comparisonsPay()) {
               plan.compared += n;
               refine(oneColumn, restricted, Refined::TwoColumns);
               plan.keptByComparisons += n;
               // The next call into the block decodes their columns with the others, straight into the batch.
               if (!plan.comparisonsPay()) plan.block = StretchPlan::noBlock;
            } else {
               decode(handle, oneColumn, restricted, chosen, n);
            }
         }
         decode(handle, restricted, attributeTotal, chosen, n);
         uint32_t first = count;
         appendSelected(d, scanData, StoredRows{rows, stretchLimit}, 0, identity.data(), n, columns, count, inPlace);
         if (scanData.produceTupleIds) {
            auto* ids = reinterpret_cast<uint64_t*>(columns[scanData.attributeCount + 1]) + first;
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
   }
};

bool BlockPartition::scanColumnDirectly(const Partition::ScanData& scanData, BlockInfo& block, uint64_t b, const uint8_t* entries,
   uint64_t& position, uint64_t limit, uint8_t** columns, uint32_t& count, uint32_t capacity, uint32_t half) const {
   const Description& d = *description;
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   const uint32_t a = scanData.attributes[0];
   auto entryOf = [&](uint32_t k) { return entries + k * RestrictionWorkArea::entrySize; };
   for (uint32_t k = 0; k < scanData.restrictionCount; ++k)
      if (restrictions[k].attribute != a && (CodeFilter::codeCount(entryOf(k)) == 0 || CodeFilter::verdict(entryOf(k)) != CodeFilter::Every))
         return false;
   block.loadColumn(*this, static_cast<uint32_t>(b), a);
   DataBlockHandle handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
   const AttributeEntry& attribute = d.attribute(a);
   const uint32_t width = batchWidth(attribute.kind);
   const uint64_t nullBytes = d.base.nullBytes;
   uint8_t* nullColumn = scanData.copyNullBytes && nullBytes ? columns[scanData.attributeCount] : nullptr;
   const uint32_t nullBit = d.nullBits[a];
   const uint64_t start = b << blockBits;
   uint32_t rows[stretchLimit];
   uint32_t codes[stretchLimit];
   // Found once for the codes of all the call's stretches.
   const DataBlockScan::ResolvedColumn column = DataBlockScan::resolve(handle, a, d.types[a]);
   while (position < limit && count < capacity) {
      auto n = static_cast<uint32_t>(std::min<uint64_t>({limit - position, capacity - count, stretchLimit}));
      for (uint32_t i = 0; i < n; ++i) rows[i] = static_cast<uint32_t>(position - start) + i;
      position += n;
      // The codes first: they cost no decoding; while no filter has dropped a row, the rows are a range.
      bool run = true;
      for (uint32_t k = 0; k < scanData.restrictionCount && n; ++k) {
         if (restrictions[k].attribute != a || CodeFilter::codeCount(entryOf(k)) == 0 || CodeFilter::verdict(entryOf(k)) == CodeFilter::Every)
            continue;
         if (CodeFilter::verdict(entryOf(k)) == CodeFilter::None) {
            n = 0;
            position = limit;
            break;
         }
         uint32_t kept = 0;
         if (run && CodeFilter::keepRunOfBits(entryOf(k), column, rows, rows[0], n, kept)) {
            run = kept == n;
            n = kept;
            continue;
         }
         if (run)
            DataBlockScan::readCodeRange(column, rows[0], n, codes);
         else
            DataBlockScan::readCodes(column, rows, n, codes);
         kept = CodeFilter::keep(entryOf(k), rows, codes, n);
         run = run && kept == n;
         n = kept;
      }
      if (n == 0) continue;
      uint8_t* values = columns[0] + uint64_t{count} * width;
      uint8_t* nulls = nullColumn ? nullColumn + uint64_t{count} * nullBytes : nullptr;
      if (nulls) std::memset(nulls, 0, n * nullBytes);
      const DataBlock::RowList list{rows, rows + n};
      DataBlock::gatherSelected(handle, &list, columns, count, nullColumn, d.nullBits, static_cast<uint32_t>(nullBytes), d.types, &a, 1);
      // The other restrictions on the attribute are tested on the decoded values, which stay in place when kept.
      for (uint32_t k = 0; k < scanData.restrictionCount && n; ++k) {
         const ScanRestriction& r = restrictions[k];
         if (r.attribute != a || CodeFilter::codeCount(entryOf(k)) != 0) continue;
         uint32_t kept = 0;
         for (uint32_t i = 0; i < n; ++i) {
            bool isNull = attribute.nullMask && nulls && (nulls[i * nullBytes + (nullBit >> 3)] >> (nullBit & 7) & 1);
            bool passes = isNull ? PartitionScanKernels::matchesNull(r, scanData.queryState, scanData.threadStatePtr)
                                 : PartitionScanKernels::matches(r, attribute.type, values + uint64_t{i} * width, scanData.queryState,
                                      scanData.threadStatePtr);
            if (!passes) continue;
            if (kept != i) {
               std::memcpy(values + uint64_t{kept} * width, values + uint64_t{i} * width, width);
               if (nulls) std::memcpy(nulls + kept * nullBytes, nulls + i * nullBytes, nullBytes);
            }
            ++kept;
         }
         n = kept;
      }
      count += n;
      if (count >= half) return true;
   }
   return true;
}

void BlockPartition::prepareScan(const Partition::ScanData& scanData, ScanState& state, uint64_t from, uint64_t to,
   MemoryRegion& region) const {
   state.begin = from;
   state.end = to;
   state.runEnd = from;
   state.inModifiedRun = true;
   state.preparedBlock = ~uint64_t{0};
   auto* area = static_cast<uint8_t*>(region.allocateAlignedLocked(workAreaBytes(scanData), 16, true, false));
   auto* header = reinterpret_cast<RestrictionWorkArea*>(area);
   header->queryState = scanData.queryState;
   header->threadStatePtr = scanData.threadStatePtr;
   header->rowsFirst = 0;
   header->rowsEnd = 0;
   header->databaseVersion = description->databaseVersion;
   state.restrictionWorkArea = area;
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
      std::memcpy(area + sizeof(RestrictionWorkArea) + i * RestrictionWorkArea::entrySize + keyBitsOffset, shared, sizeof *shared);
   }
}

void BlockPartition::teardownScan(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region) const {
   uint8_t* entries = state.restrictionWorkArea + sizeof(RestrictionWorkArea);
   for (uint32_t i = 0; i < scanData.restrictionCount; ++i) {
      uint8_t* entry = entries + i * RestrictionWorkArea::entrySize;
      void* buffer;
      uint64_t size;
      std::memcpy(&buffer, entry + 40, 8);
      std::memcpy(&size, entry + 48, 8);
      if (buffer) region.deallocateLocked(buffer, size);
      std::memset(entry + 40, 0, 8);
      std::memset(entry + keyBitsOffset, 0, sizeof(HashTableKeyBits));
   }
   if (auto* stretchRows = *reinterpret_cast<uint8_t**>(state.restrictionWorkArea + stretchSlotOffset(scanData)))
      region.deallocateLocked(stretchRows, stretchLimit * description->base.tupleSize);
   if (auto* listsArea = *reinterpret_cast<uint8_t**>(state.restrictionWorkArea + stretchListsSlotOffset(scanData)))
      region.deallocateLocked(listsArea,
                              StretchLists::bytes(description->base.attributeCount, scanData.attributeCount, scanData.restrictionCount));
   region.deallocateAlignedLocked(state.restrictionWorkArea, workAreaBytes(scanData));
   state.restrictionWorkArea = nullptr;
}

void BlockPartition::prepareCodeFilters(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region, BlockInfo& block,
   uint64_t b) const {
   const Description& d = *description;
   const ScanRestriction* restrictions = restrictionsOf(scanData);
   uint8_t* entries = state.restrictionWorkArea + sizeof(RestrictionWorkArea);
   DataBlockHandle handle{};
   bool loaded = false;
   constexpr uint32_t piece = 512;
   alignas(16) uint8_t values[piece * 16];
   uint8_t nulls[piece];
   for (uint32_t k = 0; k < scanData.restrictionCount; ++k) {
      uint8_t* entry = entries + k * RestrictionWorkArea::entrySize;
      uint32_t noCodes = 0;
      std::memcpy(entry + CodeFilter::countOffset, &noCodes, 4);
      const ScanRestriction& r = restrictions[k];
      // A hash probe is tested once per dictionary code too: its table is complete while the scan runs.
      if (r.kind < ScanRestriction::Equal || r.kind > ScanRestriction::HashProbe) continue;
      const AttributeEntry& a = d.attribute(r.attribute);
      block.loadColumn(*this, static_cast<uint32_t>(b), r.attribute);
      if (!loaded) {
         handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
         loaded = true;
      }
      uint32_t codes = DataBlockScan::codeCount(handle, r.attribute, d.types[r.attribute]);
      if (codes == 0 || codes > CodeFilter::maxCodes) continue;
      uint8_t* table;
      uint64_t size;
      std::memcpy(&table, entry + CodeFilter::bufferOffset, 8);
      std::memcpy(&size, entry + CodeFilter::sizeOffset, 8);
      if (size < codes) {
         auto* grown = static_cast<uint8_t*>(region.allocateLocked(CodeFilter::maxCodes, false, false));
         if (table) region.deallocateLocked(table, size);
         table = grown;
         size = CodeFilter::maxCodes;
         std::memcpy(entry + CodeFilter::bufferOffset, &table, 8);
         std::memcpy(entry + CodeFilter::sizeOffset, &size, 8);
      }
      uint32_t width = static_cast<uint32_t>(a.width);
      uint32_t passing = 0;
      auto testCodes = [&] {
         for (uint32_t first = 0; first < codes; first += piece) {
            uint32_t n = std::min(piece, codes - first);
            DataBlockScan::decodeCodes(handle, r.attribute, d.types[r.attribute], first, n, values, nulls);
            passing += PartitionScanKernels::matchEach(r, a.type, width, values, nulls, n, table + first, scanData.queryState,
                                                       scanData.threadStatePtr);
         }
      };
      if (orderedRange(r, a.type)) {
         uint32_t low = 0, end = 0;
         findCodeRange(handle, r, d.types[r.attribute], a.type, codes, scanData.queryState, scanData.threadStatePtr, low, end);
         passing = end > low ? end - low : 0;
         std::memset(table, 0, codes);
         if (passing) std::memset(table + low, 1, passing);
      } else if (r.kind != ScanRestriction::Lambda) {
         testCodes();
      } else {
         // A predicate may fail on a value that only rows the other restrictions reject hold, or rows this scan
         // does not read: the block's rows are then tested one by one, and the error comes from a row that
         // reaches the predicate, as it would without codes.
         try {
            testCodes();
         } catch (const RuntimeException&) {
            continue;
         }
      }
      entry[CodeFilter::verdictOffset] = passing == codes ? CodeFilter::Every : passing == 0 ? CodeFilter::None : CodeFilter::Some;
      if (entry[CodeFilter::verdictOffset] == CodeFilter::Some) {
         // The rows' codes are then tested against the run's bounds alone.
         auto low = static_cast<uint32_t>(std::find(table, table + codes, 1) - table);
         if (low + passing <= codes && std::find(table + low, table + low + passing, 0) == table + low + passing) {
            entry[CodeFilter::verdictOffset] = CodeFilter::Run;
            std::memcpy(entry + CodeFilter::lowOffset, &low, 4);
            std::memcpy(entry + CodeFilter::spanOffset, &passing, 4);
         }
      }
      std::memcpy(entry + CodeFilter::countOffset, &codes, 4);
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
         if (state.preparedBlock != b) {
            prepareCodeFilters(scanData, state, region, block, b);
            state.preparedBlock = b;
            // The lists follow the code filters.
            if (uint8_t* listsArea = *reinterpret_cast<uint8_t**>(state.restrictionWorkArea + stretchListsSlotOffset(scanData)))
               reinterpret_cast<StretchPlan*>(listsArea)->block = StretchPlan::noBlock;
         }
         const uint8_t* entries = state.restrictionWorkArea + sizeof(RestrictionWorkArea);
         // A single returned attribute of a block without deletions and versions may be decoded straight into the batch.
         if (scanData.singleAttributeHint && !scanData.produceTupleIds && scanData.attributeCount == 1 && block.deletedCount == 0 &&
             block.versionedCount == 0 && !block.versions &&
             scanColumnDirectly(scanData, block, b, entries, position, limit, columns, count, capacity, half)) {
            if (count >= half) {
               state.begin = position;
               return count;
            }
            position = limit;
         }
         if (position < limit) {
            uint8_t*& stretchRows = *reinterpret_cast<uint8_t**>(state.restrictionWorkArea + stretchSlotOffset(scanData));
            if (!stretchRows) stretchRows = static_cast<uint8_t*>(region.allocateLocked(stretchLimit * d.base.tupleSize, false, false));
            uint8_t*& listsArea = *reinterpret_cast<uint8_t**>(state.restrictionWorkArea + stretchListsSlotOffset(scanData));
            if (!listsArea) {
               listsArea = static_cast<uint8_t*>(region.allocateLocked(
                  StretchLists::bytes(d.base.attributeCount, scanData.attributeCount, scanData.restrictionCount), false, false));
               auto* plan = reinterpret_cast<StretchPlan*>(listsArea);
               plan->block = StretchPlan::noBlock;
               plan->compared = plan->keptByComparisons = 0;
            }
            CompressedStretch stretch{*this, scanData, block, b, columns, count, commitInfo, buffer, entries, stretchRows, listsArea};
            for (; position < limit; ) {
               uint64_t stretchEnd = std::min<uint64_t>(limit, position + std::min(capacity - count, stretchLimit));
               stretch.scan(position, stretchEnd);
               position = stretchEnd;
               if (count >= half) {
                  state.begin = position;
                  return count;
               }
            }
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
                  uint32_t* selected = selectInPlace(d, scanData, rows, state.restrictionWorkArea + sizeof(RestrictionWorkArea), start,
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
