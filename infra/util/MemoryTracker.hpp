// Memory trackers: chains of byte counters with limits, through which every byte the server holds is charged.
#pragma once

#include "infra/util/LocalizedString.hpp"
#include "infra/util/ReclaimableObject.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace norda {

template <class T>
class Setting;

// Settings of the trackers' statistics records.
extern Setting<bool> logMemoryTracker;                       // log_memory_tracker
extern Setting<unsigned long long> logMemoryTrackerThreshold; // log_memory_tracker_threshold
extern Setting<unsigned> memoryChargeAttempts;               // memory_charge_attempts

// Counts the bytes charged to it and to its descendants, passing every charge on to its parent,
// and refuses charges that would cross its limit. Charging and releasing are lock-free.
class LimitingTracker {
   public:
   // Called with (request bytes, limit, tracker name) when a charge is refused; raises the
   // memory-limit error and does not return.
   using LimitHandler = std::function<void(uint64_t request, uint64_t limit, const char* name)>;

   // limit 0 means no limit. The parent must outlive this tracker. A manager is started at once,
   // watching this tracker; only the root of the process has one.
   LimitingTracker(const char* name, uint64_t limit, LimitingTracker* parent, LimitHandler limitHandler = {},
      std::unique_ptr<ReclamationManagerBase> reclamationManager = nullptr);
   LimitingTracker(const LimitingTracker&) = delete;
   LimitingTracker& operator=(const LimitingTracker&) = delete;
   // Logs "memtracker-closed-in-use" when bytes are still charged, then stops the manager.
   ~LimitingTracker();

   // Charges bytes to this tracker and every ancestor. A charge above a limit is retried with
   // back-off and finally refused through the limit handler (std::bad_alloc without one); a
   // refused charge leaves nothing charged anywhere.
   void allocate(uint64_t bytes);
   // Uncharges bytes from this tracker and every ancestor.
   void release(uint64_t bytes) noexcept;
   // Sets the peak to 0 and returns its previous value.
   uint64_t resetPeak() noexcept { return peak.exchange(0, std::memory_order_relaxed); }

   ReclamationManagerBase* getReclamationManager() const noexcept { return reclamationManager.get(); }

   // Bytes charged now, by this tracker and its descendants.
   std::atomic<uint64_t> current{0};
   // The highest value of current since creation or the last resetPeak.
   std::atomic<uint64_t> peak{0};
   // Fixed at construction except for the process root, whose owner stores a newly resolved
   // global memory limit here whenever that setting changes.
   std::atomic<uint64_t> limit;
   const char* const name;
   LimitingTracker* const parent;

   private:
   // Charges this tracker alone; returns the new current value.
   uint64_t charge(uint64_t bytes);

   LimitHandler limitHandler;
   std::unique_ptr<ReclamationManagerBase> reclamationManager;
};

// Whose limit a tracker enforces: the process's ("global") or one session's ("session").
enum class MemoryTrackerScope : uint8_t { Global = 0, Session = 1 };

// The limit handler of trackers that enforce a configured memory limit: logs
// "memory-limit-exceeded" at level warning with "limit-name", "limit", "allocation-size" and
// "scope" (for global scope also the machine's memory figures and the reported trackers), then
// raises the memory-limit error with SQL state 53S02 (global) or 53S03 (session). An empty
// limitName stands for the refusing tracker's own name. The reported trackers must outlive the
// handler.
LimitingTracker::LimitHandler createMemoryLimitHandler(MemoryTrackerScope scope, LocalizedString limitName,
   std::vector<const LimitingTracker*> reportedTrackers = {});

}
