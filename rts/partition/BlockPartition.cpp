// Construction and destruction of the block store of a table partition, its block array and
// block records with their memory accounting, the moves of one block between its states, and the
// description of a relation's row layout for it.
#include "rts/partition/BlockPartition.hpp"

#include "infra/parallel/ParallelTaskSet.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/BlockMemorySpares.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace norda {

Setting<bool> logBulkInsert(SettingOptions::Public | SettingOptions::Mutable, "log_bulk_insert",
   "Log internal details about the bulk insert.", false);
Setting<bool> logBlockPartition(SettingOptions::Public | SettingOptions::Mutable, "log_block_partition",
   "Log internal details about the block partition.", false);
Setting<bool> compressOnFinalize(SettingOptions(0), "compress_on_finalize", "Enable the compression of stable blocks.", true);
// init copies the value into the partition's dedupLimit, and freeStringsAndUncompressedBlock hands
// that copy to releaseCell, so a change of the setting does not by itself reach partitions already
// set up.
Setting<unsigned> blockPartitionDeduplicateStringLimit(SettingOptions::Mutable, "blockpartition_deduplicate_string_limit",
   "Strings longer than this are deduplicated in memory during bulk insert.", 1024);
Setting<unsigned> blockPartitionPrefetchLookahead(SettingOptions(0), "blockpartition_prefetch_lookahead",
   "Number of blocks to prefetch during scan", 0);

// init constructs the region in place at regionOffset, and buildDescription counts just
// regionReserve bytes for it in partitionSize; a larger region object would run past the
// partition's memory.
static_assert(sizeof(MovableMemoryRegion) <= BlockPartition::regionReserve);

namespace {

// In a block partition the slot of an index kind without an embedded structure is not empty.
uint64_t structureSize(uint32_t indexType) {
   uint64_t size = DataPartition::indexStructureSize(indexType);
   return size ? size : BlockPartition::noIndexSize;
}

// Charges before the allocation; a failed allocation gives the charge back.
uint8_t* allocateCharged(uint64_t node, uint64_t bytes, LimitingTracker& tracker) {
   // Outside the try block, so that a charge that itself throws is not given back.
   tracker.allocate(bytes);
   try {
      return static_cast<uint8_t*>(RuntimeFunctions::allocOnNode(node, bytes));
   } catch (...) {
      tracker.release(bytes);
      throw;
   }
}

// The bytes must equal those charged at allocation. Callers compute them again from slot counts
// and column counts, so these must not change while the memory is held.
void freeCharged(uint64_t node, void* pointer, uint64_t bytes, LimitingTracker& tracker) {
   RuntimeFunctions::freeOnNode(node, pointer, bytes);
   tracker.release(bytes);
}

// A nullable column's kind is the plain kind plus nullableKindOffset, so both forms have to be
// tested.
bool isStringKind(uint8_t kind) {
   return kind == DataPartition::stringKind || kind == DataPartition::stringKind + DataPartition::nullableKindOffset;
}

}

