// Deleting tuples of a block partition under delete versions and physically, rolling deletes
// back, and discarding a bulk-inserted block.
#include "rts/types/Type.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/datablock/DamagedColumn.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <cstring>
#include <vector>

namespace norda {

using namespace blockpartition;

// Deletes rows of a block partition under versions or physically, and takes versioned deletes and
// whole blocks back. A tuple id splits into a block number (t >> blockBits) and a slot (t &
// slotMask). removeVersioned puts a delete version at the head of the slot's chain and
// undoRemoveVersioned pops it; versionedCount counts the slots with a chain, not the versions.
// removeUnversioned records the delete in the partition-wide deleted set and the block's
// deletedCount, and a block that loses its last live tuple gives up its memory.
void BlockPartition::removeVersioned(DeleteVersionSource& source, uint64_t reference, uint64_t t, uint8_t* image) {
   const Description& d = *description;
   uint64_t b = t >> blockBits;
   BlockInfo& block = blocks.record(b);
   if (block.state == BlockInfo::Empty) return;
   TupleSlot at{block, t & slotMask};
   if (block.state == BlockInfo::Uncompressed) {
      if (image && d.base.nullBytes) std::memcpy(image, at.nullBytes(d), d.base.nullBytes);
   } else if (block.versionedCount == 0 && !block.versions) {
      // A compressed block may hold no version slots until a versioned delete needs one. New slots
      // know nothing of earlier physical deletes, so those are brought over before the slot is
      // read below.
      block.allocateVersions(node, block.slotCount, *blocks.tracker);
      transferDeletesToBlock(block, b);
   }
   VersionRecord* head = *at.slot();
   VersionRecord* version = source.createDeleteVersion(reference, head, d.base.relationId);
   // A further version on the same slot leaves the count alone, as undoRemoveVersioned lowers it
   // only when the chain runs empty.
   if (!head) ++block.versionedCount;
   *at.slot() = version;
   RuntimeFunctions::insertInSummary(at.word(), t);
   // The image is the row's null bytes alone, as for an uncompressed block.
   if (image && d.base.nullBytes && block.state == BlockInfo::Compressed) {
      // Only nullable columns can contribute null indicators, so no other column is loaded for the
      // image.
      std::vector<uint32_t> nullable;
      for (uint32_t j = 0; j < d.base.attributeCount; ++j)
         if (d.types[j].isNullable()) nullable.push_back(j);
      for (uint32_t j : nullable) block.loadColumn(*this, static_cast<uint32_t>(b), j);
      const auto k = static_cast<uint32_t>(t & slotMask);
      const uint32_t range[2] = {k, k + 1};
      DataBlockHandle handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
      try {
         DataBlock::extractNullIndicators(handle, range, image, d.nullBits, static_cast<uint32_t>(d.base.nullBytes), d.types,
                                          nullable.data(), static_cast<uint32_t>(nullable.size()));
      } catch (const DamagedColumnException& e) {
         throw namingDecodedColumn(b, e);
      }
   }
}

void BlockPartition::undoRemoveVersioned(uint64_t t) {
   BlockInfo& block = blocks.record(t >> blockBits);
   if (block.state != BlockInfo::Uncompressed && block.state != BlockInfo::Compressed) return;
   TupleSlot at{block, t & slotMask};
   // The slot must hold a version here, since its head is followed without a check. If an older
   // version lies below, the slot keeps it and stays counted; if not, the slot becomes null and
   // its summary entry and count go too.
   VersionRecord* next = (*at.slot())->next;
   *at.slot() = next;
   if (next) return;
   RuntimeFunctions::removeFromSummary(at.word(), t);
   // The physical deletes are still in the deleted set, from which removeVersioned can fill new
   // slots later.
   if (--block.versionedCount == 0 && block.state == BlockInfo::Compressed) block.freeVersions(node, *blocks.tracker);
}

void BlockPartition::removeUnversioned(uint64_t t) {
   const Description& d = *description;
   dirty = true;
   // This runs while the tuple's values are still in place: the entries are found by its keys, and
   // its strings are released further down.
   if (removeFromIndexes) removeFromIndexes(this, t);
   uint64_t b = t >> blockBits;
   BlockInfo& block = blocks.record(b);
   if (block.state == BlockInfo::Empty) return;
   TupleSlot at{block, t & slotMask};
   VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   bool useSlot = block.versions != nullptr;
   if (block.state == BlockInfo::Compressed) {
      // The static marker stands for a physical delete and is not part of versionedCount, so only
      // a real chain lowers it. Once the last chain goes, the slots are freed, and useSlot keeps
      // the code below from touching them.
      if (useSlot && *at.slot() && *at.slot() != marker && --block.versionedCount == 0) {
         block.freeVersions(node, *blocks.tracker);
         useSlot = false;
      }
   } else {
      if (d.base.hasStrings) {
         MovableMemoryRegion& region = memoryRegion();
         for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a)
            if (isString(a->kind))
               block.strings.releaseCell(*reinterpret_cast<RuntimeString*>(at.value(d, *a)), region, dedupLimit);
      }
      if (*at.slot() && *at.slot() != marker) --block.versionedCount;
   }
   // deletedCount does not include t yet: with 5 tuples and a deletedCount of 4, t is the last
   // live one.
   if (tuplesOf(b) == uint64_t{block.deletedCount} + 1) {
      // The block's last live tuple: the block gives up its memory and its stored objects.
      store->erase(objectId(ObjectStoreId::RelationDataBlock, 0, static_cast<uint32_t>(b)));
      if (block.state == BlockInfo::Uncompressed) {
         block.strings.releaseAll(memoryRegion());
         block.freeUncompressed(node, d, *blocks.tracker);
      } else {
         for (uint32_t j = 1; j <= d.base.attributeCount; ++j)
            store->erase(objectId(ObjectStoreId::RelationDataBlock, j, static_cast<uint32_t>(b)));
         block.freeVersions(node, *blocks.tracker);
         block.reset();
         std::memset(static_cast<void*>(block.columnObjects), 0, d.base.attributeCount * sizeof(BlockInfo::ColumnObject));
      }
      useSlot = false;
   } else {
      // If t is also the partition's last tuple, shrink takes this increment back while cutting
      // the id off.
      ++block.deletedCount;
   }
   if (t + 1 == size) {
      shrink(1);
      return;
   }
   RuntimeFunctions::setDeleted(memoryRegion(), deleted, useSlot ? at.word() : nullptr, useSlot ? at.slot() : nullptr, t);
}

