// Redo, undo and serialised form of the space inventory's log actions.
#include "rts/segment/SpaceInventoryActions.hpp"

#include "rts/segment/PageBytes.hpp"
#include "rts/segment/Segment.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

using namespace spaceinventory;

namespace {

// Applies logged changes of tree nodes and free runs to a page's bytes, forwards in redo and
// backwards in undo. The registrations tie each action class to its number within the segment
// kind. The actions work from stored positions and values without searching or checking, so redo
// needs the page as it was just before the change and undo as it was just after. Inserting and
// deleting a leaf entry share two helpers, which makes each the mirror of the other.
const LogActionRegistration<BuildInnerNode> buildInnerNode(spaceInventoryKind, 0);
const LogActionRegistration<ShrinkInnerNode> shrinkInnerNode(spaceInventoryKind, 1);
const LogActionRegistration<InsertInnerInterval> insertInnerInterval(spaceInventoryKind, 2);
const LogActionRegistration<UpdateInnerNext> updateInnerNext(spaceInventoryKind, 3);
const LogActionRegistration<BuildLeafNode> buildLeafNode(spaceInventoryKind, 4);
const LogActionRegistration<ShrinkLeafNode> shrinkLeafNode(spaceInventoryKind, 5);
const LogActionRegistration<InsertLeafInterval> insertLeafInterval(spaceInventoryKind, 6);
const LogActionRegistration<DeleteLeafInterval> deleteLeafInterval(spaceInventoryKind, 7);
const LogActionRegistration<UpdateLeafInterval> updateLeafInterval(spaceInventoryKind, 8);
const LogActionRegistration<UpdateFreePage> updateFreePage(spaceInventoryKind, 9);

constexpr uint32_t pageBytes = 16384;

uint32_t nodeCount(const uint8_t* page) { return page::read32(page + countOffset); }
void setCount(uint8_t* page, uint32_t value) { page::write32(page + countOffset, value); }

uint8_t* innerEntry(uint8_t* page, uint32_t position) { return page + entriesOffset + innerEntrySize * position; }
uint8_t* leafEntry(uint8_t* page, uint32_t position) { return page + entriesOffset + leafEntrySize * position; }

// The child of the inner entry at position, or the upper child when position is the count.
void setChildAt(uint8_t* page, uint32_t position, uint32_t child) {
   page::write32(position == nodeCount(page) ? page + upperOffset : innerEntry(page, position) + 12, child);
}

void copyEntries(uint8_t* page, ByteString entries) {
   // memcpy needs valid pointers even for length 0, so an empty node skips it. The cap of 16384 -
   // 20 = 16364 bytes keeps the copy inside the page.
   if (entries.length != 0) std::memcpy(page + entriesOffset, entries.data, std::min(entries.length, pageBytes - entriesOffset));
}

// Opens a gap of one entry at position by moving the entries from there one place up.
void openGap(uint8_t* entries, uint32_t entrySize, uint32_t position, uint32_t count) {
   // count is the number before the insertion. With 5 entries and position 2, entries 2 to 4 move
   // to 3 to 5; position 5 moves nothing. The ranges overlap, hence memmove.
   std::memmove(entries + entrySize * (position + 1), entries + entrySize * position, entrySize * (count - position));
}

// Closes the gap at position by moving the entries after it one place down.
void closeGap(uint8_t* entries, uint32_t entrySize, uint32_t position, uint32_t count) {
   // position must be below count, or the unsigned subtraction wraps. With 5 entries and position
   // 2, entries 3 and 4 move to 2 and 3.
   std::memmove(entries + entrySize * position, entries + entrySize * (position + 1), entrySize * (count - position - 1));
}

void writeLeafEntry(uint8_t* page, uint32_t position, uint32_t segmentId, uint32_t start, uint32_t end) {
   uint8_t* entry = leafEntry(page, position);
   page::write32(entry, segmentId);
   page::write32(entry + 4, start);
   page::write32(entry + 8, end);
}

// The gap is opened with the old count, so the count is raised last. The leaf must have room for
// one more entry.
void insertLeaf(uint8_t* page, uint32_t position, uint32_t segmentId, uint32_t start, uint32_t end) {
   openGap(page + entriesOffset, leafEntrySize, position, nodeCount(page));
   writeLeafEntry(page, position, segmentId, start, end);
   setCount(page, nodeCount(page) + 1);
}

// The removed entry is overwritten or left past the count, so DeleteLeafInterval carries its
// values for undo.
void deleteLeaf(uint8_t* page, uint32_t position) {
   closeGap(page + entriesOffset, leafEntrySize, position, nodeCount(page));
   setCount(page, nodeCount(page) - 1);
}

}

