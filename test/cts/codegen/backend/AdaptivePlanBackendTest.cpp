// The adaptive backend: the weighing of progress, the threshold requests, the dependency
// closure, forced upgrades from VM code to machine code while other threads call the lambda, and the
// upgrades that earlier drives earned, compiled by scheduler jobs.
#include "cts/codegen/backend/AdaptivePlanBackend.hpp"
#include "cts/codegen/backend/CodeMetrics.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONNode.hpp"
#include "ir/CompilationMode.hpp"
#include "ir/IRCodegen.hpp"
#include "test/cts/codegen/backend/BackendTestSupport.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace norda::codegen::test {
namespace {

using namespace ir;
using ir::test::UnitBuilder;
using norda::test::ScopedSetting;
using Summary = LambdaProgressTracking::WorkSummary;

using norda::test::CurrentTransaction;

// A scheduler for a backend that runs outside scheduler threads: no thread gives up a slot, and the jobs wait
// until the test runs them.
class IdleScheduler final : public Scheduler {
   public:
   std::unique_ptr<Job> allocateJob() override { return std::make_unique<Job>(); }
   void scheduleJob(std::unique_ptr<Job> job) override {
      std::lock_guard guard(lock);
      queued.push_back(std::move(job));
   }
   size_t queuedJobs() {
      std::lock_guard guard(lock);
      return queued.size();
   }
   // Runs the queued jobs one after another on a thread of their own, as a scheduler's job thread would: outside
   // the caller's transaction.
   void runQueuedJobs() {
      std::vector<std::unique_ptr<Job>> jobs;
      {
         std::lock_guard guard(lock);
         jobs.swap(queued);
      }
      std::jthread([&] {
         for (auto& job : jobs) {
            job->worker().run();
            job->destroyWorker();
         }
      }).join();
   }
   void runJob(std::unique_ptr<Job>) override { std::abort(); }
   std::shared_ptr<Task> addTask(std::shared_ptr<Task> task) override { return task; }
   std::shared_ptr<Task> joinTask(std::shared_ptr<Task> task) override { return task; }
   void joinWorkerThreads() override {}
   unsigned getTaskSlotCount() override { return 1; }
   unsigned getTaskThreadLimit() override { return 1; }
   Timestamp getLastActivity() override { return Timestamp(); }
   void recordActivity() override {}
   bool checkStarvationAndSpawnWorker() override { return false; }
   scheduler::PreemptionManager& getPreemptionManager() override { std::abort(); }
   double getLoad() override { return 0; }
   void setTaskThreadLimit(std::optional<unsigned>) override {}
   std::vector<ThreadInformation> enumerateThreads() override { return {}; }
   std::shared_ptr<Task> suspendCurrentTask() override { return {}; }
   void resumeTask(std::shared_ptr<Task>&&) override {}

