// The memory reclaimer: its thread, its passes over the registered objects and the hard-threshold wait.
#include "infra/util/ReclamationManager.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/parallel/SchedulerCV.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <functional>

namespace norda {

Setting<MemoryLimit> memtrackerSoftReclaimThreshold(SettingOptions::Public | SettingOptions::Mutable,
   "memtracker_soft_reclaim_threshold",
   "The threshold above which managed objects are asked to reclaim memory asynchronously (can be set as absolute "
   "value or percent of max. memory)",
   MemoryLimit(BoundedQuantity::relative(0.5)), std::make_unique<MemoryLimitSettingInterpreter>());

Setting<MemoryLimit> memtrackerHardReclaimThreshold(SettingOptions::Public | SettingOptions::Mutable,
   "memtracker_hard_reclaim_threshold",
   "The threshold above which managed objects are asked to reclaim memory synchronously when new memory is "
   "registered in the tracker (can be set as absolute value or percent of max. memory)",
   MemoryLimit(BoundedQuantity::relative(0.8)), std::make_unique<MemoryLimitSettingInterpreter>());

ReclamationManager::ReclamationManager() = default;

ReclamationManager::~ReclamationManager() {
   if (!thread.joinable()) return;
   {
      Lock lock(mutex);
      stop = true;
      wake.notify_all();
      notifyDone(lock);
   }
   thread.join();
}

void ReclamationManager::start(LimitingTracker& watched) {
   tracker = &watched;
   thread = std::thread([this] { run(); });
}

void ReclamationManager::attachScheduler(Scheduler* scheduler) {
   Lock lock(mutex);
   schedulerDone = scheduler ? std::make_unique<SchedulerCVBase<SchedulerCVBlocking>>(*scheduler) : nullptr;
}

void ReclamationManager::notifyDone(Lock& lock) {
   done.notify_all();
   if (schedulerDone) schedulerDone->notifyAll(lock);
}

uint64_t ReclamationManager::softThreshold() const {
   return memtrackerSoftReclaimThreshold.get().resolve(tracker->limit.load(std::memory_order_relaxed));
}

uint64_t ReclamationManager::hardThreshold() const {
   return memtrackerHardReclaimThreshold.get().resolve(tracker->limit.load(std::memory_order_relaxed));
}

uint64_t ReclamationManager::availableBytes() const {
   uint64_t sum = 0;
   for (ReclaimableObject* object : objects) sum += object->reclaimableBytes();
   return sum;
}

void ReclamationManager::registerObject(ReclaimableObject& object) {
   std::lock_guard guard(mutex);
   auto place = std::lower_bound(objects.begin(), objects.end(), &object, std::less<ReclaimableObject*>());
   if (place == objects.end() || *place != &object) objects.insert(place, &object);
   ++setGeneration;
}

void ReclamationManager::unregisterObject(ReclaimableObject& object) {
   std::lock_guard guard(mutex);
   // A pass pins the object while it reclaims without the mutex; wait for it to let go.
   for (unsigned attempt = 0;; ++attempt) {
      uint64_t expected = 0;
      if (object.pin.compare_exchange_weak(expected, ReclaimableObject::unregisteringBit, std::memory_order_acq_rel))
         break;
      Thread::yield(attempt);
   }
   auto place = std::lower_bound(objects.begin(), objects.end(), &object, std::less<ReclaimableObject*>());
   if (place != objects.end() && *place == &object) objects.erase(place);
   ++setGeneration;
   object.pin.store(0, std::memory_order_release);
}

bool ReclamationManager::isReclaiming() {
   std::lock_guard guard(mutex);
   return reclaiming;
}

void ReclamationManager::checkForReclamation(uint64_t currentBytes) {
   uint64_t soft = softThreshold();
   if (currentBytes < soft) return;
   // Memory an object obtains while it reclaims must not make the reclaimer wait for itself.
   if (std::this_thread::get_id() == thread.get_id()) return;
   Lock lock(mutex);
   if (!reclaiming) {
      if (logMemoryTracker.get()) {
         logging::Log log(logging::Level::trace, "memtracker-notify");
         if (log.active) {
            writeEntry(log, "current-mem", currentBytes);
            log.writer().objectEntry("notify");
            log.writer().boolValue(true);
            writeEntry(log, "soft-threshold", soft);
         }
      }
      wake.notify_one();
   }
   uint64_t hard = hardThreshold();
   uint64_t pass = passCounter;
   auto released = [&] {
      return stop || objects.empty() || tracker->current.load(std::memory_order_relaxed) <= hard ||
             (!reclaiming && passCounter != pass) || availableBytes() == 0;
   };
   if (schedulerDone)
      // A starving scheduler has already replaced this thread; it goes on waiting.
      schedulerDone->wait(lock, released, [] {});
   else
      done.wait(lock, released);
}

void ReclamationManager::run() noexcept {
   Thread::setThreadName("memory reclaimer");
   Lock lock(mutex);
   while (!stop) {
      reclaiming = true;
      uint64_t reclaimed = reclaimPass(lock, softThreshold());
      reclaiming = false;
      // A pass that freed nothing is not repeated at once: the objects would only be asked in
      // vain until the next charge above the soft threshold wakes the thread.
      bool repeat = reclaimed > 0;
      for (;;) {
         ++passCounter;
         if (stop) return;
         if (repeat && !objects.empty() && availableBytes() > 0 &&
             softThreshold() < tracker->current.load(std::memory_order_relaxed))
            break;
         // Waiters whose condition came true without a pass (the objects ran dry, usage fell)
         // would otherwise sleep until the next pass ends.
         notifyDone(lock);
         wake.wait(lock);
         repeat = true;
      }
   }
}

uint64_t ReclamationManager::reclaimPass(Lock& lock, uint64_t goal) {
   logging::Log log(rateLimiter.check("memtracker-reclaim"), logging::Level::info, "memtracker-reclaim");
   logging::LogTimer timer(log);
   if (log.active) {
      writeEntry(log, "managed-objects", objects.size());
      writeEntry(log, "goal", goal);
   }
   uint64_t generation = setGeneration;
   uint64_t total = 0;
   uint64_t skipped = 0;
   bool aborted = false;
   // Small steps, so that no single object is drained for a small excess.
   auto step = static_cast<uint64_t>(static_cast<double>(tracker->limit.load(std::memory_order_relaxed)) * 0.01);
   for (size_t i = 0; i < objects.size(); ++i) {
      uint64_t now = tracker->current.load(std::memory_order_relaxed);
      if (now <= goal) break;
      ReclaimableObject* object = objects[i];
      uint64_t pin = object->pin.load(std::memory_order_acquire);
      bool pinned = false;
      while (!(pin & ReclaimableObject::unregisteringBit))
         if (object->pin.compare_exchange_weak(pin, pin + 1, std::memory_order_acq_rel)) {
            pinned = true;
            break;
         }
      if (pinned) {
         lock.unlock();
         uint64_t freed = object->reclaim(std::min(step, now - goal));
         total += freed;
         tracker->release(freed);
         object->pin.fetch_sub(1, std::memory_order_acq_rel);
         lock.lock();
      } else {
         ++skipped;
      }
      if (setGeneration != generation) {
         aborted = true;
         break;
      }
   }
   uint64_t hard = hardThreshold();
   uint64_t stillAvailable = availableBytes();
   uint64_t current = tracker->current.load(std::memory_order_relaxed);
   if (log.active) {
      if (aborted) {
         log.writer().objectEntry("abort");
         log.writer().boolValue(true);
      }
      writeEntry(log, "reclaimed", total);
      writeEntry(log, "new-current-mem", current);
      writeEntry(log, "skip-count", skipped);
      writeEntry(log, "still-available", stillAvailable);
   }
   // Waiters stay while more can be had and usage is still above the hard threshold; a pass
   // that freed nothing releases them, as the next one would free nothing either.
   if (stillAvailable != 0 && current > hard && total > 0) return total;
   if (log.active) {
      log.writer().objectEntry("notified");
      log.writer().boolValue(true);
   }
   notifyDone(lock);
   return total;
}

}
