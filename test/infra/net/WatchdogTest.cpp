// Tests of the watchdog: inactive configurations, hang counting and its reset, terminate and logging actions, the probe job.
#include "infra/net/Watchdog.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "test/infra/net/NetTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace norda::test {
namespace {

using server::Watchdog;
using namespace std::chrono_literals;

// A scheduler whose last-activity times follow a script, one entry per call (the last one
// repeats), and which keeps the jobs it is given until the test runs them.
class ScriptedScheduler final : public Scheduler {
   public:
   explicit ScriptedScheduler(std::vector<Timestamp> script) : script(std::move(script)) {}

   std::unique_ptr<Job> allocateJob() override { return std::make_unique<Job>(); }
   void scheduleJob(std::unique_ptr<Job> job) override {
      std::lock_guard guard(mutex);
      jobs.push_back(std::move(job));
      ++scheduled;
   }
   void runJob(std::unique_ptr<Job> job) override { run(*job); }
   Timestamp getLastActivity() override {
      size_t call = calls.fetch_add(1);
      return script[std::min(call, script.size() - 1)];
   }

   // Runs the jobs queued so far, as a worker would.
   void runQueuedJobs() {
      std::deque<std::unique_ptr<Job>> taken;
      {
         std::lock_guard guard(mutex);
         taken.swap(jobs);
      }
      for (auto& job : taken) run(*job);
   }
   size_t scheduledCount() {
      std::lock_guard guard(mutex);
      return scheduled;
   }

   std::atomic<size_t> calls{0};

   std::shared_ptr<Task> addTask(std::shared_ptr<Task> task) override { return task; }
   std::shared_ptr<Task> joinTask(std::shared_ptr<Task> task) override { return task; }
   void joinWorkerThreads() override {}
   unsigned getTaskSlotCount() override { return 1; }
   unsigned getTaskThreadLimit() override { return 1; }
   void recordActivity() override {}
   bool checkStarvationAndSpawnWorker() override { return false; }
   scheduler::PreemptionManager& getPreemptionManager() override { std::abort(); }
   double getLoad() override { return 0; }
   void setTaskThreadLimit(std::optional<unsigned>) override {}
   std::vector<ThreadInformation> enumerateThreads() override { return {}; }
   std::shared_ptr<Task> suspendCurrentTask() override { return {}; }
   void resumeTask(std::shared_ptr<Task>&&) override {}

   private:
   static void run(Job& job) {
      job.worker().run();
      job.destroyWorker();
   }

