// Writing a block partition to its database's object store and reading it back: a header with
// the tuple count and every block's state, one object per uncompressed block, the deleted set
// and one object per index.
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/index/EmbeddedIndexes.hpp"
#include "rts/index/HashIndex.hpp"
#include "rts/index/OAHashIndex.hpp"
#include "rts/index/RadixTreeIndex.hpp"
#include "rts/index/TreeIndex.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/partition/StoredObjectErrors.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace norda {

using namespace blockpartition;

namespace {

// Tuple ids stay below this: block numbers fit the 32 bits of an object id.
constexpr uint64_t maxTupleCount = uint64_t{1} << 49;

// Saves a block partition as a set of stored objects and restores it from them. write does nothing
// unless the partition is dirty; it may compress the last block, then stores the header, the
// uncompressed blocks, the deleted set and the indexes. read takes the header first, since it
// gives the tuple count and block states, then the deleted set, the uncompressed blocks and the
// indexes. Each reading step must consume fields in the order its writing counterpart produced
// them. The small helpers here nest the log entries of both directions.
void open(logging::Log& log, const char* key, bool array) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   array ? logging::beginArray(log) : logging::beginObject(log);
}

void close(logging::Log& log, bool array) {
   if (!log.active) return;
   array ? logging::endArray(log) : logging::endObject(log);
}

// A nested object of the record that gets its own "elapsed" when it ends.
class TimedObject {
   public:
   TimedObject(logging::Log& log, const char* key) : log(log) {
      // Without a key the object is an element of an array that the caller has opened.
      if (key)
         open(log, key, false);
      else if (log.active)
         logging::beginObject(log);
      // The timer starts once the object is open and is reset before the object closes, so its
      // entry lands inside this object and not in the one around it.
      timer.emplace(log);
   }
   ~TimedObject() {
      timer.reset();
      close(log, false);
   }

   private:
   logging::Log& log;
   std::optional<logging::LogTimer> timer;
};

}

void BlockPartition::writeUncompressedBlock(uint64_t blockNumber) {
   const Description& d = *description;
   BlockInfo& block = blocks.record(blockNumber);
   uint64_t rows = tuplesOf(blockNumber);
   // The size is needed before the writer exists, so it is summed first over the same parts that
   // are written below. For 3 rows with 1 null byte and fixed columns of widths 8 and 4 it is 3 +
   // 24 + 12 = 39.
   uint64_t bytes = rows * d.base.nullBytes;
   for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a)
      bytes += isString(a->kind)
         ? ObjectStoreWriter::stringChunkWrittenSize(reinterpret_cast<const RuntimeString*>(block.data + block.slotCount * a->offset), rows)
         : rows * a->width;
   ObjectStoreWriter writer = store->insertBounded(objectId(ObjectStoreId::RelationDataBlock, 0, static_cast<uint32_t>(blockNumber)),
      bytes, static_cast<Compressor::Compression>(d.base.compression), d.base.encryption);
   // Only the used rows are stored, though the columns in memory are spaced by slotCount. The null
   // bytes come last, and readUncompressedBlock expects exactly this order.
   for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a) {
      uint8_t* column = block.data + block.slotCount * a->offset;
      if (isString(a->kind))
         writer.writeStringChunk(reinterpret_cast<const RuntimeString*>(column), rows);
      else
         writer.write(column, rows * a->width);
   }
   if (d.base.nullBytes) writer.write(block.data + block.slotCount * d.base.nullOffset, rows * d.base.nullBytes);
}

void BlockPartition::eraseOrphanedBlockObjects(uint64_t blockCount) {
   uint32_t count = description->base.attributeCount;
   for (uint64_t b = 0; b < blocks.recordCount(); ++b) {
      // Records at or past blockCount count as empty whatever their state says, because no tuple
      // id reaches them any more. Their objects are erased with the rest.
      BlockInfo::State state = b < blockCount ? blocks.record(b).state : BlockInfo::Empty;
      if (state == BlockInfo::Compressed) continue;
      // An uncompressed block keeps only its block object, which write replaces; the attribute
      // objects of an earlier compression, and every object of an empty block, are stale.
      for (uint32_t j = state == BlockInfo::Uncompressed ? 1 : 0; j <= count; ++j)
         store->erase(objectId(ObjectStoreId::RelationDataBlock, j, static_cast<uint32_t>(b)));
   }
}

