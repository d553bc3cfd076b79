// Tests of the preemption manager: epochs, the yield decision, and the report and cancellation of blockers.
#include "infra/parallel/PreemptionManager.hpp"

#include "ParallelTestSupport.hpp"

#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/TwoPoolScheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

using scheduler::PreemptionManager;
using test::CountingTask;
using test::ScopedSettingText;
using test::waitUntil;

class PreemptionManagerTest : public testing::Test {
   protected:
   void advance(PreemptionManager& manager, int epochs) {
      for (int i = 0; i < epochs; ++i) manager.signalPreemptionEpochAndCancelNonPreempting();
   }

   TwoPoolScheduler scheduler{1, 1};
};

TEST_F(PreemptionManagerTest, TaskIsPreemptedTwoEpochsAfterItsRegistration) {
   PreemptionManager manager(8);
   CountingTask task(2, 1);
   advance(manager, 5);
   manager.registerTask(task);
   EXPECT_EQ(task.preemptionEpoch.load(), 5u);
   advance(manager, 1);
   EXPECT_FALSE(manager.shouldPreempt(scheduler, task));
   advance(manager, 1);
   EXPECT_TRUE(manager.shouldPreempt(scheduler, task));
   EXPECT_EQ(task.preemptionCount.load(), 1u);
   // Only one thread of the task wins per epoch advance; the others carry on.
   EXPECT_FALSE(manager.shouldPreempt(scheduler, task));
   advance(manager, 2);
   EXPECT_TRUE(manager.shouldPreempt(scheduler, task));
   EXPECT_EQ(task.preemptionCount.load(), 2u);
   manager.unregisterTask(task);
}

TEST_F(PreemptionManagerTest, LaterRegistrationsKeepTheFirstEpoch) {
   PreemptionManager manager(8);
   CountingTask task(2, 1);
   manager.registerTask(task);
   advance(manager, 3);
   manager.registerTask(task);
   EXPECT_EQ(task.preemptionEpoch.load(), 0u);
   EXPECT_EQ(task.activeRegistrations, 2u);
   manager.unregisterTask(task);
   manager.unregisterTask(task);
   EXPECT_EQ(task.activeRegistrations, 0u);
}

TEST_F(PreemptionManagerTest, FrequencyZeroRegistersNothingAndNeverPreempts) {
   ScopedSettingText frequency("scheduler_task_preemption_frequency", "0ms");
   Multiplexer multiplexer;
   PreemptionManager manager(8);
   manager.start(multiplexer);
   // No task was registered before this one.
   EXPECT_EQ(multiplexer.addPeriodicTask([] {}, "probe", std::chrono::hours(1)), 1u);
   CountingTask task(2, 1);
   manager.registerTask(task);
   advance(manager, 5);
   EXPECT_EQ(manager.getEpoch(), 0u);
   EXPECT_FALSE(manager.shouldPreempt(scheduler, task));
   manager.unregisterTask(task);
}

TEST_F(PreemptionManagerTest, StartedSignalAdvancesTheEpochOnTheMultiplexer) {
   ScopedSettingText frequency("scheduler_task_preemption_frequency", "1ms");
   Multiplexer multiplexer;
   PreemptionManager manager(8);
   manager.start(multiplexer);
   multiplexer.startMultiplexerThreads(1, nullptr);
   EXPECT_TRUE(waitUntil([&] { return manager.getEpoch() >= 3; }));
   multiplexer.stop();
   multiplexer.join();
}

