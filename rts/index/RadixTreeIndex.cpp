// The radix tree index: searches along compressed paths, inserts that split leaves and paths, nodes that
// grow and shrink between their four sizes, and erasures that collapse single-child nodes.
#include "rts/index/RadixTreeIndex.hpp"

#include "infra/osdep/Memory.hpp"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace norda {

template class PoolBase<StructPool<RadixTreeIndex::Node4>, RadixTreeIndex::Node4, std::allocator<uint8_t>>;
template class PoolBase<StructPool<RadixTreeIndex::Node16>, RadixTreeIndex::Node16, std::allocator<uint8_t>>;
template class PoolBase<StructPool<RadixTreeIndex::Node48>, RadixTreeIndex::Node48, std::allocator<uint8_t>>;
template class PoolBase<StructPool<RadixTreeIndex::Node256>, RadixTreeIndex::Node256, std::allocator<uint8_t>>;

using Node = RadixTreeIndex::Node;
using Node4 = RadixTreeIndex::Node4;
using Node16 = RadixTreeIndex::Node16;
using Node48 = RadixTreeIndex::Node48;
using Node256 = RadixTreeIndex::Node256;

// The folded key of one tuple, in a stack buffer or in the block the fold-key callback allocated.
class FoldedKey {
   public:
   FoldedKey(const RadixTreeIndex& index, uint64_t tupleId) {
      uint8_t* buffer = local;
      // Keys too long for the local buffer get a heap block, its size rounded up to a multiple of
      // 16, such as 100 to 112.
      if (index.keyLength > RadixTreeIndex::maxKeyLength)
         buffer = heap = static_cast<uint8_t*>(allocateMemory((uint64_t{index.keyLength} + 15) & ~uint64_t{15}));
      try {
         bytes = index.foldKey(index.partition, tupleId, buffer);
      } catch (...) {
         // The destructor does not run for a constructor that throws, so the block is freed here.
         freeMemory(heap);
         throw;
      }
      // A pointer other than the buffer is a block from the callback, which this object now owns.
      // For a long key both heap and foreign can be set, and the destructor frees both.
      if (bytes != buffer) foreign = bytes;
   }
   ~FoldedKey() {
      freeMemory(foreign);
      freeMemory(heap);
   }
   // A copy would free the same blocks twice, and its bytes could point into the local buffer of
   // the other object.
   FoldedKey(const FoldedKey&) = delete;
   FoldedKey& operator=(const FoldedKey&) = delete;

   uint8_t operator[](uint32_t i) const noexcept { return bytes[i]; }
   const uint8_t* data() const noexcept { return bytes; }

   private:
   alignas(16) uint8_t local[RadixTreeIndex::maxKeyLength];
   uint8_t* heap = nullptr;
   uint8_t* foreign = nullptr;
   uint8_t* bytes;
};

namespace {

// The lanes of the first count stored keys of a Node16.
uint32_t laneMask(const Node16* node) noexcept { return (uint32_t{1} << node->count) - 1; }

__m128i storedKeys(const Node16* node) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(node->keys)); }

// The slot of the child for byte b, or null when there is none.
Node** findChild(Node* node, uint8_t b) noexcept {
   switch (node->type) {
      case 0: {
         auto* n = static_cast<Node4*>(node);
         for (uint32_t i = 0; i < n->count; ++i)
            if (n->keys[i] == b) return &n->children[i];
         return nullptr;
      }
      case 1: {
         auto* n = static_cast<Node16*>(node);
         // Node16 stores its key bytes with the top bit flipped, so the searched byte is flipped
         // too.
         __m128i equal = _mm_cmpeq_epi8(_mm_set1_epi8(static_cast<char>(b ^ 0x80)), storedKeys(n));
         // Lanes from count on hold zeros or leftovers and must not match: a zero lane would equal
         // the flipped byte 0x80. With 3 children the lane mask is 0b111.
         uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(equal)) & laneMask(n);
         return mask ? &n->children[__builtin_ctz(mask)] : nullptr;
      }
      case 2: {
         auto* n = static_cast<Node48*>(node);
         // childIndex maps a byte to a position in children, and 255 stands for no child.
         return n->childIndex[b] == 255 ? nullptr : &n->children[n->childIndex[b]];
      }
      default: {
         auto* n = static_cast<Node256*>(node);
         return n->children[b] ? &n->children[b] : nullptr;
      }
   }
}

