// A bounded ring buffer for exactly one producer thread and one consumer thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace nordaapi {

// Holds at most size - 1 items. Both sides wait in steps of 100 ms, so a stop predicate that
// turns true ends a waiting push or pop within that time.
template <class T>
class ConcurrentQueue {
   public:
   ConcurrentQueue(uint64_t size, std::function<bool()> shouldStop)
      : size(checkedSize(size)), mask(size - 1), slots(size),
        shouldStop(shouldStop ? std::move(shouldStop) : std::function<bool()>([] { return false; })) {}

   // False when the stop predicate held before the item could be stored (the item is dropped).
   bool push(T item) {
      for (;;) {
         if (shouldStop()) return false;
         uint64_t write = writeIndex.load(std::memory_order_relaxed);
         uint64_t next = (write + 1) & mask;
         if (next != readIndex.load(std::memory_order_acquire)) {
            slots[write] = std::move(item);
            writeIndex.store(next, std::memory_order_release);
            std::lock_guard lock(notEmptyMutex);
            notEmpty.notify_one();
            return true;
         }
         std::unique_lock lock(notFullMutex);
         notFull.wait_for(lock, std::chrono::milliseconds(100));
      }
   }

   bool tryPop(T& item) {
      uint64_t read = readIndex.load(std::memory_order_relaxed);
      if (read == writeIndex.load(std::memory_order_acquire)) return false;
      item = std::move(slots[read]);
      slots[read] = T();
      readIndex.store((read + 1) & mask, std::memory_order_release);
      std::lock_guard lock(notFullMutex);
      notFull.notify_one();
      return true;
   }

   // False when the stop predicate holds while the queue is empty.
   bool pop(T& item) {
      for (;;) {
         if (tryPop(item)) return true;
         if (shouldStop()) return false;
         std::unique_lock lock(notEmptyMutex);
         if (readIndex.load(std::memory_order_acquire) != writeIndex.load(std::memory_order_acquire)) continue;
         notEmpty.wait_for(lock, std::chrono::milliseconds(100));
      }
   }

   private:
   static uint64_t checkedSize(uint64_t size) {
      if (size < 2 || (size & (size - 1)) != 0) throw std::invalid_argument("size must be greater than 1 and a power of 2");
      if (size >= (uint64_t{1} << 61)) throw std::invalid_argument("size too large");
      return size;
   }

   const uint64_t size;
   const uint64_t mask;
   std::vector<T> slots;
   std::function<bool()> shouldStop;
   std::atomic<uint64_t> readIndex{0};
   std::atomic<uint64_t> writeIndex{0};
   std::mutex notFullMutex;
   std::condition_variable notFull;
   std::mutex notEmptyMutex;
   std::condition_variable notEmpty;
};

}
