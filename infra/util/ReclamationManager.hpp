// The memory reclaimer of the root tracker: asks registered objects to give memory back above its thresholds.
#pragma once

#include "infra/util/Log.hpp"
#include "infra/util/ReclaimableObject.hpp"

#include <boost/container/small_vector.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace norda {

class MemoryLimit;
class Scheduler;
template <class T>
class Setting;
template <class Policy>
class SchedulerCVBase;
struct SchedulerCVBlocking;

// The thresholds, resolved against the watched tracker's limit whenever they are used.
extern Setting<MemoryLimit> memtrackerSoftReclaimThreshold; // memtracker_soft_reclaim_threshold
extern Setting<MemoryLimit> memtrackerHardReclaimThreshold; // memtracker_hard_reclaim_threshold

// Above the soft threshold a charge wakes the thread "memory reclaimer", which asks the objects
// to give memory back, in address order and at most 1 % of the limit per object and pass,
// until usage is back at the soft threshold. Above the hard threshold the charging thread
// waits until usage is at most the hard threshold, nothing is left to reclaim or a pass ended.
// Once a scheduler is attached that wait is the scheduler-aware one: it ends with the
// cancellation of the waiter's transaction and lets the scheduler replace a blocked job thread.
class ReclamationManager final : public ReclamationManagerBase {
   public:
   ReclamationManager();
   // Stops and joins the reclaimer thread.
   ~ReclamationManager() override;

   void registerObject(ReclaimableObject& object) override;
   void unregisterObject(ReclaimableObject& object) override;
   bool isReclaiming() override;
   void checkForReclamation(uint64_t currentBytes) override;
   // Starts the reclaimer thread; a thread that cannot be started raises std::system_error.
   void start(LimitingTracker& tracker) override;
   // The manager exists before the scheduler; the owner attaches the scheduler once it runs and
   // detaches it (null) after its workers have stopped and before it is destroyed, when no
   // thread can be waiting at the hard threshold.
   void attachScheduler(Scheduler* scheduler);

   private:
   using Lock = std::unique_lock<std::mutex>;

   void run() noexcept;
   // One pass towards the goal; returns the bytes reclaimed.
   uint64_t reclaimPass(Lock& lock, uint64_t goal);
   // The sum of the objects' reclaimable bytes; called with the mutex held.
   uint64_t availableBytes() const;
   uint64_t softThreshold() const;
   uint64_t hardThreshold() const;
   // Wakes the threads waiting at the hard threshold; called with the mutex held.
   void notifyDone(Lock& lock);

   logging::RateLimiter rateLimiter{10, 10};
   LimitingTracker* tracker = nullptr;
   std::mutex mutex;
   boost::container::small_vector<ReclaimableObject*, 4> objects;
   uint64_t setGeneration = 0;
   std::condition_variable wake;
   std::condition_variable done;
   // Replaces done while a scheduler is attached.
   std::unique_ptr<SchedulerCVBase<SchedulerCVBlocking>> schedulerDone;
   std::thread thread;
   uint64_t passCounter = 0;
   bool reclaiming = false;
   bool stop = false;
};

}
