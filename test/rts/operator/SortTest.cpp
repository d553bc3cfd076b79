// Tests of the in-memory sort: storing and sorting, top-k with its tie rule, distinct, per-group limit and offset (also
// with the store that cuts the groups as it goes), the comparisons reported to an adaptive backend, memory and errors.
#include "rts/operator/Sort.hpp"

#include "RecordingBackendSupport.hpp"
#include "SortTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::groupsAndKeys;
using test::readTuple;
using test::TestPredicate;
using test::TestTuple;
using test::writeTuple;

std::vector<TestTuple> sortedTuples(const Sort& sort) {
   std::vector<TestTuple> result;
   for (void** tuple = sort.sortedBegin; tuple != sort.sortedEnd; ++tuple) result.push_back(readTuple(*tuple));
   return result;
}

class SortTest : public testing::Test {
   protected:
   SortTest() { sort.emplace(*resources, less.lambda()); }
   // The sort goes before the query's resources.
   ~SortTest() override { sort.reset(); }

   void store(TestTuple tuple) { writeTuple(sort->storeInputTuple(sizeof(TestTuple)), tuple); }
   // Stores (group, key) pairs, numbering their arrivals.
   void storeAll(const std::vector<std::pair<uint32_t, uint32_t>>& tuples) {
      for (auto& [group, key] : tuples) store({group, key, arrivals++});
   }
   // Bytes the query's region has handed out and not taken back.
   uint64_t liveBytes() const {
      return resources->memory.currentUsage() - resources->memory.debugGetCurrentFreelistSize();
   }

   test::QueryEnvironment environment{4, 4};
   std::unique_ptr<test::LargeQueryResources> resources = std::make_unique<test::LargeQueryResources>(environment.transaction);
   std::atomic<uint64_t> comparisons{0};
   TestPredicate less{[this](void* left, void* right) {
      ++comparisons;
      return test::lessByGroupAndKey(left, right);
   }};
   TestPredicate duplicate{test::sameGroupAndKey};
   TestPredicate newGroup{[](void* left, void* right) { return readTuple(left).group != readTuple(right).group; }};
   std::optional<Sort> sort;
   uint32_t arrivals = 0;
};

TEST_F(SortTest, EmptyInputGivesAnEmptyRangeWithoutComparing) {
   sort->sort();
   EXPECT_EQ(sort->sortedBegin, sort->sortedEnd);
   sort->sortDistinct(duplicate.lambda());
   EXPECT_EQ(sort->sortedBegin, sort->sortedEnd);
   sort->sortWithGroups(1, 0, newGroup.lambda(), duplicate.lambda());
   EXPECT_EQ(sort->sortedBegin, sort->sortedEnd);
   EXPECT_EQ(comparisons.load(), 0u);
   EXPECT_EQ(sort->getMemoryConsumption(), 0u);
}

TEST_F(SortTest, SortPermutesThePointersAndTuplesStayWhereTheyWereStored) {
   norda::test::TestSeed seed(7);
   std::mt19937 random(seed.value);
   std::multiset<uint32_t> keys;
   std::set<void*> addresses;
   for (uint32_t i = 0; i < 2000; ++i) {
      uint32_t key = random() % 500;
      keys.insert(key);
      void* tuple = sort->storeInputTuple(sizeof(TestTuple));
      addresses.insert(tuple);
      writeTuple(tuple, {0, key, i});
   }
   sort->sort();
   ASSERT_EQ(sort->sortedEnd - sort->sortedBegin, 2000);
   EXPECT_EQ(sort->sortedBegin, sort->tuples.data());
   EXPECT_EQ(std::set<void*>(sort->sortedBegin, sort->sortedEnd), addresses);
   std::vector<uint32_t> sortedKeys;
   for (const TestTuple& tuple : sortedTuples(*sort)) sortedKeys.push_back(tuple.key);
   EXPECT_EQ(sortedKeys, std::vector<uint32_t>(keys.begin(), keys.end()));
}

