// The data block: the packed, read-only form of the rows of one block or of a table sample, its
// packer and the reader's access to one column's areas.
#pragma once

#include "rts/datablock/DataBlockFormat.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace norda {

class MemoryRegion;
class Type;
struct Collator;
struct DataBlockHandle;
struct RestrictionScanState;
struct ScanRestriction;
enum class BasicType : uint8_t;

// 16-byte aligned storage for the packer's output buffers; a vector zero-fills what it sizes.
template <class T>
struct AlignedBufferAllocator {
   using value_type = T;
   AlignedBufferAllocator() = default;
   template <class U>
   AlignedBufferAllocator(const AlignedBufferAllocator<U>&) {}
   T* allocate(size_t count);
   void deallocate(T* pointer, size_t) noexcept;
   friend bool operator==(const AlignedBufferAllocator&, const AlignedBufferAllocator&) { return true; }
};

class DataBlock {
   public:
   class CompressorBase;

   enum class TupleOrder : uint32_t { Keep = 0, Reorder = 1 };

   using Buffer = std::vector<uint8_t, AlignedBufferAllocator<uint8_t>>;
   // Picks one of count candidates by their costs (same order) and returns its index.
   using CompressorChooser = std::function<uint32_t(const CompressorBase* const* candidates, const uint64_t* costs, uint32_t count)>;

   // Packs tupleCount rows of columnCount columns into output: one buffer, or with separateBuffers a
   // header buffer and one buffer per column. columnValues holds per column a dense array of its
   // storage type; a column's null indicator is bit (p mod 8) of byte (p div 8) of the row's
   // rowStride bytes in nullIndicators, p its entry of nullBitPositions (-1 for none; the array may
   // be null).
   static void pack(uint64_t blockIndex, std::vector<Buffer>& output, uint32_t tupleCount, uint32_t columnCount,
                    const void* const* columnValues, const uint8_t* nullIndicators, const Type* types,
                    const Collator* const* collators, const int32_t* nullBitPositions, uint32_t rowStride,
                    bool separateBuffers, TupleOrder tupleOrder, uint16_t databaseVersion, const CompressorChooser& chooser);

   // The default chooser: the cheapest candidate that allows code scans, unless one that does not
   // is at least 16384 bytes cheaper; ties go to the lower scheme.
   static uint32_t chooseCheapestCompressor(const CompressorBase* const* candidates, const uint64_t* costs, uint32_t count);

   // The setting datablock_intra_block_reorder.
   static bool isIntraBlockReorderEnabled();

   // Permutes the code vectors of all columns alike so that rows from the offset in effect (the
   // configured offset in block 0, else 0) on are ordered by the codes of the columns with the
   // fewest distinct values, then by their position.
   static void reorderIntraBlock(uint64_t blockIndex, uint32_t tupleCount, uint32_t configuredOffset, uint32_t columnCount,
                                 const std::vector<uint32_t>& distinctCounts, const std::vector<std::vector<uint32_t>*>& codes);

   // Where one column's four regions lie: offsets from base (the block's start, or the start of the column's own
   // buffer in the column-wise form) with their sizes.
   struct Region {
      uint64_t offset;
      uint64_t size;
   };
   struct ColumnRegions {
      uint32_t kind;
      Region summary;
      Region dictionary;
      Region data;
      Region stringData;
      const uint8_t* base;
   };
   // Finds column i's kind and regions. While validate_physical_database_integrity is on, a kind above 51 or
   // region bounds out of order, beyond the block or not multiples of 16 raise XX001; with it off the record is
   // returned as read.
   static ColumnRegions locateColumnRegions(const DataBlockHandle& block, uint32_t column);

   // One column of a packed block as a reader finds it: its kind, its four areas (the summary with
   // minimum, maximum and position index, the dictionary, one code, offset, value or slot per row, the
   // out-of-line string bytes) and whether readers check the offsets they follow.
   struct Area {
      const uint8_t* start;
      uint64_t size;
   };
   struct ColumnView {
      CompressionKind kind;
      uint32_t tupleCount;
      Area summary;
      Area dictionary;
      Area data;
      Area stringData;
      // validate_physical_database_integrity when the view was made.
      bool validate = false;
   };
   // The view every decoder works on: the regions of locateColumnRegions made absolute and the integrity setting
   // read anew. Areas of a record the setting let through unchecked are cut to the buffer that holds them, so
   // that no reader leaves the block.
   static ColumnView readColumn(const DataBlockHandle& handle, uint32_t column);

