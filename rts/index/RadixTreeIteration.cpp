// Ordered iteration over the keys of a radix tree below a prefix, with an explicit stack of frames, and the
// tree's persisted form.
#include "rts/index/RadixTreeIndex.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

using Node = RadixTreeIndex::Node;
using Node4 = RadixTreeIndex::Node4;
using Node16 = RadixTreeIndex::Node16;
using Node48 = RadixTreeIndex::Node48;
using Node256 = RadixTreeIndex::Node256;

namespace {

// Must equal the length of Iterator::inlineFrames: pushFrame sizes the first heap array from this
// number but copies sizeof(inlineFrames) bytes into it.
constexpr uint32_t inlineFrameCount = 64;

// Needs a stackDepth of at least 1. The reference goes stale when pushFrame moves the frames.
RadixTreeIndex::IteratorEntry& topFrame(RadixTreeIndex::Iterator& iterator) noexcept {
   return iterator.frameStack[iterator.stackDepth - 1];
}

Node* wordOf(const RadixTreeIndex::IteratorEntry& frame) noexcept { return reinterpret_cast<Node*>(frame.node); }

// Where a cursor starts: the first child moving forward, the last one moving backward.
int32_t startCursor(const Node* word, bool forward) noexcept {
   if (forward || RadixTreeIndex::isLeaf(word)) return 0;
   // The larger two types are walked by key byte, so they start at 255; a smaller node with 3
   // children starts at child 2.
   return word->type >= 2 ? 255 : word->count - 1;
}

// Calls visit(byte, child word) for the children of a node in ascending byte order.
template <class Visitor>
void forEachChild(Node* node, Visitor&& visit) {
   switch (node->type) {
      case 0: {
         auto* node4 = static_cast<Node4*>(node);
         for (uint32_t i = 0; i < node->count; ++i) visit(node4->keys[i], node4->children[i]);
         return;
      }
      case 1: {
         auto* node16 = static_cast<Node16*>(node);
         // Undoes the flipped top bit, so a stored 0xC1 is visited as 0x41.
         for (uint32_t i = 0; i < node->count; ++i) visit(static_cast<uint8_t>(node16->keys[i] ^ 0x80), node16->children[i]);
         return;
      }
      case 2: {
         auto* node48 = static_cast<Node48*>(node);
         for (uint32_t b = 0; b < 256; ++b)
            if (node48->childIndex[b] != 255) visit(static_cast<uint8_t>(b), node48->children[node48->childIndex[b]]);
         return;
      }
      default: {
         auto* node256 = static_cast<Node256*>(node);
         for (uint32_t b = 0; b < 256; ++b)
            if (node256->children[b]) visit(static_cast<uint8_t>(b), node256->children[b]);
      }
   }
}

// Storing the child count less one fits 256 children into a byte and leaves 0 free for a leaf.
// This relies on inner nodes having at least two children, as one with a single child would read
// back as a leaf.
uint8_t kindByte(const Node* word) noexcept { return RadixTreeIndex::isLeaf(word) ? 0 : static_cast<uint8_t>(word->count - 1); }

}

// The cursor names the next candidate, not the child last returned. At the end it rests at count
// or 256, so further calls keep giving null.
Node* Node::iteratorNext(Iterator& iterator) {
   int32_t& cursor = topFrame(iterator).position;
   switch (type) {
      case 0:
      case 1: {
         if (cursor >= count) return nullptr;
         Node** children = type == 0 ? static_cast<Node4*>(this)->children : static_cast<Node16*>(this)->children;
         return children[cursor++];
      }
      case 2: {
         auto* node = static_cast<Node48*>(this);
         while (cursor < 256) {
            uint8_t index = node->childIndex[cursor++];
            if (index != 255) return node->children[index];
         }
         return nullptr;
      }
      default: {
         auto* node = static_cast<Node256*>(this);
         while (cursor <= 255)
            if (Node* child = node->children[cursor++]) return child;
         return nullptr;
      }
   }
}

// Ends with the cursor at -1, hence its signed type. The cursor must come from a backward start or
// step; one left by a forward walk already stands beyond the child last returned.
Node* Node::iteratorPrev(Iterator& iterator) {
   int32_t& cursor = topFrame(iterator).position;
   switch (type) {
      case 0:
      case 1: {
         if (cursor < 0) return nullptr;
         Node** children = type == 0 ? static_cast<Node4*>(this)->children : static_cast<Node16*>(this)->children;
         return children[cursor--];
      }
      case 2: {
         auto* node = static_cast<Node48*>(this);
         while (cursor >= 0) {
            uint8_t index = node->childIndex[cursor--];
            if (index != 255) return node->children[index];
         }
         return nullptr;
      }
      default: {
         auto* node = static_cast<Node256*>(this);
         while (cursor >= 0)
            if (Node* child = node->children[cursor--]) return child;
         return nullptr;
      }
   }
}