// Tuples that arrive in order, among them runs of equal ones, keep their arrival order; so do those of a top-k store
// whose tuples are all equal, as without keys.
TEST_F(SortTest, TuplesThatArriveInOrderKeepTheirArrivalOrder) {
   struct Case {
      uint32_t modulus;  // key = arrival / modulus: 0 makes every key equal
      uint64_t k;        // 0: the plain store
   };
   const Case cases[] = {{0, 0}, {0, 30}, {0, 200}, {7, 0}, {1, 100}};
   for (const Case& c : cases) {
      sort->reset();
      for (uint32_t arrival = 0; arrival < 200; ++arrival) {
         TestTuple tuple{0, c.modulus ? arrival / c.modulus : 0, arrival};
         if (c.k) {
            writeTuple(sort->storeInputTupleTop(sizeof(TestTuple), c.k), tuple);
            sort->storeInputTupleTopDone(c.k);
         } else {
            store(tuple);
         }
      }
      sort->sort();
      std::vector<uint32_t> order;
      for (const TestTuple& tuple : sortedTuples(*sort)) order.push_back(tuple.arrival);
      std::vector<uint32_t> expected(c.k ? c.k : 200);
      for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
      EXPECT_EQ(order, expected) << "modulus " << c.modulus << ", k " << c.k;
   }
}

TEST_F(SortTest, ASortReportsItsExpectedComparisonsToTheComparatorsAdaptiveBackend) {
   // N * floor(log2 N) comparisons against the thresholds 10000 and 100000, for the plain sort and the forms that
   // begin with it; fewer than two tuples need no comparison and report nothing.
   test::RecordingAdaptiveBackend backend{environment.infrastructure.getScheduler()};
   TestPredicate reported{test::lessByGroupAndKey, &backend};
   struct Case {
      uint32_t count;
      double work;
   };
   for (const Case& c : {Case{0, -1}, Case{1, -1}, Case{2, 2}, Case{1000, 9000}, Case{20000, 280000}}) {
      for (int form = 0; form < 3; ++form) {
         SCOPED_TRACE(std::to_string(c.count) + " tuples, form " + std::to_string(form));
         Sort sorted(*resources, reported.lambda());
         for (uint32_t i = 0; i < c.count; ++i) writeTuple(sorted.storeInputTuple(sizeof(TestTuple)), {0, (i * 7919) % 1000, i});
         backend.reports.clear();
         if (form == 0)
            sorted.sort();
         else if (form == 1)
            sorted.sortDistinct(duplicate.lambda());
         else
            sorted.sortWithGroups(1, 0, newGroup.lambda(), duplicate.lambda());
         if (c.work < 0) {
            EXPECT_TRUE(backend.reports.empty());
            continue;
         }
         ASSERT_EQ(backend.reports.size(), 1u);
         EXPECT_EQ(backend.reports[0], (test::RecordingAdaptiveBackend::Report{c.work, 10000, 100000}));
      }
   }
}

TEST_F(SortTest, ATopKSortReportsTheComparisonsItsHeapMadeWithItsOwn) {
   // The heap's calls of the comparator while it was filled, counted here, are added to the sort's N * floor(log2 N);
   // a reset forgets them.
   test::RecordingAdaptiveBackend backend{environment.infrastructure.getScheduler()};
   uint64_t calls = 0;
   TestPredicate counted{[&](void* left, void* right) {
      ++calls;
      return test::lessByGroupAndKey(left, right);
   }, &backend};
   struct Case {
      uint64_t k;
      uint32_t candidates;
      double sortWork;  // of the k tuples held
   };
   norda::test::TestSeed seed(11);
   std::mt19937 random(seed.value);
   for (const Case& c : {Case{1, 300, 0}, Case{10, 300, 30}, Case{100, 300, 600}, Case{100, 50, 250}}) {
      SCOPED_TRACE("k " + std::to_string(c.k) + ", " + std::to_string(c.candidates) + " candidates");
      Sort sorted(*resources, counted.lambda());
      for (int round = 0; round < 2; ++round) {
         sorted.reset();
         calls = 0;
         for (uint32_t i = 0; i < c.candidates; ++i) {
            writeTuple(sorted.storeInputTupleTop(sizeof(TestTuple), c.k), {0, static_cast<uint32_t>(random() % 1000), i});
            sorted.storeInputTupleTopDone(c.k);
         }
         const uint64_t heapCalls = calls;
         backend.reports.clear();
         sorted.sort();
         ASSERT_EQ(backend.reports.size(), 1u);
         EXPECT_EQ(backend.reports[0], (test::RecordingAdaptiveBackend::Report{c.sortWork + static_cast<double>(heapCalls), 10000, 100000}));
         // Fewer candidates than k never make a heap.
         EXPECT_EQ(heapCalls > 0, c.candidates > c.k);
      }
   }
}

