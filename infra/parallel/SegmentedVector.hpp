// An append-only vector of doubling segments whose elements never move.
#pragma once

#include "infra/osdep/Memory.hpp"
#include "infra/util/Spinlock.hpp"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace norda {

// Segment 0 holds elements 0 and 1, segment k >= 1 holds elements 2^k to 2^(k+1) - 1. One
// appender or remover at a time (spin lock); readers may read, without the lock, any element
// below a size they observed, because elements never move.
template <typename T>
class alignas(64) SegmentedVector {
   public:
   static constexpr unsigned segmentCount = 48;

   SegmentedVector() = default;
   SegmentedVector(const SegmentedVector&) = delete;
   SegmentedVector& operator=(const SegmentedVector&) = delete;
   ~SegmentedVector() { clear(); }

   uint64_t size() const { return count.load(std::memory_order_acquire); }
   bool empty() const { return size() == 0; }
   uint64_t getCapacity() const { return capacity.load(std::memory_order_acquire); }

   T& operator[](uint64_t index) { return *address(index); }
   const T& operator[](uint64_t index) const { return *address(index); }

   // A failing allocation leaves size and capacity unchanged.
   void pushBack(T value) {
      std::lock_guard guard(lock);
      uint64_t n = count.load(std::memory_order_relaxed);
      if (n == capacity.load(std::memory_order_relaxed)) grow(n);
      new (address(n)) T(std::move(value));
      count.store(n + 1, std::memory_order_release);
   }

   // Grows the vector to n elements, the new ones value-initialised, and publishes the new size
   // only once they are; nothing when it holds n or more. A failing allocation leaves size and
   // capacity unchanged.
   void growTo(uint64_t n) {
      std::lock_guard guard(lock);
      uint64_t old = count.load(std::memory_order_relaxed);
      if (old >= n) return;
      if (n > capacity.load(std::memory_order_relaxed)) grow(n - 1);
      for (uint64_t i = old; i < n; ++i) new (address(i)) T();
      count.store(n, std::memory_order_release);
   }

   // Moves the last element into out; false when the vector is empty.
   bool popBack(T& out) {
      std::lock_guard guard(lock);
      uint64_t n = count.load(std::memory_order_relaxed);
      if (!n) return false;
      T* element = address(n - 1);
      out = std::move(*element);
      element->~T();
      count.store(n - 1, std::memory_order_release);
      return true;
   }

   // Destroys the elements in index order and frees every segment.
   void clear() {
      std::lock_guard guard(lock);
      uint64_t n = count.load(std::memory_order_relaxed);
      for (uint64_t i = 0; i < n; ++i) address(i)->~T();
      for (auto& segment : segments) {
         freeMemory(segment);
         segment = nullptr;
      }
      count.store(0, std::memory_order_release);
      capacity.store(0, std::memory_order_release);
   }

   private:
   static unsigned segmentOf(uint64_t index) { return index < 2 ? 0 : std::bit_width(index) - 1; }
   static uint64_t offsetIn(uint64_t index, unsigned segment) { return segment ? index - (uint64_t{1} << segment) : index; }
   static uint64_t segmentLength(unsigned segment) { return segment ? uint64_t{1} << segment : 2; }

   T* address(uint64_t index) const {
      unsigned segment = segmentOf(index);
      return segments[segment] + offsetIn(index, segment);
   }

   // Makes room for the element at index n >= capacity.
   void grow(uint64_t n) {
      unsigned last = segmentOf(n);
      for (unsigned k = 0; k <= last; ++k)
         if (!segments[k]) segments[k] = static_cast<T*>(allocateMemory(segmentLength(k) * sizeof(T)));
      capacity.store(uint64_t{2} << last, std::memory_order_release);
   }

   T* segments[segmentCount] = {};
   std::atomic<uint64_t> capacity{0};
   std::atomic<uint64_t> count{0};
   Spinlock lock;
};

}
