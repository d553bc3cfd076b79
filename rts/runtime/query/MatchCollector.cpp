// The B+ tree of the range set of tuple numbers: insertion and removal with splits, joins across leaves and
// rebalancing, ordered probes and the serial form.
#include "rts/runtime/query/MatchCollector.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace norda {

// Changes find their leaf by key from the root, or through first and last, and edit the ranges
// there. A full leaf is split before a range is added, and the search then starts again; a leaf
// left below minimumFill goes through handleUnderflow, which merges siblings or evens them out and
// may climb to the root. When a range comes to touch one in the next leaf, mergeLeaves joins the
// two. valueCount is kept in step with the ranges, while probes and writing follow the leaf chain
// without changing anything.
static_assert(sizeof(MatchCollector::Leaf) == 1632);
static_assert(sizeof(MatchCollector::Inner) == 1624);
static_assert(sizeof(MatchCollector) == 40);

namespace {

using Range = MatchCollector::Range;
constexpr uint32_t capacity = MatchCollector::nodeCapacity;
constexpr uint32_t minimumFill = MatchCollector::minimumFill;

// The first range of the leaf whose last value is not below the value; the count when there is none.
uint32_t firstEndingAtOrAfter(const MatchCollector::Leaf* leaf, uint64_t value) noexcept {
   const Range* end = leaf->ranges + leaf->count;
   // For the ranges [1, 3] and [7, 9], the value 3 gives 0, 5 gives 1 and 10 gives 2. An index
   // below the count does not yet mean membership, as 5 shows, so callers also compare the range's
   // first value.
   return static_cast<uint32_t>(
      std::lower_bound(leaf->ranges, end, value, [](const Range& range, uint64_t v) { return range.last < v; }) - leaf->ranges);
}

uint64_t widthOf(const Range& range) noexcept { return range.last - range.first + 1; }

}

// Nodes of at least half fill give a tree of at most 12 levels over every possible set.
struct MatchCollector::SpareNodes {
   static constexpr uint32_t maximum = 16;

   // If an allocation throws, the object is not fully constructed and its destructor will not run,
   // so the nodes obtained so far are given back here.
   SpareNodes(MatchCollector& owner, uint32_t count) : owner(owner) {
      assert(count <= maximum);
      try {
         for (; obtained < count; ++obtained) nodes[obtained] = owner.allocateInner();
      } catch (...) {
         releaseUnused();
         throw;
      }
   }
   SpareNodes(const SpareNodes&) = delete;
   SpareNodes& operator=(const SpareNodes&) = delete;
   ~SpareNodes() { releaseUnused(); }
   // Nodes below taken belong to the tree by now; only those from taken up to obtained go back.
   void releaseUnused() noexcept {
      while (obtained > taken) owner.release(nodes[--obtained]);
   }
   Inner* take() noexcept {
      assert(taken < obtained);
      return nodes[taken++];
   }

   MatchCollector& owner;
   Inner* nodes[maximum];
   uint32_t obtained = 0;
   uint32_t taken = 0;
};

MatchCollector::~MatchCollector() {
   clear();
}

void MatchCollector::clear() noexcept {
   if (root) freeNode(root);
   root = nullptr;
   first = nullptr;
   last = nullptr;
   valueCount = 0;
}

MatchCollector::Leaf* MatchCollector::allocateLeaf() {
   auto* leaf = static_cast<Leaf*>(region->allocateLocked(sizeof(Leaf), false, false));
   leaf->kind = NodeHeader::LeafKind;
   leaf->count = 0;
   leaf->parent = nullptr;
   leaf->prev = nullptr;
   leaf->next = nullptr;
   return leaf;
}

MatchCollector::Inner* MatchCollector::allocateInner() {
   auto* node = static_cast<Inner*>(region->allocateLocked(sizeof(Inner), false, false));
   node->kind = NodeHeader::InnerKind;
   node->count = 0;
   node->parent = nullptr;
   return node;
}