TEST_F(SortTest, TopKKeepsTheKSmallestKeysEachTupleWhole) {
   // Keys with many ties; the reference is a sort cut after k. Which of the tuples tied at the cut stay is not
   // promised, so the kept keys are compared with the reference's and each kept tuple with its own arrival.
   std::vector<uint32_t> input;
   norda::test::TestSeed seed(3);
   std::mt19937 random(seed.value);
   for (int i = 0; i < 300; ++i) input.push_back(random() % 20);
   for (uint64_t k : {uint64_t{0}, uint64_t{1}, uint64_t{4}, uint64_t{37}, uint64_t{300}, uint64_t{1000}}) {
      sort->reset();
      uint64_t kept = 0;
      for (uint32_t arrival = 0; arrival < input.size(); ++arrival) {
         void* place = sort->storeInputTupleTop(sizeof(TestTuple), k);
         writeTuple(place, {0, input[arrival], arrival});
         bool wasKept = sort->storeInputTupleTopDone(k);
         if (k == 0) {
            EXPECT_FALSE(wasKept);
         }
         kept += wasKept;
         ASSERT_LE(sort->tuples.size(), k);
         EXPECT_EQ(sort->holdsTop(k), arrival + 1 >= k) << "k = " << k << ", arrival " << arrival;
      }
      if (k == 0) {
         EXPECT_EQ(kept, 0u);
      }
      sort->sort();
      std::vector<uint32_t> expected = input;
      std::sort(expected.begin(), expected.end());
      expected.resize(std::min<uint64_t>(k, expected.size()));
      std::vector<uint32_t> actual;
      std::set<uint32_t> arrivals;
      for (const TestTuple& tuple : sortedTuples(*sort)) {
         actual.push_back(tuple.key);
         ASSERT_LT(tuple.arrival, input.size());
         EXPECT_EQ(tuple.key, input[tuple.arrival]) << "a kept tuple lost its own key, k = " << k;
         EXPECT_TRUE(arrivals.insert(tuple.arrival).second) << "arrival " << tuple.arrival << " kept twice, k = " << k;
      }
      EXPECT_EQ(actual, expected) << "k = " << k;
   }
}

