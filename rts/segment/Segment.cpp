// Loading a segment's free block and handing out its pages.
#include "rts/segment/Segment.hpp"

#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentInventorySegment.hpp"
#include "rts/segment/SegmentManager.hpp"
#include "rts/segment/SpaceInventorySegment.hpp"

namespace norda {

Segment::~Segment() = default;

uint32_t Segment::load() {
   SegmentInventorySegment& inventory = owner->getSegmentInventory();
   std::tie(freeBlockStart, freeBlockCount) = inventory.readFreeBlock(id);
   freePageListHead = inventory.readFreePageListHead(id);
   return freePageListHead;
}

PageGuard Segment::allocatePage() {
   SegmentInventorySegment& inventory = owner->getSegmentInventory();
   if (freePageListHead != 0) {
      PageGuard page = PageGuard::write(owner->getBufferManager(), owner->getPartition(), freePageListHead);
      uint32_t next = page::read32(page.data() + page::nextOffset);
      inventory.writeFreePageListHead(id, next);
      freePageListHead = next;
      return page;
   }
   if (freeBlockCount == 0) {
      auto extent = owner->getSpaceInventory().allocateExtent(id, 1);
      freeBlockStart = extent.first;
      freeBlockCount = extent.count;
   }
   PageGuard page = PageGuard::write(owner->getBufferManager(), owner->getPartition(), freeBlockStart);
   inventory.writeFreeBlock(id, freeBlockStart + 1, freeBlockCount - 1);
   ++freeBlockStart;
   --freeBlockCount;
   return page;
}

}