// Compares a path of 1 to 8 bytes with its stored bytes.
bool shortPathMatches(const Node* node, const uint8_t* key, uint32_t depth) noexcept {
   // Valid only while the whole path is stored in the node, so callers send longer paths to
   // prefixMismatch.
   return std::memcmp(node->prefix, key + depth, node->prefixLength) == 0;
}

}

RadixTreeIndex::RadixTreeIndex(void* partition, uint32_t keyLength, FoldKey foldKey) noexcept {
   init(partition, keyLength, foldKey);
}

RadixTreeIndex::~RadixTreeIndex() { destroy(); }

void RadixTreeIndex::init(void* partition, uint32_t keyLength, FoldKey foldKey) noexcept {
   node4Pool.reset();
   node16Pool.reset();
   node48Pool.reset();
   node256Pool.reset();
   this->foldKey = foldKey;
   this->partition = partition;
   this->keyLength = keyLength;
   root = nullptr;
   entryCount = 0;
}

// No tree walk is needed, since leaves are words inside their parents and the nodes all come from
// these four pools. root keeps its old value, so init must run before the index is used again.
void RadixTreeIndex::destroy() noexcept {
   node256Pool.freeAll();
   node48Pool.freeAll();
   node16Pool.freeAll();
   node4Pool.freeAll();
}

// The callback, partition and key length stay, so the index can be filled again at once.
void RadixTreeIndex::clear() noexcept {
   node4Pool.freeAll();
   node16Pool.freeAll();
   node48Pool.freeAll();
   node256Pool.freeAll();
   root = nullptr;
   entryCount = 0;
}

// Only the header is zeroed, which gives type 0, no children and an empty path. Keys and children
// stay unset, so nothing may read them from count on.
Node4* RadixTreeIndex::allocNode4() {
   Node4* node = node4Pool.allocRecord();
   std::memset(static_cast<Node*>(node), 0, sizeof(Node));
   return node;
}

Node16* RadixTreeIndex::allocNode16() {
   Node16* node = node16Pool.allocRecord();
   std::memset(static_cast<Node*>(node), 0, sizeof(Node));
   node->type = 1;
   std::memset(node->keys, 0, sizeof(node->keys));
   return node;
}

Node48* RadixTreeIndex::allocNode48() {
   Node48* node = node48Pool.allocRecord();
   std::memset(static_cast<Node*>(node), 0, sizeof(Node));
   node->type = 2;
   // Both arrays need their "none" value: findChild tests childIndex for 255, and addChild looks
   // for a null child to find a free position.
   std::memset(node->childIndex, 255, sizeof(node->childIndex));
   std::memset(node->children, 0, sizeof(node->children));
   return node;
}

// The children are left unset although findChild takes any non-null one as present, so the caller
// must write all 256 of them.
Node256* RadixTreeIndex::allocNode256() {
   Node256* node = node256Pool.allocRecord();
   std::memset(static_cast<Node*>(node), 0, sizeof(Node));
   node->type = 3;
   return node;
}

void RadixTreeIndex::deallocNode4(Node4* node) noexcept { node4Pool.freeRecord(node); }
void RadixTreeIndex::deallocNode16(Node16* node) noexcept { node16Pool.freeRecord(node); }
void RadixTreeIndex::deallocNode48(Node48* node) noexcept { node48Pool.freeRecord(node); }
void RadixTreeIndex::deallocNode256(Node256* node) noexcept { node256Pool.freeRecord(node); }

