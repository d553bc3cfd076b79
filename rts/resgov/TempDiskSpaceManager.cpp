// The temporary-disk-space manager: its settings, the hard-limit checks, per-volume reclamation and the soft-reclamation thread.
#include "rts/resgov/TempDiskSpaceManager.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Cache.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace norda {

// Mutable, and read again at each hard check, so a change applies from the next allocation on. At
// 1.0 the check passes without comparing any figures.
Setting<double> tempDiskSpaceLimit(SettingOptions::Public | SettingOptions::Mutable, "temp_disk_space_limit",
   "Maximum disk usage at which Norda stops allocating space for temporary files on disk. Can be set as ratio of the "
   "total disk capacity. If disk space reaches this threshold, Norda will attempt to recover automatically without "
   "intervention. See also setting 'norda_temp_directory_override'.",
   1.0, std::make_unique<PercentageSettingInterpreter>());

// Not mutable, because setup decides once from this value whether the soft reclamation thread
// exists at all.
Setting<double> softTempDiskSpaceThreshold(SettingOptions::Public, "soft_temp_disk_space_threshold",
   "Disk usage threshold at which Norda starts evicting temporary resources asynchronously to free disk space. Can be "
   "set as ratio of the total disk capacity.",
   1.0, std::make_unique<PercentageSettingInterpreter>());

Setting<bool> logTempDiskSpaceManager(SettingOptions::Mutable, "log_temp_disk_space_manager",
   "Enable temp disk space manager logging", false);

namespace {

constexpr const char* modulePath = "rts/resgov/TempDiskSpaceManager";

const char* checkTargetName(TempDiskSpaceManager::CheckTarget target) {
   switch (target) {
      case TempDiskSpaceManager::CheckTarget::File: return "file";
      case TempDiskSpaceManager::CheckTarget::TempFile: return "temp-file";
      case TempDiskSpaceManager::CheckTarget::Mount: return "mount";
   }
   return "file";
}

// Read per check rather than kept in the manager, which is what lets a changed hard limit take
// effect while running.
double currentRatio(TempDiskSpaceManager::LimitKind kind) {
   return kind == TempDiskSpaceManager::LimitKind::Hard ? tempDiskSpaceLimit.get() : softTempDiskSpaceThreshold.get();
}

}

void TempDiskSpaceManager::ReclaimOnAllocate::onAllocate(const GrowableFile& file, int64_t growth, const char* operation) {
   manager->onAllocate(file, growth, operation);
}

// No thread starts here: volumes and caches are registered first, then setup starts it if the
// settings ask for one.
TempDiskSpaceManager::TempDiskSpaceManager(LimitingTracker& parentTracker) : parentTracker(parentTracker) {}

// The soft reclamation thread walks the volumes and caches of this object, so it must be joined
// before the members are destroyed.
TempDiskSpaceManager::~TempDiskSpaceManager() {
   logging::Log log(logging::Level::info, "temp-manager-destroy");
   stop();
}

TempDiskSpaceManager::SpaceInfo TempDiskSpaceManager::getSpaceInfo(const MountId& mount) {
   return osdep::diskSpace(mount.path());
}

// Directories on the same mount share one tracker, so the caches on a volume are accounted
// together. The map owns the tracker and the returned pointer only borrows it: setup drops a
// volume for which no cache was registered. The map changes without a lock, so volumes must be
// obtained before setup starts the thread that iterates over it.
TempDiskSpaceManager::Volume TempDiskSpaceManager::getVolume(const boost::filesystem::path& directory) {
   MountId mount;
   try {
      mount = MountId::fromPath(directory);
   } catch (const std::system_error& e) {
      throw RuntimeException::fromSystemError(e, makeSqlstate("58000"));
   }
   auto found = volumeTrackers.find(mount);
   if (found != volumeTrackers.end()) return {found->second.get(), mount};
   if (logTempDiskSpaceManager.get()) {
      logging::Log log(logging::Level::info, "temp-manager-new-tracker");
      if (log.active) writeEntry(log, "mount-path", mount.toString());
   }
   auto tracker = std::make_unique<LimitingTracker>("volume_cache_tracker", 0, &parentTracker);
   LimitingTracker* result = tracker.get();
   volumeTrackers.emplace(mount, std::move(tracker));
   return {result, mount};
}

