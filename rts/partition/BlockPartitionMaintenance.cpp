// Whole-partition operations of a block partition: the embedded index structures, emptying it,
// exchanging its contents with another partition, erasing its stored objects, cutting tuple ids
// off its end and giving its first block more slots.
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/index/EmbeddedIndexes.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <cstring>
#include <utility>

namespace norda {

// Manages a block partition as a whole: its indexes, its contents, its stored objects and its
// tuple count. The index structures lie inside the partition object itself, at offsets the
// description gives, and are set up, cleared and destroyed in place by type. shrink and
// growFirstBlock change the extent of the partition and must keep the deleted set, the block
// counters and the version slots in step with it.
void* BlockPartition::indexStructure(uint32_t i) const {
   auto* self = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this));
   return self + description->base.indexes[i].offset;
}

void BlockPartition::initIndexes(const Partition::IndexInfo* indexInfos) {
   for (uint32_t i = 0; i < description->base.indexCount; ++i)
      EmbeddedIndexes::init(description->base.indexes[i].type, indexStructure(i), this, node,
         indexInfos ? indexInfos[i].funcPtr : nullptr, indexInfos ? indexInfos[i].arg : 0);
}

void BlockPartition::destroyIndexes() noexcept {
   for (uint32_t i = 0; i < description->base.indexCount; ++i) EmbeddedIndexes::destroy(description->base.indexes[i].type, indexStructure(i));
}

void BlockPartition::clearIndexes() {
   for (uint32_t i = 0; i < description->base.indexCount; ++i) EmbeddedIndexes::clear(description->base.indexes[i].type, indexStructure(i));
}

void BlockPartition::clear() {
   finalizeAllBlocks();
   blocks.releaseAll(*description);
   clearIndexes();
   // The set lies in the region released below: the partition starts over empty.
   RuntimeFunctions::destroyMatchCollector(memoryRegion(), deleted);
   deleted = nullptr;
   memoryRegion().deallocateAll();
   size = 0;
}

void BlockPartition::swap(BlockPartition* other) {
   std::swap(size, other->size);
   std::swap(deleted, other->deleted);
   std::swap(blocks, other->blocks);
   std::swap(dedupLimit, other->dedupLimit);
   memoryRegion().swap(other->memoryRegion());
   // The deleted sets' nodes went with the regions' contents.
   if (deleted) deleted->setMemoryRegion(memoryRegion());
   if (other->deleted) other->deleted->setMemoryRegion(other->memoryRegion());
}

void BlockPartition::drop() {
   const Description& d = *description;
   store->erase(objectId(ObjectStoreId::RelationHeader, 0, 0));
   // This walks all block records rather than the blocks that size covers, so objects of blocks
   // beyond the current end are erased too.
   for (uint64_t b = 0; b < blocks.recordCount(); ++b)
      for (uint32_t j = 0; j <= d.base.attributeCount; ++j)
         store->erase(objectId(ObjectStoreId::RelationDataBlock, j, static_cast<uint32_t>(b)));
   store->erase(objectId(ObjectStoreId::RelationMetadata, 0, 0));
   for (uint32_t i = 0; i < d.base.indexCount; ++i) store->erase(objectId(ObjectStoreId::Index, 0, i));
}

void BlockPartition::shrink(uint64_t count) {
   // Cutting ids off can expose deleted tuples at the new end, and these go as well. With size 10,
   // count 1 and a last deleted range of 6 to 8, newSize is first 9 and then 6.
   uint64_t newSize = size - count;
   if (deleted && newSize > 0) {
      auto last = deleted->lowerBound(newSize - 1);
      if (last != deleted->end() && *last == newSize - 1 && deleted->lowerBound(newSize) == deleted->end()) {
         newSize = last.range().first;
         deleted->popLastSlot();
         if (deleted->empty()) {
            RuntimeFunctions::destroyMatchCollector(memoryRegion(), deleted);
            deleted = nullptr;
         }
      }
   }
   // Each id cut off from a block that is not empty must already be counted in deletedCount, as
   // removeUnversioned does before calling. Empty blocks are skipped up to the next block's start
   // or the old size.
   for (uint64_t t = newSize; t < size;) {
      BlockInfo& block = blocks.record(t >> blockBits);
      if (block.state == BlockInfo::Empty) {
         t = std::min(size, ((t >> blockBits) + 1) << blockBits);
         continue;
      }
      if (block.versions) {
         uint64_t k = t & slotMask;
         RuntimeFunctions::removeFromSummary(block.summary() + (k >> groupBits), t);
         // A row stored later under the same id must not find the old delete marker.
         block.slots()[k] = nullptr;
      }
      --block.deletedCount;
      ++t;
   }
   uint64_t oldBlocks = (size + slotMask) >> blockBits, newBlocks = (newSize + slotMask) >> blockBits;
   if (oldBlocks != newBlocks && logBlockPartition.get()) {
      logging::Log log(logging::Level::trace, "blockpart-shrink");
      if (log.active) {
         log.writer().objectEntry("from");
         log.writer().uintValue(newBlocks);
         log.writer().objectEntry("to");
         log.writer().uintValue(oldBlocks);
      }
   }
   size = newSize;
}

void BlockPartition::growFirstBlock(BlockInfo& block, uint64_t newCapacity, GrowMode mode) {
   const Description& d = *description;
   if (block.state == BlockInfo::Compressed) {
      uncompressBlock(block, 0);
      // The uncompressed copy made here is only a step on the way, so it is freed at the end
      // whatever the caller asked for.
      mode = GrowMode::Move;
   }
   BlockInfo saved;
   // The bytes are kept aside so that a failed allocation can put the block back exactly as it
   // was.
   std::memcpy(static_cast<void*>(&saved), &block, sizeof(BlockInfo));
   block.reset();
   try {
      instantiateBlock(block, newCapacity, 0, true);
   } catch (...) {
      std::memcpy(static_cast<void*>(&block), &saved, sizeof(BlockInfo));
      throw;
   }
   if (saved.state == BlockInfo::Empty) return;
   uint64_t oldSlots = saved.slotCount, newSlots = block.slotCount;
   if (saved.data) {
      // A column starts at slotCount times its offset, so each one moves when the slot count
      // changes. Going from 4 to 16 slots, a column with offset 8 and width 8 moves from byte 32
      // to byte 128, and its 32 bytes are copied.
      for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a)
         std::memcpy(block.data + newSlots * a->offset, saved.data + oldSlots * a->offset, oldSlots * a->width);
      if (d.base.nullBytes)
         std::memcpy(block.data + newSlots * d.base.nullOffset, saved.data + oldSlots * d.base.nullOffset,
            oldSlots * d.base.nullBytes);
      block.strings = saved.strings;
   }
   block.adoptVersionsFrom(saved);
   // In any other mode the old memory is left allocated here, although the block no longer refers
   // to it.
   if (mode == GrowMode::Move) saved.freeUncompressed(node, d, *blocks.tracker);
}

}