// prefixLength may exceed 9, but the node keeps only the first 9 path bytes; the others are read
// from a leaf when needed.
void RadixTreeIndex::copyPrefix(Node* to, Node* from) noexcept {
   to->prefixLength = from->prefixLength;
   std::memcpy(to->prefix, from->prefix, std::min<uint32_t>(from->prefixLength, 9));
}

// Goes down one level only, to the child with the smallest key byte. Node4 and Node16 keep their
// keys sorted, so that is the first one; the node must have a child.
Node* Node::lookupMin() {
   switch (type) {
      case 0: return static_cast<Node4*>(this)->children[0];
      case 1: return static_cast<Node16*>(this)->children[0];
      case 2: {
         auto* n = static_cast<Node48*>(this);
         for (uint32_t b = 0; b < 256; ++b)
            if (n->childIndex[b] != 255) return n->children[n->childIndex[b]];
         return nullptr;
      }
      default: {
         auto* n = static_cast<Node256*>(this);
         for (uint32_t b = 0; b < 256; ++b)
            if (n->children[b]) return n->children[b];
         return nullptr;
      }
   }
}

// The mirror of lookupMin: the last sorted child, or a scan down from byte 255. A count of 0 would
// index before the array in the two small nodes.
Node* Node::lookupMax() {
   switch (type) {
      case 0: return static_cast<Node4*>(this)->children[count - 1];
      case 1: return static_cast<Node16*>(this)->children[count - 1];
      case 2: {
         auto* n = static_cast<Node48*>(this);
         for (int b = 255; b >= 0; --b)
            if (n->childIndex[b] != 255) return n->children[n->childIndex[b]];
         return nullptr;
      }
      default: {
         auto* n = static_cast<Node256*>(this);
         for (int b = 255; b >= 0; --b)
            if (n->children[b]) return n->children[b];
         return nullptr;
      }
   }
}

// Also accepts a leaf, whose own tuple id it returns. The descent relies on every inner node
// having a child.
uint64_t RadixTreeIndex::minLeaf(Node* node) noexcept {
   Node* word = node;
   while (!isLeaf(word)) word = word->lookupMin();
   return tupleIdOf(word);
}

// Returns how many path bytes match the key from start on, capped by both the path length and end
// - start; a result equal to that cap means no mismatch. With start 2 and 12 path bytes to
// compare, bytes 0 to 8 come from prefix and bytes 9 to 11 from positions 11 to 13 of a leaf's
// key.
uint32_t Node::prefixMismatch(uint8_t* key, uint32_t start, uint32_t end, RadixTreeIndex* index) {
   uint32_t n = std::min(prefixLength, end - start);
   uint32_t stored = std::min<uint32_t>(n, 9);
   for (uint32_t i = 0; i < stored; ++i)
      if (prefix[i] != key[start + i]) return i;
   if (n < 10) return n;
   // Path bytes beyond the stored ones are the same in every key below: read them from the smallest leaf.
   FoldedKey leaf(*index, RadixTreeIndex::minLeaf(this));
   for (uint32_t i = 9; i < n; ++i)
      if (key[start + i] != leaf[start + i]) return i;
   return n;
}

// The result is the found word as an integer, with a null word for no match. When the key ends
// inside or right before a node's path, the word is that inner node and not a leaf.
uint64_t RadixTreeIndex::lookup(uint8_t* key, uint32_t length) {
   return reinterpret_cast<uint64_t>(lookupPrefix(key, 0, length, this));
}

