// The "resource-stats" record: one section per bit of log_resource_usage_mode, read on a network thread.
#include "infra/util/ResourceLogger.hpp"

#include "infra/osdep/FileSystems.hpp"
#include "infra/osdep/Memory.hpp"
#include "infra/parallel/CpuStatistics.hpp"
#include "infra/parallel/LoadStatistics.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/MemoryTracker.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace norda {

using std::chrono::milliseconds;

// std::to_string promotes the unsigned char to int, so the mask comes out as a decimal number, 19
// as "19", and not as the character with that code.
std::string ResourceLogModeSettingInterpreter::toString(const unsigned char& value) const { return std::to_string(value); }

// The mask goes into JSON as quoted text, so a reader gets a string rather than a JSON number.
std::string ResourceLogModeSettingInterpreter::toJSON(const unsigned char& value) const {
   return JSONWriter::quote(toString(value));
}

// Zero or less turns the logger off: registerResourceLogger then adds no task, and run asks for no
// further turn.
Setting<milliseconds> logResourceUsageInterval(SettingOptions::Public, "log_resource_usage_interval",
   "Log resources periodically.", milliseconds(10000));
// Activity here means a scheduler thread in state Busy or LastJob; without this setting a run that
// finds none writes no record.
Setting<bool> logResourceUsageAlways(SettingOptions::Public, "log_resource_usage_always",
   "Log resources despite no activity.", false);
// By the values listed in the description the default is 1 + 2 + 16 + 64 = 83. A mode of 0 writes
// no record, even with log_resource_usage_always set.
Setting<unsigned char> logResourceUsageMode(SettingOptions::Public, "log_resource_usage_mode",
   "Choose mode of resource logger (applicable if log_resource_usage_interval>0). Sum of 1 (system memory), 2 (memory "
   "trackers), 4 (scheduler), 8 (file system), 16 (load), 32 (system CPU), 64 (file system with caches), 128 "
   "(multiplexer).",
   ResourceLogMode::Memory | ResourceLogMode::MemoryTrackers | ResourceLogMode::Load | ResourceLogMode::CacheFileSystems,
   std::make_unique<ResourceLogModeSettingInterpreter>());

namespace {

using logging::Log;
using scheduler::ThreadInformation;

// The shift divides by 1048576 and drops the remainder, so the "-mb" entries are whole MiB:
// 1572864 bytes give 1, and anything below 1 MiB gives 0.
uint64_t toMiB(uint64_t bytes) { return bytes >> 20; }

}

// The statistics are gathered before the first key is written, so a std::system_error raised while
// gathering them leaves no half-open object behind; "memory-stats-error" then stands where
// "memory" would have been.
void writeSystemMemory(Log& log) {
   try {
      MemoryStatistics statistics;
      if (!log.active) return;
      log.writer().objectEntry("memory");
      logging::beginObject(log);
      log.writer().objectEntry("virtual");
      logging::beginObject(log);
      writeEntry(log, "total-mb", toMiB(statistics.virtualTotal));
      writeEntry(log, "system-mb", toMiB(statistics.virtualSystem));
      writeEntry(log, "process-mb", toMiB(statistics.virtualProcess));
      // A missing entry means zero file mappings, not a failed query.
      if (statistics.processFileMappings != 0) writeEntry(log, "process-file-mappings-mb", toMiB(statistics.processFileMappings));
      logging::endObject(log);
      log.writer().objectEntry("physical");
      logging::beginObject(log);
      writeEntry(log, "total-mb", toMiB(statistics.physicalTotal));
      writeEntry(log, "system-mb", toMiB(statistics.physicalSystem));
      writeEntry(log, "process-mb", toMiB(statistics.physicalProcess));
      logging::endObject(log);
      logging::endObject(log);
   } catch (const std::system_error& e) {
      if (log.active) writeEntry(log, "memory-stats-error", std::string_view(e.what()));
   }
}