void MatchCollector::freeNode(NodeHeader* node) noexcept {
   if (node->kind == NodeHeader::InnerKind) {
      auto* inner = static_cast<Inner*>(node);
      // An inner node has one child more than it has keys, hence the inclusive bound. The children
      // go first because their pointers are read from this node.
      for (uint32_t i = 0; i <= inner->count; ++i) freeNode(inner->children[i]);
   }
   release(node);
}

void MatchCollector::release(NodeHeader* node) noexcept {
   region->deallocateLocked(node, node->kind == NodeHeader::LeafKind ? sizeof(Leaf) : sizeof(Inner));
}

// The root must not be null. In an inner node the first key not below the value picks the child:
// with keys 10 and 20, the value 10 leads to child 0, 11 to child 1 and 21 to child 2. The leaf
// reached need not contain the value.
MatchCollector::Leaf* MatchCollector::findLeaf(uint64_t value) const noexcept {
   NodeHeader* node = root;
   while (node->kind == NodeHeader::InnerKind) {
      auto* inner = static_cast<Inner*>(node);
      node = inner->children[std::lower_bound(inner->keys, inner->keys + inner->count, value) - inner->keys];
   }
   return static_cast<Leaf*>(node);
}

// Scans the child pointers without a bound, so the node must have a parent and be among its
// children.
uint32_t MatchCollector::childIndex(const NodeHeader* node) noexcept {
   const Inner* parent = node->parent;
   uint32_t i = 0;
   while (parent->children[i] != node) ++i;
   return i;
}

void MatchCollector::removeRanges(Leaf* leaf, uint32_t index, uint32_t count) noexcept {
   std::memmove(leaf->ranges + index, leaf->ranges + index + count, (leaf->count - index - count) * sizeof(Range));
   leaf->count -= count;
}

void MatchCollector::removeKey(Inner* node, uint32_t index) noexcept {
   std::memmove(node->keys + index, node->keys + index + 1, (node->count - index - 1) * sizeof(uint64_t));
   // Child index stays and the one to its right goes, which fits a merge into the left node.
   std::memmove(node->children + index + 1, node->children + index + 2, (node->count - index - 1) * sizeof(NodeHeader*));
   --node->count;
}

// A new value extends a range that ends just before it or starts just after it, joins two such
// ranges, or becomes a range of its own. With [1, 3] and [5, 9], inserting 4 first gives [1, 4]
// and then [1, 9].
void MatchCollector::insert(uint64_t value) {
   if (!root) {
      Leaf* leaf = allocateLeaf();
      leaf->ranges[0] = Range{value, value};
      leaf->count = 1;
      root = first = last = leaf;
      valueCount = 1;
      return;
   }
   // The loop repeats only after checkSpace has split the leaf, since the value may now belong in
   // the new right leaf.
   for (;;) {
      Leaf* leaf = findLeaf(value);
      Range* ranges = leaf->ranges;
      const uint32_t k = firstEndingAtOrAfter(leaf, value);
      if (k < leaf->count && ranges[k].first <= value) return;
      if (k > 0 && ranges[k - 1].last + 1 == value) {
         ranges[k - 1].last = value;
         ++valueCount;
         if (k < leaf->count) {
            if (value + 1 == ranges[k].first) {
               ranges[k - 1].last = ranges[k].last;
               // Two ranges have become one, so the leaf shrinks although a value was added, and
               // it can fall below the minimum.
               removeRanges(leaf, k, 1);
               if (leaf->count < minimumFill) handleUnderflow(leaf);
            }
         } else if (leaf->next && leaf->next->ranges[0].first == value + 1) {
            mergeLeaves(leaf);
         }
         return;
      }
      if (k < leaf->count && value + 1 == ranges[k].first) {
         ranges[k].first = value;
      } else {
         if (!checkSpace(leaf)) continue;
         std::memmove(ranges + k + 1, ranges + k, (leaf->count - k) * sizeof(Range));
         ranges[k] = Range{value, value};
         ++leaf->count;
      }
      ++valueCount;
      // The value may touch the neighbouring leaves' ranges: a key above this leaf's values reaches it with values
      // up to the next leaf's first one.
      if (k == 0 && leaf->prev && leaf->prev->ranges[leaf->prev->count - 1].last + 1 == value)
         mergeLeaves(leaf->prev);
      else if (k + 1 == leaf->count && leaf->next && leaf->next->ranges[0].first == value + 1)
         mergeLeaves(leaf);
      return;
   }
}

