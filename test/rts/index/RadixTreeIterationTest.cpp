// Tests of radix tree iteration below a prefix in both directions, the move of deep paths to heap frames,
// and the persisted form.
#include "rts/index/RadixTreeIndex.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/index/IndexTestSupport.hpp"
#include "test/rts/index/RadixTreeTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace norda {
namespace {

using test::Key;
using test::RadixTree;
using test::readForm;
using test::words;
using test::writtenForm;
using Iterator = RadixTreeIndex::Iterator;

// The iterator's frames, released with the test.
struct ScopedIterator {
   // Value-initialized, because the destructor hands it to freeIterator even when the lookup found
   // nothing to position on.
   Iterator it{};
   ~ScopedIterator() { RadixTreeIndex::freeIterator(it); }
};

// The tuple ids an iteration below the prefix visits, ascending or descending.
std::vector<uint64_t> iterate(RadixTree& tree, Key prefix, bool ascending) {
   ScopedIterator scoped;
   std::vector<uint64_t> visited;
   uint32_t length = static_cast<uint32_t>(prefix.size());
   bool more = ascending ? tree.index.lookupPrefixMin(prefix.data(), length, scoped.it)
                         : tree.index.lookupPrefixMax(prefix.data(), length, scoped.it);
   // A successful lookup already stands on the first entry, so its value is taken before the first
   // step. Starting with a step would lose that entry.
   while (more) {
      visited.push_back(scoped.it.value);
      more = ascending ? RadixTreeIndex::iteratorNext(scoped.it) : RadixTreeIndex::iteratorPrev(scoped.it);
   }
   return visited;
}

Key randomKey(std::mt19937_64& random) {
   Key key(1 + random() % 12);
   // Three of four bytes are 1 or 2, which makes keys share long beginnings, and the fourth
   // spreads over 1 to 255, which makes nodes wide. Neither draw gives 0, so the end byte stays
   // unique.
   for (uint8_t& byte : key) byte = static_cast<uint8_t>(random() % 4 == 0 ? 1 + random() % 255 : 1 + random() % 2);
   key.push_back(0);
   return key;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> runs) {
   std::vector<uint8_t> bytes;
   for (const auto& run : runs) bytes.insert(bytes.end(), run.begin(), run.end());
   return bytes;
}

TEST(RadixTreeIterationTest, PositioningOnMissingAndCompleteKeys) {
   RadixTree tree(3);
   tree.insert(1, {1, 2, 0});
   tree.insert(2, {1, 3, 0});
   tree.insert(3, {4, 3, 0});
   // No key starts with 2. The lookup has to fail instead of settling on the next larger key, {4,
   // 3, 0}, and likewise for {1, 4} in the other direction.
   EXPECT_TRUE(iterate(tree, {2}, true).empty());
   EXPECT_TRUE(iterate(tree, {1, 4}, false).empty());
   // A complete key is a prefix of itself alone, so the iteration visits one entry and does not
   // run on to its neighbours in the tree.
   EXPECT_EQ(iterate(tree, {1, 3, 0}, true), std::vector<uint64_t>{2});
   EXPECT_EQ(iterate(tree, {4, 3, 0}, false), std::vector<uint64_t>{3});
   EXPECT_EQ(iterate(tree, {1}, true), (std::vector<uint64_t>{1, 2}));
   EXPECT_EQ(iterate(tree, {}, false), (std::vector<uint64_t>{3, 2, 1}));
}

TEST(RadixTreeIterationTest, EveryPrefixInBothDirectionsAgainstAMap) {
   RadixTree tree(8);
   norda::test::TestSeed seed(9);
   std::mt19937_64 random(seed.value);
   std::map<Key, uint64_t> keys;
   // Enough siblings under some bytes to give nodes of every size.
   for (uint64_t t = 0; t < 3000; ++t) {
      Key key = randomKey(random);
      // A key drawn twice keeps its first id, and emplace reports the repeat so that the tree is
      // not offered it again. Ids therefore have gaps.
      if (keys.emplace(key, t).second) tree.insert(t, key);
   }
   for (uint32_t trial = 0; trial < 200; ++trial) {
      // A prefix of a possible key, never running past its end byte.
      Key prefix = randomKey(random);
      // At least the end byte is removed and at most three bytes stay. Short prefixes match many
      // keys, and length 0 covers the whole tree.
      prefix.resize(std::min<size_t>(prefix.size() - 1, random() % 4));
      std::vector<uint64_t> expected;
      // The map orders its keys bytewise as unsigned values, the order the tree has to iterate in.
      // The lists can thus be compared element by element, not just as sets.
      for (const auto& [key, id] : keys)
         if (key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin())) expected.push_back(id);
      EXPECT_EQ(iterate(tree, prefix, true), expected);
      std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(iterate(tree, prefix, false), expected);
   }
}