// Current and peak are separate relaxed loads while other threads may go on charging, so a pair
// need not belong to the same instant.
void writeTrackers(Log& log, const TrackerList& trackers, const std::vector<VolumeTracker>& volumes) {
   if (!log.active) return;
   log.writer().objectEntry("mem-tracker");
   logging::beginObject(log);
   for (const LimitingTracker& tracker : trackers) {
      // The tracker's name is the JSON key, so two trackers of one name in the list would produce
      // a duplicate key.
      log.writer().objectEntry(tracker.name);
      logging::beginObject(log);
      writeEntry(log, "current-mb", toMiB(tracker.current.load(std::memory_order_relaxed)));
      writeEntry(log, "peak-mb", toMiB(tracker.peak.load(std::memory_order_relaxed)));
      logging::endObject(log);
   }
   logging::endObject(log);
   log.writer().objectEntry("volume_cache_trackers");
   logging::beginArray(log);
   // Volumes form an array with the name as a plain entry, and volumes on the same mount each get
   // their own element; only the "cache-filesystem" section merges them by mount.
   for (auto& volume : volumes) {
      logging::beginObject(log);
      writeEntry(log, "name", std::string_view(volume.tracker->name));
      writeEntry(log, "mount-path", std::string_view(volume.mountId.path().native()));
      writeEntry(log, "current-mb", toMiB(volume.tracker->current.load(std::memory_order_relaxed)));
      writeEntry(log, "peak-mb", toMiB(volume.tracker->peak.load(std::memory_order_relaxed)));
      logging::endObject(log);
   }
   logging::endArray(log);
}

// The key is a parameter because scheduler and multiplexer threads share this layout. "s" is the
// thread's state and "t" its type, kept short as they repeat for each thread.
void writeThreads(Log& log, const char* key, const std::vector<ThreadInformation>& threads) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   logging::beginArray(log);
   for (auto& thread : threads) {
      logging::beginObject(log);
      writeEntry(log, "id", uint64_t{thread.slot});
      writeEntry(log, "s", std::string_view(ThreadInformation::stateName(thread.state)));
      writeEntry(log, "t", std::string_view(ThreadInformation::typeName(thread.type)));
      logging::endObject(log);
   }
   logging::endArray(log);
}

namespace {

void writeFileSystems(Log& log) {
   auto fileSystems = osdep::listFileSystems();
   if (!log.active) return;
   log.writer().objectEntry("filesystem");
   logging::beginArray(log);
   for (auto& fileSystem : fileSystems) {
      logging::beginObject(log);
      writeEntry(log, "name", std::string_view(fileSystem.rootPath));
      writeEntry(log, "available-mb", toMiB(fileSystem.available));
      writeEntry(log, "size-mb", toMiB(fileSystem.total));
      writeEntry(log, "type", std::string_view(fileSystem.typeName));
      logging::endObject(log);
   }
   logging::endArray(log);
}

// The sample is taken before the check of log.active, so the statistics are sampled even when the
// record is not written.
void writeLoad(Log& log, LoadStatistics& load) {
   auto sample = load.sampleLoad();
   if (!log.active) return;
   log.writer().objectEntry("load");
   logging::beginObject(log);
   writeEntry(log, "overall-load", sample.load);
   writeEntry(log, "scheduler-load", sample.schedulerLoad);
   writeEntry(log, "workspace-load", sample.workspaceLoad);
   writeEntry(log, "memory-load", sample.memoryLoad);
   // The machine's CPU load is optional; without a figure the entry is left out instead of reading
   // as zero.
   if (sample.machineCpuLoad) writeEntry(log, "sys-load", *sample.machineCpuLoad);
   logging::endObject(log);
}

// An invalid sample leaves out the whole section, so a reader must not expect "cpu" in each record
// that has the bit set.
void writeCpu(Log& log, CPUStatistics& cpu) {
   auto sample = cpu.sample();
   if (!log.active || !sample.valid) return;
   log.writer().objectEntry("cpu");
   logging::beginObject(log);
   writeEntry(log, "process-cpu", sample.processLoad);
   writeEntry(log, "system-cpu", sample.systemLoad);
   logging::endObject(log);
}

// Writes one element per distinct mount, however many volumes lie on it.
void writeCacheFileSystems(Log& log, const std::vector<VolumeTracker>& volumes) {
   if (log.active) {
      log.writer().objectEntry("cache-filesystem");
      logging::beginArray(log);
   }
   // Points into volumes, which stays unchanged during the loop. The search is linear and needs
   // nothing but equality of mount ids.
   std::vector<const MountId*> seen;
   for (auto& volume : volumes) {
      if (std::any_of(seen.begin(), seen.end(), [&](const MountId* id) { return *id == volume.mountId; })) continue;
      // Recorded before the query, so a mount whose query fails is not tried again for its next
      // volume.
      seen.push_back(&volume.mountId);
      osdep::DiskSpace space;
      try {
         space = osdep::diskSpace(volume.mountId.path());
      } catch (const std::system_error&) {
         // Left out, as the "filesystem" section leaves out what it cannot query.
         continue;
      }
      if (!log.active) continue;
      // The parent of the first volume found on a mount supplies the cache figures for that mount;
      // later volumes there are skipped. Without a parent both cache entries are 0.
      const LimitingTracker* caches = volume.tracker->parent;
      uint64_t available = toMiB(space.available);
      uint64_t inCaches = caches ? toMiB(caches->current.load(std::memory_order_relaxed)) : 0;
      logging::beginObject(log);
      writeEntry(log, "name", std::string_view(volume.mountId.path().native()));
      writeEntry(log, "available-mb", available);
      writeEntry(log, "size-mb", toMiB(space.capacity));
      writeEntry(log, "in-caches-mb", inCaches);
      writeEntry(log, "in-caches-peak-mb", caches ? toMiB(caches->peak.load(std::memory_order_relaxed)) : uint64_t{0});
      // Counts the space held by caches as available: 1000 free and 200 in caches give 1200. Both
      // terms are already rounded down, so the sum can be 1 below the rounded sum of the bytes.
      writeEntry(log, "effective-available-mb", available + inCaches);
      logging::endObject(log);
   }
   if (log.active) logging::endArray(log);
}

// An empty list counts as idle.
bool anySchedulerThreadWorking(const std::vector<ThreadInformation>& threads) {
   return std::any_of(threads.begin(), threads.end(), [](const ThreadInformation& thread) {
      return thread.state == ThreadInformation::State::Busy || thread.state == ThreadInformation::State::LastJob;
   });
}

}