// Only the addresses of the cache and its tracker are kept, so both must stay alive as long as the
// manager may evict. Like getVolume, this takes no lock and belongs before setup.
void TempDiskSpaceManager::registerCache(Cache<1>& cache, LimitingTracker& cacheTracker, const Volume& volume) {
   if (logTempDiskSpaceManager.get()) {
      logging::Log log(logging::Level::info, "temp-manager-register-cache");
      if (log.active) {
         writeEntry(log, "cache", std::string(cacheTracker.name));
         writeEntry(log, "mount-path", volume.mount.toString());
      }
   }
   caches.push_back({&cache, &cacheTracker, volume.mount});
}

// Call this once after the last registration. It settles the set of volumes that later checks look
// up, since from here on a persistent file on a mount without a cache is ignored by onAllocate.
void TempDiskSpaceManager::setup() {
   for (auto volume = volumeTrackers.begin(); volume != volumeTrackers.end();) {
      bool used = false;
      for (auto& registration : caches) used = used || registration.mount == volume->first;
      // Erasing invalidates the iterator of the removed volume, so the loop continues from the one
      // that erase returns.
      volume = used ? std::next(volume) : volumeTrackers.erase(volume);
   }
   {
      logging::Log log(logging::Level::info, "temp-manager-setup-finished");
      if (log.active) {
         log.writer().objectEntry("cache-mounts");
         logging::beginArray(log);
         for (auto& [mount, tracker] : volumeTrackers) {
            logging::beginObject(log);
            writeEntry(log, "mount-path", mount.toString());
            log.writer().objectEntry("caches");
            logging::beginArray(log);
            for (auto& registration : caches)
               if (registration.mount == mount) log.writer().stringValue(registration.tracker->name);
            logging::endArray(log);
            logging::endObject(log);
         }
         logging::endArray(log);
      }
   }
   double soft = softTempDiskSpaceThreshold.get();
   if (soft >= 1.0) return;
   double hard = tempDiskSpaceLimit.get();
   // Soft reclamation makes sense only if it begins before the hard limit is reached. With soft
   // 0.8 and hard 0.9 the thread starts; with soft 0.9 and hard 0.8 a warning is logged and only
   // hard checks reclaim.
   if (soft >= hard) {
      logging::Log log(logging::Level::warning, "temp-manager-setup-soft-limit-invalid");
      if (log.active) {
         writeEntry(log, "msg",
            std::string("The soft_temp_disk_space_threshold is ignored as its value is greater or equal to "
                        "temp_disk_space_limit"));
         writeEntry(log, "soft-limit", soft);
         writeEntry(log, "hard-limit", hard);
      }
      return;
   }
   softReclamationThread = std::thread([this, soft] { runSoftReclamation(soft); });
   // Until this is set, requestReclamation returns without leaving a request. The thread itself
   // does not depend on it, as it waits for a request first.
   softReclamationRunning.store(true);
}

// Temporary files are checked on whatever mount they lie, persistent ones only where a registered
// cache could give space back. Exceeding the limit stops only a temporary file's operation with
// 53400; for a persistent file the attempt to reclaim and the log entry are the whole effect. If
// the disk figures cannot be read, the operation goes on.
void TempDiskSpaceManager::onAllocate(const GrowableFile& file, int64_t growth, const char* operation) {
   bool temporary = file.isTemporary();
   if (!temporary && !volumeTrackers.count(file.getMountId())) return;
   SpaceInfo figures;
   try {
      figures = getSpaceInfo(file);
   } catch (const std::system_error& e) {
      logging::Log log(logging::Level::warning, "temp-manager-space-info-error");
      if (log.active) log << e;
      return;
   }
   // Without both figures no usage can be computed, and the subtraction in checkLimit would yield
   // a meaningless number.
   if (figures.capacity == unknown || figures.available == unknown) return;
   // A write that stays inside the file takes no new space.
   uint64_t bytes = growth > 0 ? static_cast<uint64_t>(growth) : 0;
   bool ok = checkLimit(file.getMountId(), figures, file.getPath(), temporary ? CheckTarget::TempFile : CheckTarget::File,
      LimitKind::Hard, bytes);
   if (temporary && !ok)
      throw RuntimeException(makeSqlstate("53400"),
         LocalizedString(modulePath,
            "{0}: The `temp_disk_space_limit` was exceeded during an operation on a temporary file. Please free up disk "
            "space on the device. See the Norda log for more information",
            std::string(operation)));
}

// Measures the volume as it stands, with no pending allocation. A system error ends here in the
// log, because one leaving the soft reclamation thread's function would terminate the process.
void TempDiskSpaceManager::checkMountUsage(const MountId& mount, LimitKind kind) {
   if (!volumeTrackers.count(mount)) return;
   try {
      SpaceInfo figures = getSpaceInfo(mount);
      checkLimit(mount, figures, mount.path(), CheckTarget::Mount, kind, 0);
   } catch (const std::system_error& e) {
      logging::Log log(logging::Level::error, "disk-reclaim-space-info-error");
      if (log.active) log << e;
   }
}

