// Tests of the free range map: the best fit, carving with a lead, merging on release, and random
// sequences of both against a map of free bytes.
#include "infra/util/FreeRangeMap.hpp"

#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

namespace norda {
namespace {

// The ranges in offset order; also checks that both orders hold the same ranges.
std::vector<FreeRange> rangesOf(const FreeRangeMap& map) {
   std::vector<FreeRange> ranges;
   for (const auto& [offset, position] : map.rangesByOffset()) {
      EXPECT_EQ(offset, position->offset);
      ranges.push_back(*position);
   }
   EXPECT_EQ(ranges.size(), map.rangesBySize().size());
   // A fixed 8 bytes plus 16 for each range: an empty map takes 8, one with two ranges 40.
   EXPECT_EQ(map.serializedSize(), 8 + 16 * ranges.size());
   return ranges;
}

// Releases the ranges in the order given and returns them sorted by offset, so that results of
// different release orders can be compared directly.
std::vector<FreeRange> freed(std::initializer_list<FreeRange> releases) {
   FreeRangeMap map;
   for (const FreeRange& range : releases) map.release(range);
   return rangesOf(map);
}

// Goes through all six orders of three adjacent ranges. Where {10, 10} comes last it fills the gap
// and has to merge with both neighbours at once; in the other orders each merge has one neighbour.
TEST(FreeRangeMap, ReleasedNeighboursMergeInAnyOrder) {
   const std::vector<FreeRange> whole{{0, 30}};
   EXPECT_EQ(freed({{0, 10}, {10, 10}, {20, 10}}), whole);
   EXPECT_EQ(freed({{20, 10}, {10, 10}, {0, 10}}), whole);
   EXPECT_EQ(freed({{0, 10}, {20, 10}, {10, 10}}), whole);
   EXPECT_EQ(freed({{10, 10}, {0, 10}, {20, 10}}), whole);
   EXPECT_EQ(freed({{10, 10}, {20, 10}, {0, 10}}), whole);
   EXPECT_EQ(freed({{20, 10}, {0, 10}, {10, 10}}), whole);
   // A gap keeps them apart; a range of no bytes frees nothing.
   EXPECT_EQ(freed({{0, 10}, {11, 10}, {40, 0}}), (std::vector<FreeRange>{{0, 10}, {11, 10}}));
}

TEST(FreeRangeMap, TheBestFitIsTheShortestAndThenTheLowest) {
   FreeRangeMap map;
   EXPECT_EQ(map.findBestFit(1), map.end());
   EXPECT_EQ(map.serializedSize(), 8u);
   map.release({100, 8});
   map.release({50, 8});
   map.release({200, 20});
   // Two ranges have length 8. The one at 50 wins by its lower offset, although the one at 100 was
   // released first.
   EXPECT_EQ(*map.findBestFit(8), (FreeRange{50, 8}));
   EXPECT_EQ(*map.findBestFit(1), (FreeRange{50, 8}));
   EXPECT_EQ(*map.findBestFit(9), (FreeRange{200, 20}));
   EXPECT_EQ(map.findBestFit(21), map.end());
   // Walking on gives the longer ones.
   auto next = map.findBestFit(8);
   EXPECT_EQ(*++next, (FreeRange{100, 8}));
   EXPECT_EQ(*++next, (FreeRange{200, 20}));
}

TEST(FreeRangeMap, AllocationLeavesTheHeadAndTheTailFree) {
   struct Case {
      FreeRange range;
      uint64_t lead;
      uint64_t length;
      FreeRange allocated;
      std::vector<FreeRange> left;
   };
   // In the first case a lead of 16 and a length of 32 cut 16 to 48 out of {0, 64}, leaving 16
   // bytes on either side. The others leave no head, no tail or neither. In the last one the lead
   // covers the whole range, so an empty range at 8 + 64 = 72 is returned and nothing is taken.
   for (const Case& c : {Case{{0, 64}, 16, 32, {16, 32}, {{0, 16}, {48, 16}}}, Case{{0, 64}, 0, 64, {0, 64}, {}},
           Case{{8, 64}, 0, 16, {8, 16}, {{24, 48}}}, Case{{8, 64}, 48, 16, {56, 16}, {{8, 48}}},
           Case{{8, 64}, 64, 0, {72, 0}, {{8, 64}}}}) {
      FreeRangeMap map;
      map.release(c.range);
      // The map holds a single range, so the best fit is that one. The search knows nothing of the
      // lead: lead plus length must fit into the range found, as they do in each case.
      EXPECT_EQ(map.allocate(map.findBestFit(c.length), c.lead, c.length), c.allocated);
      EXPECT_EQ(rangesOf(map), c.left);
   }
}

TEST(FreeRangeMap, ACopyIsIndependentOfItsOrigin) {
   FreeRangeMap map;
   map.release({0, 10});
   map.release({20, 10});
   // The offset order refers to entries of the size order, so a copy needs references into its own
   // entries. Otherwise the changes to map below would reach into it.
   FreeRangeMap copy(map);
   // Both ranges are 10 long, so the lower one at 0 is taken. Releasing {10, 10} then joins {20,
   // 10} to give {10, 20}.
   map.allocate(map.findBestFit(10), 0, 10);
   map.release({10, 10});
   EXPECT_EQ(rangesOf(copy), (std::vector<FreeRange>{{0, 10}, {20, 10}}));
   EXPECT_EQ(rangesOf(map), (std::vector<FreeRange>{{10, 20}}));
   copy = map;
   map.clear();
   EXPECT_EQ(rangesOf(copy), (std::vector<FreeRange>{{10, 20}}));
   EXPECT_TRUE(rangesOf(map).empty());
   FreeRangeMap moved(std::move(copy));
   // Merging after the move shows that the offset order still leads to the right entries: {30, 5}
   // extends {10, 20} to {10, 25}.
   moved.release({30, 5});
   EXPECT_EQ(rangesOf(moved), (std::vector<FreeRange>{{10, 25}}));
}

// The free bytes one by one: the ranges are their maximal runs.
class FreeBytes {
   public:
   // Starts with no byte free, like a new map, so the test has to release the whole space in both.
   explicit FreeBytes(uint64_t size) : free(size, false) {}