TEST_F(PreemptionManagerTest, LongTaskIsPreemptedAndStillCompletes) {
   ScopedSettingText frequency("scheduler_task_preemption_frequency", "1ms");
   Multiplexer multiplexer;
   auto running = Scheduler::create(2, 2, multiplexer);
   multiplexer.startMultiplexerThreads(1, nullptr);
   constexpr uint64_t endless = uint64_t{1} << 50;
   CountingTask* self = nullptr;
   auto task = std::make_shared<CountingTask>(running->getTaskSlotCount(), endless,
      [&](unsigned, uint64_t step) {
         // Ends the work once it has been preempted a few times.
         if (self->preemptionCount.load() >= 3) self->next = endless;
         if (step % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      },
      &running->getPreemptionManager(), running.get());
   self = task.get();
   auto joined = running->joinTask(running->addTask(std::move(task)));
   EXPECT_GE(self->preemptionCount.load(), 3u);
   EXPECT_TRUE(self->finished.load());
   multiplexer.stop();
   multiplexer.join();
}

struct BlockerCase {
   const char* name;
   bool cancellationEnabled;
   const char* threshold25;
   bool firstCanceled;
   bool secondCanceled;
   const char* firstKey;
   const char* secondKey;
};

void PrintTo(const BlockerCase& c, std::ostream* out) { *out << c.name; }

class NonPreemptingTasks : public PreemptionManagerTest, public testing::WithParamInterface<BlockerCase> {};

// Eight task workers; two tasks with three workers each that have not yielded for 400 s and
// 200 s. Six blocked workers judge the first against threshold50 (300 s); once it is canceled,
// three remain and the second is judged against threshold25.
TEST_P(NonPreemptingTasks, AreReportedAndCanceledLongestFirst) {
   const BlockerCase& c = GetParam();
   test::LogCapture capture;
   ScopedSettingText frequency("scheduler_task_preemption_frequency", "100000ms");
   ScopedSettingText enabled("enable_scheduler_task_preemption_cancellation", c.cancellationEnabled ? "true" : "false");
   ScopedSettingText threshold25("scheduler_task_preemption_cancellation_threshold25", c.threshold25);
   PreemptionManager manager(8);
   CountingTask first(2, 1);
   CountingTask second(2, 1);
   advance(manager, 3);
   for (int i = 0; i < 3; ++i) {
      manager.registerTask(first);
      manager.registerTask(second);
   }
   first.preemptionEpoch = 0;
   second.preemptionEpoch = 2;
   advance(manager, 1);
   EXPECT_EQ(first.isCanceled(), c.firstCanceled);
   EXPECT_EQ(second.isCanceled(), c.secondCanceled);

   // The blocker records in the order written: longest first.
   std::vector<std::pair<std::string, double>> reported;
   for (const auto& line : capture.rawLines()) {
      auto record = test::parseLine(line);
      const std::string& key = record->tryFindChild("k")->readString();
      if (key.rfind("preemptionmanager-signal-", 0) != 0) continue;
      const JSONNode* value = record->tryFindChild("v");
      EXPECT_EQ(value->tryFindChild("task-worker-count")->readInt(), 3);
      EXPECT_EQ(value->tryFindChild("task-name")->readString(), "counting-task");
      reported.emplace_back(key, value->tryFindChild("non-preemptable-duration")->readDouble());
   }
   std::vector<std::pair<std::string, double>> expected{{c.firstKey, 400.0}, {c.secondKey, 200.0}};
   EXPECT_EQ(reported, expected);
   auto summary = capture.only("preemptionmanager-signal");
   const JSONNode* value = summary->tryFindChild("v");
   ASSERT_NE(value, nullptr);
   EXPECT_EQ(value->tryFindChild("available-worker-count")->readInt(), 8);
   EXPECT_EQ(value->tryFindChild("blocked-worker-count")->readInt(),
      6 - (c.firstCanceled ? 3 : 0) - (c.secondCanceled ? 3 : 0));
   EXPECT_EQ(value->tryFindChild("running-tasks")->readInt(), 2);
   EXPECT_EQ(value->tryFindChild("nonpreemtable-tasks")->readInt(), 2);
   for (int i = 0; i < 3; ++i) {
      manager.unregisterTask(first);
      manager.unregisterTask(second);
   }
}

INSTANTIATE_TEST_SUITE_P(PreemptionManager, NonPreemptingTasks,
   testing::Values(
      BlockerCase{"ReportedOnly", false, "1800000ms", false, false, "preemptionmanager-signal-would-cancel-if-enabled",
         "preemptionmanager-signal-skip"},
      BlockerCase{"LongestCanceled", true, "1800000ms", true, false, "preemptionmanager-signal-cancel",
         "preemptionmanager-signal-skip"},
      BlockerCase{"SecondJudgedAgainstTheLowerShare", true, "150000ms", true, true, "preemptionmanager-signal-cancel",
         "preemptionmanager-signal-cancel"}),
   [](const testing::TestParamInfo<BlockerCase>& info) { return std::string(info.param.name); });

TEST_F(PreemptionManagerTest, TaskWithoutRegistrationsIsNeverReported) {
   ScopedSettingText enabled("enable_scheduler_task_preemption_cancellation", "true");
   ScopedSettingText threshold("scheduler_task_preemption_cancellation_threshold", "0ms");
   PreemptionManager manager(8);
   CountingTask waiting(2, 1);
   manager.registerTask(waiting);
   manager.unregisterTask(waiting);
   CountingTask blocking(2, 1);
   manager.registerTask(blocking);
   advance(manager, 2);
   EXPECT_FALSE(waiting.isCanceled());
   EXPECT_TRUE(blocking.isCanceled());
   manager.unregisterTask(blocking);
}

}
}
