// The resource manager's check loop, its CPU and memory checks, reclamation and the process-wide instance.
#include "infra/parallel/ResourceManager.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/CpuStatistics.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <sstream>

namespace norda {

namespace {

// Samples the process's CPU and memory on a check thread, broadcasts the figures and compares
// them, together with those received from peer processes, with the configured limits. The listener
// thread fills the peers map and the check thread reads and prunes it, both under peersLock. A
// failed check runs the matching reclaim functions, waits one interval and checks again; if that
// fails too, the terminate callback is called and the loop ends. The IPC worker must exist before
// the check thread starts and must outlive it.
constexpr const char* modulePath = "norda/infra/parallel/ResourceManager";

// No lock guards this pointer, so starting, stopping and the free functions that use it must not
// overlap.
std::unique_ptr<ResourceManagerImpl> instance;

// Saturated: a sustained duration that does not fit is never exceeded.
int64_t millisecondsToNanoseconds(int64_t milliseconds) {
   return milliseconds > INT64_MAX / 1000000 ? INT64_MAX : milliseconds * 1000000;
}

// A deadline that saturates instead of wrapping into the past.
int64_t deadlineAfter(int64_t now, int64_t nanoseconds) {
   return nanoseconds > INT64_MAX - now ? INT64_MAX : now + nanoseconds;
}

// Milliseconds as seconds in messages: "2" for 2000, "1.5" for 1500, "0.001" for 1.
std::string secondsText(int64_t milliseconds) {
   uint64_t magnitude = milliseconds < 0 ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
   std::string text = (milliseconds < 0 ? "-" : "") + std::to_string(magnitude / 1000);
   if (uint64_t fraction = magnitude % 1000; fraction != 0) {
      // Adding 1000 keeps leading zeros: 1050 ms leaves the fraction 50, 1050 without its first
      // digit is "050", and trimming gives "1.05".
      std::string digits = std::to_string(1000 + fraction).substr(1);
      while (digits.back() == '0') digits.pop_back();
      text += "." + digits;
   }
   return text;
}

const ResourceCpuLimits& validated(const ResourceCpuLimits& cpuLimits, const ResourceManagerSettings& settings) {
   if (settings.checkInterval < 1000)
      throw RuntimeException(makeSqlstate("22023"),
                             LocalizedString(modulePath, "the resource manager's check interval must be at least one second, got {0} seconds",
                                             secondsText(settings.checkInterval)));
   if (cpuLimits.sustainedDuration < 0)
      throw RuntimeException(makeSqlstate("22023"),
                             LocalizedString(modulePath, "the resource manager's sustained CPU duration must not be negative, got {0} seconds",
                                             secondsText(cpuLimits.sustainedDuration)));
   return cpuLimits;
}

}

SystemMemoryInfo GetSystemMemoryInfo() {
   MemoryStatistics statistics;
   SystemMemoryInfo info;
   info.total = statistics.physicalTotal;
   // Clamped so that the unsigned subtraction cannot wrap. With 16 GiB in total and 6 GiB in use,
   // 10 GiB are available.
   info.available = statistics.physicalTotal - std::min(statistics.physicalSystem, statistics.physicalTotal);
   info.used = std::max<uint64_t>(1, info.total - info.available);
   return info;
}

bool ReclaimFunctionRegistry::Register(const std::string& functionName, std::function<void()> function) {
   std::lock_guard guard(lock);
   return functions.emplace(functionName, std::move(function)).second;
}

bool ReclaimFunctionRegistry::Unregister(const std::string& functionName) {
   std::lock_guard guard(lock);
   return functions.erase(functionName) != 0;
}

// The lock is held across the calls, so Unregister on another thread returns only after a running
// pass has finished. It is recursive, so a reclaim function may register another one from inside
// its call.
bool ReclaimFunctionRegistry::Run(const ResourceLogCallback& log) {
   std::lock_guard guard(lock);
   log("Resource Manager: Reclaiming " + name + ". Number registered functions: " + std::to_string(functions.size()));
   for (auto& [functionName, function] : functions) {
      log("Resource Manager: Calling reclaim function named: " + functionName);
      function();
   }
   return !functions.empty();
}

// cpuLimits is the first member, so validated throws before the division that sizes cpuSamples
// could meet an interval of 0. A duration of 10000 with an interval of 1000 gives 11 slots: a
// window of 10 samples and the one leaving it.
ResourceManagerImpl::ResourceManagerImpl(const ResourceCpuLimits& cpuLimits, const ResourceMemoryLimits& memoryLimits,
                                         const ResourceManagerSettings& settings)
   : cpuLimits(validated(cpuLimits, settings)), memoryLimits(memoryLimits), settings(settings), cpuRegistry("CPU"),
     memoryRegistry("memory"), stopEvent(false),
     cpuSamples(static_cast<size_t>(cpuLimits.sustainedDuration / settings.checkInterval) + 1) {}

ResourceManagerImpl::~ResourceManagerImpl() {
   StopCheckThread();
   // The listener's UpdatePeer needs peersLock, which the implicit member order would destroy
   // before ipcWorker, so the worker is ended by hand. The check thread has to be gone first,
   // since it broadcasts through the worker.
   ipcWorker.reset();
   Log("Resource Manager: stopped");
}

// Setting the event wakes the check thread from its waits. A second call finds nothing to join, so
// a subclass and the base destructor may both make it. It must not run on the check thread, which
// cannot join itself.
void ResourceManagerImpl::StopCheckThread() {
   stopEvent.Set();
   if (checkThread.joinable()) checkThread.join();
}

int64_t ResourceManagerImpl::Now() {
   return Timestamp::now().nanoseconds();
}

uint64_t ResourceManagerImpl::GetSystemMemoryInUse() {
   return GetSystemMemoryInfo().used;
}

void ResourceManagerImpl::Log(const std::string& message) const {
   settings.logCallback(message);
}

void ResourceManagerImpl::Start(uint16_t port) {
   if (IsCpuGovernanceOn())
      Log("Resource Manager: Max CPU limited to " + std::to_string(cpuLimits.cpuLimit) + "% over " +
          secondsText(cpuLimits.sustainedDuration) + " seconds");
   if (IsMemoryGovernanceOn()) {
      Log("Resource Manager: Per Process Memory Limit: " + FormatBytes(memoryLimits.perProcessLimit));
      Log("Resource Manager: All Processes Memory Limit: " + FormatBytes(memoryLimits.allProcessesLimit));
   }
   if (!IsCpuGovernanceOn() && !IsMemoryGovernanceOn()) return;
   Log("Resource Manager: Checking resources every " + secondsText(settings.checkInterval) + " seconds");
   // A socket failure throws here, before the check thread exists. Starting that thread first
   // would let it read ipcWorker during the assignment.
   StartIpcWorker(port);
   StartCheckThread();
}

void ResourceManagerImpl::StartIpcWorker(uint16_t port) {
   Log("Resource Manager: listening on port " + std::to_string(port));
   // The old worker must release the port first, because make_unique builds the new one before the
   // assignment destroys the old.
   ipcWorker.reset();
   ipcWorker = std::make_unique<IpcWorker>(port, [this](const ResourceValues& values) { UpdatePeer(values); }, settings.logCallback,
                                           settings.terminateHandler);
}

void ResourceManagerImpl::StartCheckThread() {
   checkThread = std::thread([this] { RunWithTerminateHandler(settings.terminateHandler, [this] { Run(); }); });
}

void ResourceManagerImpl::Run() {
   ProcessSampler sampler;
   ResourceValues values;
   values.pid = sampler.getProcessId();
   if (stopEvent.WaitFor(settings.initialDelay)) return;
   // The first logged check comes one logging interval after the initial delay; an interval of 0
   // makes every check log.
   int64_t nextLogTime = deadlineAfter(Now(), millisecondsToNanoseconds(settings.minimumLoggingInterval));
   while (true) {
      UpdateResourceValues(sampler, values);
      if (settings.logChecks) Log("Resource Manager: Checking CPU and memory.");
      bool log = Now() >= nextLogTime;
      if (IsCpuGovernanceOn() && !CheckCpu(values, log) && !ReclaimCpu(sampler, values)) {
         LogAllResourceValues(values);
         std::string reason = "Resource Manager: Process is above CPU threshold. Requesting termination.";
         Log(reason);
         settings.terminateCallback(cpuLimits.writeMiniDumpOnCpuTermination, reason);
         return;
      }
      if (IsMemoryGovernanceOn() && !CheckMemory(values, log) && !ReclaimMemory(sampler, values)) {
         LogAllResourceValues(values);
         std::string reason = "Resource Manager: Process is above memory threshold. Requesting termination.";
         Log(reason);
         settings.terminateCallback(memoryLimits.writeMiniDumpOnMemoryTermination, reason);
         return;
      }
      if (log) nextLogTime = deadlineAfter(Now(), millisecondsToNanoseconds(settings.minimumLoggingInterval));
      if (stopEvent.WaitFor(settings.checkInterval)) return;
   }
}

void ResourceManagerImpl::UpdateResourceValues(ProcessSampler& sampler, ResourceValues& values) {
   // When the processors are not at full clock the usage is reported as 0, which CheckCpu takes as
   // within the limit and which ends a high-CPU period.
   if (IsCpuGovernanceOn()) values.cpuUsage = allProcessorsAtFullClock() ? std::min<uint8_t>(100, sampler.getCpuPercent()) : 0;
   if (IsMemoryGovernanceOn()) {
      values.memoryUsage = sampler.getPrivateMemoryUsage(memoryLimits.excludeFileMappings);
      double percent = static_cast<double>(values.memoryUsage) / static_cast<double>(memoryLimits.perProcessLimit) * 100.0;
      // Limited to 100 before the cast so that it fits in uint8_t; the cast drops the fraction. 3
      // GiB under a limit of 8 GiB is 37.5 and becomes 37.
      values.memoryLimitUsage = static_cast<uint8_t>(std::min(100.0, percent));
   }
   if (ipcWorker) ipcWorker->Broadcast(values);
   RemoveDeadPeers(values.pid);
}

// The limit applies to the sum over the processes, yet the check fails only for a process that no
// peer exceeds. With own 40 and peers at 30 and 40, the sum 110 is capped to 100 and this process
// stays chosen, because a tie does not clear the flag.
bool ResourceManagerImpl::CheckCpu(const ResourceValues& values, bool log) {
   uint32_t own = values.cpuUsage;
   if (own == 0) {
      if (log) Log("Resource Manager: CPU info: 0%");
      highCpuStart = INT64_MAX;
      return true;
   }
   size_t count;
   uint32_t total = own;
   bool chosen = true;
   {
      std::lock_guard guard(peersLock);
      count = peers.size();
      for (auto& [pid, peer] : peers) {
         // The map may hold this process's own broadcast, which would count its usage twice.
         if (pid == values.pid) continue;
         total += peer.cpuUsage;
         if (peer.cpuUsage > own) chosen = false;
      }
   }
   uint32_t capped = std::min<uint32_t>(total, 100);
   // Call this once per check, even when the process is not chosen, because in average mode it
   // stores a sample.
   bool above = IsAboveCpuLimit(capped);
   if (log)
      Log("Resource Manager: CPU info: " + std::to_string(own) + "%; " + std::to_string(capped) + "% (Korvane total); " +
          std::to_string(count) + " (info count)");
   if (!above) {
      highCpuStart = INT64_MAX;
      return true;
   }
   int64_t t = Now();
   // INT64_MAX means that no high period is running. The period also starts for a process that is
   // not chosen, so it can fail as soon as it becomes the highest user.
   if (highCpuStart == INT64_MAX) {
      Log("Resource Manager: Detected high CPU usage. " + std::to_string(capped) + "%");
      highCpuStart = t;
   }
   // The comparison is strict: with 5000 ms and a start at second 10, a check at exactly second 15
   // still passes.
   if (chosen && t - highCpuStart > millisecondsToNanoseconds(cpuLimits.sustainedDuration)) {
      Log("Resource Manager: Exceeded sustained high CPU threshold above " + std::to_string(cpuLimits.cpuLimit) + "% for " +
          secondsText(cpuLimits.sustainedDuration) + " seconds.  This process has the highest usage of " + std::to_string(own) + "%");
      return false;
   }
   return true;
}

// Average mode updates the mean by differences instead of summing the window. With 4 slots, the
// samples 30, 60 and 90 give the means 30, 45 and 60; a fourth sample of 60 fills the buffer, 30
// leaves the window and the mean becomes 60 + (60 - 30) / 3 = 70.
bool ResourceManagerImpl::IsAboveCpuLimit(uint32_t cappedPercent) {
   if (!cpuLimits.useAverage) return cappedPercent > cpuLimits.cpuLimit;
   double x = cappedPercent;
   cpuSamples.push_back(x);
   // The extra slot of the buffer holds the sample that leaves the window of N next.
   if (!cpuSamples.full()) {
      if (x != cpuAverage) cpuAverage += (x - cpuAverage) / static_cast<double>(cpuSamples.size());
   } else {
      double front = cpuSamples.front();
      if (x != front) cpuAverage += (x - front) / static_cast<double>(cpuSamples.capacity() - 1);
   }
   return cpuAverage > cpuLimits.cpuLimit;
}

std::string ResourceManagerImpl::MemoryInfo(uint64_t own, uint64_t group, uint64_t used, size_t count) const {
   return FormatBytes(own) + " (current process);" + FormatBytes(group) + " (Korvane total); " + FormatBytes(used) +
          " (total of all processes); " + std::to_string(count) + " (info count)";
}

bool ResourceManagerImpl::CheckMemory(const ResourceValues& values, bool log) {
   uint64_t own = values.memoryUsage;
   if (own > memoryLimits.perProcessLimit) {
      Log("Resource Manager: Exceeded allowed memory usage per process. " + FormatBytes(own));
      return false;
   }
   uint64_t used = GetSystemMemoryInUse();
   size_t count = 1;
   uint64_t group = own;
   bool chosen = true;
   if (used > memoryLimits.allProcessesLimit || log) {
      std::lock_guard guard(peersLock);
      count = peers.size();
      for (auto& [pid, peer] : peers) {
         if (pid == values.pid) continue;
         group += peer.memoryUsage;
         // Compares shares of each process's own limit, not bytes: one at 80% of 2 GiB is chosen
         // before one at 50% of 8 GiB.
         if (peer.memoryLimitUsage > values.memoryLimitUsage) chosen = false;
      }
   }
   if (log) Log("Resource Manager: Memory info: " + MemoryInfo(own, group, used, count));
   // used covers the whole machine, so programs outside the group can push it over the limit;
   // group serves the message only.
   if (chosen && used > memoryLimits.allProcessesLimit) {
      Log("Resource Manager: Exceeded allowed memory usage across all processes. Memory info: " + MemoryInfo(own, group, used, count));
      return false;
   }
   return true;
}

// Fails at once when no function is registered. Otherwise the wait gives the release time to show
// in a new sample and in the peers' broadcasts. highCpuStart is not reset in between, so usage
// that is still above the limit does not earn a new sustained period.
bool ResourceManagerImpl::ReclaimCpu(ProcessSampler& sampler, ResourceValues& values) {
   bool reclaimed = cpuRegistry.Run(settings.logCallback) && !stopEvent.WaitFor(settings.checkInterval);
   if (reclaimed) {
      UpdateResourceValues(sampler, values);
      reclaimed = CheckCpu(values, true);
   }
   Log(reclaimed ? "Resource Manager: CPU reclaimed. Process termination has been averted!"
                 : "Resource Manager: CPU reclamation was unsucessful. Process has to be terminated.");
   return reclaimed;
}

bool ResourceManagerImpl::ReclaimMemory(ProcessSampler& sampler, ResourceValues& values) {
   bool reclaimed = memoryRegistry.Run(settings.logCallback) && !stopEvent.WaitFor(settings.checkInterval);
   if (reclaimed) {
      UpdateResourceValues(sampler, values);
      reclaimed = CheckMemory(values, true);
   }
   Log(reclaimed ? "Resource Manager: Memory reclaimed. Process termination has been averted!"
                 : "Resource Manager: Memory reclamation was unsuccessful. Process has to be terminated.");
   return reclaimed;
}

void ResourceManagerImpl::LogResourceValues(const ResourceValues& values) {
   Log("Resource Manager: pid: " + std::to_string(values.pid) + "; Memory info: " + FormatBytes(values.memoryUsage) +
       "; Memory limit usage: " + std::to_string(values.memoryLimitUsage) + "%; CPU info: " + std::to_string(values.cpuUsage) + "%");
}

// The own figures come from the argument because the map's copy may be older or absent. peersLock
// is held while the log callback runs, so the callback must not wait for the listener thread.
void ResourceManagerImpl::LogAllResourceValues(const ResourceValues& ownValues) {
   Log("Resource Manager: Logging all CPU/memory info across processes.");
   LogResourceValues(ownValues);
   std::lock_guard guard(peersLock);
   for (auto& [pid, peer] : peers)
      if (pid != ownValues.pid) LogResourceValues(peer);
}

void ResourceManagerImpl::UpdatePeer(const ResourceValues& values) {
   std::lock_guard guard(peersLock);
   peers[values.pid] = values;
}

void ResourceManagerImpl::RemoveDeadPeers(int32_t ownProcessId) {
   std::lock_guard guard(peersLock);
   // An ended process would otherwise keep its last figures in the sums and could remain the
   // highest user, keeping this process from being chosen.
   std::erase_if(peers, [ownProcessId](const auto& entry) { return entry.first != ownProcessId && !isProcessRunning(entry.first); });
}

void StartResourceManager(uint16_t port, const ResourceCpuLimits& cpuLimits, const ResourceMemoryLimits& memoryLimits,
                          const ResourceManagerSettings& settings) {
   if (instance) return;
   instance = std::make_unique<ResourceManagerImpl>(cpuLimits, memoryLimits, settings);
   instance->Start(port);
}

void StopResourceManager() {
   instance.reset();
}

ResourceManagerImpl* GetResourceManager() {
   return instance.get();
}

uint64_t ComputeMemoryLimit(uint32_t minimumGigabytes, uint32_t gigabytes, double fraction) {
   constexpr uint64_t gigabyte = uint64_t(1) << 30;
   // The constant has 64 bits, so 4 gives 4294967296 without overflow. With a minimum of 2 and a
   // fraction of 0.5, a machine with 16 GiB gets 8 GiB and one with 3 GiB gets 2 GiB.
   if (gigabytes != 0) return gigabytes * gigabyte;
   auto share = static_cast<uint64_t>(static_cast<double>(GetSystemMemoryInfo().total) * fraction);
   return std::max(minimumGigabytes * gigabyte, share);
}

bool RegisterCpuReclaimFunction(const std::string& name, std::function<void()> function) {
   return instance->GetCpuReclaimRegistry().Register(name, std::move(function));
}

bool RegisterMemoryReclaimFunction(const std::string& name, std::function<void()> function) {
   return instance->GetMemoryReclaimRegistry().Register(name, std::move(function));
}

bool UnregisterCpuReclaimFunction(const std::string& name) {
   return instance->GetCpuReclaimRegistry().Unregister(name);
}

bool UnregisterMemoryReclaimFunction(const std::string& name) {
   return instance->GetMemoryReclaimRegistry().Unregister(name);
}

std::string FormatWithThousandsSeparators(uint64_t number) {
   std::ostringstream stream;
   // The locale owns the new facet and deletes it. Building on the classic locale keeps the result
   // independent of the global one.
   stream.imbue(std::locale(std::locale::classic(), new CommaNumPunct));
   stream << number;
   return stream.str();
}

std::string FormatBytes(uint64_t number) {
   return FormatWithThousandsSeparators(number) + " bytes";
}

}