   std::vector<Timestamp> script;
   std::mutex mutex;
   std::deque<std::unique_ptr<Job>> jobs;
   size_t scheduled = 0;
};

// A time long before anything the watchdog stamps, so that the scheduler's time is the earlier one.
Timestamp past(int64_t offset) { return Timestamp(Timestamp::now().nanoseconds() - 3600'000'000'000LL + offset); }

std::vector<int64_t> hangCounts(const LogCapture& capture, const char* key) {
   std::vector<int64_t> counts;
   for (auto& record : capture.records(key)) counts.push_back(record->findChild("v").findChild("consecutive-hangs").readInt());
   return counts;
}

struct InactiveCase {
   const char* name;
   int maxHangs;
   std::chrono::milliseconds timeout;
};
void PrintTo(const InactiveCase& c, std::ostream* out) { *out << c.name; }


class InactiveWatchdog : public testing::TestWithParam<InactiveCase> {};

TEST_P(InactiveWatchdog, StartsNeitherTaskNorThread) {
   LogCapture capture;
   ScriptedScheduler scheduler({past(0)});
   Multiplexer multiplexer;
   {
      Watchdog watchdog(scheduler, multiplexer, [] {}, GetParam().maxHangs, Watchdog::Action::Terminate, GetParam().timeout);
   }
   EXPECT_EQ(capture.records("watchdog-inactive").size(), 1u);
   EXPECT_TRUE(capture.records("watchdog-started").empty());
   EXPECT_TRUE(capture.records("async-task-registered").empty());
   EXPECT_EQ(scheduler.calls.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Watchdog, InactiveWatchdog,
   testing::Values(InactiveCase{"ZeroTimeout", 5, 0ms}, InactiveCase{"NoHangsAllowed", 0, 1000ms},
      InactiveCase{"NegativeHangs", -2, 1000ms}, InactiveCase{"NegativeTimeout", 3, -300ms},
      InactiveCase{"ProbingBelowTwoMilliseconds", 5, 9ms}),
   [](const testing::TestParamInfo<InactiveCase>& info) { return std::string(info.param.name); });

TEST(Watchdog, StartedRecordShowsTheDerivedPeriods) {
   LogCapture capture;
   ScriptedScheduler scheduler({past(0)});
   Multiplexer multiplexer;
   {
      Watchdog watchdog(scheduler, multiplexer, [] {}, 3, Watchdog::Action::Logging, 1000ms);
      ASSERT_TRUE(waitUntil([&] { return !capture.records("watchdog-started").empty(); }));
   }
   auto started = capture.only("watchdog-started");
   auto& v = started->findChild("v");
   EXPECT_DOUBLE_EQ(v.findChild("probing-frequency").readDouble(), 0.333);
   EXPECT_DOUBLE_EQ(v.findChild("timeout").readDouble(), 1.0);
   EXPECT_EQ(v.findChild("max-consecutive-hangs").readInt(), 3);
   EXPECT_EQ(v.findChild("action").readString(), "logging");
   auto registered = capture.only("async-task-registered");
   EXPECT_EQ(registered->findChild("v").findChild("name").readString(), "watchdogUpdateNetworkActivity");
   EXPECT_EQ(registered->findChild("v").findChild("delay").readInt(), 166);
   // Destroying the watchdog stops its thread at once.
   EXPECT_EQ(capture.records("watchdog-stopped").size(), 1u);
}

// Without network threads the network stamp stays at the construction time, so the script
// alone decides: an unchanged earlier time is a hang, a new one is progress.
TEST(Watchdog, ProgressResetsTheHangCount) {
   LogCapture capture;
   Timestamp a = past(0), b = past(1);
   ScriptedScheduler scheduler({a, a, a, b, b, b, b, b});
   Multiplexer multiplexer;
   {
      Watchdog watchdog(scheduler, multiplexer, [] { FAIL() << "the logging action never terminates"; }, 3,
         Watchdog::Action::Logging, 30ms);
      ASSERT_TRUE(waitUntil([&] { return scheduler.calls.load() >= 8; }));
   }
   // Baseline a; probes: a a (hangs 1, 2), b (progress), b b b b (hangs 1, 2, 3, 4). Probes made after the
   // eighth call, before the watchdog stops, go on counting the same hang (5, 6, ...).
   EXPECT_EQ(hangCounts(capture, "watchdog-hang-detected"), (std::vector<int64_t>{1, 2, 1, 2}));
   std::vector<int64_t> terminates = hangCounts(capture, "watchdog-terminate");
   ASSERT_GE(terminates.size(), 2u);
   for (size_t i = 0; i < terminates.size(); ++i) EXPECT_EQ(terminates[i], static_cast<int64_t>(i + 3)) << i;
   auto terminate = capture.records("watchdog-terminate");
   ASSERT_FALSE(terminate.empty());
   EXPECT_EQ(terminate[0]->findChild("sev").readString(), "fatal");
   auto& v = terminate[0]->findChild("v");
   EXPECT_EQ(v.findChild("max-consecutive-hangs").readInt(), 3);
   EXPECT_GT(v.findChild("time-since-last-scheduler-activity").readDouble(), 3000.0);
   EXPECT_GE(v.findChild("time-since-last-network-activity").readDouble(), 0.0);
   EXPECT_EQ(v.findChild("pid").readInt(), static_cast<int64_t>(::getpid()));
}

TEST(Watchdog, TerminateActionEndsTheThreadAtTheLimit) {
   LogCapture capture;
   ScriptedScheduler scheduler({past(0)});
   Multiplexer multiplexer;
   std::atomic<int> terminated{0};
   {
      Watchdog watchdog(scheduler, multiplexer, [&] { terminated.fetch_add(1); }, 2, Watchdog::Action::Terminate, 20ms);
      ASSERT_TRUE(waitUntil([&] { return terminated.load() == 1; }));
   }
   EXPECT_EQ(terminated.load(), 1);
   EXPECT_EQ(hangCounts(capture, "watchdog-hang-detected"), (std::vector<int64_t>{1}));
   EXPECT_EQ(hangCounts(capture, "watchdog-terminate"), (std::vector<int64_t>{2}));
   // The thread ended with the action; stopping it logs nothing more.
   EXPECT_TRUE(capture.records("watchdog-stopped").empty());
}

// With the network threads running and the workers stuck, one probe job stays in flight and the
// frozen scheduler time makes every probe a hang; once the job has run, the next one goes out.
TEST(Watchdog, KeepsOneProbeJobInFlight) {
   LogCapture capture;
   ScriptedScheduler scheduler({past(0)});
   Multiplexer multiplexer;
   multiplexer.startMultiplexerThreads(1, nullptr);
   {
      Watchdog watchdog(scheduler, multiplexer, [] {}, 4, Watchdog::Action::Logging, 40ms);
      // The network thread sends the first probe job when it gets to it; the hangs may be counted before.
      ASSERT_TRUE(waitUntil([&] { return capture.records("watchdog-hang-detected").size() >= 3 && scheduler.scheduledCount() >= 1; }));
      EXPECT_EQ(scheduler.scheduledCount(), 1u);
      scheduler.runQueuedJobs();
      ASSERT_TRUE(waitUntil([&] { return scheduler.scheduledCount() == 2; }));
      multiplexer.stop();
      multiplexer.join();
   }
   EXPECT_EQ(hangCounts(capture, "watchdog-hang-detected").front(), 1);
}

TEST(Watchdog, ChecksAreLoggedOnlyWhenAskedFor) {
   LogCapture capture;
   ScriptedScheduler scheduler({past(0), past(1), past(2), past(3), past(4), past(5)});
   Multiplexer multiplexer;
   {
      ScopedSetting<bool> checks(logWatchdogChecks, true);
      Watchdog watchdog(scheduler, multiplexer, [] {}, 2, Watchdog::Action::Logging, 20ms);
      ASSERT_TRUE(waitUntil([&] { return scheduler.calls.load() >= 3; }));
   }
   EXPECT_FALSE(capture.records("watchdog-check-for-hang").empty());
   // Every probe saw a new time: no hang.
   EXPECT_TRUE(capture.records("watchdog-hang-detected").empty());
}

TEST(Watchdog, SettingsAndTheirDefaults) {
   EXPECT_EQ(watchdogMaxConsecutiveHangs.get(), 5);
   EXPECT_TRUE(watchdogTerminateNorda.get());
   EXPECT_FALSE(logWatchdogChecks.get());
   EXPECT_EQ(watchdogTimeout.get(), 300000ms);
   EXPECT_TRUE(watchdogTimeout.getOptions().has(SettingOptions::Public));
   EXPECT_TRUE(logWatchdogChecks.getOptions().has(SettingOptions::Mutable));
   // The settings' constructor: timeout 0 from the setting keeps it inactive.
   LogCapture capture;
   ScopedSetting<std::chrono::milliseconds> off(watchdogTimeout, 0ms);
   ScriptedScheduler scheduler({past(0)});
   Multiplexer multiplexer;
   { Watchdog watchdog(scheduler, multiplexer, [] {}); }
   EXPECT_EQ(capture.records("watchdog-inactive").size(), 1u);
}

}
}
