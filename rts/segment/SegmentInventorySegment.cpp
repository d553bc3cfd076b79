// Registering segments and keeping their free blocks and released-page lists on the segment inventory page.
#include "rts/segment/SegmentInventorySegment.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentInventoryActions.hpp"
#include "rts/segment/SegmentManager.hpp"

#include <cstring>

namespace norda {

using namespace segmentinventory;

namespace {

constexpr const char* modulePath = "rts/segment/SegmentInventorySegment";

uint32_t entryWord(const uint8_t* page, uint32_t segmentId, uint32_t word) {
   return page::read32(page + entryOffset(segmentId) + 4 * word);
}

}

uint32_t SegmentInventorySegment::registerSegment(uint32_t kind, uint32_t tag) {
   PageGuard guard = PageGuard::write(owner->getBufferManager(), owner->getPartition(), inventoryPage);
   uint32_t found = 0;
   while (found < entryCount && entryWord(guard.data(), found, 0) != 0) ++found;
   if (found == entryCount) throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A segment overflowed."));
   uint8_t oldBytes[entrySize], newBytes[entrySize] = {};
   std::memcpy(oldBytes, guard.data() + entryOffset(found), entrySize);
   page::write32(newBytes, kind);
   page::write32(newBytes + 4, tag);
   guard.apply(InitializeEntry(found, {oldBytes, entrySize}, {newBytes, entrySize}));
   return found;
}

void SegmentInventorySegment::updateWord(uint32_t segmentId, uint32_t word, uint32_t value) {
   PageGuard guard = PageGuard::write(owner->getBufferManager(), owner->getPartition(), inventoryPage);
   guard.apply(UpdateInventory(segmentId, word, entryWord(guard.data(), segmentId, word), value));
}

void SegmentInventorySegment::unregisterSegment(uint32_t segmentId) {
   updateWord(segmentId, 0, 0);
}

std::pair<uint32_t, uint32_t> SegmentInventorySegment::readFreeBlock(uint32_t segmentId) {
   PageGuard guard = PageGuard::read(owner->getBufferManager(), owner->getPartition(), inventoryPage);
   return {entryWord(guard.data(), segmentId, 2), entryWord(guard.data(), segmentId, 3)};
}

void SegmentInventorySegment::writeFreeBlock(uint32_t segmentId, uint32_t start, uint32_t count) {
   PageGuard guard = PageGuard::write(owner->getBufferManager(), owner->getPartition(), inventoryPage);
   guard.apply(UpdateFreeBlock(segmentId, entryWord(guard.data(), segmentId, 2), entryWord(guard.data(), segmentId, 3), start, count));
}

uint32_t SegmentInventorySegment::readFreePageListHead(uint32_t segmentId) {
   PageGuard guard = PageGuard::read(owner->getBufferManager(), owner->getPartition(), inventoryPage);
   return entryWord(guard.data(), segmentId, 4);
}

void SegmentInventorySegment::writeFreePageListHead(uint32_t segmentId, uint32_t page) {
   updateWord(segmentId, 4, page);
}

}