// Stores first and grows afterwards, so a free slot exists on entry. The 64th inline frame raises
// stackDepth to 64, which moves the frames to a heap array of 128; the 128th doubles that to 256.
void RadixTreeIndex::pushFrame(Iterator& iterator, Node* word, bool forward) {
   iterator.frameStack[iterator.stackDepth++] = {reinterpret_cast<uint64_t>(word), startCursor(word, forward)};
   bool inlineFrames = iterator.frameStack == iterator.inlineFrames;
   uint64_t capacity = inlineFrames ? inlineFrameCount : iterator.stackCapacity;
   if (iterator.stackDepth < capacity) return;
   if (inlineFrames) {
      auto* frames = static_cast<IteratorEntry*>(allocateMemory(2 * inlineFrameCount * sizeof(IteratorEntry)));
      std::memcpy(frames, iterator.inlineFrames, sizeof(iterator.inlineFrames));
      iterator.frameStack = frames;
      iterator.stackCapacity = 2 * inlineFrameCount;
   } else {
      iterator.frameStack = static_cast<IteratorEntry*>(reallocateMemory(iterator.frameStack, 2 * capacity * sizeof(IteratorEntry)));
      iterator.stackCapacity = 2 * capacity;
   }
}

// Walks depth first; the leaf returned last stays on top until the next call. Take a Node4 root
// with two leaves, moving forward: after the first leaf the root's cursor is 1, so the next call
// pops that leaf, pushes child 1 and returns it. The call after that finds cursor 2 equal to
// count, pops the root and returns false.
template <bool forward>
bool RadixTreeIndex::step(Iterator& iterator) {
   if (!iterator.stackDepth) return false;
   // An inner node on top is kept, since position leaves one there for the first step.
   if (RadixTreeIndex::isLeaf(wordOf(topFrame(iterator))) && !--iterator.stackDepth) return false;
   while (iterator.stackDepth) {
      Node* word = wordOf(topFrame(iterator));
      if (RadixTreeIndex::isLeaf(word)) {
         iterator.value = RadixTreeIndex::tupleIdOf(word);
         return true;
      }
      Node* child = forward ? word->iteratorNext(iterator) : word->iteratorPrev(iterator);
      if (!child) {
         --iterator.stackDepth;
         continue;
      }
      pushFrame(iterator, child, forward);
   }
   return false;
}

bool RadixTreeIndex::iteratorNext(Iterator& iterator) { return step<true>(iterator); }

bool RadixTreeIndex::iteratorPrev(Iterator& iterator) { return step<false>(iterator); }

// Overwrites frameStack without reading it, so raw storage will do, but an iterator whose frames
// are on the heap must go through freeIterator first.
template <bool forward>
bool RadixTreeIndex::position(uint8_t* key, uint32_t length, Iterator& iterator) {
   Node* word = lookupPrefix(key, 0, length, this);
   iterator.frameStack = iterator.inlineFrames;
   iterator.stackDepth = 0;
   if (!word) return false;
   iterator.stackDepth = 1;
   iterator.inlineFrames[0] = {reinterpret_cast<uint64_t>(word), startCursor(word, forward)};
   // A leaf is answered here because step would take it for one already returned and pop it.
   if (isLeaf(word)) {
      iterator.value = tupleIdOf(word);
      return true;
   }
   return step<forward>(iterator);
}

bool RadixTreeIndex::lookupPrefixMin(uint8_t* key, uint32_t length, Iterator& iterator) {
   return position<true>(key, length, iterator);
}

bool RadixTreeIndex::lookupPrefixMax(uint8_t* key, uint32_t length, Iterator& iterator) {
   return position<false>(key, length, iterator);
}

// Leaves stackDepth as it was, so the iterator must be positioned again before another step.
void RadixTreeIndex::freeIterator(Iterator& iterator) noexcept {
   if (iterator.frameStack != iterator.inlineFrames) freeMemory(iterator.frameStack);
   iterator.frameStack = iterator.inlineFrames;
}

void RadixTreeIndex::getCounts(Node* node, uint64_t& innerNodes, uint64_t& leaves, uint64_t& children) const {
   if (!node) return;
   if (isLeaf(node)) {
      ++leaves;
      return;
   }
   ++innerNodes;
   children += node->count;
   forEachChild(node, [&](uint8_t, Node* child) { getCounts(child, innerNodes, leaves, children); });
}

bool RadixTreeIndex::leavesBelow(Node* node, uint64_t tupleCount) {
   if (!node) return true;
   if (isLeaf(node)) return tupleIdOf(node) < tupleCount;
   bool below = true;
   // After the first failing leaf the && skips the recursion into the remaining siblings.
   forEachChild(node, [&](uint8_t, Node* child) { below = below && leavesBelow(child, tupleCount); });
   return below;
}

void RadixTreeIndex::checkPayloads(uint64_t tupleCount) const {
   if (!leavesBelow(root, tupleCount)) RuntimeException::throwDatabasePhysicallyCorrupted("RadixTreeIndex.Payload");
}

