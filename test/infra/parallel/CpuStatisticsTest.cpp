// Tests of the CPU samplers: machine load arithmetic, process shares, process liveness and clock limits.
#include "infra/parallel/CpuStatistics.hpp"

#include "test/infra/util/FreshProcessTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// Declared at global scope because inside the namespace it would name a different variable from
// the C library's environment, which posix_spawnp needs below.
extern char** environ;

namespace norda {
namespace {

namespace fs = boost::filesystem;

class ScratchDirectory {
   public:
   ScratchDirectory() : path(fs::temp_directory_path() / fs::unique_path("norda-cpu-%%%%-%%%%-%%%%")) {
      fs::create_directories(path);
   }
   // The error_code overload keeps a failed removal from throwing out of the destructor.
   ~ScratchDirectory() {
      boost::system::error_code ignored;
      fs::remove_all(path, ignored);
   }
   // A copy would remove the directory while the other object still uses it.
   ScratchDirectory(const ScratchDirectory&) = delete;
   ScratchDirectory& operator=(const ScratchDirectory&) = delete;

   // Creates missing parent directories, so a name may hold several levels, such as "cpu0/online".
   // The temporary stream closes at the end of its statement, so the content is on file before the
   // path is returned. An existing file is replaced.
   fs::path write(const fs::path& name, const std::string& content) const {
      fs::create_directories((path / name).parent_path());
      std::ofstream((path / name).string()) << content;
      return path / name;
   }

