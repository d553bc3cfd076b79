// The tree index: node chunks, top-down red-black insertion and deletion through a false root, iterator
// steps and the pre-order persisted form.
#include "rts/index/TreeIndex.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <algorithm>
#include <iterator>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/index/TreeIndex";
// A valid tree of at most 2^48 nodes is at most 96 levels deep.
// The path an iterator holds.
constexpr uint32_t maxDepth = sizeof(TreeIndex::Iterator::stack) / sizeof(TreeIndex::Node*);

constexpr uint64_t flagRed = 1;
constexpr uint64_t flagDuplicates = 2;
constexpr uint64_t flagLeft = 4;
constexpr uint64_t flagRight = 8;

using Node = TreeIndex::Node;

[[noreturn]] void throwCorrupted() {
   throw RuntimeException(makeSqlstate("XX001"), LocalizedString(modulePath, "The `TreeIndex` data is corrupted."));
}

void setRed(Node* node) noexcept { node->color |= 1; }
void setBlack(Node* node) noexcept {
   if (node) node->color &= ~uint64_t{1};
}

// Lifts x's child on side 1 - d above x; x turns red, the lifted node black.
Node* rotateSingle(Node* x, int d) noexcept {
   Node* y = x->link[1 - d];
   x->link[1 - d] = y->link[d];
   y->link[d] = x;
   setRed(x);
   setBlack(y);
   return y;
}

Node* rotateDouble(Node* x, int d) noexcept {
   x->link[1 - d] = rotateSingle(x->link[1 - d], 1 - d);
   return rotateSingle(x, d);
}

// Repairs two reds in a row (p and q below g) by rotating g, which hangs under t.
void fixRedViolation(Node* t, Node* g, Node* p, Node* q, int last) noexcept {
   int side = t->link[1] == g;
   t->link[side] = q == p->link[last] ? rotateSingle(g, 1 - last) : rotateDouble(g, 1 - last);
}

// Steps to the in-order neighbour on side d (1 the next greater key): down into that subtree's nearest
// node, or up to the first ancestor reached from its other side.
template <int d>
bool stepIterator(TreeIndex::Iterator& iterator) noexcept {
   if (!iterator.depth) return false;
   Node* node = iterator.stack[iterator.depth - 1];
   if (node->link[d]) {
      node = node->link[d];
      iterator.stack[iterator.depth++] = node;
      while (node->link[1 - d]) {
         node = node->link[1 - d];
         iterator.stack[iterator.depth++] = node;
      }
      return true;
   }
   for (;;) {
      Node* left = iterator.stack[--iterator.depth];
      if (!iterator.depth) return false;
      if (iterator.stack[iterator.depth - 1]->link[1 - d] == left) return true;
   }
}

void writeRecord(ObjectStoreWriter& writer, uint64_t data, uint64_t flags) {
   writer.write64(data);
   writer.write64(flags);
}

void writeSubtree(ObjectStoreWriter& writer, const Node* node) {
   Node* duplicate = TreeIndex::firstDuplicate(node);
   uint64_t flags = (node->color & 1) | (duplicate ? flagDuplicates : 0) | (node->link[0] ? flagLeft : 0) |
                    (node->link[1] ? flagRight : 0);
   writeRecord(writer, node->data, flags);
   for (; duplicate; duplicate = reinterpret_cast<Node*>(duplicate->color))
      writeRecord(writer, duplicate->data, duplicate->color ? flagDuplicates : 0);
   if (node->link[0]) writeSubtree(writer, node->link[0]);
   if (node->link[1]) writeSubtree(writer, node->link[1]);
}

}

void TreeIndex::init(TreeIndex& index) noexcept {
   index.entryCount = 0;
   index.root = nullptr;
   index.chunkList = nullptr;
   index.nextFree = nullptr;
}

void TreeIndex::destroy(TreeIndex& index) noexcept { index.clear(); }

void TreeIndex::clear() noexcept {
   while (chunkList) {
      TreeIndexChunkHeader* next = chunkList->nextChunk;
      freeMemory(chunkList);
      chunkList = next;
   }
   nextFree = nullptr;
   entryCount = 0;
   root = nullptr;
}

