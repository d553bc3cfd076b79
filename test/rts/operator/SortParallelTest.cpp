// Tests of the parallel sort: collecting the flagged per-thread sorts, the serial and the parallel path, the variants, memory take-over, work reports and errors.
#include "rts/operator/Sort.hpp"

#include "RecordingBackendSupport.hpp"
#include "SortTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::groupsAndKeys;
using test::readTuple;
using test::TestPredicate;
using test::TestTuple;
using test::writeTuple;
using test::RecordingAdaptiveBackend;

// Gives the whole part of the binary logarithm, for example 13 for 12000, and 0 for 0, so that an
// empty run adds no work. The tests rebuild from it the comparison counts that a sort should
// report to its adaptive backend, and compare them exactly with the recorded ones.
double floorLog2(uint64_t value) { return value ? std::bit_width(value) - 1 : 0; }

// Plays the pipeline before a parallel sort: the container has room for one Sort per slot, the
// tests fill some of these runs, and an MT call on target merges the flagged ones. The input is
// kept beside them, so that the result can be checked against it or against a serial sort.
class SortParallelTest : public testing::Test {
   protected:
   SortParallelTest() {
      // The initializer is empty, so a slot is raw memory until startRun constructs its Sort.
      container = ThreadStateContainer::create(*resources, sizeof(Sort), true, ThreadStateContainer::Initializer());
      slotCount = container->getSlotCount();
      target.emplace(*resources, less.lambda());
   }
   ~SortParallelTest() override {
      // The target and the runs go while the container and the resources still exist. Only flagged
      // slots hold a constructed Sort, so the others must not be destroyed.
      target.reset();
      for (uint64_t slot = 0; slot < slotCount; ++slot)
         if (ThreadStateContainer::isThreadStateInitialized(container, slot)) Sort::destroy(run(slot));
      ThreadStateContainer::destroy(*resources, container);
   }

   Sort& run(uint64_t slot) { return *static_cast<Sort*>(ThreadStateContainer::accessThreadState(container, slot)); }
   // Initialises the slot's sort and flags the slot, as a pipeline worker does.
   Sort& startRun(uint64_t slot) {
      // The Sort is constructed before the slot is flagged, as the flag tells the merge and the
      // fixture's destructor that there is one.
      Sort::init(run(slot), *resources, less.lambda());
      ThreadStateContainer::initializeThreadState(container, slot, nullptr);
      return run(slot);
   }
   // Spreads count tuples with keys below keyRange over the given slots, round robin.
   void fill(const std::vector<uint64_t>& slots, uint64_t count, uint32_t keyRange, uint32_t groups = 1) {
      // A slot flagged earlier keeps its Sort; a second init would construct over a live one.
      for (uint64_t slot : slots)
         if (!ThreadStateContainer::isThreadStateInitialized(container, slot)) startRun(slot);
      for (uint64_t i = 0; i < count; ++i) {
         // The arrival numbers the tuples from 0 and identifies each one later. Braces evaluate
         // from left to right, so a seed gives the same groups and keys each time.
         TestTuple tuple{static_cast<uint32_t>(random() % groups), static_cast<uint32_t>(random() % keyRange), arrivals++};
         input.push_back(tuple);
         writeTuple(run(slots[i % slots.size()]).storeInputTuple(sizeof(TestTuple)), tuple);
      }
   }
   std::vector<uint64_t> allSlots() const {
      std::vector<uint64_t> slots;
      for (uint64_t slot = 0; slot < slotCount; ++slot) slots.push_back(slot);
      return slots;
   }
   // The same input sorted by one serial sort, for comparing the variants.
   std::unique_ptr<Sort> reference() {
      // Uses the predicate without a backend, so this sort adds nothing to backend.reports.
      auto sort = std::make_unique<Sort>(*resources, referenceLess.lambda());
      for (const TestTuple& tuple : input) writeTuple(sort->storeInputTuple(sizeof(TestTuple)), tuple);
      return sort;
   }
   // The sorted range holds every input tuple once, in order.
   void expectSortedInput() {
      ASSERT_EQ(static_cast<uint64_t>(target->sortedEnd - target->sortedBegin), input.size());
      std::vector<uint32_t> arrivalsSeen;
      for (void** tuple = target->sortedBegin; tuple != target->sortedEnd; ++tuple) {
         if (tuple != target->sortedBegin) {
            // Only a tuple smaller than its predecessor is an error; equal neighbours may stand in
            // either order.
            ASSERT_FALSE(test::lessByGroupAndKey(*tuple, *(tuple - 1))) << "out of order at " << tuple - target->sortedBegin;
         }
         arrivalsSeen.push_back(readTuple(*tuple).arrival);
      }
      std::sort(arrivalsSeen.begin(), arrivalsSeen.end());
      // With the size already checked, arrivals 0 to n - 1 without a gap mean that no tuple is
      // lost or doubled. This needs arrivals to restart at 0 whenever input is cleared.
      for (uint32_t i = 0; i < arrivalsSeen.size(); ++i) ASSERT_EQ(arrivalsSeen[i], i);
   }
   // Freed memory on the region's free list still counts as current usage, so it is subtracted.
   uint64_t liveBytes() const { return resources->memory.currentUsage() - resources->memory.debugGetCurrentFreelistSize(); }
   void sortMT() { target->sortMT(nullptr, container, 0, sizeof(Sort)); }