uint64_t RadixTreeIndex::writtenSize() const {
   uint64_t innerNodes = 0, leaves = 0, children = 0;
   getCounts(root, innerNodes, leaves, children);
   // Child words number one less than leaves and inner nodes together, so one of the two bytes per
   // child (kind and key) is charged to the leaf or node itself: 8 + 1 per leaf and at most 4 + 9
   // + 1 per inner node, for which 15 are allowed. A Node4 root with two leaves and no prefix
   // gives 16 + 18 + 15 + 2 = 51, of which 33 bytes are used.
   return 16 + 9 * entryCount + 15 * innerNodes + children;
}

// A node's form is its children's kinds, their key bytes, the subtrees and last its own path;
// readNode depends on this order.
void RadixTreeIndex::writeNode(Node* node, ObjectStoreWriter& writer) const {
   if (isLeaf(node)) {
      writer.write64(tupleIdOf(node));
      return;
   }
   forEachChild(node, [&](uint8_t, Node* child) {
      uint8_t kind = kindByte(child);
      writer.write(&kind, 1);
   });
   forEachChild(node, [&](uint8_t byte, Node*) { writer.write(&byte, 1); });
   forEachChild(node, [&](uint8_t, Node* child) { writeNode(child, writer); });
   writer.write32(node->prefixLength);
   // A path can be longer than the nine bytes a node keeps: length 12 is written as 12 followed by
   // nine bytes.
   writer.write(node->prefix, std::min<uint32_t>(node->prefixLength, 9));
}

void RadixTreeIndex::write(ObjectStoreWriter& writer) const {
   uint64_t start = writer.getPosition();
   uint64_t size = writtenSize();
   writer.write64(entryCount);
   // An empty tree has a null root, which kindByte would dereference.
   if (entryCount) {
      uint8_t kind = kindByte(root);
      writer.write(&kind, 1);
      writeNode(root, writer);
   }
   // The subtraction is unsigned, so writtenSize must not fall below the bytes written above.
   writer.writeZero(size - (writer.getPosition() - start));
}

uint64_t RadixTreeIndex::readNode(ObjectStoreReader& reader, Node** slot, uint32_t childCount) {
   // A count of 1 stands for a leaf, whose kind byte is 0. Checking the tuple id's range is left
   // to checkPayloads.
   if (childCount == 1) {
      uint64_t tupleId;
      reader.read64(tupleId);
      *slot = leafWord(tupleId);
      return 1;
   }
   // The count is a stored byte plus one, so 256 entries are enough for whatever the stream holds.
   uint8_t kinds[256];
   uint8_t keys[256];
   reader.read(kinds, childCount);
   reader.read(keys, childCount);
   // Key bytes rise strictly in the stored form; anything else would overwrite children.
   for (uint32_t i = 1; i < childCount; ++i)
      if (keys[i] <= keys[i - 1]) RuntimeException::throwDatabasePhysicallyCorrupted("RadixTreeIndex.Node");
   // The type is not stored but follows from the count: 16 children make a Node16, 17 a Node48 and
   // 49 a Node256.
   Node* node;
   if (childCount <= 4) {
      Node4* n = allocNode4();
      std::memcpy(n->keys, keys, childCount);
      node = n;
   } else if (childCount <= 16) {
      Node16* n = allocNode16();
      for (uint32_t i = 0; i < childCount; ++i) n->keys[i] = keys[i] ^ 0x80;
      node = n;
   } else if (childCount <= 48) {
      Node48* n = allocNode48();
      for (uint32_t i = 0; i < childCount; ++i) n->childIndex[keys[i]] = static_cast<uint8_t>(i);
      node = n;
   } else {
      Node256* n = allocNode256();
      std::memset(n->children, 0, sizeof(n->children));
      node = n;
   }
   // The smaller three types fill children densely in key order, while a Node256 is addressed by
   // the key byte itself.
   auto childSlot = [&](uint32_t i) -> Node** {
      switch (node->type) {
         case 0: return &static_cast<Node4*>(node)->children[i];
         case 1: return &static_cast<Node16*>(node)->children[i];
         case 2: return &static_cast<Node48*>(node)->children[i];
         default: return &static_cast<Node256*>(node)->children[keys[i]];
      }
   };
   uint64_t leaves = 0;
   for (uint32_t i = 0; i < childCount; ++i) {
      *childSlot(i) = nullptr;
      leaves += readNode(reader, childSlot(i), kinds[i] + 1u);
   }
   node->count = static_cast<uint16_t>(childCount);
   *slot = node;
   reader.read32(node->prefixLength);
   reader.read(node->prefix, std::min<uint32_t>(node->prefixLength, 9));
   return leaves;
}

void RadixTreeIndex::read(ObjectStoreReader& reader) {
   clear();
   try {
      uint64_t count = reader.read64Bounded(maxEntryCount, "RadixTreeIndex.EntryCount");
      entryCount = count;
      if (!count) return;
      uint8_t kind;
      reader.read(&kind, 1);
      // Adding 1u widens the kind, so 255 becomes 256 instead of wrapping. The stored count is
      // compared with the leaves found because entryCount was taken from the stream.
      if (readNode(reader, &root, kind + 1u) != count) RuntimeException::throwDatabasePhysicallyCorrupted("RadixTreeIndex.EntryCount");
   } catch (...) {
      clear();
      throw;
   }
}

}
