// Tests of the TABLESAMPLE run time over a database's partitions: exact, distinct and live samples for both
// methods, the same sample for a seed with any number of workers, the ranges' tuple-id prefixes, empty and fully
// deleted tables, a stopping generated function and an invalid cluster factor.
#include "rts/operator/TableSampleTask.hpp"

#include "test/rts/runtime/PlainBackendSupport.hpp"
#include "test/rts/runtime/SampledTableSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace norda {
namespace {

using Method = Sampling::SamplingMethod;
constexpr uint64_t width = Sampling::getSampleClusterSpanWidth();

// One sampled range as the generated function saw it.
struct Range {
   const Partition* partition;
   // The offsets begin to end are half-open and relative to the partition; count is how many
   // samples were requested from them, not how many were drawn.
   uint64_t tidPrefix, begin, end, count;
   void* threadState;
};

// What the generated function does: draws the range's ids with the sampler it is handed and records them with
// the partition's tuple-id prefix; stops after stopAfter calls when that is set.
struct Recorder {
   std::mutex mutex;
   // Workers append whole ranges in whatever order they finish, so the order of ids means nothing
   // until they are sorted.
   std::vector<uint64_t> ids;
   std::vector<Range> ranges;
   std::set<std::thread::id> threads;
   // Zero means the function never asks to stop.
   uint64_t stopAfter = 0;

   // It is reached through a pointer stored without its type in the lambda holder, so the compiler
   // can't check this signature against the caller; the two must be kept alike by hand.
   static bool sampleRange(void* queryState, void* threadState, Partition& partition, uint64_t tidPrefix, uint64_t begin,
      uint64_t end, uint64_t count, Sampling::Sampler& sampler, const LambdaHolder*) {
      auto& self = *static_cast<Recorder*>(queryState);
      std::vector<uint64_t> out(count);
      // The buffer has room for count ids and is then cut to the number the sampler really
      // returned. Drawing happens before the lock is taken, so only the recording is serialised
      // among workers.
      out.resize(sampler.sampleDirectRaw(out.data(), count, end - begin, begin));
      std::lock_guard lock(self.mutex);
      // The prefix and the offset occupy different bits, so an OR joins them, and the tests can
      // split an id again with a mask.
      for (uint64_t offset : out) self.ids.push_back(tidPrefix | offset);
      self.ranges.push_back({&partition, tidPrefix, begin, end, count, threadState});
      self.threads.insert(std::this_thread::get_id());
      // The current range is already recorded here: with stopAfter 1 the first call sees a size of
      // 1 and returns false.
      return self.stopAfter == 0 || self.ranges.size() < self.stopAfter;
   }
};

// Fixture that adds partitions through SampledTable and routes the sampler's callback to
// Recorder::sampleRange. The query state handed to the sampler is the recorder, which is how the
// static function finds where to write.
class TableSampleTest : public testing::Test, protected test::SampledTable {
   protected:
   TableSampleTest() {
      holder.entry.store(reinterpret_cast<const void*>(&Recorder::sampleRange));
      holder.owner = &backend;
   }

   std::vector<uint64_t> sample(uint64_t k, uint64_t n, uint64_t seed, Method method, bool serial, void* threadStates = nullptr) {
      // A list keeps earlier recorders at their addresses while new ones are added, so a test can
      // look at one run or at all of them afterwards. The recorder exists before the sampling
      // starts, so it is there even when the call throws.
      Recorder& recorder = recorders.emplace_back();
      Sampling::tableSample(resources, &recorder, static_cast<ThreadStateContainer*>(threadStates), database->getCatalog(),
         tableId, k, n, seed, static_cast<uint8_t>(method), serial, Sampling::RangeFunction(Lambda(&holder)));
      std::vector<uint64_t> ids = recorder.ids;
      // Sorting removes the influence of worker scheduling, which lets tests compare samples
      // directly and find duplicates as neighbours.
      std::sort(ids.begin(), ids.end());
      return ids;
   }

   test::PlainBackend backend;
   LambdaHolder holder;
   std::list<Recorder> recorders;
};

TEST_F(TableSampleTest, SamplesAreExactDistinctAndLiveForBothMethods) {
   addPartition(0, 300000);
   DataPartition& second = addPartition(2, width + 500);
   erase(second, 100, 599);
   // The second partition has width + 500 tuples, of which the 500 from 100 to 599 are deleted, so
   // n is exactly the number of live tuples.
   const uint64_t n = 300000 + width;
   for (Method method : {Method::bernoulli, Method::system}) {
      for (uint64_t k : {1u, 777u, 5000u, 40000u}) {
         SCOPED_TRACE(testing::Message() << static_cast<int>(method) << " " << k);
         std::vector<uint64_t> ids = sample(k, n, 17, method, false);
         EXPECT_EQ(ids.size(), k);
         EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "duplicates";
         for (uint64_t id : ids) {
            // The prefix of partition 3 serves as a mask for the partition bits; it covers those
            // of partitions 0 and 2, the two used here.
            uint64_t offset = id & ~prefixOf(3);
            if ((id & prefixOf(3)) == prefixOf(0)) {
               ASSERT_LT(offset, 300000u);
            } else {
               ASSERT_EQ(id & prefixOf(3), prefixOf(2));
               ASSERT_LT(offset, width + 500);
               ASSERT_FALSE(offset >= 100 && offset <= 599) << "deleted tuple " << offset;
            }
         }
      }
   }
}

TEST_F(TableSampleTest, TheWholeLiveTableComesBackForKEqualToN) {
   // Here n still counts the ten deleted tuples: 2000 are asked for and the 1990 live ones come
   // back. The smallest id has offset 10, hence i + 10 below.
   DataPartition& only = addPartition(1, 2000);
   erase(only, 0, 9);
   std::vector<uint64_t> ids = sample(2000, 2000, 3, Method::bernoulli, false);
   ASSERT_EQ(ids.size(), 1990u);
   for (uint64_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], prefixOf(1) | (i + 10));
}