   // Whether a non-NULL value of a string column is exactly 128 bytes long and ends inside a UTF-8 sequence, as
   // samples written by some older versions hold them. False for columns of other types, without reading the block.
   static bool hasCutUtf8String(const DataBlockHandle& block, uint32_t column, const Type& type);

   // Clears stride bytes per row of rows[0] .. rows[1] - 1 once, at the first nullable listed column, and sets
   // in row i's record the bit nullBitPositions[c] of every listed nullable column c whose value is NULL. Columns
   // are indexed by id, listed in columnIds; values are not decoded (string slots are checked).
   static void extractNullIndicators(const DataBlockHandle& block, const uint32_t* rows, uint8_t* nullArea, const uint32_t* nullBitPositions,
                                     uint32_t stride, const Type* types, const uint32_t* columnIds, uint32_t listLength);

   // Decodes rows rowRange[0] .. rowRange[1] - 1 of each listed column (columnIds[i], its values to
   // columnOutputs[i]) to output positions outputStart on. Before the first nullable listed column the null bytes
   // (nullStride per position) of those positions are cleared; a NULL sets the column's bit nullBitIndexes[c] and
   // stores T{} (an empty string) at its value position, which readers may test before its bit. Types and NULL bits
   // are indexed by column id. Strings longer than 12 bytes point into the block.
   static void uncompressRange(const DataBlockHandle& block, const uint32_t* rowRange, uint8_t* const* columnOutputs, uint32_t outputStart,
                               uint8_t* nullFlags, const uint32_t* nullBitIndexes, uint32_t nullStride, const Type* columnTypes,
                               const uint32_t* columnIds, uint32_t columnCount);
   // One column of uncompressRange: rows [begin, end) to out[0 ..], their NULLs as bit nullBit of the nullStride
   // bytes per row from nullRow (nullBit all ones: the column has no NULL flag). out need not be aligned for T.
   template <class T>
   static void uncompressColumnRange(const ColumnView& view, uint32_t begin, uint32_t end, T* out, uint8_t* nullRow, uint32_t nullBit,
                                     uint32_t nullStride);

   // Rows of a block, as a list.
   struct RowList {
      const uint32_t* first;
      const uint32_t* end;
   };
   // uncompressRange for the listed rows: listed row k goes to output position outputStart + k.
   static void gatherSelected(const DataBlockHandle& block, const RowList* selection, uint8_t* const* columnOutputs, uint32_t outputStart,
                              uint8_t* nullFlags, const uint32_t* nullBitIndexes, uint32_t nullStride, const Type* columnTypes,
                              const uint32_t* columnIds, uint32_t columnCount);
   // One column of gatherSelected, as uncompressColumnRange.
   template <class T>
   static void gatherColumn(const ColumnView& view, const RowList* selection, T* out, uint8_t* nullRow, uint32_t nullBit, uint32_t nullStride);

   // Prepares the count restrictions for this block, in order, into state (its row range starts as the whole
   // block), stopping at the first that leaves no candidate row. columnTypes and columnCollations are indexed
   // by column number. prepareHook sees every restriction's column first; columnHook each column before it is
   // located (it loads the column of a column-wise block).
   static void scanRestrictions(const DataBlockHandle& block, MemoryRegion& region, const Type* columnTypes,
                                const Collator* const* columnCollations, const ScanRestriction* restrictions, uint32_t count,
                                RestrictionScanState& state, std::function<void(uint32_t)> columnHook,
                                std::function<void(uint32_t)> prepareHook);

   // What the preparation of restriction index of the scanRestrictions loop works on: the located column, the
   // block's state, the restrictions, the per-column collations, the restricted column and the query's region.
   struct RestrictionStep {
      const ColumnView& column;
      RestrictionScanState& state;
      const ScanRestriction* restrictions;
      uint32_t index;
      const Collator* const* columnCollations;
      uint32_t columnNumber;
      const Type& columnType;
      MemoryRegion& region;
   };
   // Prepares one restriction by the value class of its column's basic type. Kind 13 (two columns of one row) is
   // left to the row code (AllRows); kind 0 and unknown kinds select no row.
   static void evaluateRestriction(BasicType basic, const RestrictionStep& step);
};

}
