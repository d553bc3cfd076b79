// Tests of parallel LIMIT counting: batches from the shared remainder, stealing from other threads'
// quotas, the exact total under concurrent workers, and the lock left alone when nothing is left; and which
// errors of the workers the watched limit lets go.
#include "rts/runtime/query/Limit.hpp"

#include "LimitWatchSupport.hpp"
#include "QueryTestSupport.hpp"

#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <functional>
#include <string>
#include <thread>

namespace norda {
namespace {

// The thread state of the generated code that counts: its quota, then its in-use byte.
struct CountingState {
   uint64_t quota;
   uint8_t inUse;
};
constexpr uint64_t quotaOffset = offsetof(CountingState, quota), inUseOffset = offsetof(CountingState, inUse);

// The shared side of one LIMIT.
struct SharedLimit {
   uint64_t remainder;
   uint8_t lock = 0;
};

class LimitTest : public testing::Test {
   protected:
   LimitTest() : container(ThreadStateContainer::create(resources, sizeof(CountingState), true, {})) {}
   ~LimitTest() override { ThreadStateContainer::destroy(resources, container); }

   CountingState& state(uint64_t slot) { return *static_cast<CountingState*>(ThreadStateContainer::accessThreadState(container, slot)); }
   bool reduce(uint64_t slot, SharedLimit& shared) {
      return Limit::reduceLimit(&state(slot).quota, &shared.remainder, &shared.lock, *container, quotaOffset, inUseOffset);
   }