   fs::path path;
};

// A line of /proc/stat whose times add up to total ticks with idle + iowait = idle ticks.
std::string statLine(uint64_t busy, uint64_t idle) {
   // Busy ticks go into the first column and idle ticks into the fourth, so statLine(200, 800)
   // means 200 of 1000 ticks busy. The cpu0 line has other figures, which would spoil the result
   // if they were read.
   return "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\n";
}

TEST(SystemCpuLoad, FollowsTheIdleShareOfEachInterval) {
   struct Step {
      int64_t total, idle;
      double expected;
   };
   // The rows build on one another, so their order matters. The second row must not move the idle
   // baseline: the third counts 750 - 250 = 500 idle ticks, where a baseline of 300 would give a
   // load of 0.55. The last row counts from the reset: 1000 ticks passed, 500 of them idle.
   const Step steps[] = {
      {1000, 250, 0.75},  // since boot
      {1000, 300, 0.75},  // no time passed: the previous value
      {2000, 750, 0.5},   // 500 idle of 1000
      {3000, 700, 1.0},   // idle ran backwards: never above 1
      {4000, 2000, 0.0},  // more idle than time passed: never below 0
      {500, 100, 0.0},    // counters reset: the previous value, a new baseline
      {1500, 600, 0.5},
   };
   SystemCpuLoad record;
   for (auto& step : steps) {
      EXPECT_DOUBLE_EQ(updateSystemCpuLoad(record, step.total, step.idle), step.expected) << step.total;
      EXPECT_DOUBLE_EQ(record.lastLoad, step.expected);
   }
}

TEST(SystemCpuLoad, ReadsTheSummaryLineOfTheStatFile) {
   ScratchDirectory scratch;
   auto file = scratch.write("stat", statLine(200, 800));
   SystemCpuLoad record;
   EXPECT_DOUBLE_EQ(sampleSystemCpuLoad(record, file.c_str()), 0.2);
   EXPECT_DOUBLE_EQ(sampleSystemCpuLoad(record, file.c_str()), 0.2);
   // Against the previous reading the total grows by 1000 and the idle ticks by 700, which leaves
   // 0.3. The share since boot would be 0.25.
   scratch.write("stat", statLine(500, 1500));
   EXPECT_DOUBLE_EQ(sampleSystemCpuLoad(record, file.c_str()), 0.3);
}

TEST(SystemCpuLoad, MachineLoadIsAShare) {
   SystemCpuLoad record;
   double load = sampleSystemCpuLoad(record);
   EXPECT_GE(load, 0.0);
   EXPECT_LE(load, 1.0);
   EXPECT_GT(record.lastTotal, 0);
}

TEST(SystemCpuLoad, UnreadableOrMalformedTimesRaiseASystemError) {
   ScratchDirectory scratch;
   const std::string files[] = {(scratch.path / "missing").string(), scratch.write("empty", "").string(),
      scratch.write("wrong", "intr 1 2 3 4 5 6 7 8 9\n").string()};
   for (auto& file : files) {
      // A new record for each file, so no earlier reading can stand in for the failed one.
      SystemCpuLoad record;
      try {
         sampleSystemCpuLoad(record, file.c_str());
         ADD_FAILURE() << "no error for " << file;
      } catch (const std::system_error& e) {
         EXPECT_EQ(std::string(e.what()).rfind("GetSystemTimes()", 0), 0u) << e.what();
         // The empty and the wrong file can be opened, yet their error must carry a nonzero code
         // too.
         EXPECT_NE(e.code().value(), 0);
      }
   }
}

// The first two values of Times are processor time and the third is the clock, all in the same
// unit. The expected percentage is the growth of the first two over the growth of the clock times
// the number of processors.
struct PercentCase {
   const char* name;
   ProcessSampler::Times previous, current;
   uint64_t processors;
   unsigned expected;
};

void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class CpuPercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(CpuPercentTest, IsTheShareOfAllProcessors) {
   auto& c = GetParam();
   EXPECT_EQ(ProcessSampler::computeCpuPercent(c.previous, c.current, c.processors), c.expected);
}

// For example, OneProcessorOfFour uses 500 + 500 = 1000 of 1000 * 4 available, hence 25.
// ThreeTimesTheTimeOnOneProcessor comes to 300 and is capped at 100, and 99.9 is cut to 99. A
// clock that stands still or any value that runs backwards gives 0, with no division by zero or
// unsigned wrap.
INSTANTIATE_TEST_SUITE_P(Cases, CpuPercentTest,
   ::testing::Values(PercentCase{"ThreeTimesTheTimeOnOneProcessor", {0, 0, 1000}, {1000, 2000, 2000}, 1, 100},
      PercentCase{"HalfTheTimeOnOneProcessor", {0, 0, 0}, {100, 400, 1000}, 1, 50},
      PercentCase{"OneProcessorOfFour", {10, 10, 0}, {510, 510, 1000}, 4, 25},
      PercentCase{"TruncatedToAWholePercent", {0, 0, 0}, {0, 999, 1000}, 1, 99},
      PercentCase{"NoTimePassed", {0, 0, 1000}, {50, 50, 1000}, 1, 0},
      PercentCase{"ClockRanBackwards", {0, 0, 1000}, {50, 50, 500}, 1, 0},
      PercentCase{"CpuTimeRanBackwards", {500, 500, 0}, {0, 0, 1000}, 1, 0}),
   [](const ::testing::TestParamInfo<PercentCase>& info) { return info.param.name; });

// A child process that sleeps until it is killed and reaped.
class ChildProcess {
   public:
   ChildProcess() {
      char sleep[] = "sleep", seconds[] = "600";
      char* arguments[] = {sleep, seconds, nullptr};
      // After a failed start pid stays -1, which the tests check before they use the child.
      if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, arguments, environ) != 0) pid = -1;
   }
   // The kill must come first, or waitpid would sit out the child's 600 seconds of sleep.
   ~ChildProcess() {
      kill();
      reap();
   }
   void kill() {
      // The guard matters: kill() with -1 would signal every process the user may signal.
      if (pid > 0) ::kill(pid, SIGKILL);
   }
   // Waits until the killed child has become a zombie, without reaping it.
   void waitForEnd() {
      // Call kill() first, or this waits for the sleep to finish. WNOWAIT leaves the child
      // waitable, so its id stays taken until reap().
      siginfo_t info;
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
   }
   void reap() {
      if (pid > 0) ::waitpid(pid, nullptr, 0);
      // Makes a second reap() and the destructor do nothing, so an id that the system may have
      // given to another process is left alone.
      pid = -1;
   }

