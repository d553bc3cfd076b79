// A reader-writer spin lock in one signed 64-bit word, for short critical sections that many threads read.
#pragma once

#include "infra/osdep/Thread.hpp"

#include <atomic>
#include <cstdint>

namespace norda {

// Bit 63 set: one exclusive holder; bits 0 to 62: the count of shared holders. Waiters yield
// with the number of their failed attempts. Not re-entrant. Meets the BasicLockable
// requirements, shared and exclusive, so std::unique_lock and std::shared_lock work with it.
class SharedSpinlock {
   public:
   static constexpr int64_t exclusiveBit = INT64_MIN;

   SharedSpinlock() = default;
   SharedSpinlock(const SharedSpinlock&) = delete;
   SharedSpinlock& operator=(const SharedSpinlock&) = delete;

   void lock_shared() noexcept {
      int64_t current = word.load(std::memory_order_relaxed);
      for (unsigned attempt = 0;;) {
         if (current >= 0) {
            int64_t expected = current & INT64_MAX;
            // A failed exchange hands back the word it found; retry with it at once.
            if (word.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed))
               return;
            current = expected;
            continue;
         }
         Thread::yield(attempt++);
         current = word.load(std::memory_order_relaxed);
      }
   }
   void unlock_shared() noexcept { word.fetch_sub(1, std::memory_order_release); }

   void lock() noexcept {
      for (unsigned attempt = 0;; Thread::yield(attempt++)) {
         int64_t expected = 0;
         if (word.load(std::memory_order_relaxed) == 0 &&
             word.compare_exchange_strong(expected, exclusiveBit, std::memory_order_acquire, std::memory_order_relaxed))
            return;
      }
   }
   void unlock() noexcept { word.exchange(0, std::memory_order_release); }

   private:
   std::atomic<int64_t> word{0};
};

}
