// Redo, undo and serialised form of the segment inventory's log actions.
#include "rts/segment/SegmentInventoryActions.hpp"

#include "rts/segment/PageBytes.hpp"
#include "rts/segment/Segment.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

using namespace segmentinventory;

namespace {

const LogActionRegistration<InitializeEntry> initializeEntry(segmentInventoryKind, 0);
const LogActionRegistration<UpdateInventory> updateInventory(segmentInventoryKind, 1);
const LogActionRegistration<UpdateFreeBlock> updateFreeBlock(segmentInventoryKind, 2);
const LogActionRegistration<UpdateFreePageList> updateFreePageList(segmentInventoryKind, 3);

}

void InitializeEntry::redo(uint8_t* page) const {
   std::memcpy(page + entryOffset(entry), newBytes.data, std::min(newBytes.length, entrySize));
}

void InitializeEntry::undo(uint8_t* page) const {
   std::memcpy(page + entryOffset(entry), oldBytes.data, std::min(oldBytes.length, entrySize));
}

void UpdateInventory::redo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 4 * word, newValue);
}

void UpdateInventory::undo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 4 * word, oldValue);
}

void UpdateFreeBlock::redo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 8, newStart);
   page::write32(page + entryOffset(entry) + 12, newCount);
}

void UpdateFreeBlock::undo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 8, oldStart);
   page::write32(page + entryOffset(entry) + 12, oldCount);
}

void UpdateFreePageList::redo(uint8_t* page) const {
   page::write32(page + page::nextOffset, newNext);
}

void UpdateFreePageList::undo(uint8_t* page) const {
   page::write32(page + page::nextOffset, oldNext);
}

}