void BlockPartition::write() {
   const Description& d = *description;
   logging::TimedLog log(logBlockPartition.get(), logging::Level::info, "blockpart-write");
   writeEntry(log, "dirty", dirty);
   if (!dirty) return;
   // Rounds up, so a partly filled last block is included.
   uint64_t blockCount = (size + slotMask) >> blockBits;
   writeEntry(log, "block-count", blockCount);
   if (d.databaseVersion < 1) {
      // Old database versions store no compressed block together with deleted tuples.
      open(log, "compat-uncompress-blocks", true);
      for (uint64_t b = 0; b < blockCount; ++b) {
         BlockInfo& block = blocks.record(b);
         if (block.state != BlockInfo::Compressed || block.deletedCount == 0) continue;
         if (log.active) logging::beginObject(log);
         writeEntry(log, "id", b);
         close(log, false);
         // The objects are erased only after the block is back in memory, so a failure while
         // uncompressing leaves them in place. The check on deletedCount further down then keeps
         // such a block from being compressed again in this write.
         uncompressBlock(block, b);
         for (uint32_t j = 0; j <= d.base.attributeCount; ++j)
            store->erase(objectId(ObjectStoreId::RelationDataBlock, j, static_cast<uint32_t>(b)));
      }
      close(log, true);
   }
   TimedObject compression(log, "block-compression");
   if (blockCount > 0) {
      // Only the last block is considered for compression here. Other uncompressed blocks are
      // stored as they are.
      uint64_t last = blockCount - 1;
      BlockInfo& block = blocks.record(last);
      // Pending versions keep the block as it is: uncommitted rows must stay invisible and
      // before-images must stay where their records point.
      if (isSettled(block) && (d.databaseVersion >= 1 || block.deletedCount == 0)) {
         try {
            compressSettledBlock(last);
         } catch (const RuntimeException& e) {
            // The block is still uncompressed and whole.
            if (log.active) {
               log.writer().objectEntry("error");
               log.writer().boolValue(true);
               log.writer().objectEntry("msg");
               log.writer().stringValue(e.message.original());
            }
            throw;
         }
         writeEntry(log, "id", last);
         writeEntry(log, "capacity", std::min(blocks.capacity, blockSize));
         writeEntry(log, "size", tuplesOf(last));
      }
   }
   {
      TimedObject header(log, "header");
      // The header is 8 bytes of tuple count and 4 bytes of state per block, so 3 blocks take 20
      // bytes. The last block has had its chance of compression by now, so the states written are
      // the final ones.
      ObjectStoreWriter writer = store->insertBounded(objectId(ObjectStoreId::RelationHeader, 0, 0), 8 + 4 * blockCount,
         static_cast<Compressor::Compression>(d.base.compression), d.base.encryption);
      writer.write64(size);
      open(log, "blocks", true);
      for (uint64_t b = 0; b < blockCount; ++b) {
         BlockInfo::State state = blocks.record(b).state;
         writer.write32(state);
         if (log.active) logging::beginObject(log);
         writeEntry(log, "block-id", b);
         writeEntry(log, "state", getNameForBlockState(state));
         close(log, false);
      }
      close(log, true);
   }
   eraseOrphanedBlockObjects(blockCount);
   // An empty partition is read back from its header alone: read stops at a count of zero.
   if (size == 0) return;
   open(log, "uncompressed-blocks", true);
   for (uint64_t b = 0; b < blockCount; ++b) {
      if (blocks.record(b).state != BlockInfo::Uncompressed) continue;
      TimedObject item(log, nullptr);
      writeEntry(log, "id", b);
      writeUncompressedBlock(b);
   }
   close(log, true);
   {
      TimedObject deletedObject(log, "deleted");
      uint64_t bytes = 1 + (deleted ? deleted->writtenSize() : 0);
      ObjectStoreWriter writer = store->insertBounded(objectId(ObjectStoreId::RelationMetadata, 0, 0), bytes,
         static_cast<Compressor::Compression>(d.base.compression), d.base.encryption);
      // The flag byte is written even without a deleted set, because read asks for it whenever
      // there are tuples.
      uint8_t exists = deleted ? 1 : 0;
      writer.write(&exists, 1);
      if (deleted) RuntimeFunctions::writeDeleted(writer, deleted);
      writeEntry(log, "exists", deleted != nullptr);
   }
   open(log, "indexes", true);
   for (uint32_t i = 0; i < d.base.indexCount; ++i) {
      TimedObject item(log, nullptr);
      writeEntry(log, "id", uint64_t{i});
      void* structure = indexStructure(i);
      // Each index type reports its written size first, and the object is opened with that bound
      // before the index writes itself.
      auto insert = [&](uint64_t bytes) {
         return store->insertBounded(objectId(ObjectStoreId::Index, 0, i), bytes,
            static_cast<Compressor::Compression>(d.base.compression), d.base.encryption);
      };
      switch (d.base.indexes[i].type) {
         case DataPartition::hashIndex: {
            auto& index = *static_cast<HashIndex*>(structure);
            ObjectStoreWriter writer = insert(index.writtenSize());
            index.write(writer);
            break;
         }
         case DataPartition::treeIndex: {
            auto& index = *static_cast<TreeIndex*>(structure);
            ObjectStoreWriter writer = insert(index.writtenSize());
            index.write(writer);
            break;
         }
         case DataPartition::radixTreeIndex: {
            auto& index = *static_cast<RadixTreeIndex*>(structure);
            ObjectStoreWriter writer = insert(index.writtenSize());
            index.write(writer);
            break;
         }
         case DataPartition::oaHashIndex: {
            auto& index = *static_cast<OAHashIndex*>(structure);
            ObjectStoreWriter writer = insert(index.writtenSize());
            index.write(writer);
            break;
         }
         // A type without a stored form still gets an object of zero bytes, since read opens one
         // object for each index before it looks at the type.
         default: insert(0); break;
      }
   }
   close(log, true);
   // The flag is cleared last, so an exception on the way leaves the partition dirty and the next
   // write starts over.
   dirty = false;
}

