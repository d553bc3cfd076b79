// The resource manager: keeps the CPU and memory use of the server processes on one machine within shared limits.
#pragma once

#include "infra/parallel/ResourceExchange.hpp"
#include "infra/parallel/TEvent.hpp"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace norda {

class ProcessSampler;

using ResourceLogCallback = std::function<void(const std::string&)>;
// Asks for the process's termination: write a mini dump, the reason.
using ResourceTerminateCallback = std::function<void(bool, const std::string&)>;

struct ResourceCpuLimits {
   // Percent; CPU governance is on only for 1 to 99.
   uint32_t cpuLimit = 0;
   // Milliseconds the summed CPU may stay above the limit; at least 0.
   int64_t sustainedDuration = 0;
   // Compare a rolling average over the sustained duration instead of the current sample.
   bool useAverage = false;
   bool writeMiniDumpOnCpuTermination = false;
};

struct ResourceMemoryLimits {
   // Bytes; 0 turns memory governance off.
   uint64_t perProcessLimit = 0;
   // Bytes of physical memory the whole machine may use.
   uint64_t allProcessesLimit = 0;
   bool writeMiniDumpOnMemoryTermination = false;
   // Has no effect on this platform: the private-memory figure never holds file mappings.
   bool excludeFileMappings = false;
};

struct ResourceManagerSettings {
   // Milliseconds; at least 1000.
   int64_t checkInterval = 1000;
   // Milliseconds before the first check.
   int64_t initialDelay = 0;
   // Milliseconds between two checks that log their figures.
   int64_t minimumLoggingInterval = 0;
   // Both callbacks are required; they are called from the check and the listener thread.
   ResourceLogCallback logCallback;
   ResourceTerminateCallback terminateCallback;
   // Called when an exception leaves the check or the listener thread; null for the default.
   std::terminate_handler terminateHandler = nullptr;
   bool logChecks = false;
};

struct SystemMemoryInfo {
   uint64_t total = 0;
   uint64_t available = 0;
   // max(1, total - available)
   uint64_t used = 1;
};
SystemMemoryInfo GetSystemMemoryInfo();

// Named callbacks that give a resource back, run in name order.
class ReclaimFunctionRegistry {
   public:
   explicit ReclaimFunctionRegistry(std::string name) : name(std::move(name)) {}

   // False when a function of that name is registered already; that one stays.
   bool Register(const std::string& functionName, std::function<void()> function);
   // True when one was removed.
   bool Unregister(const std::string& functionName);
   // Runs every function under the registry's lock, logging each; true when at least one is
   // registered after the calls.
   bool Run(const ResourceLogCallback& log);

   private:
   std::string name;
   std::recursive_mutex lock;
   std::map<std::string, std::function<void()>> functions;
};

class ResourceManagerImpl {
   public:
   // Copies the records; starts nothing. Throws norda::RuntimeException (22023) for a check
   // interval below one second or a negative sustained duration, which would leave the checks
   // without a pace and the CPU window without a size.
   ResourceManagerImpl(const ResourceCpuLimits& cpuLimits, const ResourceMemoryLimits& memoryLimits, const ResourceManagerSettings& settings);
   ResourceManagerImpl(const ResourceManagerImpl&) = delete;
   ResourceManagerImpl& operator=(const ResourceManagerImpl&) = delete;
   // Stops the check thread, then the listener, and logs "Resource Manager: stopped".
   virtual ~ResourceManagerImpl();

   // Monotonic clock in nanoseconds.
   virtual int64_t Now();
   // Samples the own process into values, broadcasts them and forgets peers that ended.
   virtual void UpdateResourceValues(ProcessSampler& sampler, ResourceValues& values);
   // Used physical memory of the machine.
   virtual uint64_t GetSystemMemoryInUse();

   // Logs the limits and, when a governor is on, starts the listener and the check thread.
   void Start(uint16_t port);
   void StartIpcWorker(uint16_t port);
   void StartCheckThread();
   // The check thread's loop.
   void Run();
   // The checks are true while the process is within its limits.
   bool CheckCpu(const ResourceValues& values, bool log);
   bool IsAboveCpuLimit(uint32_t cappedPercent);
   bool CheckMemory(const ResourceValues& values, bool log);
   // Run the registered functions, wait one check interval and check again; true when the
   // process is back within its limits.
   bool ReclaimCpu(ProcessSampler& sampler, ResourceValues& values);
   bool ReclaimMemory(ProcessSampler& sampler, ResourceValues& values);
   void LogResourceValues(const ResourceValues& values);
   void LogAllResourceValues(const ResourceValues& ownValues);
   // Stores the last values of a process; runs on the listener thread.
   void UpdatePeer(const ResourceValues& values);
   void RemoveDeadPeers(int32_t ownProcessId);

   ReclaimFunctionRegistry& GetCpuReclaimRegistry() { return cpuRegistry; }
   ReclaimFunctionRegistry& GetMemoryReclaimRegistry() { return memoryRegistry; }

   bool IsCpuGovernanceOn() const { return cpuLimits.cpuLimit >= 1 && cpuLimits.cpuLimit <= 99; }
   bool IsMemoryGovernanceOn() const { return memoryLimits.perProcessLimit != 0; }

   protected:
   // Sets the stop event and joins the check thread. A subclass that overrides the virtual
   // operations calls it in its destructor, before the check thread could reach its members.
   void StopCheckThread();

   private:
   void Log(const std::string& message) const;
   // The memory figures of CheckMemory's messages.
   std::string MemoryInfo(uint64_t own, uint64_t group, uint64_t used, size_t count) const;

   ResourceCpuLimits cpuLimits;
   ResourceMemoryLimits memoryLimits;
   ResourceManagerSettings settings;
   std::unordered_map<int32_t, ResourceValues> peers;
   ReclaimFunctionRegistry cpuRegistry;
   ReclaimFunctionRegistry memoryRegistry;
   std::unique_ptr<IpcWorker> ipcWorker;
   std::thread checkThread;
   std::recursive_mutex peersLock;
   TEvent stopEvent;
   boost::circular_buffer<double> cpuSamples;
   double cpuAverage = 0;
   int64_t highCpuStart = INT64_MAX;
};

// Starts the process's one instance; does nothing when it exists. An exception from Start
// propagates and leaves the instance registered for StopResourceManager.
void StartResourceManager(uint16_t port, const ResourceCpuLimits& cpuLimits, const ResourceMemoryLimits& memoryLimits, const ResourceManagerSettings& settings);
void StopResourceManager();
// The instance, null when none is started.
ResourceManagerImpl* GetResourceManager();
// gigabytes x 2^30 when gigabytes is not 0, else the larger of minimum gigabytes x 2^30 and
// the fraction of the machine's physical memory.
uint64_t ComputeMemoryLimit(uint32_t minimumGigabytes, uint32_t gigabytes, double fraction);
// Require a started instance. Register gives false when the name is taken, unregister false
// when the name was not registered.
bool RegisterCpuReclaimFunction(const std::string& name, std::function<void()> function);
bool RegisterMemoryReclaimFunction(const std::string& name, std::function<void()> function);
bool UnregisterCpuReclaimFunction(const std::string& name);
bool UnregisterMemoryReclaimFunction(const std::string& name);

// ',' between groups of three digits, otherwise the classic locale.
class CommaNumPunct : public std::numpunct<char> {
   protected:
   char do_thousands_sep() const override { return ','; }
   std::string do_grouping() const override { return "\3"; }
};
// 1234567 gives "1,234,567".
std::string FormatWithThousandsSeparators(uint64_t number);
// The same followed by " bytes".
std::string FormatBytes(uint64_t number);

}
