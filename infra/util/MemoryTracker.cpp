// Memory trackers: optimistic lock-free charging along the parent chain, and the memory-limit handler.
#include "infra/util/MemoryTracker.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/ReclaimableObject.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <new>
#include <system_error>

namespace norda {

// Enforces memory limits by counting bytes on a chain of trackers. A charge climbs from the called
// tracker to the root, each level adding to its own counter before asking its parent; if a level
// refuses, the exception undoes the levels below it on its way back. Peaks are raised only once
// the whole chain above has accepted. The counters are relaxed atomics with no lock, so a figure
// read here may already be outdated. The handler built at the end turns a refusal into a log
// record and an exception.
Setting<bool> logMemoryTracker(SettingOptions::Public | SettingOptions::Mutable, "log_memory_tracker",
   "Log memory allocations from the memory tracker. Some log messages are only logged when "
   "`log_memory_tracker_threshold` is set in addition to this setting.",
   false);

// With the default of the largest 64-bit value no counter can lie above the threshold, so
// switching on `log_memory_tracker` alone writes no statistics.
Setting<unsigned long long> logMemoryTrackerThreshold(SettingOptions::Public | SettingOptions::Mutable,
   "log_memory_tracker_threshold",
   "Log memory allocation statistics from the memory tracker above this value. Requires `log_memory_tracker` to be "
   "set.",
   ~0ull, std::make_unique<SizeSettingInterpreter>());

// A refused charge is retried this often before the limit handler runs, so that bytes other
// threads are about to release can still make room; from the 32nd attempt on each retry sleeps 1 ms.
Setting<unsigned> memoryChargeAttempts(SettingOptions::Mutable, "memory_charge_attempts",
   "How often a memory charge that would cross a limit is tried before it is refused. Attempts after the "
   "32nd wait 1 ms each, so the default lets other threads release memory for about a second.",
   1024);

LimitingTracker::LimitingTracker(const char* name, uint64_t limit, LimitingTracker* parent, LimitHandler limitHandler,
   std::unique_ptr<ReclamationManagerBase> reclamationManager)
   : limit(limit), name(name), parent(parent), limitHandler(std::move(limitHandler)),
     reclamationManager(std::move(reclamationManager)) {
   // Started in the body, when all members are initialised, because the manager gets a reference
   // to this tracker. The parameter of the same name has been moved from, hence `this->`.
   if (this->reclamationManager) this->reclamationManager->start(*this);
}

// Bytes still charged here are only reported, not released from the ancestors, so whoever holds
// them must release them before the tracker goes.
LimitingTracker::~LimitingTracker() {
   uint64_t used = current.load(std::memory_order_relaxed);
   if (used) {
      logging::Log log(logging::Level::error, "memtracker-closed-in-use");
      if (log.active) {
         log.writer().objectEntry("used-memory");
         log.writer().uintValue(used);
         if (reclamationManager) {
            log.writer().objectEntry("is-reclaiming");
            log.writer().boolValue(reclamationManager->isReclaiming());
         }
      }
   }
   // The manager's thread watches this tracker; it must end before the tracker does.
   reclamationManager.reset();
}

// Adds first and compares afterwards, so current may briefly stand above the limit while a charge
// is being refused. With limit 100 and current 80, a charge of 30 gives 110 and is taken back; if
// another thread then releases 20, the next attempt gives 90 and succeeds.
uint64_t LimitingTracker::charge(uint64_t bytes) {
   uint64_t max = limit.load(std::memory_order_relaxed);
   // Without a limit nothing can be refused, and the reclamation manager is not consulted either.
   if (!max) return current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
   unsigned attempts = 1;
   for (unsigned attempt = 0; attempt < attempts; ++attempt) {
      uint64_t value = current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
      if (reclamationManager) {
         try {
            // The manager sees the value including these bytes, even if the limit check below then
            // refuses them. If it throws, the bytes must be taken off here, since the caller
            // undoes nothing for a failed charge.
            reclamationManager->checkForReclamation(value);
         } catch (...) {
            current.fetch_sub(bytes, std::memory_order_relaxed);
            throw;
         }
      }
      if (value <= max) return value;
      // Taken back before waiting, so that a waiting thread does not hold bytes that make other
      // charges fail.
      current.fetch_sub(bytes, std::memory_order_relaxed);
      // Read only once a charge is refused, to keep it off the path of charges that fit.
      if (attempt == 0) attempts = std::max(memoryChargeAttempts.get(), 1u);
      Thread::yield(attempt);
      // Read again because the root's limit can change while this thread waits; the next attempt
      // and the handler use the newer value.
      max = limit.load(std::memory_order_relaxed);
   }
   // The handler is expected to throw; std::bad_alloc covers a missing handler and one that
   // returns.
   if (limitHandler) limitHandler(bytes, max, name);
   throw std::bad_alloc();
}

void LimitingTracker::allocate(uint64_t bytes) {
   uint64_t value = charge(bytes);
   if (parent) {
      try {
         // The parent repeats all of this for itself and its own parent. When it throws, it has
         // already removed its own bytes, so this level takes back only what it added.
         parent->allocate(bytes);
      } catch (...) {
         current.fetch_sub(bytes, std::memory_order_relaxed);
         throw;
      }
   }
   uint64_t highest = peak.load(std::memory_order_relaxed);
   // A failed exchange reloads highest. If value is 120 and another thread has just stored 130,
   // the loop ends and keeps 130.
   while (value > highest && !peak.compare_exchange_weak(highest, value, std::memory_order_relaxed)) {
   }
   if (logMemoryTracker.get()) {
      // Each ancestor runs this check too, so one allocation can log a record for several trackers
      // of the chain.
      uint64_t now = current.load(std::memory_order_relaxed);
      if (now > logMemoryTrackerThreshold.get()) {
         logging::Log log(logging::Level::trace, "memtracker-stats");
         if (log.active) {
            log.writer().objectEntry("name");
            log.writer().stringValue(name);
            log.writer().objectEntry("peak-mem");
            log.writer().uintValue(peak.load(std::memory_order_relaxed));
            log.writer().objectEntry("current-mem");
            log.writer().uintValue(now);
         }
      }
   }
}

// Must be given bytes that were charged through this same tracker: the counters are unsigned and
// would wrap below zero. Peaks stay as they are.
void LimitingTracker::release(uint64_t bytes) noexcept {
   for (LimitingTracker* tracker = this; tracker; tracker = tracker->parent)
      tracker->current.fetch_sub(bytes, std::memory_order_relaxed);
}

namespace {

void writeMemoryStatistics(logging::Log& log) {
   try {
      // Built before the entry is opened, so an error thrown here leaves no half-written "memory"
      // object in the record.
      MemoryStatistics statistics;
      log.writer().objectEntry("memory");
      logging::beginObject(log);
      writeEntry(log, "virtual-total", statistics.virtualTotal);
      writeEntry(log, "virtual-system", statistics.virtualSystem);
      writeEntry(log, "virtual-process", statistics.virtualProcess);
      writeEntry(log, "physical-total", statistics.physicalTotal);
      writeEntry(log, "physical-system", statistics.physicalSystem);
      writeEntry(log, "physical-process", statistics.physicalProcess);
      logging::endObject(log);
   } catch (const std::system_error& e) {
      // The limit error matters more than the figures; the record says why they are missing.
      log << e;
   }
}

}

// The returned handler owns its copy of the name and of the pointer list, but not the trackers
// pointed to.
LimitingTracker::LimitHandler createMemoryLimitHandler(MemoryTrackerScope scope, LocalizedString limitName,
   std::vector<const LimitingTracker*> reportedTrackers) {
   return [scope, limitName = std::move(limitName), reportedTrackers = std::move(reportedTrackers)](
             uint64_t request, uint64_t limit, const char* trackerName) {
      bool global = scope == MemoryTrackerScope::Global;
      // A tracker without a message of its own is named by its name, untranslated.
      LocalizedString shownName = limitName.empty() ? LocalizedString::fromText(trackerName) : limitName;
      {
         // The enclosing block destroys the log object before the exception below is thrown.
         logging::Log log(logging::Level::warning, "memory-limit-exceeded");
         if (log.active) {
            log.writer().objectEntry("limit-name");
            log.writer().stringValue(shownName.original());
            writeEntry(log, "limit", limit);
            writeEntry(log, "allocation-size", request);
            log.writer().objectEntry("scope");
            log.writer().stringValue(global ? "global" : "session");
            if (global) {
               writeMemoryStatistics(log);
               log.writer().objectEntry("trackers");
               logging::beginArray(log);
               for (const LimitingTracker* tracker : reportedTrackers) {
                  logging::beginObject(log);
                  log.writer().objectEntry("name");
                  log.writer().stringValue(tracker->name);
                  writeEntry(log, "current-mem", tracker->current.load(std::memory_order_relaxed));
                  writeEntry(log, "peak-mem", tracker->peak.load(std::memory_order_relaxed));
                  writeEntry(log, "limit", tracker->limit.load(std::memory_order_relaxed));
                  logging::endObject(log);
               }
               logging::endArray(log);
            }
         }
      }
      // Takes the limit before the request, the reverse of the handler's own parameters; both are
      // uint64_t, so the compiler would not notice a swap.
      RuntimeException::throwMemoryLimitExceededException(global ? makeSqlstate("53S02") : makeSqlstate("53S03"), limit, request,
         shownName);
   };
}

}
