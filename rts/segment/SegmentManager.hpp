// The segments of one spooling partition: its two inventories and the temporary segments it creates and drops.
#pragma once

#include <cstdint>
#include <memory>

namespace norda {

class BufferManager;
class FilePartition;
class SegmentInventorySegment;
class SpaceInventorySegment;
class TempSegment;

class SegmentManager {
   public:
   // Grows the partition to at least 4 pages, builds the space inventory on page 2 as segment 0
   // and the segment inventory on page 3 as segment 1, and registers both. The partition and
   // the buffer manager must outlive this.
   SegmentManager(FilePartition& partition, BufferManager& bufferManager);
   SegmentManager(const SegmentManager&) = delete;
   SegmentManager& operator=(const SegmentManager&) = delete;
   ~SegmentManager();

   // A registered temporary segment (kind 3) with the caller's tag.
   std::unique_ptr<TempSegment> createTempSegment(uint32_t tag);
   // Gives the segment's pages back to the space inventory and frees its entry.
   void dropSegment(std::unique_ptr<TempSegment> segment);

   FilePartition& getPartition() noexcept { return partition; }
   BufferManager& getBufferManager() noexcept { return bufferManager; }
   SpaceInventorySegment& getSpaceInventory() noexcept { return *spaceInventory; }
   SegmentInventorySegment& getSegmentInventory() noexcept { return *segmentInventory; }

   private:
   FilePartition& partition;
   BufferManager& bufferManager;
   std::unique_ptr<SpaceInventorySegment> spaceInventory;
   std::unique_ptr<SegmentInventorySegment> segmentInventory;
};

}
