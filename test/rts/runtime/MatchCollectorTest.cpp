// Tests of the range set of tuple numbers: runs joined into ranges, membership, ordered probes and range counts, the
// tree's shape through splits and merges against a plain ordered set, and the stored form.
#include "rts/runtime/query/MatchCollector.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace norda {

// Walks the tree and reports the first broken invariant, or nothing.
struct MatchCollectorChecker {
   using Leaf = MatchCollector::Leaf;
   using Inner = MatchCollector::Inner;
   using Node = MatchCollector::NodeHeader;

   // Held by reference, so the checker must not outlive the set; check() builds and drops it
   // within one call.
   const MatchCollector& set;
   std::vector<const Leaf*> leaves;
   std::string fault;
   // Zero stands for "no leaf reached yet", which works because run() numbers the root level 1.
   uint32_t leafDepth = 0;

   // Returns the empty string for a sound tree, so tests compare the result with "" and a failure
   // prints the broken rule.
   static std::string check(const MatchCollector& set) {
      MatchCollectorChecker checker{set, {}, {}, 0};
      checker.run();
      return checker.fault;
   }
   // Follows the first child down, so the result holds for the whole tree only if its leaves share
   // one depth, which walk() verifies. An empty tree has depth 0, a lone leaf depth 1.
   static uint32_t depth(const MatchCollector& set) {
      uint32_t levels = 0;
      for (const Node* node = set.root; node; ++levels)
         node = node->kind == Node::LeafKind ? nullptr : static_cast<const Inner*>(node)->children[0];
      return levels;
   }
   // The range counts of the leaves in chain order.
   static std::vector<uint32_t> leafFills(const MatchCollector& set) {
      // Reads the chain from the first leaf and not the tree, so an expected {51, 50} also depends
      // on the next pointers being right.
      std::vector<uint32_t> fills;
      for (const Leaf* leaf = set.first; leaf; leaf = leaf->next) fills.push_back(leaf->count);
      return fills;
   }
   static const Node* root(const MatchCollector& set) { return set.root; }

   // Keeps the first fault only: the walk goes on after a failure, and later faults are often just
   // consequences of the first.
   void fail(const std::string& what) {
      if (fault.empty()) fault = what;
   }

   // Works in two passes. The tree walk checks depth, fill, parents and keys and collects the
   // leaves from left to right; the second pass holds the leaf chain, the ranges and the value
   // count against that list.
   void run() {
      // Without a root the other three fields must be cleared too, or a later insert or size()
      // would start from stale state.
      if (!set.root) {
         if (set.first || set.last || set.valueCount) fail("an empty tree with leaves or values");
         return;
      }
      if (set.root->parent) fail("the root has a parent");
      uint64_t low, high;
      walk(set.root, 1, low, high);
      // The list has at least one entry here: an inner node visits child 0 even with no keys, and
      // a leaf is listed before its count is looked at.
      if (leaves.front() != set.first || leaves.back() != set.last) fail("first or last is not the end of the leaves");
      uint64_t values = 0;
      // Carried over from leaf to leaf, so the last range of one leaf is compared with the first
      // range of the next as well.
      const MatchCollector::Range* previous = nullptr;
      for (size_t i = 0; i < leaves.size(); ++i) {
         const Leaf* leaf = leaves[i];
         if (leaf->prev != (i ? leaves[i - 1] : nullptr) || leaf->next != (i + 1 < leaves.size() ? leaves[i + 1] : nullptr))
            fail("the leaf chain differs from the tree order at leaf " + std::to_string(i));
         for (uint32_t r = 0; r < leaf->count; ++r) {
            const MatchCollector::Range& range = leaf->ranges[r];
            if (range.last < range.first) fail("a range ending before it starts");
            // Touching counts as a fault, not only overlap: after [5, 7] a range starting at 8
            // gives 8 <= 7 + 1, as the two should have been joined into one.
            if (previous && range.first <= previous->last + 1)
               fail("ranges overlap or touch at " + std::to_string(range.first) + (r == 0 ? " across leaves" : ""));
            // Both ends belong to the range, hence the + 1: [9, 12] adds 4.
            values += range.last - range.first + 1;
            previous = &range;
         }
      }
      if (values != set.valueCount) fail("the size is not the ranges' total");
   }