// The top-k store filled as generated code fills it, the bound tested first, against a naive full sort of random
// inputs: the bound is the largest held tuple once k are held and none before, a tuple that passes it is always kept,
// the kept tuples are the k first of the naive sort with their bytes intact, and whatever the order of the input the
// store's memory stays near that of k tuples: against the order every row replaces the largest, also when each row
// is longer than all before it.
TEST_F(SortTest, TopKFilledBehindItsBoundKeepsWhatANaiveSortPutsFirstInMemoryOfAboutKTuples) {
   using test::Arrangement;
   enum class Filler { Cycling, Growing };
   struct Case {
      uint64_t seed;
      Arrangement arrangement;
      uint32_t count;
      uint64_t k;
      Filler filler = Filler::Cycling;
   };
   const Case cases[] = {
      {21, Arrangement::Wide, 5000, 1},
      {22, Arrangement::Wide, 5000, 10},
      {23, Arrangement::Wide, 3000, 400},
      {24, Arrangement::ManyTies, 5000, 10},
      {25, Arrangement::ManyTies, 5000, 900},
      {26, Arrangement::Ascending, 5000, 10},
      {27, Arrangement::Descending, 50000, 1},
      {28, Arrangement::Descending, 50000, 10},
      {29, Arrangement::Descending, 20000, 300},
      {30, Arrangement::Descending, 50000, 10, Filler::Growing},
      {31, Arrangement::Wide, 200, 1000},
   };
   for (const Case& c : cases) {
      norda::test::TestSeed seed(c.seed);
      std::mt19937 random(static_cast<uint32_t>(seed.value));
      SCOPED_TRACE("k " + std::to_string(c.k) + " of " + std::to_string(c.count));
      sort->reset();
      std::vector<TestTuple> input;
      uint64_t largestMemory = 0;
      std::vector<uint32_t> keys = test::keysArranged(c.arrangement, c.count, random);
      for (uint32_t arrival = 0; arrival < c.count; ++arrival) {
         input.push_back({0, keys[arrival], arrival});
         const bool passes = !sort->topBound || test::lessByGroupAndKey(&input.back(), sort->topBound);
         const auto filler = static_cast<uint16_t>(c.filler == Filler::Growing ? arrival / 64 : arrival % 48);
         ASSERT_EQ(test::offerToTop(*sort, input.back(), c.k, filler), passes) << "arrival " << arrival;
         ASSERT_EQ(sort->topBound != nullptr, sort->tuples.size() >= c.k) << "arrival " << arrival;
         if (sort->topBound && arrival % 97 == 0) {
            for (void* tuple : sort->tuples) ASSERT_FALSE(test::lessByGroupAndKey(sort->topBound, tuple)) << "arrival " << arrival;
         }
         largestMemory = std::max(largestMemory, sort->getMemoryConsumption());
      }
      // k of the longest tuples with their size fields, the evicted bytes before a compaction, the growth of the
      // arena's chunks and the pointers.
      const uint64_t longest = sizeof(TestTuple) + 2 + (c.filler == Filler::Growing ? c.count / 64 : 47);
      const uint64_t memoryBound = 4 * (65536 + c.k * (longest + 4)) + 16 * c.k;
      EXPECT_LE(largestMemory, memoryBound);
      // The keys in the naive order; which of the tuples tied on the last key stay is not fixed, but each kept one is
      // a different input tuple, whole.
      sort->sort();
      std::vector<uint32_t> actual, expected;
      std::set<uint32_t> keptArrivals;
      for (void** tuple = sort->sortedBegin; tuple != sort->sortedEnd; ++tuple) {
         const TestTuple kept = readTuple(*tuple);
         actual.push_back(kept.key);
         ASSERT_LT(kept.arrival, c.count);
         EXPECT_EQ(kept.key, keys[kept.arrival]);
         EXPECT_TRUE(keptArrivals.insert(kept.arrival).second) << "arrival " << kept.arrival;
         EXPECT_TRUE(test::fillerIntact(*tuple)) << "arrival " << kept.arrival;
      }
      for (const TestTuple& tuple : test::naiveTop(input, c.k)) expected.push_back(tuple.key);
      EXPECT_EQ(actual, expected);
   }
}

TEST_F(SortTest, DistinctKeepsOneTupleOfEveryKeyAndDistinctTopCutsAfterK) {
   storeAll({{0, 5}, {0, 3}, {0, 5}, {0, 1}, {0, 3}, {0, 5}, {0, 9}});
   sort->sortDistinct(duplicate.lambda());
   EXPECT_EQ(groupsAndKeys(*sort), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 3}, {0, 5}, {0, 9}}));

   for (uint64_t k : {uint64_t{2}, uint64_t{4}, uint64_t{10}}) {
      sort->reset();
      storeAll({{0, 5}, {0, 3}, {0, 5}, {0, 1}, {0, 3}, {0, 5}, {0, 9}});
      sort->sortDistinctTop(k, duplicate.lambda());
      EXPECT_EQ(static_cast<uint64_t>(sort->sortedEnd - sort->sortedBegin), std::min<uint64_t>(k, 4)) << k;
      EXPECT_EQ(readTuple(*sort->sortedBegin).key, 1u);
   }
}

TEST_F(SortTest, GroupsKeepTheirPositionsFromOffsetUpToOffsetPlusLimit) {
   using Keys = std::vector<std::pair<uint32_t, uint32_t>>;
   struct Case {
      uint64_t limit;
      uint64_t offset;
      bool withDuplicates;
      Keys expected;
   };
   const Keys input{{1, 3}, {2, 5}, {1, 1}, {3, 7}, {1, 4}, {1, 1}, {3, 6}, {1, 2}};
   const Case cases[] = {
      {0, 0, false, {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {3, 6}, {3, 7}}},
      {0, 0, true, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {3, 6}, {3, 7}}},
      {1, 2, true, {{1, 3}}},
      {1, 2, false, {{1, 2}}},
      {2, 0, false, {{1, 1}, {1, 1}, {2, 5}, {3, 6}, {3, 7}}},
      {2, 1, false, {{1, 1}, {1, 2}, {3, 7}}},
      {0, 1, true, {{1, 2}, {1, 3}, {1, 4}, {3, 7}}},
   };
   for (const Case& c : cases) {
      sort->reset();
      storeAll(input);
      sort->sortWithGroups(c.limit, c.offset, newGroup.lambda(), c.withDuplicates ? duplicate.lambda() : Sort::Comparator());
      EXPECT_EQ(groupsAndKeys(*sort), c.expected)
         << "limit " << c.limit << " offset " << c.offset << " duplicates " << c.withDuplicates;
   }
}

