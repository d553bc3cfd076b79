// The block store of a table partition, the default storage of table rows: tuples in blocks of
// 131072 tuple ids, each block empty, uncompressed (column arrays with a version slot per tuple)
// or compressed. Generated code owns the object's memory and addresses its fields by position.
#pragma once

#include "infra/util/Compressor.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/datablock/DistinctValueScan.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/partition/BlockPartitionStringManager.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class BlockMemorySpares;
class BulkInsertLog;
class Collator;
class DamagedColumnException;
class LimitingTracker;
class MatchCollector;
class MemoryRegion;
class MovableMemoryRegion;
class ParallelTaskSet;
class PartitionObjectStore;
class QueryResources;
class RuntimeException;
struct CommitInfo;
struct ObjectStoreId;
struct VersionRecord;
struct RestrictionScanState;

template <class T>
class Setting;

namespace logging {
class Log;
}

extern Setting<bool> logBulkInsert;                             // log_bulk_insert
extern Setting<bool> logBlockPartition;                         // log_block_partition
extern Setting<bool> compressOnFinalize;                        // compress_on_finalize
extern Setting<unsigned> blockPartitionDeduplicateStringLimit;  // blockpartition_deduplicate_string_limit
extern Setting<unsigned> blockPartitionPrefetchLookahead;       // blockpartition_prefetch_lookahead

// What a delete version is made by: the deleting transaction. It raises the serialization
// failure (40001) when head was written by a transaction its snapshot does not see.
class DeleteVersionSource {
   public:
   virtual VersionRecord* createDeleteVersion(uint64_t reference, VersionRecord* head, uint32_t relationId) = 0;

   protected:
   ~DeleteVersionSource() = default;
};

class BlockPartition {
   public:
   using AttributeEntry = DataPartition::AttributeEntry;
   using IndexEntry = DataPartition::IndexEntry;
   using StringAllocationMode = BlockPartitionStringManager::StringAllocationMode;

   static constexpr uint32_t blockBits = 17;
   static constexpr uint64_t blockSize = uint64_t{1} << blockBits;
   static constexpr uint64_t slotMask = blockSize - 1;
   static constexpr uint32_t groupBits = 10;
   static constexpr uint32_t groupCount = blockSize >> groupBits;
   static constexpr uint64_t summaryBytes = groupCount * sizeof(uint32_t);
   static constexpr uint64_t minimumSlots = 16;
   // The fixed fields before the embedded index structures.
   static constexpr uint64_t fixedSize = 832;
   static constexpr uint64_t regionReserve = DataPartition::regionReserve;
   // An index entry without a structure still takes this much room.
   static constexpr uint64_t noIndexSize = 8;
   static constexpr uint32_t notNullable = 0xFFFFFFFF;

   // The layout: the data partition's 120-byte header (no version slot: versionWidth 0, column
   // offsets from 0), then the lists of the column types, null bits and collators, the running
   // bulk insert and the database version the blocks are written for.
   struct Description {
      DataPartition::Description base;
      const Type* types;
      const uint32_t* nullBits;
      const Collator* const* collators;
      void* bulkInsertTransaction;
      void* bulkInsertDatabase;
      uint16_t databaseVersion;
      uint8_t unused[6];

      const AttributeEntry* attributes() const {
         return reinterpret_cast<const AttributeEntry*>(reinterpret_cast<const uint8_t*>(this) + sizeof(Description));
      }
      const AttributeEntry& attribute(uint32_t index) const { return attributes()[index]; }
   };

   // One block. Records of a block array are 72 + 16 × column count bytes apart.
   struct BlockInfo {
      enum State : uint32_t { Empty = 0, Uncompressed = 1, Compressed = 2 };
      struct ColumnObject {
         const void* pointer;
         uint64_t size;
      };

      uint32_t slotCount;
      State state;
      uint32_t versionedCount;
      uint32_t deletedCount;
      VersionRecord* blockVersion;
      BlockPartitionStringManager strings;
      // 128 summary words, then one version slot per tuple slot.
      uint8_t* versions;
      uint8_t* data;
      uint64_t dataSize;
      ColumnObject columnObjects[];

      static uint64_t recordSize(uint32_t columnCount) { return sizeof(BlockInfo) + columnCount * sizeof(ColumnObject); }
      static uint64_t versionBytes(uint64_t slots) { return slots * sizeof(VersionRecord*) + summaryBytes; }
      uint32_t* summary() const { return reinterpret_cast<uint32_t*>(versions); }
      VersionRecord** slots() const { return reinterpret_cast<VersionRecord**>(versions + summaryBytes); }