   private:
   std::mutex lock;
   std::vector<std::unique_ptr<Job>> queued;
};

TEST(AdaptivePlanBackendTest, EvaluationFormulas) {
   const uint64_t none = std::numeric_limits<uint64_t>::max();
   // g = 100 per ms, 1e6 rows left, 100 instructions: C = 3 ms, O = 6 ms.
   Summary oneWorker{1000000, 0, 1000, 10.0, 20};
   UpgradeEvaluation e = evaluateUpgrade(CompilationMode::VMCode, oneWorker, 100, 1, false);
   EXPECT_EQ(e.remainingWork, 1000000u);
   EXPECT_DOUBLE_EQ(e.currentThroughput, 100);
   EXPECT_DOUBLE_EQ(e.currentEstimate, 10000);
   EXPECT_DOUBLE_EQ(e.cheapThroughput, 400);
   EXPECT_DOUBLE_EQ(e.cheapEstimate, 3 + 1e6 / 400);
   EXPECT_DOUBLE_EQ(e.optimizedThroughput, 600);
   EXPECT_DOUBLE_EQ(e.optimizedEstimate, 6 + 1e6 / 600);
   EXPECT_EQ(e.decision, CompilationMode::OptimizedMachineCode);

   // With async compilation and three workers the others do (3 - 1) * T * g meanwhile, and VM
   // code goes only as far as cheap machine code.
   e = evaluateUpgrade(CompilationMode::VMCode, oneWorker, 100, 3, true);
   EXPECT_DOUBLE_EQ(e.cheapEstimate, 3 + (1e6 - 600) / 400 / 3);
   EXPECT_DOUBLE_EQ(e.optimizedEstimate, 6 + (1e6 - 1200) / 600 / 3);
   EXPECT_EQ(e.decision, CompilationMode::CheapMachineCode);

   struct Case {
      const char* name;
      CompilationMode current;
      Summary summary;
      CompilationMode expected;
   };
   const Case cases[] = {
      {"no work left", CompilationMode::VMCode, {500, 800, 1000, 10.0, 20}, CompilationMode::VMCode},
      {"little work left", CompilationMode::VMCode, {1100, 1000, 1000, 10.0, 20}, CompilationMode::VMCode},
      {"no total", CompilationMode::VMCode, {std::nullopt, 1000, 1000, 10.0, 20}, CompilationMode::OptimizedMachineCode},
      {"cheap with much left", CompilationMode::CheapMachineCode, {1000000, 0, 1000, 10.0, 20},
       CompilationMode::OptimizedMachineCode},
      {"cheap with little left", CompilationMode::CheapMachineCode, {1500, 1000, 1000, 10.0, 20},
       CompilationMode::CheapMachineCode},
      {"optimised stays", CompilationMode::OptimizedMachineCode, {1000000, 0, 1000, 10.0, 20},
       CompilationMode::OptimizedMachineCode},
   };
   for (const Case& c : cases) EXPECT_EQ(evaluateUpgrade(c.current, c.summary, 100, 1, false).decision, c.expected) << c.name;
   EXPECT_EQ(evaluateUpgrade(CompilationMode::VMCode, {std::nullopt, 7, 1000, 10.0, 20}, 100, 1, false).totalWork, none);
   EXPECT_EQ(evaluateUpgrade(CompilationMode::VMCode, {500, 800, 1000, 10.0, 20}, 100, 1, false).remainingWork, 0u);
}

TEST(AdaptivePlanBackendTest, ThresholdRequests) {
   // 6188 instructions estimate 250.02 ms optimised, above the default maximum of 250.
   const std::tuple<uint64_t, double, CompilationMode> cases[] = {
      {100, 5, CompilationMode::VMCode},
      {100, 10, CompilationMode::CheapMachineCode},
      {100, 100, CompilationMode::OptimizedMachineCode},
      {6187, 100, CompilationMode::OptimizedMachineCode},
      {6188, 100, CompilationMode::CheapMachineCode},
   };
   for (auto [instructions, work, expected] : cases)
      EXPECT_EQ(pickThresholdMode(instructions, work, 10, 100), expected) << instructions << " " << work;
}

TEST(AdaptivePlanBackendTest, TheDependencyClosureIsBreadthFirstWithEachFunctionOnce) {
   auto f = [](uint32_t id) { return IRFunction{id}; };
   std::map<IRFunction, std::set<IRFunction>> graph{
      {f(1), {f(3), f(2)}}, {f(2), {f(4), f(1)}}, {f(3), {f(4)}}, {f(4), {f(2)}}, {f(5), {}}};
   auto closure = collectDependencyClosure(f(1), [&](IRFunction id) -> const std::set<IRFunction>& { return graph.at(id); });
   EXPECT_EQ(closure, (std::vector<IRFunction>{f(1), f(2), f(3), f(4)}));
   EXPECT_EQ(collectDependencyClosure(f(5), [&](IRFunction id) -> const std::set<IRFunction>& { return graph.at(id); }),
             std::vector<IRFunction>{f(5)});
}

// A plan of the factorial function that starts in VM code.
struct VMStartedPlan {
   VMStartedPlan() {
      backend.compile(sample.unit.ir, {sample.unit.function}, nullptr);
      lambda = backend.getFunction(sample.unit.function);
   }
   ScopedSetting<InitialCompilationMode> initial{initialCompilationMode, InitialCompilationMode::VMCode};
   Factorial sample;
   IdleScheduler scheduler;
   AdaptivePlanBackend backend{scheduler, nullptr, {}, false};
   Lambda lambda;
};

// Threads that call a lambda until they are stopped, counting wrong results; joined when the
// object goes, whatever the test did.
class Callers {
   public:
   Callers(Lambda lambda, unsigned count) {
      for (unsigned i = 0; i < count; ++i)
         threads.emplace_back([this, lambda](std::stop_token stop) {
            Thread::markStackBase();
            while (!stop.stop_requested()) {
               if (callInt64(lambda, 10) != 3628800) wrong.fetch_add(1);
               calls.fetch_add(1);
            }
         });
   }
   // Waits (with a deadline) until the callers made at least n more calls.
   bool waitForCalls(uint64_t n) {
      uint64_t target = calls.load() + n;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (calls.load() < target)
         if (std::chrono::steady_clock::now() > deadline) return false;
         else std::this_thread::yield();
      return true;
   }
   std::atomic<uint64_t> wrong{0};
   std::atomic<uint64_t> calls{0};

