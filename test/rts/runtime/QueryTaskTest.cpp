// Tests of query tasks: parallel execution under load, errors, time limit, shutdown, accounting, adaptive morsels.
#include "rts/runtime/query/QueryTask.hpp"

#include "QueryTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/parallel/ParallelTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::QueryEnvironment;
using test::SmallQueryResources;
using Type = scheduler::ThreadInformation::Type;

// Runs step for every step number below steps (unbounded when 0), each exactly once.
class StepTask final : public QueryTask {
   public:
   using Step = std::function<void(unsigned slot, uint64_t step)>;
   StepTask(QueryResources& resources, uint64_t steps, Step step)
      : QueryTask(resources, "step-task"), steps(steps), step(std::move(step)) {}

   // The fetch_add hands each number to one caller, so no lock is needed. With 10 steps the
   // callers get 0 to 9 and run them; whoever draws 10 or more returns false, which leaves next
   // above the step count. With steps at 0 no number ends the task, so an error, a cancel or a
   // time limit has to.
   bool run(unsigned slot) override {
      uint64_t mine = next.fetch_add(1);
      if (steps && mine >= steps) return false;
      step(slot, mine);
      return true;
   }

   // Public so that a test can tell a pass that never called run, where it stays 0, from one that
   // called it and found no step left.
   std::atomic<uint64_t> next{0};

   private:
   uint64_t steps;
   Step step;
};

class QueryTaskTest : public testing::Test {
   protected:
   // Runs the task as the scheduler would: on the task workers and the calling thread. The
   // caller's pointer is the only reference and holds the task again afterwards.
   void runTask(std::shared_ptr<scheduler::Task>& task) {
      // An error of the query leaves this call as an exception on the calling thread, which is
      // where the tests catch it.
      environment.infrastructure.getScheduler().executeTaskSet(std::move(task), false);
   }
   // One pass of a thread of the given type.
   void executeOnce(QueryTask& task, Type type, bool shuttingDown = false) {
      // Calls execute directly on slot 0, without the scheduler, so an error stays stored in the
      // task for the test to look at. Both flags are locals, which is enough because the pass ends
      // before they do.
      std::atomic<uint8_t> interrupt{0};
      std::atomic<bool> shutdown{shuttingDown};
      task.execute(0, type, &interrupt, &shutdown);
   }

   QueryEnvironment environment{4, 4};
   SmallQueryResources resources{environment.transaction};
};

TEST_F(QueryTaskTest, EveryStepRunsOnceUnderLoadEachSlotOnItsOwnBumpAllocator) {
   constexpr uint64_t steps = 20000;
   // Sized once and never grown, since atomics cannot be moved to new storage.
   std::vector<std::atomic<int>> seen(steps);
   std::atomic<int> wrongAllocator{0};
   std::shared_ptr<scheduler::Task> task = std::make_shared<StepTask>(resources, steps, [&](unsigned slot, uint64_t step) {
      seen[step].fetch_add(1);
      // The counter takes both kinds of mismatch: a bump allocator of another slot, and a thread
      // that runs a step without the query's transaction as its current one.
      if (&resources.getThreadBumpAllocator() != &resources.bumpAllocators[slot]) wrongAllocator.fetch_add(1);
      if (TransactionBase::getCurrentTransaction() != &environment.transaction) wrongAllocator.fetch_add(1);
   });
   EXPECT_EQ(task->parallelism, environment.infrastructure.getScheduler().getTaskSlotCount());
   runTask(task);
   for (auto& count : seen) ASSERT_EQ(count.load(), 1);
   EXPECT_EQ(wrongAllocator.load(), 0);
   // The calling thread took part in the steps under the query's transaction and must not keep it
   // afterwards.
   EXPECT_EQ(TransactionBase::getCurrentTransaction(), nullptr);
}

TEST_F(QueryTaskTest, FirstErrorIsStoredFinishesTheTaskAndWakesTheConnection) {
   std::atomic<int> callbacks{0};
   environment.transaction.errorCallback = [&] { callbacks.fetch_add(1); };
   std::atomic<uint64_t> afterFinish{0};
   // The step needs the task before it exists, and runTask moves the shared pointer away while the
   // steps run, so they go through this raw pointer. It is set before the first step can start.
   scheduler::Task* raw = nullptr;
   // Unbounded, so the run returns only if the error finishes the task.
   std::shared_ptr<scheduler::Task> task = std::make_shared<StepTask>(resources, 0, [&](unsigned, uint64_t step) {
      if (raw->finished.load()) afterFinish.fetch_add(1);
      // Number 100 is drawn by one thread alone, so there is exactly one error and the callback
      // count below can be exact.
      if (step == 100) throw RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", "division by zero"));
   });
   raw = task.get();
   try {
      runTask(task);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& exception) {
      EXPECT_STREQ(exception.message.original(), "division by zero");
   }
   EXPECT_TRUE(task->finished.load());
   EXPECT_EQ(callbacks.load(), 1);
   // Only a thread that had passed its check when the task finished may start one more step.
   EXPECT_LE(afterFinish.load(), task->parallelism);
}

