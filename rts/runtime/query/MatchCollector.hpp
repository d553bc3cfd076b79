// An ordered set of tuple numbers kept as disjoint closed ranges in a B+ tree, such as the deleted tuples of a
// partition or the build-side rows a join matched.
#pragma once

#include <cstdint>

namespace norda {

class MemoryRegion;
class ObjectStoreReader;
class ObjectStoreWriter;

// Values that come in runs stay small: adjacent values share one range [first, last]. Ranges are disjoint, not
// adjacent (also across leaves), and ascend through each leaf and along the leaf chain. Nodes come from a memory
// region; every node but the root holds 50 to 100 ranges or keys, and all leaves are at the same depth. Key i of an
// inner node is at least the largest value under child i and below the smallest value under child i + 1. No lock of
// its own: concurrent use needs outside synchronisation.
class [[gnu::visibility("default")]] MatchCollector {
   public:
   static constexpr uint32_t nodeCapacity = 100;
   static constexpr uint32_t minimumFill = nodeCapacity / 2;

   struct Range {
      uint64_t first;
      uint64_t last;
   };
   struct Inner;
   struct NodeHeader {
      enum Kind : uint32_t { InnerKind = 0, LeafKind = 1 };
      uint32_t kind;
      // Ranges in use in a leaf, keys in an inner node (which then uses count + 1 children).
      uint32_t count;
      Inner* parent;
   };
   struct Leaf : NodeHeader {
      Leaf* prev;
      Leaf* next;
      Range ranges[nodeCapacity];
   };
   struct Inner : NodeHeader {
      uint64_t keys[nodeCapacity];
      NodeHeader* children[nodeCapacity + 1];
   };

   // Denotes one value: the range at index of the leaf, offset values past its first. The end has no leaf.
   class const_iterator {
      public:
      uint64_t operator*() const noexcept { return range().first + offset; }
      const Range& range() const noexcept { return leaf->ranges[index]; }
      // Offset 0 of the next range, in the next leaf when this one is done.
      void nextRange() noexcept {
         offset = 0;
         if (++index == leaf->count) {
            leaf = leaf->next;
            index = 0;
         }
      }
      const_iterator& operator++() noexcept {
         if (range().first + offset == range().last)
            nextRange();
         else
            ++offset;
         return *this;
      }
      friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
         return a.leaf == b.leaf && a.index == b.index && a.offset == b.offset;
      }

      private:
      friend class MatchCollector;
      const_iterator(const Leaf* leaf, uint64_t offset, uint32_t index) noexcept : leaf(leaf), offset(offset), index(index) {}

      const Leaf* leaf;
      uint64_t offset;
      uint32_t index;
   };

   explicit MatchCollector(MemoryRegion& region) noexcept : region(&region) {}
   MatchCollector(const MatchCollector&) = delete;
   MatchCollector& operator=(const MatchCollector&) = delete;
   ~MatchCollector();

   // Gives every node back.
   void clear() noexcept;
   // The nodes stay where they are: for a collector whose region's contents moved to another region object.
   void setMemoryRegion(MemoryRegion& other) noexcept { region = &other; }

   bool empty() const noexcept { return !root || root->count == 0; }
   // The number of values.
   uint64_t size() const noexcept { return valueCount; }
   // The smallest and the largest value; the set must not be empty.
   uint64_t front() const noexcept { return first->ranges[0].first; }
   uint64_t back() const noexcept { return last->ranges[last->count - 1].last; }

   void insert(uint64_t value);
   // Removes the value if present.
   void erase(uint64_t value);
   // Removes the last range entirely.
   void popLastSlot();
   // Removes every value below the bound.
   void eraseFromFront(uint64_t bound);

   bool count(uint64_t value) const noexcept;
   // The smallest value not below the given one, or the end.
   const_iterator lowerBound(uint64_t value) const noexcept;
   const_iterator end() const noexcept { return {nullptr, 0, 0}; }
   // Whether some value of [begin, end) is a member; false for an empty range.
   bool containsAny(uint64_t begin, uint64_t end) const noexcept;
   // Whether every value of [begin, end) is a member; false for an empty range.
   bool containsAll(uint64_t begin, uint64_t end) const noexcept;
   // The number of values in [begin, end).
   uint64_t countInRange(uint64_t begin, uint64_t end) const noexcept;

   // The serial form: the range count, then each range's first and last value, little-endian. writtenSize counts the
   // leading byte of the deleted-set object too, which alone stands for an empty set.
   uint64_t writtenSize() const noexcept;
   void write(ObjectStoreWriter& writer) const;
   // Replaces the contents; a form whose ranges are not ascending and disjoint is a damaged database.
   void read(ObjectStoreReader& reader);

   private:
   // Inner nodes obtained before a split changes anything, so that a failed allocation leaves the tree intact.
   struct SpareNodes;

   // Whether the full leaf still has room; otherwise it splits, and so may its ancestors, and the result is false.
   bool checkSpace(Leaf* leaf);
   // Joins the leaf's last range with the first range of the next leaf, which it touches.
   void mergeLeaves(Leaf* leaf);
   // Merges or redistributes the leaf and its right sibling under the same parent.
   void balanceLeaves(Leaf* leaf);
   // Merges or redistributes the inner node and its right sibling under the same parent, upward.
   void balanceInner(Inner* node);
   // A node that holds too little: rebalanced with a sibling, or, as the root, given back when empty.
   void handleUnderflow(Leaf* leaf);
   void handleUnderflow(Inner* node);

   Leaf* allocateLeaf();
   Inner* allocateInner();
   // Gives back the node and, for an inner node, everything under it.
   void freeNode(NodeHeader* node) noexcept;
   // Gives back the one node.
   void release(NodeHeader* node) noexcept;

   // The leaf whose key range holds the value.
   Leaf* findLeaf(uint64_t value) const noexcept;
   // The position of the node among its parent's children.
   static uint32_t childIndex(const NodeHeader* node) noexcept;
   // Puts the key and the new right neighbour of left into left's parent, splitting upward as needed.
   void insertIntoParent(NodeHeader* left, uint64_t key, NodeHeader* right, SpareNodes& spares) noexcept;
   // Removes count ranges from index on, without rebalancing.
   static void removeRanges(Leaf* leaf, uint32_t index, uint32_t count) noexcept;
   // Removes key index and child index + 1, without rebalancing.
   static void removeKey(Inner* node, uint32_t index) noexcept;
   // Appends a range above every value of the set (the reader's bulk path).
   void appendRange(Range range);
   uint64_t rangeCount() const noexcept;

   MemoryRegion* region;
   NodeHeader* root = nullptr;
   Leaf* first = nullptr;
   Leaf* last = nullptr;
   uint64_t valueCount = 0;

   friend struct MatchCollectorChecker;
};

}