   private:
   std::vector<std::jthread> threads;
};

TEST(AdaptivePlanBackendTest, AForcedThresholdUpgradesWhileOtherThreadsCall) {
   VMStartedPlan plan;
   Factorial& sample = plan.sample;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   EXPECT_EQ(lambda.getHolder()->owner, &backend);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);
   EXPECT_TRUE(backend.wantsProgressTracking(lambda));
   EXPECT_EQ(backend.getFunctionName(lambda), sample.unit.ir.function(sample.unit.function).name);
   EXPECT_FALSE(backend.getFunction(IRFunction{99}));
   uint64_t initialFootprint = backend.getMemoryFootprint();

   Callers callers(lambda, 3);
   ASSERT_TRUE(callers.waitForCalls(100));
   backend.upgradeUsingThreshold(lambda, 5, 10, 100);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);
   backend.upgradeUsingThreshold(lambda, 50, 10, 100);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::CheapMachineCode);
   ASSERT_TRUE(callers.waitForCalls(100));
   backend.upgradeUsingThreshold(lambda, 500, 10, 100);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::OptimizedMachineCode);
   EXPECT_FALSE(backend.wantsProgressTracking(lambda));
   ASSERT_TRUE(callers.waitForCalls(100));
   EXPECT_EQ(callers.wrong.load(), 0u);
   EXPECT_GT(backend.getMemoryFootprint(), initialFootprint);
   // A lower request changes nothing.
   backend.upgradeUsingThreshold(lambda, 50, 10, 100);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::OptimizedMachineCode);
}

TEST(AdaptivePlanBackendTest, ConcurrentRequestsForTheSameUpgradeAllReturnUpgraded) {
   VMStartedPlan plan;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   std::vector<CompilationMode> seen(4);
   {
      std::vector<std::jthread> requesters;
      for (size_t i = 0; i < seen.size(); ++i)
         requesters.emplace_back([&, i] {
            backend.upgradeTo(lambda, CompilationMode::OptimizedMachineCode);
            seen[i] = backend.getCompilationMode(lambda);
         });
   }
   for (CompilationMode mode : seen) EXPECT_EQ(mode, CompilationMode::OptimizedMachineCode);
   runOnVMThread([&] { EXPECT_EQ(callInt64(lambda, 5), 120); });
}

TEST(AdaptivePlanBackendTest, AddedWorkIsWeighedAsTheSumOfTheLambdasReportsAndOtherWorkAlone) {
   // Added work below the cheap threshold of 10 (a cached plan's small sorts, one a run) adds up to it, and later to
   // the optimised one of 100; work reported by upgradeUsingThreshold (a total so far, such as bytes read) is weighed
   // by the call alone. A mode that only the earlier calls' work reaches is compiled by a job, beside the call
   // (inPlace is the mode right after the call, expected the one after the jobs ran).
   struct Step {
      double work;
      CompilationMode inPlace;
      CompilationMode expected;
   };
   struct Case {
      bool added;
      std::vector<Step> steps;
   };
   constexpr auto vm = CompilationMode::VMCode, cheap = CompilationMode::CheapMachineCode,
                  optimized = CompilationMode::OptimizedMachineCode;
   const Case cases[] = {
      {true, {{4, vm, vm}, {5, vm, vm}, {1, vm, cheap}, {60, cheap, cheap}, {30, cheap, optimized}}},
      {true, {{9, vm, vm}, {95, cheap, optimized}, {1, optimized, optimized}}},
      {false, {{6, vm, vm}, {6, vm, vm}, {50, cheap, cheap}, {99, cheap, cheap}, {100, optimized, optimized}}},
   };
   for (const Case& c : cases) {
      VMStartedPlan plan;
      for (const Step& step : c.steps) {
         if (c.added)
            plan.backend.upgradeUsingAddedWork(plan.lambda, step.work, 10, 100);
         else
            plan.backend.upgradeUsingThreshold(plan.lambda, step.work, 10, 100);
         EXPECT_EQ(plan.backend.getCompilationMode(plan.lambda), step.inPlace) << c.added << " " << step.work;
         EXPECT_EQ(plan.scheduler.queuedJobs(), step.inPlace == step.expected ? 0u : 1u) << c.added << " " << step.work;
         plan.scheduler.runQueuedJobs();
         EXPECT_EQ(plan.backend.getCompilationMode(plan.lambda), step.expected) << c.added << " " << step.work;
      }
      runOnVMThread([&] { EXPECT_EQ(callInt64(plan.lambda, 5), 120); });
   }
}