void MatchCollector::erase(uint64_t value) {
   while (root) {
      Leaf* leaf = findLeaf(value);
      const uint32_t k = firstEndingAtOrAfter(leaf, value);
      if (k == leaf->count || leaf->ranges[k].first > value) return;
      Range& range = leaf->ranges[k];
      if (range.first == range.last) {
         removeRanges(leaf, k, 1);
         --valueCount;
         if (leaf->count < minimumFill) handleUnderflow(leaf);
         return;
      }
      // Shortening a range at either end leaves the keys above alone, because a key may exceed the
      // largest value under its child.
      if (value == range.first) {
         ++range.first;
      } else if (value == range.last) {
         --range.last;
      } else {
         // The range splits in two, which needs a slot; after a split the value is looked up again.
         if (!checkSpace(leaf)) continue;
         std::memmove(leaf->ranges + k + 2, leaf->ranges + k + 1, (leaf->count - k - 1) * sizeof(Range));
         // The upper part is stored while range.last still holds the old end. Erasing 5 from [3,
         // 9] gives [6, 9] here and then [3, 4]; the value lies strictly inside, so neither part
         // is empty.
         leaf->ranges[k + 1] = Range{value + 1, range.last};
         range.last = value - 1;
         ++leaf->count;
      }
      --valueCount;
      return;
   }
}

void MatchCollector::popLastSlot() {
   if (empty()) return;
   Leaf* leaf = last;
   valueCount -= widthOf(leaf->ranges[--leaf->count]);
   if (leaf->count < minimumFill) handleUnderflow(leaf);
}

// With [1, 4] and [10, 20] and the bound 12, the loop removes [1, 4] and the final step cuts the
// other range to [12, 20], so valueCount falls by 4 and then by 2.
void MatchCollector::eraseFromFront(uint64_t bound) {
   if (empty() || bound == 0) return;
   // Whole ranges below the bound go a leaf at a time; a leaf left with some ranges holds no more of them.
   while (root) {
      Leaf* leaf = first;
      const uint32_t below = firstEndingAtOrAfter(leaf, bound);
      if (below == 0) break;
      for (uint32_t i = 0; i < below; ++i) valueCount -= widthOf(leaf->ranges[i]);
      const bool wholeLeaf = below == leaf->count;
      removeRanges(leaf, 0, below);
      // A first leaf that is too small is filled from its right sibling or absorbs it, so first
      // still names the leftmost leaf. An emptied root leaf sets root to null, which ends the
      // loop.
      if (leaf->count < minimumFill) handleUnderflow(leaf);
      if (!wholeLeaf) break;
   }
   if (root && first->ranges[0].first < bound) {
      valueCount -= bound - first->ranges[0].first;
      first->ranges[0].first = bound;
   }
}

bool MatchCollector::checkSpace(Leaf* leaf) {
   if (leaf->count < capacity) return true;
   // A full ancestor splits as well, and a new root comes on top of a chain of full ones.
   uint32_t innerNodes = 0;
   const Inner* ancestor = leaf->parent;
   for (; ancestor && ancestor->count == capacity; ancestor = ancestor->parent) ++innerNodes;
   // One node is needed for each full ancestor directly above the leaf, plus one for a new root
   // when that chain reaches the top. A lone root leaf needs one.
   if (!ancestor) ++innerNodes;
   // Both allocations come before the first change to the tree, so a throw in either leaves it as
   // it was, and the spares go back through their destructor.
   SpareNodes spares(*this, innerNodes);
   Leaf* right = allocateLeaf();
   right->count = capacity - minimumFill;
   std::memcpy(right->ranges, leaf->ranges + minimumFill, right->count * sizeof(Range));
   leaf->count = minimumFill;
   right->prev = leaf;
   right->next = leaf->next;
   if (leaf->next)
      leaf->next->prev = right;
   else
      last = right;
   leaf->next = right;
   insertIntoParent(leaf, leaf->ranges[leaf->count - 1].last, right, spares);
   // The caller's leaf and index may no longer fit the value after the split, so it must search
   // again or, like appendRange, go on from last.
   return false;
}

