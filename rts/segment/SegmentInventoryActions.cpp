// Redo, undo and serialised form of the segment inventory's log actions.
#include "rts/segment/SegmentInventoryActions.hpp"

#include "rts/segment/PageBytes.hpp"
#include "rts/segment/Segment.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

using logfield::get;
using logfield::put;
using namespace segmentinventory;

namespace {

const LogActionRegistration<InitializeEntry> initializeEntry(segmentInventoryKind, 0);
const LogActionRegistration<UpdateInventory> updateInventory(segmentInventoryKind, 1);
const LogActionRegistration<UpdateFreeBlock> updateFreeBlock(segmentInventoryKind, 2);
const LogActionRegistration<UpdateFreePageList> updateFreePageList(segmentInventoryKind, 3);

}

uint8_t* InitializeEntry::serialize(uint8_t* out) const {
   return put(put(put(out, entry), oldBytes), newBytes);
}

const uint8_t* InitializeEntry::deserialize(const uint8_t* in) {
   return get(get(get(in, entry), oldBytes), newBytes);
}

void InitializeEntry::redo(uint8_t* page) const {
   std::memcpy(page + entryOffset(entry), newBytes.data, std::min(newBytes.length, entrySize));
}

void InitializeEntry::undo(uint8_t* page) const {
   std::memcpy(page + entryOffset(entry), oldBytes.data, std::min(oldBytes.length, entrySize));
}

uint8_t* UpdateInventory::serialize(uint8_t* out) const {
   return put(put(put(put(out, entry), word), oldValue), newValue);
}

const uint8_t* UpdateInventory::deserialize(const uint8_t* in) {
   return get(get(get(get(in, entry), word), oldValue), newValue);
}

void UpdateInventory::redo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 4 * word, newValue);
}

void UpdateInventory::undo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 4 * word, oldValue);
}

uint8_t* UpdateFreeBlock::serialize(uint8_t* out) const {
   return put(put(put(put(put(out, entry), oldStart), oldCount), newStart), newCount);
}

const uint8_t* UpdateFreeBlock::deserialize(const uint8_t* in) {
   return get(get(get(get(get(in, entry), oldStart), oldCount), newStart), newCount);
}

void UpdateFreeBlock::redo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 8, newStart);
   page::write32(page + entryOffset(entry) + 12, newCount);
}

void UpdateFreeBlock::undo(uint8_t* page) const {
   page::write32(page + entryOffset(entry) + 8, oldStart);
   page::write32(page + entryOffset(entry) + 12, oldCount);
}

uint8_t* UpdateFreePageList::serialize(uint8_t* out) const {
   return put(put(out, oldNext), newNext);
}

const uint8_t* UpdateFreePageList::deserialize(const uint8_t* in) {
   return get(get(in, oldNext), newNext);
}

void UpdateFreePageList::redo(uint8_t* page) const {
   page::write32(page + page::nextOffset, newNext);
}

void UpdateFreePageList::undo(uint8_t* page) const {
   page::write32(page + page::nextOffset, oldNext);
}

}