      // Takes a spare block of the size when spares keep one.
      void allocateUncompressed(uint64_t node, const Description& description, uint32_t slots, LimitingTracker& tracker,
         BlockMemorySpares* spares = nullptr);
      void allocateVersions(uint64_t node, uint32_t slots, LimitingTracker& tracker);
      void freeUncompressed(uint64_t node, const Description& description, LimitingTracker& tracker);
      void freeVersions(uint64_t node, LimitingTracker& tracker);
      void reset() noexcept;
      void adoptVersionsFrom(const BlockInfo& other);
      // Maps attribute j of compressed block b from the store into column slot j, once; scans of
      // several workers may call it for the same slot at the same time.
      void loadColumn(const BlockPartition& partition, uint32_t b, uint32_t j);
      // The reader's view of a compressed block; attribute j reads column slot j.
      DataBlockHandle getHandleForCompressedBlock(const BlockPartition& partition, uint32_t unused, DataBlockPackMode mode);
   };

   struct BlockArray {
      uint8_t* infos;
      uint64_t capacity;
      uint64_t node;
      uint32_t columnCount;
      LimitingTracker* tracker;

      uint64_t recordCount() const { return (capacity + slotMask) >> blockBits; }
      BlockInfo& record(uint64_t block) const {
         return *reinterpret_cast<BlockInfo*>(infos + block * BlockInfo::recordSize(columnCount));
      }
      // Room for capacity + additional tuples; the old array is unchanged.
      BlockArray grownCopy(uint64_t additional) const;
      void grow(uint64_t additional);
      // A copy with the listed column slots (ascending) removed and added zeroed slots at the end.
      BlockArray withColumns(const std::vector<uint32_t>& removed, uint32_t added) const;
      void releaseAll(const Description& description);
      void releaseArray();
   };

   enum class GrowMode : uint32_t { Move = 0, Copy = 1 };

   // The state of one scan of one morsel; generated code keeps it as 48 opaque bytes.
   struct ScanState {
      uint64_t begin;
      uint64_t end;
      // The end, exclusive, of the run that inModifiedRun describes.
      uint64_t runEnd;
      bool inModifiedRun;
      // begin is the first row of a block whose distinct values an earlier call of this morsel handed on in part;
      // distinctWalkPosition is where the walk resumes, a dictionary index or a row of the block. It is kept apart
      // from begin because it may lie past the morsel's end: the morsel holding a block's first row walks it all.
      enum DistinctWalk : uint8_t { NoDistinctWalk = 0, DistinctWalkAtEntry = 1, DistinctWalkAtRow = 2 };
      DistinctWalk distinctWalk;
      uint32_t distinctWalkPosition;
      // The compressed block whose restrictions the work area holds prepared; all ones for none.
      uint64_t preparedBlock;
      // The work area: the restrictions' states for the prepared block, then the scan's stretch buffers.
      RestrictionScanState* restrictionState;
   };
   // Gives back the entry byte maps that the preparations of the scan's blocks attached to the count restriction
   // states; a state without one is skipped, so a second call does nothing.
   static void releaseRestrictionBuffers(uint32_t count, RestrictionScanState& state, MemoryRegion& region);


   // What the description is built from: the data partition's layout and, per column, the
   // collation name of a character column (empty for none).
   struct RelationLayout {
      DataPartition::RelationLayout base;
      std::vector<std::string> collations;
   };

   using IndexCallback = TypedLambda<void(BlockPartition*, uint64_t)>;
   // Called for every bulk-loaded tuple before it enters the indexes: the unique checks.
   using BulkCheckCallback = TypedLambda<void(BlockPartition&, const CommitInfo*, uint64_t)>;

   static std::vector<uint8_t> buildDescription(Compressor::Compression compression, uint8_t encryption,
      const RelationLayout& layout, uint16_t databaseVersion);

   // ----- structure -----
   void init(uint32_t partitionId, PartitionObjectStore& store, uint64_t node, const Description& description,
      const Partition::IndexInfo* indexInfos, IndexCallback insertIntoIndexes, IndexCallback removeFromIndexes);
   void destroy() noexcept;
   void finalizeAllBlocks();
   static const char* getNameForBlockState(BlockInfo::State state) noexcept;
   MovableMemoryRegion& memoryRegion() const;
   // The number of tuples of block b.
   uint64_t tuplesOf(uint64_t block) const noexcept;

