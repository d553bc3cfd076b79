// The column-array store of a table partition: tuples in up to 32 chunks whose capacities double,
// each chunk a struct of arrays with a version slot per tuple and a summary word per 1024 tuples.
// Generated code owns the object's memory and addresses its fields and its description by position.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Compressor.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionAttributeEntry.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norda {

class MatchCollector;
class MovableMemoryRegion;
class ObjectStoreReader;
class PartitionObjectStore;
class Relation;
struct CommitInfo;
struct RuntimeString;
struct ScanRestriction;
struct VersionRecord;

class DataPartition {
   public:
   // Attribute kinds: basic type + 1, + 10 when nullable; 0 ends every attribute list.
   static constexpr uint8_t endKind = 0;
   static constexpr uint8_t nullableKindOffset = 10;
   static constexpr uint8_t stringKind = 9;
   // Where the flag that the partition changed since it was last written lies, for generated updates.
   static constexpr size_t dirtyOffset = 44;
   // Index structure kinds, the values of the catalog's physical index types.
   static constexpr uint32_t hashIndex = 0, treeIndex = 1, radixTreeIndex = 2, oaHashIndex = 3, noIndex = 4;
   // The bytes of an index structure of the kind embedded in a partition; 0 for any other kind.
   static constexpr uint64_t indexStructureSize(uint32_t indexType) {
      switch (indexType) {
         case hashIndex: return 88;
         case treeIndex: return 32;
         case radixTreeIndex: return 232;
         case oaHashIndex: return 48;
         default: return 0;
      }
   }
   // The fixed fields before the embedded index structures.
   static constexpr uint64_t fixedSize = 336;
   // Room for the partition's memory region, whose free lists live outside it.
   static constexpr uint64_t regionReserve = 256;
   static constexpr uint32_t chunkCount = 32;
   // Chunk 0 holds tuple ids below this.
   static constexpr uint64_t firstChunkLimit = 65536;
   static constexpr uint32_t firstChunkMaxBits = 16;
   static constexpr uint32_t firstChunkMinBits = 4;
   // Tuple ids stay below this: 32 chunks cover them.
   static constexpr uint64_t maxTupleCount = uint64_t{1} << 47;
   // Tuples per summary word.
   static constexpr uint32_t summaryGroupBits = 10;

   // One column of the description.
   using AttributeEntry = PartitionAttributeEntry;

   // Where one index structure lives inside the partition object.
   struct IndexEntry {
      uint64_t offset;
      uint64_t size;
      uint32_t type;
      uint32_t unused;
   };

   // The layout of a relation's partitions: a 120-byte header, attributeCount + 1 attribute entries
   // (the last all zero), the index entries, then the insert and materialize order lists, each
   // ending with attributeCount. The header's addresses point into the buffer itself.
   struct Description {
      uint64_t tupleSize;
      uint32_t partitionSize;
      uint32_t relationId;
      uint32_t attributeCount;
      uint32_t indexCount;
      uint64_t nullOffset;
      uint64_t nullBytes;
      uint64_t versionOffset;
      uint64_t versionWidth;
      uint64_t regionOffset;
      uint64_t regionSize;
      const IndexEntry* indexes;
      const uint32_t* insertOrder;
      const uint32_t* materializeOrder;
      uint32_t insertVariableOffset;
      uint32_t insertFixedSize;
      uint32_t materializedSize;
      uint32_t materializedNullOffset;
      uint8_t hasStrings;
      uint8_t compression;
      uint8_t encryption;
      uint8_t unused[5];

      // Entry i describes attribute i; entry attributeCount is the end entry.
      const AttributeEntry* attributes() const {
         return reinterpret_cast<const AttributeEntry*>(reinterpret_cast<const uint8_t*>(this) + sizeof(Description));
      }
      const AttributeEntry& attribute(uint32_t index) const { return attributes()[index]; }
   };

   // What the description is built from: the relation's id, its column types in order and the
   // physical index types of its indexes in index-entry order (primary key first when it has key
   // columns).
   struct RelationLayout {
      uint32_t relationId = 0;
      std::vector<Type> columns;
      std::vector<uint32_t> indexTypes;
   };

   // One chunk as the scan reads it: null bytes, version slots and summary words indexed by
   // absolute tuple id (summary words by tuple id >> 10).
   struct ChunkView {
      uint8_t* base;
      uint64_t firstTuple;
      uint32_t shift;
      const uint8_t* nullBytes;
      VersionRecord* const* versions;
      uint32_t* summary;
   };

   using IndexCallback = TypedLambda<void(DataPartition*, uint64_t)>;

   // ----- description -----
   static std::vector<uint8_t> buildDescription(Compressor::Compression compression, uint8_t encryption,
      const RelationLayout& layout);
   // The same for a catalog relation (defined beside the catalog's relations).
   static std::vector<uint8_t> buildDescription(Compressor::Compression compression, uint8_t encryption,
      const Relation& relation);