void BlockPartition::readUncompressedBlock(uint64_t blockNumber, uint64_t start, uint64_t end) {
   const Description& d = *description;
   BlockInfo& block = blocks.record(blockNumber);
   // The block is set up with the partition's block capacity, which can exceed the rows stored.
   // Columns are therefore placed by slotCount below, while only end - start rows are read.
   instantiateBlock(block, blocks.capacity, start, true);
   ObjectStoreReader reader = store->read(objectId(ObjectStoreId::RelationDataBlock, 0, static_cast<uint32_t>(blockNumber)));
   uint64_t rows = end - start;
   MovableMemoryRegion& region = memoryRegion();
   for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a) {
      uint8_t* column = block.data + block.slotCount * a->offset;
      if (isString(a->kind)) {
         auto* cell = reinterpret_cast<RuntimeString*>(column);
         // assign works on an existing cell, so the cells must not hold leftover bytes. If the
         // chunk breaks off halfway, the cells not yet reached are zero as well.
         std::memset(static_cast<void*>(cell), 0, rows * sizeof(RuntimeString));
         reader.readStringChunk(rows, [&](RuntimeString value) {
            block.strings.assign(*cell, value, region, StringAllocationMode::Individual, dedupLimit);
            ++cell;
         });
      } else {
         reader.read(column, rows * a->width);
      }
   }
   if (d.base.nullBytes) reader.read(block.data + block.slotCount * d.base.nullOffset, rows * d.base.nullBytes);
}