void MatchCollector::insertIntoParent(NodeHeader* left, uint64_t key, NodeHeader* right, SpareNodes& spares) noexcept {
   for (;;) {
      Inner* parent = left->parent;
      if (!parent) {
         Inner* top = spares.take();
         top->count = 1;
         top->keys[0] = key;
         top->children[0] = left;
         top->children[1] = right;
         left->parent = top;
         right->parent = top;
         root = top;
         return;
      }
      const uint32_t i = childIndex(left);
      if (parent->count < capacity) {
         std::memmove(parent->keys + i + 1, parent->keys + i, (parent->count - i) * sizeof(uint64_t));
         std::memmove(parent->children + i + 2, parent->children + i + 1, (parent->count - i) * sizeof(NodeHeader*));
         parent->keys[i] = key;
         parent->children[i + 1] = right;
         right->parent = parent;
         ++parent->count;
         return;
      }
      // 101 keys and 102 children: the lower 50 keys stay, the upper 50 go to a new node, the middle one goes up.
      uint64_t keys[capacity + 1];
      NodeHeader* children[capacity + 2];
      std::copy(parent->keys, parent->keys + i, keys);
      keys[i] = key;
      std::copy(parent->keys + i, parent->keys + capacity, keys + i + 1);
      std::copy(parent->children, parent->children + i + 1, children);
      children[i + 1] = right;
      std::copy(parent->children + i + 1, parent->children + capacity + 1, children + i + 2);
      Inner* sibling = spares.take();
      parent->count = minimumFill;
      std::copy(keys, keys + minimumFill, parent->keys);
      std::copy(children, children + minimumFill + 1, parent->children);
      sibling->count = capacity - minimumFill;
      std::copy(keys + minimumFill + 1, keys + capacity + 1, sibling->keys);
      std::copy(children + minimumFill + 1, children + capacity + 2, sibling->children);
      // Children that moved to the new node, and the one just added, need the right parent pointer
      // because later climbs and childIndex depend on it.
      for (uint32_t c = 0; c <= parent->count; ++c) parent->children[c]->parent = parent;
      for (uint32_t c = 0; c <= sibling->count; ++c) sibling->children[c]->parent = sibling;
      sibling->parent = parent->parent;
      key = keys[minimumFill];
      left = parent;
      right = sibling;
   }
}

void MatchCollector::mergeLeaves(Leaf* leaf) {
   Leaf* next = leaf->next;
   leaf->ranges[leaf->count - 1].last = next->ranges[0].last;
   // The separator of the two leaves sits where their parent chains meet.
   NodeHeader* left = leaf;
   NodeHeader* right = next;
   // All leaves are at the same depth, so climbing both sides in step ends at two neighbouring
   // children of one node, even when the leaves have different parents.
   while (left->parent != right->parent) {
      left = left->parent;
      right = right->parent;
   }
   // The key must rise to the end of the range that moved left, or searches for its values would
   // still go to the next leaf.
   right->parent->keys[childIndex(right) - 1] = next->ranges[0].last;
   removeRanges(next, 0, 1);
   if (next->count < minimumFill) handleUnderflow(next);
}