   // ----- block states -----
   // Packs the block's first tupleCount tuples into a compressed data block in the store and
   // releases its memory; the record is left Empty for the caller to complete. A failure leaves
   // the block as it was.
   ObjectStoreId compressBlock(BlockInfo& block, uint64_t blockNumber, uint64_t tupleCount, uint32_t order,
      StringAllocationMode mode);
   // Turns a compressed block back into an uncompressed one, its versions, deletes and block
   // version kept; a failure restores the compressed record.
   void uncompressBlock(BlockInfo& block, uint64_t blockNumber);
   void instantiateBlock(BlockInfo& block, uint64_t capacity, uint64_t tupleId, bool appending, BlockMemorySpares* spares = nullptr);
   // A block of a running load (strings bump allocated) leaves its memory to the load's spares while they take it.
   void freeStringsAndUncompressedBlock(BlockInfo& block, uint64_t blockNumber, uint64_t tupleCount, StringAllocationMode mode);
   void transferDeletesToBlock(BlockInfo& block, uint64_t blockNumber);
   void finalizeAllTuplesInBlock(uint64_t blockNumber);

   // ----- tuples and versions -----
   void prepareInsert(uint64_t t);
   void insertUnversioned(uint64_t t, const uint8_t* tuple, VersionRecord* version);
   void updateAttributes(uint64_t t, const uint32_t* attributes, const uint8_t* values, VersionRecord* version);
   void finalizeVersion(uint64_t target, VersionRecord* record);
   bool retrieveTuple(uint64_t t, uint8_t* out, const CommitInfo* snapshot, const uint32_t* attributes) const;
   bool retrieveVersion(uint64_t t, uint8_t* out, const CommitInfo& snapshot) const;
   bool checkTupleVisibility(uint64_t t, uint64_t transactionId, uint64_t visibleId, uint64_t& stamp, bool rule) const;
   bool retrieveCmpSummary(uint64_t t, uint64_t* keys, const CommitInfo& snapshot) const;
   void populateIndex(uint32_t remove);
   // Hands every tuple that is not deleted to visit.
   void visitLiveRows(IndexCallback visit);

   // ----- deletes and undo -----
   void removeVersioned(DeleteVersionSource& source, uint64_t reference, uint64_t t, uint8_t* image);
   void undoRemoveVersioned(uint64_t t);
   void removeUnversioned(uint64_t t);
   void undoBlock(uint64_t blockNumber);

   // ----- bulk insert -----
   // Loads tuples into a private copy of the block table for the transaction, which log speaks
   // for; 57014 when a bulk insert runs already. Filled blocks are compressed in the background.
   void bulkInsertBegin(std::unique_ptr<BulkInsertLog> log, void* transaction, void* database);
   // Returns the tuple id given to the tuple (insert tuple format); writes its redo entry.
   uint64_t bulkInsert(const uint8_t* tuple, QueryResources& resources);
   // Waits for the compressions and feeds the indexes; the loaded tuples stay invisible.
   void bulkInsertFinish(BulkCheckCallback check);
   // At the end of the loading statement, also after a failure: versions the loaded tuples and
   // blocks for the transaction and makes the copy the block table. Nothing when transaction is
   // not the one loading.
   void bulkInsertTeardown(const void* transaction, uint64_t transactionId);
   // Every block compressed and all versions final, before the attributes of the table change.
   void compressAllUncompressed();
   // Packs every full block before the last one that is settled, as finalizing the last version of a full
   // block packs it; a block that fails stays uncompressed (logged). Nothing without a store or while
   // compress_on_finalize is off.
   void compressSettledBlocks();
   // The compression of one filled block by a background task; the copy of the record
   // describes the block's uncompressed memory, which the task owns.
   void compressBulkBlock(BlockInfo& copy, uint64_t blockNumber);

   // ----- scan -----
   void prepareScan(const Partition::ScanData& scanData, ScanState& state, uint64_t from, uint64_t to, MemoryRegion& region) const;
   // Fills the batch with up to capacity qualifying tuples; 0 once the morsel is exhausted. The batch always lies in
   // tuples as layOutBatch places it (the generated code reads it there), never in the blocks themselves.
   uint32_t scan(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region, uint8_t* tuples,
      uint8_t** columns, const CommitInfo& commitInfo, uint32_t capacity) const;
   void teardownScan(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region) const;

