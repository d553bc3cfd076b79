// Tests of memory trackers: charging along the chain, limits and their errors, peaks and statistics records.
#include "infra/util/MemoryTracker.hpp"

#include "LogTestSupport.hpp"
#include "infra/util/ReclaimableObject.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace norda {
namespace {

// Counts how often the tracker consults its manager.
class CountingManager final : public ReclamationManagerBase {
   public:
   // The counter belongs to the test, because the tracker takes ownership of the manager and the
   // test has no other way to read it. It must outlive the tracker, so the tests declare it first.
   explicit CountingManager(std::atomic<int>& checks) : checks(checks) {}
   void registerObject(ReclaimableObject&) override {}
   void unregisterObject(ReclaimableObject&) override {}
   bool isReclaiming() override { return false; }
   void checkForReclamation(uint64_t) override { ++checks; }
   void start(LimitingTracker&) override {}

   private:
   std::atomic<int>& checks;
};

// What a limit handler was called with, thrown so that the charge ends there.
struct Refusal {
   uint64_t request;
   uint64_t limit;
   // A copy of the handler's character pointer, so the name can still be compared after the charge
   // has unwound.
   std::string name;
};

// Refusal is not derived from std::exception, so a test that catches it knows the error came from
// this handler and not from the tracker's own std::bad_alloc.
LimitingTracker::LimitHandler recordingHandler() {
   return [](uint64_t request, uint64_t limit, const char* name) { throw Refusal{request, limit, name}; };
}

// A limit of 0 means unlimited: even 2^50 bytes are accepted, and the manager's counter stays at 0
// after two charges.
TEST(LimitingTracker, WithoutLimitAcceptsAnyChargeAndNeverAsksTheManager) {
   std::atomic<int> checks{0};
   LimitingTracker tracker("global", 0, nullptr, {}, std::make_unique<CountingManager>(checks));
   tracker.allocate(uint64_t{1} << 50);
   tracker.allocate(5);
   EXPECT_EQ(tracker.current.load(), (uint64_t{1} << 50) + 5);
   EXPECT_EQ(checks.load(), 0);
   tracker.release((uint64_t{1} << 50) + 5);
   EXPECT_EQ(tracker.current.load(), 0u);
}

// The second charge reaches the limit exactly, 10 + 90 = 100, and is still accepted. The count is
// read before the release, so it covers the two charges alone.
TEST(LimitingTracker, WithLimitAsksTheManagerAfterEveryCharge) {
   std::atomic<int> checks{0};
   LimitingTracker tracker("global", 100, nullptr, {}, std::make_unique<CountingManager>(checks));
   tracker.allocate(10);
   tracker.allocate(90);
   EXPECT_EQ(checks.load(), 2);
   tracker.release(100);
}

TEST(LimitingTracker, RefusedChargeReachesTheHandlerAndLeavesNothingCharged) {
   norda::test::ImmediateMemoryRefusals refusals;
   LimitingTracker tracker("transaction", 100, nullptr, recordingHandler());
   tracker.allocate(60);
   try {
      // 60 + 50 = 110 is over the limit of 100. The handler receives the 50 bytes of this request,
      // not the total it would have led to.
      tracker.allocate(50);
      FAIL() << "the charge crossed the limit";
   } catch (const Refusal& refusal) {
      EXPECT_EQ(refusal.request, 50u);
      EXPECT_EQ(refusal.limit, 100u);
      EXPECT_EQ(refusal.name, "transaction");
   }
   EXPECT_EQ(tracker.current.load(), 60u);
   // The peak must not keep the 110 bytes that were refused, so it stays at the 60 that were
   // really charged.
   EXPECT_EQ(tracker.peak.load(), 60u);
   // Exactly up to the limit is still allowed.
   tracker.allocate(40);
   EXPECT_EQ(tracker.current.load(), 100u);
   tracker.release(100);
}

// Gives back the bytes another user holds on the tracker once it has been consulted a number of
// times: memory that another thread releases while a refused charge is being retried.
class ReleasingManager final : public ReclamationManagerBase {
   public:
   // The check number is counted from 1 and includes the checks of earlier charges on the same
   // tracker.
   ReleasingManager(uint64_t held, int releaseAtCheck) : held(held), releaseAtCheck(releaseAtCheck) {}
   void registerObject(ReclaimableObject&) override {}
   void unregisterObject(ReclaimableObject&) override {}
   bool isReclaiming() override { return false; }
   void checkForReclamation(uint64_t) override {
      // Comparing for equality releases the bytes exactly once, however many checks follow. The
      // release runs inside the charge that made the check, so the tracker must tolerate its count
      // shrinking at that point.
      if (++checks == releaseAtCheck) tracker->release(held);
   }
   void start(LimitingTracker& watched) override { tracker = &watched; }

