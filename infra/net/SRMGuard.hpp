// The server's side of the cross-process resource manager: memory limits, CPU and memory reclaim, termination on request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norda {
class Scheduler;
template <class T>
class Setting;

extern Setting<unsigned short> srmResourceManagerPort;                 // srm_resource_manager_port
extern Setting<bool> srmCpuLimitEnabled;                               // srm_cpu_limit_enabled
extern Setting<unsigned> srmCpuLimitPercentage;                        // srm_cpu_limit_percentage
extern Setting<std::chrono::milliseconds> srmCpuLimitMaxDuration;      // srm_cpu_limit_max_duration
extern Setting<bool> srmCpuLimitUseAverage;                            // srm_cpu_limit_use_average
extern Setting<bool> srmCpuLimitWriteMiniDump;                         // srm_cpu_limit_write_mini_dump
extern Setting<bool> srmMemoryLimitEnabled;                            // srm_memory_limit_enabled
extern Setting<unsigned> srmMemoryLimitPerProcessGb;                   // srm_memory_limit_per_process_gb
extern Setting<bool> srmMemoryExcludeFileMappings;                     // srm_memory_exclude_file_mappings
extern Setting<unsigned> srmMemoryLimitAllProcessesGb;                 // srm_memory_limit_all_processes_gb
extern Setting<bool> srmMemoryLimitWriteMiniDump;                      // srm_memory_limit_write_mini_dump
extern Setting<unsigned> srmNordaAdditionalMemoryLimitPercentage;      // srm_norda_additional_memory_limit_percentage
extern Setting<std::chrono::milliseconds> srmInitialDelay;             // srm_initial_delay
// Its interpreter refuses less than one second: the resource manager paces its checks in whole seconds.
extern Setting<std::chrono::milliseconds> srmCheckInterval;            // srm_check_interval
extern Setting<std::chrono::milliseconds> srmMinimumLoggingInterval;   // srm_minimum_logging_interval
extern Setting<bool> srmEnabled;                                       // srm_enabled
extern Setting<unsigned> srmMinLimitGb;                                // srm_min_limit_gb
extern Setting<double> srmDecimalForPolicy;                            // srm_decimal_for_policy
extern Setting<double> srmDecimalForPolicyAllProcesses;                // srm_decimal_for_policy_all_processes
extern Setting<bool> srmDetailedLogging;                               // srm_detailed_logging
extern Setting<std::chrono::milliseconds> srmQueryTimeLimit;           // srm_query_time_limit
extern Setting<unsigned long long> srmQueryMemoryLimit;                // srm_query_memory_limit
extern Setting<std::chrono::milliseconds> srmResetTime;                // srm_reset_time
extern Setting<std::chrono::milliseconds> srmTerminateTimeout;         // srm_terminate_timeout
extern Setting<bool> srmLogChecks;                                     // srm_log_checks
}

namespace server {

// The query cancellation of the server's connection registry, as the resource manager link needs it.
class QueryCanceller {
   public:
   struct MemoryCancellation {
      // Queries canceled in time.
      unsigned count = 0;
      // The memory those queries used.
      uint64_t bytes = 0;
   };

   virtual ~QueryCanceller() = default;
   // Cancels every running query older than the limit (compared in whole seconds); the number
   // canceled in time.
   virtual unsigned cancelLongRunningQueries(std::chrono::milliseconds limit) = 0;
   // Cancels every running query using more than limitBytes.
   virtual MemoryCancellation cancelMemoryIntensiveQueries(uint64_t limitBytes) = 0;
};

// Empties one global cache and returns the bytes it freed.
using CacheClearer = std::function<uint64_t()>;

// Runs the process-wide resource manager for as long as it lives and answers its requests.
// Built by the server when isEnabled() says so, before the listeners are opened; destroyed
// after they are closed. The canceller, the scheduler and whatever the cache clearers refer
// to must outlive the guard.
class SRMGuard {
   public:
   // srm_enabled and at least one of srm_cpu_limit_enabled and srm_memory_limit_enabled.
   static bool isEnabled();

   // cacheClearers are run in order on every memory request: the external-table cache, then
   // the plan cache. Starts the reset thread and the resource manager (unless one runs) and
   // registers "ReclaimCpuFunction" and "ReclaimMemoryFunction"; on any failure nothing of
   // that is left behind and the exception propagates.
   SRMGuard(QueryCanceller& queries, norda::Scheduler& scheduler, std::vector<CacheClearer> cacheClearers);
   SRMGuard(const SRMGuard&) = delete;
   SRMGuard& operator=(const SRMGuard&) = delete;
   // Stops the reset thread, removes both functions and stops the resource manager.
   ~SRMGuard();

   // The per-process limit plus the additional share, in bytes.
   static uint64_t computeProcessMemoryLimit();
   static uint64_t computeAllProcessesMemoryLimit();

   // The resource manager's requests, called on its thread.
   void reclaimCpu();
   void reclaimMemory();
   static void logInternal(const std::string& message);
   // Logs, optionally writes "norda-coredump.dmp", arms the kill timer, flushes the log and
   // raises SIGINT for the graceful shutdown.
   static void requestTermination(bool writeDump, const std::string& message);
   // The kill timer: after srm_terminate_timeout ends the process with exit code 1.
   static void killAfterTimeout();

   // This process's memory limit, computed once at construction.
   const uint64_t memoryLimit;

   private:
   void resetLoop();
   void stopResetThread();

   QueryCanceller& queries;
   norda::Scheduler& scheduler;
   std::vector<CacheClearer> cacheClearers;
   std::mutex mutex;
   std::condition_variable wakeUp;
   bool stopRequested = false;
   // When the reduced task-thread limit goes back to the configured number; none while it is not
   // reduced. Under the mutex, like the changes of the limit that go with it.
   std::optional<std::chrono::steady_clock::time_point> resetDeadline;
   std::thread resetThread;
};

}