   // ----- persistence -----
   void write();
   void read();

   // ----- maintenance -----
   void clear();
   void swap(BlockPartition* other);
   // Fills this partition, empty and laid out for a table whose columns changed, with the live tuples of
   // source, the partition of the table before the change, in their order and without gaps: column i takes
   // source column sourceColumns[i], or, where that is -1, its value in defaults, an insert tuple of this
   // partition's description. Returns the tuples copied. The caller has finalized the source's versions;
   // the source is left as it was.
   uint64_t alterAttributes(const BlockPartition& source, const int64_t* sourceColumns, const uint8_t* defaults);
   void drop();
   void shrink(uint64_t count);

   // The fields, in the order generated code addresses them.
   uint64_t node;
   uint64_t size;
   MatchCollector* deleted;
   PartitionObjectStore* store;
   uint32_t partitionId;
   bool dirty;
   BlockArray blocks;
   uint64_t bulkSize;
   BlockArray bulkBlocks;
   int32_t backgroundCompressions;
   // The task set of a running bulk insert's background compressions; owned, engaged when not null.
   ParallelTaskSet* taskSet;
   const Description* description;
   IndexCallback insertIntoIndexes;
   IndexCallback removeFromIndexes;
   uint32_t dedupLimit;
   // The running bulk insert's transaction side and its compressions; null when none runs.
   struct BulkInsertState;
   BulkInsertState* bulkState;
   uint8_t reserved[fixedSize - 184];

   private:
   struct CompressedStretch;
   // Prepares the scan's restrictions for compressed block b into the work area: their tests and the block's
   // candidate rows.
   void prepareRestrictions(const Partition::ScanData& scanData, ScanState& state, MemoryRegion& region, BlockInfo& block, uint64_t b) const;
   // The direct path of a scan that returns one attribute and no tuple ids over compressed block b without deleted
   // or versioned rows: from position to limit the candidate rows the prepared restrictions keep are decoded
   // straight into the batch, until it holds at least half; position moves past the rows examined. False, with
   // nothing done, when a comparison of two columns is among the restrictions.
   bool scanColumnDirectly(const Partition::ScanData& scanData, BlockInfo& block, uint64_t b, RestrictionScanState& restrictionState,
                           uint64_t& position, uint64_t limit, uint8_t** columns, uint32_t& count, uint32_t capacity, uint32_t half) const;
   // The distinct-value path of a scan whose consumer ignores duplicates (distinctScan), over compressed block b
   // without deleted or versioned rows: whether the block's restrictions and compression let its values stand for
   // its rows (loading the attribute's column), and the values of the range's rows that pass them, to the batch from
   // count on, with where a later call resumes.
   bool answersDistinctValues(const Partition::ScanData& scanData, BlockInfo& block, uint64_t b, const RestrictionScanState& restrictionState,
                              const bool* probed) const;
   DistinctScanProgress scanDistinctValuesOfBlock(const Partition::ScanData& scanData, BlockInfo& block, const RestrictionScanState& restrictionState,
                                                  const bool* probed, const DistinctScanRange& range, uint8_t** columns, uint32_t count,
                                                  uint32_t capacity) const;
   // ----- bulk insert steps -----
   // Copies the tuple's values into t's slot of the block, without version or index; returns the
   // tuple's size in the insert tuple format.
   uint64_t storeTupleInSlot(BlockInfo& block, uint64_t t, const uint8_t* tuple, StringAllocationMode mode);
   void scheduleCompression(uint64_t blockNumber, QueryResources& resources);
   void writeBackSuccessfullyCompressedBlocks(logging::Log& log);
   void writeLogEntriesForBulkInsert(logging::Log& log, uint64_t from, uint64_t to);
   void insertTupleRangeVersions(uint64_t from, uint64_t to);
   void insertVersionInfoForBulkInsert(uint64_t t, VersionRecord* version);
   uint64_t integrateCopiedDatastructures();
   // Takes the tuples from keep on out of the table again (the load's tuples of the blocks from
   // firstNewBlock on go block by block).
   void discardLoadedTail(uint64_t keep, uint64_t firstNewBlock);
   void clearStringRange(uint64_t from, uint64_t to);
   void copyStringsFromBumpAllocator(uint64_t from, uint64_t to);
   // The running load's spare block memory; null when no load runs.
   BlockMemorySpares* bulkSpares() const noexcept;
   // The compressions joined and the state of a bulk insert that never ended dropped.
   void releaseBulkState() noexcept;
   // Joins the compressions and ends the task set; failures are logged, never thrown.
   void endTaskSet(logging::Log& log) noexcept;
   // Whether a block can be packed without losing anything a reader or a rollback needs: it is
   // uncompressed and holds no version record and no block version.
   static bool isSettled(const BlockInfo& block) noexcept;
   // Compresses settled block b in place; a failure keeps it uncompressed and is rethrown.
   void compressSettledBlock(uint64_t b);
   // compressSettledBlock for a block whose last version finalizing retired: a failure is logged
   // and leaves the block uncompressed.
   void compressAfterFinalize(uint64_t b);
   // Decodes row k of compressed block b into a materialized tuple: the listed attributes (ending
   // with the end entry's number) and the null bytes.
   void materializeCompressed(BlockInfo& block, uint64_t b, uint32_t k, uint8_t* out, const uint32_t* attributes) const;
   void destroyIndexes() noexcept;
   // Calls f with the number of every tuple that is not deleted.
   template <typename F>
   void forEachLiveTuple(F&& f);
   void clearIndexes();
   void growFirstBlock(BlockInfo& block, uint64_t newCapacity, GrowMode mode);
   void initIndexes(const Partition::IndexInfo* indexInfos);
   void writeUncompressedBlock(uint64_t blockNumber);
   // Erases the stored objects that no block of the first blockCount refers to any more.
   void eraseOrphanedBlockObjects(uint64_t blockCount);
   void readUncompressedBlock(uint64_t blockNumber, uint64_t start, uint64_t end);
   // The structure of index entry i.
   void* indexStructure(uint32_t i) const;
   ObjectStoreId objectId(uint32_t kind, uint32_t attribute, uint32_t number) const;
   // A decoder's error about a column of compressed block b, naming the column's object and table.
   RuntimeException namingDecodedColumn(uint64_t b, const DamagedColumnException& e) const;
};