   test::QueryEnvironment environment{4, 4};
   std::unique_ptr<test::LargeQueryResources> resources = std::make_unique<test::LargeQueryResources>(environment.transaction);
   RecordingAdaptiveBackend backend{environment.infrastructure.getScheduler()};
   // The target and the runs compare with this one, so their work reports reach the backend.
   TestPredicate less{test::lessByGroupAndKey, &backend};
   TestPredicate referenceLess{test::lessByGroupAndKey};
   TestPredicate duplicate{test::sameGroupAndKey};
   // True where a new group begins, that is, when the two tuples differ in their group.
   TestPredicate newGroup{[](void* left, void* right) { return readTuple(left).group != readTuple(right).group; }};
   ThreadStateContainer* container = nullptr;
   uint64_t slotCount = 0;
   std::optional<Sort> target;
   norda::test::TestSeed seed{11};
   std::mt19937 random{static_cast<uint32_t>(seed.value)};
   std::vector<TestTuple> input;
   uint32_t arrivals = 0;
};

TEST_F(SortParallelTest, NoFlaggedSlotGivesAnEmptyRange) {
   ASSERT_GE(slotCount, 2u);
   sortMT();
   EXPECT_EQ(target->sortedBegin, target->sortedEnd);
   ASSERT_EQ(backend.reports.size(), 1u);
   // Unlike a plain sort() of no tuples, which reports nothing, the merge reports a work of 0.
   EXPECT_EQ(backend.reports[0].work, 0);
}

TEST_F(SortParallelTest, OneFlaggedSlotHandsItsPointersOverAndIsSortedThereAlsoWhenLarge) {
   // 12000 tuples would be enough for the parallel path if there were two runs. With one, the
   // report is the serial 12000 * 13 = 156000.
   fill({1}, 12000, 1000);
   // Taken before the sort, to show that the target takes over this very array of pointers instead
   // of copying it.
   void** storage = run(1).tuples.data();
   sortMT();
   EXPECT_EQ(target->tuples.data(), storage);
   EXPECT_TRUE(run(1).tuples.empty());
   expectSortedInput();
   ASSERT_EQ(backend.reports.size(), 1u);
   EXPECT_EQ(backend.reports[0].work, 12000 * floorLog2(12000));
}