   // The smallest and largest value under the node.
   void walk(const Node* node, uint32_t level, uint64_t& low, uint64_t& high) {
      // The root is exempt from the minimum fill, since it starts with one entry and shrinks back
      // to few.
      const bool isRoot = node == set.root;
      if (node->count > MatchCollector::nodeCapacity) fail("an overfull node");
      if (node->kind == Node::LeafKind) {
         const auto* leaf = static_cast<const Leaf*>(node);
         // The first leaf reached sets the depth that the others must match.
         if (leafDepth == 0) leafDepth = level;
         if (level != leafDepth) fail("leaves at different depths");
         if (leaf->count == 0 || (!isRoot && leaf->count < MatchCollector::minimumFill))
            fail("a leaf of " + std::to_string(leaf->count) + " ranges");
         leaves.push_back(leaf);
         // An empty leaf has no bounds to report. For a child the caller's zeros stay in place;
         // for the root, run() does not read them.
         if (leaf->count == 0) return;
         low = leaf->ranges[0].first;
         high = leaf->ranges[leaf->count - 1].last;
         return;
      }
      if (node->kind != Node::InnerKind) fail("a node of an unknown kind");
      const auto* inner = static_cast<const Inner*>(node);
      if (inner->count == 0 || (!isRoot && inner->count < MatchCollector::minimumFill))
         fail("an inner node of " + std::to_string(inner->count) + " keys");
      // A node with count keys has count + 1 children, so the loop includes i == count and the key
      // checks below guard each side.
      for (uint32_t i = 0; i <= inner->count; ++i) {
         const Node* child = inner->children[i];
         if (child->parent != inner) fail("a child whose parent pointer is wrong");
         uint64_t childLow = 0, childHigh = 0;
         walk(child, level + 1, childLow, childHigh);
         // Key i is an inclusive upper bound of child i and lies strictly below child i + 1. It
         // need not equal the child's largest value: after erasures a key of 198 may stand over a
         // leaf ending at 196.
         if (i < inner->count && childHigh > inner->keys[i]) fail("a value above its key");
         if (i > 0 && childLow <= inner->keys[i - 1]) fail("a value not above the key before it");
         // The subtree's low comes from its first child; high is overwritten each time and ends as
         // that of the last child.
         if (i == 0) low = childLow;
         high = childHigh;
      }
   }
};

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Steps from range to range with nextRange(), so the result shows the ranges as stored; two that
// should have been joined would appear as two entries.
Ranges rangesOf(const MatchCollector& set) {
   Ranges ranges;
   for (auto it = set.lowerBound(0); it != set.end(); it.nextRange()) ranges.emplace_back(it.range().first, it.range().last);
   return ranges;
}

class MatchCollectorTest : public ::testing::Test {
   protected:
   // A member of the fixture, so it outlives the sets that a test body allocates in it.
   test::UnlimitedMemoryRegion region;
};

TEST_F(MatchCollectorTest, AdjacentValuesJoinIntoOneRangeInAnyOrder) {
   MatchCollector set(region);
   EXPECT_TRUE(set.empty());
   // 10 and 12 start apart, 11 bridges them to [10, 12], 9 extends that downwards, and the second
   // 12 changes nothing. Eight inserts leave seven values.
   for (uint64_t v : {10u, 12u, 20u, 11u, 9u, 12u, 21u, 30u}) set.insert(v);
   EXPECT_EQ(rangesOf(set), (Ranges{{9, 12}, {20, 21}, {30, 30}}));
   EXPECT_EQ(set.size(), 7u) << "a value inserted twice counts once";
   EXPECT_EQ(set.front(), 9u);
   EXPECT_EQ(set.back(), 30u);
   EXPECT_TRUE(set.count(11));
   EXPECT_FALSE(set.count(13));
   EXPECT_FALSE(set.count(8));
}

// The deleted set of a partition starts on its first deletion, names its smallest member as the first deleted row
// and is gone again with its last member.
TEST_F(MatchCollectorTest, TheDeletedSetNamesItsFirstRowUntilItEmpties) {
   MatchCollector* set = nullptr;
   // The pointer is passed by reference and starts null, so the first call creates the set. 30
   // comes before 12, so the first deleted row must follow the smallest member and not the order
   // of deletion.
   for (uint64_t row : {30u, 12u, 13u, 2000u}) RuntimeFunctions::setDeleted(region, set, nullptr, nullptr, row);
   ASSERT_NE(set, nullptr);
   EXPECT_EQ(RuntimeFunctions::getFirstDeleted(*set), 12u);
   // 12 is the lower end of the run [12, 13], so this shrinks a range from the front and the
   // answer moves on to 13.
   RuntimeFunctions::setNotDeleted(region, set, nullptr, 12);
   EXPECT_EQ(RuntimeFunctions::getFirstDeleted(*set), 13u);
   for (uint64_t row : {13u, 30u}) RuntimeFunctions::setNotDeleted(region, set, nullptr, row);
   EXPECT_EQ(RuntimeFunctions::getFirstDeleted(*set), 2000u);
   // Removing the last member sets the pointer back to null, which leaves the test nothing to
   // destroy.
   RuntimeFunctions::setNotDeleted(region, set, nullptr, 2000);
   EXPECT_EQ(set, nullptr);
}