   // ----- storage -----
   // Constructs the partition in place in partitionSize bytes; indexInfos may be null when no
   // index needs one.
   void init(uint32_t partitionId, PartitionObjectStore& store, uint64_t node, const Description& description,
      const Partition::IndexInfo* indexInfos, IndexCallback insertIntoIndexes, IndexCallback removeFromIndexes);
   // Releases every chunk, index structure and the memory region.
   void destroy();
   // Makes capacity at least n.
   void grow(uint64_t n);
   // Releases chunks more than one beyond the chunk of tuple id size.
   void shrink();
   // Makes tuple id t exist; a gap above size is filled with deleted tuples, t among them.
   void prepareInsert(uint64_t t);
   // The addresses of the listed attributes of tuple t and, for each non-null out pointer, of
   // its null bytes, version slot and summary word.
   void getAttributePtrs(const uint32_t* attributes, uint32_t count, uint64_t t, uint8_t** values, uint8_t** nullBytes,
      void*** versionSlot, uint32_t** summaryWord) const;
   // Appends the tuples [first, last) of the view's chunk to the batch, or points the batch into
   // storage when the batch is empty and the range fills it; returns the position after them.
   uint64_t copyBatch(const ChunkView& view, const Partition::ScanData& scanData, uint64_t first, uint64_t last,
      uint8_t** columns, uint32_t* count, uint32_t capacity) const;

   // ----- tuple versions -----
   // Stores an insert tuple in the prepared slot t; version (may be null) becomes its slot value.
   void insertUnversioned(uint64_t t, const uint8_t* tuple, VersionRecord* version);
   // Overwrites the listed attributes (ending with the end entry's index) from update values.
   void updateAttributes(uint64_t t, const uint32_t* attributes, const uint8_t* values, VersionRecord* version);
   // Removes tuple t physically.
   void removeUnversioned(uint64_t t);
   // Retires one record of t's chain once no snapshot needs it.
   void finalizeVersion(uint64_t t, VersionRecord* version);
   // Retires every chain, marking its records finalized.
   void finalizeAllVersions();
   // Materializes tuple t as the snapshot sees it; false when it does not exist for the snapshot.
   bool retrieveVersion(uint64_t t, uint8_t* out, const CommitInfo& snapshot) const;
   // retrieveVersion under *snapshot; every attribute is materialized, the list is not read.
   bool retrieveTuple(uint64_t t, uint8_t* out, const CommitInfo* snapshot, const uint32_t* attributes) const;
   // The attributeCount comparison keys of tuple t when it is visible.
   bool retrieveCmpSummary(uint64_t t, uint64_t* keys, const CommitInfo& snapshot) const;
   // With conflict set: whether tuple t keeps a new equal key out for the transaction, stamp receiving its
   // newest version's stamp (0 without one); otherwise whether the transaction sees t live, which the
   // newest version it sees in t's chain decides (none: t is live unless an unseen insert made it).
   bool checkTupleVisibility(uint64_t t, uint64_t transactionId, uint64_t visibleId, uint64_t& stamp, bool conflict) const;
   // Gives a string cell of a tuple a new value, whose bytes are copied into the partition's memory; the
   // cell's previous bytes are released. For generated updates in place.
   void storeString(RuntimeString* cell, RuntimeString value);
   // Hands every tuple that is not deleted to the index callbacks: the remove callback first when remove is
   // set, then the insert callback.
   void populateIndex(uint32_t remove);

   // ----- schema change -----
   // Exchanges the tuples, the deleted set, the chunks and the memory region with other, a partition of
   // the same columns: other takes this partition's contents and this one other's. Both are marked
   // changed. The caller has finalized the versions.
   void exchangeStorage(DataPartition& other) noexcept;
   // Fills this freshly initialised partition with the tuples of source that are not deleted, in their
   // order and without gaps: this partition's column i takes source column sourceColumns[i], or, where
   // that is -1, its value in defaults, an insert tuple of this partition's description. Returns the
   // tuples copied. The caller has finalized the source's versions.
   uint64_t copyAlteredTuples(const DataPartition& source, const int64_t* sourceColumns, const uint8_t* defaults);

   // ----- persistence -----
   // When dirty, stores the header, the chunks, the deleted set and the indexes.
   void write();
   // Loads a partition that init has just built with the same description, number and store.
   void read();
   // Erases the partition's objects.
   void drop();

   // ----- scan -----
   void prepareScan(const Partition::ScanData& scanData, Partition::ScanState& state, uint64_t from, uint64_t to) const;
   // Fills the batch with up to capacity qualifying tuples; 0 once the morsel is exhausted.
   uint32_t scan(const Partition::ScanData& scanData, Partition::ScanState& state, uint8_t* tuples, uint8_t** columns,
      const CommitInfo& commitInfo, uint32_t capacity) const;
   // Evaluates the restrictions over [from, to) of unversioned tuples of the view's chunk and
   // appends the qualifying ones; returns the position examined up to.
   uint64_t scanRange(const ChunkView& view, const Partition::ScanData& scanData, uint64_t from, uint64_t to,
      uint8_t** columns, uint32_t& count, uint32_t capacity) const;
   // Appends the materialized tuple when every restriction passes.
   void scanTuple(const uint8_t* tuple, const Partition::ScanData& scanData, uint64_t tupleId, uint8_t** columns,
      uint32_t& count) const;