// Builds one buffer that holds, in this order, the Description, the attribute entries, the index
// entries, the insert and materialize orders, the types, the null bit numbers and the collators.
// The first four lists are taken from the data partition's form and adjusted; the last three are
// added here.
std::vector<uint8_t> BlockPartition::buildDescription(Compressor::Compression compression, uint8_t encryption,
   const RelationLayout& layout, uint16_t databaseVersion) {
   // The data partition's layout, with no version slot in front of the columns.
   std::vector<uint8_t> dataForm = DataPartition::buildDescription(compression, encryption, layout.base);
   DataPartition::Description header;
   std::memcpy(&header, dataForm.data(), sizeof(header));
   uint32_t n = header.attributeCount;
   uint32_t indexCount = header.indexCount;
   // One entry more than there are attributes: loops over attributes() stop at the entry of
   // endKind rather than at a count, so the closing entry has to be copied too.
   uint64_t entriesBytes = (n + 1) * sizeof(AttributeEntry);
   uint64_t indexBytes = indexCount * sizeof(IndexEntry);
   uint64_t listBytes = (n + 1) * sizeof(uint32_t);
   uint64_t entriesAt = sizeof(Description), indexesAt = entriesAt + entriesBytes, insertAt = indexesAt + indexBytes;
   // The lists follow each other, each at the alignment of its elements.
   auto alignedTo = [](uint64_t offset, uint64_t alignment) { return (offset + alignment - 1) & ~(alignment - 1); };
   // alignedTo needs a power of two: an offset of 13 at alignment 8 gives (13 + 7) & ~7 = 16, and
   // 16 stays 16.
   uint64_t materializeAt = insertAt + listBytes, typesAt = alignedTo(materializeAt + listBytes, alignof(Type));
   uint64_t nullBitsAt = alignedTo(typesAt + n * sizeof(Type), alignof(uint32_t));
   uint64_t collatorsAt = alignedTo(nullBitsAt + n * sizeof(uint32_t), alignof(Collator*));
   // The vector starts zeroed, so a column for which no collator is stored below, also one past
   // the end of layout.collations, has a null collator.
   std::vector<uint8_t> result(collatorsAt + n * sizeof(Collator*));
   // One copy does for all four lists, because they lie in the same order and without gaps behind
   // the header in both forms; only the size of the header in front differs.
   std::memcpy(result.data() + entriesAt, dataForm.data() + sizeof(DataPartition::Description), entriesBytes + indexBytes + 2 * listBytes);

   auto* entries = reinterpret_cast<AttributeEntry*>(result.data() + entriesAt);
   uint64_t versionWidth = header.versionWidth;
   uint32_t nullable = 0;
   for (uint32_t i = 0; i < n; ++i) {
      // Offsets are per row, and a block multiplies them by its slot count to find a column. With
      // a version width of 8, a column at offset 20 moves to 12; in a block of 1000 slots its
      // values then begin at byte 12000, one after the other.
      entries[i].offset -= versionWidth;
      entries[i].materializedOffset = static_cast<uint32_t>(entries[i].offset);
      Type type = entries[i].type;
      std::memcpy(result.data() + typesAt + i * sizeof(Type), &type, sizeof(Type));
      // Numbers the nullable columns alone: for nullable, not nullable, nullable the entries are
      // 0, notNullable, 1.
      uint32_t bit = type.isNullable() ? nullable++ : notNullable;
      std::memcpy(result.data() + nullBitsAt + i * sizeof(uint32_t), &bit, sizeof(bit));
   }
   // Blocks order the dictionaries and summaries of string columns by the column's collation, so that a
   // restriction under it is decided on codes and bounds. character(1) and the other fixed-width values keep
   // their value order (their restrictions under a collation test values), and a name that does not resolve
   // keeps byte order, which every restriction reads correctly.
   for (uint32_t i = 0; i < n && i < layout.collations.size(); ++i) {
      const Type type = entries[i].type;
      const Collator* collator = nullptr;
      if (!layout.collations[i].empty() && type.isString() && type.getBasicType() == BasicType::Varlen &&
          StringRuntime::checkCollation(layout.collations[i], collator))
         std::memcpy(result.data() + collatorsAt + i * sizeof(Collator*), &collator, sizeof(collator));
   }
   // tupleSize becomes the column bytes of one row, the factor allocateUncompressed multiplies by
   // the slots; versions have an array of their own in each block.
   header.tupleSize -= versionWidth;
   if (header.nullBytes) header.nullOffset -= versionWidth;
   header.versionWidth = 0;
   header.versionOffset = 0;

   auto* indexes = reinterpret_cast<IndexEntry*>(result.data() + indexesAt);
   // The index structures follow the partition's fixed part back to back, and the memory region
   // comes after the last. Two structures of 64 and 32 bytes lie at fixedSize and fixedSize + 64,
   // with the region at fixedSize + 96.
   uint64_t structureOffset = fixedSize;
   for (uint32_t i = 0; i < indexCount; ++i) {
      indexes[i].offset = structureOffset;
      indexes[i].size = structureSize(indexes[i].type);
      structureOffset += indexes[i].size;
   }
   header.regionOffset = structureOffset;
   header.partitionSize = static_cast<uint32_t>(structureOffset + regionReserve);
   // From here on the header's pointers aim into result's own heap buffer. Moving the vector keeps
   // them valid, but a copy of its bytes would still point into the first buffer, which must
   // therefore outlive every use.
   header.indexes = indexCount ? indexes : nullptr;
   header.insertOrder = reinterpret_cast<const uint32_t*>(result.data() + insertAt);
   header.materializeOrder = reinterpret_cast<const uint32_t*>(result.data() + materializeAt);

   Description block{};
   block.base = header;
   block.types = reinterpret_cast<const Type*>(result.data() + typesAt);
   block.nullBits = reinterpret_cast<const uint32_t*>(result.data() + nullBitsAt);
   block.collators = reinterpret_cast<const Collator* const*>(result.data() + collatorsAt);
   block.databaseVersion = databaseVersion;
   std::memcpy(result.data(), &block, sizeof(block));
   return result;
}