TEST_F(MatchCollectorTest, ErasingSplitsShrinksAndRemovesRanges) {
   MatchCollector set(region);
   for (uint64_t v : {5u, 7u, 6u, 6u}) set.insert(v);
   EXPECT_EQ(rangesOf(set), (Ranges{{5, 7}}));
   EXPECT_EQ(set.size(), 3u);
   // An inner value goes, so one range becomes two while the size drops by only one.
   set.erase(6);
   EXPECT_EQ(rangesOf(set), (Ranges{{5, 5}, {7, 7}}));
   EXPECT_EQ(set.size(), 2u);
   // 8 is not a member but lies right behind [7, 7]; erasing it must leave that range and the size
   // alone.
   set.erase(8);
   set.erase(5);
   EXPECT_EQ(rangesOf(set), (Ranges{{7, 7}}));
   set.erase(7);
   EXPECT_TRUE(set.empty());
   EXPECT_EQ(set.size(), 0u);
   EXPECT_TRUE(set.lowerBound(0) == set.end());
   // The checker rejects a leaf of 0 ranges even at the root, so passing here means that the last
   // erase also gave up the root leaf.
   EXPECT_EQ(MatchCollectorChecker::check(set), "");
}

TEST_F(MatchCollectorTest, ErasingInsideARangeOfAFullLeafSplitsTheLeafFirst) {
   MatchCollector set(region);
   // One full leaf of ranges [0, 1], [3, 4], ...; the middle of one range goes.
   for (uint64_t r = 0; r < MatchCollector::nodeCapacity; ++r) {
      set.insert(3 * r);
      set.insert(3 * r + 1);
   }
   ASSERT_EQ(MatchCollectorChecker::leafFills(set), (std::vector<uint32_t>{100}));
   // 122 closes the gap between [120, 121] and [123, 124], and 125 the one before [126, 127].
   // Three ranges become [120, 127], which takes the leaf from 100 to 98.
   set.insert(3 * 40 + 2);
   set.insert(3 * 41 + 2);
   ASSERT_EQ(MatchCollectorChecker::leafFills(set), (std::vector<uint32_t>{98}));
   // 450 and 453 lie beyond the last range [297, 298] and touch nothing, so they fill the two free
   // slots again.
   set.insert(3 * 150);
   set.insert(3 * 151);
   ASSERT_EQ(MatchCollectorChecker::leafFills(set), (std::vector<uint32_t>{100}));
   // Cutting 122 out of [120, 127] leaves [120, 121] and [123, 127] and so needs a 101st slot. The
   // full leaf is halved to 50 and 50, and the extra range falls into the left half.
   set.erase(3 * 40 + 2);
   EXPECT_EQ(MatchCollectorChecker::leafFills(set), (std::vector<uint32_t>{51, 50}));
   EXPECT_FALSE(set.count(122));
   EXPECT_TRUE(set.count(121) && set.count(123));
   EXPECT_EQ(MatchCollectorChecker::check(set), "");
}

TEST_F(MatchCollectorTest, SeparateValuesSplitALeafAndFillingTheGapsJoinsEverything) {
   MatchCollector set(region);
   for (uint64_t v = 0; v < 300; v += 2) set.insert(v);
   // The 101st value finds a full leaf and halves it. Ascending values then go to the right leaf
   // alone, which ends at exactly 100 and has not split yet.
   EXPECT_EQ(MatchCollectorChecker::leafFills(set), (std::vector<uint32_t>{50, 100}));
   EXPECT_EQ(MatchCollectorChecker::depth(set), 2u);
   EXPECT_EQ(MatchCollectorChecker::root(set)->count, 1u);
   EXPECT_EQ(MatchCollectorChecker::check(set), "");
   // Each odd value joins its two even neighbours, so 149 inserts bring 150 ranges down to one.
   // The check runs after each insert because the leaf merge happens somewhere in the middle,
   // including joins across the leaf boundary.
   for (uint64_t v = 1; v < 299; v += 2) {
      set.insert(v);
      ASSERT_EQ(MatchCollectorChecker::check(set), "") << "after " << v;
   }
   EXPECT_EQ(rangesOf(set), (Ranges{{0, 298}}));
   EXPECT_EQ(set.size(), 299u);
   // With the leaves merged, the inner root has to go as well; otherwise the depth would stay 2.
   EXPECT_EQ(MatchCollectorChecker::depth(set), 1u);
}

