// The tree index of a partition: a red-black tree of 64-bit payloads ordered by a comparator the caller
// supplies, with payloads of equal keys in a duplicate list of one node. Generated code, whose order tells
// every two tuples apart (no duplicate lists), searches and changes its nodes itself, takes new nodes from
// allocNode and steps its ranges through the exported functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

class ObjectStoreReader;
class ObjectStoreWriter;

// Heads every chunk of tree nodes.
struct TreeIndexChunkHeader {
   TreeIndexChunkHeader* nextChunk;
   uint64_t nodeCount;
};

class TreeIndex {
   public:
   struct Node {
      uint64_t data;
      // Left and right child; a free node links the free list through link[0].
      Node* link[2];
      // In a tree node bit 0 is red and the rest the first duplicate; in a duplicate the next one.
      uint64_t color;
   };

   // The path from the root (stack[0]) to the current node (stack[depth - 1]).
   struct Iterator {
      uint64_t depth;
      Node* stack[128];
   };

   // The entries of one key, as generated code's searches position it: iter at one end, last at the other,
   // where stepping ends (forward from the first entry, or backward from the last).
   struct Range {
      Iterator iter;
      Node* last;
   };

   // Compares the keys behind two payloads: negative, zero or positive.
   using Comparator = int (*)(uint64_t a, uint64_t b, void* context);
   // Compares a search key with the key behind a payload.
   using KeyComparator = int (*)(void* key, uint64_t payload, void* context);

   static constexpr uint64_t maxEntryCount = uint64_t{1} << 48;

   static void init(TreeIndex& index) noexcept;
   static void destroy(TreeIndex& index) noexcept;

   void clear() noexcept;
   // A red node without children or duplicates holding data; counted in entryCount.
   Node* allocNode(uint64_t data);
   Node* lookup(void* key, KeyComparator compare, void* context) const;
   void insert(uint64_t data, Comparator compare, void* context);
   // Removes a payload the index holds; nothing when its key is not in the tree.
   void erase(uint64_t data, Comparator compare, void* context);

   // Steps range to its next (previous) entry; false once it was at its end.
   static bool rangeNext(Range& range) noexcept;
   static bool rangePrev(Range& range) noexcept;

   // Step to the tree node of the next greater or smaller key; duplicates are not visited.
   static bool iteratorNext(Iterator& iterator) noexcept;
   static bool iteratorPrev(Iterator& iterator) noexcept;

   uint64_t writtenSize() const noexcept { return 16 * entryCount + 8; }
   void write(ObjectStoreWriter& writer) const;
   // Clears the index first; a failure leaves it cleared.
   void read(ObjectStoreReader& reader);
   // Raises the database's physical corruption when a node holds no tuple id below tupleCount.
   void checkPayloads(uint64_t tupleCount) const;

   uint64_t getEntryCount() const noexcept { return entryCount; }
   Node* getRoot() const noexcept { return root; }
   const TreeIndexChunkHeader* getChunkList() const noexcept { return chunkList; }
   // The first free node; the list runs through link[0].
   const Node* getFreeList() const noexcept { return nextFree; }

   static bool isRed(const Node* node) noexcept { return node && (node->color & 1); }
   static Node* firstDuplicate(const Node* node) noexcept { return reinterpret_cast<Node*>(node->color & ~uint64_t{1}); }

   private:
   void releaseNode(Node* node) noexcept;
   void allocChunk(uint64_t nodeCount);
   Node* takeFreeNode() noexcept;
   // Reads one record into a free node without links; read counts the records.
   Node* decodeRecord(ObjectStoreReader& reader, uint64_t& flags, uint64_t& read);
   Node* decodeSubtree(ObjectStoreReader& reader, uint64_t expected, uint64_t& read, uint32_t depth);

   uint64_t entryCount;
   Node* root;
   TreeIndexChunkHeader* chunkList;
   Node* nextFree;

   friend struct TreeIndexLayout;
};

// Generated code addresses these fields by position.
struct TreeIndexLayout {
   static_assert(sizeof(TreeIndexChunkHeader) == 16);
   static_assert(sizeof(TreeIndex::Node) == 32);
   static_assert(offsetof(TreeIndex::Node, data) == 0 && offsetof(TreeIndex::Node, link) == 8 && offsetof(TreeIndex::Node, color) == 24);
   static_assert(sizeof(TreeIndex::Iterator) == 8 + 128 * 8);
   static_assert(offsetof(TreeIndex, entryCount) == 0);
   static_assert(offsetof(TreeIndex, root) == 8);
   static_assert(offsetof(TreeIndex, chunkList) == 16);
   static_assert(offsetof(TreeIndex, nextFree) == 24);
   static_assert(sizeof(TreeIndex) == 32);
   static_assert(offsetof(TreeIndex::Range, iter) == 0 && offsetof(TreeIndex::Range, last) == sizeof(TreeIndex::Iterator));
};

}