void MatchCollector::balanceLeaves(Leaf* leaf) {
   Leaf* next = leaf->next;
   Inner* parent = leaf->parent;
   const uint32_t c = childIndex(leaf);
   const uint32_t total = leaf->count + next->count;
   if (total > capacity) {
      // With 49 and 100 ranges the total is 149: the left leaf keeps 74, so 25 move over, and the
      // right one is left with 75.
      const uint32_t keep = total / 2;
      if (leaf->count > keep) {
         const uint32_t moved = leaf->count - keep;
         std::memmove(next->ranges + moved, next->ranges, next->count * sizeof(Range));
         std::memcpy(next->ranges, leaf->ranges + keep, moved * sizeof(Range));
      } else {
         const uint32_t moved = keep - leaf->count;
         std::memcpy(leaf->ranges + leaf->count, next->ranges, moved * sizeof(Range));
         std::memmove(next->ranges, next->ranges + moved, (next->count - moved) * sizeof(Range));
      }
      leaf->count = keep;
      next->count = total - keep;
      parent->keys[c] = leaf->ranges[keep - 1].last;
      return;
   }
   std::memcpy(leaf->ranges + leaf->count, next->ranges, next->count * sizeof(Range));
   leaf->count = total;
   leaf->next = next->next;
   if (next->next)
      next->next->prev = leaf;
   else
      last = leaf;
   release(next);
   // The separator goes with the released leaf; the key after it, if there is one, now bounds the
   // merged leaf.
   removeKey(parent, c);
   if (parent->count < minimumFill) handleUnderflow(parent);
}

void MatchCollector::balanceInner(Inner* node) {
   Inner* parent = node->parent;
   const uint32_t k = childIndex(node);
   auto* sibling = static_cast<Inner*>(parent->children[k + 1]);
   const uint32_t total = node->count + sibling->count;
   // A merged node also takes in the separator, hence total + 1 keys: 49 and 50 keys merge into
   // exactly 100.
   if (total + 1 > capacity) {
      // Pool both nodes' keys around the separator and their children, then cut the pool in halves.
      uint64_t keys[2 * capacity + 1];
      NodeHeader* children[2 * capacity + 2];
      std::copy(node->keys, node->keys + node->count, keys);
      keys[node->count] = parent->keys[k];
      std::copy(sibling->keys, sibling->keys + sibling->count, keys + node->count + 1);
      std::copy(node->children, node->children + node->count + 1, children);
      std::copy(sibling->children, sibling->children + sibling->count + 1, children + node->count + 1);
      // kept counts the left node's children. With 49 and 100 keys the pool holds 150 keys and 151
      // children: kept is 75, the left node gets 74 keys, one goes up and the right node gets 75.
      const uint32_t kept = (total + 2) / 2;
      node->count = kept - 1;
      std::copy(keys, keys + kept - 1, node->keys);
      std::copy(children, children + kept, node->children);
      parent->keys[k] = keys[kept - 1];
      sibling->count = total + 1 - kept;
      std::copy(keys + kept, keys + total + 1, sibling->keys);
      std::copy(children + kept, children + total + 2, sibling->children);
      for (uint32_t c = 0; c <= node->count; ++c) node->children[c]->parent = node;
      for (uint32_t c = 0; c <= sibling->count; ++c) sibling->children[c]->parent = sibling;
      return;
   }
   node->keys[node->count] = parent->keys[k];
   std::copy(sibling->keys, sibling->keys + sibling->count, node->keys + node->count + 1);
   std::copy(sibling->children, sibling->children + sibling->count + 1, node->children + node->count + 1);
   for (uint32_t c = node->count + 1; c <= total + 1; ++c) node->children[c]->parent = node;
   node->count = total + 1;
   release(sibling);
   removeKey(parent, k);
   if (parent->count < minimumFill) handleUnderflow(parent);
}

void MatchCollector::handleUnderflow(Leaf* leaf) {
   Inner* parent = leaf->parent;
   if (!parent) {
      if (leaf->count == 0) {
         release(leaf);
         root = first = last = nullptr;
      }
      return;
   }
   const uint32_t i = childIndex(leaf);
   // balanceLeaves pairs a leaf with its right sibling, so for the last child the left neighbour
   // is passed instead.
   balanceLeaves(i < parent->count ? leaf : static_cast<Leaf*>(parent->children[i - 1]));
}

void MatchCollector::handleUnderflow(Inner* node) {
   Inner* parent = node->parent;
   if (!parent) {
      if (node->count == 0) {
         // A root without keys still has one child. That child becomes the root and the tree loses
         // a level; its parent must be null, as that is how a root is recognised.
         root = node->children[0];
         root->parent = nullptr;
         release(node);
      }
      return;
   }
   const uint32_t i = childIndex(node);
   balanceInner(i < parent->count ? node : static_cast<Inner*>(parent->children[i - 1]));
}