TEST_F(MatchCollectorTest, AValueUnderAKeyLeftAboveItsLeafJoinsTheNextLeaf) {
   MatchCollector set(region);
   // Leaves {0, 4, ..., 196} and {200, 204, ...} with the key 196, and one more range on the left.
   for (uint64_t v = 0; v < 400; v += 4) set.insert(v);
   // 0 to 396 fill one leaf with 100 ranges, so 400 splits it into 50 and 50 and lands on the
   // right; 2 then makes the left leaf 51 too.
   set.insert(400);
   set.insert(2);
   ASSERT_EQ(MatchCollectorChecker::leafFills(set), (std::vector<uint32_t>{51, 51}));
   // The key rises with the left leaf to 198, then the left leaf's values under it go.
   for (uint64_t v : {197u, 198u}) set.insert(v);
   // Erasing shortens [196, 198] back to [196, 196] but leaves the key at 198, above the largest
   // value of its leaf.
   for (uint64_t v : {198u, 197u}) set.erase(v);
   // The right leaf now starts right above the key, and a value at the key belongs to the left leaf.
   set.insert(199);
   // The key sends 198 to the left leaf, where nothing touches it, while its neighbour [199, 200]
   // opens the right leaf. An insert that looked only at its own leaf would leave two touching
   // ranges.
   set.insert(198);
   EXPECT_EQ(MatchCollectorChecker::check(set), "");
   const Ranges ranges = rangesOf(set);
   // The left leaf starts 0, 2, 4, 8, so 4 * k stands at index k + 1 and 192 at 49.
   EXPECT_EQ(Ranges(ranges.begin() + 49, ranges.begin() + 53), (Ranges{{192, 192}, {196, 196}, {198, 200}, {204, 204}}));
}

TEST_F(MatchCollectorTest, ErasingFromTheFrontAndPoppingTheLastRange) {
   struct Case {
      Ranges before;
      // Values below the bound go and the bound itself stays: 10 cuts [5, 12] to [10, 12], and 4
      // leaves [4, 6] whole.
      uint64_t bound;
      Ranges after;
   };
   const Case cases[] = {
      {{{1, 3}, {5, 12}}, 10, {{10, 12}}},
      {{{1, 3}, {5, 9}}, 10, {}},
      {{{1, 3}, {5, 9}}, 0, {{1, 3}, {5, 9}}},
      {{{4, 6}}, 4, {{4, 6}}},
      {{{4, 6}}, 7, {}},
   };
   for (const Case& c : cases) {
      MatchCollector set(region);
      for (auto [lo, hi] : c.before)
         for (uint64_t v = lo; v <= hi; ++v) set.insert(v);
      set.eraseFromFront(c.bound);
      EXPECT_EQ(rangesOf(set), c.after) << c.bound;
      uint64_t values = 0;
      for (auto [lo, hi] : c.after) values += hi - lo + 1;
      EXPECT_EQ(set.size(), values) << c.bound;
      EXPECT_EQ(MatchCollectorChecker::check(set), "") << c.bound;
   }
   MatchCollector set(region);
   for (uint64_t v : {1u, 2u, 3u, 7u, 8u}) set.insert(v);
   // Removes the whole last range [7, 8] and not just the value 8, so the size falls from 5 to 3.
   set.popLastSlot();
   EXPECT_EQ(rangesOf(set), (Ranges{{1, 3}}));
   EXPECT_EQ(set.size(), 3u);
   set.popLastSlot();
   EXPECT_TRUE(set.empty());
   // Both ways of shrinking must accept an empty set and do nothing.
   set.popLastSlot();
   set.eraseFromFront(5);
   EXPECT_TRUE(set.empty());
   EXPECT_EQ(MatchCollectorChecker::check(set), "");
}

TEST_F(MatchCollectorTest, RangeProbes) {
   MatchCollector set(region);
   for (uint64_t v : {5u, 6u, 7u}) set.insert(v);
   struct Case {
      uint64_t begin, end;
      bool any, all;
   };
   // The end is exclusive: [4, 5) misses 5, while [5, 8) is covered by 5 to 7. Empty and reversed
   // ranges answer false to both questions, so containsAll does not treat an empty range as
   // trivially contained.
   const Case cases[] = {{4, 5, false, false}, {4, 6, true, false}, {5, 8, true, true}, {5, 9, true, false},
      {3, 3, false, false}, {6, 7, true, true}, {8, 100, false, false}, {7, 5, false, false}};
   for (const Case& c : cases) {
      EXPECT_EQ(set.containsAny(c.begin, c.end), c.any) << c.begin << ", " << c.end;
      EXPECT_EQ(set.containsAll(c.begin, c.end), c.all) << c.begin << ", " << c.end;
   }
}

