// The server's side of the cross-process resource manager: settings, reclaim functions, the reset thread and the kill timer.
#include "infra/net/SRMGuard.hpp"

#include "infra/osdep/CrashDump.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/parallel/ResourceManager.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <system_error>

namespace norda {

namespace {

// Connects the server to a resource manager that watches CPU and memory use, and carries out what
// it asks for. The constructor copies settings into the manager's limits and registers two
// callbacks: one cancels long queries or halves the task thread limit, the other cancels
// memory-intensive queries and clears caches. A thread owned by the guard lifts the thread limit
// once a deadline passes; the mutex covers that deadline, the stop flag and changes to the limit.
// On a demand for termination, static functions log, optionally dump, raise SIGINT and leave a
// detached timer to kill the process.
constexpr const char* modulePath = "norda/infra/net/SRMGuard";

class CheckIntervalSettingInterpreter final : public SettingInterpreter<std::chrono::milliseconds> {
   public:
   SettingInterpretationResult<std::chrono::milliseconds> interpret(const char* text) const override {
      // The base class does the parsing, and its error is passed on unchanged; the lower bound is
      // tested only on a valid value. Chrono compares across units, so 999 ms is refused and 1000
      // ms accepted.
      auto result = SettingInterpreter<std::chrono::milliseconds>::interpret(text);
      if (!result.isSuccess()) return result;
      if (result.value < std::chrono::seconds(1))
         return {LocalizedString(modulePath, "the check interval must be at least 1 s."), false};
      return result;
   }
};

}

using std::chrono::milliseconds;

Setting<unsigned short> srmResourceManagerPort(0, "srm_resource_manager_port",
   "UDP port for interprocess communication between Korvane Server processes.", 2233);
Setting<bool> srmCpuLimitEnabled(0, "srm_cpu_limit_enabled", "Determines whether CPU watchdog is enabled.", true);
Setting<unsigned> srmCpuLimitPercentage(0, "srm_cpu_limit_percentage", "CPU usage percent at which watchdog is triggered.", 95);
Setting<milliseconds> srmCpuLimitMaxDuration(0, "srm_cpu_limit_max_duration",
   "Time after which the CPU watchdog takes action if the CPU usage limit was constantly exceeded.", milliseconds(3600000));
Setting<bool> srmCpuLimitUseAverage(SettingOptions::Public, "srm_cpu_limit_use_average",
   "Whether to measure CPU usage with a rolling average computation (true) or instantaneously (false).", true);
Setting<bool> srmCpuLimitWriteMiniDump(0, "srm_cpu_limit_write_mini_dump", "CPU usage limit will write a mini dump when exceeded.", true);
Setting<bool> srmMemoryLimitEnabled(0, "srm_memory_limit_enabled", "Determines whether memory watchdog is enabled.", true);
Setting<unsigned> srmMemoryLimitPerProcessGb(0, "srm_memory_limit_per_process_gb",
   "Memory limit in gigabytes per process, or 0 for default policy.", 0);
Setting<bool> srmMemoryExcludeFileMappings(0, "srm_memory_exclude_file_mappings",
   "Exclude memory mappings in the process memory consumption calculation (Linux-only)", false);
Setting<unsigned> srmMemoryLimitAllProcessesGb(0, "srm_memory_limit_all_processes_gb",
   "Memory limit in gigabytes across all Korvane processes, or 0 for default policy.", 0);
Setting<bool> srmMemoryLimitWriteMiniDump(0, "srm_memory_limit_write_mini_dump", "Memory limit will write a mini dump when exceeded.", false);
Setting<unsigned> srmNordaAdditionalMemoryLimitPercentage(0, "srm_norda_additional_memory_limit_percentage",
   "Additional memory limit exclusively for norda process.", 20);
Setting<milliseconds> srmInitialDelay(0, "srm_initial_delay", "Time before starting to check CPU/Memory usage.", milliseconds(5000));
Setting<milliseconds> srmCheckInterval(0, "srm_check_interval", "Time between CPU/Memory usage checks.", milliseconds(1000),
   std::make_unique<CheckIntervalSettingInterpreter>());
Setting<milliseconds> srmMinimumLoggingInterval(SettingOptions::Public, "srm_minimum_logging_interval",
   "Interval after which the SRM tracked usage information will be logged with the next check. This should be set equal or higher to srm_check_interval.",
   milliseconds(60000));
Setting<bool> srmEnabled(0, "srm_enabled", "Enable SRM? Flag only present in norda spawned in Korvane Server configuration.", false);
Setting<unsigned> srmMinLimitGb(0, "srm_min_limit_gb", "Minimum amount of gigabytes below which memory limit should not be set.", 16);
Setting<double> srmDecimalForPolicy(0, "srm_decimal_for_policy",
   "Percentage of total system memory that should be used if srm_memory_limit_per_process_gb is 0.", 0.7);
Setting<double> srmDecimalForPolicyAllProcesses(0, "srm_decimal_for_policy_all_processes",
   "Percentage of total system memory that should be used if srm_memory_limit_all_processes_gb is 0.", 0.95);
Setting<bool> srmDetailedLogging(SettingOptions::Public, "srm_detailed_logging", "Detailed server resource management logging?", false);
Setting<milliseconds> srmQueryTimeLimit(0, "srm_query_time_limit",
   "The time limit used to determine long-running queries to kill when SRM signals an exceeded CPU limit.", milliseconds(60000));
// In bytes, unlike the gigabyte settings above: 10485760 is 10 MiB (10 * 1024 * 1024).
Setting<unsigned long long> srmQueryMemoryLimit(0, "srm_query_memory_limit",
   "The memory limit in bytes to determine memory-intensive queries to kill when SRM signals an exceeded memory limit.",
   10485760ull, std::make_unique<SizeSettingInterpreter>());
Setting<milliseconds> srmResetTime(0, "srm_reset_time", "The time after which a reduced task worker count is reset to normal.",
   milliseconds(3600000));
Setting<milliseconds> srmTerminateTimeout(SettingOptions::Mutable, "srm_terminate_timeout",
   "The time for Norda to terminate gracefully in response to SRM before it kills itself.", milliseconds(10000));
Setting<bool> srmLogChecks(0, "srm_log_checks", "Log a message every time SRM checks the CPU and memory.", false);

}

