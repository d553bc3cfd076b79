// Tests of the radix tree index: leaves and compressed paths, splits beyond the stored path bytes, node
// growth and shrinking, collapsing erasures, updates, prefix lookups and a random run against a map.
#include "rts/index/RadixTreeIndex.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/index/IndexTestSupport.hpp"
#include "test/rts/index/RadixTreeTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace norda {
namespace {

using test::Key;
using test::leafWordOf;
using test::RadixTree;
using Node = RadixTreeIndex::Node;

// Builds small radix trees and checks both the answers they give and the nodes they are made of.
// Changes pass through a wrapper whose table maps tuple ids to keys. A leaf word carries just a
// tuple id, so the index reads a stored key back through that table, which must hold a key before
// the index is asked about it. Tests of the layout read the root after each change, because a
// change can replace it. Runs of one repeated byte with a distinct tail give shared paths of a
// chosen length.
Key repeated(uint8_t byte, uint32_t n, Key tail) {
   Key key(n, byte);
   key.insert(key.end(), tail.begin(), tail.end());
   return key;
}

TEST(RadixTreeIndexTest, FirstKeyIsALeafRoot) {
   RadixTree tree(4);
   // A lookup returns the raw leaf word, and 0 means absent. The two cannot collide: a leaf word
   // has its low bit set, so even tuple id 0 gives 1, and id 7 gives 15.
   EXPECT_EQ(tree.lookup({1, 2, 3, 4}), 0u);
   EXPECT_TRUE(tree.insert(7, {1, 2, 3, 4}));
   EXPECT_TRUE(RadixTreeIndex::isLeaf(tree.index.getRoot()));
   EXPECT_EQ(tree.index.getEntryCount(), 1u);
   EXPECT_EQ(tree.lookup({1, 2, 3, 4}), leafWordOf(7));
   // The leaf root holds no key bytes, so these two misses, one in the last byte and one in the
   // first, can be told from the hit only by comparing with the key of tuple 7.
   EXPECT_EQ(tree.lookup({1, 2, 3, 5}), 0u);
   EXPECT_EQ(tree.lookup({9, 2, 3, 4}), 0u);
}

TEST(RadixTreeIndexTest, LongSharedPathKeepsNineBytesAndChecksTheRestThroughALeaf) {
   RadixTree tree(16);
   Key first = repeated(0x41, 12, {1, 0, 0, 0});
   Key second = repeated(0x41, 12, {2, 0, 0, 0});
   tree.insert(1, first);
   tree.insert(2, second);
   Node* root = tree.index.getRoot();
   ASSERT_FALSE(RadixTreeIndex::isLeaf(root));
   EXPECT_EQ(root->type, 0);
   // The length counts the whole shared path of 12 bytes, although the comparison below covers
   // only the nine that are stored. The branch byte is therefore the one at index 12, where the
   // keys hold 1 and 2.
   EXPECT_EQ(root->prefixLength, 12u);
   EXPECT_EQ(Key(root->prefix, root->prefix + 9), Key(9, 0x41));
   auto* node = static_cast<RadixTreeIndex::Node4*>(root);
   EXPECT_EQ(node->keys[0], 1);
   EXPECT_EQ(node->keys[1], 2);
   EXPECT_EQ(tree.lookup(first), leafWordOf(1));
   EXPECT_EQ(tree.lookup(second), leafWordOf(2));
   Key third = first;
   // Index 10 lies behind the stored bytes 0 to 8, and the branch byte at index 12 is still 1. The
   // descent thus arrives at the leaf of the first key, and only the comparison with its full key
   // can reject the lookup.
   third[10] = 0x42;
   EXPECT_EQ(tree.lookup(third), 0u);
}

TEST(RadixTreeIndexTest, NodesGrowAndShrinkAtTheirThresholds) {
   RadixTree tree(2);
   auto rootType = [&] { return tree.index.getRoot()->type; };
   for (uint32_t b = 0; b < 256; ++b) {
      // Since 7 is odd, b * 7 modulo 256 takes each byte value exactly once, but out of order from
      // b = 37 on, where 259 wraps to 3. Every insert therefore adds a new child, often between
      // existing ones.
      tree.insert(b, {static_cast<uint8_t>(b * 7), 5});
      // With one key the root is a tagged leaf word, not a node, and reading its type or count
      // would dereference that word.
      if (b == 0) continue;
      uint32_t children = b + 1;
      SCOPED_TRACE(children);
      EXPECT_EQ(tree.index.getRoot()->count, children);
      // The kind changes with the 5th, 17th and 49th child. Type 3 then has to count up to 256,
      // one more than a byte can hold.
      EXPECT_EQ(rootType(), children <= 4 ? 0 : children <= 16 ? 1 : children <= 48 ? 2 : 3);
   }
   for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(tree.lookup({static_cast<uint8_t>(b * 7), 5}), leafWordOf(b));
   // A Node256 shrinks straight to a Node16 when it has 16 children left.
   for (uint32_t b = 255; b >= 16; --b) {
      EXPECT_TRUE(tree.erase(b, {static_cast<uint8_t>(b * 7), 5}));
      // Erasing b leaves the b children 0 to b - 1. At b = 17 the root is still type 3, far below
      // the 49 children that made it grow, and at b = 16 it becomes type 1.
      EXPECT_EQ(rootType(), b > 16 ? 3 : 1) << b;
   }
   for (uint32_t b = 0; b < 16; ++b) EXPECT_EQ(tree.lookup({static_cast<uint8_t>(b * 7), 5}), leafWordOf(b));
   // A Node16 never shrinks to a Node4; with one child left it is replaced by it.
   for (uint32_t b = 15; b >= 1; --b) {
      tree.erase(b, {static_cast<uint8_t>(b * 7), 5});
      // After b = 1 the root is a leaf word again, so the order of the two conditions matters: the
      // first one keeps rootType from dereferencing it.
      EXPECT_TRUE(b == 1 || rootType() == 1) << b;
   }
   // The remaining key belongs to tuple 0, whose leaf word is 1. That word itself stands in the
   // root pointer, with no node around it.
   EXPECT_EQ(tree.index.getRoot(), reinterpret_cast<Node*>(leafWordOf(0)));
   EXPECT_EQ(tree.index.getEntryCount(), 1u);
}

TEST(RadixTreeIndexTest, ANode48ShrinksToANode16AtEightChildren) {
   RadixTree tree(2);
   // Bytes 200 down to 184 arrive in descending order, and the 17th child is the one that takes
   // the root past type 1.
   for (uint32_t b = 0; b < 17; ++b) tree.insert(b, {static_cast<uint8_t>(200 - b), 1});
   EXPECT_EQ(tree.index.getRoot()->type, 2);
   for (uint32_t b = 16; b >= 9; --b) tree.erase(b, {static_cast<uint8_t>(200 - b), 1});
   // Nine children are left, bytes 192 to 200. Growing at 17 but shrinking at 8 leaves a gap, so
   // inserts and erasures around one threshold do not convert the node back and forth.
   EXPECT_EQ(tree.index.getRoot()->type, 2);
   EXPECT_EQ(tree.index.getRoot()->count, 9);
   tree.erase(8, {192, 1});
   Node* root = tree.index.getRoot();
   EXPECT_EQ(root->type, 1);
   EXPECT_EQ(root->count, 8);
   auto* node = static_cast<RadixTreeIndex::Node16*>(root);
   // Type 1 stores its key bytes with the top bit flipped: 193 is 0xC1 and is held as 0x41.
   // Flipping that bit makes a signed byte comparison order the bytes as unsigned values. The
   // check also shows that the shrink leaves the children in ascending byte order.
   for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(node->keys[i] ^ 0x80, 193 + i);
   for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(tree.lookup({static_cast<uint8_t>(200 - b), 1}), leafWordOf(b));
}

TEST(RadixTreeIndexTest, ErasingBesideANodeJoinsItsPathWithTheParentsPathAndByte) {
   for (uint32_t kind : {0u, 1u}) {
      SCOPED_TRACE(kind);
      RadixTree tree(4);
      tree.insert(1, {1, 2, 3, 4});
      tree.insert(2, {1, 2, 3, 5});
      // The root now has the path {1} and branches on 2 and 9. Below 2 sits a second node with the
      // path {3} and the leaves 4 and 5.
      tree.insert(3, {1, 9, 9, 9});
      // Enough siblings to make the root a Node16, erased again down to two children.
      if (kind == 1)
         for (uint64_t t = 10; t < 14; ++t) tree.insert(t, {1, static_cast<uint8_t>(t + 40), 0, 0});
      for (uint64_t t = 10; t < 14 && kind == 1; ++t) tree.erase(t, {1, static_cast<uint8_t>(t + 40), 0, 0});
      // For kind 1 the root had six children and is back to two, yet it keeps type 1. The erasure
      // below thus runs through the code of a different node kind in each round.
      EXPECT_EQ(tree.index.getRoot()->type, kind);
      EXPECT_TRUE(tree.erase(3, {1, 9, 9, 9}));
      Node* root = tree.index.getRoot();
      // The node that remains is the lower one, which was type 0 in both rounds. Its new path is
      // the parent's {1}, the branch byte 2 and its own {3}, hence 1 + 1 + 1 = 3 bytes.
      EXPECT_EQ(root->type, 0);
      EXPECT_EQ(root->prefixLength, 3u);
      EXPECT_EQ(Key(root->prefix, root->prefix + 3), (Key{1, 2, 3}));
      EXPECT_EQ(tree.lookup({1, 2, 3, 4}), leafWordOf(1));
      EXPECT_EQ(tree.lookup({1, 2, 3, 5}), leafWordOf(2));
      EXPECT_EQ(tree.lookup({1, 9, 9, 9}), 0u);
   }
}

TEST(RadixTreeIndexTest, PathsSplitAtTheFirstDifferenceAlsoBeyondTheStoredBytes) {
   struct Case {
      uint32_t shared;
      uint32_t splitAt;
   };
   // The cases split behind the nine stored bytes (15), within them (3), in a path stored
   // completely (2), at the first byte that is not stored (9) and at the very start, which leaves
   // the new root an empty path (0).
   for (const Case& c : {Case{20, 15}, Case{20, 3}, Case{6, 2}, Case{12, 9}, Case{12, 0}}) {
      SCOPED_TRACE(c.splitAt);
      RadixTree tree(32);
      Key a = repeated(7, c.shared, {1, 0});
      Key b = repeated(7, c.shared, {2, 0});
      Key split = repeated(7, c.splitAt, {9, 0});
      tree.insert(1, a);
      tree.insert(2, b);
      tree.insert(3, split);
      Node* root = tree.index.getRoot();
      EXPECT_EQ(root->prefixLength, c.splitAt);
      EXPECT_EQ(root->count, 2);
      auto* top = static_cast<RadixTreeIndex::Node4*>(root);
      EXPECT_EQ(top->keys[0], 7);
      EXPECT_EQ(top->keys[1], 9);
      Node* lower = top->children[0];
      // The byte at the split moves out of the path and becomes the branch byte 7 of the new root.
      // For 20 shared bytes split at 15, the lower node keeps 20 - 15 - 1 = 4.
      EXPECT_EQ(lower->prefixLength, c.shared - c.splitAt - 1);
      // Shortening a long path pulls bytes into the node that it did not store before. Split at 3,
      // the lower path starts at index 4 and stores indexes 4 to 12, of which 9 to 12 have to come
      // from the key of a leaf.
      EXPECT_EQ(Key(lower->prefix, lower->prefix + std::min(lower->prefixLength, 9u)), Key(std::min(lower->prefixLength, 9u), 7));
      EXPECT_EQ(tree.lookup(a), leafWordOf(1));
      EXPECT_EQ(tree.lookup(b), leafWordOf(2));
      EXPECT_EQ(tree.lookup(split), leafWordOf(3));
      EXPECT_EQ(tree.withPrefix(Key(c.splitAt, 7)), (std::set<uint64_t>{1, 2, 3}));
      // One more 7 leads past the branch on 7 and 9, so the third key drops out although the
      // prefix may end inside the lower node's path.
      EXPECT_EQ(tree.withPrefix(Key(c.splitAt + 1, 7)), (std::set<uint64_t>{1, 2}));
   }
}

TEST(RadixTreeIndexTest, EraseAndUpdateNeedTheRightTupleId) {
   RadixTree tree(3);
   tree.insert(1, {1, 1, 0});
   tree.insert(2, {1, 2, 0});
   // A key that is present under another tuple id counts as not found, for erase and update alike.
   // The next two calls cover the opposite case, a known id with a missing key.
   EXPECT_FALSE(tree.erase(5, {1, 1, 0}));
   EXPECT_FALSE(tree.update({1, 1, 0}, 5, 6));
   EXPECT_FALSE(tree.erase(1, {3, 3, 0}));
   EXPECT_FALSE(tree.update({3, 3, 0}, 1, 6));
   EXPECT_EQ(tree.index.getEntryCount(), 2u);
   EXPECT_EQ(tree.lookup({1, 1, 0}), leafWordOf(1));
   EXPECT_TRUE(tree.update({1, 1, 0}, 1, 9));
   // The leaf now names tuple 9, so this lookup reads the key of tuple 9 from the table. The
   // wrapper enters it there after a successful update.
   EXPECT_EQ(tree.lookup({1, 1, 0}), leafWordOf(9));
   EXPECT_TRUE(tree.erase(9, {1, 1, 0}));
   // Erasing one of two leaves puts the other in the root. The calls that follow repeat the checks
   // on a lone leaf, and the last two on an empty tree.
   EXPECT_TRUE(RadixTreeIndex::isLeaf(tree.index.getRoot()));
   EXPECT_FALSE(tree.erase(9, {1, 2, 0}));
   EXPECT_TRUE(tree.update({1, 2, 0}, 2, 4));
   EXPECT_EQ(tree.lookup({1, 2, 0}), leafWordOf(4));
   EXPECT_TRUE(tree.erase(4, {1, 2, 0}));
   EXPECT_EQ(tree.index.getRoot(), nullptr);
   EXPECT_EQ(tree.index.getEntryCount(), 0u);
   EXPECT_FALSE(tree.erase(4, {1, 2, 0}));
   EXPECT_FALSE(tree.update({1, 2, 0}, 4, 5));
}

TEST(RadixTreeIndexTest, KeysLongerThanTheBufferComeFromTheirOwnBlock) {
   RadixTree tree(8);
   // The keys are 32 bytes against a buffer of 8, so the callback allocates a block for each one
   // it hands back. The 30 shared bytes exceed the stored path and force such reads.
   for (uint64_t t = 0; t < 50; ++t) tree.insert(t, repeated(3, 30, {static_cast<uint8_t>(t), 0}));
   for (uint64_t t = 0; t < 50; ++t) EXPECT_EQ(tree.lookup(repeated(3, 30, {static_cast<uint8_t>(t), 0})), leafWordOf(t));
   EXPECT_GT(tree.table.folds, 0u);
   // This key differs at index 29, and its byte at the branch, index 30, is 0. It therefore ends
   // at the leaf of tuple 0, whose key has to be read to reject it.
   EXPECT_EQ(tree.lookup(repeated(3, 29, {4, 0, 0})), 0u);
}

TEST(RadixTreeIndexTest, ClearEmptiesTheTreeAndItsPools) {
   RadixTree tree(2);
   for (uint32_t b = 0; b < 100; ++b) tree.insert(b, {static_cast<uint8_t>(b), 0});
   tree.index.clear();
   EXPECT_EQ(tree.index.getRoot(), nullptr);
   EXPECT_EQ(tree.index.getEntryCount(), 0u);
   // The wrapper's table still holds the key of tuple 5, so the miss comes from the emptied tree.
   // The inserts after it show that the pools can be used again after clear.
   EXPECT_EQ(tree.lookup({5, 0}), 0u);
   tree.insert(1, {5, 0});
   tree.insert(2, {6, 0});
   EXPECT_EQ(tree.lookup({6, 0}), leafWordOf(2));
}

// Keys over a small alphabet ended by a byte the alphabet lacks, so that no key is a prefix of another.
Key randomKey(std::mt19937_64& random) {
   // Keys are 2 to 25 bytes long with the end byte, while the tree is made with a buffer of 12, so
   // both ways of returning a key occur.
   Key key(1 + random() % 24);
   for (uint8_t& byte : key) byte = static_cast<uint8_t>(1 + random() % 3);
   key.push_back(0);
   return key;
}

TEST(RadixTreeIndexTest, RandomChangesAgainstAMap) {
   RadixTree tree(12);
   norda::test::TestSeed seed(17);
   std::mt19937_64 random(seed.value);
   std::map<Key, uint64_t> reference;
   uint64_t nextId = 1;
   for (uint32_t step = 0; step < 6000; ++step) {
      Key key = randomKey(random);
      auto found = reference.find(key);
      uint32_t action = random() % 5;
      if (found == reference.end()) {
         EXPECT_EQ(tree.lookup(key), 0u);
         // A missing key is inserted in three of five draws. A present one is erased in two,
         // updated in one and looked up in the remaining two, so the tree grows and shrinks
         // throughout.
         if (action < 3) {
            tree.insert(nextId, key);
            reference[key] = nextId++;
         }
      } else if (action < 2) {
         EXPECT_TRUE(tree.erase(found->second, key));
         reference.erase(found);
      } else if (action < 3) {
         EXPECT_TRUE(tree.update(key, found->second, nextId));
         // Ids are handed out once and never reused, so a leaf left behind by an earlier state
         // shows up as a wrong id.
         found->second = nextId++;
      } else {
         EXPECT_EQ(tree.lookup(key), leafWordOf(found->second));
      }
   }
   EXPECT_EQ(tree.index.getEntryCount(), reference.size());
   for (const auto& [key, id] : reference) EXPECT_EQ(tree.lookup(key), leafWordOf(id));
   // Every prefix finds exactly the keys that start with it.
   for (uint32_t trial = 0; trial < 300; ++trial) {
      Key prefix = randomKey(random);
      // The new length is below the old one, which removes at least the end byte. It can be 0, and
      // the empty prefix has to find every key.
      prefix.resize(random() % prefix.size());
      std::set<uint64_t> expected;
      for (const auto& [key, id] : reference)
         if (key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin())) expected.insert(id);
      EXPECT_EQ(tree.withPrefix(prefix), expected);
   }
   for (const auto& [key, id] : reference) EXPECT_TRUE(tree.erase(id, key));
   EXPECT_EQ(tree.index.getRoot(), nullptr);
}