static_assert(sizeof(BlockPartition::Description) == 168);
static_assert(offsetof(BlockPartition::Description, types) == 120 && offsetof(BlockPartition::Description, nullBits) == 128);
static_assert(offsetof(BlockPartition::Description, collators) == 136);
static_assert(offsetof(BlockPartition::Description, bulkInsertTransaction) == 144);
static_assert(offsetof(BlockPartition::Description, bulkInsertDatabase) == 152);
static_assert(offsetof(BlockPartition::Description, databaseVersion) == 160);
static_assert(offsetof(BlockPartition::BlockInfo, state) == 4 && offsetof(BlockPartition::BlockInfo, versionedCount) == 8);
static_assert(offsetof(BlockPartition::BlockInfo, deletedCount) == 12 && offsetof(BlockPartition::BlockInfo, blockVersion) == 16);
static_assert(offsetof(BlockPartition::BlockInfo, strings) == 24 && offsetof(BlockPartition::BlockInfo, versions) == 48);
static_assert(offsetof(BlockPartition::BlockInfo, data) == 56 && offsetof(BlockPartition::BlockInfo, dataSize) == 64);
static_assert(sizeof(BlockPartition::BlockInfo) == 72);
static_assert(sizeof(BlockPartition::ScanState) == 48 && offsetof(BlockPartition::ScanState, preparedBlock) == 32);
static_assert(sizeof(BlockPartition::BlockArray) == 40 && offsetof(BlockPartition::BlockArray, columnCount) == 24);
static_assert(offsetof(BlockPartition::BlockArray, tracker) == 32);
static_assert(offsetof(BlockPartition, size) == 8 && offsetof(BlockPartition, deleted) == 16);
static_assert(offsetof(BlockPartition, store) == 24 && offsetof(BlockPartition, partitionId) == 32);
static_assert(offsetof(BlockPartition, dirty) == 36 && offsetof(BlockPartition, blocks) == 40);
static_assert(offsetof(BlockPartition, bulkSize) == 80 && offsetof(BlockPartition, bulkBlocks) == 88);
static_assert(offsetof(BlockPartition, backgroundCompressions) == 128 && offsetof(BlockPartition, taskSet) == 136);
static_assert(offsetof(BlockPartition, description) == 144);
static_assert(sizeof(BlockPartition) == BlockPartition::fixedSize);

}