TEST_F(MatchCollectorTest, LowerBoundFindsTheSmallestValueNotBelow) {
   MatchCollector set(region);
   for (uint64_t v : {5u, 6u, 7u, 9u, 20u}) set.insert(v);
   EXPECT_EQ(*set.lowerBound(0), 5u);
   // A probe inside a range yields the probed value itself and not the start of the range; one in
   // a gap, such as 8, moves on to the next range.
   EXPECT_EQ(*set.lowerBound(6), 6u);
   EXPECT_EQ(*set.lowerBound(8), 9u);
   EXPECT_EQ(*set.lowerBound(10), 20u);
   EXPECT_TRUE(set.lowerBound(21) == set.end());
   std::vector<uint64_t> values;
   // Unlike nextRange(), ++ goes value by value: from 6 to 7 within the range, then over the gap
   // to 9.
   for (auto it = set.lowerBound(6); it != set.end(); ++it) values.push_back(*it);
   EXPECT_EQ(values, (std::vector<uint64_t>{6, 7, 9, 20}));
}

TEST_F(MatchCollectorTest, CountsTheValuesOfAHalfOpenRange) {
   MatchCollector set(region);
   for (uint64_t v = 100; v < 200; ++v) set.insert(v);
   set.insert(250);
   EXPECT_EQ(set.countInRange(0, 100), 0u);
   EXPECT_EQ(set.countInRange(150, 160), 10u);
   EXPECT_EQ(set.countInRange(0, 1000), 101u);
   // The bounds cut into both ranges: 199 is the last value of [100, 199] and 250 is just below
   // the exclusive end.
   EXPECT_EQ(set.countInRange(199, 251), 2u);
   EXPECT_EQ(set.countInRange(200, 250), 0u);
   EXPECT_EQ(set.countInRange(160, 150), 0u);
}

// The runs of a plain ordered set.
Ranges rangesOf(const std::set<uint64_t>& values) {
   // Extends the last run while values follow each other, relying on the set's ascending order:
   // {1, 2, 3, 7} gives [1, 3] and [7, 7].
   Ranges ranges;
   for (uint64_t v : values)
      if (!ranges.empty() && ranges.back().second + 1 == v)
         ranges.back().second = v;
      else
         ranges.emplace_back(v, v);
   return ranges;
}

// Every query of the collector agrees with the plain set, and the tree keeps its shape.
void expectSame(const MatchCollector& set, const std::set<uint64_t>& reference, uint64_t domain, std::mt19937_64& random,
   const std::string& where) {
   // The shape is checked before any query, since the queries below walk the same nodes. ASSERT
   // leaves only this function, so a caller that should stop has to test HasFatalFailure().
   ASSERT_EQ(MatchCollectorChecker::check(set), "") << where;
   ASSERT_EQ(set.size(), reference.size()) << where;
   ASSERT_EQ(set.empty(), reference.empty()) << where;
   ASSERT_EQ(rangesOf(set), rangesOf(reference)) << where;
   std::vector<uint64_t> values;
   for (auto it = set.lowerBound(0); it != set.end(); ++it) values.push_back(*it);
   ASSERT_TRUE(std::equal(values.begin(), values.end(), reference.begin(), reference.end())) << where;
   if (!reference.empty()) {
      EXPECT_EQ(set.front(), *reference.begin()) << where;
      EXPECT_EQ(set.back(), *reference.rbegin()) << where;
   }
   // Reaches past the largest possible value, so that some probes find no lower bound.
   std::uniform_int_distribution<uint64_t> probe(0, domain + 2);
   std::uniform_int_distribution<uint64_t> width(0, 40);
   for (int i = 0; i < 300; ++i) {
      const uint64_t a = probe(random);
      const uint64_t b = a + width(random);
      EXPECT_EQ(set.count(a), reference.count(a) == 1) << where << ": " << a;
      auto bound = set.lowerBound(a);
      auto expected = reference.lower_bound(a);
      // Both sides must agree on having a result before either iterator is dereferenced.
      ASSERT_EQ(bound == set.end(), expected == reference.end()) << where << ": " << a;
      if (expected != reference.end()) {
         EXPECT_EQ(*bound, *expected) << where << ": " << a;
      }
      // The members in [a, b) are those between the two lower bounds. A width of 0 gives none,
      // which is why containsAll is expected to need b > a.
      const uint64_t inside = static_cast<uint64_t>(std::distance(expected, reference.lower_bound(b)));
      EXPECT_EQ(set.containsAny(a, b), inside > 0) << where << ": " << a << ", " << b;
      EXPECT_EQ(set.containsAll(a, b), b > a && inside == b - a) << where << ": " << a << ", " << b;
      EXPECT_EQ(set.countInRange(a, b), inside) << where << ": " << a << ", " << b;
   }
}