TEST_F(SortTest, StoringInGroupsKeepsWhatEveryGroupsLimitNeeds) {
   // Random tuples in random group order, stored in groups cut to limit + offset and, for reference, all kept; both
   // then answer the same per-group selection. Keys tie often; the (group, key) pairs are the same whichever of equal
   // tuples is kept.
   struct Case {
      uint32_t groups;
      uint32_t keys;
      uint64_t limit;
      uint64_t offset;
      bool withDuplicates;
      uint32_t count;
   };
   const Case cases[] = {
      {1, 1000, 3, 0, false, 20000},   {10, 50, 1, 0, false, 30000}, {10, 50, 2, 3, true, 30000},    {1000, 5, 2, 1, false, 40000},
      {1000, 100, 5, 0, true, 40000},  {3, 1000000, 5000, 7, false, 50000}, {50000, 3, 1, 0, false, 60000},
      {7, 20, 100, 0, true, 9000},     {2, 100, 1, 0, false, 100},
   };
   norda::test::TestSeed seed(11);
   std::mt19937 random(seed.value);
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.groups) + " groups, " + std::to_string(c.keys) + " keys, limit " + std::to_string(c.limit) + " offset " +
                   std::to_string(c.offset) + (c.withDuplicates ? " without duplicates" : ""));
      Sort::Comparator duplicates = c.withDuplicates ? duplicate.lambda() : Sort::Comparator();
      Sort inGroups(*resources, less.lambda()), all(*resources, less.lambda());
      inGroups.keepInGroups(c.limit + c.offset, newGroup.lambda(), duplicates);
      for (uint32_t i = 0; i < c.count; ++i) {
         TestTuple tuple{static_cast<uint32_t>(random() % c.groups), static_cast<uint32_t>(random() % c.keys), i};
         writeTuple(inGroups.storeInputTupleInGroups(sizeof(TestTuple)), tuple);
         writeTuple(all.storeInputTuple(sizeof(TestTuple)), tuple);
      }
      inGroups.sortWithGroups(c.limit, c.offset, newGroup.lambda(), duplicates);
      all.sortWithGroups(c.limit, c.offset, newGroup.lambda(), duplicates);
      EXPECT_EQ(groupsAndKeys(inGroups), groupsAndKeys(all));
   }

   // Many tuples in few groups: what is held stays near the groups' limits, not the input.
   Sort inGroups(*resources, less.lambda()), all(*resources, less.lambda());
   inGroups.keepInGroups(3, newGroup.lambda(), Sort::Comparator());
   for (uint32_t i = 0; i < 300000; ++i) {
      TestTuple tuple{i % 10, static_cast<uint32_t>(random()), i};
      writeTuple(inGroups.storeInputTupleInGroups(sizeof(TestTuple)), tuple);
      writeTuple(all.storeInputTuple(sizeof(TestTuple)), tuple);
   }
   EXPECT_LT(inGroups.getMemoryConsumption() * 20, all.getMemoryConsumption());
   inGroups.sortWithGroups(3, 0, newGroup.lambda(), Sort::Comparator());
   all.sortWithGroups(3, 0, newGroup.lambda(), Sort::Comparator());
   EXPECT_EQ(groupsAndKeys(inGroups), groupsAndKeys(all));
   inGroups.reset();
   EXPECT_EQ(inGroups.getMemoryConsumption(), 0u);
}

TEST_F(SortTest, AComparatorErrorWhileGroupsAreCutPropagatesAndNothingLeaks) {
   uint64_t before = liveBytes();
   std::atomic<int> calls{0};
   TestPredicate failing{[&](void* left, void* right) {
      if (++calls == 50000) RuntimeException::throwDiv0();
      return test::lessByGroupAndKey(left, right);
   }};
   {
      Sort failingSort(*resources, failing.lambda());
      failingSort.keepInGroups(2, newGroup.lambda(), Sort::Comparator());
      try {
         for (uint32_t i = 0; i < 100000; ++i) writeTuple(failingSort.storeInputTupleInGroups(sizeof(TestTuple)), {i % 5, i * 7919 % 1000, i});
         ADD_FAILURE() << "the comparator's error was lost";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22012");
      }
   }
   EXPECT_EQ(liveBytes(), before);
}