TEST(RadixTreeIterationTest, DeepPathsMoveTheFramesToTheHeap) {
   RadixTree tree(256);
   // Key i is i bytes 1, then 2 and the end byte: every key branches off one level deeper.
   std::vector<uint64_t> expected;
   for (uint32_t i = 0; i < 150; ++i) {
      Key key(i, 1);
      key.insert(key.end(), {2, 0});
      tree.insert(i, key);
      // At each level the byte 1 leads deeper and sorts before the 2 that ends the run. The
      // longest key is therefore the smallest, and ascending order runs from id 149 down to 0.
      expected.insert(expected.begin(), i);
   }
   ScopedIterator scoped;
   // With length 0 no prefix byte is needed, so a null pointer is passed.
   ASSERT_TRUE(tree.index.lookupPrefixMin(nullptr, 0, scoped.it));
   EXPECT_NE(scoped.it.frameStack, scoped.it.inlineFrames);
   EXPECT_EQ(scoped.it.stackCapacity, 256u);
   // A node at each of the indexes 0 to 148 separates one key from the longer ones, 149 nodes on
   // the way to the smallest key. The stack holds one frame more than that.
   EXPECT_EQ(scoped.it.stackDepth, 150u);
   std::vector<uint64_t> visited = {scoped.it.value};
   while (RadixTreeIndex::iteratorNext(scoped.it)) visited.push_back(scoped.it.value);
   EXPECT_EQ(visited, expected);
   // A new positioning starts over with the inline frames once the heap frames are released.
   RadixTreeIndex::freeIterator(scoped.it);
   Key shallow = {2, 0};
   ASSERT_TRUE(tree.index.lookupPrefixMax(shallow.data(), 2, scoped.it));
   EXPECT_EQ(scoped.it.frameStack, scoped.it.inlineFrames);
   EXPECT_EQ(scoped.it.value, 0u);
   // The prefix is the whole key of tuple 0, so the iteration ends here although 149 smaller keys
   // are in the tree.
   EXPECT_FALSE(RadixTreeIndex::iteratorPrev(scoped.it));
}

TEST(RadixTreeIterationTest, SmallFormsAreExact) {
   RadixTree empty(4);
   // Even an empty tree writes two words of 8 bytes, both 0.
   EXPECT_EQ(empty.index.writtenSize(), 16u);
   EXPECT_EQ(writtenForm(empty.index), words({0, 0}));
   readForm(empty.index, words({0, 0}));
   EXPECT_EQ(empty.index.getRoot(), nullptr);

   RadixTree single(4);
   single.insert(77, {1, 2, 3, 0});
   // The count takes 8 bytes, the single 0 byte one, and the two words after it 16, together 25.
   EXPECT_EQ(single.index.writtenSize(), 25u);
   std::vector<uint8_t> form = writtenForm(single.index);
   // The form holds the plain tuple id 77, not the tagged leaf word 155. Reading has to restore
   // the tag, which the comparison with leafWord checks.
   EXPECT_EQ(form, concat({words({1}), {0}, words({77, 0})}));
   RadixTree copy(4);
   readForm(copy.index, form);
   EXPECT_EQ(copy.index.getRoot(), RadixTreeIndex::leafWord(77));
   EXPECT_EQ(copy.index.getEntryCount(), 1u);

   RadixTree node4(5);
   node4.insert(5, {9, 8, 7, 2, 0});
   node4.insert(6, {9, 8, 7, 1, 0});
   EXPECT_EQ(node4.index.writtenSize(), 51u);
   form = writtenForm(node4.index);
   // The branch bytes 1 and 2 stand in ascending order, and the tuple ids follow that order, not
   // the order of insertion: byte 1 belongs to id 6. After them come the path length 3 in four
   // bytes, lowest first, and the path 9, 8, 7.
   std::vector<uint8_t> data = concat({words({2}), {1, 0, 0, 1, 2}, words({6, 5}), {3, 0, 0, 0, 9, 8, 7}});
   EXPECT_EQ(data.size(), 36u);
   // The content takes 8 + 5 + 16 + 7 = 36 bytes, but the announced size is 51. The 15 bytes
   // behind the content have to be 0 for the form to be exact.
   data.resize(51, 0);
   EXPECT_EQ(form, data);
}

