// The radix tree index of a partition: an adaptive radix tree over the folded keys of tuples whose leaves
// hold only tuple identifiers; whenever the tree needs a leaf's full key it asks the partition for it.
#pragma once

#include "rts/index/StructPool.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

class ObjectStoreReader;
class ObjectStoreWriter;

class RadixTreeIndex {
   public:
   // Writes the folded key of a tuple into the buffer, or into a block it allocates, and returns its start.
   using FoldKey = TypedLambda<uint8_t*(void* partition, uint64_t tupleId, uint8_t* buffer)>;

   struct Iterator;

   // The header of every inner node. A child word is 0 (none), a leaf word (tuple id << 1 | 1) or the
   // address of a node.
   struct Node {
      // The key bytes every key below shares between the parent's branching byte and this node's.
      uint32_t prefixLength;
      uint16_t count;
      // 0 Node4, 1 Node16, 2 Node48, 3 Node256.
      uint8_t type;
      // The first bytes of the compressed path.
      uint8_t prefix[9];

      // How many leading path bytes equal key[start...], looking at most at end - start bytes.
      uint32_t prefixMismatch(uint8_t* key, uint32_t start, uint32_t end, RadixTreeIndex* index);
      // The child word of the smallest or largest key byte.
      Node* lookupMin();
      Node* lookupMax();
      bool erase(uint8_t* key, uint64_t tupleId, uint32_t depth, Node** slot, RadixTreeIndex* index);
      bool update(uint8_t* key, uint32_t depth, uint64_t oldTupleId, uint64_t newTupleId, Node** slot, RadixTreeIndex* index);
      // Advance the cursor of the iterator's top frame, which holds this node, and give the next child
      // word in that direction, or null.
      Node* iteratorNext(Iterator& iterator);
      Node* iteratorPrev(Iterator& iterator);
   };
   struct Node4 : Node {
      uint8_t keys[4];
      Node* children[4];
   };
   // Keys are stored with the top bit flipped, so that signed vector comparisons give their order.
   struct Node16 : Node {
      uint8_t keys[16];
      Node* children[16];
   };
   struct Node48 : Node {
      // The slot in children of each byte's child, 255 for none.
      uint8_t childIndex[256];
      Node* children[48];
   };
   struct Node256 : Node {
      Node* children[256];
   };

   // One frame of an iterator's path: a child word and the cursor into it (a child number in a Node4 or
   // Node16, a key byte in a Node48 or Node256).
   struct IteratorEntry {
      uint64_t node;
      int32_t position;
   };
   // Generated code allocates iterators and reads value; its own may hold fewer inline frames.
   struct Iterator {
      uint64_t value;
      IteratorEntry* frameStack;
      // Frames of the heap array; not used while the inline frames are.
      uint64_t stackCapacity;
      uint32_t stackDepth;
      IteratorEntry inlineFrames[64];
   };

   static constexpr uint32_t maxKeyLength = 1024;
   static constexpr uint64_t maxEntryCount = uint64_t{1} << 48;

   RadixTreeIndex(void* partition, uint32_t keyLength, FoldKey foldKey) noexcept;
   ~RadixTreeIndex();
   RadixTreeIndex(const RadixTreeIndex&) = delete;
   RadixTreeIndex& operator=(const RadixTreeIndex&) = delete;

   // For indexes placed in raw storage by the partitions.
   void init(void* partition, uint32_t keyLength, FoldKey foldKey) noexcept;
   void destroy() noexcept;
   void clear() noexcept;
   // Used when the owning partition moves.
   void setPartition(void* partition) noexcept { this->partition = partition; }
   void setFoldkey(FoldKey foldKey) noexcept { this->foldKey = foldKey; }

   // The leaf word of a complete key, or 0.
   uint64_t lookup(uint8_t* key, uint32_t length);
   // The child word under which exactly the keys lie whose bytes start to end - 1 equal key's.
   Node* lookupPrefix(uint8_t* key, uint32_t start, uint32_t end, RadixTreeIndex* index);
   // Adds the key of length bytes under tupleId; false, with nothing changed, when an equal key is stored.
   bool insert(uint8_t* key, uint64_t length, uint64_t tupleId);
   // Removes the key's leaf when it holds tupleId.
   bool erase(uint8_t* key, uint64_t tupleId);
   // Makes the key's leaf hold newTupleId when it holds oldTupleId.
   bool update(uint8_t* key, uint64_t oldTupleId, uint64_t newTupleId);