TEST(AdaptivePlanBackendTest, ThresholdsDoNothingWhenAdaptiveCompilationWasOff) {
   ScopedSetting<bool> off(adaptiveCompilation, false);
   VMStartedPlan plan;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   backend.upgradeUsingThreshold(lambda, 500, 10, 100);
   backend.upgradeUsingAddedWork(lambda, 500, 10, 100);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);
   EXPECT_FALSE(backend.wantsProgressTracking(lambda));
}

TEST(AdaptivePlanBackendTest, InitialModeFromTheSettingAndTheHints) {
   Factorial sample;
   IdleScheduler scheduler;
   CodeMetrics hints;
   hints.suggestedMode = CompilationMode::CheapMachineCode;
   struct Case {
      InitialCompilationMode setting;
      uint64_t units;
      bool spooling;
      CompilationMode expected;
   };
   const Case cases[] = {
      {InitialCompilationMode::OptimizedMachineCode, 1, false, CompilationMode::OptimizedMachineCode},
      {InitialCompilationMode::Default, 1, false, CompilationMode::CheapMachineCode},
      {InitialCompilationMode::DefaultForLargePlans, 24, false, CompilationMode::VMCode},
      {InitialCompilationMode::DefaultForLargePlans, 25, false, CompilationMode::CheapMachineCode},
      {InitialCompilationMode::DefaultForLargePlans, 1, true, CompilationMode::CheapMachineCode},
   };
   for (const Case& c : cases) {
      ScopedSetting<InitialCompilationMode> initial(initialCompilationMode, c.setting);
      hints.executionUnitCount = c.units;
      AdaptivePlanBackend backend(scheduler, &hints, {}, c.spooling);
      std::string dump;
      backend.compile(sample.unit.ir, {sample.unit.function}, &dump);
      Lambda lambda = backend.getFunction(sample.unit.function);
      EXPECT_EQ(backend.getCompilationMode(lambda), c.expected) << c.units;
      EXPECT_EQ(dump.rfind("initial compilation\n----------------------\n\n", 0), 0u);
      EXPECT_EQ(backend.getMaxStackSize().has_value(), c.expected != CompilationMode::VMCode);
      runOnVMThread([&] { EXPECT_EQ(callInt64(lambda, 6), 720); });
   }
}

TEST(AdaptivePlanBackendTest, ACancelledUpgradeKeepsTheOldCodeAndStillCounts) {
   VMStartedPlan plan;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   const void* before = lambda.getHolder()->entry.load();

   TransactionBase transaction(nullptr);
   CurrentTransaction current(transaction);
   transaction.setCanceledState(1);
   backend.upgradeTo(lambda, CompilationMode::OptimizedMachineCode);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);
   EXPECT_EQ(lambda.getHolder()->entry.load(), before);
   EXPECT_GT(transaction.compileNanosTotal.load(), 0u);
   EXPECT_EQ(transaction.compileNanosTotal.load(), transaction.compileNanosOptimized.load());
   EXPECT_EQ(transaction.expectedCompileMillisOptimized.load(), 2u);

   transaction.canceledState.store(0);
   backend.upgradeTo(lambda, CompilationMode::CheapMachineCode);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::CheapMachineCode);
   EXPECT_GT(transaction.compileNanosCheap.load(), 0u);
   EXPECT_EQ(transaction.expectedCompileMillisCheap.load(), 1u);
   runOnVMThread([&] { EXPECT_EQ(callInt64(lambda, 4), 24); });
}