bool TempDiskSpaceManager::checkLimit(const MountId& mount, const SpaceInfo& figures,
   const boost::filesystem::path& checkedPath, CheckTarget target, LimitKind kind, uint64_t bytes) {
   // The destructor covers each return below, so a hard check that passes also wakes the soft
   // thread: usage may be under the hard limit yet over the soft threshold. The wake-up comes
   // after any reclaiming done here. A soft check asks for nothing, being itself the work
   // requested.
   struct WakeOnExit {
      TempDiskSpaceManager& manager;
      bool hard;
      ~WakeOnExit() {
         if (hard) manager.requestReclamation();
      }
   } wake{*this, kind == LimitKind::Hard};

   double ratio = currentRatio(kind);
   if (ratio >= 1.0) return true;
   // Based on available, not free, so space that is free but withheld from this process counts as
   // used. With capacity 1000, available 150, an allocation of 100 and a ratio of 0.9, used is 950
   // and allowed 900, so 50 bytes must be reclaimed. Usage exactly at the limit still passes.
   uint64_t used = figures.capacity - figures.available + bytes;
   double allowed = ratio * static_cast<double>(figures.capacity);
   if (static_cast<double>(used) <= allowed) return true;
   // After a stop request no more evictions are started; a hard check over its limit then fails
   // without a log entry.
   if (stopRequested.load()) return false;
   bool reclaimed = reclaim(mount, static_cast<uint64_t>(static_cast<double>(used) - allowed), kind);
   // Soft reclamation is best effort and does not fail. A hard check passes on the strength of the
   // evictions alone; the disk is not measured a second time.
   if (kind == LimitKind::Soft || reclaimed) return true;
   logging::Log log(logging::Level::warning, "temp-disk-limit-exceeded");
   if (log.active) {
      writeEntry(log, "limit", PercentageSettingInterpreter().toString(ratio));
      writeEntry(log, "capacity", figures.capacity);
      writeEntry(log, "free", figures.free);
      writeEntry(log, "available", figures.available);
      writeEntry(log, "space-needed", used);
      log.writer().objectEntry("path");
      log << checkedPath;
      writeEntry(log, "check-target", std::string(checkTargetName(target)));
      if (bytes) writeEntry(log, "allocation-size", bytes);
   }
   return false;
}

// The flag is set under the mutex so that the thread cannot miss it between testing its condition
// and going to sleep. Several requests before it wakes merge into one pass.
void TempDiskSpaceManager::requestReclamation() {
   if (!softReclamationRunning.load()) return;
   {
      std::lock_guard guard(mutex);
      reclaimRequested = true;
   }
   wakeUp.notify_one();
}

// Evicts entry by entry until the volume's tracker has dropped by bytesToFree. The result is false
// when the mount has no tracker or its caches run out of entries first; what was evicted by then
// stays evicted.
bool TempDiskSpaceManager::reclaim(const MountId& mount, uint64_t bytesToFree, LimitKind kind) {
   auto volume = volumeTrackers.find(mount);
   if (volume == volumeTrackers.end()) return false;
   const LimitingTracker& tracker = *volume->second;
   std::optional<logging::TimedLog> log;
   if (logTempDiskSpaceManager.get()) log.emplace(logging::Level::info, "temp-manager-reclaim");

   uint64_t initial = tracker.current.load();
   uint64_t current = initial;
   bool success = true;
   std::map<std::string, uint64_t> evictedPerCache;
   uint64_t minAge = 0, maxAge = 0;
   bool any = false;
   // Progress is read from the tracker, not the disk. Starting at 500 with 120 to free, evictions
   // of 80 and 50 lead to 420 and then 370; the loop ends there, as 130 is enough. A request for 0
   // bytes succeeds without evicting.
   while (initial - current < bytesToFree) {
      Eviction eviction = evictOldest(mount);
      if (!eviction.evicted) {
         success = false;
         break;
      }
      ++evictedPerCache[eviction.cacheName];
      // Victims come least recently used first, so the first one supplies the maximum age and the
      // latest one the minimum.
      if (!any) maxAge = eviction.ageSeconds;
      minAge = eviction.ageSeconds;
      any = true;
      current = tracker.current.load();
   }

   if (log && log->active) {
      writeEntry(*log, "type", std::string(kind == LimitKind::Soft ? "soft" : "hard"));
      writeEntry(*log, "mount-path", mount.toString());
      writeEntry(*log, "usage-initial-mb", initial >> 20);
      // A request larger than what the caches hold would wrap the subtraction, hence the target of
      // 0.
      writeEntry(*log, "target-usage-mb", bytesToFree < initial ? (initial - bytesToFree) >> 20 : uint64_t{0});
      writeEntry(*log, "usage-after-reclaim-mb", current >> 20);
      log->writer().objectEntry("success");
      log->writer().boolValue(success);
      if (any) {
         // Ages are kept in 16 bits in this record.
         writeEntry(*log, "entry-age-min", static_cast<uint64_t>(static_cast<uint16_t>(minAge)));
         writeEntry(*log, "entry-age-max", static_cast<uint64_t>(static_cast<uint16_t>(maxAge)));
         log->writer().objectEntry("entries-evicted");
         logging::beginArray(*log);
         for (auto& [name, count] : evictedPerCache) {
            logging::beginObject(*log);
            writeEntry(*log, "cache-name", name);
            writeEntry(*log, "num-evicted", count);
            logging::endObject(*log);
         }
         logging::endArray(*log);
      }
   }
   return success;
}