TEST_F(TableSampleTest, ASeedGivesTheSameSampleSeriallyAndInParallel) {
   addPartition(0, 3 * width);
   addPartition(3, 2 * width + 7);
   const uint64_t n = 5 * width + 7;
   for (Method method : {Method::bernoulli, Method::system}) {
      std::vector<uint64_t> parallel = sample(30000, n, 99, method, false);
      // The serial run must match the parallel one, and a repeated parallel run must match too, so
      // the sample can't depend on which worker takes which range. The last comparison makes sure
      // that the seed has an effect at all.
      EXPECT_EQ(parallel, sample(30000, n, 99, method, true));
      EXPECT_EQ(parallel, sample(30000, n, 99, method, false));
      EXPECT_NE(parallel, sample(30000, n, 100, method, false));
   }
}

TEST_F(TableSampleTest, SerialRunsStayOnTheCallingThreadAndReachItsThreadState) {
   addPartition(0, 3 * width);
   ThreadStateContainer* states = ThreadStateContainer::create(resources, 16, true, ThreadStateContainer::Initializer());
   sample(50000, 3 * width, 5, Method::bernoulli, true, states);
   const Recorder& recorder = recorders.back();
   EXPECT_EQ(recorder.threads, std::set<std::thread::id>{std::this_thread::get_id()});
   uint64_t total = 0;
   for (const Range& range : recorder.ranges) {
      // A serial run has just the calling thread, so each range must carry the state of slot 0.
      EXPECT_EQ(range.threadState, ThreadStateContainer::accessThreadState(states, 0));
      EXPECT_EQ(range.partition, slotOf(*partitions[0]));
      EXPECT_EQ(range.tidPrefix, prefixOf(0));
      // A request for 50000 is handed out in pieces no larger than the sampler's batch, and the
      // pieces must add up to the full request.
      EXPECT_LE(range.count, Sampling::Sampler::internalBatchSize);
      total += range.count;
   }
   EXPECT_EQ(total, 50000u);
   ThreadStateContainer::destroy(resources, states);
}

TEST_F(TableSampleTest, NothingIsCalledWithoutSamplesRowsOrLiveTuples) {
   DataPartition& partition = addPartition(0, 1000);
   EXPECT_TRUE(sample(0, 1000, 1, Method::bernoulli, false).empty());
   EXPECT_TRUE(sample(10, 0, 1, Method::system, false).empty());
   {
      // The setting is changed for this block alone, so the check on the emptied partition below
      // runs with the former factor again.
      test::ScopedSetting<double> off(sampleClusterBlockFactor, 0.0);
      EXPECT_TRUE(sample(10, 1000, 1, Method::bernoulli, false).empty());
      EXPECT_TRUE(sample(10, 1000, 1, Method::system, false).empty());
   }
   // Deleted last, so that the runs above return nothing for their own reasons and not for lack of
   // live tuples. The n passed below remains 1000.
   erase(partition, 0, 999);
   EXPECT_TRUE(sample(10, 1000, 1, Method::bernoulli, false).empty());
   // An empty result could also come from calls that drew nothing; checking the ranges of all runs
   // shows that the function wasn't called.
   for (const Recorder& recorder : recorders) EXPECT_TRUE(recorder.ranges.empty());
}

TEST_F(TableSampleTest, AFunctionThatStopsEndsTheWholeSample) {
   addPartition(0, 20 * width);
   Recorder& recorder = recorders.emplace_back();
   // sample() makes its own recorder with no stop set, so this test calls tableSample directly. It
   // runs serially, as parallel workers could already be inside other ranges when one of them
   // stops.
   recorder.stopAfter = 1;
   Sampling::tableSample(resources, &recorder, nullptr, database->getCatalog(), tableId, 20 * width, 20 * width, 1,
      static_cast<uint8_t>(Method::bernoulli), true, Sampling::RangeFunction(Lambda(&holder)));
   EXPECT_EQ(recorder.ranges.size(), 1u);
}

TEST_F(TableSampleTest, AnInvalidClusterFactorFailsBeforeAnyWork) {
   addPartition(0, 1000);
   test::ScopedSetting<double> invalid(sampleClusterBlockFactor, 1.5);
   try {
      sample(10, 1000, 1, Method::system, false);
      FAIL() << "sampled with an invalid cluster factor";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("42P21"));
   }
   // The recorder was added before the call threw, so back() is the one of the failed run.
   EXPECT_TRUE(recorders.back().ranges.empty());
}

}
}
