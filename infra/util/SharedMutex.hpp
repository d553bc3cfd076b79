// The engine's reader-writer lock, with timed attempts that report its state and watched, cancellable acquisitions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace norda {

class Scheduler;

template <class T>
class Setting;

extern Setting<std::chrono::milliseconds> logMutexWaitTimeout;      // log_mutex_wait_timeout
extern Setting<std::chrono::milliseconds> mutexCancellationCallback; // mutex_cancellation_callback

// Readers are refused only by an exclusive holder, so they pass waiting writers; writers are
// woken one at a time, all of them at every 32nd wake-up.
class shared_timed_mutex {
   public:
   // The outcome of a timed attempt with the lock's figures at its end.
   struct try_lock_state {
      bool acquired;
      // -1 held exclusively, 0 free, n > 0 held by n readers.
      int32_t state;
      int32_t exclusiveWaiters;
      int32_t sharedWaiters;
      int32_t writerWakeUps;
   };

   shared_timed_mutex() = default;
   shared_timed_mutex(const shared_timed_mutex&) = delete;
   shared_timed_mutex& operator=(const shared_timed_mutex&) = delete;

   void lock();
   bool try_lock();
   void lock_shared();
   bool try_lock_shared();
   try_lock_state try_lock_for(std::chrono::milliseconds timeout);
   try_lock_state try_lock_shared_for(std::chrono::milliseconds timeout);
   // Either releases one hold of either kind.
   void unlock();
   void unlock_shared();

   private:
   void notifyWaiters();
   try_lock_state snapshot(bool acquired) const;

   std::mutex mutex;
   std::condition_variable readers;
   std::condition_variable writers;
   int32_t state = 0;
   int32_t exclusiveWaiters = 0;
   int32_t sharedWaiters = 0;
   int32_t writerWakeUps = 0;
};

// Acquisitions that wait in periods of mutex_cancellation_callback: between periods they throw
// the cancellation of the calling thread's transaction, let the scheduler replace a job thread
// while jobs starve, and after log_mutex_wait_timeout report the wait with the lock's state and
// the waiting thread's stack ("shared-mutex-long-wait", then "shared-mutex-long-wait-end" when
// it ends).
class SharedMutex {
   public:
   using TimedAttempt = shared_timed_mutex::try_lock_state (shared_timed_mutex::*)(std::chrono::milliseconds);

   static void lock(shared_timed_mutex& mutex);
   static void lock_shared(shared_timed_mutex& mutex);
   static void waitForLock(shared_timed_mutex& mutex, TimedAttempt attempt, const char* lockMode);

   // The scheduler whose job starvation waits check. The global infrastructure attaches its
   // scheduler once it runs and detaches it (null) before destroying it; without one the
   // check is skipped.
   static void attachScheduler(Scheduler* scheduler) noexcept;
};

}