// Returns the word below which the keys start with the searched bytes. depth counts the bytes
// already consumed and never passes end, because a path that reaches end is settled before the
// next key byte is read.
Node* RadixTreeIndex::lookupPrefix(uint8_t* key, uint32_t start, uint32_t end, RadixTreeIndex* index) {
   uint32_t depth = start;
   Node* word = index->root;
   for (;;) {
      if (!word) return nullptr;
      if (isLeaf(word)) {
         if (depth == end) return word;
         // The tree holds only the bytes needed to tell its keys apart, so the rest must be
         // compared with the tuple's own key. Bytes before depth were compared on the way down.
         FoldedKey leaf(*index, tupleIdOf(word));
         for (uint32_t i = depth; i < end; ++i)
            if (leaf[i] != key[i]) return nullptr;
         return word;
      }
      uint32_t p = word->prefixLength;
      // The searched bytes run out within this path, so the whole subtree matches if the rest
      // agrees. At depth 2 with end 6 and a path of 5, four bytes must match; at depth equal to
      // end, none are left and the node itself is returned.
      if (depth + p >= end) return word->prefixMismatch(key, depth, end, index) == end - depth ? word : nullptr;
      if (p >= 1 && p <= 8 ? !shortPathMatches(word, key, depth) : p > 8 && word->prefixMismatch(key, depth, depth + p, index) != p)
         return nullptr;
      depth += p;
      Node** child = findChild(word, key[depth]);
      ++depth;
      word = child ? *child : nullptr;
   }
}

// Adds c under byte b, which must not have a child yet. slot is the place that points to node, in
// its parent or the root, and is redirected when a full node is replaced by a larger one.
void RadixTreeIndex::addChild(Node* node, Node** slot, uint8_t b, Node* c) {
   switch (node->type) {
      case 0: {
         auto* n = static_cast<Node4*>(node);
         if (n->count < 4) {
            // Finds the sorted position: among keys 10 and 30, byte 20 goes to position 1 and 30
            // moves up.
            uint32_t i = 0;
            while (i < n->count && n->keys[i] < b) ++i;
            std::memmove(n->keys + i + 1, n->keys + i, n->count - i);
            std::memmove(n->children + i + 1, n->children + i, (n->count - i) * sizeof(Node*));
            n->keys[i] = b;
            n->children[i] = c;
            ++n->count;
            return;
         }
         // Allocated before the old node is touched, so a failed allocation leaves the tree
         // unchanged.
         Node16* grown = allocNode16();
         copyPrefix(grown, n);
         grown->count = n->count;
         for (uint32_t i = 0; i < n->count; ++i) {
            grown->keys[i] = n->keys[i] ^ 0x80;
            grown->children[i] = n->children[i];
         }
         *slot = grown;
         // The old node is released only after its children are copied and slot points to the new
         // one. The call below then finds room, as just 4 of 16 positions are taken.
         deallocNode4(n);
         addChild(grown, slot, b, c);
         return;
      }
      case 1: {
         auto* n = static_cast<Node16*>(node);
         if (n->count < 16) {
            // SSE2 compares bytes as signed values. Flipping the top bit maps 0 to 255 onto -128
            // to 127 in the same order: 0x7F becomes -1 and 0x80 becomes 0.
            __m128i greater = _mm_cmplt_epi8(_mm_set1_epi8(static_cast<char>(b ^ 0x80)), storedKeys(n));
            uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(greater)) & laneMask(n);
            // The first lane with a greater key is the insert position; without one the new key
            // goes to the end.
            uint32_t i = mask ? __builtin_ctz(mask) : n->count;
            std::memmove(n->keys + i + 1, n->keys + i, n->count - i);
            std::memmove(n->children + i + 1, n->children + i, (n->count - i) * sizeof(Node*));
            n->keys[i] = b ^ 0x80;
            n->children[i] = c;
            ++n->count;
            return;
         }
         Node48* grown = allocNode48();
         // All 16 lanes are in use here. The keys are flipped back, since childIndex is addressed
         // by the plain byte.
         for (uint32_t i = 0; i < 16; ++i) {
            grown->children[i] = n->children[i];
            grown->childIndex[n->keys[i] ^ 0x80] = static_cast<uint8_t>(i);
         }
         grown->count = n->count;
         copyPrefix(grown, n);
         *slot = grown;
         deallocNode16(n);
         addChild(grown, slot, b, c);
         return;
      }
      case 2: {
         auto* n = static_cast<Node48*>(node);
         if (n->count < 48) {
            // Position count is free unless erasures left a gap elsewhere. If a full node loses
            // the child at position 3, count is 47 while position 47 is still taken, so the scan
            // finds 3. The order of children does not matter, as childIndex supplies it.
            uint32_t i = n->count;
            if (n->children[i]) {
               i = 0;
               while (n->children[i]) ++i;
            }
            n->children[i] = c;
            n->childIndex[b] = static_cast<uint8_t>(i);
            ++n->count;
            return;
         }
         Node256* grown = allocNode256();
         // Writes null for absent bytes as well, because allocNode256 does not clear the array.
         for (uint32_t x = 0; x < 256; ++x) grown->children[x] = n->childIndex[x] == 255 ? nullptr : n->children[n->childIndex[x]];
         grown->count = n->count;
         copyPrefix(grown, n);
         *slot = grown;
         deallocNode48(n);
         grown->children[b] = c;
         ++grown->count;
         return;
      }
      default: {
         auto* n = static_cast<Node256*>(node);
         n->children[b] = c;
         ++n->count;
         return;
      }
   }
}