// A generator of values in one shape, over [0, domain).
struct Pattern {
   const char* name;
   // The generated values stay below this, and expectSame() draws its probes from it.
   uint64_t domain;
   // The levels the tree reaches at its largest: inner nodes split and merge from three on.
   uint32_t levels;
   std::function<uint64_t(std::mt19937_64&, uint64_t step)> next;
};

TEST_F(MatchCollectorTest, AgreesWithAnOrderedSetThroughSplitsAndMerges) {
   const uint64_t domain = 60000;
   const Pattern patterns[] = {
      // Stretches of consecutive values at random places.
      {"runs", domain, 2,
         [](std::mt19937_64&, uint64_t step) { return (step / 37 * 2654435761u) % (domain - 40) + step % 37; }},
      // Every third value, then the gaps: many separate ranges that later join.
      {"scattered", domain, 3, [](std::mt19937_64& random, uint64_t) { return random() % (domain / 3) * 3 + (random() % 7 == 0); }},
      // Descending with gaps of one or two.
      {"descending", domain, 3,
         [](std::mt19937_64& random, uint64_t step) { return domain - 1 - (step * 2 + random() % 2) % domain; }},
      // Uniform over a small domain: joins, splits and merges everywhere.
      {"random", 8000, 2, [](std::mt19937_64& random, uint64_t) { return random() % 8000; }},
   };
   for (const Pattern& pattern : patterns) {
      // Each pattern starts from the same seed, so its sequence does not depend on the patterns
      // before it.
      std::mt19937_64 random(4242);
      MatchCollector set(region);
      std::set<uint64_t> reference;
      uint64_t step = 0;
      uint32_t deepest = 0;
      // Grow, then shrink to nothing; in between the ends are cut now and then.
      for (int batch = 0; batch < 48; ++batch) {
         const bool growing = batch < 24;
         // step runs on across batches, so the patterns built on it continue where they left off
         // instead of repeating their first 1500 values.
         for (int i = 0; i < 1500; ++i, ++step) {
            const uint64_t v = pattern.next(random, step);
            const unsigned choice = static_cast<unsigned>(random() % 100);
            // Three of four steps insert in the first 24 batches, one of five afterwards, which
            // turns growth into shrinking.
            if (choice < (growing ? 75u : 20u)) {
               set.insert(v);
               reference.insert(v);
            } else {
               // Erase near the generated value so that erasing hits members often.
               auto member = reference.lower_bound(v);
               // Three times out of four the next member at or above v is taken. Otherwise v
               // itself is erased, member or not, which also covers erasing absent values.
               const uint64_t target = member != reference.end() && random() % 4 ? *member : v;
               set.erase(target);
               reference.erase(target);
            }
         }
         if (batch % 5 == 4 && !reference.empty()) {
            // Cuts the lowest tenth of the span: for members from 1000 to 11000 the bound is 2000.
            const uint64_t bound = *reference.begin() + (*reference.rbegin() - *reference.begin()) / 10;
            set.eraseFromFront(bound);
            reference.erase(reference.begin(), reference.lower_bound(bound));
         }
         if (batch % 3 == 2)
            for (int pops = 0; pops < 40 && !reference.empty(); ++pops) {
               set.popLastSlot();
               uint64_t top = *reference.rbegin();
               // Mirrors popLastSlot() by erasing downwards while the values are consecutive: from
               // {1, 2, 3, 7, 8} go 8 and 7, then 6 differs from 3 and the loop ends. If 0 is
               // erased, top wraps, but the set is empty by then and that is tested first.
               while (!reference.empty() && *reference.rbegin() == top) {
                  reference.erase(top);
                  --top;
               }
            }
         expectSame(set, reference, pattern.domain, random, std::string(pattern.name) + " batch " + std::to_string(batch));
         deepest = std::max(deepest, MatchCollectorChecker::depth(set));
         // A failed ASSERT in expectSame() returns only from there; without this the batches would
         // go on with sets that differ.
         if (HasFatalFailure()) return;
      }
      // Whatever is left goes from the front.
      set.eraseFromFront(UINT64_MAX);
      reference.clear();
      expectSame(set, reference, pattern.domain, random, std::string(pattern.name) + " emptied");
      EXPECT_EQ(MatchCollectorChecker::root(set), nullptr) << pattern.name;
      // Compared for equality, so a change to the node capacity or the patterns that loses a level
      // shows up here. With 100 ranges a leaf and 101 children a node, two levels end at 10100
      // ranges.
      EXPECT_EQ(deepest, pattern.levels) << pattern.name;
   }
}

