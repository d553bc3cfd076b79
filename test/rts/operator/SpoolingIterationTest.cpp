// Tests of the spooling iteration: a recursive query's steps stored in temporary segments of the
// query's spooling partition and read back step by step and as a whole.
#include "rts/operator/SpoolingIteration.hpp"

#include "SpoolingTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace norda {
namespace {

// Holds one iteration and wraps its calls. Tests follow its order of steps: begin, store and
// finishLeft for the non-recursive part, then begin, increment, store and finishRight for each
// recursive step.
class SpoolingIterationTest : public testing::Test {
   protected:
   SpoolingIterationTest() {
      holder.entry = reinterpret_cast<const void*>(&test::SeenTuples::recordAll);
      holder.context = &seen;
   }

   // The value goes in the first 8 bytes, so size must be at least 8. The filler makes the whole
   // tuple written, so room that is too short would damage its neighbours and show when values are
   // read back.
   void store(uint64_t value, uint32_t size = sizeof(uint64_t)) {
      void* room = iteration->storeInputTuple(size);
      ASSERT_NE(room, nullptr);
      std::memset(room, 0xAB, size);
      std::memcpy(room, &value, sizeof(value));
   }
   // Reads the step before the open one. The values are returned as a copy, so a test can store
   // new tuples while looping over them.
   std::vector<uint64_t> increment() {
      seen = {};
      iteration->produceIncrement(consumer(), &queryState, &threadState);
      return seen.tuples;
   }
   // Reads the tuples of all steps, in the order in which they were stored.
   std::vector<uint64_t> result() {
      seen = {};
      iteration->produceSpooledResult(consumer(), &queryState, &threadState);
      return seen.tuples;
   }
   SpoolingIteration::Consumer consumer() { return SpoolingIteration::Consumer(Lambda(&holder)); }

   test::SpoolingQuery query{77};
   // Declared before iteration, whose initializer uses it; members are initialized in the order of
   // their declaration, so storage has to come earlier too.
   QueryResources* resources = &query.resources;
   test::OperatorStorage<SpoolingIteration> storage;
   SpoolingIteration* iteration = [this] {
      SpoolingIteration::initialize(storage.get(), *resources);
      return &storage.get();
   }();
   LambdaHolder holder;
   test::SeenTuples seen;
   int queryState = 0, threadState = 0;