TEST_F(SortParallelTest, SerialBelowTheThresholdAndParallelFromItWithTheirWorkReports) {
   struct Case {
      uint64_t count;
      uint64_t runs;
      uint32_t keyRange;
      bool parallel;
   };
   // Flagged slots stay flagged, so the cases use growing sets of slots (0: all).
   const Case cases[] = {{10000, 2, 1000, true}, {9999, 3, 1000, false}, {30000, 0, 5, true}, {20000, 0, 1000000, true}};
   // The first two cases sit on either side of the threshold of 10000 tuples in total: 9999 over
   // three runs is still serial. The key ranges of 5 and 1000000 give many ties and few.
   for (const Case& c : cases) {
      std::vector<uint64_t> slots = allSlots();
      if (c.runs) slots.resize(c.runs);
      fill(slots, c.count, c.keyRange);
      std::vector<uint64_t> sizes;
      uint64_t memory = 0;
      // Read before the sort, which empties the runs and moves their memory to the target.
      for (uint64_t slot : slots) {
         sizes.push_back(run(slot).tuples.size());
         memory += run(slot).arena.getMemoryConsumption();
      }
      sortMT();
      expectSortedInput();
      double n = static_cast<double>(c.count), t = static_cast<double>(slots.size());
      double work = n * floorLog2(c.count);
      if (c.parallel) {
         work = 0;
         // For 10000 tuples in two runs of 5000, the runs give 2 * (5000 + 10000) * 12 = 360000.
         // The next line adds (14 + 3) * 2 * 10000 = 340000 and 3 * 10000 * 1 = 30000, together
         // 730000.
         for (uint64_t size : sizes) work += (size + n) * floorLog2(size);
         work += (floorLog2(slots.size() * c.count) + 3) * t * n + 3 * n * floorLog2(slots.size());
      }
      ASSERT_EQ(backend.reports.size(), 1u) << c.count;
      EXPECT_EQ(backend.reports[0].work, work) << c.count;
      EXPECT_EQ(backend.reports[0].cheap, 10000);
      EXPECT_EQ(backend.reports[0].optimized, 100000);
      // The target owns all tuple memory; the runs hold none and a reset of theirs frees nothing.
      EXPECT_EQ(target->getMemoryConsumption(), memory + 8 * c.count) << c.count;
      // Measured after the merge and before the resets, so a run that still freed tuple memory
      // would lower it.
      uint64_t live = liveBytes();
      for (uint64_t slot : slots) {
         EXPECT_EQ(run(slot).getMemoryConsumption(), 0u);
         run(slot).reset();
      }
      EXPECT_EQ(liveBytes(), live);

      // The next case expects a single report and arrivals from 0. The runs stay constructed and
      // flagged, and fill uses them again.
      backend.reports.clear();
      target->reset();
      input.clear();
      arrivals = 0;
   }
}

TEST_F(SortParallelTest, FlaggedSlotWithoutTuplesCountsAsARun) {
   startRun(0);
   // All tuples are in slot 1. If the empty run in slot 0 were left out, the one remaining run
   // would be sorted serially and report 10000 * 13 = 130000.
   fill({1}, 10000, 100);
   sortMT();
   expectSortedInput();
   // Two runs: the parallel path's report.
   ASSERT_EQ(backend.reports.size(), 1u);
   EXPECT_NE(backend.reports[0].work, 10000 * floorLog2(10000));
}

TEST_F(SortParallelTest, VariantsMatchTheSerialSortOnTheSameInput) {
   // 40 keys in 7 groups make at most 280 different pairs among 25000 tuples, so every variant
   // meets many duplicates.
   fill(allSlots(), 25000, 40, 7);
   enum class Variant { Top, Distinct, DistinctTop, Groups, GroupsDistinct };
   for (Variant variant : {Variant::Top, Variant::Distinct, Variant::DistinctTop, Variant::Groups, Variant::GroupsDistinct}) {
      // The runs are emptied by every operation, so every variant sorts a fresh copy.
      if (variant != Variant::Top) {
         target->reset();
         // Arrival modulo slotCount is the slot that fill chose, so each variant gets the same
         // runs as the first one, which uses the tuples stored by fill.
         for (const TestTuple& tuple : input) writeTuple(run(static_cast<uint64_t>(tuple.arrival) % slotCount).storeInputTuple(sizeof(TestTuple)), tuple);
      }
      auto expected = reference();
      switch (variant) {
         case Variant::Top:
            target->sortTopMT(nullptr, container, 0, sizeof(Sort), 100);
            expected->sort();
            // The serial counterpart of top 100 is a full sort with its range cut short, which is
            // valid because far more than 100 tuples are held.
            expected->sortedEnd = expected->sortedBegin + 100;
            break;
         case Variant::Distinct:
            target->sortDistinctMT(nullptr, container, 0, sizeof(Sort), duplicate.lambda());
            expected->sortDistinct(duplicate.lambda());
            break;
         case Variant::DistinctTop:
            target->sortDistinctTopMT(nullptr, container, 0, sizeof(Sort), 33, duplicate.lambda());
            expected->sortDistinctTop(33, duplicate.lambda());
            break;
         case Variant::Groups:
            // A default Comparator in place of the duplicate predicate means that duplicates are
            // kept.
            target->sortWithGroupsMT(nullptr, container, 0, sizeof(Sort), 5, 2, newGroup.lambda(), Sort::Comparator());
            expected->sortWithGroups(5, 2, newGroup.lambda(), Sort::Comparator());
            break;
         case Variant::GroupsDistinct:
            target->sortWithGroupsMT(nullptr, container, 0, sizeof(Sort), 3, 1, newGroup.lambda(), duplicate.lambda());
            expected->sortWithGroups(3, 1, newGroup.lambda(), duplicate.lambda());
            break;
      }
      // Groups and keys are compared, not arrivals, since the two sorts may order equal tuples
      // differently or keep another one of them. The check after it rules out that two empty
      // results match.
      EXPECT_EQ(groupsAndKeys(*target), groupsAndKeys(*expected)) << static_cast<int>(variant);
      EXPECT_GT(target->sortedEnd, target->sortedBegin);
   }
}

