// Tests of the resource manager link: enabling, memory limits, CPU and memory reclaim, the reset thread, termination in child processes.
#include "infra/net/SRMGuard.hpp"

#include "infra/parallel/ResourceManager.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/net/NetTestSupport.hpp"
#include "test/infra/osdep/SanitizerTestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {
namespace {

using namespace std::chrono_literals;
using server::QueryCanceller;
using server::SRMGuard;

// Drives the guard through a scheduler and a query canceller written for these tests, then
// compares what the two were told with the log records the guard wrote. Enabling and the memory
// limits come from static functions of the settings, so tables of cases check them without
// building a guard. The other tests change the settings, build a guard, call its reclaim methods
// and let its scope end. The resource manager exists once per process, so a guard has to be
// destroyed before another can be built. Termination ends the process and therefore runs in child
// processes.
constexpr uint64_t GiB = 1ull << 30;

// Only the task-thread limit is real: halving and restoring it is what the guard does to a scheduler.
class LimitScheduler final : public Scheduler {
   public:
   // The limit starts at the configured count, so a test can tell "never halved" from "halved and
   // restored" only by the log records.
   explicit LimitScheduler(unsigned configured) : configured(configured), limit(configured) {}

   // One slot more than the configured threads: a record that reported slots as its
   // task-thread-count would show 9 instead of 8 and fail the tests below.
   unsigned getTaskSlotCount() override { return configured + 1; }
   unsigned getTaskThreadLimit() override { return limit.load(); }
   // An empty optional means "back to the configured count", a number is stored unchanged. With 8
   // configured, 4 gives 4 and an empty value gives 8 again.
   void setTaskThreadLimit(std::optional<unsigned> newLimit) override { limit.store(newLimit.value_or(configured)); }

   std::unique_ptr<Job> allocateJob() override { return nullptr; }
   // The job is taken over and destroyed unrun at the end of the call.
   void scheduleJob(std::unique_ptr<Job>) override {}
   void runJob(std::unique_ptr<Job>) override {}
   // Hands the task straight back without running it, as joinTask does, so a caller must not wait
   // for it to finish.
   std::shared_ptr<Task> addTask(std::shared_ptr<Task> task) override { return task; }
   std::shared_ptr<Task> joinTask(std::shared_ptr<Task> task) override { return task; }
   void joinWorkerThreads() override {}
   Timestamp getLastActivity() override { return Timestamp(0); }
   void recordActivity() override {}
   bool checkStarvationAndSpawnWorker() override { return false; }
   // There is no manager to return a reference to, so a call ends the test process at once instead
   // of going on with a made-up object.
   scheduler::PreemptionManager& getPreemptionManager() override { std::abort(); }
   double getLoad() override { return 0; }
   std::vector<ThreadInformation> enumerateThreads() override { return {}; }
   std::shared_ptr<Task> suspendCurrentTask() override { return {}; }
   void resumeTask(std::shared_ptr<Task>&&) override {}

   private:
   unsigned configured;
   // Atomic because the guard's reset thread restores the limit while the test thread may be
   // reading it.
   std::atomic<unsigned> limit;
};

// Records each limit it is asked to apply and answers with results the test sets. The guard works
// on the test's own object, so a result changed between two reclaim calls counts for the second
// one. The lists have no lock: reclaim has to be called on the thread that reads them.
class FakeCanceller final : public QueryCanceller {
   public:
   // The returned count steers reclaimCpu: with 0 the guard goes on to halve the thread limit,
   // with more it leaves the scheduler alone.
   unsigned cancelLongRunningQueries(std::chrono::milliseconds limit) override {
      timeLimits.push_back(limit);
      return longRunning;
   }
   MemoryCancellation cancelMemoryIntensiveQueries(uint64_t limitBytes) override {
      memoryLimits.push_back(limitBytes);
      return memoryIntensive;
   }