bool MatchCollector::count(uint64_t value) const noexcept {
   if (!root) return false;
   const Leaf* leaf = findLeaf(value);
   const uint32_t k = firstEndingAtOrAfter(leaf, value);
   return k < leaf->count && leaf->ranges[k].first <= value;
}

MatchCollector::const_iterator MatchCollector::lowerBound(uint64_t value) const noexcept {
   if (!root) return end();
   const Leaf* leaf = findLeaf(value);
   const uint32_t k = firstEndingAtOrAfter(leaf, value);
   if (k < leaf->count) {
      const uint64_t lo = leaf->ranges[k].first;
      // For the range [5, 9], the value 7 gives offset 2, while 3 lies before the range and gives
      // offset 0.
      return {leaf, value > lo ? value - lo : 0, k};
   }
   // Every value of the next leaf lies above the key that led here, so above the value.
   return leaf->next ? const_iterator{leaf->next, 0, 0} : end();
}

bool MatchCollector::containsAny(uint64_t begin, uint64_t end) const noexcept {
   if (begin >= end) return false;
   const_iterator i = lowerBound(begin);
   return i != this->end() && *i < end;
}

bool MatchCollector::containsAll(uint64_t begin, uint64_t end) const noexcept {
   if (begin >= end) return false;
   const_iterator i = lowerBound(begin);
   // Ranges that touch are joined, so an unbroken run of members lies within one range and a
   // single lookup decides.
   return i != this->end() && i.range().first <= begin && i.range().last >= end - 1;
}

uint64_t MatchCollector::countInRange(uint64_t begin, uint64_t end) const noexcept {
   if (begin >= end) return 0;
   uint64_t values = 0;
   // Ranges are clipped to the interval: for [5, 9] and [12, 20], the interval [7, 15) gives 3 + 3
   // = 6.
   for (const_iterator i = lowerBound(begin); i != this->end() && i.range().first < end; i.nextRange())
      values += std::min(i.range().last, end - 1) - std::max(i.range().first, begin) + 1;
   return values;
}

uint64_t MatchCollector::rangeCount() const noexcept {
   uint64_t ranges = 0;
   for (const Leaf* leaf = first; leaf; leaf = leaf->next) ranges += leaf->count;
   return ranges;
}

uint64_t MatchCollector::writtenSize() const noexcept {
   return empty() ? 1 : 1 + 8 + 16 * rangeCount();
}

void MatchCollector::write(ObjectStoreWriter& writer) const {
   // The leading byte that writtenSize counts is not written here.
   writer.write64(rangeCount());
   for (const Leaf* leaf = first; leaf; leaf = leaf->next)
      for (uint32_t i = 0; i < leaf->count; ++i) {
         writer.write64(leaf->ranges[i].first);
         writer.write64(leaf->ranges[i].last);
      }
}

void MatchCollector::appendRange(Range range) {
   if (!root) {
      Leaf* leaf = allocateLeaf();
      root = first = last = leaf;
   } else {
      // The result can be ignored: after a split, last is the new right leaf with 50 ranges, so
      // the append below fits in either case.
      checkSpace(last);
   }
   last->ranges[last->count++] = range;
   valueCount += widthOf(range);
}

void MatchCollector::read(ObjectStoreReader& reader) {
   clear();
   // The limit passed is the number of 16-byte ranges the remaining bytes could hold.
   uint64_t ranges = reader.read64Bounded(reader.remaining() / 16, "MatchCollector.RangeCount");
   // After [1, 4] a range starting at 5 is refused because it would touch the one before; 6 is the
   // lowest start accepted. back() is compared with UINT64_MAX first, as adding one to that would
   // wrap to 0.
   for (uint64_t i = 0; i < ranges; ++i) {
      Range range;
      reader.read64(range.first);
      reader.read64(range.last);
      // Ranges must ascend with a gap between them.
      if (range.last < range.first || (i > 0 && (back() == UINT64_MAX || range.first <= back() + 1)))
         RuntimeException::throwDatabasePhysicallyCorrupted("MatchCollector.Range");
      appendRange(range);
   }
}

}