// ----- block records -----

void BlockPartition::BlockInfo::allocateUncompressed(uint64_t node, const Description& description, uint32_t slots,
   LimitingTracker& tracker, BlockMemorySpares* spares) {
   uint64_t dataBytes = slots * description.base.tupleSize;
   // A spare arrives zeroed and already charged, so that path neither allocates, clears nor
   // charges anything.
   BlockMemorySpares::Memory spare;
   if (spares && spares->take(dataBytes, versionBytes(slots), spare)) {
      data = spare.data;
      versions = spare.versions;
   } else {
      // Rows without column bytes leave data null; such a block has its version array alone.
      data = dataBytes ? allocateCharged(node, dataBytes, tracker) : nullptr;
      // Values of NULLs and of ids never inserted are stored as they lie: never bytes of other memory.
      if (data) std::memset(data, 0, dataBytes);
      // When the version array cannot be had, the column memory goes back before the exception
      // leaves, and slotCount and state are still untouched, so the record never claims half a
      // block.
      try {
         versions = nullptr;
         allocateVersions(node, slots, tracker);
      } catch (...) {
         if (data) freeCharged(node, data, dataBytes, tracker);
         data = nullptr;
         throw;
      }
   }
   slotCount = slots;
   state = Uncompressed;
   versionedCount = 0;
   deletedCount = 0;
   strings.init();
}

// Overwrites versions without freeing what it pointed to, so the record must hold no array when
// this is called. The zeroed slots mean rows without versions. If the allocation throws, the
// record is unchanged.
void BlockPartition::BlockInfo::allocateVersions(uint64_t node, uint32_t slots, LimitingTracker& tracker) {
   uint64_t bytes = versionBytes(slots);
   uint8_t* fresh = allocateCharged(node, bytes, tracker);
   std::memset(fresh, 0, bytes);
   versions = fresh;
}

// The sizes are computed from slotCount, so reset, which sets it to 0, has to come last.
void BlockPartition::BlockInfo::freeUncompressed(uint64_t node, const Description& description, LimitingTracker& tracker) {
   if (data) freeCharged(node, data, slotCount * description.base.tupleSize, tracker);
   if (versions) freeCharged(node, versions, versionBytes(slotCount), tracker);
   reset();
}

// Drops the array but leaves state, slotCount and the counters as they are.
void BlockPartition::BlockInfo::freeVersions(uint64_t node, LimitingTracker& tracker) {
   if (versions) freeCharged(node, versions, versionBytes(slotCount), tracker);
   versions = nullptr;
}

