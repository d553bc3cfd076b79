// Setting up the inventories of a spooling partition and creating and dropping its temporary segments.
#include "rts/segment/SegmentManager.hpp"

#include "rts/partition/FilePartition.hpp"
#include "rts/segment/SegmentInventorySegment.hpp"
#include "rts/segment/SpaceInventorySegment.hpp"
#include "rts/segment/TempSegment.hpp"

namespace norda {

namespace {

// Pages 0 to 3: the space inventory's root is page 2, the segment inventory page 3.
constexpr uint32_t reservedPages = 4;

}

// The steps build on each other: both inventory pages must exist before either is written, and the
// space inventory's root must be an empty leaf before insertInterval can descend into it.
SegmentManager::SegmentManager(FilePartition& partition, BufferManager& bufferManager)
   : partition(partition), bufferManager(bufferManager) {
   // Asks only for the shortfall: a partition of 1 page grows by 3, one with 4 or more stays as it
   // is.
   if (partition.getPageCount() < reservedPages) partition.grow(reservedPages - partition.getPageCount());
   spaceInventory = std::make_unique<SpaceInventorySegment>(*this);
   spaceInventory->setId(0);
   spaceInventory->initialize();
   spaceInventory->insertInterval(0, SpaceInventorySegment::rootPage, SpaceInventorySegment::rootPage);
   segmentInventory = std::make_unique<SegmentInventorySegment>(*this);
   segmentInventory->setId(1);
   spaceInventory->insertInterval(1, SegmentInventorySegment::inventoryPage, SegmentInventorySegment::inventoryPage);
   segmentInventory->registerSegment(spaceInventoryKind, spaceInventoryKind);
   segmentInventory->registerSegment(segmentInventoryKind, segmentInventoryKind);
}

// Defined here, where the inventory types are complete, because unique_ptr needs the full type to
// delete its object.
SegmentManager::~SegmentManager() = default;

std::unique_ptr<TempSegment> SegmentManager::createTempSegment(uint32_t tag) {
   auto segment = std::make_unique<TempSegment>(*this);
   segment->setId(segmentInventory->registerSegment(tempSegmentKind, tag));
   return segment;
}

void SegmentManager::dropSegment(std::unique_ptr<TempSegment> segment) {
   // The pages go back before the entry is freed, so no new segment can get this id while
   // intervals are still stored under it.
   spaceInventory->releaseSegment(segment->getId());
   segmentInventory->unregisterSegment(segment->getId());
}

}