// Keys are prefix-free: an insert that meets its own key at the key's end finds it stored and changes nothing,
// whatever the buffers hold past the end.
TEST(RadixTreeIndexTest, AnEqualKeyIsRefusedAtItsLength) {
   for (const Key& key : {Key{1, 2, 3, 0}, repeated(0x41, 20, {0})}) {
      RadixTree tree(32);
      ASSERT_TRUE(tree.insert(1, key));
      // A second key that branches off early turns the root into a node, so the repeated insert
      // has to descend before it meets its own key.
      ASSERT_TRUE(tree.insert(2, Key{1, 7, 0}));
      Key padded = key;
      padded.insert(padded.end(), {9, 9, 9});
      tree.table.keys[3] = key;
      // The index is called directly, because the wrapper would pass a buffer that ends with the
      // key. Here three bytes of 9 follow the given length, and comparing them would make the key
      // look new.
      EXPECT_FALSE(tree.index.insert(padded.data(), key.size(), 3));
      EXPECT_EQ(tree.index.getEntryCount(), 2u);
      EXPECT_EQ(tree.lookup(key), leafWordOf(1));
   }
}

// Leaves are tuple ids of the partition that holds the index.
TEST(RadixTreeIndexTest, LeavesBeyondThePartitionAreCorruption) {
   RadixTree tree(4);
   for (uint8_t b = 0; b < 20; ++b) tree.insert(b, {b, 1, 2, 3});
   // The bound is exclusive: ids 0 to 19 pass with 20, while with 19 the leaf of tuple 19 is
   // already out of range.
   tree.index.checkPayloads(20);
   test::expectRuntimeError([&] { tree.index.checkPayloads(19); }, "XX001", test::corruptedRecord("RadixTreeIndex.Payload"));
}

}
}