// Forgets the pointers without freeing them: the caller has freed the memory or handed it on, as
// after BlockMemorySpares::give. The strings and the column objects are not touched.
void BlockPartition::BlockInfo::reset() noexcept {
   slotCount = 0;
   state = Empty;
   versionedCount = 0;
   deletedCount = 0;
   blockVersion = nullptr;
   versions = nullptr;
   data = nullptr;
}

// This record's version array must already be allocated and hold at least the bytes of the
// other's. The version records themselves are not copied, so both blocks point to the same ones
// afterwards.
void BlockPartition::BlockInfo::adoptVersionsFrom(const BlockInfo& other) {
   if (other.versions) {
      std::memcpy(versions, other.versions, versionBytes(other.slotCount));
      versionedCount = other.versionedCount;
   }
   deletedCount = other.deletedCount;
   // Older snapshots still must not see the rows of a bulk insert.
   blockVersion = other.blockVersion;
}

// ----- block array -----

BlockPartition::BlockArray BlockPartition::BlockArray::grownCopy(uint64_t additional) const {
   // Below one block the capacity doubles from minimumSlots, so a need of 5 times the minimum
   // gives 8 times. From one block on it grows by at least an eighth, rounded up to whole blocks:
   // 80 full blocks and one more slot give the larger of 80 blocks + 1 and 90 blocks, so 90.
   uint64_t need = capacity + additional;
   uint64_t newCapacity;
   if (need < blockSize) {
      newCapacity = minimumSlots;
      while (newCapacity < need) newCapacity *= 2;
   } else {
      newCapacity = (std::max(need, capacity + capacity / 8) + slotMask) & ~slotMask;
   }
   // The copy is shallow: both arrays' records point to the same column and version memory. Only
   // the records of the one given up may be freed, with releaseArray; releaseAll on both would
   // free the blocks twice.
   BlockArray grown = *this;
   grown.capacity = newCapacity;
   uint64_t recordBytes = BlockInfo::recordSize(columnCount);
   uint64_t bytes = grown.recordCount() * recordBytes;
   grown.infos = allocateCharged(node, bytes, *tracker);
   uint64_t kept = recordCount() * recordBytes;
   if (kept) std::memcpy(grown.infos, infos, kept);
   std::memset(grown.infos + kept, 0, bytes - kept);
   for (uint64_t b = 0; b < recordCount(); ++b) {
      BlockInfo& record = grown.record(b);
      // A compressed block's data marker is its record's own address.
      if (record.state == BlockInfo::Compressed) record.data = reinterpret_cast<uint8_t*>(&record);
   }
   return grown;
}

// The copy is made first, so an allocation that throws leaves the old array in use. releaseArray
// then frees just the old records, as the blocks now belong to the new ones.
void BlockPartition::BlockArray::grow(uint64_t additional) {
   BlockArray grown = grownCopy(additional);
   releaseArray();
   *this = grown;
}

// removed must be ascending and without duplicates, since next moves on only at a match. With 4
// columns, removed {1} and added 1, columns 0, 2 and 3 go to slots 0, 1 and 2, and slot 3 stays
// zero for the new column. The old array is left for the caller to release.
BlockPartition::BlockArray BlockPartition::BlockArray::withColumns(const std::vector<uint32_t>& removed, uint32_t added) const {
   BlockArray result = *this;
   result.columnCount = columnCount - static_cast<uint32_t>(removed.size()) + added;
   uint64_t bytes = recordCount() * BlockInfo::recordSize(result.columnCount);
   result.infos = allocateCharged(node, bytes, *tracker);
   std::memset(result.infos, 0, bytes);
   for (uint64_t b = 0; b < recordCount(); ++b) {
      const BlockInfo& from = record(b);
      BlockInfo& to = result.record(b);
      std::memcpy(static_cast<void*>(&to), &from, sizeof(BlockInfo));
      uint32_t slot = 0;
      auto next = removed.begin();
      for (uint32_t j = 0; j < columnCount; ++j) {
         if (next != removed.end() && *next == j) {
            ++next;
            continue;
         }
         to.columnObjects[slot++] = from.columnObjects[j];
      }
      if (to.state == BlockInfo::Compressed) to.data = reinterpret_cast<uint8_t*>(&to);
   }
   return result;
}