// Picks one victim across all caches of the mount: each offers its least recently used entry, and
// the earliest access wins. With offers last used at 300 and 200, the second is evicted; on a tie
// the cache registered first loses its entry. If no cache has an entry, the default result ends
// the loop in reclaim.
TempDiskSpaceManager::Eviction TempDiskSpaceManager::evictOldest(const MountId& mount) {
   Registration* oldest = nullptr;
   std::shared_ptr<Cache<1>::Entry> candidate;
   FastTimestamp oldestAccess;
   for (auto& registration : caches) {
      if (!(registration.mount == mount)) continue;
      FastTimestamp lastAccess;
      auto entry = registration.cache->leastRecentlyUsedEntry(&lastAccess);
      if (!entry) continue;
      if (!oldest || lastAccess.nanoseconds() < oldestAccess.nanoseconds()) {
         oldest = &registration;
         candidate = std::move(entry);
         oldestAccess = lastAccess;
      }
   }
   if (!oldest) return {};
   // Whole seconds, rounded down: an entry last used 1.9 seconds ago has age 1.
   uint64_t age = static_cast<uint64_t>((FastTimestamp::now().nanoseconds() - oldestAccess.nanoseconds()) / 1000000000);
   if (logTempDiskSpaceManager.get()) {
      logging::Log log(logging::Level::trace, "temp-manager-evict");
      if (log.active) {
         writeEntry(log, "cache-name", std::string(oldest->tracker->name));
         writeEntry(log, "entry-age", age);
      }
   }
   oldest->cache->removeEntry(std::move(candidate), CacheableData::EvictionReason::SizeLimit);
   return {true, oldest->tracker->name, age};
}

// Sleeps until a hard check asks for a pass, then checks each volume against the soft threshold.
// The parameter serves only the log; the checks read the ratio through currentRatio.
void TempDiskSpaceManager::runSoftReclamation(double softLimit) {
   Thread::setThreadName("TempDiskReclaim");
   {
      logging::Log log(logging::Level::info, "temp-manager-setup-soft-reclamation-start");
      if (log.active) writeEntry(log, "soft-limit", softLimit);
   }
   for (;;) {
      {
         std::unique_lock lock(mutex);
         // The condition is tested before sleeping, so a request or stop that came before this
         // wait is not lost.
         wakeUp.wait(lock, [&] { return stopRequested.load() || reclaimRequested; });
         if (stopRequested.load()) return;
      }
      // Runs without the mutex, so allocating threads can post requests while entries are being
      // evicted.
      for (auto& [mount, tracker] : volumeTrackers) checkMountUsage(mount, LimitKind::Soft);
      std::lock_guard guard(mutex);
      if (stopRequested.load()) return;
      // Cleared only after the pass, so requests that arrived during it count as served by it.
      reclaimRequested = false;
   }
}

// The flag is set even when no thread was started, because checkLimit reads it too and stops
// evicting. A repeated call is harmless: after the join the thread is no longer joinable. The
// mutex must be released before the join, since the thread needs it to wake up and leave.
void TempDiskSpaceManager::stop() {
   {
      std::lock_guard guard(mutex);
      stopRequested.store(true);
   }
   if (!softReclamationThread.joinable()) return;
   { logging::Log log(logging::Level::info, "temp-manager-soft-reclamation-stop"); }
   wakeUp.notify_one();
   softReclamationThread.join();
   softReclamationThread = std::thread();
   softReclamationRunning.store(false);
}

}