// Returns false and changes nothing when the key is already present. On the way down, slot is the
// place holding the current word, so that a split or a grown node can be hooked in there.
bool RadixTreeIndex::insert(uint8_t* key, uint64_t length, uint64_t tupleId) {
   // A single key needs no node: the root itself is the leaf word.
   if (!root) {
      root = leafWord(tupleId);
      ++entryCount;
      return true;
   }
   Node** slot = &root;
   uint32_t depth = 0;
   for (;;) {
      Node* word = *slot;
      if (isLeaf(word)) {
         // The keys are prefix-free, so two keys differ before either ends; one that does not is the
         // stored key itself, and the bytes past its end are no part of it.
         FoldedKey leaf(*this, tupleIdOf(word));
         uint32_t n = 0;
         while (depth + n < length && leaf[depth + n] == key[depth + n]) ++n;
         if (depth + n >= length) return false;
         // The shared bytes become the path of a new Node4 with both leaves below it. For stored
         // "abcd" and new "abxd" at depth 0, n is 2, the path is "ab" and the children are 'c' and
         // 'x'.
         Node4* node = allocNode4();
         node->prefixLength = n;
         std::memcpy(node->prefix, key + depth, std::min<uint32_t>(n, 9));
         uint8_t newByte = key[depth + n];
         uint8_t oldByte = leaf[depth + n];
         // The two children must be in ascending byte order, as lookupMin, lookupMax and addChild
         // rely on it.
         bool newFirst = newByte < oldByte;
         node->keys[0] = newFirst ? newByte : oldByte;
         node->keys[1] = newFirst ? oldByte : newByte;
         node->children[0] = newFirst ? leafWord(tupleId) : word;
         node->children[1] = newFirst ? word : leafWord(tupleId);
         node->count = 2;
         *slot = node;
         ++entryCount;
         return true;
      }
      uint32_t p = word->prefixLength;
      if (p > 0) {
         uint32_t m = word->prefixMismatch(key, depth, depth + p, this);
         if (m < p) {
            // The new key leaves the path at m: a Node4 takes the path's first m bytes.
            Node4* parent = allocNode4();
            parent->prefixLength = m;
            std::memcpy(parent->prefix, word->prefix, std::min<uint32_t>(m, 9));
            uint8_t pathByte;
            // Up to 8 bytes the node stores the whole path, so the rest just moves to the front.
            // For a path of 6 that splits at 2, the parent takes 2 bytes, the next selects the
            // child, and 3 remain.
            if (p <= 8) {
               pathByte = word->prefix[m];
               std::memmove(word->prefix, word->prefix + m + 1, p - m - 1);
            } else {
               // The remaining path can need bytes that were never stored: with 12 bytes split at
               // 2, the rest is path bytes 3 to 11, and the node holds only 0 to 8. A leaf below
               // supplies them.
               FoldedKey leaf(*this, minLeaf(word));
               pathByte = leaf[depth + m];
               std::memcpy(word->prefix, leaf.data() + depth + m + 1, std::min<uint32_t>(p - m - 1, 9));
            }
            word->prefixLength = p - m - 1;
            parent->keys[0] = pathByte;
            parent->children[0] = word;
            parent->count = 1;
            *slot = parent;
            // The parent has one child of four, so this call never replaces it; it puts the new
            // leaf on the proper side of the old node.
            addChild(parent, slot, key[depth + m], leafWord(tupleId));
            ++entryCount;
            return true;
         }
         depth += p;
      }
      if (Node** child = findChild(word, key[depth])) {
         slot = child;
         ++depth;
         continue;
      }
      // May replace the node by a larger one through slot. The count rises only afterwards, so a
      // throw does not count an entry that was not added.
      addChild(word, slot, key[depth], leafWord(tupleId));
      ++entryCount;
      return true;
   }
}