void BlockPartition::undoBlock(uint64_t blockNumber) {
   const Description& d = *description;
   logging::Log log(logBlockPartition.get(), logging::Level::trace, "blockpart-undo-block");
   if (log.active) {
      log.writer().objectEntry("block-id");
      log.writer().uintValue(blockNumber);
   }
   BlockInfo& block = blocks.record(blockNumber);
   uint64_t start = blockNumber << blockBits, count = tuplesOf(blockNumber);
   // The index entries are found by the rows' keys, so they go while a compressed block's objects can still be read.
   if (removeFromIndexes)
      for (uint64_t k = 0; k < count; ++k) removeFromIndexes(this, start + k);
   if (block.state == BlockInfo::Compressed) {
      try {
         for (uint32_t j = 0; j <= d.base.attributeCount; ++j)
            store->erase(objectId(ObjectStoreId::RelationDataBlock, j, static_cast<uint32_t>(blockNumber)));
      } catch (const RuntimeException& e) {
         // The block is discarded in memory all the same; its objects go with the next drop.
         if (log.active) {
            log.writer().objectEntry("error");
            log.writer().boolValue(true);
            log.writer().objectEntry("ex");
            log.writer().stringValue(e.message.original());
         }
      }
   }
   if (block.state == BlockInfo::Compressed) block.freeVersions(node, *blocks.tracker);
   // A block still in memory gives it back with the block.
   if (block.state == BlockInfo::Uncompressed) freeStringsAndUncompressedBlock(block, blockNumber, count, StringAllocationMode::Individual);
   block.reset();
   std::memset(static_cast<void*>(block.columnObjects), 0, d.base.attributeCount * sizeof(BlockInfo::ColumnObject));
   if (start + count == size) {
      shrink(blockSize);
   } else {
      // Later blocks keep their tuple ids, so this block's ids become a gap in the deleted set. No
      // slot or summary word is passed because the block has already given up its memory.
      MovableMemoryRegion& region = memoryRegion();
      for (uint64_t k = 0; k < count; ++k) RuntimeFunctions::setDeleted(region, deleted, nullptr, nullptr, start + k);
   }
   if (log.active) {
      log.writer().objectEntry("size");
      log.writer().uintValue(size);
      log.writer().objectEntry("capacity");
      log.writer().uintValue(blocks.capacity);
   }
}

}