   // Runs before the members are destroyed, so the query still exists when the iteration gives its
   // segments back.
   ~SpoolingIterationTest() override { SpoolingIteration::destroy(*iteration); }
};

// Numbers below a bound, each step adding 1 to the last step's tuples: 1..5 from 1 and 3.
TEST_F(SpoolingIterationTest, EachStepReadsThePreviousOneAndTheResultHoldsAll) {
   iteration->begin();
   store(1);
   store(3);
   iteration->finishLeft();
   // Ends with the first step that stores nothing. From {1, 3} come {2, 4}, then {3, 5}; 5 has no
   // successor, so {4} and {5} follow, and the step reading {5} stores nothing.
   bool produced = true;
   std::vector<std::vector<uint64_t>> increments;
   while (produced) {
      iteration->begin();
      std::vector<uint64_t> previous = increment();
      increments.push_back(previous);
      for (uint64_t value : previous)
         if (value + 1 <= 5) store(value + 1);
      produced = iteration->finishRight();
   }
   // seen was last reset by the final increment, so these are the pointers passed through in that
   // call.
   EXPECT_EQ(seen.queryState, &queryState);
   EXPECT_EQ(seen.threadState, &threadState);
   EXPECT_EQ(increments, (std::vector<std::vector<uint64_t>>{{1, 3}, {2, 4}, {3, 5}, {4}, {5}}));
   EXPECT_EQ(result(), (std::vector<uint64_t>{1, 3, 2, 4, 3, 5, 4, 5}));
}

// Deeper than the partition has segments: the steps before the increment share one segment, in step order.
TEST_F(SpoolingIterationTest, AThousandStepsKeepAtMostThreeSegments) {
   iteration->begin();
   store(0);
   iteration->finishLeft();
   DatabasePartition& partition = resources->getSpoolingPartition();
   for (bool produced = true; produced;) {
      iteration->begin();
      for (uint64_t value : increment())
         if (value < 1000) store(value + 1);
      // Checked while the step is open and its new tuple is stored, when the iteration holds the
      // most segments.
      ASSERT_LE(partition.getSegmentCount(), 3);
      produced = iteration->finishRight();
   }
   // The values 0 to 1000 are stored one per step, which makes 1001 steps with tuples.
   EXPECT_EQ(iteration->getStepCount(), 1001u);
   std::vector<uint64_t> all = result();
   ASSERT_EQ(all.size(), 1001u);
   for (uint64_t i = 0; i <= 1000; ++i) ASSERT_EQ(all[i], i);
}

TEST_F(SpoolingIterationTest, AnEmptyFirstStepLeavesTheNonRecursivePartAlone) {
   iteration->begin();
   store(9);
   iteration->finishLeft();
   iteration->begin();
   EXPECT_EQ(increment(), (std::vector<uint64_t>{9}));
   EXPECT_FALSE(iteration->finishRight());
   EXPECT_EQ(result(), (std::vector<uint64_t>{9}));
}

TEST_F(SpoolingIterationTest, StepsOfManyPagesRoundTrip) {
   iteration->begin();
   // 2000 tuples of 1000 bytes are about 2 MB, and the next step writes 3000 bytes for each, about
   // 6 MB, so both steps span many pages.
   for (uint64_t i = 0; i < 2000; ++i) store(i, 1000);
   iteration->finishLeft();
   iteration->begin();
   for (uint64_t value : increment()) store(value + 2000, 3000);
   EXPECT_TRUE(iteration->finishRight());
   std::vector<uint64_t> all = result();
   ASSERT_EQ(all.size(), 4000u);
   // Step order shows in the values: 0 to 1999 from the first step, then 2000 to 3999 from the
   // second.
   for (uint64_t i = 0; i < 4000; ++i) ASSERT_EQ(all[i], i);
}

TEST_F(SpoolingIterationTest, TheLargestTupleFitsAndALargerOneIsRefusedBeforeAnythingIsWritten) {
   iteration->begin();
   store(1, TempSegment::maxTupleSize);
   try {
      iteration->storeInputTuple(TempSegment::maxTupleSize + 1);
      FAIL() << "a tuple of 16369 bytes was stored";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("54S01"));
      EXPECT_STREQ(error.message.original(), "tuple too large");
   }
   // Size 0 is accepted but gets no room, hence the null pointer; it must not be written through.
   EXPECT_EQ(iteration->storeInputTuple(0), nullptr);
   iteration->finishLeft();
   iteration->begin();
   // The largest tuple and the empty one; the refused tuple left no trace.
   EXPECT_EQ(increment().size(), 2u);
   // The empty tuple stored nothing but still counts as produced.
   EXPECT_FALSE(iteration->finishRight());
}

TEST_F(SpoolingIterationTest, ResetDropsTheSegmentsAndStartsAgainAtTheFirstStep) {
   iteration->begin();
   store(1);
   iteration->finishLeft();
   iteration->begin();
   store(2);
   iteration->finishRight();
   DatabasePartition& partition = resources->getSpoolingPartition();
   const int64_t before = partition.getSegmentCount();
   iteration->reset();
   // The two steps stored so far hold two segments, and reset gives both back at once.
   EXPECT_EQ(partition.getSegmentCount(), before - 2);
   iteration->begin();
   store(7);
   iteration->finishLeft();
   iteration->begin();
   // Neither 1 nor 2 appears again: after a reset the next finishLeft closes a new first step.
   EXPECT_EQ(increment(), (std::vector<uint64_t>{7}));
   iteration->finishRight();
   EXPECT_EQ(result(), (std::vector<uint64_t>{7}));
}

TEST_F(SpoolingIterationTest, DestroyingAnOpenStepGivesItsSegmentsBack) {
   iteration->begin();
   store(1);
   DatabasePartition& partition = resources->getSpoolingPartition();
   EXPECT_EQ(partition.getSegmentCount(), 1);
   // The step was begun but not finished, so its segment is still being written when the iteration
   // goes away.
   SpoolingIteration::destroy(*iteration);
   EXPECT_EQ(partition.getSegmentCount(), 0);
   // The fixture's destructor destroys the iteration once more, so a live one has to be put back
   // in its place.
   SpoolingIteration::initialize(*iteration, *resources);
}

}
}
