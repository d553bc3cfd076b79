// Samplers of processor time and memory: the machine's CPU load, a process's CPU share and private memory.
#pragma once

#include "infra/osdep/UniqueHandle.hpp"

#include <cstdint>
#include <string>

namespace boost::filesystem {
class path;
}

namespace norda {

// The machine's processor times at the previous sample, in 100-nanosecond units.
struct SystemCpuLoad {
   // Load computed by the previous sample, 0 to 1.
   double lastLoad = 0;
   // Busy plus idle time of all processors.
   int64_t lastTotal = 0;
   int64_t lastIdle = 0;
};

// The share of all processor time that was not idle since the previous call on the record
// (since boot on a zeroed record); the previous value when no time has passed. The times come
// from statFile (the kernel's /proc/stat); failure to read them throws std::system_error
// "GetSystemTimes()".
double sampleSystemCpuLoad(SystemCpuLoad& record, const char* statFile = "/proc/stat");
// The computation of sampleSystemCpuLoad on readings already taken. Counters that run
// backwards (the kernel's iowait may) never give a load outside 0 to 1.
double updateSystemCpuLoad(SystemCpuLoad& record, int64_t total, int64_t idle);

// Samples one process: its CPU share and its private memory.
class ProcessSampler {
   public:
   // A process's CPU times and a monotonic clock reading, in 100-nanosecond units.
   struct Times {
      int64_t kernel = 0;
      int64_t user = 0;
      int64_t time = 0;
   };

   // The current process.
   ProcessSampler();
   // Another process, held by its /proc directory so that a reused id is never mistaken for it.
   // Throws std::runtime_error "Process pid=<id> is not running" when it cannot be opened or read.
   explicit ProcessSampler(int32_t processId);
   ProcessSampler(const ProcessSampler&) = delete;
   ProcessSampler& operator=(const ProcessSampler&) = delete;

   int32_t getProcessId() const noexcept { return processId; }
   // Private writable memory (data and stack) in bytes; 0 when it cannot be read. The flag has
   // no effect: the figure never holds file mappings.
   uint64_t getPrivateMemoryUsage(bool excludeFileMappings) const;
   // Percent (0 to 100) of all processors of the machine that the process used since the
   // previous call; 0 when its times cannot be read or no time has passed.
   uint8_t getCpuPercent();

   // The percentage between two readings on a machine with the given processor count, capped
   // at 100; 0 when no time passed or the CPU time ran backwards.
   static uint8_t computeCpuPercent(const Times& previous, const Times& current, uint64_t processors);

   private:
   bool readTimes(Times& times) const;

   Times lastTimes;
   int32_t processId;
   // The process's /proc directory; invalid for the current process, which reads its own times.
   osdep::UniqueHandle process;
};

// True while a process with the id exists and has not ended (a zombie has ended).
bool isProcessRunning(int32_t processId);

// False when some processor is held below its full clock by a frequency limit. Processors that
// idle at a low clock run at full clock again when busy, so the current clock is not compared.
// True also when the machine cannot tell. Reads /sys/devices/system/cpu.
bool allProcessorsAtFullClock();
// The same over a directory laid out as /sys/devices/system/cpu.
bool allProcessorsAtFullClock(const boost::filesystem::path& cpuDirectory);

// The machine's and the current process's CPU use, for one user that samples at its own pace.
class CPUStatistics {
   public:
   struct Sample {
      double systemLoad;
      // The process's percent of all processors, divided by 100.
      double processLoad;
      bool valid;
   };

   // Takes the first readings. A failure to read the system times is logged as
   // "cpu-statistics-initialization-error" and leaves the statistics without values for good;
   // a failure to open the current process propagates. statFile as for sampleSystemCpuLoad.
   explicit CPUStatistics(std::string statFile = "/proc/stat");

   // {0, 0, false} when there are no values or the reading failed (logged as
   // "cpu-statistics-retrieve-error"). Both records share one limit of 1 per 900 s.
   Sample sample();

   private:
   ProcessSampler process;
   SystemCpuLoad system;
   std::string statFile;
   bool valid = false;
};

}