TEST_F(QueryTaskTest, TimeLimitEndsTheQueryWithWholeSeconds) {
   environment.session.setGlobalSettingOverride(queryTotalTimeLimit, "1500ms");
   environment.transaction.statistics.reset(false);
   // Moves the start of the statement back, so the limit has passed already and the test need not
   // wait for it.
   environment.transaction.statistics.statementStart -= 10'000'000'000;
   std::shared_ptr<scheduler::Task> task = std::make_shared<StepTask>(resources, 0,
      [](unsigned, uint64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
   try {
      runTask(task);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& exception) {
      EXPECT_EQ(exception.state, makeSqlstate("53S01"));
      // The limit of 1500ms appears as 1: the message drops the fraction and does not round up to
      // 2.
      EXPECT_STREQ(exception.message.original(), "The query exceeded the configured time limit of 1 seconds.");
   }
}

TEST_F(QueryTaskTest, CanceledQueryRunsNoStepAndStoresNoError) {
   std::atomic<int> ran{0};
   StepTask task(resources, 10, [&](unsigned, uint64_t) { ran.fetch_add(1); });
   environment.transaction.setCanceledState(1);
   EXPECT_TRUE(task.isCanceled());
   // A pass by itself ends quietly: the task is finished, yet no error is stored.
   executeOnce(task, Type::Task);
   EXPECT_TRUE(task.finished.load());
   EXPECT_FALSE(task.hasError());
   EXPECT_EQ(ran.load(), 0);
   // The transaction is still canceled here. Run through the scheduler, the same cancel does reach
   // the caller as an exception, and the count of steps would show any that ran.
   std::shared_ptr<scheduler::Task> shared = std::make_shared<StepTask>(resources, 10, [&](unsigned, uint64_t) { ran.fetch_add(1); });
   EXPECT_THROW(runTask(shared), RuntimeException);
}

TEST_F(QueryTaskTest, PassOverAFinishedTaskRunsNoStepAndClearsTheInterrupt) {
   // A worker that joins after the last step leaves at once, as a pass must: its interrupt flag cleared.
   std::atomic<int> ran{0};
   StepTask task(resources, 10, [&](unsigned, uint64_t) { ran.fetch_add(1); });
   task.finished.store(true);
   // Starts at 1, so that the 0 expected below can only come from the pass.
   std::atomic<uint8_t> interrupt{1};
   std::atomic<bool> shutdown{false};
   task.execute(1, Type::Task, &interrupt, &shutdown);
   EXPECT_EQ(ran.load(), 0);
   // StepTask::run draws a number before it compares it with the step count, so 0 proves that run
   // was not called at all.
   EXPECT_EQ(task.next.load(), 0u);
   EXPECT_EQ(interrupt.load(), 0);
   EXPECT_FALSE(task.hasError());
}

TEST_F(QueryTaskTest, CancelRaisesTheTransactionState) {
   StepTask task(resources, 1, [](unsigned, uint64_t) {});
   task.cancel();
   // Another state than the 1 set by hand in the test above; isCanceled holds for both.
   EXPECT_EQ(environment.transaction.canceledState.load(), 3);
   EXPECT_TRUE(task.isCanceled());
}

TEST_F(QueryTaskTest, ShutdownStoresItsErrorOnlyWhenNoneIsStored) {
   for (bool earlierError : {false, true}) {
      StepTask task(resources, 10, [](unsigned, uint64_t) {});
      if (earlierError)
         task.storeError(std::make_exception_ptr(RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/test", "first"))));
      // An earlier error alone ends the pass at its first step; have the flag decide first.
      task.errorState.store(earlierError ? scheduler::Task::errorStoring : scheduler::Task::noError);
      executeOnce(task, Type::Task, true);
      // Replaces the state put in by hand, to match the exception that the task holds by now in
      // both rounds.
      task.errorState.store(scheduler::Task::errorStored);
      EXPECT_TRUE(task.finished.load());
      try {
         // Needs an exception in both rounds, as rethrowing a null pointer is undefined.
         std::rethrow_exception(task.error);
      } catch (const RuntimeException& exception) {
         EXPECT_STREQ(exception.message.original(), earlierError ? "first" : "canceled due to shutdown");
      }
   }
}

// What the query asks for (CPU statistics, a time limit) and on which type of thread, against
// which of the two times must end up above zero.
struct AccountingCase {
   const char* name;
   Type type;
   bool collectCpu;
   bool limit;
   bool expectTaskTime;
   bool expectCpuTime;
};

class QueryTaskAccounting : public QueryTaskTest, public testing::WithParamInterface<AccountingCase> {};

TEST_P(QueryTaskAccounting, CreditsTaskAndCpuTimeToTheStatistics) {
   const AccountingCase& c = GetParam();
   // An hour cannot run out during the test, so the limit's only effect is that time has to be
   // counted.
   if (c.limit) environment.session.setGlobalSettingOverride(queryTotalTimeLimit, "1h");
   environment.transaction.statistics.reset(c.collectCpu);
   // Twenty steps of a millisecond each, at least 20 ms in one pass. The step spins instead of
   // sleeping because a sleeping thread uses hardly any CPU time, and cpuTime could then stay at
   // zero.
   StepTask task(resources, 20, [](unsigned, uint64_t) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
      volatile uint64_t spin = 0;
      while (std::chrono::steady_clock::now() < until) spin = spin + 1;
   });
   executeOnce(task, c.type);
   EXPECT_TRUE(task.finished.load());
   // Measured times vary from run to run, so only zero or above zero is compared.
   EXPECT_EQ(environment.transaction.statistics.taskTime.load() > 0, c.expectTaskTime);
   EXPECT_EQ(environment.transaction.statistics.cpuTime.load() > 0, c.expectCpuTime);
}

// A limit alone needs the task time but no CPU time, while CPU statistics bring both. The last row
// asks for everything and still expects nothing, because the pass runs as a job thread.
INSTANTIATE_TEST_SUITE_P(QueryTask, QueryTaskAccounting,
   testing::Values(AccountingCase{"NothingAsked", Type::Task, false, false, false, false},
      AccountingCase{"LimitCountsTaskTime", Type::Task, false, true, true, false},
      AccountingCase{"CpuStatistics", Type::Task, true, false, true, true},
      AccountingCase{"JobThreadCountsNothing", Type::Job, true, true, false, false}),
   [](const testing::TestParamInfo<AccountingCase>& info) { return std::string(info.param.name); });

// Records the scale of every morsel; each morsel takes no measurable time.
class ScaleTask final : public AdaptiveTask {
   public:
   ScaleTask(QueryResources& resources, unsigned morsels) : AdaptiveTask(resources, "scale-task"), morsels(morsels) {}
   bool work(unsigned, double scale) override {
      // Checked before recording, so seen ends with exactly the wanted number of scales. The plain
      // vector is enough because the test calls run from one thread.
      if (seen.size() == morsels) return false;
      seen.push_back(scale);
      return true;
   }
   bool isAdaptive() const { return adaptive; }
   size_t scaleCount() const { return scales.size(); }

   std::vector<double> seen;

   private:
   unsigned morsels;
};

// The length of expected also sets how many morsels the task runs.
struct ScaleCase {
   const char* name;
   double maxScale;
   const char* threshold;
   std::vector<double> expected;
};

class AdaptiveMorsels : public QueryTaskTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(AdaptiveMorsels, DoubleAfterFastMorselsUpToTheMaximum) {
   const ScaleCase& c = GetParam();
   // Both settings must be in place before the task is built: whether it is adaptive is checked
   // before its first morsel.
   test::ScopedSetting<double> maxScale(adaptiveMorselMaxScaleFactor, c.maxScale);
   test::ScopedSettingText threshold("adaptive_morsel_increase_threshold", c.threshold);
   ScaleTask task(resources, static_cast<unsigned>(c.expected.size()));
   EXPECT_EQ(task.isAdaptive(), c.maxScale != 1.0);
   // One scale for each slot when adaptive, none at all when the maximum is 1.
   EXPECT_EQ(task.scaleCount(), c.maxScale != 1.0 ? task.parallelism : 0u);
   // Slot 0 runs every morsel, so the list shows how the scale of a single slot grows.
   while (task.run(0)) {
   }
   EXPECT_EQ(task.seen, c.expected);
}

// The maximum stops the doubling but does not cap its result: with 3.0 the scale goes from 1 to 2,
// and from 2, still below 3, to 4, where it stays. With a threshold of 0ms no morsel counts as
// fast, so the scale remains 1 although the task is adaptive.
INSTANTIATE_TEST_SUITE_P(QueryTask, AdaptiveMorsels,
   testing::Values(ScaleCase{"Default", 32.0, "5ms", {1, 2, 4, 8, 16, 32, 32}},
      ScaleCase{"MaximumNotAPowerOfTwo", 3.0, "5ms", {1, 2, 4, 4}},
      ScaleCase{"Disabled", 1.0, "5ms", {1, 1, 1}},
      ScaleCase{"ZeroThresholdNeverGrows", 32.0, "0ms", {1, 1, 1}}),
   [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

}
}