   void release(FreeRange range) { std::fill_n(free.begin() + range.offset, range.length, true); }
   void take(FreeRange range) { std::fill_n(free.begin() + range.offset, range.length, false); }
   std::vector<FreeRange> ranges() const {
      std::vector<FreeRange> runs;
      for (uint64_t i = 0; i < free.size(); ++i) {
         if (!free[i]) continue;
         uint64_t start = i;
         while (i < free.size() && free[i]) ++i;
         // Here i stands on the first byte that is not free, or at the end, so the outer loop's
         // increment skips nothing of interest.
         runs.push_back({start, i - start});
      }
      return runs;
   }
   // The runs come in offset order and only a strictly shorter one replaces the best, so the
   // lowest offset wins among equal lengths, as in the map.
   std::optional<FreeRange> bestFit(uint64_t length) const {
      std::optional<FreeRange> best;
      for (const FreeRange& run : ranges())
         if (run.length >= length && (!best || run.length < best->length)) best = run;
      return best;
   }

   private:
   std::vector<bool> free;
};

TEST(FreeRangeMap, RandomAllocationsAndReleasesKeepTheFreeBytesMerged) {
   test::TestSeed seed(20261229);
   std::mt19937_64 random(seed.value);
   constexpr uint64_t space = 512;
   FreeRangeMap map;
   FreeBytes model(space);
   map.release({0, space});
   model.release({0, space});
   std::vector<FreeRange> allocated;
   for (int step = 0; step < 4000; ++step) {
      if (allocated.empty() || random() % 2 == 0) {
         uint64_t length = 1 + random() % 40;
         std::optional<FreeRange> expected = model.bestFit(length);
         FreeRangeMap::Position fit = map.findBestFit(length);
         if (!expected) {
            // When the model has no run long enough, the map must find none either. Nothing
            // changes in this step, so the comparison at the end is skipped.
            ASSERT_EQ(fit, map.end()) << "step " << step;
            continue;
         }
         ASSERT_NE(fit, map.end()) << "step " << step;
         ASSERT_EQ(*fit, *expected) << "step " << step;
         // Leads from 0 up to the spare length inclusive keep the carved piece inside the range: a
         // fit of 40 for a length of 30 allows 0 to 10.
         uint64_t lead = random() % (fit->length - length + 1);
         FreeRange taken = map.allocate(fit, lead, length);
         // Uses the model's copy of the range rather than fit, whose entry allocate has just
         // changed or removed.
         ASSERT_EQ(taken, (FreeRange{expected->offset + lead, length})) << "step " << step;
         model.take(taken);
         allocated.push_back(taken);
      } else {
         size_t index = random() % allocated.size();
         FreeRange range = allocated[index];
         allocated.erase(allocated.begin() + static_cast<std::ptrdiff_t>(index));
         // Gives back exactly a range taken earlier and dropped from the list, so no byte is
         // released twice.
         map.release(range);
         model.release(range);
      }
      // Compared after each change, so a failure names the first step at which map and model
      // differ. Neighbours left unmerged would show up as an additional range.
      ASSERT_EQ(rangesOf(map), model.ranges()) << "step " << step;
   }
}

}
}