   private:
   const uint64_t held;
   const int releaseAtCheck;
   int checks = 0;
   // Set by start(), which has to run before the check that releases, since the pointer is used
   // there without a test for null.
   LimitingTracker* tracker = nullptr;
};

// The retries of a refused charge, with the default number of attempts and with fewer: the bytes are
// released during the charge's 40th attempt, so it takes a 41st to succeed.
TEST(LimitingTracker, ARefusedChargeIsRetriedUntilReleasedMemoryMakesRoom) {
   // Without a value for attempts the setting keeps its default, which must allow at least 41
   // attempts for the first case to succeed.
   struct Case {
      std::optional<unsigned> attempts;
      bool charged;
   };
   for (Case c : {Case{std::nullopt, true}, Case{41, true}, Case{40, false}}) {
      // Stays empty in the default case, so the setting is not touched. It lives for one pass of
      // the loop and is declared before the tracker, so it outlasts it.
      std::optional<test::ScopedSetting<unsigned>> attempts;
      if (c.attempts) attempts.emplace(memoryChargeAttempts, *c.attempts);
      // The first check is the held charge's own.
      LimitingTracker tracker("transaction", 100, nullptr, recordingHandler(), std::make_unique<ReleasingManager>(80, 1 + 40));
      // This is check 1. The 40th attempt of the next charge then makes check 41 = 1 + 40, at
      // which the manager gives these 80 bytes back.
      tracker.allocate(80);
      if (c.charged) {
         // While the 80 bytes are held, 80 + 50 = 130 exceeds 100. After the release the 41st
         // attempt finds 0 + 50 and succeeds, leaving 50. A printed 0 stands for the default case.
         EXPECT_NO_THROW(tracker.allocate(50)) << c.attempts.value_or(0);
         EXPECT_EQ(tracker.current.load(), 50u);
         tracker.release(50);
      } else {
         EXPECT_THROW(tracker.allocate(50), Refusal) << *c.attempts;
         // The bytes came free during the last permitted attempt, too late for the charge. The
         // count is 0 because the manager has already released the held 80, so the test must not
         // release them again.
         EXPECT_EQ(tracker.current.load(), 0u);
      }
   }
}

// Code that knows nothing of limits still sees the standard error of a failed allocation. One byte
// over the limit is enough, and nothing stays charged.
TEST(LimitingTracker, RefusedChargeWithoutHandlerIsAnAllocationFailure) {
   norda::test::ImmediateMemoryRefusals refusals;
   LimitingTracker tracker("transaction", 100, nullptr);
   EXPECT_THROW(tracker.allocate(101), std::bad_alloc);
   EXPECT_EQ(tracker.current.load(), 0u);
}

// Each tracker holds its own charges plus those of its children: the leaf's 300 bytes also count
// in middle and root, and middle's 20 also in root, giving 320 in both. Parents are declared first
// because children point to them and must be destroyed earlier.
TEST(LimitingTracker, ChargesAndReleasesTheWholeChain) {
   LimitingTracker root("global", 0, nullptr);
   LimitingTracker middle("global_transactions", 0, &root);
   LimitingTracker leaf("transaction", 0, &middle);
   leaf.allocate(300);
   middle.allocate(20);
   EXPECT_EQ(leaf.current.load(), 300u);
   EXPECT_EQ(middle.current.load(), 320u);
   EXPECT_EQ(root.current.load(), 320u);
   leaf.release(300);
   middle.release(20);
   EXPECT_EQ(root.current.load(), 0u);
   EXPECT_EQ(root.peak.load(), 320u);
}

// The child's limit of 1000 would allow 30 + 80 = 110, but the root's 100 does not. The error is
// that of the root's handler, as the child has none, and the child must show neither the bytes nor
// a raised peak.
TEST(LimitingTracker, ParentRefusalLeavesTheChildUnchanged) {
   norda::test::ImmediateMemoryRefusals refusals;
   LimitingTracker root("global", 100, nullptr, recordingHandler());
   LimitingTracker child("transaction", 1000, &root);
   child.allocate(30);
   EXPECT_THROW(child.allocate(80), Refusal);
   EXPECT_EQ(child.current.load(), 30u);
   EXPECT_EQ(child.peak.load(), 30u);
   EXPECT_EQ(root.current.load(), 30u);
   child.release(30);
}

// After the reset the peak is 0, not the 100 bytes still in use. The next charge raises it to the
// full current amount, 100 + 1 = 101, not just to the byte added.
TEST(LimitingTracker, ResetPeakReturnsTheOldPeakUntilTheNextCharge) {
   LimitingTracker tracker("transaction", 0, nullptr);
   tracker.allocate(500);
   tracker.release(400);
   EXPECT_EQ(tracker.resetPeak(), 500u);
   EXPECT_EQ(tracker.peak.load(), 0u);
   tracker.allocate(1);
   EXPECT_EQ(tracker.peak.load(), 101u);
   tracker.release(101);
}

struct ScopeCase {
   // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
   const char* name;
   MemoryTrackerScope scope;
   const char* sqlstate;
   const char* scopeText;
};

class MemoryLimitHandlerTest : public ::testing::TestWithParam<ScopeCase> {};

// Drives the real handler through a refused charge, so that the error thrown to the caller and the
// record in the log are checked against the same request of 5000 and limit of 4096.
TEST_P(MemoryLimitHandlerTest, RaisesTheScopesMemoryLimitErrorAndLogsIt) {
   norda::test::ImmediateMemoryRefusals refusals;
   const ScopeCase& c = GetParam();
   test::LogCapture capture;
   LimitingTracker tracker("transaction", 4096, nullptr,
      createMemoryLimitHandler(c.scope, LocalizedString("norda/test", "memory_limit")));
   try {
      tracker.allocate(5000);
      FAIL() << "the charge crossed the limit";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), c.sqlstate);
      EXPECT_STREQ(e.message.original(),
         "Cannot allocate 5000 bytes of memory: The `memory_limit` limit of 4096 bytes was exceeded.");
   }
   EXPECT_EQ(tracker.current.load(), 0u);
   auto record = capture.only("memory-limit-exceeded");
   // Refers into the record, which therefore has to stay alive until the last check.
   const JSONNode& v = record->findChild("v");
   EXPECT_EQ(v.findChild("limit-name").readString(), "memory_limit");
   EXPECT_EQ(v.findChild("limit").readInt(), 4096);
   EXPECT_EQ(v.findChild("allocation-size").readInt(), 5000);
   EXPECT_EQ(v.findChild("scope").readString(), c.scopeText);
   // The key depends on the scope, not on the list: no trackers were passed to the handler here,
   // yet the global record must have the key, while the session record must lack it.
   EXPECT_EQ(v.tryFindChild("trackers") != nullptr, c.scope == MemoryTrackerScope::Global);
}

