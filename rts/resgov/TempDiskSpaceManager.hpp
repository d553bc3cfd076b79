// Keeps temporary data from filling its disks: limit checks on file growth and eviction of disk caches per volume.
#pragma once

#include "infra/osdep/FileSystems.hpp"
#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/MountId.hpp"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norda {

class LimitingTracker;
template <unsigned Owning>
class Cache;
template <class T>
class Setting;

extern Setting<double> tempDiskSpaceLimit;             // temp_disk_space_limit
extern Setting<double> softTempDiskSpaceThreshold;     // soft_temp_disk_space_threshold
extern Setting<bool> logTempDiskSpaceManager;          // log_temp_disk_space_manager

// One per process. Caches ask for their volume and register while the global infrastructure is
// built, on one thread; setup then fixes the watched volumes and may start the soft-reclamation
// thread. From then on limit checks run on any thread without a lock of the manager's: caches
// lock their own entries and trackers count atomically.
class TempDiskSpaceManager {
   public:
   using SpaceInfo = osdep::DiskSpace;
   // A space figure that is not known.
   static constexpr uint64_t unknown = ~uint64_t{0};

   enum class CheckTarget : uint8_t { File = 0, TempFile = 1, Mount = 2 };
   enum class LimitKind : uint8_t { Hard, Soft };

   // The allocation hook of growable files that the manager watches.
   class ReclaimOnAllocate final : public GrowableFile::OnAllocate {
      public:
      explicit ReclaimOnAllocate(TempDiskSpaceManager& manager) : manager(&manager) {}
      void onAllocate(const GrowableFile& file, int64_t growth, const char* operation) override;

      private:
      TempDiskSpaceManager* manager;
   };

   struct Volume {
      LimitingTracker* tracker;
      MountId mount;
   };
   struct Registration {
      Cache<1>* cache;
      // The cache's own disk tracker, a child of its volume's tracker; its name is the cache's in logs.
      LimitingTracker* tracker;
      MountId mount;
   };

   // Volume trackers are made under parentTracker, which must outlive the manager.
   explicit TempDiskSpaceManager(LimitingTracker& parentTracker);
   TempDiskSpaceManager(const TempDiskSpaceManager&) = delete;
   TempDiskSpaceManager& operator=(const TempDiskSpaceManager&) = delete;
   // Stops and joins the soft-reclamation thread ("temp-manager-destroy"), then drops the
   // volume trackers.
   virtual ~TempDiskSpaceManager();

   // The space figures of a volume (statvfs on its mount point); failure throws std::system_error.
   virtual SpaceInfo getSpaceInfo(const MountId& mount);
   // Those of the volume the file records.
   SpaceInfo getSpaceInfo(const GrowableFile& file) { return getSpaceInfo(file.getMountId()); }

   // The volume of a directory and its tracker, made on first request. A mount that cannot be
   // determined throws norda::RuntimeException from the system error (58000 by default).
   Volume getVolume(const boost::filesystem::path& directory);
   // The cache and its tracker must outlive the manager.
   void registerCache(Cache<1>& cache, LimitingTracker& cacheTracker, const Volume& volume);
   // Drops the volumes no cache registered on, logs "temp-manager-setup-finished" and starts the
   // soft-reclamation thread when soft_temp_disk_space_threshold lies below 1 and below
   // temp_disk_space_limit. Called once, after all registrations.
   void setup();
   // Before a watched file grows by growth bytes (zero or less needs no space): a temporary
   // file that would take its volume past temp_disk_space_limit, with the volume's caches
   // unable to free enough, throws 53400; other files are only logged.
   void onAllocate(const GrowableFile& file, int64_t growth, const char* operation);
   // A hard-limit check of a whole volume; caches call it after storing an entry.
   void checkMountUsage(const MountId& mount) { checkMountUsage(mount, LimitKind::Hard); }
   // Ends reclamation and joins the thread. Idempotent.
   void stop();

   GrowableFile::OnAllocate& getReclaimOnAllocate() { return reclaimOnAllocate; }
   const std::vector<Registration>& getRegisteredCaches() const { return caches; }
   bool hasSoftReclamationThread() const { return softReclamationRunning.load(); }

   private:
   struct Eviction {
      bool evicted = false;
      const char* cacheName = nullptr;
      uint64_t ageSeconds = 0;
   };

   void checkMountUsage(const MountId& mount, LimitKind kind);
   bool checkLimit(const MountId& mount, const SpaceInfo& figures, const boost::filesystem::path& checkedPath,
      CheckTarget target, LimitKind kind, uint64_t bytes);
   bool reclaim(const MountId& mount, uint64_t bytesToFree, LimitKind kind);
   Eviction evictOldest(const MountId& mount);
   void requestReclamation();
   void runSoftReclamation(double softLimit);

   LimitingTracker& parentTracker;
   std::map<MountId, std::unique_ptr<LimitingTracker>> volumeTrackers;
   std::vector<Registration> caches;
   ReclaimOnAllocate reclaimOnAllocate{*this};
   std::thread softReclamationThread;
   // Whether the thread exists, for limit checks on other threads, which must not touch the thread object.
   std::atomic<bool> softReclamationRunning{false};
   std::mutex mutex;
   std::condition_variable wakeUp;
   bool reclaimRequested = false;
   // Atomic as well: limit checks read it without the mutex.
   std::atomic<bool> stopRequested{false};
};

}