// A tracking record with one slot that ran in VM code: 1000 rows in 1 ms over 10 calls, no total.
struct alignas(64) TrackedRecord {
   TrackedRecord(Lambda& lambda, AdaptivePlanBackend& backend, Timestamp start) {
      record.lambda = &lambda;
      record.holder = lambda.getHolder();
      record.totalWork = 0;
      record.slotCount = 1;
      record.start = start;
      record.lastEvaluation = 0;
      record.backend = &backend;
      slot.mode = 0;
      slot.modeWork = 1000;
      slot.modeCalls = 10;
      slot.modeDuration = 1000;
      slot.localWork = 1000;
   }
   LambdaProgressTracking::WorkRecord record{};
   LambdaProgressTracking::Slot slot{};
};

TEST(AdaptivePlanBackendTest, EvaluationsAreThrottledAndUpgradeOnTheCallingThread) {
   VMStartedPlan plan;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   const Timestamp start(1000000000);
   TrackedRecord tracked(lambda, backend, start);
   ASSERT_EQ(&tracked.record.slot(0), &tracked.slot);

   TransactionBase transaction(nullptr);
   CurrentTransaction current(transaction);

   // Less than 1 ms after the start: nothing, not even the time of the evaluation.
   backend.onWorkUnitFinished(tracked.record, start + std::chrono::microseconds(999));
   EXPECT_EQ(tracked.record.lastEvaluation, 0);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);

   // Without a total the remaining work is unbounded: one evaluating thread goes straight to
   // optimised code and counts the estimate.
   const Timestamp later = start + std::chrono::milliseconds(10);
   backend.onWorkUnitFinished(tracked.record, later);
   EXPECT_EQ(tracked.record.lastEvaluation, later.nanoseconds());
   EXPECT_FALSE(tracked.record.evaluating.load());
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::OptimizedMachineCode);
   EXPECT_GT(transaction.estimatedExecutionMillisOptimized.load(), 0u);
   EXPECT_GT(transaction.compileNanosOptimized.load(), 0u);
   runOnVMThread([&] { EXPECT_EQ(callInt64(lambda, 3), 6); });

   // Within 1 ms of the last evaluation: skipped.
   backend.onWorkUnitFinished(tracked.record, later + std::chrono::microseconds(500));
   EXPECT_EQ(tracked.record.lastEvaluation, later.nanoseconds());
}

TEST(AdaptivePlanBackendTest, AnEvaluationWithAnotherInProgressDoesNothing) {
   VMStartedPlan plan;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   const Timestamp start(1000000000);
   TrackedRecord tracked(lambda, backend, start);
   tracked.record.evaluating.store(true);
   backend.onWorkUnitFinished(tracked.record, start + std::chrono::milliseconds(10));
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);
   EXPECT_TRUE(tracked.record.evaluating.load());
}

TEST(AdaptivePlanBackendTest, TheVMTimeOfEarlierDrivesPaysForTheFirstCompileEstimateItReaches) {
   // 100 instructions: cheap 3.5 ms, optimised 6.5 ms.
   struct Case {
      uint64_t vmMicros;
      CompilationMode expected;
   } cases[] = {{0, CompilationMode::VMCode},
                {3499, CompilationMode::VMCode},
                {3500, CompilationMode::CheapMachineCode},
                {6499, CompilationMode::CheapMachineCode},
                {6500, CompilationMode::OptimizedMachineCode},
                {100000000, CompilationMode::OptimizedMachineCode}};
   for (auto [vmMicros, expected] : cases) EXPECT_EQ(pickModeEarnedByEarlierDrives(100, vmMicros), expected) << vmMicros;
}

TEST(AdaptivePlanBackendTest, TheCheapTimeOfEarlierDrivesEarnsOptimisedCodeOnceItsSavingPaysTheCompile) {
   // 100 instructions: optimised 6.5 ms, which a third of the time in cheap code saves from 19.5 ms on.
   struct Case {
      uint64_t cheapMicros;
      bool earned;
   } cases[] = {{0, false}, {19499, false}, {19500, true}, {100000000, true}};
   for (auto [cheapMicros, earned] : cases) EXPECT_EQ(optimizedEarnedByCheapDrives(100, cheapMicros), earned) << cheapMicros;
}