void TreeIndex::allocChunk(uint64_t nodeCount) {
   if (nodeCount > maxEntryCount)
      throw RuntimeException(makeSqlstate("22003"),
                             LocalizedString(modulePath, "Entry count {0} exceeds maximum {1}", nodeCount, maxEntryCount));
   auto* header = static_cast<TreeIndexChunkHeader*>(allocateMemory(sizeof(TreeIndexChunkHeader) + nodeCount * sizeof(Node)));
   header->nextChunk = chunkList;
   header->nodeCount = nodeCount;
   auto* nodes = reinterpret_cast<Node*>(header + 1);
   for (uint64_t i = 0; i + 1 < nodeCount; ++i) nodes[i].link[0] = &nodes[i + 1];
   nodes[nodeCount - 1].link[0] = nextFree;
   chunkList = header;
   nextFree = nodes;
}

TreeIndex::Node* TreeIndex::takeFreeNode() noexcept {
   Node* node = nextFree;
   nextFree = node->link[0];
   return node;
}

TreeIndex::Node* TreeIndex::allocNode(uint64_t data) {
   if (!nextFree) allocChunk(entryCount < 128 ? 32 : entryCount < 1024 ? 128 : 127);
   Node* node = takeFreeNode();
   node->data = data;
   node->link[0] = nullptr;
   node->link[1] = nullptr;
   node->color = 1;
   ++entryCount;
   return node;
}

void TreeIndex::releaseNode(Node* node) noexcept {
   node->link[0] = nextFree;
   nextFree = node;
   --entryCount;
}

TreeIndex::Node* TreeIndex::lookup(void* key, KeyComparator compare, void* context) const {
   Node* node = root;
   while (node) {
      int c = compare(key, node->data, context);
      if (c == 0) return node;
      node = node->link[c > 0];
   }
   return nullptr;
}

void TreeIndex::insert(uint64_t data, Comparator compare, void* context) {
   // The node is taken before the pass changes anything, so a failed allocation leaves the tree as it was.
   Node* fresh = allocNode(data);
   if (!root) {
      setBlack(fresh);
      root = fresh;
      return;
   }
   Node head{};
   head.link[1] = root;
   Node* t = &head;
   Node* g = nullptr;
   Node* p = nullptr;
   Node* q = root;
   int dir = 0;
   int last = 0;
   for (;;) {
      if (isRed(q->link[0]) && isRed(q->link[1])) {
         setRed(q);
         setBlack(q->link[0]);
         setBlack(q->link[1]);
      }
      if (g && isRed(q) && isRed(p)) fixRedViolation(t, g, p, q, last);
      int c = compare(data, q->data, context);
      if (c == 0) {
         // Newest duplicate first; q keeps its colour.
         fresh->color = q->color & ~uint64_t{1};
         q->color = (q->color & 1) | reinterpret_cast<uint64_t>(fresh);
         break;
      }
      last = dir;
      dir = c > 0;
      if (g) t = g;
      g = p;
      p = q;
      if (!p->link[dir]) {
         p->link[dir] = fresh;
         if (g && isRed(p)) fixRedViolation(t, g, p, fresh, last);
         break;
      }
      q = p->link[dir];
   }
   root = head.link[1];
   setBlack(root);
}

void TreeIndex::erase(uint64_t data, Comparator compare, void* context) {
   if (!root) return;
   Node head{};
   head.link[1] = root;
   Node* q = &head;
   Node* g = nullptr;
   Node* p = nullptr;
   Node* found = nullptr;
   int dir = 1;
   while (q->link[dir]) {
      int last = dir;
      g = p;
      p = q;
      q = q->link[dir];
      int c = compare(data, q->data, context);
      dir = c > 0;
      if (c == 0) found = q;
      // Push a red node down, so that the node finally removed is red or has a red child.
      if (isRed(q) || isRed(q->link[dir])) continue;
      if (isRed(q->link[1 - dir])) {
         p = p->link[last] = rotateSingle(q, dir);
         continue;
      }
      Node* s = p->link[1 - last];
      if (!s) continue;
      if (!isRed(s->link[0]) && !isRed(s->link[1])) {
         setBlack(p);
         setRed(s);
         setRed(q);
         continue;
      }
      int side = g->link[1] == p;
      g->link[side] = isRed(s->link[last]) ? rotateDouble(p, last) : rotateSingle(p, last);
      Node* top = g->link[side];
      setRed(q);
      setRed(top);
      setBlack(top->link[0]);
      setBlack(top->link[1]);
   }
   if (found) {
      if (Node* duplicate = firstDuplicate(found)) {
         Node* removed = nullptr;
         if (found->data == data || duplicate->data == data) {
            if (found->data == data) found->data = duplicate->data;
            found->color = (found->color & 1) | duplicate->color;
            removed = duplicate;
         } else {
            for (Node* previous = duplicate; previous->color; previous = reinterpret_cast<Node*>(previous->color)) {
               auto* next = reinterpret_cast<Node*>(previous->color);
               if (next->data == data) {
                  previous->color = next->color;
                  removed = next;
                  break;
               }
            }
         }
         if (removed) releaseNode(removed);
      } else {
         // q is the found node or its in-order predecessor; its payload and duplicates move up.
         found->data = q->data;
         found->color = (q->color & ~uint64_t{1}) | (found->color & 1);
         p->link[p->link[1] == q] = q->link[q->link[0] == nullptr];
         releaseNode(q);
      }
   }
   root = head.link[1];
   setBlack(root);
}