namespace server {

using norda::logging::Level;
using norda::logging::Log;
using std::chrono::milliseconds;

namespace {

constexpr const char* reclaimCpuName = "ReclaimCpuFunction";
constexpr const char* reclaimMemoryName = "ReclaimMemoryFunction";

double secondsSince(std::chrono::steady_clock::time_point start) {
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double seconds(std::chrono::milliseconds duration) { return std::chrono::duration<double>(duration).count(); }

void registered(bool done, const char* name) {
   if (!done)
      throw norda::RuntimeException(norda::makeSqlstate("55000"),
         norda::LocalizedString(norda::modulePath, "a reclaim function named {0} is registered already", name));
}

}

bool SRMGuard::isEnabled() { return norda::srmEnabled.get() && (norda::srmCpuLimitEnabled.get() || norda::srmMemoryLimitEnabled.get()); }

uint64_t SRMGuard::computeProcessMemoryLimit() {
   uint64_t limit = norda::ComputeMemoryLimit(norda::srmMinLimitGb.get(), norda::srmMemoryLimitPerProcessGb.get(), norda::srmDecimalForPolicy.get());
   // The cap at 100 percent keeps the result within twice the base limit. The product below is
   // formed in 128 bits, so it cannot overflow before the division: a limit of 1000 with 20
   // percent gives 1000 + 200 = 1200.
   unsigned additional = std::min(norda::srmNordaAdditionalMemoryLimitPercentage.get(), 100u);
   // In integers: a double loses the low bits of a large limit.
   return limit + static_cast<uint64_t>(static_cast<unsigned __int128>(limit) * additional / 100);
}

uint64_t SRMGuard::computeAllProcessesMemoryLimit() {
   return norda::ComputeMemoryLimit(norda::srmMinLimitGb.get(), norda::srmMemoryLimitAllProcessesGb.get(),
      norda::srmDecimalForPolicyAllProcesses.get());
}

SRMGuard::SRMGuard(QueryCanceller& queries, norda::Scheduler& scheduler, std::vector<CacheClearer> cacheClearers)
   : memoryLimit(computeProcessMemoryLimit()), queries(queries), scheduler(scheduler), cacheClearers(std::move(cacheClearers)) {
   // From here on a throw has to join this thread: destroying a joinable std::thread terminates
   // the process, and the destructor does not run for a guard whose constructor fails.
   resetThread = std::thread([this] { resetLoop(); });
   bool cpuRegistered = false;
   bool started = false;
   try {
      uint64_t allProcessesLimit = computeAllProcessesMemoryLimit();
      norda::ResourceCpuLimits cpu;
      // A limit of 0 is how a disabled watchdog is passed on, as no separate switch is set;
      // perProcessLimit below works the same way.
      cpu.cpuLimit = norda::srmCpuLimitEnabled.get() ? norda::srmCpuLimitPercentage.get() : 0;
      cpu.sustainedDuration = norda::srmCpuLimitMaxDuration.get().count();
      cpu.useAverage = norda::srmCpuLimitUseAverage.get();
      cpu.writeMiniDumpOnCpuTermination = norda::srmCpuLimitWriteMiniDump.get();
      norda::ResourceMemoryLimits memory;
      memory.perProcessLimit = norda::srmMemoryLimitEnabled.get() ? memoryLimit : 0;
      memory.allProcessesLimit = allProcessesLimit;
      memory.writeMiniDumpOnMemoryTermination = norda::srmMemoryLimitWriteMiniDump.get();
      memory.excludeFileMappings = norda::srmMemoryExcludeFileMappings.get();
      norda::ResourceManagerSettings settings;
      settings.checkInterval = norda::srmCheckInterval.get().count();
      settings.initialDelay = norda::srmInitialDelay.get().count();
      settings.minimumLoggingInterval = norda::srmMinimumLoggingInterval.get().count();
      // These two callbacks need no guard object, unlike the reclaim functions, which capture this
      // and must be unregistered before the guard goes.
      settings.logCallback = &SRMGuard::logInternal;
      settings.terminateCallback = &SRMGuard::requestTermination;
      settings.logChecks = norda::srmLogChecks.get();
      // Has to be read before StartResourceManager, after which a manager exists either way. The
      // catch block needs it to stop only a manager that was not there before.
      started = norda::GetResourceManager() == nullptr;
      norda::StartResourceManager(norda::srmResourceManagerPort.get(), cpu, memory, settings);
      registered(norda::RegisterCpuReclaimFunction(reclaimCpuName, [this] { reclaimCpu(); }), reclaimCpuName);
      // Set only after success: if the name was taken, the function under it belongs to someone
      // else and must not be removed. The memory registration needs no flag, being the last step
      // that can throw.
      cpuRegistered = true;
      registered(norda::RegisterMemoryReclaimFunction(reclaimMemoryName, [this] { reclaimMemory(); }), reclaimMemoryName);
   } catch (...) {
      // Neither the thread nor a function that refers to this guard may outlive the failure.
      stopResetThread();
      // A manager that ran before this guard belongs to someone else and stays.
      if (cpuRegistered) norda::UnregisterCpuReclaimFunction(reclaimCpuName);
      if (started) norda::StopResourceManager();
      throw;
   }
}

SRMGuard::~SRMGuard() {
   stopResetThread();
   // The members are destroyed after this body, so both functions that capture this have to be
   // gone by its end. Without a manager there is nothing to unregister them from.
   if (norda::GetResourceManager()) {
      norda::UnregisterMemoryReclaimFunction(reclaimMemoryName);
      norda::UnregisterCpuReclaimFunction(reclaimCpuName);
   }
   norda::StopResourceManager();
}

void SRMGuard::stopResetThread() {
   {
      // Setting the flag under the mutex closes the gap between resetLoop testing it and starting
      // to wait, in which a notification would be lost. The lock is released before the join,
      // since the thread needs the mutex to leave its wait.
      std::lock_guard lock(mutex);
      stopRequested = true;
      wakeUp.notify_all();
   }
   resetThread.join();
}

void SRMGuard::reclaimCpu() {
   auto start = std::chrono::steady_clock::now();
   milliseconds timeLimit = norda::srmQueryTimeLimit.get();
   unsigned canceled = queries.cancelLongRunningQueries(timeLimit);
   unsigned configured = scheduler.getTaskSlotCount() - 1;
   // The time left until the reset as this request leaves it, to the millisecond.
   milliseconds resetIn{0};
   {
      // Held over both the test and the change of the limit, so resetLoop cannot lift the limit in
      // between.
      std::lock_guard lock(mutex);
      auto now = std::chrono::steady_clock::now();
      // Threads are cut only when no query was canceled. The limit is halved only from its full
      // value, so repeated signals do not shrink it further: 15 goes to 7, and the next signal
      // leaves 7 and just restarts the full srm_reset_time. A single thread stays.
      if (canceled == 0) {
         if (scheduler.getTaskThreadLimit() == configured) scheduler.setTaskThreadLimit(configured > 1 ? configured / 2 : configured);
         resetDeadline = now + norda::srmResetTime.get();
         wakeUp.notify_all();
      }
      // A deadline left by an earlier signal is reported even if this one canceled queries.
      // Rounding up shows 0.2 ms as 1 ms, and the lower bound covers a deadline that has passed
      // but that the reset thread has not handled yet.
      if (resetDeadline) resetIn = std::max(std::chrono::ceil<milliseconds>(*resetDeadline - now), milliseconds(0));
   }
   Log log(Level::info, "srm-reclaim-cpu");
   if (log.active) {
      writeEntry(log, "elapsed", secondsSince(start));
      writeEntry(log, "time-limit", seconds(timeLimit));
      writeEntry(log, "long-running-queries-canceled", uint64_t(canceled));
      writeEntry(log, "task-thread-count", uint64_t(configured));
      writeEntry(log, "task-thread-limit", uint64_t(scheduler.getTaskThreadLimit()));
      writeEntry(log, "task-thread-reset-time", seconds(resetIn));
   }
}

void SRMGuard::reclaimMemory() {
   auto start = std::chrono::steady_clock::now();
   uint64_t queryLimit = norda::srmQueryMemoryLimit.get();
   QueryCanceller::MemoryCancellation canceled = queries.cancelMemoryIntensiveQueries(queryLimit);
   uint64_t cacheBytes = 0;
   // The caches are cleared however much the queries have freed; the sum of the returned values
   // goes only into the log.
   for (auto& clear : cacheClearers) cacheBytes += clear();
   Log log(Level::info, "srm-reclaim-memory");
   if (log.active) {
      writeEntry(log, "elapsed", secondsSince(start));
      writeEntry(log, "memory-limit", queryLimit);
      writeEntry(log, "memory-intensive-queries-canceled", uint64_t(canceled.count));
      writeEntry(log, "memory-reclaimed-queries", canceled.bytes);
      writeEntry(log, "memory-reclaimed-caches", cacheBytes);
   }
}

void SRMGuard::resetLoop() {
   std::unique_lock lock(mutex);
   // After every wait, even a spurious wake-up, control returns to this test and looks at the flag
   // and the deadline afresh, so the waits need no predicate.
   while (!stopRequested) {
      if (!resetDeadline) {
         wakeUp.wait(lock);
         continue;
      }
      if (std::chrono::steady_clock::now() < *resetDeadline) {
         // A later request may move the deadline meanwhile; it wakes this thread.
         wakeUp.wait_until(lock, *resetDeadline);
         continue;
      }
      // Cleared while the mutex is still held, so a signal that arrives during the logging below
      // sets a new deadline, which the next round finds.
      resetDeadline.reset();
      scheduler.setTaskThreadLimit(std::nullopt);
      uint64_t count = scheduler.getTaskSlotCount() - 1;
      uint64_t limit = scheduler.getTaskThreadLimit();
      // The logged values were read under the mutex; writing the entry without it keeps slow
      // logging from blocking reclaimCpu.
      lock.unlock();
      {
         Log log(Level::info, "srm-reset-task-thread-limit");
         if (log.active) {
            writeEntry(log, "task-thread-count", count);
            writeEntry(log, "task-thread-limit", limit);
         }
      }
      lock.lock();
   }
}

void SRMGuard::logInternal(const std::string& message) {
   Log log(Level::info, "srm-internal");
   if (log.active) writeEntry(log, "msg", message);
}

void SRMGuard::requestTermination(bool writeDump, const std::string& message) {
   {
      Log log(Level::fatal, "srm-terminate-gracefully");
      if (log.active) writeEntry(log, "msg", message);
   }
   if (writeDump) {
      try {
         // A std::system_error from the dump is logged and does not stop the termination.
         norda::osdep::writeCoreDump();
      } catch (const std::system_error& error) {
         Log log(Level::error, "srm-terminate-core-dump");
         if (log.active) log << error;
      }
   }
   // Started before the flush and the signal, so a hang in either, or in the shutdown, still ends
   // in a kill. With the default of 10 s, a flush that takes 5 s leaves 5 s for the shutdown; time
   // spent on the dump does not count. If the process ends first, the detached timer goes with it.
   std::thread(&SRMGuard::killAfterTimeout).detach();
   norda::logging::flushLogger(milliseconds(5000));
   std::raise(SIGINT);
}

void SRMGuard::killAfterTimeout() {
   std::this_thread::sleep_for(norda::srmTerminateTimeout.get());
   // Written straight to stderr, since the logger may be stuck or gone during a failed shutdown;
   // the flush pushes the line out before the process ends.
   std::fputs("srm-terminate-forcefully\n", stderr);
   std::fflush(stderr);
   norda::osdep::terminateProcess();
}

}