TEST(RadixTreeIterationTest, ReadingChoosesTheNodeKindFromTheChildCount) {
   struct Case {
      uint32_t inserted, erased;
      uint8_t typeBefore, typeAfter;
   };
   // With 5 keys and 2 erased, the root has three children but is still type 1, and reading makes
   // it type 0. With 49 and 9 it keeps type 3 for 40 children and comes back as type 2. The last
   // two cases have nothing erased and keep their kind.
   for (const Case& c : {Case{5, 2, 1, 0}, Case{49, 9, 3, 2}, Case{20, 0, 2, 2}, Case{60, 0, 3, 3}}) {
      SCOPED_TRACE(c.inserted);
      RadixTree tree(2);
      for (uint32_t b = 0; b < c.inserted; ++b) tree.insert(b, {static_cast<uint8_t>(3 * b), 0});
      for (uint32_t b = 0; b < c.erased; ++b) tree.erase(b, {static_cast<uint8_t>(3 * b), 0});
      EXPECT_EQ(tree.index.getRoot()->type, c.typeBefore);
      std::vector<uint8_t> form = writtenForm(tree.index);
      RadixTree copy(2);
      // The tree to be read into is not empty. The count checked below shows that this entry is
      // replaced, not added to.
      copy.insert(99, {1, 0});
      readForm(copy.index, form);
      EXPECT_EQ(copy.index.getRoot()->type, c.typeAfter);
      EXPECT_EQ(copy.index.getRoot()->count, c.inserted - c.erased);
      EXPECT_EQ(copy.index.getEntryCount(), c.inserted - c.erased);
      // Both trees write the same bytes even where their node kinds differ, so the form does not
      // depend on the kind a node had in memory.
      EXPECT_EQ(writtenForm(copy.index), form);
      // The form carries tuple ids but no full keys. A lookup that checks a leaf asks the table,
      // so the table has to be filled first.
      copy.table.keys = tree.table.keys;
      for (uint32_t b = c.erased; b < c.inserted; ++b) EXPECT_EQ(copy.lookup({static_cast<uint8_t>(3 * b), 0}), test::leafWordOf(b));
      EXPECT_EQ(iterate(copy, {}, true).size(), c.inserted - c.erased);
   }
}

TEST(RadixTreeIterationTest, RoundTripOfARandomTreeWithLongPaths) {
   RadixTree tree(64);
   norda::test::TestSeed seed(6);
   std::mt19937_64 random(seed.value);
   for (uint64_t t = 0; t < 2000; ++t) {
      Key key = randomKey(random);
      // Twenty equal bytes in front make paths longer than the nine bytes a node stores.
      if (random() % 3 == 0) key.insert(key.begin(), 20, 5);
      // Keys never hold the end byte inside, so distinct keys are prefix-free.
      if (tree.withPrefix(key).empty()) tree.insert(t, key);
   }
   std::vector<uint8_t> form = writtenForm(tree.index);
   RadixTree copy(64);
   // The table of the copy is still empty here, and its callback throws for an unknown id. Reading
   // must therefore manage without the keys.
   readForm(copy.index, form);
   copy.table.keys = tree.table.keys;
   EXPECT_EQ(writtenForm(copy.index), form);
   EXPECT_EQ(iterate(copy, {}, true), iterate(tree, {}, true));
   for (const auto& [id, key] : tree.table.keys) EXPECT_EQ(copy.lookup(key), test::leafWordOf(id));
   // The read tree takes further changes like any other.
   copy.insert(100000, {0, 0});
   // No random key starts with 0, so this insert adds a new branch to a node that came from the
   // form.
   EXPECT_EQ(copy.lookup({0, 0}), test::leafWordOf(100000));
}

TEST(RadixTreeIterationTest, DamagedFormsLeaveTheTreeCleared) {
   struct Case {
      std::vector<uint8_t> form;
      const char* state;
      const char* tag;
   };
   // A valid form that the damaged ones vary: two entries, the branch bytes 1 and 2, their tuple
   // ids and a path length of 0.
   std::vector<uint8_t> twoLeaves = concat({words({2}), {1, 0, 0, 1, 2}, words({6, 5}), {0, 0, 0, 0}});
   // The damage, case by case: a count above the limit of 2^48, a count of three for two leaves,
   // the branch byte 2 given twice, the last two bytes cut off, and an end in the middle of the
   // node. Forms that are too short report a different state from forms with wrong content.
   for (const Case& c : {Case{words({(uint64_t{1} << 48) + 1}), "XX001", "RadixTreeIndex.EntryCount"},
                         Case{concat({words({3}), {1, 0, 0, 1, 2}, words({6, 5}), {0, 0, 0, 0}}), "XX001", "RadixTreeIndex.EntryCount"},
                         Case{concat({words({2}), {1, 0, 0, 2, 2}, words({6, 5}), {0, 0, 0, 0}}), "XX001", "RadixTreeIndex.Node"},
                         Case{std::vector<uint8_t>(twoLeaves.begin(), twoLeaves.end() - 2), "58030", nullptr},
                         Case{concat({words({2}), {1, 0, 0}}), "58030", nullptr}}) {
      RadixTree tree(2);
      tree.insert(1, {1, 0});
      tree.insert(2, {2, 0});
      std::string message = c.tag ? std::string("The Norda database is physically corrupted: Norda detected an invalid `") + c.tag + "` record."
                                  : "chunk overrun";
      test::expectRuntimeError([&] { readForm(tree.index, c.form); }, c.state, message);
      // Neither the two entries from before nor a partly read tree may remain after the error.
      EXPECT_EQ(tree.index.getRoot(), nullptr);
      EXPECT_EQ(tree.index.getEntryCount(), 0u);
   }
}

}
}