   // ----- indexes -----
   // The index structure at entry i of the description.
   uint8_t* indexStructure(uint32_t i) const;

   // ----- addressing -----
   MovableMemoryRegion& memoryRegion() const;
   // The chunk of tuple id t, its index in the chunk and the chunk's shift.
   static uint32_t chunkOf(uint64_t t) noexcept;
   uint32_t shiftOf(uint32_t chunk) const noexcept;
   static uint64_t firstTupleOf(uint32_t chunk) noexcept { return chunk ? uint64_t{1} << (15 + chunk) : 0; }
   ChunkView viewOf(uint32_t chunk) const noexcept;

   // The fields, in the order generated code addresses them.
   uint64_t node;
   uint64_t size;
   uint64_t capacity;
   MatchCollector* deleted;
   PartitionObjectStore* store;
   uint32_t partitionId;
   bool dirty;
   const Description* description;
   IndexCallback insertIntoIndexes;
   IndexCallback removeFromIndexes;
   uint64_t firstChunkCapacityInBits;
   uint8_t* chunks[chunkCount];

   private:
   uint64_t chunkBytes(uint32_t chunk) const noexcept;
   void initIndexes(const Partition::IndexInfo* indexInfos);
   void destroyIndexes();
   void clearStringCells(uint8_t* chunk, uint32_t shift, uint64_t index);
   void writeChunk(uint32_t chunk);
   void readChunk(uint32_t chunk, ObjectStoreReader& reader, uint64_t rows);
};

static_assert(sizeof(DataPartition::AttributeEntry) == 40);
static_assert(offsetof(DataPartition::AttributeEntry, width) == 8 && offsetof(DataPartition::AttributeEntry, kind) == 16);
static_assert(offsetof(DataPartition::AttributeEntry, nullMask) == 17 && offsetof(DataPartition::AttributeEntry, nullByte) == 20);
static_assert(offsetof(DataPartition::AttributeEntry, materializedOffset) == 24 && offsetof(DataPartition::AttributeEntry, type) == 28);
static_assert(sizeof(DataPartition::IndexEntry) == 24 && offsetof(DataPartition::IndexEntry, type) == 16);
static_assert(sizeof(DataPartition::Description) == 120);
static_assert(offsetof(DataPartition::Description, partitionSize) == 8 && offsetof(DataPartition::Description, relationId) == 12);
static_assert(offsetof(DataPartition::Description, attributeCount) == 16 && offsetof(DataPartition::Description, indexCount) == 20);
static_assert(offsetof(DataPartition::Description, nullOffset) == 24 && offsetof(DataPartition::Description, nullBytes) == 32);
static_assert(offsetof(DataPartition::Description, versionOffset) == 40 && offsetof(DataPartition::Description, versionWidth) == 48);
static_assert(offsetof(DataPartition::Description, regionOffset) == 56 && offsetof(DataPartition::Description, regionSize) == 64);
static_assert(offsetof(DataPartition::Description, indexes) == 72 && offsetof(DataPartition::Description, insertOrder) == 80);
static_assert(offsetof(DataPartition::Description, materializeOrder) == 88);
static_assert(offsetof(DataPartition::Description, insertVariableOffset) == 96 && offsetof(DataPartition::Description, insertFixedSize) == 100);
static_assert(offsetof(DataPartition::Description, materializedSize) == 104);
static_assert(offsetof(DataPartition::Description, materializedNullOffset) == 108);
static_assert(offsetof(DataPartition::Description, hasStrings) == 112 && offsetof(DataPartition::Description, compression) == 113);
static_assert(offsetof(DataPartition::Description, encryption) == 114);
static_assert(offsetof(DataPartition, node) == 0 && offsetof(DataPartition, size) == 8 && offsetof(DataPartition, capacity) == 16);
static_assert(offsetof(DataPartition, deleted) == 24 && offsetof(DataPartition, store) == 32);
static_assert(offsetof(DataPartition, partitionId) == 40 && offsetof(DataPartition, dirty) == DataPartition::dirtyOffset);
static_assert(offsetof(DataPartition, description) == 48 && offsetof(DataPartition, insertIntoIndexes) == 56);
static_assert(offsetof(DataPartition, removeFromIndexes) == 64 && offsetof(DataPartition, firstChunkCapacityInBits) == 72);
static_assert(offsetof(DataPartition, chunks) == 80 && sizeof(DataPartition) == DataPartition::fixedSize);

}
