// A one-word exchange lock with back-off, for short critical sections that are rarely contended.
#pragma once

#include "infra/osdep/Thread.hpp"

#include <atomic>
#include <cstdint>

namespace norda {

// 0 free, 1 held. Not re-entrant: a thread that takes it twice waits forever. Meets the
// Lockable requirements, so std::lock_guard and std::unique_lock work with it.
class Spinlock {
   public:
   Spinlock() = default;
   Spinlock(const Spinlock&) = delete;
   Spinlock& operator=(const Spinlock&) = delete;

   void lock() noexcept {
      for (unsigned attempt = 0; word.exchange(1, std::memory_order_acquire) != 0; ++attempt)
         Thread::yield(attempt);
   }
   bool try_lock() noexcept { return word.exchange(1, std::memory_order_acquire) == 0; }
   void unlock() noexcept { word.exchange(0, std::memory_order_release); }

   private:
   std::atomic<uint32_t> word{0};
};

}