TEST_F(MatchCollectorTest, LargeSetsShrinkByTheirEnds) {
   MatchCollector set(region);
   std::set<uint64_t> reference;
   // 30000 separate values make a tree of three levels.
   for (uint64_t v = 0; v < 90000; v += 3) {
      set.insert(v);
      reference.insert(v);
   }
   EXPECT_EQ(MatchCollectorChecker::depth(set), 3u);
   std::mt19937_64 random(7);
   expectSame(set, reference, 90000, random, "filled");
   for (uint64_t bound = 1000; bound <= 60000; bound += 7919) {
      set.eraseFromFront(bound);
      reference.erase(reference.begin(), reference.lower_bound(bound));
      expectSame(set, reference, 90000, random, "front below " + std::to_string(bound));
   }
   while (!reference.empty()) {
      set.popLastSlot();
      // The values lie 3 apart, so each range holds one value and popping a range equals erasing
      // one member.
      reference.erase(std::prev(reference.end()));
      // The full comparison runs at multiples of 997 only. Zero is one of them, so the emptied set
      // is compared too.
      if (reference.size() % 997 == 0) expectSame(set, reference, 90000, random, "popped to " + std::to_string(reference.size()));
   }
   EXPECT_EQ(MatchCollectorChecker::root(set), nullptr);
}

