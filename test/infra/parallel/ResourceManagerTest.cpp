// Tests of the resource manager: its checks and decisions on injected figures, reclamation, start and stop.
#include "infra/parallel/ResourceManager.hpp"

#include "infra/parallel/CpuStatistics.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/infra/parallel/ResourceTestSupport.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>

namespace norda {
namespace {

using test::Messages;

// Holds one call of the terminate callback as it was made, so a test can count the requests and
// compare their arguments after the manager is gone.
struct TerminationRequest {
   bool writeMiniDump;
   std::string reason;
};

// The sustained duration is in milliseconds: 3000 is logged as "3 seconds". With the default of 0
// the first check above the limit still passes, because no time has gone by yet, and the next one
// exceeds it.
ResourceCpuLimits cpuLimits(uint32_t limit, int64_t sustained = 0, bool useAverage = false) {
   return ResourceCpuLimits{limit, sustained, useAverage, true};
}

// Both limits are in bytes. The default for all processes cannot be exceeded, so a test that gives
// one argument exercises the per-process limit alone; 0 for that one leaves memory unchecked.
ResourceMemoryLimits memoryLimits(uint64_t perProcess, uint64_t allProcesses = UINT64_MAX) {
   return ResourceMemoryLimits{perProcess, allProcesses, false, false};
}

// Figures come from the test instead of the machine: own CPU and memory, the machine's used
// memory and the clock, which advances one second per reading.
class ScriptedManager : public ResourceManagerImpl {
   public:
   ScriptedManager(const ResourceCpuLimits& cpu, const ResourceMemoryLimits& memory, const ResourceManagerSettings& settings)
      : ResourceManagerImpl(cpu, memory, settings) {}
   // The check thread calls the overrides below and reads the atomics of this class. It has to end
   // here: once the base destructor runs, these members are gone and virtual calls no longer reach
   // the overrides.
   ~ScriptedManager() override { StopCheckThread(); }

   // The clock counts nanoseconds while limits and intervals are given in milliseconds. The
   // elapsed time a check sees depends on how often the clock was read, not on how long the test
   // took.
   int64_t Now() override { return clock += 1000000000; }
   uint64_t GetSystemMemoryInUse() override { return systemMemoryInUse; }
   // Replaces sampling and broadcasting. It leaves pid and memoryLimitUsage as the caller set
   // them.
   void UpdateResourceValues(ProcessSampler&, ResourceValues& values) override {
      ++updates;
      values.cpuUsage = cpuUsage;
      values.memoryUsage = memoryUsage;
   }

   // Atomic because the test thread and reclaim functions change these figures while the check
   // thread reads them.
   std::atomic<int64_t> clock{0};
   std::atomic<uint64_t> systemMemoryInUse{1};
   std::atomic<uint8_t> cpuUsage{0};
   std::atomic<uint64_t> memoryUsage{0};
   // Lets a test prove that no check has sampled anything yet.
   std::atomic<int> updates{0};
};

class ResourceManagerTest : public testing::Test {
   protected:
   // The interval is in milliseconds, and the default of 1000 is also the shortest one accepted.
   // Both callbacks point into the fixture, so a manager built from these settings must end before
   // the fixture does.
   ResourceManagerSettings settings(int64_t checkInterval = 1000, int64_t initialDelay = 0) {
      ResourceManagerSettings s;
      s.checkInterval = checkInterval;
      s.initialDelay = initialDelay;
      s.minimumLoggingInterval = 0;
      s.logCallback = messages.callback();
      s.terminateCallback = [this](bool dump, const std::string& reason) { terminations.add({dump, reason}); };
      return s;
   }
   // Returned by pointer so that a test can end the manager early with reset() and then look at
   // everything it logged, including what it logs while stopping.
   std::unique_ptr<ScriptedManager> make(const ResourceCpuLimits& cpu, const ResourceMemoryLimits& memory, int64_t checkInterval = 1000,
                                         int64_t initialDelay = 0) {
      return std::make_unique<ScriptedManager>(cpu, memory, settings(checkInterval, initialDelay));
   }
   // False after the timeout, so callers assert on it before they look at the recorded request.
   bool waitForTermination() {
      return terminations.waitFor([](const std::vector<TerminationRequest>& items) { return !items.empty(); });
   }
   // The values a check receives as those of the calling process. Pid 1000 is made up; peers take
   // other numbers such as 2000 and 3000, and an entry stored under 1000 counts as the process
   // itself.
   static ResourceValues own(uint8_t cpu, uint64_t memory = 0, uint8_t memoryLimitUsage = 0) {
      ResourceValues values;
      values.pid = 1000;
      values.cpuUsage = cpu;
      values.memoryUsage = memory;
      values.memoryLimitUsage = memoryLimitUsage;
      return values;
   }
   static ResourceValues peer(int32_t pid, uint8_t cpu, uint64_t memory = 0, uint8_t memoryLimitUsage = 0) {
      ResourceValues values = own(cpu, memory, memoryLimitUsage);
      values.pid = pid;
      return values;
   }