   pid_t pid = -1;
};

TEST(ProcessSampler, SamplesTheCurrentProcess) {
   ProcessSampler self;
   EXPECT_EQ(self.getProcessId(), ::getpid());
   uint64_t before = self.getPrivateMemoryUsage(false);
   EXPECT_GT(before, 0u);
   // 64 MiB. The block is never written to, so the figure has to grow with the memory reserved,
   // not with the pages resident.
   constexpr size_t size = 64 << 20;
   void* block = std::malloc(size);
   ASSERT_NE(block, nullptr);
   EXPECT_GE(self.getPrivateMemoryUsage(true), before + size);
   std::free(block);
   EXPECT_LE(self.getCpuPercent(), 100u);
}

TEST(ProcessSampler, SamplesAnotherProcessUntilItEnds) {
   ChildProcess child;
   ASSERT_GT(child.pid, 0);
   ProcessSampler sampler(child.pid);
   EXPECT_EQ(sampler.getProcessId(), child.pid);
   EXPECT_GT(sampler.getPrivateMemoryUsage(false), 0u);
   EXPECT_EQ(sampler.getCpuPercent(), 0u);
   EXPECT_TRUE(isProcessRunning(child.pid));
   child.kill();
   // SIGKILL takes effect asynchronously, so the test waits for the end. The child is then a
   // zombie: its id still exists, but it must no longer count as running.
   child.waitForEnd();
   EXPECT_FALSE(isProcessRunning(child.pid));
   child.reap();
   EXPECT_FALSE(isProcessRunning(child.pid));
   // The sampler holds the directory of the ended process, never that of a successor.
   EXPECT_EQ(sampler.getCpuPercent(), 0u);
   EXPECT_EQ(sampler.getPrivateMemoryUsage(false), 0u);
}

TEST(ProcessSampler, ANonexistentProcessIsNotRunning) {
   // Far above the largest process id Linux hands out. Zero and negative ids are tried as well,
   // because kill() takes those for process groups.
   constexpr int32_t noSuchProcess = 2147480000;
   for (int32_t id : {noSuchProcess, 0, -5}) {
      try {
         ProcessSampler sampler(id);
         ADD_FAILURE() << "no error for " << id;
      } catch (const std::runtime_error& e) {
         EXPECT_EQ(std::string(e.what()), "Process pid=" + std::to_string(id) + " is not running");
      }
      EXPECT_FALSE(isProcessRunning(id)) << id;
   }
}

TEST(ProcessRunning, TheCurrentProcessRunsButItsThreadsAreNoProcesses) {
   EXPECT_TRUE(isProcessRunning(::getpid()));
   std::atomic<pid_t> threadId{0};
   std::atomic<bool> release{false};
   std::thread thread([&] {
      // Linux thread ids share the number space of process ids, and /proc answers for a thread's
      // id too, so a mere look for the directory would take this thread for a process.
      threadId = static_cast<pid_t>(::syscall(SYS_gettid));
      while (!release) std::this_thread::yield();
   });
   while (threadId == 0) std::this_thread::yield();
   // The thread has to be alive here, or the check would pass merely because the id is gone.
   // EXPECT rather than ASSERT, since an early return would destroy a joinable thread and
   // terminate the program.
   EXPECT_FALSE(isProcessRunning(threadId));
   release = true;
   thread.join();
}