TEST(AdaptivePlanBackendTest, CheapDrivesTooShortToUpgradeAddUpUntilAJobCompilesOptimised) {
   VMStartedPlan plan;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   const Timestamp start(1000000000);
   TransactionBase transaction(nullptr);
   CurrentTransaction current(transaction);
   backend.upgradeTo(lambda, CompilationMode::CheapMachineCode);
   ASSERT_EQ(backend.getCompilationMode(lambda), CompilationMode::CheapMachineCode);
   const uint64_t compiledInPlace = transaction.compileNanosTotal.load();
   const Timestamp early = start + std::chrono::microseconds(999);
   auto cheapDrive = [&](uint64_t micros) {
      TrackedRecord drive(lambda, backend, start);
      drive.slot.mode = static_cast<int32_t>(CompilationMode::CheapMachineCode);
      drive.slot.modeDuration = micros;
      backend.onTrackingFinished(drive.record);
   };

   // Time in VM code counts toward nothing once the lambda runs cheap code, and 2 us in cheap code save less
   // than any compilation takes.
   TrackedRecord vm(lambda, backend, start);
   vm.slot.modeDuration = 100000000;
   backend.onTrackingFinished(vm.record);
   cheapDrive(1);
   cheapDrive(1);
   TrackedRecord next(lambda, backend, start);
   next.slot.mode = static_cast<int32_t>(CompilationMode::CheapMachineCode);
   backend.onWorkUnitFinished(next.record, early);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::CheapMachineCode);
   EXPECT_EQ(plan.scheduler.queuedJobs(), 0u);

   // 100 s in cheap code over the earlier drives: the drive's end schedules one job, and the units of the next
   // drive go on in cheap code meanwhile without asking for another or compiling themselves.
   cheapDrive(100000000);
   EXPECT_EQ(plan.scheduler.queuedJobs(), 1u);
   backend.onWorkUnitFinished(next.record, early);
   backend.onWorkUnitFinished(next.record, early);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::CheapMachineCode);
   EXPECT_EQ(plan.scheduler.queuedJobs(), 1u);
   EXPECT_FALSE(next.record.evaluating.load());
   plan.scheduler.runQueuedJobs();
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::OptimizedMachineCode);
   // The drive's transaction is not charged with the job's compilation.
   EXPECT_EQ(transaction.compileNanosTotal.load(), compiledInPlace);
   runOnVMThread([&] { EXPECT_EQ(callInt64(lambda, 3), 6); });
}

TEST(AdaptivePlanBackendTest, DrivesTooShortToUpgradeAddUpUntilAJobCompiles) {
   VMStartedPlan plan;
   AdaptivePlanBackend& backend = plan.backend;
   Lambda lambda = plan.lambda;
   const Timestamp start(1000000000);
   TransactionBase transaction(nullptr);
   CurrentTransaction current(transaction);
   // Every unit finishes within the first millisecond of its drive, where a drive is never weighed on its own.
   const Timestamp early = start + std::chrono::microseconds(999);

   // A drive of 1 us in VM code, then one as long in machine code: neither pays for a compilation.
   TrackedRecord first(lambda, backend, start);
   first.slot.modeDuration = 1;
   backend.onTrackingFinished(first.record);
   TrackedRecord compiled(lambda, backend, start);
   compiled.slot.mode = static_cast<int32_t>(CompilationMode::CheapMachineCode);
   compiled.slot.modeDuration = 100000000;
   backend.onTrackingFinished(compiled.record);
   TrackedRecord second(lambda, backend, start);
   backend.onWorkUnitFinished(second.record, early);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);
   EXPECT_EQ(plan.scheduler.queuedJobs(), 0u);

   // 100 s in VM code over the earlier drives: a job compiles optimised code, while a unit of the next drive
   // (also one whose record another worker is evaluating) goes on in VM code and leaves the record as it was.
   second.slot.modeDuration = 100000000;
   backend.onTrackingFinished(second.record);
   EXPECT_EQ(plan.scheduler.queuedJobs(), 1u);
   TrackedRecord third(lambda, backend, start);
   backend.onWorkUnitFinished(third.record, early);
   third.record.evaluating.store(true);
   backend.onWorkUnitFinished(third.record, early);
   EXPECT_TRUE(third.record.evaluating.load());
   EXPECT_EQ(third.record.lastEvaluation, 0);
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::VMCode);
   EXPECT_EQ(plan.scheduler.queuedJobs(), 1u);
   plan.scheduler.runQueuedJobs();
   EXPECT_EQ(backend.getCompilationMode(lambda), CompilationMode::OptimizedMachineCode);
   EXPECT_EQ(transaction.compileNanosTotal.load(), 0u);
   runOnVMThread([&] { EXPECT_EQ(callInt64(lambda, 3), 6); });
}