   // Fixture members outlive the managers local to a test body, so the "stopped" message logged on
   // destruction still finds its list.
   Messages messages;
   test::Collected<TerminationRequest> terminations;
};

TEST(ResourceManagerFormat, ThousandsSeparators) {
   struct Case {
      uint64_t number;
      const char* text;
   };
   // 999 and 1000 lie on either side of the first separator; the largest value has 20 digits and
   // needs six of them.
   for (auto [number, text] : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{1234567, "1,234,567"},
                               Case{UINT64_MAX, "18,446,744,073,709,551,615"}})
      EXPECT_EQ(FormatWithThousandsSeparators(number), text);
   // Bytes are never scaled to a larger unit here: 1048576 is exactly 2^20 and still appears in
   // full.
   EXPECT_EQ(FormatBytes(1048576), "1,048,576 bytes");
}

TEST(ResourceManagerLimits, ComputeMemoryLimit) {
   constexpr uint64_t gigabyte = uint64_t(1) << 30;
   uint64_t total = GetSystemMemoryInfo().total;
   ASSERT_GT(total, 0u);
   // The maximum beats the minimum: at least 16 GB but at most 3 GB gives 3 GB, whatever the
   // machine has.
   EXPECT_EQ(ComputeMemoryLimit(16, 3, 0.7), 3 * gigabyte);
   // A maximum of 0 means no maximum; taken as a cap it would give 0. The share of 0.0 yields
   // nothing, so the minimum of 1 GB decides.
   EXPECT_EQ(ComputeMemoryLimit(1, 0, 0.0), gigabyte);
   // With neither minimum nor maximum the share alone counts, and 1.0 has to give the total to the
   // byte.
   EXPECT_EQ(ComputeMemoryLimit(0, 0, 1.0), total);
   // A minimum above the machine's memory wins.
   EXPECT_EQ(ComputeMemoryLimit(4000000, 0, 0.95), 4000000 * gigabyte);
}

TEST(ResourceManagerLimits, SystemMemoryInfoIsConsistent) {
   // Read once and compared with itself, because the available memory changes between two calls.
   auto info = GetSystemMemoryInfo();
   EXPECT_LE(info.available, info.total);
   // The used memory is never reported as 0: if everything were available, it would still be 1.
   EXPECT_EQ(info.used, std::max<uint64_t>(1, info.total - info.available));
}

TEST_F(ResourceManagerTest, SettingsWithoutAPaceAreRefused) {
   struct Case {
      int64_t checkInterval;
      int64_t sustained;
   };
   // 999 is one millisecond too short, and a negative sustained duration is refused even with a
   // valid interval. Each case has just one bad value, so the other cannot be the reason for the
   // error.
   for (auto [checkInterval, sustained] : {Case{0, 10000}, Case{-1, 10000}, Case{999, 10000}, Case{1000, -1}}) {
      try {
         // The constructor does the checking, so a refused manager never exists and no thread has
         // to be stopped.
         ScriptedManager manager(cpuLimits(95, sustained), memoryLimits(0), settings(checkInterval));
         ADD_FAILURE() << checkInterval << " / " << sustained << " accepted";
      } catch (const RuntimeException& error) {
         // 22023 is the SQLSTATE for an invalid parameter value.
         EXPECT_EQ(toString(error.state), "22023");
      }
   }
}

// One call of CheckMemory with its expected result. An empty message means that nothing may be
// logged.
struct MemoryCase {
   const char* name;
   uint64_t own;
   uint64_t systemInUse;
   // Percentages of the memory limit, handed in ready-made instead of being derived from the byte
   // figures. They decide which process acts when the machine as a whole is above its limit.
   uint8_t ownLimitUsage;
   uint8_t peerLimitUsage;
   bool passes;
   const char* message;
};

class ResourceManagerMemory : public ResourceManagerTest, public testing::WithParamInterface<MemoryCase> {};

// Per-process limit 1000 bytes, all-processes limit 5000; one peer using 300 bytes.
TEST_P(ResourceManagerMemory, Check) {
   auto& c = GetParam();
   auto manager = make(cpuLimits(0), memoryLimits(1000, 5000));
   manager->systemMemoryInUse = c.systemInUse;
   manager->UpdatePeer(peer(2000, 0, 300, c.peerLimitUsage));
   // Called directly on the test thread without Start, so each case makes exactly one check. The
   // false says that the regular memory info is not due, which leaves only the messages about
   // exceeded limits.
   EXPECT_EQ(manager->CheckMemory(own(0, c.own, c.ownLimitUsage), false), c.passes);
   auto logged = messages.snapshot();
   if (*c.message)
      EXPECT_EQ(logged, std::vector<std::string>{c.message});
   else
      EXPECT_TRUE(logged.empty());
}

// Both limits must be exceeded, not just reached: 1000 of 1000 and 5000 of 5000 pass, 1001 and
// 5001 do not. Above the machine's limit a process acts if no peer has a larger share, so 80
// against 80 fails and 80 against 81 passes without a message. The total of 1,100 bytes is 800 of
// its own plus 300 of the peer.
INSTANTIATE_TEST_SUITE_P(
   Cases, ResourceManagerMemory,
   testing::Values(MemoryCase{"OwnAtTheLimitPasses", 1000, 5000, 100, 0, true, ""},
                   MemoryCase{"OneByteAboveFailsAtOnce", 1001, 1, 100, 0, false,
                              "Resource Manager: Exceeded allowed memory usage per process. 1,001 bytes"},
                   MemoryCase{"MachineAboveAndLargestShareFails", 800, 5001, 80, 80, false,
                              "Resource Manager: Exceeded allowed memory usage across all processes. Memory info: 800 bytes (current "
                              "process);1,100 bytes (Korvane total); 5,001 bytes (total of all processes); 1 (info count)"},
                   MemoryCase{"MachineAboveButAPeerHasALargerShare", 800, 5001, 80, 81, true, ""}),
   [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

TEST_F(ResourceManagerTest, MemoryInfoIsLoggedWhenDue) {
   auto manager = make(cpuLimits(0), memoryLimits(1000, 5000));
   manager->systemMemoryInUse = 4000;
   manager->UpdatePeer(peer(2000, 0, 300));
   // The stored entry of the process itself is out of date and must not enter the sum: the total
   // is 100 + 300 = 400, not 1,399. It still counts as an entry, hence the info count of 2.
   manager->UpdatePeer(own(0, 999));
   EXPECT_TRUE(manager->CheckMemory(own(0, 100), true));
   EXPECT_EQ(messages.snapshot(), std::vector<std::string>{"Resource Manager: Memory info: 100 bytes (current process);400 bytes (Korvane "
                                                           "total); 4,000 bytes (total of all processes); 2 (info count)"});
}

TEST_F(ResourceManagerTest, IdleProcessPassesTheCpuCheckAndResetsTheHighCpuStart) {
   auto manager = make(cpuLimits(50), memoryLimits(0));
   manager->UpdatePeer(peer(2000, 90));
   // 60 + 90 = 150, shown as 100% and above the limit of 50. This starts the high phase; the check
   // passes because the phase has lasted no time yet.
   EXPECT_TRUE(manager->CheckCpu(own(60), false));
   EXPECT_EQ(messages.count("Resource Manager: Detected high CPU usage. 100%"), 1u);
   // An idle process is done before the peers are looked at: the line shows no total, although the
   // peer's 90% alone is above the limit.
   EXPECT_TRUE(manager->CheckCpu(own(0), true));
   EXPECT_EQ(messages.count("Resource Manager: CPU info: 0%"), 1u);
   // The high phase begins anew: detected a second time.
   EXPECT_TRUE(manager->CheckCpu(own(60), false));
   // The count is what shows the reset. The passing result would not, since a process at 60% with
   // a peer at 90% is not the one to act.
   EXPECT_EQ(messages.count("Resource Manager: Detected high CPU usage. 100%"), 2u);
}

TEST_F(ResourceManagerTest, SummedCpuIsCappedAndOnlyTheHighestProcessActs) {
   // Sustained 0 s: the second check above the limit, one clock second later, exceeds it.
   auto manager = make(cpuLimits(90, 0), memoryLimits(0));
   // An older entry of the process itself; the checks use the 40 passed to them in its place, and
   // the entry only raises the info count to 3.
   manager->UpdatePeer(own(1));
   manager->UpdatePeer(peer(2000, 70));
   manager->UpdatePeer(peer(3000, 70));
   EXPECT_TRUE(manager->CheckCpu(own(40), true));
   // By now the limit has been exceeded for longer than 0 seconds, yet the check passes: 40 is
   // below the peers' 70, so this process leaves acting to them.
   EXPECT_TRUE(manager->CheckCpu(own(40), true));
   EXPECT_EQ(messages.count("Resource Manager: CPU info: 40%; 100% (Korvane total); 3 (info count)"), 2u);
   EXPECT_EQ(messages.count("Resource Manager: Detected high CPU usage. 100%"), 1u);
   // Equal to the highest peer: chosen as well.
   EXPECT_FALSE(manager->CheckCpu(own(70), false));
   // The message gives the process's own 70%, not the capped sum that was compared with the limit.
   EXPECT_EQ(messages.count("Resource Manager: Exceeded sustained high CPU threshold above 90% for 0 seconds.  This process has the "
                            "highest usage of 70%"),
             1u);
}

TEST_F(ResourceManagerTest, HighCpuMustLastLongerThanTheSustainedDuration) {
   // The scripted clock advances one second per reading: above for 0, 1, 2, 3 and 4 seconds.
   auto manager = make(cpuLimits(50, 3000), memoryLimits(0));
   std::vector<bool> results;
   for (int i = 0; i < 5; ++i) results.push_back(manager->CheckCpu(own(80), false));
   // At exactly 3 seconds the check still passes, since the duration has to be exceeded; the fifth
   // check, at 4 seconds, is the first to fail. There are no peers, so this process is the
   // highest.
   EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(ResourceManagerTest, RollingAverageCoversTheLastWindow) {
   // Window of 2 samples: the buffer holds 3.
   auto manager = make(cpuLimits(95, 2000, true), memoryLimits(0));
   std::vector<bool> above;
   // Each call also stores its sample, so the order matters. The second average, (90 + 100) / 2 =
   // 95, only reaches the limit; the 80 pulls (100 + 80) / 2 down to 90 and keeps the next one,
   // (80 + 100) / 2, there as well.
   for (uint32_t sample : {90u, 100u, 100u, 100u, 80u, 100u}) above.push_back(manager->IsAboveCpuLimit(sample));
   // Averages 90, 95, 100, 100, 90, 90.
   EXPECT_EQ(above, (std::vector<bool>{false, false, true, true, false, false}));
}

// Durations keep their fractions of a second: a window of 3 s at checks every 1.5 s holds 2 samples.
TEST_F(ResourceManagerTest, DurationsKeepTheirMilliseconds) {
   uint16_t port = test::freeBroadcastPort();
   {
      // The initial delay of an hour keeps the check thread from checking anything, so the
      // messages come from starting and stopping alone.
      auto manager = make(cpuLimits(95, 3000, true), memoryLimits(0), 1500, 3600000);
      std::vector<bool> above;
      for (uint32_t sample : {90u, 100u, 100u, 100u, 80u, 100u}) above.push_back(manager->IsAboveCpuLimit(sample));
      EXPECT_EQ(above, (std::vector<bool>{false, false, true, true, false, false}));
      manager->Start(port);
   }
   auto logged = messages.snapshot();
   // Guards the two index accesses below; later messages are of no interest here.
   ASSERT_GE(logged.size(), 2u);
   EXPECT_EQ(logged[0], "Resource Manager: Max CPU limited to 95% over 3 seconds");
   EXPECT_EQ(logged[1], "Resource Manager: Checking resources every 1.5 seconds");
}

TEST_F(ResourceManagerTest, WithoutAWindowTheAverageStaysZero) {
   // A sustained duration of 0 divided by the interval of 1000 gives a window of 0 samples. The
   // average over no samples is 0 and never above the limit, not even with samples of 100 against
   // 10.
   auto manager = make(cpuLimits(10, 0, true), memoryLimits(0));
   for (uint32_t sample : {100u, 100u, 100u}) EXPECT_FALSE(manager->IsAboveCpuLimit(sample));
}

TEST_F(ResourceManagerTest, CurrentSampleComparedWithoutAverage) {
   // The same duration as in the averaging test, but here it has no influence on this comparison:
   // one sample above the limit is enough, and 95 against 95 is not above.
   auto manager = make(cpuLimits(95, 2000, false), memoryLimits(0));
   EXPECT_FALSE(manager->IsAboveCpuLimit(95));
   EXPECT_TRUE(manager->IsAboveCpuLimit(96));
}

TEST_F(ResourceManagerTest, ReclaimRegistryKeepsTheFirstOfANameAndRunsInNameOrder) {
   auto manager = make(cpuLimits(0), memoryLimits(0));
   auto& registry = manager->GetMemoryReclaimRegistry();
   std::vector<std::string> calls;
   // An empty registry reports that there was nothing to run, yet it still logs its line with the
   // number 0.
   EXPECT_FALSE(registry.Run(messages.callback()));
   EXPECT_TRUE(registry.Register("b", [&] { calls.push_back("b"); }));
   EXPECT_TRUE(registry.Register("a", [&] { calls.push_back("a"); }));
   // A taken name is refused and the earlier function stays, which the calls below confirm:
   // "second a" never appears.
   EXPECT_FALSE(registry.Register("a", [&] { calls.push_back("second a"); }));
   EXPECT_FALSE(registry.Unregister("c"));
   EXPECT_TRUE(registry.Run(messages.callback()));
   // "b" was registered first but runs second, so the order of registration has no effect.
   EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
   EXPECT_EQ(messages.snapshot(), (std::vector<std::string>{"Resource Manager: Reclaiming memory. Number registered functions: 0",
                                                            "Resource Manager: Reclaiming memory. Number registered functions: 2",
                                                            "Resource Manager: Calling reclaim function named: a",
                                                            "Resource Manager: Calling reclaim function named: b"}));
   EXPECT_TRUE(registry.Unregister("a"));
   EXPECT_TRUE(registry.Unregister("b"));
   EXPECT_FALSE(registry.Run(messages.callback()));
}

TEST_F(ResourceManagerTest, GovernorsOffStartNothing) {
   {
      // A CPU limit of 100 cannot be exceeded, because the usage is capped there, and a memory
      // limit of 0 is off. With nothing to check, Start neither listens nor logs.
      auto manager = make(cpuLimits(100), memoryLimits(0));
      manager->Start(test::freeBroadcastPort());
      EXPECT_TRUE(messages.snapshot().empty());
   }
   // Ending the manager logs this line even if no thread was ever started.
   EXPECT_EQ(messages.snapshot(), std::vector<std::string>{"Resource Manager: stopped"});
}

TEST_F(ResourceManagerTest, StartLogsTheLimitsAndStopDuringTheInitialDelayChecksNothing) {
   // Chosen before the manager exists because the expected messages below name it.
   uint16_t port = test::freeBroadcastPort();
   {
      // The delay of an hour is still running when the scope ends. Stopping has to interrupt it,
      // or the destructor would hold up the test for that long.
      auto manager = make(cpuLimits(95, 3600000), memoryLimits(2048, 1234567), 1000, 3600000);
      manager->Start(port);
      EXPECT_EQ(manager->updates, 0);
   }
   // Compared as one list, so the order is fixed too: limits, interval and listening on the way
   // up; on the way down the listening thread ends before the manager reports its own stop.
   EXPECT_EQ(messages.snapshot(), (std::vector<std::string>{"Resource Manager: Max CPU limited to 95% over 3600 seconds",
                                                            "Resource Manager: Per Process Memory Limit: 2,048 bytes",
                                                            "Resource Manager: All Processes Memory Limit: 1,234,567 bytes",
                                                            "Resource Manager: Checking resources every 1 seconds",
                                                            "Resource Manager: listening on port " + std::to_string(port),
                                                            "Resource Manager: listening thread has stopped", "Resource Manager: stopped"}));
   EXPECT_TRUE(terminations.snapshot().empty());
}

TEST_F(ResourceManagerTest, MemoryAboveIsReclaimedFirst) {
   auto manager = make(cpuLimits(0), memoryLimits(1000));
   manager->memoryUsage = 5000;
   // Plays a cache that frees its memory: the next sampling finds 10 bytes instead of 5000, below
   // the limit of 1000.
   manager->GetMemoryReclaimRegistry().Register("free cache", [&] { manager->memoryUsage = 10; });
   manager->Start(test::freeBroadcastPort());
   ASSERT_TRUE(messages.waitForMessage("Resource Manager: Memory reclaimed. Process termination has been averted!"));
   // Ends the check thread, so no request can follow the look at the list. The wait above matters
   // for this too: the reclaim function goes through the pointer that reset() clears, and by now
   // it has run and is not needed again.
   manager.reset();
   EXPECT_TRUE(terminations.snapshot().empty());
   EXPECT_EQ(messages.count("Resource Manager: Calling reclaim function named: free cache"), 1u);
}

TEST_F(ResourceManagerTest, MemoryStillAboveAfterReclamationRequestsTermination) {
   auto manager = make(cpuLimits(0), memoryLimits(1000));
   manager->memoryUsage = 5000;
   // A plain int is enough, because it is read only after reset() has ended the check thread that
   // increments it.
   int reclaimCalls = 0;
   manager->GetMemoryReclaimRegistry().Register("free cache", [&] { ++reclaimCalls; });
   manager->Start(test::freeBroadcastPort());
   ASSERT_TRUE(waitForTermination());
   manager.reset();
   // Reclamation gets a single attempt. The usage stays at 5000, so the check after it leads to
   // one request and no second round.
   EXPECT_EQ(reclaimCalls, 1);
   auto requests = terminations.snapshot();
   ASSERT_EQ(requests.size(), 1u);
   // No dump is asked for when memory is the reason; for CPU it is.
   EXPECT_FALSE(requests[0].writeMiniDump);
   EXPECT_EQ(requests[0].reason, "Resource Manager: Process is above memory threshold. Requesting termination.");
   EXPECT_EQ(messages.count("Resource Manager: Memory reclamation was unsuccessful. Process has to be terminated."), 1u);
   EXPECT_EQ(messages.count("Resource Manager: Logging all CPU/memory info across processes."), 1u);
   // The request comes after the reclamation: reclaim first, terminate second.
   auto logged = messages.snapshot();
   // A reclaim line that is missing gives the end of the list, which is not before the request, so
   // the comparison fails then as well.
   auto reclaimed = std::ranges::find(logged, "Resource Manager: Calling reclaim function named: free cache");
   auto requested = std::ranges::find(logged, requests[0].reason);
   EXPECT_LT(reclaimed, requested);
}

TEST_F(ResourceManagerTest, CpuAboveWithoutReclaimFunctionRequestsTermination) {
   // With a sustained duration of 0 two checks are needed: the first starts the high phase, the
   // second finds it has lasted longer than 0.
   auto manager = make(cpuLimits(50, 0), memoryLimits(0));
   manager->cpuUsage = 80;
   manager->Start(test::freeBroadcastPort());
   ASSERT_TRUE(waitForTermination());
   manager.reset();
   auto requests = terminations.snapshot();
   ASSERT_EQ(requests.size(), 1u);
   EXPECT_TRUE(requests[0].writeMiniDump);
   EXPECT_EQ(requests[0].reason, "Resource Manager: Process is above CPU threshold. Requesting termination.");
   // An empty registry cannot bring the usage down, so the request follows without any reclaim
   // function having been called.
   EXPECT_EQ(messages.count("Resource Manager: Reclaiming CPU. Number registered functions: 0"), 1u);
   EXPECT_EQ(messages.count("Resource Manager: CPU reclamation was unsucessful. Process has to be terminated."), 1u);
}

TEST_F(ResourceManagerTest, StopDuringTheReclamationWaitStillRequestsTermination) {
   // The interval of an hour holds the check thread in its wait after the reclamation, so that
   // reset() arrives during that wait.
   auto manager = make(cpuLimits(0), memoryLimits(1000), 3600000);
   manager->memoryUsage = 5000;
   // Frees nothing, so the usage is still above the limit when the wait is cut short. It has to be
   // registered all the same: its message tells the test that the reclamation has begun.
   manager->GetMemoryReclaimRegistry().Register("free cache", [] {});
   manager->Start(test::freeBroadcastPort());
   ASSERT_TRUE(messages.waitForMessage("Resource Manager: Calling reclaim function named: free cache"));
   manager.reset();
   // No waiting is needed: reset() returns only after the check thread has made its request.
   ASSERT_EQ(terminations.snapshot().size(), 1u);
   EXPECT_EQ(messages.snapshot().back(), "Resource Manager: stopped");
}

TEST_F(ResourceManagerTest, OwnValuesAreSampledAndBroadcast) {
   uint16_t port = test::freeBroadcastPort();
   // Declared before the observer and so destroyed after it; the observer's callback never finds
   // the list gone.
   test::Collected<ResourceValues> received;
   IpcWorker observer(port, [&](const ResourceValues& values) { received.add(values); }, [](const std::string&) {}, nullptr);
   // A limit of one byte: any process uses far more, and the share shown stays 100.
   ResourceManagerImpl manager(cpuLimits(95), memoryLimits(1), settings());
   // Only the exchange is started, not the checks. The test makes the single update itself, and
   // the limit of one byte leads to no termination request.
   manager.StartIpcWorker(port);
   ProcessSampler sampler;
   ResourceValues values;
   values.pid = sampler.getProcessId();
   manager.UpdateResourceValues(sampler, values);
   // The datagram reaches the observer on another thread, some time after the update has returned.
   ASSERT_TRUE(received.waitFor([](const std::vector<ResourceValues>& items) { return !items.empty(); }));
   auto sent = received.snapshot()[0];
   // The record is packed: its fields are compared as copies, never bound by reference.
   EXPECT_EQ(int32_t{sent.pid}, getpid());
   EXPECT_GT(uint64_t{sent.memoryUsage}, 1u);
   EXPECT_EQ(sent.memoryLimitUsage, 100);
   // Only the range can be tested, as the CPU share depends on the machine.
   EXPECT_LE(sent.cpuUsage, 100);
}

TEST_F(ResourceManagerTest, PeersThatEndedAreForgottenAndTheOwnEntryIsSkipped) {
   // Provides a pid whose process has certainly ended.
   pid_t child = fork();
   ASSERT_GE(child, 0);
   // _exit skips the exit handlers and the flushing of buffers copied from the parent, which would
   // otherwise happen twice.
   if (child == 0) _exit(0);
   // Until it is waited for, an ended child keeps its pid as a zombie and would still look like an
   // existing process.
   ASSERT_EQ(waitpid(child, nullptr, 0), child);
   auto manager = make(cpuLimits(0), memoryLimits(0));
   int32_t self = getpid();
   manager->UpdatePeer(peer(self, 1));
   // The parent is a process other than this one that is still running, so its entry has to
   // survive the cleanup.
   manager->UpdatePeer(peer(getppid(), 2));
   manager->UpdatePeer(peer(child, 3));
   manager->RemoveDeadPeers(self);
   manager->LogAllResourceValues(peer(self, 9));
   auto line = [](int32_t pid, int cpu) {
      return "Resource Manager: pid: " + std::to_string(pid) + "; Memory info: 0 bytes; Memory limit usage: 0%; CPU info: " +
             std::to_string(cpu) + "%";
   };
   // The process's own line comes first and shows the 9 passed in, not the stored 1; the ended
   // child has no line.
   EXPECT_EQ(messages.snapshot(),
             (std::vector<std::string>{"Resource Manager: Logging all CPU/memory info across processes.", line(self, 9), line(getppid(), 2)}));
}

TEST_F(ResourceManagerTest, ProcessWideInstanceIsCreatedOnce) {
   ASSERT_EQ(GetResourceManager(), nullptr);
   StartResourceManager(test::freeBroadcastPort(), cpuLimits(0), memoryLimits(0), settings());
   auto* first = GetResourceManager();
   ASSERT_NE(first, nullptr);
   // The second start is ignored along with its limits. Had they been taken over, the line about
   // the CPU limit of 95% would be in the messages.
   StartResourceManager(test::freeBroadcastPort(), cpuLimits(95), memoryLimits(1000), settings());
   EXPECT_EQ(GetResourceManager(), first);
   EXPECT_TRUE(messages.snapshot().empty());
   EXPECT_TRUE(RegisterCpuReclaimFunction("ReclaimCpuFunction", [] {}));
   EXPECT_FALSE(RegisterCpuReclaimFunction("ReclaimCpuFunction", [] {}));
   EXPECT_TRUE(RegisterMemoryReclaimFunction("ReclaimMemoryFunction", [] {}));
   EXPECT_TRUE(UnregisterCpuReclaimFunction("ReclaimCpuFunction"));
   EXPECT_FALSE(UnregisterCpuReclaimFunction("ReclaimCpuFunction"));
   EXPECT_TRUE(UnregisterMemoryReclaimFunction("ReclaimMemoryFunction"));
   // The instance belongs to the process, not to the fixture. Left running, it would hold
   // callbacks into a destroyed fixture and break the check for a null instance at the top.
   StopResourceManager();
   EXPECT_EQ(GetResourceManager(), nullptr);
   EXPECT_EQ(messages.snapshot(), std::vector<std::string>{"Resource Manager: stopped"});
}

}
}