   // Position the iterator at the smallest or largest key starting with key's first length bytes.
   bool lookupPrefixMin(uint8_t* key, uint32_t length, Iterator& iterator);
   bool lookupPrefixMax(uint8_t* key, uint32_t length, Iterator& iterator);
   // Step to the next larger or smaller key below the same prefix.
   static bool iteratorNext(Iterator& iterator);
   static bool iteratorPrev(Iterator& iterator);
   // Releases the heap frames, if any.
   static void freeIterator(Iterator& iterator) noexcept;

   // An upper bound of the persisted form, which write fills up with zero bytes.
   uint64_t writtenSize() const;
   void write(ObjectStoreWriter& writer) const;
   // Clears the index first; a failure leaves it cleared.
   void read(ObjectStoreReader& reader);
   // Raises the database's physical corruption when a leaf holds no tuple id below tupleCount.
   void checkPayloads(uint64_t tupleCount) const;

   uint64_t getEntryCount() const noexcept { return entryCount; }
   Node* getRoot() const noexcept { return root; }

   static bool isLeaf(const Node* word) noexcept { return reinterpret_cast<uintptr_t>(word) & 1; }
   static uint64_t tupleIdOf(const Node* word) noexcept { return reinterpret_cast<uintptr_t>(word) >> 1; }
   static Node* leafWord(uint64_t tupleId) noexcept { return reinterpret_cast<Node*>((tupleId << 1) | 1); }

   private:
   friend struct Node;
   friend class FoldedKey;
   friend struct RadixTreeIndexLayout;

   Node4* allocNode4();
   Node16* allocNode16();
   Node48* allocNode48();
   Node256* allocNode256();
   void deallocNode4(Node4* node) noexcept;
   void deallocNode16(Node16* node) noexcept;
   void deallocNode48(Node48* node) noexcept;
   void deallocNode256(Node256* node) noexcept;
   static void copyPrefix(Node* to, Node* from) noexcept;
   // Adds child word c under byte b (not present yet) to node, which slot holds; grows the node when full.
   void addChild(Node* node, Node** slot, uint8_t b, Node* c);
   // The tuple id of the smallest leaf below a node.
   static uint64_t minLeaf(Node* node) noexcept;
   // Pushes a frame; the frames move to a larger array when they are full.
   static void pushFrame(Iterator& iterator, Node* word, bool forward);
   template <bool forward>
   static bool step(Iterator& iterator);
   // Starts an iteration at the smallest (forward) or largest key below the prefix.
   template <bool forward>
   bool position(uint8_t* key, uint32_t length, Iterator& iterator);
   void getCounts(Node* node, uint64_t& innerNodes, uint64_t& leaves, uint64_t& children) const;
   void writeNode(Node* node, ObjectStoreWriter& writer) const;
   // Gives the number of leaves read, which read checks against the stored entry count.
   uint64_t readNode(ObjectStoreReader& reader, Node** slot, uint32_t childCount);
   static bool leavesBelow(Node* node, uint64_t tupleCount);

   StructPool<Node4> node4Pool;
   StructPool<Node16> node16Pool;
   StructPool<Node48> node48Pool;
   StructPool<Node256> node256Pool;
   FoldKey foldKey;
   void* partition;
   uint32_t keyLength;
   Node* root;
   uint64_t entryCount;
};

// Generated code addresses these fields by position.
struct RadixTreeIndexLayout {
   static_assert(sizeof(RadixTreeIndex::Node) == 16);
   static_assert(sizeof(RadixTreeIndex::Node4) == 56);
   static_assert(sizeof(RadixTreeIndex::Node16) == 160);
   static_assert(sizeof(RadixTreeIndex::Node48) == 656);
   static_assert(sizeof(RadixTreeIndex::Node256) == 2064);
   static_assert(sizeof(StructPool<RadixTreeIndex::Node4>) == 48);
   static_assert(sizeof(RadixTreeIndex::FoldKey) == 8);
   static_assert(offsetof(RadixTreeIndex, node16Pool) == 48);
   static_assert(offsetof(RadixTreeIndex, node256Pool) == 144);
   static_assert(offsetof(RadixTreeIndex, foldKey) == 192);
   static_assert(offsetof(RadixTreeIndex, partition) == 200);
   static_assert(offsetof(RadixTreeIndex, keyLength) == 208);
   static_assert(offsetof(RadixTreeIndex, root) == 216);
   static_assert(offsetof(RadixTreeIndex, entryCount) == 224);
   static_assert(sizeof(RadixTreeIndex) == 232);
   static_assert(sizeof(RadixTreeIndex::IteratorEntry) == 16);
   static_assert(offsetof(RadixTreeIndex::Iterator, stackDepth) == 24);
   static_assert(offsetof(RadixTreeIndex::Iterator, inlineFrames) == 32);
};

}