// Removes the entry only if the leaf found holds this tuple id. A root that is a leaf is judged by
// the tuple id alone.
bool RadixTreeIndex::erase(uint8_t* key, uint64_t tupleId) {
   if (!root) return false;
   if (isLeaf(root)) {
      if (tupleIdOf(root) != tupleId) return false;
      root = nullptr;
      entryCount = 0;
      return true;
   }
   // Passing the address of root lets a root node that shrinks or collapses be replaced like any
   // other node.
   if (!root->erase(key, tupleId, 0, &root, this)) return false;
   --entryCount;
   return true;
}

namespace {

// Fills a Node16 with the children of a Node48 or Node256 in ascending byte order.
template <class Children>
void fillSmaller(Node16* smaller, Node* from, Children childOf) noexcept {
   smaller->prefixLength = from->prefixLength;
   std::memcpy(smaller->prefix, from->prefix, std::min<uint32_t>(from->prefixLength, 9));
   uint32_t k = 0;
   // Going through the bytes in ascending order leaves the Node16 sorted. The caller must make
   // sure that at most 16 children remain.
   for (uint32_t x = 0; x < 256; ++x)
      if (Node* child = childOf(x)) {
         smaller->keys[k] = static_cast<uint8_t>(x ^ 0x80);
         smaller->children[k] = child;
         ++k;
      }
   smaller->count = static_cast<uint16_t>(k);
}

}