void BuildInnerNode::redo(uint8_t* page) const {
   page::write32(page + linkOffset, link);
   page::write32(page + countOffset, count);
   // This also decides the kind of the page: when a root leaf is split, the child's page number
   // replaces the leaf marker here.
   page::write32(page + upperOffset, upper);
   copyEntries(page, entries);
}

// The action carries no earlier contents, so it has nothing to restore.
void BuildInnerNode::undo(uint8_t*) const {}

// Entries past the new count stay in the page, so undo gets them back by restoring the count.
void ShrinkInnerNode::redo(uint8_t* page) const {
   page::write32(page + linkOffset, newLink);
   page::write32(page + countOffset, newCount);
   page::write32(page + upperOffset, newUpper);
}

void ShrinkInnerNode::undo(uint8_t* page) const {
   page::write32(page + linkOffset, oldLink);
   page::write32(page + countOffset, oldCount);
   page::write32(page + upperOffset, oldUpper);
}

void InsertInnerInterval::redo(uint8_t* page) const {
   openGap(page + entriesOffset, innerEntrySize, position, nodeCount(page));
   uint8_t* entry = innerEntry(page, position);
   page::write32(entry, segmentId);
   page::write32(entry + 4, start);
   page::write32(entry + 8, end);
   page::write32(entry + 12, child);
   setCount(page, nodeCount(page) + 1);
   // The count is raised first because setChildAt compares the position with it. After an
   // insertion at the end, position + 1 equals the new count and the right child goes to upper.
   setChildAt(page, position + 1, rightChild);
}

void InsertInnerInterval::undo(uint8_t* page) const {
   closeGap(page + entriesOffset, innerEntrySize, position, nodeCount(page));
   setCount(page, nodeCount(page) - 1);
   // A split leaves the lower half in its old page, so the entry that moves back to position, or
   // upper, pointed to child before the insertion.
   setChildAt(page, position, child);
}

void UpdateInnerNext::redo(uint8_t* page) const {
   page::write32(page + linkOffset, newLink);
}

void UpdateInnerNext::undo(uint8_t* page) const {
   page::write32(page + linkOffset, oldLink);
}

void BuildLeafNode::redo(uint8_t* page) const {
   page::write32(page + linkOffset, link);
   page::write32(page + countOffset, count);
   page::write32(page + upperOffset, leafMarker);
   copyEntries(page, entries);
}

void BuildLeafNode::undo(uint8_t*) const {}

// The upper field is not touched, so the page stays a leaf.
void ShrinkLeafNode::redo(uint8_t* page) const {
   page::write32(page + linkOffset, newLink);
   page::write32(page + countOffset, newCount);
}

void ShrinkLeafNode::undo(uint8_t* page) const {
   page::write32(page + linkOffset, oldLink);
   page::write32(page + countOffset, oldCount);
}

void InsertLeafInterval::redo(uint8_t* page) const {
   insertLeaf(page, position, segmentId, start, end);
}

void InsertLeafInterval::undo(uint8_t* page) const {
   deleteLeaf(page, position);
}

void DeleteLeafInterval::redo(uint8_t* page) const {
   deleteLeaf(page, position);
}

void DeleteLeafInterval::undo(uint8_t* page) const {
   insertLeaf(page, position, segmentId, start, end);
}

// The entry keeps its position, so the new interval must still sort between its neighbours.
void UpdateLeafInterval::redo(uint8_t* page) const {
   page::write32(leafEntry(page, position) + 4, newStart);
   page::write32(leafEntry(page, position) + 8, newEnd);
}

void UpdateLeafInterval::undo(uint8_t* page) const {
   page::write32(leafEntry(page, position) + 4, oldStart);
   page::write32(leafEntry(page, position) + 8, oldEnd);
}

void UpdateFreePage::redo(uint8_t* page) const {
   page::write32(page + page::nextOffset, newNext);
   page::write32(page + runCountOffset, newCount);
}

void UpdateFreePage::undo(uint8_t* page) const {
   page::write32(page + page::nextOffset, oldNext);
   page::write32(page + runCountOffset, oldCount);
}

}