TEST_F(SortParallelTest, TheRunsTopKHeapComparisonsAreReportedWithTheMergedSortsWork) {
   // Runs filled by top-k stores, their comparator counted here: the report adds their heaps' calls to the work of
   // the serial sort of few held tuples and to that of the parallel one of many.
   uint64_t heapCalls = 0;
   TestPredicate counted{[&](void* left, void* right) {
      ++heapCalls;
      return test::lessByGroupAndKey(left, right);
   }};
   struct Case {
      uint64_t k;
      uint32_t candidates;  // per run
      bool parallel;
   };
   ASSERT_GE(slotCount, 2u);
   // These runs are set up by hand, because startRun would give them less, whose calls are not
   // counted.
   for (uint64_t slot : {0, 1}) {
      Sort::init(run(slot), *resources, counted.lambda());
      ThreadStateContainer::initializeThreadState(container, slot, nullptr);
   }
   // Both runs see more than k candidates, so each ends up holding k. That makes 40 tuples for the
   // serial path and 12000 for the parallel one.
   for (const Case& c : {Case{20, 300, false}, Case{6000, 8000, true}}) {
      SCOPED_TRACE("k " + std::to_string(c.k));
      heapCalls = 0;
      for (uint64_t slot : {0, 1}) {
         for (uint32_t i = 0; i < c.candidates; ++i) {
            // The store hands out a place, the tuple is written there, and only then can
            // storeInputTupleTopDone compare it and decide whether it stays.
            writeTuple(run(slot).storeInputTupleTop(sizeof(TestTuple), c.k), {0, static_cast<uint32_t>(random() % 100000), arrivals++});
            run(slot).storeInputTupleTopDone(c.k);
         }
      }
      // Taken before the merge, so that it holds only the calls made while the heaps were filled.
      const double heapWork = static_cast<double>(heapCalls);
      ASSERT_GT(heapWork, 0);
      target->sortTopMT(nullptr, container, 0, sizeof(Sort), c.k);
      const double n = static_cast<double>(2 * c.k);
      double work = n * floorLog2(2 * c.k);
      // The formula for two runs of k tuples. For k = 6000 it is 2 * 18000 * 12 + (14 + 3) * 2 *
      // 12000 + 3 * 12000 * 1 = 876000, while the serial case of k = 20 has 40 * 5 = 200. The heap
      // calls come on top.
      if (c.parallel) work = 2 * (static_cast<double>(c.k) + n) * floorLog2(c.k) + (floorLog2(2 * 2 * c.k) + 3) * 2 * n + 3 * n * floorLog2(2);
      ASSERT_EQ(backend.reports.size(), 1u);
      EXPECT_EQ(backend.reports[0].work, work + heapWork);
      EXPECT_EQ(static_cast<uint64_t>(target->sortedEnd - target->sortedBegin), c.k);
      backend.reports.clear();
      target->reset();
      for (uint64_t slot : {0, 1}) run(slot).reset();
   }
}