// Detaches no version records and frees no long strings: destroy runs finalizeAllBlocks before it
// for the former and destroys the region after it for the latter.
void BlockPartition::BlockArray::releaseAll(const Description& description) {
   for (uint64_t b = 0; b < recordCount(); ++b) {
      BlockInfo& block = record(b);
      switch (block.state) {
         case BlockInfo::Compressed:
            // The version array of a compressed block's deletes is its only memory.
            block.freeVersions(node, *tracker);
            block.blockVersion = nullptr;
            break;
         case BlockInfo::Uncompressed:
            // An uncompressed block of rows without column bytes has null data but still owns
            // versions.
            if (block.data)
               block.freeUncompressed(node, description, *tracker);
            else
               block.freeVersions(node, *tracker);
            break;
         default: break;
      }
   }
   // Must precede the clearing of capacity, from which the number of records to free follows.
   releaseArray();
   infos = nullptr;
   capacity = 0;
}

// Frees the records but no block memory, and leaves infos dangling; callers overwrite or clear it
// at once.
void BlockPartition::BlockArray::releaseArray() {
   if (infos) freeCharged(node, infos, recordCount() * BlockInfo::recordSize(columnCount), *tracker);
}

// ----- the partition -----

const char* BlockPartition::getNameForBlockState(BlockInfo::State state) noexcept {
   switch (state) {
      case BlockInfo::Empty: return "empty";
      case BlockInfo::Uncompressed: return "uncompressed";
      case BlockInfo::Compressed: return "compressed";
   }
   return "INVALID";
}

// The region lies in the partition's own memory behind the index structures, so this works only
// after init has set description and constructed it there.
MovableMemoryRegion& BlockPartition::memoryRegion() const {
   auto* self = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this));
   return *std::launder(reinterpret_cast<MovableMemoryRegion*>(self + description->base.regionOffset));
}

// With size at two blocks and 5 rows, block 1 has blockSize tuples, block 2 has 5 and block 3
// none; the comparison keeps the unsigned difference from wrapping.
uint64_t BlockPartition::tuplesOf(uint64_t block) const noexcept {
   uint64_t start = block << blockBits;
   return size > start ? std::min(size - start, blockSize) : 0;
}

ObjectStoreId BlockPartition::objectId(uint32_t kind, uint32_t attribute, uint32_t number) const {
   return ObjectStoreId::make(static_cast<uint16_t>(kind), partitionId, attribute, description->base.relationId, number);
}

// Expects memory of at least the description's partitionSize bytes, as the index structures and
// the region lie behind the fixed part. The store and the description are kept by pointer and must
// outlive the partition.
void BlockPartition::init(uint32_t partitionId, PartitionObjectStore& store, uint64_t node, const Description& description,
   const Partition::IndexInfo* indexInfos, IndexCallback insertIntoIndexes, IndexCallback removeFromIndexes) {
   this->node = node;
   this->size = 0;
   this->deleted = nullptr;
   this->store = &store;
   this->partitionId = partitionId;
   this->dirty = true;
   this->blocks = BlockArray{nullptr, 0, node, description.base.attributeCount, &store.getGlobals().getTupleDataTracker()};
   this->bulkSize = 0;
   this->bulkBlocks = BlockArray{nullptr, 0, node, description.base.attributeCount, blocks.tracker};
   this->backgroundCompressions = 0;
   this->taskSet = nullptr;
   this->bulkState = nullptr;
   this->description = &description;
   this->insertIntoIndexes = insertIntoIndexes;
   this->removeFromIndexes = removeFromIndexes;
   this->dedupLimit = blockPartitionDeduplicateStringLimit.get();
   std::memset(reserved, 0, sizeof(reserved));
   initIndexes(indexInfos);
   MemoryLimit unlimited = BoundedQuantity::absolute(std::numeric_limits<uint64_t>::max(), 0, std::numeric_limits<uint64_t>::max());
   AllocationContext context = store.getGlobals().createAllocationContext(AllocationProvenance{1},
      MemoryTrackerScope::Global, unlimited);
   new (reinterpret_cast<uint8_t*>(this) + description.base.regionOffset) MovableMemoryRegion(std::move(context));
}

