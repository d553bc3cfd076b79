// The reader-writer lock's operations and the watched acquisitions with cancellation, starvation check and long-wait records.
#include "infra/util/SharedMutex.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

namespace norda {

// Implements the reader-writer lock on a plain mutex, a signed state and two condition variables,
// plus acquisitions that wait in bounded periods. A timed attempt registers as a waiter, sleeps
// until the state admits it or the period ends, and returns the lock's figures. The watched wait
// repeats such attempts and between them checks for cancellation and job starvation, logging a
// long wait once. A release changes the state first and then chooses whom to wake, preferring
// readers.
Setting<std::chrono::milliseconds> logMutexWaitTimeout(SettingOptions::Mutable, "log_mutex_wait_timeout",
   "Maximum time spent waiting for a shared_mutex before emitting a log message, will be rounded to the nearest "
   "integer multiple of mutex_cancellation_callback",
   std::chrono::milliseconds(60000));
Setting<std::chrono::milliseconds> mutexCancellationCallback(SettingOptions::Mutable, "mutex_cancellation_callback",
   "The rate at which lock checks for cancels", std::chrono::milliseconds(2000));

namespace {

// Atomic because waiting threads load it while another thread may attach or detach a scheduler.
std::atomic<Scheduler*> attachedScheduler{nullptr};

}

void shared_timed_mutex::lock() {
   std::unique_lock guard(mutex);
   ++exclusiveWaiters;
   // The predicate is tested under the mutex before the first sleep and after each wake-up, so a
   // writer overtaken by another holder sleeps again.
   writers.wait(guard, [&] { return state == 0; });
   --exclusiveWaiters;
   state = -1;
}

bool shared_timed_mutex::try_lock() {
   std::lock_guard guard(mutex);
   if (state != 0) return false;
   state = -1;
   return true;
}

void shared_timed_mutex::lock_shared() {
   std::unique_lock guard(mutex);
   // Only an exclusive holder makes a reader wait; waiting writers are not considered here.
   if (state == -1) {
      ++sharedWaiters;
      readers.wait(guard, [&] { return state >= 0; });
      --sharedWaiters;
   }
   ++state;
}

bool shared_timed_mutex::try_lock_shared() {
   std::lock_guard guard(mutex);
   if (state == -1) return false;
   ++state;
   return true;
}

shared_timed_mutex::try_lock_state shared_timed_mutex::snapshot(bool acquired) const {
   return try_lock_state{acquired, state, exclusiveWaiters, sharedWaiters, writerWakeUps};
}

shared_timed_mutex::try_lock_state shared_timed_mutex::try_lock_for(std::chrono::milliseconds timeout) {
   std::unique_lock guard(mutex);
   ++exclusiveWaiters;
   // The predicate is tested before sleeping and again at the deadline, so a free lock is taken
   // even with a timeout of 0.
   bool acquired = writers.wait_until(guard, std::chrono::steady_clock::now() + timeout, [&] { return state == 0; });
   // Deregistering before the snapshot keeps this thread out of the reported waiter count.
   --exclusiveWaiters;
   if (acquired) state = -1;
   return snapshot(acquired);
}

shared_timed_mutex::try_lock_state shared_timed_mutex::try_lock_shared_for(std::chrono::milliseconds timeout) {
   std::unique_lock guard(mutex);
   ++sharedWaiters;
   bool acquired = readers.wait_until(guard, std::chrono::steady_clock::now() + timeout, [&] { return state >= 0; });
   --sharedWaiters;
   if (acquired) ++state;
   return snapshot(acquired);
}

void shared_timed_mutex::unlock() {
   {
      std::lock_guard guard(mutex);
      // The caller must hold the lock. An exclusive hold goes from -1 to 0, a shared one from,
      // say, 3 to 2.
      state = state == -1 ? 0 : state - 1;
   }
   notifyWaiters();
}

void shared_timed_mutex::unlock_shared() { unlock(); }

void shared_timed_mutex::notifyWaiters() {
   // The counts are read after the release; a waiter that registers meanwhile re-checks the
   // state under the mutex before it sleeps, so no wake-up is lost.
   std::unique_lock guard(mutex);
   // Waiting readers go first, all together since they can share the lock; the writers get their
   // turn when the last reader releases.
   if (sharedWaiters != 0) {
      guard.unlock();
      readers.notify_all();
      return;
   }
   // While readers remain no writer could enter, so the wake-up is left to the release that brings
   // the state to 0.
   if (exclusiveWaiters == 0 || state != 0) return;
   bool all = ++writerWakeUps % 32 == 0;
   guard.unlock();
   if (all)
      writers.notify_all();
   else
      writers.notify_one();
}

void SharedMutex::attachScheduler(Scheduler* scheduler) noexcept { attachedScheduler.store(scheduler); }

void SharedMutex::lock(shared_timed_mutex& mutex) { waitForLock(mutex, &shared_timed_mutex::try_lock_for, "lock"); }

void SharedMutex::lock_shared(shared_timed_mutex& mutex) {
   waitForLock(mutex, &shared_timed_mutex::try_lock_shared_for, "lock_shared");
}

void SharedMutex::waitForLock(shared_timed_mutex& mutex, TimedAttempt attempt, const char* lockMode) {
   // A period of 0 would spin and leave the threshold undefined; one millisecond is the least.
   auto period = std::max(mutexCancellationCallback.get(), std::chrono::milliseconds(1));
   // Counted in whole periods: 60000 ms over 2000 ms gives 30, and a remainder is dropped.
   auto threshold = logMutexWaitTimeout.get() / period;
   auto result = (mutex.*attempt)(period);
   int64_t i = 1;
   // The end record outlives its timer, which adds the elapsed time when the wait ends.
   std::optional<logging::Log> endRecord;
   std::optional<logging::LogTimer> endTimer;
   for (;;) {
      // Tested before cancellation, so a lock already obtained is never lost to an exception; the
      // throw below happens only without the lock.
      if (result.acquired) return;
      auto* transaction = TransactionBase::getCurrentTransaction();
      if (transaction && transaction->isCanceled()) RuntimeException::throwCanceled();
      if (auto* scheduler = attachedScheduler.load(); scheduler && scheduler->checkStarvationAndSpawnWorker())
         logging::Log(logging::Level::warning, "shared-mutex-starvation-detected");
      result = (mutex.*attempt)(period);
      ++i;
      // Equality, not greater-or-equal, limits the report to once per wait. The first attempt
      // counts as 1, so a threshold of 30 is met after the 30th.
      if (i != threshold) continue;
      {
         logging::Log log(logging::Level::warning, "shared-mutex-long-wait");
         if (log.active) {
            auto& writer = log.writer();
            writer.objectEntry("lock-mode");
            writer.stringValue(lockMode);
            writer.objectEntry("active-shared-holders");
            // These figures are from the end of the latest attempt; other threads may have changed
            // the lock since.
            writer.intValue(result.state == -1 ? 0 : result.state);
            writer.objectEntry("active-exclusive-holders");
            writer.intValue(result.state == -1 ? 1 : 0);
            writer.objectEntry("exclusive-wait-counter");
            writer.intValue(result.exclusiveWaiters);
            writer.objectEntry("shared-wait-counter");
            writer.intValue(result.sharedWaiters);
            writer.objectEntry("address");
            log << static_cast<const void*>(&mutex);
            log.logStackTrace();
         }
      }
      endRecord.emplace(logging::Level::warning, "shared-mutex-long-wait-end");
      endTimer.emplace(*endRecord);
   }
}

}