TEST_F(SortTest, SingleTupleSortsToItselfAndAnOffsetDropsIt) {
   storeAll({{4, 2}});
   sort->sortDistinct(duplicate.lambda());
   EXPECT_EQ(groupsAndKeys(*sort), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}}));
   sort->sortWithGroups(0, 0, newGroup.lambda(), duplicate.lambda());
   EXPECT_EQ(sort->sortedEnd - sort->sortedBegin, 1);
   sort->sortWithGroups(5, 1, newGroup.lambda(), Sort::Comparator());
   EXPECT_EQ(sort->sortedBegin, sort->sortedEnd);
   EXPECT_EQ(comparisons.load(), 0u);
}

TEST_F(SortTest, MemoryConsumptionCountsChunksAndPointersAndResetStartsAgainSmall) {
   sort->storeInputTuple(12);
   EXPECT_EQ(sort->getMemoryConsumption(), 128u + 24 + 8);
   // Larger than the next chunk: a chunk of its own, rounded to 8.
   sort->storeInputTuple(1001);
   EXPECT_EQ(sort->arena.getChunks()->capacity, 1008u);
   EXPECT_EQ(sort->arena.getNextChunkSize(), 1264u);
   EXPECT_EQ(sort->getMemoryConsumption(), 128u + 24 + 1008 + 24 + 16);
   sort->reset();
   EXPECT_EQ(sort->getMemoryConsumption(), 0u);
   EXPECT_TRUE(sort->tuples.empty());
   sort->storeInputTuple(1);
   EXPECT_EQ(sort->arena.getChunks()->capacity, 128u);
}

TEST_F(SortTest, InitAndDestroyWorkInMemoryOfTheCaller) {
   uint64_t before = liveBytes();
   alignas(Sort) unsigned char storage[sizeof(Sort)];
   auto& placed = *reinterpret_cast<Sort*>(storage);
   Sort::init(placed, *resources, less.lambda());
   EXPECT_EQ(placed.resources, resources.get());
   EXPECT_EQ(placed.sortedBegin, nullptr);
   for (uint32_t i = 0; i < 500; ++i) writeTuple(placed.storeInputTuple(sizeof(TestTuple)), {0, 500 - i, i});
   placed.sort();
   EXPECT_EQ(readTuple(*placed.sortedBegin).key, 1u);
   EXPECT_GT(liveBytes(), before);
   Sort::destroy(placed);
   EXPECT_EQ(liveBytes(), before);
}

TEST_F(SortTest, ComparatorErrorPropagatesAndNothingLeaks) {
   uint64_t before = liveBytes();
   std::atomic<int> calls{0};
   TestPredicate failing{[&](void* left, void* right) {
      if (++calls == 300) RuntimeException::throwDiv0();
      return test::lessByGroupAndKey(left, right);
   }};
   {
      Sort failingSort(*resources, failing.lambda());
      for (uint32_t i = 0; i < 1000; ++i) writeTuple(failingSort.storeInputTuple(sizeof(TestTuple)), {0, i * 7919 % 1000, i});
      try {
         failingSort.sort();
         ADD_FAILURE() << "the comparator's error was lost";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22012");
      }
      EXPECT_EQ(failingSort.tuples.size(), 1000u);
   }
   EXPECT_EQ(liveBytes(), before);

   // The error of the top-k test leaves the heap's tuples and the scratch buffer to destruction.
   calls = 0;
   {
      Sort failingSort(*resources, failing.lambda());
      auto storeTop = [&](uint32_t key) {
         writeTuple(failingSort.storeInputTupleTop(sizeof(TestTuple), 50), {0, key, 0});
         return failingSort.storeInputTupleTopDone(50);
      };
      EXPECT_THROW(
         {
            for (uint32_t i = 0; i < 1000; ++i) storeTop(1000 - i);
         },
         RuntimeException);
   }
   EXPECT_EQ(liveBytes(), before);
}

}
}