// The order matters: finalizing still needs the blocks, their versions and the deleted set, and
// the deleted set lives in the region, so it is destroyed before the region is.
void BlockPartition::destroy() noexcept {
   try {
      finalizeAllBlocks();
   } catch (...) {
      // Finalizing releases memory and never fails; a failure leaves nothing to destroy safely.
      std::terminate();
   }
   blocks.releaseAll(*description);
   destroyIndexes();
   // The region holds every long string and the deleted set with its nodes.
   RuntimeFunctions::destroyMatchCollector(memoryRegion(), deleted);
   deleted = nullptr;
   MovableMemoryRegion::destroy(memoryRegion());
   releaseBulkState();
   // The bulk copy's records belong to the bulk insert.
   bulkBlocks.releaseArray();
   bulkBlocks.infos = nullptr;
}

// Blocks with neither a version array nor a block version have nothing to detach and are skipped.
void BlockPartition::finalizeAllBlocks() {
   for (uint64_t b = 0; b < blocks.recordCount(); ++b) {
      BlockInfo& block = blocks.record(b);
      if (block.versions || block.blockVersion) finalizeAllTuplesInBlock(b);
   }
}

// ----- block states -----

void BlockPartition::instantiateBlock(BlockInfo& block, uint64_t capacity, uint64_t tupleId, bool appending,
   BlockMemorySpares* spares) {
   const Description& d = *description;
   uint32_t slots = static_cast<uint32_t>(std::min(capacity, blockSize));
   block.allocateUncompressed(node, d, slots, *blocks.tracker, spares);
   // Rounds down to the block's first tuple id. When appending, the ids from there up to tupleId
   // are marked deleted: for start + 3 these are 3 rows. Otherwise the marks end after the last
   // existing id or tupleId itself, whichever is later, but within the slots: with start 0, 100
   // slots, size 50 and tupleId 60, ids 0 to 60 are marked.
   uint64_t start = tupleId & ~slotMask;
   // Not appending: the tuple ids of the block that exist are all deleted.
   uint64_t end = appending ? tupleId : std::min(start + slots, std::max(size, tupleId + 1));
   MovableMemoryRegion& region = memoryRegion();
   VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   for (uint64_t i = start; i < end; ++i) {
      uint64_t k = i - start;
      if (d.base.hasStrings)
         for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a)
            if (isStringKind(a->kind)) std::memset(block.data + slots * a->offset + k * a->width, 0, 8);
      // One summary word covers 1 << groupBits rows of the block, hence the index by the row's
      // position within it.
      uint32_t* word = block.summary() + (k >> groupBits);
      // Skipped ids of an append are new deletions, so setDeleted is handed the deleted set along
      // with the slot. Otherwise just the block's slot and summary are written, as the set is not
      // to be changed.
      if (appending) {
         RuntimeFunctions::setDeleted(region, deleted, word, block.slots() + k, i);
      } else {
         block.slots()[k] = marker;
         RuntimeFunctions::insertInSummary(word, i);
      }
      // Counts up from the 0 that allocateUncompressed has set.
      ++block.deletedCount;
   }
}