// The scheduler and multiplexer are called in later runs and must outlive this task. The CPU
// statistics object is created once, so successive runs sample the same one.
ResourceLogger::ResourceLogger(Scheduler& scheduler, Multiplexer& multiplexer, TrackerList trackers, LoadStatistics& load,
   const std::vector<VolumeTracker>& volumes)
   : scheduler(scheduler), multiplexer(multiplexer), trackers(std::move(trackers)), load(load),
     cpu(std::make_unique<CPUStatistics>()), volumes(volumes) {}

// Defined here, where CPUStatistics is a complete type, as the owning unique_ptr needs to delete
// it.
ResourceLogger::~ResourceLogger() = default;

AsyncTask::Result ResourceLogger::run() {
   // Read once, so that all sections of a record follow the same mode.
   uint8_t mode = logResourceUsageMode.get();
   if (mode != 0) {
      // One snapshot serves both the activity test and the "scheduler-threads" section, so the two
      // cannot disagree.
      auto schedulerThreads = scheduler.enumerateThreads();
      if (logResourceUsageAlways.get() || anySchedulerThreadWorking(schedulerThreads)) {
         Log log(logging::Level::info, "resource-stats");
         if (mode & ResourceLogMode::Memory) writeSystemMemory(log);
         if (mode & ResourceLogMode::MemoryTrackers) writeTrackers(log, trackers, volumes);
         if (mode & ResourceLogMode::SchedulerThreads) writeThreads(log, "scheduler-threads", schedulerThreads);
         // Multiplexer threads play no part in the activity test, so they are enumerated only when
         // their section is wanted.
         if (mode & ResourceLogMode::MultiplexerThreads) writeThreads(log, "multiplexer-threads", multiplexer.enumerateThreads());
         if (mode & ResourceLogMode::FileSystems) writeFileSystems(log);
         if (mode & ResourceLogMode::Load) writeLoad(log, load);
         if (mode & ResourceLogMode::Cpu) writeCpu(log, *cpu);
         if (mode & ResourceLogMode::CacheFileSystems) writeCacheFileSystems(log, volumes);
      }
   }
   // Read again after each run, including one that logged nothing, so an idle period does not end
   // the periodic task.
   milliseconds interval = logResourceUsageInterval.get();
   if (interval > milliseconds(0)) return {interval, true};
   return {milliseconds(0), false};
}

void registerResourceLogger(Scheduler& scheduler, Multiplexer& multiplexer, TrackerList trackers, LoadStatistics& load,
   const std::vector<VolumeTracker>& volumes) {
   milliseconds interval = logResourceUsageInterval.get();
   // With no task added, nothing here starts the logger later; the interval has to be positive
   // when this is called.
   if (interval <= milliseconds(0)) return;
   // The task is handed over by unique_ptr and also refers back to the multiplexer it is added to,
   // whose threads it lists.
   multiplexer.addTask(std::make_unique<ResourceLogger>(scheduler, multiplexer, std::move(trackers), load, volumes), interval);
}

}