bool Node::erase(uint8_t* key, uint64_t tupleId, uint32_t depth, Node** slot, RadixTreeIndex* index) {
   uint32_t p = prefixLength;
   // For a path over 9 bytes this folds the key of the smallest leaf below, which may be the tuple
   // being erased, so that tuple must still be readable.
   if (p > 0 && prefixMismatch(key, depth, depth + p, index) != p) return false;
   depth += p;
   uint8_t b = key[depth];
   Node** child = findChild(this, b);
   if (!child) return false;
   // child points into this node's array and serves as the slot through which the next level can
   // replace itself.
   if (!RadixTreeIndex::isLeaf(*child)) return (*child)->erase(key, tupleId, depth + 1, child, index);
   if (RadixTreeIndex::tupleIdOf(*child) != tupleId) return false;
   switch (type) {
      case 0:
      case 1: {
         // Both small nodes keep parallel sorted arrays and share this code; they differ in the
         // flipped keys of Node16 and in their pool.
         bool small = type == 0;
         uint8_t* keys = small ? static_cast<Node4*>(this)->keys : static_cast<Node16*>(this)->keys;
         Node** children = small ? static_cast<Node4*>(this)->children : static_cast<Node16*>(this)->children;
         uint32_t i = static_cast<uint32_t>(child - children);
         std::memmove(keys + i, keys + i + 1, count - i - 1);
         std::memmove(children + i, children + i + 1, (count - i - 1) * sizeof(Node*));
         --count;
         // A Node16 does not turn into a Node4; it stays until one child is left. A node with a
         // single child decides nothing, so that child takes its place.
         if (count != 1) return true;
         Node* remaining = children[0];
         // A leaf needs no path, since its full key can be folded from the tuple; an inner node
         // must take over the bytes of the vanishing one.
         if (!RadixTreeIndex::isLeaf(remaining)) {
            // The remaining child's path becomes this path, its key byte, then its own path.
            uint8_t joined[19] = {};
            // Room for 9 + 1 + 9 bytes. With an own path of 3 and a child path of 4, the key byte
            // lands at 3, the child's bytes at 4 to 7, and the new length is 8. Beyond 9 only the
            // length grows, as the stored part ends there.
            uint32_t own = std::min<uint32_t>(prefixLength, 9);
            std::memcpy(joined, prefix, own);
            joined[own] = small ? keys[0] : keys[0] ^ 0x80;
            // Must come before the two updates below, which overwrite the child's length and path.
            std::memcpy(joined + own + 1, remaining->prefix, std::min<uint32_t>(remaining->prefixLength, 9));
            remaining->prefixLength += prefixLength + 1;
            std::memcpy(remaining->prefix, joined, 9);
         }
         *slot = remaining;
         if (small)
            index->deallocNode4(static_cast<Node4*>(this));
         else
            index->deallocNode16(static_cast<Node16*>(this));
         return true;
      }
      case 2: {
         auto* n = static_cast<Node48*>(this);
         // Taken first, so that a failed allocation leaves the tree as it was.
         Node16* smaller = count - 1 <= 8 ? index->allocNode16() : nullptr;
         // The position has to be read from childIndex before that is reset. The null lets
         // addChild use it again.
         n->children[n->childIndex[b]] = nullptr;
         n->childIndex[b] = 255;
         --count;
         // The node shrinks when 8 children are left, not at 16, so a few inserts right afterwards
         // do not make it grow again.
         if (!smaller) return true;
         fillSmaller(smaller, n, [n](uint32_t x) { return n->childIndex[x] == 255 ? nullptr : n->children[n->childIndex[x]]; });
         *slot = smaller;
         index->deallocNode48(n);
         return true;
      }
      default: {
         auto* n = static_cast<Node256*>(this);
         // Skips Node48: when 17 children drop to 16, they fill a Node16 completely. It is
         // allocated before the child is removed, so a failure changes nothing.
         Node16* smaller = count - 1 <= 16 ? index->allocNode16() : nullptr;
         n->children[b] = nullptr;
         --count;
         if (!smaller) return true;
         fillSmaller(smaller, n, [n](uint32_t x) { return n->children[x]; });
         *slot = smaller;
         index->deallocNode256(n);
         return true;
      }
   }
}

// Swaps the tuple id under an unchanged key, so the shape of the tree and entryCount stay as they
// are. Returns false if the key leads nowhere or the leaf holds another id.
bool RadixTreeIndex::update(uint8_t* key, uint64_t oldTupleId, uint64_t newTupleId) {
   if (!root) return false;
   if (isLeaf(root)) {
      if (tupleIdOf(root) != oldTupleId) return false;
      root = leafWord(newTupleId);
      return true;
   }
   // No slot is needed, since an update replaces no node.
   return root->update(key, 0, oldTupleId, newTupleId, nullptr, this);
}

bool Node::update(uint8_t* key, uint32_t depth, uint64_t oldTupleId, uint64_t newTupleId, Node**, RadixTreeIndex* index) {
   Node* node = this;
   for (;;) {
      uint32_t p = node->prefixLength;
      // Short paths are compared in place; longer ones may need a leaf's key, so tuples in the
      // index must still be readable here.
      if (p >= 1 && p <= 8 ? !shortPathMatches(node, key, depth) : p > 8 && node->prefixMismatch(key, depth, depth + p, index) != p)
         return false;
      depth += p;
      // Points into the node's own array, so the assignment below replaces the leaf word in place.
      Node** child = findChild(node, key[depth]);
      if (!child) return false;
      ++depth;
      if (RadixTreeIndex::isLeaf(*child)) {
         if (RadixTreeIndex::tupleIdOf(*child) != oldTupleId) return false;
         *child = RadixTreeIndex::leafWord(newTupleId);
         return true;
      }
      node = *child;
   }
}

}
