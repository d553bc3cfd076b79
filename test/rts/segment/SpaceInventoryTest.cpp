// Tests of the space inventory: interval merging and trimming, node splits, extents and released segments.
#include "SegmentTestSupport.hpp"

namespace norda::test {
namespace {

using Intervals = std::vector<SpaceInventorySegment::Interval>;
using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

// Outside a split, the checks rely on this layout: offset 8 holds the head of the free list,
// offset 12 the entry count, offset 16 the leaf marker 0xFFFFFFFF or the rightmost child, and the
// entries start at offset 20.
constexpr uint32_t root = SpaceInventorySegment::rootPage;

class SpaceInventoryTest : public SegmentTest {
   protected:
   // Makes free runs by giving the intervals of a segment of their own back; the partition grows
   // to hold their pages.
   void makeRuns(const Intervals& runs) {
      // No test in this file uses segment 200 itself, so the donated intervals cannot merge with
      // those a test has inserted.
      constexpr uint32_t donor = 200;
      uint32_t end = 0;
      // The highest end decides how far the partition must reach. The pages have to exist because
      // a free run keeps its link and its count in its own first page.
      for (auto& run : runs) end = std::max(end, run.second);
      while (partition.getPageCount() < end) partition.grow(end - partition.getPageCount());
      // Intervals are half-open: {10, 13} covers the pages 10 to 12 and becomes the free run (10,
      // 3).
      for (auto [start, stop] : runs) space.insertInterval(donor, start, stop);
      ASSERT_TRUE(space.releaseSegment(donor));
   }
};

struct MergeCase {
   const char* name;
   Intervals owned;
   SpaceInventorySegment::Interval inserted;
   Intervals expected;
};

class IntervalMerge : public SpaceInventoryTest, public testing::WithParamInterface<MergeCase> {};

// The owned intervals go in first, in the order given, so that the last insertion is the one that
// meets existing neighbours.
TEST_P(IntervalMerge, InsertMergesOnlyOverlapsAndIntervalsBeginningInsideOrAtTheEnd) {
   const MergeCase& c = GetParam();
   for (auto [start, end] : c.owned) space.insertInterval(5, start, end);
   space.insertInterval(5, c.inserted.first, c.inserted.second);
   EXPECT_EQ(space.collectIntervals(5), c.expected);
}

// Touching is treated differently on the two sides. {10, 20} after {5, 10} stays separate because
// the older interval ends where the new one starts, while {20, 30} before {30, 40} becomes {20,
// 40}. In the case without owned intervals the neighbour is segment 1's own entry {3, 3}, which
// begins inside {3, 4} but belongs to another segment.
INSTANTIATE_TEST_SUITE_P(Cases, IntervalMerge,
   testing::Values(MergeCase{"EndingAtTheStartStaysSeparate", {{5, 10}}, {10, 20}, {{5, 10}, {10, 20}}},
      MergeCase{"BeginningAtTheEndGrowsDown", {{30, 40}}, {20, 30}, {{20, 40}}},
      MergeCase{"OverlapGrowsUp", {{10, 15}}, {12, 25}, {{10, 25}}},
      MergeCase{"OtherSegmentsDoNotMerge", {}, {3, 4}, {{3, 4}}},
      MergeCase{"KeptInOrder", {{50, 60}, {10, 20}}, {30, 40}, {{10, 20}, {30, 40}, {50, 60}}}),
   [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
   const char* name;
   SpaceInventorySegment::Interval removed;
   Intervals expected;
};

class IntervalTrim : public SpaceInventoryTest, public testing::WithParamInterface<TrimCase> {};

// Segment 6 holds a neighbouring entry that must come through unchanged, which shows that a
// removal stays within its segment.
TEST_P(IntervalTrim, RemoveTrimsTheStartOrTheEndOrDeletes) {
   space.insertInterval(5, 5, 20);
   space.insertInterval(6, 1, 2);
   space.removeInterval(5, GetParam().removed.first, GetParam().removed.second);
   EXPECT_EQ(space.collectIntervals(5), GetParam().expected);
   EXPECT_EQ(space.collectIntervals(6), (Intervals{{1, 2}}));
}

// From {5, 20}, taking {5, 10} moves the start to 10, taking {15, 20} moves the end to 15, and
// taking the whole range deletes the entry instead of leaving an empty one.
INSTANTIATE_TEST_SUITE_P(Cases, IntervalTrim,
   testing::Values(TrimCase{"Start", {5, 10}, {{10, 20}}}, TrimCase{"End", {15, 20}, {{5, 15}}}, TrimCase{"Whole", {5, 20}, {}}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpaceInventoryTest, RootLeafLayoutIsBigEndianWords) {
   space.insertInterval(5, 0x10, 0x20);
   std::vector<uint8_t> page = pageBytes(root);
   // From offset 8: free list head 0, three entries, the leaf marker, then twelve bytes per entry
   // as segment, start and end. The first two entries are the inventories' own, (0, 2, 2) and (1,
   // 3, 3); the third is the inserted one.
   std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF,
      0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2,
      0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 3,
      0, 0, 0, 5, 0, 0, 0, 0x10, 0, 0, 0, 0x20};
   EXPECT_EQ(std::vector<uint8_t>(page.begin() + 8, page.begin() + 56), expected);
}

TEST_F(SpaceInventoryTest, WithoutFreeRunsOnePageIsTakenFromNewPagesAndTheRestStaysFree) {
   ASSERT_TRUE(freeRuns().empty());
   // The page count before the call is the number of the first new page, so the extent must start
   // there. How many pages the growth adds is left open, and the remainder is computed from the
   // new count.
   uint32_t end = partition.getPageCount();
   auto extent = space.allocateExtent(7, 1);
   EXPECT_EQ(extent.first, end);
   EXPECT_EQ(extent.count, 1u);
   EXPECT_EQ(freeRuns(), (Runs{{end + 1, partition.getPageCount() - end - 1}}));
   EXPECT_EQ(space.collectIntervals(7), (Intervals{{end, end + 1}}));
}

TEST_F(SpaceInventoryTest, TheSmallestFittingRunIsTakenWholeOrSplit) {
   // The runs hold 3, 1 and 4 pages. The first request for one page takes the run at 20 whole; the
   // second finds 3 pages to be the smallest fit and takes page 10 from its front, leaving (11,
   // 2).
   makeRuns({{10, 13}, {20, 21}, {30, 34}});
   EXPECT_EQ(freeRuns(), (Runs{{10, 3}, {20, 1}, {30, 4}}));
   auto whole = space.allocateExtent(7, 1);
   EXPECT_EQ(std::make_pair(whole.first, whole.count), std::make_pair(20u, 1u));
   EXPECT_EQ(freeRuns(), (Runs{{10, 3}, {30, 4}}));
   auto split = space.allocateExtent(8, 1);
   EXPECT_EQ(std::make_pair(split.first, split.count), std::make_pair(10u, 1u));
   EXPECT_EQ(freeRuns(), (Runs{{11, 2}, {30, 4}}));
}

struct ExtentCase {
   const char* name;
   Intervals runs;
   uint32_t minimum;
   SpaceInventorySegment::Extent expected;
   Runs left;
};

class ExtentSize : public SpaceInventoryTest, public testing::WithParamInterface<ExtentCase> {};

// The segment holds 80 pages, so it wants 10 and needs at least the minimum.
TEST_P(ExtentSize, GrowsWithTheSegment) {
   const ExtentCase& c = GetParam();
   // Only the interval is recorded here. Its 80 pages set the wanted size, and they lie far enough
   // up that the extent cannot merge with them.
   space.insertInterval(7, 1000, 1080);
   makeRuns(c.runs);
   auto extent = space.allocateExtent(7, c.minimum);
   EXPECT_EQ(std::make_pair(extent.first, extent.count), std::make_pair(c.expected.first, c.expected.count));
   EXPECT_EQ(freeRuns(), c.left);
   EXPECT_EQ(space.collectIntervals(7), (Intervals{{extent.first, extent.first + extent.count}, {1000, 1080}}));
}

// With 10 pages wanted, a run of 20 is split but one of 19 is taken whole, since less than a
// wanted extent would remain. Of two runs with 11 pages the first in the list wins. When no run
// reaches 10, the smallest one that meets the minimum is taken, here the 3 pages at 200.
INSTANTIATE_TEST_SUITE_P(Cases, ExtentSize,
   testing::Values(ExtentCase{"TwiceWantedIsSplit", {{200, 220}}, 1, {200, 10}, {{210, 10}}},
      ExtentCase{"BelowTwiceWantedIsTakenWhole", {{200, 219}}, 1, {200, 19}, {}},
      ExtentCase{"BestWantedFit", {{100, 115}, {200, 211}, {300, 311}}, 1, {200, 11}, {{100, 15}, {300, 11}}},
      ExtentCase{"LeastFitWithoutWantedFit", {{100, 105}, {200, 203}, {300, 304}}, 1, {200, 3}, {{100, 5}, {300, 4}}}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpaceInventoryTest, ALastRunEndingAtTheFileEndJoinsTheNewPages) {
   space.insertInterval(7, 1000, 1080);
   uint32_t end = 64;
   makeRuns({{40, 42}, {end - 2, end}});
   // The last run touches the end of the file only if the partition has exactly 64 pages, so this
   // is checked before the allocation.
   ASSERT_EQ(partition.getPageCount(), end);
   // At least 5 pages: neither run fits, so the partition grows behind the last run.
   auto extent = space.allocateExtent(7, 5);
   EXPECT_EQ(extent.first, end - 2);
   // The new pages plus the two of the old last run form one run. If the partition grew by 30, 32
   // pages would be available: the extent would take 62 to 71 and leave (72, 22).
   uint32_t available = partition.getPageCount() - end + 2;
   // The same rule as for existing runs: below twice the wanted 10 the run is taken whole,
   // otherwise 10 pages are cut off.
   EXPECT_EQ(extent.count, available < 20 ? available : 10u);
   Runs left{{40, 2}};
   if (extent.count < available) left.emplace_back(end - 2 + extent.count, available - extent.count);
   EXPECT_EQ(freeRuns(), left);
}

TEST_F(SpaceInventoryTest, ReleasedRunsKeepTheListInAscendingOrder) {
   makeRuns({{10, 12}, {30, 32}, {50, 52}});
   // The interval {60, 64} needs its pages to exist, and the runs made so far reach only to page
   // 52.
   partition.grow(64 - partition.getPageCount());
   // The intervals cover each position in the list: before the first run, two within one gap, one
   // in the next gap, and behind the last run. None touches a free run, so none may be joined.
   for (auto [start, end] : Intervals{{5, 7}, {20, 23}, {24, 25}, {40, 41}, {60, 64}}) space.insertInterval(9, start, end);
   EXPECT_TRUE(space.releaseSegment(9));
   EXPECT_EQ(freeRuns(), (Runs{{5, 2}, {10, 2}, {20, 3}, {24, 1}, {30, 2}, {40, 1}, {50, 2}, {60, 4}}));
   EXPECT_TRUE(space.collectIntervals(9).empty());
}

TEST_F(SpaceInventoryTest, ReleasingSegmentZeroOrOneWithoutPagesChangesNothing) {
   makeRuns({{10, 12}});
   // The image of the root page contains the free list head as well as the entries, so comparing
   // it catches a change to either.
   std::vector<uint8_t> before = pageBytes(root);
   EXPECT_FALSE(space.releaseSegment(0));
   EXPECT_FALSE(space.releaseSegment(12));
   EXPECT_EQ(pageBytes(root), before);
   EXPECT_EQ(space.collectIntervals(0), (Intervals{{2, 2}}));
}

TEST_F(SpaceInventoryTest, AFullRootLeafSplitsIntoTwoLeavesUnderAnInnerRoot) {
   // With the two inventories' entries the root leaf is full after 1361 more.
   for (uint32_t i = 0; i < 1361; ++i) space.insertInterval(5, 10 + 2 * i, 11 + 2 * i);
   // The entries end at 20 + 1363 * 12 = 16376. The inserted intervals leave a one-page gap
   // between neighbours, so none merge and each takes an entry.
   ASSERT_EQ(word(root, 12), 1363u);
   ASSERT_EQ(word(root, 16), 0xFFFFFFFFu);
   space.insertInterval(5, 10 + 2 * 1361, 11 + 2 * 1361);
   EXPECT_EQ(word(root, 12), 1u);
   // In an inner node the first entry's child stands 12 bytes into the entry, after the
   // separator's segment and start; the child for keys above the last separator stands at offset
   // 16.
   uint32_t left = word(root, 20 + 12), right = word(root, 16);
   EXPECT_NE(right, 0xFFFFFFFFu);
   // The separator is the last key of the left leaf.
   EXPECT_EQ(word(root, 20), 5u);
   // The left leaf keeps the two inventory entries and 679 of segment 5, numbers 0 to 678, so its
   // last start is 10 + 2 * 678 = 1366.
   EXPECT_EQ(word(root, 24), 10u + 2 * (681 - 3));
   EXPECT_EQ(word(left, 12), 681u);
   // 1363 - 681 = 682 entries move to the right leaf, and the new interval makes 683.
   EXPECT_EQ(word(right, 12), 683u);
   // Below the root, offset 8 links a node to its right sibling, and 0 marks the last one.
   EXPECT_EQ(word(left, 8), right);
   EXPECT_EQ(word(right, 8), 0u);
   EXPECT_EQ(word(left, 16), 0xFFFFFFFFu);
   Intervals all = space.collectIntervals(5);
   ASSERT_EQ(all.size(), 1362u);
   for (uint32_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], std::make_pair(10 + 2 * i, 11 + 2 * i));
   EXPECT_EQ(space.collectIntervals(1), (Intervals{{3, 3}}));
}

TEST_F(SpaceInventoryTest, ManyLeafSplitsKeepEverySegmentsIntervalsInOrder) {
   constexpr uint32_t count = 6000;
   // Interleaved segments, inserted out of order.
   for (uint32_t i = 0; i < count; ++i) {
      // 7919 and 6000 have no common factor, so k takes each value below 6000 exactly once, in
      // scattered order. The largest product, 5999 * 7919, still fits into 32 bits.
      uint32_t k = (i * 7919) % count;
      space.insertInterval(10 + k % 3, 100 + 2 * k, 101 + 2 * k);
   }
   for (uint32_t segment = 10; segment < 13; ++segment) {
      Intervals intervals = space.collectIntervals(segment);
      ASSERT_EQ(intervals.size(), count / 3);
      for (size_t j = 0; j < intervals.size(); ++j) {
         // Turns a position within a segment back into k: for segment 11 and j = 2 it is 1 + 6 =
         // 7, the interval {114, 115}.
         uint32_t k = segment - 10 + 3 * static_cast<uint32_t>(j);
         EXPECT_EQ(intervals[j], std::make_pair(100 + 2 * k, 101 + 2 * k));
      }
   }
   // The list is collected once before the loop begins, so the removals do not disturb the
   // iteration. Its 2000 entries are more than one leaf can hold.
   for (auto [start, end] : space.collectIntervals(11)) space.removeInterval(11, start, end);
   EXPECT_TRUE(space.collectIntervals(11).empty());
   EXPECT_EQ(space.collectIntervals(12).size(), count / 3);
}

TEST_F(SpaceInventoryTest, AnEmptiedLeafDoesNotHideTheSegmentsLaterIntervals) {
   // One interval more than fits, which gives the split of the test above: 2 + 679 entries in the
   // left leaf and 683 in the right.
   for (uint32_t i = 0; i < 1362; ++i) space.insertInterval(5, 10 + 2 * i, 11 + 2 * i);
   ASSERT_EQ(word(root, 12), 1u);
   uint32_t left = word(root, 20 + 12);
   // Take every interval of segment 5 out of the left leaf: only the inventories' entries stay.
   for (uint32_t i = 0; i < 679; ++i) space.removeInterval(5, 10 + 2 * i, 11 + 2 * i);
   ASSERT_EQ(word(left, 12), 2u);
   // The left leaf stays in the tree without any entry of segment 5. Finding none there must not
   // end the collection, because the remaining 683 intervals, from {1368, 1369} on, are in the
   // right leaf.
   Intervals rest = space.collectIntervals(5);
   ASSERT_EQ(rest.size(), 1362u - 679);
   EXPECT_EQ(rest.front(), std::make_pair(10u + 2 * 679, 11u + 2 * 679));
}

TEST_F(SpaceInventoryTest, AFullInnerRootSplitsIntoTwoInnerNodes) {
   // Intervals in ascending order fill the rightmost leaf, whose splits fill the root; the
   // insertion that makes the root hold 1022 entries splits it on its way down again.
   constexpr uint32_t bound = 2000000;
   uint32_t inserted = 0, rootEntries = 0;
   for (; inserted < bound; ++inserted) {
      space.insertInterval(5, 10 + 2 * inserted, 11 + 2 * inserted);
      // While the root is still a leaf, its count is one of intervals and says nothing about
      // separators.
      if (word(root, 16) == 0xFFFFFFFFu) continue;
      uint32_t entries = word(root, 12);
      // The count of an inner root falls only when it splits, so the first fall ends the search.
      if (entries < rootEntries) break;
      rootEntries = entries;
   }
   ASSERT_LT(inserted, bound);
   // The break skipped the loop's own increment, but the last interval was inserted and has to be
   // counted.
   ++inserted;
   // 1022 is never seen here, because the insertion that reaches it also splits the root before it
   // returns.
   EXPECT_EQ(rootEntries, 1021u);
   EXPECT_EQ(word(root, 12), 1u);
   uint32_t left = word(root, 20 + 12), right = word(root, 16);
   EXPECT_NE(word(left, 16), 0xFFFFFFFFu);
   EXPECT_NE(word(right, 16), 0xFFFFFFFFu);
   // Of the 1022 separators one moves up into the root: 510 stay on the left and 511 go to the
   // right.
   EXPECT_EQ(word(left, 12), 1022u / 2 - 1);
   EXPECT_EQ(word(right, 12), 1022u - 1022 / 2);
   EXPECT_EQ(word(left, 8), right);
   EXPECT_EQ(word(right, 8), 0u);
   Intervals all = space.collectIntervals(5);
   ASSERT_EQ(all.size(), inserted);
   // Gathers the result in one flag, so that a fault is reported once and not for hundreds of
   // thousands of intervals.
   bool ordered = true;
   for (uint32_t i = 0; i < all.size(); ++i) ordered = ordered && all[i] == std::make_pair(10 + 2 * i, 11 + 2 * i);
   EXPECT_TRUE(ordered);
}

}
}