class FullClockTest : public ::testing::Test {
   protected:
   // Lays out one processor as sysfs does, with frequencies in kHz: 3000000 is 3 GHz.
   void processor(const std::string& name, uint64_t maximum, uint64_t limit, uint64_t current) {
      scratch.write(name + "/cpufreq/cpuinfo_max_freq", std::to_string(maximum) + "\n");
      scratch.write(name + "/cpufreq/scaling_max_freq", std::to_string(limit) + "\n");
      scratch.write(name + "/cpufreq/scaling_cur_freq", std::to_string(current) + "\n");
   }

   ScratchDirectory scratch;
};

// cpu0 runs at 800000 but may go up to 3000000, so the answer rests on the limit and not on the
// current clock.
TEST_F(FullClockTest, IdleProcessorsBelowFullClockCount) {
   processor("cpu0", 3000000, 3000000, 800000);
   processor("cpu1", 3000000, 3000000, 3000000);
   EXPECT_TRUE(allProcessorsAtFullClock(scratch.path));
}

TEST_F(FullClockTest, AProcessorHeldBelowItsMaximumIsNot) {
   processor("cpu0", 3000000, 3000000, 3000000);
   // One processor limited to 1200000 of 3000000 is enough to make the answer no.
   processor("cpu1", 3000000, 1200000, 1200000);
   EXPECT_FALSE(allProcessorsAtFullClock(scratch.path));
}

TEST_F(FullClockTest, WithoutClockInformationTheAnswerIsYes) {
   scratch.write("cpu0/online", "1\n");
   // Not a processor directory: its limit is ignored.
   processor("cpufreq", 3000000, 1000000, 1000000);
   EXPECT_TRUE(allProcessorsAtFullClock(scratch.path));
   EXPECT_TRUE(allProcessorsAtFullClock(scratch.path / "missing"));
}

TEST(CPUStatistics, SamplesShares) {
   CPUStatistics statistics;
   auto sample = statistics.sample();
   ASSERT_TRUE(sample.valid);
   EXPECT_GE(sample.systemLoad, 0.0);
   EXPECT_LE(sample.systemLoad, 1.0);
   EXPECT_GE(sample.processLoad, 0.0);
   EXPECT_LE(sample.processLoad, 1.0);
}

// The two error records share one limit of one record per 900 s, so they are tested together:
// the failed set-up gets through, the later failed reading is held back. The limit lasts for the
// process, so the checks run in a fresh one.
void checkFailuresAreLoggedOnce() {
   test::LogCapture capture;
   ScratchDirectory scratch;
   CPUStatistics neverValid((scratch.path / "missing").string());
   // The file appears only after construction, so the invalid sample shows that a failed set-up is
   // final for the object, unlike the failed reading further down.
   scratch.write("missing", statLine(100, 100));
   EXPECT_FALSE(neverValid.sample().valid);

   auto file = scratch.write("stat", statLine(100, 100));
   CPUStatistics failingLater(file.string());
   EXPECT_TRUE(failingLater.sample().valid);
   fs::remove(file);
   auto failed = failingLater.sample();
   EXPECT_FALSE(failed.valid);
   EXPECT_EQ(failed.systemLoad, 0.0);
   EXPECT_EQ(failed.processLoad, 0.0);
   // Readable again: the values come back.
   scratch.write("stat", statLine(200, 200));
   EXPECT_TRUE(failingLater.sample().valid);

   auto initialization = capture.only("cpu-statistics-initialization-error");
   EXPECT_EQ(initialization->findChild("sev").readString(), "error");
   EXPECT_NE(initialization->findChild("v").tryFindChild("exception"), nullptr);
   EXPECT_TRUE(capture.records("cpu-statistics-retrieve-error").empty());
   // The suppressed retrieve error still leaves a trace: a record of the rate limit that names its
   // key.
   auto limited = capture.only("log-rate-limit-reached");
   EXPECT_EQ(limited->findChild("v").findChild("key").readString(), "cpu-statistics-retrieve-error");
}

TEST(CPUStatistics, FailuresAreLoggedOncePer900Seconds) { test::inFreshProcess(checkFailuresAreLoggedOnce); }

}
}