   test::QueryEnvironment environment{4, 3};
   test::SmallQueryResources resources{environment.transaction};
   ThreadStateContainer* container;
};

TEST_F(LimitTest, OneThreadTakesBatchesUntilTheLimitIsUsedUp) {
   state(0).inUse = 1;
   SharedLimit shared{25000};
   ASSERT_TRUE(reduce(0, shared));
   // The first call keeps the rest of its batch.
   EXPECT_EQ(state(0).quota, 9999u);
   EXPECT_EQ(shared.remainder, 15000u);
   for (int call = 2; call <= 20001; ++call) ASSERT_TRUE(reduce(0, shared)) << call;
   // The third refill takes the last 5000.
   EXPECT_EQ(shared.remainder, 0u);
   EXPECT_EQ(state(0).quota, 4999u);
   for (int call = 20002; call <= 25000; ++call) ASSERT_TRUE(reduce(0, shared)) << call;
   EXPECT_FALSE(reduce(0, shared));
   EXPECT_EQ(state(0).quota, 0u);
   EXPECT_EQ(shared.lock, 0);
}

TEST_F(LimitTest, OtherThreadsTakeSingleUnitsOfAQuotaInUse) {
   state(0).inUse = 1;
   state(1).inUse = 1;
   SharedLimit shared{3};
   // The first thread takes all three at once.
   ASSERT_TRUE(reduce(1, shared));
   EXPECT_EQ(state(1).quota, 2u);
   EXPECT_EQ(shared.remainder, 0u);
   // The caller (slot 0) has nothing of its own and none is left to share: it steals one at a time.
   EXPECT_TRUE(reduce(0, shared));
   EXPECT_EQ(state(1).quota, 1u);
   // A state not in use is passed over, even with units in its quota.
   state(2).quota = 5;
   EXPECT_TRUE(reduce(0, shared));
   EXPECT_FALSE(reduce(0, shared));
   EXPECT_FALSE(reduce(1, shared));
   EXPECT_EQ(state(1).quota, 0u);
   EXPECT_EQ(state(2).quota, 5u);
}

TEST_F(LimitTest, WithNothingLeftTheLockIsNeverTaken) {
   state(0).inUse = 1;
   // Held by someone else: a call that tried to take it would wait until it is given back.
   SharedLimit shared{0, 1};
   std::packaged_task<bool()> call([&] { return reduce(0, shared); });
   std::future<bool> result = call.get_future();
   std::thread caller(std::move(call));
   bool finished = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
   std::atomic_ref<uint8_t>(shared.lock).store(0);
   caller.join();
   ASSERT_TRUE(finished) << "the call waited for the lock";
   EXPECT_FALSE(result.get());
}

TEST_F(LimitTest, ABatchSizeOfZeroTakesOneUnitAtATime) {
   test::ScopedSetting<unsigned long long> batch(limitBatchSize, 0);
   state(0).inUse = 1;
   SharedLimit shared{3};
   for (uint64_t left = 2; left != uint64_t(-1); --left) {
      ASSERT_TRUE(reduce(0, shared));
      EXPECT_EQ(state(0).quota, 0u);
      EXPECT_EQ(shared.remainder, left);
   }
   EXPECT_FALSE(reduce(0, shared));
}

TEST_F(LimitTest, UsedUpOnlyWithNoUnitLeftInAnyQuotaInUse) {
   struct Case {
      const char* what;
      uint64_t own, remainder, otherInUse, otherIdle;
      bool usedUp;
   };
   const Case cases[] = {
      {"nothing anywhere", 0, 0, 0, 0, true},
      {"the caller's own quota", 2, 0, 0, 0, false},
      {"the shared remainder", 0, 1, 0, 0, false},
      {"another quota in use", 0, 0, 1, 0, false},
      {"only a state not in use", 0, 0, 0, 7, true},
      {"a quota some writer left below zero", 0, 0, uint64_t(-1), 0, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      state(0) = {c.own, 1};
      state(1) = {c.otherInUse, 1};
      state(2) = {c.otherIdle, 0};
      SharedLimit shared{c.remainder};
      EXPECT_EQ(Limit::isUsedUp(&state(0).quota, &shared.remainder, *container, quotaOffset, inUseOffset), c.usedUp);
   }
}

// Every worker passes tuples through the limit until it refuses; each counts what it passed. With stopAll, the
// first worker that finds the limit used up after passing a tuple stops all of them, as a scan ends its morsels.
class LimitedProducer final : public QueryTask {
   public:
   LimitedProducer(QueryResources& resources, ThreadStateContainer* container, SharedLimit& shared, bool stopAll = false)
      : QueryTask(resources, "limited-producer"), container(container), shared(shared), stopAll(stopAll) {}

   bool run(unsigned slot) override {
      auto* state = static_cast<CountingState*>(ThreadStateContainer::accessThreadState(container, slot));
      std::atomic_ref<uint8_t>(state->inUse).store(1);
      for (int i = 0; i < 64; ++i) {
         if (stopped.load()) return false;
         if (!Limit::reduceLimit(&state->quota, &shared.remainder, &shared.lock, *container, quotaOffset, inUseOffset))
            return false;
         passed.fetch_add(1, std::memory_order_relaxed);
         if (stopAll && Limit::isUsedUp(&state->quota, &shared.remainder, *container, quotaOffset, inUseOffset)) {
            stopped.store(true);
            return false;
         }
      }
      return true;
   }

   std::atomic<uint64_t> passed{0};

   private:
   ThreadStateContainer* container;
   SharedLimit& shared;
   const bool stopAll;
   std::atomic<bool> stopped{false};
};

TEST_F(LimitTest, ConcurrentWorkersPassExactlyTheLimit) {
   test::ScopedSetting<unsigned long long> batch(limitBatchSize, 100);
   SharedLimit shared{25003};
   auto task = std::make_shared<LimitedProducer>(resources, container, shared);
   LimitedProducer& producer = *task;
   std::shared_ptr<scheduler::Task> scheduled = std::move(task);
   environment.infrastructure.getScheduler().executeTaskSet(std::move(scheduled), false);
   // Read as the workers wrote them: the scheduler's join orders them only through a reference count.
   EXPECT_EQ(producer.passed.load(), 25003u);
   EXPECT_EQ(std::atomic_ref<uint64_t>(shared.remainder).load(), 0u);
   for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot)
      EXPECT_EQ(std::atomic_ref<uint64_t>(state(slot).quota).load(), 0u) << slot;
}

// Stopping every worker once one finds the limit used up loses none of its units.
TEST_F(LimitTest, WorkersStoppedWhenTheLimitIsUsedUpPassExactlyTheLimit) {
   test::ScopedSetting<unsigned long long> batch(limitBatchSize, 100);
   for (uint64_t limit : {1u, 99u, 25003u}) {
      SCOPED_TRACE(limit);
      SharedLimit shared{limit};
      for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot) state(slot) = {0, 0};
      auto task = std::make_shared<LimitedProducer>(resources, container, shared, true);
      LimitedProducer& producer = *task;
      std::shared_ptr<scheduler::Task> scheduled = std::move(task);
      environment.infrastructure.getScheduler().executeTaskSet(std::move(scheduled), false);
      EXPECT_EQ(producer.passed.load(), limit);
   }
}

using test::dataError;
using test::WatchedState;

class LimitRowErrorsTest : public testing::Test {
   protected:
   LimitRowErrorsTest() : container(ThreadStateContainer::create(resources, sizeof(WatchedState), true, {})) {
      state(0).inUse = 1;
      state(1).inUse = 1;
      Limit::watchRowErrors(&watch, container, &remainder, offsetof(WatchedState, quota), offsetof(WatchedState, passing),
                            offsetof(WatchedState, inUse));
   }
   ~LimitRowErrorsTest() override { ThreadStateContainer::destroy(resources, container); }

