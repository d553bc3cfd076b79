// Tests of the tree index: red-black balance under inserts and erasures, duplicate lists, iteration in
// both directions, node chunks and the persisted form.
#include "rts/index/TreeIndex.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/index/IndexTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace norda {
namespace {

using Node = TreeIndex::Node;
using test::readForm;
using test::words;
using test::writtenForm;

// Payloads carry their key in the bits above the low 8, so that payloads of one key are duplicates.
uint64_t keyOf(uint64_t payload) { return payload >> 8; }

// The low 8 bits take no part, so payload(7, 1) and payload(7, 2) compare equal and become
// duplicates of one key. The context is the comparison counter of the tree that made the call.
int comparePayloads(uint64_t a, uint64_t b, void* context) {
   ++*static_cast<uint64_t*>(context);
   return keyOf(a) < keyOf(b) ? -1 : keyOf(a) > keyOf(b) ? 1 : 0;
}

// Compares a bare key with a payload, so a lookup needs no complete payload. The sign has to agree
// with comparePayloads, or the lookup would descend to the other side than the insert did.
int compareKey(void* key, uint64_t payload, void*) {
   uint64_t k = *static_cast<uint64_t*>(key);
   return k < keyOf(payload) ? -1 : k > keyOf(payload) ? 1 : 0;
}

// An index that is destroyed with the test and compares through the functions above.
class Tree {
   public:
   // The index is set up and released by static functions, so this pair ties its nodes to the
   // lifetime of the test.
   Tree() { TreeIndex::init(index); }
   ~Tree() { TreeIndex::destroy(index); }

   void insert(uint64_t payload) { index.insert(payload, comparePayloads, &comparisons); }
   void erase(uint64_t payload) { index.erase(payload, comparePayloads, &comparisons); }
   Node* lookup(uint64_t key) const { return index.lookup(&key, compareKey, nullptr); }

   // The payloads of the node of this key: its own, then its duplicates in list order.
   std::vector<uint64_t> payloadsOf(uint64_t key) const {
      std::vector<uint64_t> payloads;
      Node* node = lookup(key);
      if (!node) return payloads;
      payloads.push_back(node->data);
      // In a duplicate the color word is not a color but the pointer to the next duplicate, with 0
      // at the end of the list. Asking isRed about a duplicate would test a bit of that pointer.
      for (Node* d = TreeIndex::firstDuplicate(node); d; d = reinterpret_cast<Node*>(d->color)) payloads.push_back(d->data);
      return payloads;
   }

   // Every payload, in key order.
   std::multiset<uint64_t> all() const {
      std::multiset<uint64_t> payloads;
      collect(index.getRoot(), payloads);
      return payloads;
   }

   // Checks the red-black rules, the key order and the count; gives the shortest and longest path to a
   // missing child.
   std::pair<uint64_t, uint64_t> checkShape() const {
      Node* root = index.getRoot();
      EXPECT_FALSE(TreeIndex::isRed(root));
      uint64_t nodes = 0;
      // Starting values for a minimum and a maximum, replaced at the first missing child the walk
      // meets.
      std::pair<uint64_t, uint64_t> paths{UINT64_MAX, 0};
      blackHeight(root, 0, UINT64_MAX, 1, nodes, paths);
      // The entry count covers payloads, not tree nodes, so the walk adds the duplicates to it as
      // well.
      EXPECT_EQ(nodes, index.getEntryCount());
      return paths;
   }

   TreeIndex index;
   uint64_t comparisons = 0;

   private:
   static void collect(const Node* node, std::multiset<uint64_t>& payloads) {
      if (!node) return;
      collect(node->link[0], payloads);
      payloads.insert(node->data);
      for (Node* d = TreeIndex::firstDuplicate(node); d; d = reinterpret_cast<Node*>(d->color)) payloads.insert(d->data);
      collect(node->link[1], payloads);
   }

