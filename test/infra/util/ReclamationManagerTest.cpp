// Tests of the memory reclaimer: soft and hard thresholds, the order and size of requests, and unregistering.
#include "infra/util/ReclamationManager.hpp"

#include "LogTestSupport.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/SchedulerCV.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace norda {
namespace {

// Gives back what it was told it holds, as much as it is asked for.
class FakeObject : public ReclaimableObject {
   public:
   explicit FakeObject(uint64_t available = 0) : available(available) {}

   uint64_t reclaimableBytes() noexcept override { return available.load(); }
   // Takes the smaller of what is held and what is asked for: with 400 held, a request for 10
   // returns 10 and leaves 390. No tracker is touched here, so the root's usage falls only if the
   // caller releases the returned count.
   uint64_t reclaim(uint64_t maxBytes) noexcept override {
      ++calls;
      uint64_t largest = largestRequest.load();
      // A failed exchange loads the current maximum into largest, so the comparison is repeated
      // and the maximum cannot go down.
      while (maxBytes > largest && !largestRequest.compare_exchange_weak(largest, maxBytes)) {
      }
      uint64_t freed = std::min(available.load(), maxBytes);
      available -= freed;
      return freed;
   }

   std::atomic<uint64_t> available;
   std::atomic<int> calls{0};
   std::atomic<uint64_t> largestRequest{0};
};

// Waits for work of the reclaimer thread; gives up after ten seconds.
bool eventually(const std::function<bool()>& condition) {
   // The condition may be evaluated again after it was true, so it must stay true once reached.
   for (int i = 0; i < 10000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
   return condition();
}

// The root of the process with its manager: limit 1000, so the default thresholds are 500
// (soft) and 800 (hard) and every request is at most 10 bytes.
class ReclamationTest : public ::testing::Test {
   protected:
   // Some tests leave bytes charged, such as the 950 that nothing could reclaim; they are given
   // back before the root is destroyed.
   ~ReclamationTest() override { root.release(root.current.load()); }

   ReclamationManagerBase& manager() { return *root.getReclamationManager(); }

   LimitingTracker root{"global", 1000, nullptr, {}, std::make_unique<ReclamationManager>()};
};

// 600 is above 500 but not above 800, so the background work has to bring back 100 bytes. In
// requests of at most 10 this lands exactly on 500 and leaves 400 - 100 = 300 in the object.
TEST_F(ReclamationTest, AboveTheSoftThresholdUsageIsBroughtBackInTheBackground) {
   FakeObject object(400);
   manager().registerObject(object);
   root.allocate(600);
   EXPECT_TRUE(eventually([&] { return root.current.load() <= 500; }));
   EXPECT_EQ(root.current.load(), 500u);
   EXPECT_EQ(object.available.load(), 300u);
   EXPECT_LE(object.largestRequest.load(), 10u);
   manager().unregisterObject(object);
}

TEST_F(ReclamationTest, AboveTheHardThresholdTheChargeWaitsForTheReclaimer) {
   FakeObject object(400);
   manager().registerObject(object);
   root.allocate(850);
   // Checked without waiting: when allocate() returns, at least 50 of the 850 bytes must already
   // be back. The rest may follow in the background.
   EXPECT_LE(root.current.load(), 800u);
   EXPECT_TRUE(eventually([&] { return root.current.load() <= 500; }));
   manager().unregisterObject(object);
}

TEST_F(ReclamationTest, AboveTheHardThresholdWithNothingToReclaimTheChargeGoesThrough) {
   FakeObject empty;
   manager().registerObject(empty);
   // 900 is above the hard threshold but within the limit of 1000. The one object has nothing to
   // give, so the charge must return although usage stays high. The second charge is made with no
   // object registered.
   root.allocate(900);
   EXPECT_EQ(root.current.load(), 900u);
   manager().unregisterObject(empty);
   root.allocate(50);
   EXPECT_EQ(root.current.load(), 950u);
}

TEST_F(ReclamationTest, ObjectsAreAskedInAddressOrderOnlyWhileUsageIsAboveTheGoal) {
   FakeObject objects[2] = {FakeObject(100), FakeObject(100)};
   // Registered in reverse, so that asking in registration order would fail the test. From 510 one
   // request of 10 reaches the goal: objects[0] keeps 90 and objects[1] is not called.
   manager().registerObject(objects[1]);
   manager().registerObject(objects[0]);
   root.allocate(510);
   EXPECT_TRUE(eventually([&] { return root.current.load() <= 500; }));
   EXPECT_EQ(objects[0].available.load(), 90u);
   EXPECT_EQ(objects[1].calls.load(), 0);
   manager().unregisterObject(objects[0]);
   manager().unregisterObject(objects[1]);
}

// Holds its reclamation open until the test lets it go.
class BlockingObject : public FakeObject {
   public:
   BlockingObject() : FakeObject(100) {}
   uint64_t reclaim(uint64_t maxBytes) noexcept override {
      // The reclaiming thread is held here until released is set, so a test must set it before it
      // unregisters the object.
      entered = true;
      while (!released) std::this_thread::yield();
      uint64_t freed = FakeObject::reclaim(maxBytes);
      finished = true;
      return freed;
   }

   std::atomic<bool> entered{false};
   std::atomic<bool> released{false};
   std::atomic<bool> finished{false};
};

TEST_F(ReclamationTest, UnregisteringWaitsForTheReclamationInProgress) {
   BlockingObject object;
   manager().registerObject(object);
   root.allocate(600);
   // Not fatal: the object is released and unregistered below whatever happened.
   EXPECT_TRUE(eventually([&] { return object.entered.load(); }));
   std::atomic<bool> finishedWhenUnregistered{false};
   std::thread unregistering([&] {
      manager().unregisterObject(object);
      // Read on the same thread straight after unregistering: a check after the join could find
      // the flag set by a reclamation that ended later.
      finishedWhenUnregistered = object.finished.load();
   });
   object.released = true;
   unregistering.join();
   EXPECT_TRUE(finishedWhenUnregistered.load());
   EXPECT_EQ(object.pin.load(), 0u);
}

// Charges the root from inside its reclamation, above the hard threshold.
class ChargingObject : public FakeObject {
   public:
   explicit ChargingObject(LimitingTracker& root) : FakeObject(400), root(root) {}
   uint64_t reclaim(uint64_t maxBytes) noexcept override {
      // At 850 this makes 950, above the hard threshold, on the very thread that a waiting charge
      // depends on. If it waited here as well, the reclamation could not go on. The release
      // restores the usage before any bytes are given up.
      root.allocate(100);
      root.release(100);
      return FakeObject::reclaim(maxBytes);
   }

   LimitingTracker& root;
};

TEST_F(ReclamationTest, AnObjectMayChargeTheTrackerWhileItReclaims) {
   ChargingObject object(root);
   manager().registerObject(object);
   root.allocate(850);
   EXPECT_TRUE(eventually([&] { return root.current.load() <= 500; }));
   manager().unregisterObject(object);
}

TEST(ReclamationWithScheduler, CanceledTransactionEndsTheHardThresholdWait) {
   test::ScopedSetting<std::chrono::milliseconds> period(schedulerCancellationCheckPeriod, std::chrono::milliseconds(10));
   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler = Scheduler::create(2, 1, multiplexer);
   LimitingTracker root("global", 1000, nullptr, {}, std::make_unique<ReclamationManager>());
   auto& manager = static_cast<ReclamationManager&>(*root.getReclamationManager());
   manager.attachScheduler(scheduler.get());
   // Its reclaim() does not return until released is set, so the wait below has to end through the
   // cancellation.
   BlockingObject object;
   manager.registerObject(object);
   // The object's own memory, below the soft threshold.
   root.allocate(400);
   TransactionBase transaction(nullptr);
   transaction.setCanceledState(1);
   TransactionBase* previous = TransactionBase::setCurrentTransaction(&transaction);
   try {
      // 400 + 450 = 850 is above the hard threshold, so the charge waits, but within the limit, so
      // it does not fail for that reason.
      root.allocate(450);
      ADD_FAILURE() << "the charge did not wait";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("57014"));
   }
   // The transaction is a local, so it must stop being the current one before it is destroyed.
   TransactionBase::setCurrentTransaction(previous);
   EXPECT_GT(transaction.waitTime.load(), 0u);
   // Must come before unregistering, which waits for a reclamation in progress.
   object.released = true;
   manager.unregisterObject(object);
   // The canceled charge of 450 must not remain. Usage may be below 400, since the object may have
   // given up some bytes.
   EXPECT_LE(root.current.load(), 400u);
   manager.attachScheduler(nullptr);
   root.release(root.current.load());
}

TEST(ReclamationRecord, DescribesEachPass) {
   test::LogCapture capture;
   {
      FakeObject object(400);
      LimitingTracker root("global", 1000, nullptr, {}, std::make_unique<ReclamationManager>());
      // A second registration of the same object changes nothing.
      root.getReclamationManager()->registerObject(object);
      root.getReclamationManager()->registerObject(object);
      root.allocate(520);
      EXPECT_TRUE(eventually([&] { return root.current.load() <= 500; }));
      root.getReclamationManager()->unregisterObject(object);
      root.release(root.current.load());
   }
   const JSONNode* reclaiming = nullptr;
   auto records = capture.records("memtracker-reclaim");
   // Keeps the last record of a pass that freed something. The pointer refers into records, which
   // must outlive the checks.
   for (auto& record : records)
      if (record->findChild("v").findChild("reclaimed").readInt() > 0) reclaiming = &record->findChild("v");
   ASSERT_NE(reclaiming, nullptr);
   EXPECT_EQ(reclaiming->findChild("managed-objects").readInt(), 1);
   EXPECT_EQ(reclaiming->findChild("goal").readInt(), 500);
   // Usage was 20 above the goal, but a request is at most 10 bytes, so the pass reports 10.
   EXPECT_EQ(reclaiming->findChild("reclaimed").readInt(), 10);
   EXPECT_EQ(reclaiming->findChild("skip-count").readInt(), 0);
   EXPECT_NE(reclaiming->tryFindChild("new-current-mem"), nullptr);
   EXPECT_NE(reclaiming->tryFindChild("still-available"), nullptr);
   EXPECT_NE(reclaiming->tryFindChild("elapsed"), nullptr);
}

}
}