bool TreeIndex::iteratorNext(Iterator& iterator) noexcept { return stepIterator<1>(iterator); }

bool TreeIndex::iteratorPrev(Iterator& iterator) noexcept { return stepIterator<0>(iterator); }

void TreeIndex::write(ObjectStoreWriter& writer) const {
   writer.write64(entryCount);
   if (entryCount) writeSubtree(writer, root);
}

TreeIndex::Node* TreeIndex::decodeRecord(ObjectStoreReader& reader, uint64_t& flags, uint64_t& read) {
   uint64_t data;
   reader.read64(data);
   reader.read64(flags);
   ++read;
   Node* node = takeFreeNode();
   node->data = data;
   node->link[0] = nullptr;
   node->link[1] = nullptr;
   node->color = 0;
   return node;
}

TreeIndex::Node* TreeIndex::decodeSubtree(ObjectStoreReader& reader, uint64_t expected, uint64_t& read, uint32_t depth) {
   // A valid tree is never this deep; a damaged one must not exhaust the stack.
   if (read == expected || depth >= maxDepth) throwCorrupted();
   uint64_t flags;
   Node* node = decodeRecord(reader, flags, read);
   node->color = flags & flagRed;
   // Every record but the last announced one may be followed by another.
   if ((flags & (flagDuplicates | flagLeft | flagRight)) && read == expected) throwCorrupted();
   if (flags & flagDuplicates) {
      Node* tail = nullptr;
      for (;;) {
         if (read == expected) throwCorrupted();
         uint64_t duplicateFlags;
         Node* duplicate = decodeRecord(reader, duplicateFlags, read);
         if (tail)
            tail->color = reinterpret_cast<uint64_t>(duplicate);
         else
            node->color |= reinterpret_cast<uint64_t>(duplicate);
         tail = duplicate;
         if ((duplicateFlags & flagRed) || ((duplicateFlags & flagDuplicates) && (duplicateFlags & (flagLeft | flagRight))))
            throwCorrupted();
         if (!(duplicateFlags & flagDuplicates)) break;
         if (read == expected) throwCorrupted();
      }
   }
   if (flags & flagLeft) node->link[0] = decodeSubtree(reader, expected, read, depth + 1);
   if (flags & flagRight) node->link[1] = decodeSubtree(reader, expected, read, depth + 1);
   return node;
}

void TreeIndex::checkPayloads(uint64_t tupleCount) const {
   // A tree no deeper than the iterator's path leaves at most one sibling per level pending.
   const Node* pending[2 * maxDepth];
   uint32_t depth = 0;
   if (root) pending[depth++] = root;
   while (depth) {
      const Node* node = pending[--depth];
      bool below = node->data < tupleCount;
      for (const Node* duplicate = firstDuplicate(node); duplicate; duplicate = reinterpret_cast<const Node*>(duplicate->color))
         below = below && duplicate->data < tupleCount;
      if (!below || depth + 2 > std::size(pending)) RuntimeException::throwDatabasePhysicallyCorrupted("TreeIndex.Payload");
      for (const Node* child : node->link)
         if (child) pending[depth++] = child;
   }
}

void TreeIndex::read(ObjectStoreReader& reader) {
   clear();
   try {
      uint64_t count = reader.read64Bounded(maxEntryCount, "TreeIndex.EntryCount");
      if (!count) return;
      // A damaged count must not size the chunk beyond the records present; a form that is short of
      // records runs out of bytes exactly when it runs out of nodes.
      uint64_t nodeCount = std::min(count, reader.remaining() / 16);
      if (nodeCount) {
         allocChunk(nodeCount);
         auto* nodes = reinterpret_cast<Node*>(chunkList + 1);
         for (uint64_t i = 0; i < nodeCount; ++i) nodes[i].data = ~uint64_t{0};
      }
      entryCount = count;
      uint64_t read = 0;
      root = decodeSubtree(reader, count, read, 0);
      if (read != count) throwCorrupted();
   } catch (...) {
      clear();
      throw;
   }
}

}