// The strings go first, because their cells lie in the column memory released below. A bump
// allocated block gives them back all at once; otherwise each cell of the first tupleCount rows is
// released singly, except NULLs, whose bytes need not be a string.
void BlockPartition::freeStringsAndUncompressedBlock(BlockInfo& block, uint64_t, uint64_t tupleCount, StringAllocationMode mode) {
   const Description& d = *description;
   if (d.base.hasStrings) {
      MovableMemoryRegion& region = memoryRegion();
      if (mode == StringAllocationMode::BumpAllocated) {
         block.strings.releaseAll(region);
      } else {
         // The null bytes are stored row after row: with 2 per row, the byte numbered 1 of row 5
         // is at 5 * 2 + 1 = 11.
         const uint8_t* nulls = block.data + block.slotCount * d.base.nullOffset;
         for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a) {
            if (!isStringKind(a->kind)) continue;
            auto* cells = reinterpret_cast<RuntimeString*>(block.data + block.slotCount * a->offset);
            for (uint64_t k = 0; k < tupleCount; ++k)
               if (!a->nullMask || !(nulls[k * d.base.nullBytes + a->nullByte] & a->nullMask))
                  block.strings.releaseCell(cells[k], region, dedupLimit);
         }
      }
   }
   // A load's packed block leaves its memory to the load's next blocks.
   BlockMemorySpares* spares = mode == StringAllocationMode::BumpAllocated ? bulkSpares() : nullptr;
   // give takes the block only if both sizes match the spares'. The memory and its charge are then
   // no longer the block's, so it is just reset; when give declines, both are released here.
   uint64_t dataBytes = uint64_t{block.slotCount} * d.base.tupleSize;
   if (spares && spares->give({block.data, block.versions}, dataBytes, BlockInfo::versionBytes(block.slotCount)))
      block.reset();
   else
      block.freeUncompressed(node, d, *blocks.tracker);
}

void BlockPartition::transferDeletesToBlock(BlockInfo& block, uint64_t blockNumber) {
   uint64_t start = blockNumber << blockBits;
   // The arrays are indexed by absolute tuple id.
   auto* summary = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(block.summary()) - (start >> groupBits) * 4);
   // Shifted back by the slots before the block, so that index start + 5 reaches the block's slot
   // 5. The arithmetic is done on integers because a pointer outside its array is undefined
   // behaviour.
   auto** slots = reinterpret_cast<VersionRecord**>(reinterpret_cast<uintptr_t>(block.slots()) - start * sizeof(VersionRecord*));
   // Replaces the count rather than adding to it; the range ends at size for a last block that is
   // not full.
   block.deletedCount = static_cast<uint32_t>(
      RuntimeFunctions::markDeleted(deleted, start, std::min(size, start + blockSize), summary, slots));
}

void BlockPartition::finalizeAllTuplesInBlock(uint64_t blockNumber) {
   BlockInfo& block = blocks.record(blockNumber);
   // Once detached, the bulk insert's version is dropped, so its rows no longer depend on it.
   if (block.blockVersion) {
      block.blockVersion->detach();
      block.blockVersion = nullptr;
   }
   VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   uint64_t count = tuplesOf(blockNumber);
   uint64_t start = blockNumber << blockBits;
   // A removal may release the version array: every step re-reads it.
   for (uint64_t k = 0; k < count && block.versions; ++k) {
      VersionRecord* v = block.slots()[k];
      // The marker is one static record shared by deleted rows, not part of a version chain, so it
      // must stay in its slot and not be detached.
      if (!v || v == marker) continue;
      // A delete at the head of the chain becomes final and the row is removed. With any other
      // head the stored values stand, so the slot is cleared and counts as versioned no more.
      if (v->kind == UndoEntryKind::Delete) {
         removeUnversioned(start + k);
      } else {
         block.slots()[k] = nullptr;
         --block.versionedCount;
      }
      // Walks the chain from the local v, as the slot is cleared or its array may be gone by now.
      // next is read after detach, which must therefore leave it intact.
      for (; v; v = v->next) v->detach();
      // The removal may have cut the partition's end.
      count = std::min(count, tuplesOf(blockNumber));
   }
}

}