   unsigned longRunning = 0;
   // Two numbers, the queries cancelled and the bytes this freed; {3, 5000} shows up in the record
   // as 3 queries and 5000 bytes.
   MemoryCancellation memoryIntensive;
   std::vector<std::chrono::milliseconds> timeLimits;
   std::vector<uint64_t> memoryLimits;
};

// Both governors off, so the resource manager opens no socket and runs no check thread.
struct QuietManager {
   // Has to be declared before the guard in every test: locals are destroyed in reverse order, so
   // the governors stay off until the guard and its manager are gone.
   ScopedSetting<bool> cpu{srmCpuLimitEnabled, false};
   ScopedSetting<bool> memory{srmMemoryLimitEnabled, false};
};

// For whole numbers below the record's "v" object. The times are fractional seconds and are read
// with readDouble where they are checked.
int64_t field(const JSONNode& record, const char* key) { return record.findChild("v").findChild(key).readInt(); }

struct EnabledCase {
   const char* name;
   bool enabled;
   bool cpu;
   bool memory;
   bool expected;
};
// GoogleTest finds this overload through the namespace of the type and prints the case name in
// failures; without it the raw bytes of the struct would be shown.
void PrintTo(const EnabledCase& c, std::ostream* out) { *out << c.name; }

class SRMEnabled : public testing::TestWithParam<EnabledCase> {};

// The result is the flag and at least one governor: both governors without the flag give false,
// and so does the flag without a governor.
TEST_P(SRMEnabled, NeedsTheFlagAndOneGovernor) {
   const auto& c = GetParam();
   ScopedSetting<bool> enabled(srmEnabled, c.enabled);
   ScopedSetting<bool> cpu(srmCpuLimitEnabled, c.cpu);
   ScopedSetting<bool> memory(srmMemoryLimitEnabled, c.memory);
   EXPECT_EQ(SRMGuard::isEnabled(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(SRMGuard, SRMEnabled,
   testing::Values(EnabledCase{"Off", false, true, true, false}, EnabledCase{"BothGovernorsOff", true, false, false, false},
      EnabledCase{"CpuOnly", true, true, false, true}, EnabledCase{"MemoryOnly", true, false, true, true},
      EnabledCase{"Both", true, true, true, true}),
   [](const testing::TestParamInfo<EnabledCase>& info) { return std::string(info.param.name); });

// Sets nothing itself, so it holds only while the other tests put the settings back at their end.
TEST(SRMGuard, DisabledByDefault) { EXPECT_FALSE(SRMGuard::isEnabled()); }

struct LimitCase {
   const char* name;
   // Both limits are in GiB, and 0 means not configured: the guard then works one out from the
   // machine's memory, with 16 GiB as the least.
   unsigned perProcessGb;
   unsigned allProcessesGb;
   // Percentage added on top of the per-process limit; values above 100 count as 100.
   unsigned additional;
   // 0 makes the 16 GiB minimum win over the machine's memory.
   double fraction;
   // Expected results in bytes, with the additional share contained in the per-process one only.
   uint64_t process;
   uint64_t allProcesses;
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class SRMMemoryLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(SRMMemoryLimit, FromTheSettings) {
   const auto& c = GetParam();
   ScopedSetting<unsigned> perProcess(srmMemoryLimitPerProcessGb, c.perProcessGb);
   ScopedSetting<unsigned> allProcesses(srmMemoryLimitAllProcessesGb, c.allProcessesGb);
   ScopedSetting<unsigned> additional(srmNordaAdditionalMemoryLimitPercentage, c.additional);
   ScopedSetting<double> fraction(srmDecimalForPolicy, c.fraction);
   // The same fraction feeds both policies, so a case with 0 takes the machine's memory out of
   // both results and gives the same numbers on every machine.
   ScopedSetting<double> fractionAll(srmDecimalForPolicyAllProcesses, c.fraction);
   EXPECT_EQ(SRMGuard::computeProcessMemoryLimit(), c.process);
   EXPECT_EQ(SRMGuard::computeAllProcessesMemoryLimit(), c.allProcesses);
}

// 20 GiB plus 20 percent is 24 GiB, or 25769803776 bytes, while the 3 GiB for all processes gets
// no share. The 16 GiB minimum plus 20 percent is 20615843020.8, cut to a whole byte. 250 percent
// counts as 100, so 20 GiB doubles to 40. In the last case, limit times 7 no longer fits 64 bits
// and the odd result is not representable as a double, so neither a plain product nor floating
// point gives the expected number.
INSTANTIATE_TEST_SUITE_P(SRMGuard, SRMMemoryLimit,
   testing::Values(LimitCase{"Configured20GbPlus20Percent", 20, 3, 20, 0.7, 25769803776ull, 3 * GiB},
      LimitCase{"MinimumWinsPlus20Percent", 0, 0, 20, 0.0, 20615843020ull, 16 * GiB},
      LimitCase{"AdditionalShareCappedAt100", 20, 5, 250, 0.7, 40 * GiB, 5 * GiB},
      LimitCase{"NoAdditionalShare", 7, 0, 0, 0.0, 7 * GiB, 16 * GiB},
      LimitCase{"LargeLimitShareIsExact", 4294967295u, 1, 7, 0.7, 4934504038568401305ull, 1 * GiB}),
   [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// One second itself is accepted, so the lower bound is inclusive, and 1500ms shows that fractions
// of a second survive. Refusal is reported through the result and throws nothing, for a value out
// of range as for text that is no duration.
TEST(SRMGuard, CheckIntervalBelowOneSecondIsRefused) {
   const auto& interpreter = srmCheckInterval.getInterpreter();
   EXPECT_FALSE(interpreter.interpret("999ms").isSuccess());
   EXPECT_FALSE(interpreter.interpret("0").isSuccess());
   auto second = interpreter.interpret("1s");
   ASSERT_TRUE(second.isSuccess());
   EXPECT_EQ(second.value, 1000ms);
   auto longer = interpreter.interpret("1500ms");
   ASSERT_TRUE(longer.isSuccess());
   EXPECT_EQ(longer.value, 1500ms);
   EXPECT_FALSE(interpreter.interpret("soon").isSuccess());
}

// Reads the settings untouched; other tests in this file rest on defaults too, such as the 60
// second query limit and the 3600 second reset time of the CPU cases.
TEST(SRMGuard, SettingDefaultsAndOptions) {
   EXPECT_EQ(srmResourceManagerPort.get(), 2233);
   EXPECT_EQ(srmCheckInterval.get(), 1000ms);
   // 10 MiB. The suffix in "20m" is binary as well: 20 times 1048576 bytes.
   EXPECT_EQ(srmQueryMemoryLimit.get(), 10485760ull);
   EXPECT_EQ(srmQueryMemoryLimit.getInterpreter().interpret("20m").value, 20ull << 20);
   EXPECT_TRUE(srmTerminateTimeout.getOptions().has(SettingOptions::Mutable));
   EXPECT_TRUE(srmCpuLimitUseAverage.getOptions().has(SettingOptions::Public));
   EXPECT_TRUE(srmMinimumLoggingInterval.getOptions().has(SettingOptions::Public));
   EXPECT_TRUE(srmDetailedLogging.getOptions().has(SettingOptions::Public));
}

// The inner block ends the guard's life before the last checks, because the manager has to
// disappear with it.
TEST(SRMGuard, StartsAndStopsTheResourceManagerWithItsFunctions) {
   QuietManager quiet;
   LimitScheduler scheduler(8);
   FakeCanceller canceller;
   std::vector<std::string> messages;
   {
      ScopedSetting<unsigned> perProcess(srmMemoryLimitPerProcessGb, 20);
      SRMGuard guard(canceller, scheduler, {});
      // The additional share is not set here, so its default of 20 percent turns the 20 GiB into
      // 24.
      EXPECT_EQ(guard.memoryLimit, 25769803776ull);
      ASSERT_NE(GetResourceManager(), nullptr);
      // The resource manager's own registries reach the guard.
      auto log = [&](const std::string& message) { messages.push_back(message); };
      // Goes through the manager's registry instead of calling the guard, which proves that the
      // function was registered and is bound to this guard.
      EXPECT_TRUE(GetResourceManager()->GetCpuReclaimRegistry().Run(log));
      EXPECT_TRUE(GetResourceManager()->GetMemoryReclaimRegistry().Run(log));
      // One entry in each list after both runs: each registry holds its own function once and does
      // not call the other's.
      EXPECT_EQ(canceller.timeLimits.size(), 1u);
      EXPECT_EQ(canceller.memoryLimits.size(), 1u);
   }
   EXPECT_EQ(GetResourceManager(), nullptr);
   // The manager logs through the callback handed to Run, and the message contains the name under
   // which the guard registered its function.
   EXPECT_NE(std::find(messages.begin(), messages.end(), "Resource Manager: Calling reclaim function named: ReclaimCpuFunction"),
      messages.end());
}

TEST(SRMGuard, ASecondGuardFailsWithoutLeavingAnythingBehind) {
   QuietManager quiet;
   LimitScheduler scheduler(4);
   FakeCanceller canceller;
   SRMGuard first(canceller, scheduler, {});
   // The constructor must fail without undoing anything that belongs to the first guard. Clean-up
   // that removed functions by name or deleted the manager would show in the checks that follow.
   EXPECT_THROW(SRMGuard(canceller, scheduler, {}), RuntimeException);
   // The manager and the functions of the first guard are untouched.
   ASSERT_NE(GetResourceManager(), nullptr);
   EXPECT_TRUE(GetResourceManager()->GetCpuReclaimRegistry().Run([](const std::string&) {}));
   // Exactly one call: the failed guard has left no second function in the registry.
   EXPECT_EQ(canceller.timeLimits.size(), 1u);
}

struct CpuCase {
   const char* name;
   unsigned configured;
   // What the canceller reports for each request; anything above 0 keeps the thread limit as it
   // is.
   unsigned canceled;
   // Requests made before the one that is checked.
   int earlierRequests;
   // Expected limit after the last request.
   unsigned limit;
   // Seconds until the reset, as the record gives them.
   double resetTime;
};
void PrintTo(const CpuCase& c, std::ostream* out) { *out << c.name; }

class SRMReclaimCpu : public testing::TestWithParam<CpuCase> {};

// Checks only the record of the last request, the one made after the earlier ones have already
// changed the scheduler.
TEST_P(SRMReclaimCpu, HalvesOnceAndRestartsTheCountdown) {
   const auto& c = GetParam();
   QuietManager quiet;
   LimitScheduler scheduler(c.configured);
   FakeCanceller canceller;
   canceller.longRunning = c.canceled;
   LogCapture capture;
   SRMGuard guard(canceller, scheduler, {});
   // Runs one time more than earlierRequests, so 0 still makes the request under test.
   for (int i = 0; i <= c.earlierRequests; ++i) guard.reclaimCpu();
   EXPECT_EQ(scheduler.getTaskThreadLimit(), c.limit);
   auto records = capture.records("srm-reclaim-cpu");
   ASSERT_EQ(records.size(), size_t(c.earlierRequests + 1));
   const JSONNode& last = *records.back();
   EXPECT_EQ(field(last, "long-running-queries-canceled"), c.canceled);
   // The count stays at the configured threads while the limit beside it drops, so a record shows
   // both what is normal and what is in force.
   EXPECT_EQ(field(last, "task-thread-count"), c.configured);
   EXPECT_EQ(field(last, "task-thread-limit"), c.limit);
   EXPECT_DOUBLE_EQ(last.findChild("v").findChild("task-thread-reset-time").readDouble(), c.resetTime);
   EXPECT_DOUBLE_EQ(last.findChild("v").findChild("time-limit").readDouble(), 60.0);
   // The canceller receives milliseconds, the record above gives the same limit in seconds.
   EXPECT_EQ(canceller.timeLimits.back(), 60000ms);
}

// With 8 threads a second request still finds 4, not 2, and the countdown is back at the full 3600
// seconds. One thread cannot be halved and stays at 1, yet the countdown starts. Two cancelled
// queries leave 8 threads and a reset time of 0, as nothing has to be restored.
INSTANTIATE_TEST_SUITE_P(SRMGuard, SRMReclaimCpu,
   testing::Values(CpuCase{"EightThreadsHalved", 8, 0, 0, 4, 3600}, CpuCase{"NotHalvedTwice", 8, 0, 1, 4, 3600},
      CpuCase{"OneThreadStays", 1, 0, 0, 1, 3600}, CpuCase{"CanceledQueriesChangeNothing", 8, 2, 0, 8, 0}),
   [](const testing::TestParamInfo<CpuCase>& info) { return std::string(info.param.name); });

class SRMResetTime : public testing::TestWithParam<std::chrono::milliseconds> {};

// Any reset time, also one below a second, restores the halved limit; the record gives it exactly.
TEST_P(SRMResetTime, ResetThreadRestoresTheLimit) {
   QuietManager quiet;
   ScopedSetting<std::chrono::milliseconds> reset(srmResetTime, GetParam());
   LimitScheduler scheduler(8);
   FakeCanceller canceller;
   LogCapture capture;
   SRMGuard guard(canceller, scheduler, {});
   guard.reclaimCpu();
   // No check of the halved limit here: with a reset time of 0ms the reset thread may already have
   // restored it when reclaimCpu returns.
   EXPECT_DOUBLE_EQ(capture.only("srm-reclaim-cpu")->findChild("v").findChild("task-thread-reset-time").readDouble(),
      std::chrono::duration<double>(GetParam()).count());
   // The limit is set before its record is written: wait for the record.
   ASSERT_TRUE(waitUntil([&] { return !capture.records("srm-reset-task-thread-limit").empty(); }));
   EXPECT_EQ(scheduler.getTaskThreadLimit(), 8u);
   auto restored = capture.only("srm-reset-task-thread-limit");
   EXPECT_EQ(field(*restored, "task-thread-count"), 8);
   EXPECT_EQ(field(*restored, "task-thread-limit"), 8);
}

// 1999ms must be recorded as 1.999 and 500ms as 0.5, so rounding to whole seconds would fail; 0ms
// means restore at once, not never.
INSTANTIATE_TEST_SUITE_P(SRMGuard, SRMResetTime, testing::Values(1999ms, 500ms, 0ms),
   [](const testing::TestParamInfo<std::chrono::milliseconds>& info) { return std::to_string(info.param.count()) + "ms"; });

TEST(SRMGuard, ReclaimMemoryEmptiesEveryCacheInOrder) {
   QuietManager quiet;
   ScopedSetting<unsigned long long> queryLimit(srmQueryMemoryLimit, 4096ull);
   LimitScheduler scheduler(2);
   FakeCanceller canceller;
   // No query is cancelled in the first request, and the caches are emptied all the same; the
   // second one shows that cancelled queries do not spare them either.
   canceller.memoryIntensive = {0, 0};
   std::vector<int> order;
   LogCapture capture;
   SRMGuard guard(canceller, scheduler,
      {[&]() -> uint64_t {
          order.push_back(1);
          return 100;
       },
         [&]() -> uint64_t {
            order.push_back(2);
            return 23;
         }});
   guard.reclaimMemory();
   canceller.memoryIntensive = {3, 5000};
   guard.reclaimMemory();
   // Each request calls both functions again, in the order in which they were given to the
   // constructor.
   EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
   EXPECT_EQ(canceller.memoryLimits, (std::vector<uint64_t>{4096, 4096}));
   auto records = capture.records("srm-reclaim-memory");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_EQ(field(*records[0], "memory-limit"), 4096);
   EXPECT_EQ(field(*records[0], "memory-intensive-queries-canceled"), 0);
   // Sum over the caches, 100 + 23; bytes freed by cancelled queries are kept apart in
   // memory-reclaimed-queries.
   EXPECT_EQ(field(*records[0], "memory-reclaimed-caches"), 123);
   EXPECT_EQ(field(*records[1], "memory-intensive-queries-canceled"), 3);
   EXPECT_EQ(field(*records[1], "memory-reclaimed-queries"), 5000);
}

// The guard must let the exception through to its caller, and must cancel before it touches the
// scheduler.
TEST(SRMGuard, FailuresOfTheCancellationPropagate) {
   struct Failing final : QueryCanceller {
      unsigned cancelLongRunningQueries(std::chrono::milliseconds) override {
         throw RuntimeException(makeSqlstate("57014"), LocalizedString("test", "cancel failed"));
      }
      MemoryCancellation cancelMemoryIntensiveQueries(uint64_t) override {
         throw RuntimeException(makeSqlstate("57014"), LocalizedString("test", "cancel failed"));
      }
   } failing;
   QuietManager quiet;
   LimitScheduler scheduler(8);
   SRMGuard guard(failing, scheduler, {});
   EXPECT_THROW(guard.reclaimCpu(), RuntimeException);
   EXPECT_THROW(guard.reclaimMemory(), RuntimeException);
   // Still 8: a failed cancellation is not taken for "nothing was cancelled", which would have
   // halved the limit.
   EXPECT_EQ(scheduler.getTaskThreadLimit(), 8u);
}

// Static, so a message can be logged without a guard or a manager.
TEST(SRMGuard, LogInternalWritesTheMessage) {
   LogCapture capture;
   SRMGuard::logInternal("Resource Manager: hello");
   EXPECT_EQ(capture.only("srm-internal")->findChild("v").findChild("msg").readString(), "Resource Manager: hello");
}

// Termination runs in death-test children: the kill timer and SIGINT end the process.
class SRMTermination : public testing::Test {
   protected:
   // In this style GoogleTest starts the test program anew for each child, which runs the test
   // body from its beginning up to the death statement. The child thus has no locks held by
   // threads that a plain fork would not have copied. GoogleTest puts the flag back after each
   // test.
   void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The child restores the default action for SIGINT, so the signal itself kills it. If no signal
// were sent, the statement would return and the test would fail.
TEST_F(SRMTermination, SigintStartsTheGracefulShutdown) {
   EXPECT_EXIT(
      {
         std::signal(SIGINT, SIG_DFL);
         SRMGuard::requestTermination(false, "above the limit");
      },
      testing::KilledBySignal(SIGINT), "");
}

TEST_F(SRMTermination, KillTimerEndsASlowShutdownWithExitCodeOne) {
   // The child runs this line as well, so the short timeout applies there.
   ScopedSetting<std::chrono::milliseconds> timeout(srmTerminateTimeout, 50ms);
   EXPECT_EXIT(
      {
         // Stands for a graceful shutdown that takes longer than the timeout.
         std::signal(SIGINT, SIG_IGN);
         SRMGuard::requestTermination(false, "above the limit");
         for (;;) pause();
      },
      testing::ExitedWithCode(1), "srm-terminate-forcefully");
}

// Death by SIGINT shows that the shutdown still follows when a dump is asked for.
TEST_F(SRMTermination, WritesTheDumpFirst) {
   // The full dump covers all mapped memory, which the address sanitizer's shadow makes terabytes large.
   if (test::underAddressSanitizer) GTEST_SKIP() << "a full dump is not made under the address sanitizer";
   // A forked child without re-execution, so that it sees this directory.
   GTEST_FLAG_SET(death_test_style, "fast");
   // A restarted child would create a directory of its own, and the parent would look for the dump
   // in the wrong one.
   TemporaryDirectory directory;
   EXPECT_EXIT(
      {
         std::signal(SIGINT, SIG_DFL);
         if (chdir(directory.path.c_str()) != 0) std::_Exit(3);
         SRMGuard::requestTermination(true, "above the limit");
      },
      testing::KilledBySignal(SIGINT), "");
   // The signal has ended the child, so the file must have been written before it. The child
   // changed only its own working directory, and being killed it ran no destructors, so the
   // directory is still here for the parent.
   EXPECT_TRUE(boost::filesystem::exists(directory.path / "norda-coredump.dmp"));
}

}
}