TEST_F(MatchCollectorTest, ARefusedNodeLeavesTheSetAsItWas) {
   test::ImmediateMemoryRefusals refusals;
   MovableMemoryRegion limited(AllocationContext(1,
      std::make_unique<LimitingTracker>("transaction", 2 << 20, nullptr,
         createMemoryLimitHandler(MemoryTrackerScope::Session, LocalizedString("norda/test", "query_memory_limit"))),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction"));
   std::vector<uint64_t> values;
   // Even values only, so no two ranges can join and each insert needs a slot of its own; a
   // million of them cannot fit under the limit of 2 << 20 bytes.
   for (uint64_t v = 0; v < 2000000; v += 2) values.push_back(v);
   // Random order spreads the splits over the tree instead of keeping them at its right edge.
   std::shuffle(values.begin(), values.end(), std::mt19937_64(3));
   std::set<uint64_t> reference;
   {
      MatchCollector set(limited);
      std::string state;
      for (uint64_t v : values) {
         state = test::sqlstateOf([&] { set.insert(v); });
         // Leaves before the value enters the reference, so the comparison below expects the set
         // without the refused value and without traces of a half-done split.
         if (!state.empty()) break;
         reference.insert(v);
      }
      ASSERT_EQ(state, "53S03") << "the limit was never reached";
      std::mt19937_64 random(3);
      expectSame(set, reference, 2000000, random, "after the refusal");
      // Values of their own ranges go without a split, down to the empty set.
      for (uint64_t v : reference) set.erase(v);
      EXPECT_TRUE(set.empty());
      EXPECT_EQ(MatchCollectorChecker::check(set), "");
   }
}

// The stored deleted-set form: its flag, the range count and each range's first and last value.
std::vector<uint8_t> storedForm(const MatchCollector& set) {
   // The buffer has exactly the announced size, so the check for no remaining space shows that
   // writtenSize() did not claim too much.
   std::vector<uint8_t> bytes(set.writtenSize());
   {
      ObjectStoreWriter writer(bytes.data(), bytes.size(), 0, ChecksumMode::None, [](const void*, uint64_t) {});
      RuntimeFunctions::writeDeleted(writer, &set);
      EXPECT_EQ(writer.getRemainingSpace(), 0u) << "writtenSize is the size of what is written";
   }
   return bytes;
}

// Builds the expected bytes by hand: a flag byte of 1, then the words in the machine's byte order.
// {2, 7, 9, 100, 100} takes 1 + 5 * 8 = 41 bytes. They are copied because the words start at an
// odd offset.
std::vector<uint8_t> wordsAfterFlag(std::initializer_list<uint64_t> words) {
   std::vector<uint8_t> bytes(1 + 8 * words.size());
   bytes[0] = 1;
   std::memcpy(bytes.data() + 1, std::data(words), 8 * words.size());
   return bytes;
}

TEST_F(MatchCollectorTest, TheStoredFormRoundTripsAndKeepsItsLayout) {
   MatchCollector empty(region);
   EXPECT_EQ(empty.writtenSize(), 1u);
   // An empty set is the flag 0 alone, with no range count behind it.
   EXPECT_EQ(storedForm(empty), (std::vector<uint8_t>{0}));

   MatchCollector small(region);
   for (uint64_t v : {3u, 4u, 10u, 20u, 21u, 22u}) small.insert(v);
   // Flag, count and three ranges of two 8-byte values make 57 bytes: the six values form [3, 4],
   // [10, 10] and [20, 22], so the size follows the ranges and not the values.
   EXPECT_EQ(small.writtenSize(), 1u + 8 + 3 * 16);
   EXPECT_EQ(storedForm(small), wordsAfterFlag({3, 3, 4, 10, 10, 20, 22}));

   MatchCollector large(region);
   std::mt19937_64 random(99);
   for (int i = 0; i < 40000; ++i) large.insert(random() % 100000);
   std::vector<uint8_t> bytes = storedForm(large);
   ObjectStoreReader reader(bytes.data(), bytes.size());
   MatchCollector* back = nullptr;
   RuntimeFunctions::readDeleted(reader, region, back);
   // The reader must stop exactly at the end of the form, or whatever is stored behind it would be
   // read from the wrong place.
   EXPECT_EQ(reader.remaining(), 0u);
   EXPECT_EQ(MatchCollectorChecker::check(*back), "");
   EXPECT_EQ(rangesOf(*back), rangesOf(large));
   EXPECT_EQ(back->size(), large.size());
   // The read tree takes further changes as any other.
   for (int i = 0; i < 20000; ++i) back->erase(random() % 100000);
   EXPECT_EQ(MatchCollectorChecker::check(*back), "");
   // The set made by readDeleted() belongs to the caller, which has to return it to the same
   // region.
   RuntimeFunctions::destroyMatchCollector(region, back);
}

TEST_F(MatchCollectorTest, ReadsStoredFormsOfEarlierBuildsAndRefusesDamagedOnes) {
   // Bytes as earlier builds wrote them: a set of [7, 9] and [100, 100].
   const std::vector<uint8_t> earlier = wordsAfterFlag({2, 7, 9, 100, 100});
   ObjectStoreReader reader(earlier.data(), earlier.size());
   MatchCollector* set = nullptr;
   RuntimeFunctions::readDeleted(reader, region, set);
   EXPECT_EQ(rangesOf(*set), (Ranges{{7, 9}, {100, 100}}));
   EXPECT_EQ(set->size(), 4u);
   RuntimeFunctions::destroyMatchCollector(region, set);

   struct Damage {
      const char* what;
      std::vector<uint8_t> bytes;
      const char* sqlstate;
   };
   // The first five break the order or the gaps between ranges, one of them right after
   // UINT64_MAX, where last + 1 wraps to 0. The sixth claims 3 ranges over words for 2. The last
   // ends in the middle of a range and is expected to raise a different state.
   const Damage damages[] = {
      {"touching ranges", wordsAfterFlag({2, 7, 9, 10, 12}), "XX001"},
      {"overlapping ranges", wordsAfterFlag({2, 7, 9, 8, 12}), "XX001"},
      {"descending ranges", wordsAfterFlag({2, 20, 30, 1, 2}), "XX001"},
      {"a reversed range", wordsAfterFlag({1, 9, 7}), "XX001"},
      {"a range after the largest value", wordsAfterFlag({2, 5, UINT64_MAX, 0, 1}), "XX001"},
      {"more ranges than bytes", wordsAfterFlag({3, 1, 2, 5, 6}), "XX001"},
      {"a cut range", wordsAfterFlag({1, 1}), "58030"},
   };
   for (const Damage& damage : damages) {
      MatchCollector* damaged = nullptr;
      EXPECT_EQ(test::sqlstateOf([&] {
         ObjectStoreReader damagedReader(damage.bytes.data(), damage.bytes.size());
         RuntimeFunctions::readDeleted(damagedReader, region, damaged);
      }),
         damage.sqlstate)
         << damage.what;
      // A refused read may still have set the pointer. What it left must then be a sound tree, and
      // the test has to destroy it.
      if (damaged) {
         EXPECT_EQ(MatchCollectorChecker::check(*damaged), "") << damage.what;
         RuntimeFunctions::destroyMatchCollector(region, damaged);
      }
   }
}

}
}