INSTANTIATE_TEST_SUITE_P(Scopes, MemoryLimitHandlerTest,
   ::testing::Values(ScopeCase{"Global", MemoryTrackerScope::Global, "53S02", "global"},
      ScopeCase{"Session", MemoryTrackerScope::Session, "53S03", "session"}),
   [](const ::testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

// The handler is called directly, so the request and limit are simply the arguments given. It was
// created before the 70 bytes were charged, yet the record shows them, so the trackers are read
// when the handler runs.
TEST(MemoryLimitHandler, GlobalRecordListsTheReportedTrackers) {
   test::LogCapture capture;
   LimitingTracker global("global", 100, nullptr);
   LimitingTracker transactions("global_transactions", 0, &global);
   LimitingTracker::LimitHandler handler = createMemoryLimitHandler(MemoryTrackerScope::Global,
      LocalizedString("norda/test", "global memory limit"), {&global, &transactions});
   transactions.allocate(70);
   EXPECT_THROW(handler(50, 100, "global"), RuntimeException);
   // Trackers destroyed with bytes still charged would log a record of their own.
   transactions.release(70);
   auto record = capture.only("memory-limit-exceeded");
   const JSONNode& trackers = record->findChild("v").findChild("trackers");
   ASSERT_EQ(trackers.size(), 2u);
   const JSONNode& first = *trackers.firstChild;
   EXPECT_EQ(first.findChild("name").readString(), "global");
   EXPECT_EQ(first.findChild("current-mem").readInt(), 70);
   EXPECT_EQ(first.findChild("limit").readInt(), 100);
   // The record keeps the order of the list given to the handler.
   EXPECT_EQ(first.nextSibling->findChild("name").readString(), "global_transactions");
}

// The inner block destroys the tracker while the capture is still active. The missing release is
// intended: the 1234 bytes left are what the record must report.
TEST(LimitingTracker, DestroyedWhileInUseLogsTheBytesLeft) {
   test::LogCapture capture;
   {
      LimitingTracker tracker("stringpool", 0, nullptr);
      tracker.allocate(1234);
   }
   auto record = capture.only("memtracker-closed-in-use");
   EXPECT_EQ(record->findChild("v").findChild("used-memory").readInt(), 1234);
}

struct StatisticsCase {
   const char* name;
   bool logOn;
   unsigned long long threshold;
   // Number of statistics records expected from one charge of 100 bytes and its release.
   size_t records;
};

class MemoryTrackerStatisticsTest : public ::testing::TestWithParam<StatisticsCase> {};

// The threshold must be exceeded, not just reached: 100 bytes log at 99 but not at 100. The record
// shows 100 bytes in use, so it is written at the charge and not at the release.
TEST_P(MemoryTrackerStatisticsTest, LogsStatisticsOnlyWhenSwitchedOnAndAboveTheThreshold) {
   const StatisticsCase& c = GetParam();
   test::LogCapture capture;
   test::ScopedSetting<bool> on(logMemoryTracker, c.logOn);
   test::ScopedSetting<unsigned long long> threshold(logMemoryTrackerThreshold, c.threshold);
   LimitingTracker tracker("transaction", 0, nullptr);
   tracker.allocate(100);
   tracker.release(100);
   auto records = capture.records("memtracker-stats");
   ASSERT_EQ(records.size(), c.records);
   // The assertion above ends the test on a wrong count, so the first record exists whenever one
   // is expected.
   if (c.records) {
      const JSONNode& v = records[0]->findChild("v");
      EXPECT_EQ(v.findChild("name").readString(), "transaction");
      EXPECT_EQ(v.findChild("current-mem").readInt(), 100);
      EXPECT_EQ(v.findChild("peak-mem").readInt(), 100);
   }
}

// The default threshold is the largest value of its type and can't be exceeded, so switching the
// log on is not enough by itself. In the last case the threshold of 0 is exceeded and only the
// switch holds the record back.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryTrackerStatisticsTest,
   ::testing::Values(StatisticsCase{"OnWithDefaultThreshold", true, ~0ull, 0},
      StatisticsCase{"OnBelowThreshold", true, 99, 1}, StatisticsCase{"OnAtThreshold", true, 100, 0},
      StatisticsCase{"OffBelowThreshold", false, 0, 0}),
   [](const ::testing::TestParamInfo<StatisticsCase>& info) { return std::string(info.param.name); });

}
}