// Every slot's top-k store filled as generated code fills it (the bound tested first) from its share of a random
// input, then merged: the keys of the naive full sort's first k, each kept tuple a different input tuple with its
// bytes intact, on the serial path of few held tuples and the parallel one of many.
TEST_F(SortParallelTest, TopKStoresOfTheSlotsMergeIntoWhatANaiveSortPutsFirst) {
   using test::Arrangement;
   struct Case {
      Arrangement arrangement;
      uint32_t count;
      uint64_t k;
   };
   // The cases include k = 1, inputs where nearly every tuple or hardly any replaces a held one,
   // and k = 5000 with only 3000 tuples, where all of them must be kept.
   const Case cases[] = {{Arrangement::Wide, 40000, 1},        {Arrangement::Wide, 40000, 10},         {Arrangement::ManyTies, 40000, 25},
                         {Arrangement::Descending, 40000, 10}, {Arrangement::Ascending, 40000, 7},     {Arrangement::Wide, 60000, 6000},
                         {Arrangement::Wide, 3000, 5000},      {Arrangement::Descending, 60000, 8000}};
   ASSERT_GE(slotCount, 2u);
   for (uint64_t slot = 0; slot < slotCount; ++slot) startRun(slot);
   for (const Case& c : cases) {
      SCOPED_TRACE("k " + std::to_string(c.k) + " of " + std::to_string(c.count));
      std::vector<uint32_t> keys = test::keysArranged(c.arrangement, c.count, random);
      std::vector<TestTuple> all;
      // Each slot takes a stretch of the input, as the workers of a scan take its morsels.
      constexpr uint32_t stretch = 512;
      for (uint32_t arrival = 0; arrival < c.count; ++arrival) {
         all.push_back({0, keys[arrival], arrival});
         // Arrivals 0 to 511 go to slot 0, the next 512 to slot 1, and so on around the slots. The
         // filler varies from 0 to 47, so tuples of different lengths replace one another in the
         // store.
         test::offerToTop(run(arrival / stretch % slotCount), all.back(), c.k, static_cast<uint16_t>(arrival % 48));
      }
      target->sortTopMT(nullptr, container, 0, sizeof(Sort), c.k);
      std::vector<uint32_t> actual, expected;
      std::vector<bool> seen(c.count, false);
      for (void** tuple = target->sortedBegin; tuple != target->sortedEnd; ++tuple) {
         const TestTuple kept = readTuple(*tuple);
         actual.push_back(kept.key);
         ASSERT_LT(kept.arrival, c.count);
         // The arrival leads back to the input, which shows that key and arrival still belong
         // together after tuples were evicted and moved.
         EXPECT_EQ(kept.key, keys[kept.arrival]);
         EXPECT_FALSE(seen[kept.arrival]) << "arrival " << kept.arrival;
         seen[kept.arrival] = true;
         EXPECT_TRUE(test::fillerIntact(*tuple)) << "arrival " << kept.arrival;
      }
      // Only keys are compared, as any of the tuples tied at the cut may be the ones kept.
      for (const TestTuple& tuple : test::naiveTop(all, c.k)) expected.push_back(tuple.key);
      EXPECT_EQ(actual, expected);
      backend.reports.clear();
      target->reset();
      for (uint64_t slot = 0; slot < slotCount; ++slot) run(slot).reset();
   }
}

TEST_F(SortParallelTest, ComparatorErrorInAParallelPhasePropagatesAndTheRunsKeepTheirTuples) {
   uint64_t before = liveBytes();
   // Atomic because the workers of a parallel phase call the comparator at the same time. Exactly
   // one call reaches 50000 and throws.
   std::atomic<uint64_t> calls{0};
   TestPredicate failing{[&](void* left, void* right) {
      if (++calls == 50000) RuntimeException::throwDiv0();
      return test::lessByGroupAndKey(left, right);
   }};
   // Replaces the fixture's target. The runs keep less, so filling them does not depend on the
   // failing predicate.
   target.emplace(*resources, failing.lambda());
   fill(allSlots(), 20000, 100000);
   std::vector<uint64_t> sizes;
   for (uint64_t slot = 0; slot < slotCount; ++slot) sizes.push_back(run(slot).tuples.size());
   try {
      sortMT();
      ADD_FAILURE() << "the comparator's error was lost";
   } catch (const RuntimeException& error) {
      // 22012 is the SQLSTATE of a division by zero, so the comparator's own error arrived and not
      // a substitute.
      EXPECT_EQ(toString(error.state), "22012");
   }
   // After the error the target holds no tuples, and each run still has its own pointers and
   // memory.
   EXPECT_TRUE(target->tuples.empty());
   for (uint64_t slot = 0; slot < slotCount; ++slot) {
      EXPECT_EQ(run(slot).tuples.size(), sizes[slot]);
      EXPECT_GT(run(slot).getMemoryConsumption(), 0u);
      // Destroying the run releases its tuples for the comparison of live bytes below. The slot
      // stays flagged, so an empty Sort must take its place for the fixture's destructor to
      // destroy.
      Sort::destroy(run(slot));
      Sort::init(run(slot), *resources, less.lambda());
   }
   // The target refers to the local failing predicate, so it is dropped here, before that goes out
   // of scope and before the bytes are compared. The fixture's later reset of the empty optional
   // does nothing.
   target.reset();
   EXPECT_EQ(liveBytes(), before);
}

}
}