TEST(AdaptivePlanBackendTest, AJobThatOutlivesItsBackendDoesNothingAndABackendWaitsForItsRunningJob) {
   // A job left queued when its plan goes finds the backend closed.
   auto scheduler = std::make_unique<IdleScheduler>();
   {
      ScopedSetting<InitialCompilationMode> initial{initialCompilationMode, InitialCompilationMode::VMCode};
      Factorial sample;
      AdaptivePlanBackend backend{*scheduler, nullptr, {}, false};
      backend.compile(sample.unit.ir, {sample.unit.function}, nullptr);
      // Two calls whose work reaches the threshold only together.
      for (int call = 0; call < 2; ++call) backend.upgradeUsingAddedWork(backend.getFunction(sample.unit.function), 9, 10, 100);
      ASSERT_EQ(scheduler->queuedJobs(), 1u);
   }
   scheduler->runQueuedJobs();

   // A job under way when its plan goes: the backend's end waits for it, whichever of the two begins first.
   for (int round = 0; round < 20; ++round) {
      ScopedSetting<InitialCompilationMode> initial{initialCompilationMode, InitialCompilationMode::VMCode};
      Factorial sample;
      auto backend = std::make_unique<AdaptivePlanBackend>(*scheduler, nullptr, AdaptivePlanBackend::CancellationCheck{}, false);
      backend->compile(sample.unit.ir, {sample.unit.function}, nullptr);
      Lambda lambda = backend->getFunction(sample.unit.function);
      for (int call = 0; call < 2; ++call) backend->upgradeUsingAddedWork(lambda, 99, 10, 100);
      ASSERT_EQ(scheduler->queuedJobs(), 1u);
      std::jthread jobs([&] { scheduler->runQueuedJobs(); });
      if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
      backend.reset();
   }
}

TEST(AdaptivePlanBackendTest, TheUpgradeRecordsNameTheCompiledDependencies) {
   norda::test::LogCapture capture;
   ScopedSetting<InitialCompilationMode> initial(initialCompilationMode, InitialCompilationMode::VMCode);
   ScopedSetting<bool> logging(logAdaptiveCompilation, true);
   // f depends on g for its compilation; g is registered too.
   Factorial sample;
   IRCodegen& ir = sample.unit.ir;
   IRFunction g = ir.defineFunction("g", Type::Int64, std::vector<ParameterInfo>{{"v", Type::Int64, 1}});
   ir.currentBlock = ir.createBlock("entry", g);
   ir.ret(ir.getArgument(0));
   ir.currentBlock = sample.unit.entry;
   ir.addDependency(g);
   IdleScheduler scheduler;
   AdaptivePlanBackend backend(scheduler, nullptr, {}, false);
   backend.compile(ir, {sample.unit.function, g}, nullptr);
   Lambda f = backend.getFunction(sample.unit.function);
   backend.upgradeUsingThreshold(f, 50, 10, 100);
   EXPECT_EQ(backend.getCompilationMode(backend.getFunction(g)), CompilationMode::CheapMachineCode);
   // g alone: no dependencies to name.
   backend.upgradeTo(backend.getFunction(g), CompilationMode::OptimizedMachineCode);

   EXPECT_EQ(capture.only("compilation-mode")->findChild("v").findChild("picked-compilation-mode").readString(), "VMCode");
   auto threshold = capture.only("adaptc-upgrade-using-threshold");
   EXPECT_EQ(threshold->findChild("v").findChild("requested-mode").readString(), "CheapMachineCode");
   auto compilations = capture.records("adaptc-compilation");
   ASSERT_EQ(compilations.size(), 2u);
   const JSONNode& first = compilations[0]->findChild("v");
   EXPECT_EQ(first.findChild("lambda-func").readString(), ir.function(sample.unit.function).name);
   EXPECT_FALSE(first.findChild("cancelled").readBool());
   const JSONNode& dependencies = first.findChild("compiled-dependencies");
   ASSERT_NE(dependencies.firstChild, nullptr);
   EXPECT_EQ(dependencies.firstChild->readString(), ir.function(g).name);
   EXPECT_EQ(compilations[1]->findChild("v").tryFindChild("compiled-dependencies"), nullptr);
}

}
}