   WatchedState& state(uint64_t slot) { return *static_cast<WatchedState*>(ThreadStateContainer::accessThreadState(container, slot)); }
   // Runs a piece that raises the error.
   static bool raising(LimitRowErrors& errors, unsigned slot, uint64_t position, const char* text) {
      return errors.runPiece(slot, position, [&]() -> bool { throw dataError(text); });
   }
   static std::string raisedBy(const std::function<void()>& run) {
      try {
         run();
      } catch (const RuntimeException& error) {
         return error.message.original();
      }
      return "nothing";
   }

   test::QueryEnvironment environment{4, 3};
   test::SmallQueryResources resources{environment.transaction};
   ThreadStateContainer* container;
   uint64_t remainder = 5;
   LimitWatch watch;
};

TEST_F(LimitRowErrorsTest, ADataErrorIsKeptAndLetGoOnceTheLimitIsUsedUp) {
   LimitRowErrors errors(container);
   EXPECT_TRUE(raising(errors, 1, 20000, "behind"));
   // The worker goes on with pieces before the faulty one; those behind it are not started.
   EXPECT_TRUE(errors.runPiece(0, 0, [] { return true; }));
   bool ran = false;
   EXPECT_FALSE(errors.runPiece(0, 40000, [&] { return ran = true; }));
   EXPECT_FALSE(ran);
   remainder = 0;
   EXPECT_EQ(raisedBy([&] { errors.settle(); }), "nothing");
}

TEST_F(LimitRowErrorsTest, TheFirstPiecesErrorIsRaisedWhenTheLimitIsNotUsedUp) {
   for (uint64_t quotaLeft : {0, 1}) {
      SCOPED_TRACE(quotaLeft);
      remainder = quotaLeft ? 0 : 2;
      state(1).quota = quotaLeft;
      LimitRowErrors errors(container);
      EXPECT_TRUE(raising(errors, 1, 40000, "later"));
      EXPECT_TRUE(raising(errors, 0, 20000, "earlier"));
      EXPECT_EQ(raisedBy([&] { errors.settle(); }), "earlier");
   }
}

TEST_F(LimitRowErrorsTest, ErrorsThatAreNoRowsFaultAreRaisedAtOnce) {
   LimitRowErrors errors(container);
   // An error of another class.
   EXPECT_EQ(raisedBy([&] {
                errors.runPiece(0, 0, []() -> bool { throw RuntimeException(makeSqlstate("53200"), LocalizedString::fromText("memory")); });
             }),
             "memory");
   // A row the limit admitted: from then on nothing is kept, in this pipeline or one around it.
   state(1).passing = 1;
   EXPECT_EQ(raisedBy([&] { raising(errors, 1, 0, "admitted"); }), "admitted");
   state(1).passing = 0;
   EXPECT_EQ(raisedBy([&] { raising(errors, 0, 0, "after"); }), "after");
   // Without a watched limit.
   ThreadStateContainer* unwatched = ThreadStateContainer::create(resources, sizeof(WatchedState), true, {});
   LimitRowErrors plain(unwatched);
   EXPECT_EQ(raisedBy([&] { raising(plain, 0, 0, "unwatched"); }), "unwatched");
   EXPECT_EQ(raisedBy([&] { plain.settle(); }), "nothing");
   ThreadStateContainer::destroy(resources, unwatched);
}

TEST_F(LimitRowErrorsTest, APipelineAroundTheLimitsOwnFollowsItsCount) {
   ThreadStateContainer* around = ThreadStateContainer::create(resources, 1, true, {});
   Limit::watchRowErrorsAbove(&watch, around);
   // The limit nearest the source stays the watched one.
   LimitWatch other{};
   Limit::watchRowErrorsAbove(&other, around);
   EXPECT_EQ(around->getLimitWatch(), &watch);
   {
      LimitRowErrors errors(around);
      EXPECT_TRUE(raising(errors, 0, 7, "outer"));
      EXPECT_EQ(raisedBy([&] { errors.settle(); }), "outer");
   }
   {
      LimitRowErrors errors(around);
      EXPECT_TRUE(raising(errors, 0, 7, "outer"));
      remainder = 0;
      EXPECT_EQ(raisedBy([&] { errors.settle(); }), "nothing");
   }
   ThreadStateContainer::destroy(resources, around);
}

}
}