void BlockPartition::read() {
   const Description& d = *description;
   logging::TimedLog log(logBlockPartition.get(), logging::Level::info, "blockpart-read");
   // The object being read, which a damaged record inside it names.
   ObjectStoreId reading = objectId(ObjectStoreId::RelationHeader, 0, 0);
   // Blocks whose state was read but which hold no memory are empty for destruction.
   auto emptyUnreadBlocks = [&] {
      for (uint64_t b = 0; b < blocks.recordCount(); ++b)
         if (blocks.record(b).slotCount == 0) blocks.record(b).state = BlockInfo::Empty;
   };
   try {
      ObjectStoreReader header = store->read(reading);
      uint64_t count;
      uint64_t blockCount;
      {
         TimedObject headerObject(log, "header");
         // The bound is applied before the count is used to grow the block table, so a damaged
         // count cannot ask for an absurd amount of memory.
         count = header.read64Bounded(maxTupleCount, "BlockPartition.TupleCount");
         writeEntry(log, "size", count);
         if (count == 0) return;
         blocks.grow(count);
         size = count;
         blockCount = (count + slotMask) >> blockBits;
         writeEntry(log, "block-count", blockCount);
         open(log, "blocks", true);
         for (uint64_t b = 0; b < blockCount; ++b) {
            uint32_t state;
            header.read32(state);
            // The number comes from storage and is checked before it is cast, so no value outside
            // the enumeration gets into a block.
            if (state > BlockInfo::Compressed) RuntimeException::throwDatabasePhysicallyCorrupted("BlockPartition.BlockState");
            blocks.record(b).state = static_cast<BlockInfo::State>(state);
            if (log.active) logging::beginObject(log);
            writeEntry(log, "id", b);
            writeEntry(log, "state", getNameForBlockState(static_cast<BlockInfo::State>(state)));
            close(log, false);
         }
         close(log, true);
      }
      MovableMemoryRegion& region = memoryRegion();
      {
         // The deleted set is read ahead of the blocks because the block loop uses it to pass over
         // blocks with no live tuple.
         reading = objectId(ObjectStoreId::RelationMetadata, 0, 0);
         ObjectStoreReader reader = store->read(reading);
         uint8_t hasDeleted;
         reader.read(&hasDeleted, 1);
         writeEntry(log, "has-deleted", uint64_t{hasDeleted});
         if (hasDeleted) {
            RuntimeFunctions::readDeleted(reader, region, deleted);
            // Deleted tuples lie below the tuple count.
            if (deleted->lowerBound(size) != deleted->end())
               RuntimeException::throwDatabasePhysicallyCorrupted("BlockPartition.DeletedSet");
            // An empty set is dropped so that a non-null pointer means there is at least one
            // deleted tuple; shrink keeps to the same rule.
            if (deleted->empty()) {
               RuntimeFunctions::destroyMatchCollector(region, deleted);
               deleted = nullptr;
            }
         }
      }
      open(log, "description", false);
      writeEntry(log, "attribute-count", uint64_t{d.base.attributeCount});
      close(log, false);
      for (uint64_t b = 0; b < blockCount; ++b) {
         BlockInfo& block = blocks.record(b);
         uint64_t start = b << blockBits, end = std::min(size, start + blockSize);
         if (block.state != BlockInfo::Uncompressed) {
            // The slot count is the number of tuples in the block: with a size of 2 * blockSize +
            // 10, block 2 gets 10. removeVersioned later allocates version slots by it, and a
            // value above zero tells emptyUnreadBlocks that this block has been dealt with.
            block.slotCount = static_cast<uint32_t>(end - start);
            continue;
         }
         // The state read from the header promises memory that the block does not have yet, so it
         // is withdrawn until the block is set up. If all its tuples are deleted, the block stays
         // empty and its object is not read.
         block.state = BlockInfo::Empty;
         if (deleted && deleted->containsAll(start, end)) {
            block.slotCount = static_cast<uint32_t>(end - start);
            continue;
         }
         reading = objectId(ObjectStoreId::RelationDataBlock, 0, static_cast<uint32_t>(b));
         readUncompressedBlock(b, start, end);
      }
      if (deleted) {
         open(log, "deleted-count", true);
         for (uint64_t b = 0; b < blockCount; ++b) {
            BlockInfo& block = blocks.record(b);
            uint64_t start = b << blockBits, end = std::min(size, start + blockSize);
            if (log.active) logging::beginObject(log);
            writeEntry(log, "index", b);
            if (block.state == BlockInfo::Uncompressed) {
               // An uncompressed block has version slots, so its deletes are carried into the
               // block itself and not just counted.
               transferDeletesToBlock(block, b);
               if (block.deletedCount) writeEntry(log, "deleted-count", uint64_t{block.deletedCount});
            } else if (block.state == BlockInfo::Compressed) {
               // For a compressed block the count is enough: it has no version slots yet, and
               // removeVersioned transfers the deletes once it allocates them.
               block.deletedCount = static_cast<uint32_t>(deleted->countInRange(start, end));
               writeEntry(log, "deleted-count", uint64_t{block.deletedCount});
            } else {
               writeEntry(log, "deleted-count", blockSize);
            }
            close(log, false);
         }
         close(log, true);
      }
      open(log, "indexes", true);
      for (uint32_t i = 0; i < d.base.indexCount; ++i) {
         TimedObject item(log, nullptr);
         writeEntry(log, "id", uint64_t{i});
         // This is set before the object is opened, so an error from opening, reading or checking
         // it names the right index.
         reading = objectId(ObjectStoreId::Index, 0, i);
         ObjectStoreReader reader = store->read(reading);
         void* structure = indexStructure(i);
         switch (d.base.indexes[i].type) {
            case DataPartition::hashIndex: static_cast<HashIndex*>(structure)->read(reader); break;
            case DataPartition::treeIndex: static_cast<TreeIndex*>(structure)->read(reader); break;
            case DataPartition::radixTreeIndex: static_cast<RadixTreeIndex*>(structure)->read(reader); break;
            case DataPartition::oaHashIndex: static_cast<OAHashIndex*>(structure)->read(reader); break;
            default: break;
         }
         // Index payloads also come from storage, so they are checked against the tuple count
         // before the read counts as successful.
         EmbeddedIndexes::checkPayloads(d.base.indexes[i].type, structure, size);
      }
      close(log, true);
      // Memory now matches the stored objects, so write has nothing to do until a change sets the
      // flag again.
      dirty = false;
   } catch (const RuntimeException& e) {
      // Blocks the loop did not reach still carry a state from the header but have a slotCount of
      // 0. They must become empty before the exception leaves, whichever of the two handlers runs.
      emptyUnreadBlocks();
      throw namingStoredObject(reading, e);
   } catch (...) {
      emptyUnreadBlocks();
      throw;
   }
}

}