   // Gives the number of black nodes on the way down to a missing child, and expects both sides of
   // each node to agree on it. The key range narrows on the way, while the node count and the path
   // lengths are gathered through the references.
   static uint64_t blackHeight(const Node* node, uint64_t low, uint64_t high, uint64_t depth, uint64_t& nodes,
                               std::pair<uint64_t, uint64_t>& paths) {
      if (!node) {
         // The depth starts at 1 for the root, so depth - 1 is the number of nodes passed. A
         // missing child itself counts as one black node in the result.
         paths.first = std::min(paths.first, depth - 1);
         paths.second = std::max(paths.second, depth - 1);
         return 1;
      }
      uint64_t key = keyOf(node->data);
      // Both bounds are inclusive and exclude the parent's key: below key 50 the left side ends at
      // 49 and the right side starts at 51. An equal key in a tree node of its own would fail
      // here, since it belongs in the duplicate list.
      EXPECT_TRUE(key >= low && key <= high);
      // A red node must not have a red child. Together with equal black counts this bounds how far
      // two paths can differ in length.
      EXPECT_FALSE(TreeIndex::isRed(node) && (TreeIndex::isRed(node->link[0]) || TreeIndex::isRed(node->link[1])));
      ++nodes;
      for (Node* d = TreeIndex::firstDuplicate(node); d; d = reinterpret_cast<Node*>(d->color)) {
         ++nodes;
         EXPECT_EQ(keyOf(d->data), key);
         // A duplicate hangs off its tree node and takes no part in the search, so it has no
         // children of its own.
         EXPECT_EQ(d->link[0], nullptr);
         EXPECT_EQ(d->link[1], nullptr);
      }
      uint64_t left = blackHeight(node->link[0], low, key - 1, depth + 1, nodes, paths);
      uint64_t right = blackHeight(node->link[1], key + 1, high, depth + 1, nodes, paths);
      EXPECT_EQ(left, right);
      return left + (TreeIndex::isRed(node) ? 0 : 1);
   }
};

// The tag has to stay below 256, or it would change the key: payload(7, 2) is 7 * 256 + 2 = 1794.
uint64_t payload(uint64_t key, uint64_t tag = 0) { return (key << 8) | tag; }

// An iterator positioned at the leftmost (side 0) or rightmost (side 1) node.
TreeIndex::Iterator edgeIterator(const TreeIndex& index, int side) {
   TreeIndex::Iterator iterator{};
   // The whole path from the root stays on the stack with the current node on top, so that the
   // iterator can climb back to the ancestors.
   for (Node* node = index.getRoot(); node; node = node->link[side]) iterator.stack[iterator.depth++] = node;
   return iterator;
}

std::vector<uint64_t> chunkSizes(const TreeIndex& index) {
   std::vector<uint64_t> sizes;
   for (auto* chunk = index.getChunkList(); chunk; chunk = chunk->nextChunk) sizes.insert(sizes.begin(), chunk->nodeCount);
   return sizes;
}

TEST(TreeIndexTest, EmptyIndex) {
   Tree tree;
   EXPECT_EQ(tree.lookup(1), nullptr);
   // Erasing from an empty index changes nothing, as the written form below confirms: its single
   // word is the count 0.
   tree.erase(payload(1));
   EXPECT_EQ(tree.index.writtenSize(), 8u);
   EXPECT_EQ(writtenForm(tree.index), words({0}));
   readForm(tree.index, words({0}));
   EXPECT_EQ(tree.index.getRoot(), nullptr);
   EXPECT_EQ(tree.index.getChunkList(), nullptr);
   // An iterator with depth 0 has no current node, and a step in either direction reports the end.
   TreeIndex::Iterator iterator{};
   EXPECT_FALSE(TreeIndex::iteratorNext(iterator));
   EXPECT_FALSE(TreeIndex::iteratorPrev(iterator));
}

TEST(TreeIndexTest, SingleInsertIsABlackRoot) {
   Tree tree;
   tree.insert(payload(4));
   Node* root = tree.index.getRoot();
   ASSERT_NE(root, nullptr);
   // Color 0 is black. The root ends up black even though a newly allocated node is red.
   EXPECT_EQ(root->color, 0u);
   EXPECT_EQ(root->link[0], nullptr);
   EXPECT_EQ(root->link[1], nullptr);
   EXPECT_EQ(tree.lookup(4), root);
   EXPECT_EQ(tree.lookup(5), nullptr);
   // Three words: the count, the payload, and a flag word of 0 for a black node without duplicates
   // or children.
   EXPECT_EQ(writtenForm(tree.index), words({1, payload(4), 0}));
}

TEST(TreeIndexTest, OrderedInsertsStayBalancedAndIterateInOrder) {
   for (bool ascending : {true, false}) {
      SCOPED_TRACE(ascending);
      Tree tree;
      // Sorted input is the worst case for a tree without balancing, which would become a chain of
      // 1000 nodes. Both directions are run because they grow the tree on opposite sides.
      for (uint64_t i = 1; i <= 1000; ++i) tree.insert(payload(ascending ? i : 1001 - i));
      auto [shortest, longest] = tree.checkShape();
      // All paths have the same number of black nodes, and red nodes can only stand between or
      // below them. The longest path is therefore at most twice the shortest.
      EXPECT_LE(longest, 2 * shortest);
      std::vector<uint64_t> keys;
      TreeIndex::Iterator iterator = edgeIterator(tree.index, 0);
      // The iterator already stands on its first node, so the key is read before each step.
      do keys.push_back(keyOf(iterator.stack[iterator.depth - 1]->data));
      while (TreeIndex::iteratorNext(iterator));
      // The step that runs off the end empties the stack, so the top must not be read after a step
      // has returned false.
      EXPECT_EQ(iterator.depth, 0u);
      std::vector<uint64_t> expected(1000);
      for (uint64_t i = 0; i < 1000; ++i) expected[i] = i + 1;
      EXPECT_EQ(keys, expected);
      keys.clear();
      iterator = edgeIterator(tree.index, 1);
      do keys.push_back(keyOf(iterator.stack[iterator.depth - 1]->data));
      while (TreeIndex::iteratorPrev(iterator));
      std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(keys, expected);
   }
}

TEST(TreeIndexTest, RangeFromALookedUpNode) {
   Tree tree;
   for (uint64_t key = 10; key <= 200; key += 10) tree.insert(payload(key));
   // Position at key 50 along its search path, then walk up to 120.
   TreeIndex::Iterator iterator{};
   for (Node* node = tree.index.getRoot(); node;) {
      iterator.stack[iterator.depth++] = node;
      if (keyOf(node->data) == 50) break;
      // The comparison serves as the index: a node below 50 gives 1 and leads right, a node above
      // 50 gives 0 and leads left. Key 50 itself is pushed before the loop ends and stays on top.
      node = node->link[keyOf(node->data) < 50];
   }
   std::vector<uint64_t> keys;
   // The loop condition steps first and reads the new top only if that succeeded. At the end the
   // depth is 0, and depth - 1 would index outside the stack.
   do keys.push_back(keyOf(iterator.stack[iterator.depth - 1]->data));
   while (TreeIndex::iteratorNext(iterator) && keyOf(iterator.stack[iterator.depth - 1]->data) <= 120);
   EXPECT_EQ(keys, (std::vector<uint64_t>{50, 60, 70, 80, 90, 100, 110, 120}));
}

// Payloads are tuple ids of the partition that holds the index, duplicates included.
TEST(TreeIndexTest, PayloadsBeyondThePartitionAreCorruption) {
   Tree tree;
   for (uint64_t key = 1; key <= 20; ++key) tree.insert(payload(key));
   tree.insert(payload(7, 9));
   // The bound is exclusive, so it has to be one above the largest payload. With payload(20)
   // itself, the next check, that payload is already out of range.
   tree.index.checkPayloads(payload(20) + 1);
   test::expectRuntimeError([&] { tree.index.checkPayloads(payload(20)); }, "XX001", test::corruptedRecord("TreeIndex.Payload"));
   test::expectRuntimeError([&] { tree.index.checkPayloads(payload(7, 9)); }, "XX001", test::corruptedRecord("TreeIndex.Payload"));
}

TEST(TreeIndexTest, EqualKeysShareOneNodeNewestDuplicateFirst) {
   Tree tree;
   tree.insert(payload(7, 1));
   tree.insert(payload(7, 2));
   tree.insert(payload(7, 3));
   // Three payloads count as three entries although the tree has a single node, which the missing
   // children of the root show.
   EXPECT_EQ(tree.index.getEntryCount(), 3u);
   EXPECT_EQ(tree.index.getRoot()->link[0], nullptr);
   EXPECT_EQ(tree.index.getRoot()->link[1], nullptr);
   // The first payload stays in the tree node, and each later one goes directly behind it.
   // Inserting the tags 1, 2, 3 thus reads back as 1, 3, 2.
   EXPECT_EQ(tree.payloadsOf(7), (std::vector<uint64_t>{payload(7, 1), payload(7, 3), payload(7, 2)}));
   tree.checkShape();
}

TEST(TreeIndexTest, ErasingPayloadsOfADuplicatedKey) {
   struct Case {
      uint64_t erased;
      std::vector<uint64_t> after;
   };
   // The key holds the tags 1, 3, 2 in this order. Erasing 1 takes the payload out of the tree
   // node, and the first duplicate, 3, moves up into it. Erasing 3 or 2 unlinks the head or the
   // end of the list. Tag 9 finds the key but no such payload, so nothing changes.
   for (const Case& c : {Case{payload(5, 1), {payload(5, 3), payload(5, 2)}}, Case{payload(5, 3), {payload(5, 1), payload(5, 2)}},
                         Case{payload(5, 2), {payload(5, 1), payload(5, 3)}}, Case{payload(5, 9), {payload(5, 1), payload(5, 3), payload(5, 2)}}}) {
      Tree tree;
      for (uint64_t key : {2, 8, 1, 9}) tree.insert(payload(key));
      for (uint64_t tag : {1, 2, 3}) tree.insert(payload(5, tag));
      tree.erase(c.erased);
      EXPECT_EQ(tree.payloadsOf(5), c.after);
      tree.checkShape();
      // Four entries belong to the other keys, and their number must not change whichever payload
      // is erased.
      EXPECT_EQ(tree.all().size(), 4 + c.after.size());
   }
}

TEST(TreeIndexTest, ErasingAKeyAboveAPredecessorWithDuplicatesKeepsThem) {
   Tree tree;
   tree.insert(payload(2));
   tree.insert(payload(1, 1));
   tree.insert(payload(3));
   tree.insert(payload(1, 2));
   tree.insert(payload(1, 3));
   // Key 2 is the root and has a child on each side, so another node has to take its place. When
   // that is key 1, its duplicate list has to move along with its payload, in the same order.
   tree.erase(payload(2));
   EXPECT_EQ(tree.lookup(2), nullptr);
   EXPECT_EQ(tree.payloadsOf(1), (std::vector<uint64_t>{payload(1, 1), payload(1, 3), payload(1, 2)}));
   EXPECT_EQ(tree.all(), (std::multiset<uint64_t>{payload(1, 1), payload(1, 2), payload(1, 3), payload(3)}));
   tree.checkShape();
}

TEST(TreeIndexTest, RandomInsertsAndErasesAgainstAReference) {
   Tree tree;
   std::multiset<uint64_t> reference;
   norda::test::TestSeed seed(21);
   std::mt19937_64 random(seed.value);
   for (uint64_t step = 0; step < 20000; ++step) {
      uint64_t key = random() % 700;
      // Two of three steps insert, so the index keeps growing, and an empty reference forces an
      // insert because there would be nothing to erase.
      if (random() % 3 != 0 || reference.empty()) {
         // With 700 keys and four tags the same payload comes up repeatedly. The references are
         // multisets, so each copy counts as an entry of its own.
         uint64_t p = payload(key, random() % 4);
         tree.insert(p);
         reference.insert(p);
      } else {
         // Erase a payload the index holds.
         auto it = reference.lower_bound(payload(key));
         // If the key drawn lies above every payload held, the search starts again at the smallest
         // one.
         if (it == reference.end()) it = reference.begin();
         tree.erase(*it);
         // Erasing through the iterator removes one copy, just as the tree removes one payload per
         // call. It comes second because the call before still reads the payload through the
         // iterator.
         reference.erase(it);
      }
      if (step % 1000 == 0) {
         auto [shortest, longest] = tree.checkShape();
         EXPECT_LE(longest, 2 * shortest + 1);
      }
   }
   EXPECT_EQ(tree.all(), reference);
   EXPECT_EQ(tree.index.getEntryCount(), reference.size());
   // The index has to become empty with exactly one erase for each payload, equal ones included.
   for (uint64_t p : std::multiset<uint64_t>(reference)) tree.erase(p);
   EXPECT_EQ(tree.index.getRoot(), nullptr);
   EXPECT_EQ(tree.index.getEntryCount(), 0u);
}

TEST(TreeIndexTest, ErasingAMissingKeyKeepsEveryPayload) {
   Tree tree;
   for (uint64_t key = 1; key <= 50; ++key) tree.insert(payload(2 * key));
   // The keys are the even numbers from 2 to 100, so the search for 51 passes through the tree and
   // ends between 50 and 52 without a match.
   tree.erase(payload(51));
   EXPECT_EQ(tree.index.getEntryCount(), 50u);
   EXPECT_EQ(tree.all().size(), 50u);
   tree.checkShape();
}

TEST(TreeIndexTest, NodeChunksGrowWithTheEntryCountAndFreedNodesAreReused) {
   Tree tree;
   Node* first = tree.index.allocNode(1);
   // A node comes out of the allocator red. Adding a red node to a tree leaves the black counts of
   // its paths unchanged.
   EXPECT_EQ(first->color, 1u);
   // The count rises with the allocation, before the node is linked into the tree.
   EXPECT_EQ(tree.index.getEntryCount(), 1u);
   EXPECT_EQ(chunkSizes(tree.index), std::vector<uint64_t>{32});
   // The node above was never linked to the root, yet clear has to drop it and its chunk as well,
   // or the sizes checked below would start with a chunk too many.
   tree.index.clear();
   for (uint64_t i = 0; i < 1200; ++i) tree.insert(payload(i));
   // 32, 32, 32, 32 up to 128 nodes, then chunks of 128 up to 1024, then 127.
   std::vector<uint64_t> expected = {32, 32, 32, 32, 128, 128, 128, 128, 128, 128, 128, 127, 127};
   EXPECT_EQ(chunkSizes(tree.index), expected);
   tree.erase(payload(600));
   Node* reused = tree.index.allocNode(9);
   EXPECT_EQ(reused->data, 9u);
   EXPECT_EQ(chunkSizes(tree.index), expected);
}

TEST(TreeIndexTest, WrittenFormIsPreOrderWithDuplicatesAfterTheirNode) {
   Tree tree;
   tree.insert(payload(2, 0));
   tree.insert(payload(1));
   tree.insert(payload(3));
   tree.insert(payload(2, 1));
   tree.insert(payload(2, 2));
   std::vector<uint8_t> form = writtenForm(tree.index);
   // The flag word after each payload tells what follows: 2 a duplicate, 4 a left child, 8 a right
   // child. The root has all three, so its two duplicates come first, newest ahead, then key 1 and
   // key 3. Five entries take 1 + 2 * 5 = 11 words.
   EXPECT_EQ(form, words({5, payload(2, 0), 2 | 4 | 8, payload(2, 2), 2, payload(2, 1), 0, payload(1), 0, payload(3), 0}));

   Tree copy;
   copy.insert(payload(40));
   readForm(copy.index, form);
   EXPECT_EQ(copy.index.getEntryCount(), 5u);
   // Reading knows the count in advance and puts the nodes into one chunk of exactly that size.
   // The payload inserted before is gone with its own chunk.
   EXPECT_EQ(chunkSizes(copy.index), std::vector<uint64_t>{5});
   EXPECT_EQ(writtenForm(copy.index), form);
   EXPECT_EQ(copy.payloadsOf(2), tree.payloadsOf(2));
   EXPECT_EQ(copy.lookup(40), nullptr);
   copy.checkShape();
   // The read tree takes further changes like any other.
   copy.insert(payload(4));
   copy.erase(payload(2, 0));
   // The payload erased was the one in the tree node, so the newest duplicate, tag 2, takes its
   // place.
   EXPECT_EQ(copy.payloadsOf(2), (std::vector<uint64_t>{payload(2, 2), payload(2, 1)}));
   copy.checkShape();
}

TEST(TreeIndexTest, RoundTripOfARandomTree) {
   Tree tree;
   norda::test::TestSeed seed(4);
   std::mt19937_64 random(seed.value);
   // With 3000 payloads on at most 2000 keys, duplicates are certain, and the three tags give them
   // different payloads.
   for (uint64_t i = 0; i < 3000; ++i) tree.insert(payload(random() % 2000, i % 3));
   Tree copy;
   readForm(copy.index, writtenForm(tree.index));
   EXPECT_EQ(copy.all(), tree.all());
   // The comparison of the payloads says nothing about their arrangement. Equal forms also mean
   // equal colors, children and duplicate order.
   EXPECT_EQ(writtenForm(copy.index), writtenForm(tree.index));
   copy.checkShape();
}

TEST(TreeIndexTest, DamagedFormsLeaveTheIndexCleared) {
   struct Case {
      std::vector<uint8_t> form;
      const char* state;
      const char* message;
   };
   const char* corrupted = "The `TreeIndex` data is corrupted.";
   const char* count = "The Norda database is physically corrupted: Norda detected an invalid `TreeIndex.EntryCount` record.";
   // A form is the count followed by pairs of a payload and its flag word, in which 1 marks a red
   // node and 2, 4 and 8 announce a duplicate, a left and a right child. The last two cases mark
   // the limit of the count: 2^48 is accepted and fails for want of bytes, while one more is
   // refused as a count.
   for (const Case& c : {
           // A duplicate record marked red.
           Case{words({2, payload(1), 2, payload(1, 1), 1}), "XX001", corrupted},
           // A duplicate announcing another duplicate and children.
           Case{words({3, payload(1), 2, payload(1, 1), 2 | 4, payload(1, 2), 0}), "XX001", corrupted},
           // A count above the records the tree holds, with or without the bytes of the missing record.
           Case{words({3, payload(2), 4, payload(1), 0, 0, 0}), "XX001", corrupted},
           Case{words({3, payload(2), 4, payload(1), 0}), "XX001", corrupted},
           // More records announced than counted.
           Case{words({1, payload(2), 8}), "XX001", corrupted},
           Case{words({2, payload(2), 2, payload(2, 1), 2}), "XX001", corrupted},
           // Records announced by the flags but missing from the bytes.
           Case{words({3, payload(2), 4}), "58030", "chunk overrun"},
           Case{words({(uint64_t{1} << 48) + 1}), "XX001", count},
           Case{words({uint64_t{1} << 48}), "58030", "chunk overrun"},
        }) {
      Tree tree;
      tree.insert(payload(9));
      test::expectRuntimeError([&] { readForm(tree.index, c.form); }, c.state, c.message);
      EXPECT_EQ(tree.index.getRoot(), nullptr);
      EXPECT_EQ(tree.index.getEntryCount(), 0u);
      // The chunks have to go too, including the one that held the payload from before, so that
      // the index is like a fresh one and can be written.
      EXPECT_EQ(tree.index.getChunkList(), nullptr);
      EXPECT_EQ(writtenForm(tree.index), words({0}));
   }
}

TEST(TreeIndexTest, AChainDeeperThanAnyValidTreeIsRefused) {
   // 200 nodes, each the left child of the one before.
   std::vector<uint64_t> values = {200};
   // Keys fall from 200 to 1, and flag 4 on all but the last announces a left child. Key order and
   // count are thus in order. A red-black tree of 2^48 entries is at most about 96 levels high, so
   // a depth of 200 cannot come from a valid index.
   for (uint64_t i = 200; i >= 1; --i) values.insert(values.end(), {payload(i), i > 1 ? uint64_t{4} : 0});
   std::vector<uint8_t> form;
   for (uint64_t value : values) {
      auto bytes = words({value});
      form.insert(form.end(), bytes.begin(), bytes.end());
   }
   Tree tree;
   test::expectRuntimeError([&] { readForm(tree.index, form); }, "XX001", "The `TreeIndex` data is corrupted.");
   EXPECT_EQ(tree.index.getRoot(), nullptr);
}

}
}
