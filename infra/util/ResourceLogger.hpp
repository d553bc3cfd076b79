// The background task that periodically logs the server's memory, trackers, threads, file systems, load and CPU use.
#pragma once

#include "infra/osdep/MountId.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/Setting.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace norda {

class CPUStatistics;
class LimitingTracker;
class LoadStatistics;
class Scheduler;
namespace logging {
class Log;
}

// The sections of the "resource-stats" record; log_resource_usage_mode is a sum of them.
struct ResourceLogMode {
   enum : uint8_t {
      Memory = 1,
      // "mem-tracker" and "volume_cache_trackers".
      MemoryTrackers = 2,
      SchedulerThreads = 4,
      FileSystems = 8,
      Load = 16,
      Cpu = 32,
      // File systems that hold temporary data, with what caches keep there.
      CacheFileSystems = 64,
      MultiplexerThreads = 128,
   };
};

// Read as an unsigned 8-bit number by the numeric interpreter; the display text is the decimal
// number, the JSON text that number as a string.
class ResourceLogModeSettingInterpreter final : public SettingInterpreter<unsigned char> {
   public:
   std::string toString(const unsigned char& value) const override;
   std::string toJSON(const unsigned char& value) const override;
};

extern Setting<std::chrono::milliseconds> logResourceUsageInterval; // log_resource_usage_interval
extern Setting<bool> logResourceUsageAlways;                        // log_resource_usage_always
extern Setting<unsigned char> logResourceUsageMode;                 // log_resource_usage_mode

// One tracker of the bytes that temporary data holds on one file system. The parent of the
// tracker, when there is one, counts what caches keep on that file system.
struct VolumeTracker {
   const LimitingTracker* tracker;
   MountId mountId;
};

using TrackerList = std::vector<std::reference_wrapper<const LimitingTracker>>;

class ResourceLogger final : public AsyncTask {
   public:
   // The scheduler, the trackers, the load statistics and the volume list must stay alive as
   // long as the multiplexer may run the task. A failure to set up the system CPU times is
   // logged and leaves the "cpu" section empty.
   ResourceLogger(Scheduler& scheduler, Multiplexer& multiplexer, TrackerList trackers, LoadStatistics& load,
      const std::vector<VolumeTracker>& volumes);
   ~ResourceLogger() override;

   // Writes one "resource-stats" record when log_resource_usage_mode is not 0 and either
   // log_resource_usage_always is on or a scheduler thread is busy. Repeats after
   // log_resource_usage_interval while that is positive.
   Result run() override;
   const char* getName() override { return "resource-logger"; }

   private:
   Scheduler& scheduler;
   Multiplexer& multiplexer;
   TrackerList trackers;
   LoadStatistics& load;
   std::unique_ptr<CPUStatistics> cpu;
   const std::vector<VolumeTracker>& volumes;
};

// The sections of the "resource-stats" record, also written into other records: "memory"
// (the operating system's figures; left out when they cannot be read), "mem-tracker" with
// "volume_cache_trackers", and a thread list under key.
void writeSystemMemory(logging::Log& log);
void writeTrackers(logging::Log& log, const TrackerList& trackers, const std::vector<VolumeTracker>& volumes);
void writeThreads(logging::Log& log, const char* key, const std::vector<scheduler::ThreadInformation>& threads);

// Hands a resource logger to the multiplexer, first run one interval from now, when
// log_resource_usage_interval is positive; otherwise does nothing.
void registerResourceLogger(Scheduler& scheduler, Multiplexer& multiplexer, TrackerList trackers, LoadStatistics& load,
   const std::vector<VolumeTracker>& volumes);

}
