// An append-only vector of doubling segments whose elements never move.
#pragma once

#include "infra/osdep/Memory.hpp"
#include "infra/util/Spinlock.hpp"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace norda {

// Segment 0 holds elements 0 and 1, segment k >= 1 holds elements 2^k to 2^(k+1) - 1. One
// appender or remover at a time (spin lock); readers may read, without the lock, any element
// below a size they observed, because elements never move.
// Segment 0 holds the first 2^FirstSegmentBits elements; segment k >= 1 holds the 2^(k +
// FirstSegmentBits - 1) elements from that index on, so each new segment after the second doubles
// the capacity. Indexes below 2^IndexBits fit. One appender or remover at a time (spin lock);
// readers may read, without the lock, any element below a size they observed, because elements
// never move. Every element is constructed in zeroed memory.
template <typename T, unsigned FirstSegmentBits = 1, unsigned IndexBits = 48>
class alignas(64) SegmentedVector {
   static_assert(FirstSegmentBits >= 1 && FirstSegmentBits < IndexBits && IndexBits <= 63);

   public:
   static constexpr unsigned segmentCount = IndexBits - FirstSegmentBits + 1;

   SegmentedVector() = default;
   SegmentedVector(const SegmentedVector&) = delete;
   SegmentedVector& operator=(const SegmentedVector&) = delete;
   ~SegmentedVector() { clear(); }

   uint64_t size() const { return count.load(std::memory_order_acquire); }
   bool empty() const { return size() == 0; }
   uint64_t getCapacity() const { return capacity.load(std::memory_order_acquire); }

   T& operator[](uint64_t index) { return *address(index); }
   const T& operator[](uint64_t index) const { return *address(index); }

   // Appends an element made from args and returns its index; it becomes part of the vector only
   // once it is constructed. A failing allocation or constructor leaves size and capacity unchanged.
   template <typename... Args>
   uint64_t emplaceBack(Args&&... args) {
      std::lock_guard guard(lock);
      uint64_t n = count.load(std::memory_order_relaxed);
      if (n == capacity.load(std::memory_order_relaxed)) grow(n);
      construct(n, std::forward<Args>(args)...);
      count.store(n + 1, std::memory_order_seq_cst);
      return n;
   }
   uint64_t pushBack(T value) { return emplaceBack(std::move(value)); }

   // Grows the vector to n elements, the new ones value-initialised, and publishes the new size
   // only once they are; nothing when it holds n or more. A failing allocation leaves size and
   // capacity unchanged.
   void growTo(uint64_t n) {
      std::lock_guard guard(lock);
      growLocked(n);
   }

   // Sets the size to n: shrinking (or keeping the size) destroys the elements from n on in index
   // order and frees the segments n elements do not need; growing is growTo. Only for a vector no other thread uses.
   void resize(uint64_t n) {
      std::lock_guard guard(lock);
      uint64_t old = count.load(std::memory_order_relaxed);
      if (n > old) {
         growLocked(n);
         return;
      }
      // Also at an unchanged size: a vector emptied by popBack still holds its segments.
      for (uint64_t i = n; i < old; ++i) address(i)->~T();
      unsigned needed = segmentsFor(n);
      for (unsigned k = needed; k < segmentCount; ++k) {
         freeMemory(segments[k]);
         segments[k] = nullptr;
      }
      capacity.store(needed ? capacityThrough(needed - 1) : 0, std::memory_order_seq_cst);
      count.store(n, std::memory_order_seq_cst);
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
   void clear() { resize(0); }

   // The lock of appenders and removers, for a caller that keeps them waiting over a longer task.
   Spinlock& getLock() noexcept { return lock; }

   // The segment and the position in it of an element.
   static unsigned segmentOf(uint64_t index) {
      return index < firstSegmentLength ? 0 : std::bit_width(index) - FirstSegmentBits;
   }
   static uint64_t offsetIn(uint64_t index, unsigned segment) { return index - segmentStart(segment); }

   private:
   static constexpr uint64_t firstSegmentLength = uint64_t{1} << FirstSegmentBits;

   static uint64_t segmentStart(unsigned segment) {
      return segment ? uint64_t{1} << (segment + FirstSegmentBits - 1) : 0;
   }
   static uint64_t segmentLength(unsigned segment) { return segment ? segmentStart(segment) : firstSegmentLength; }
   // The capacity once segments 0 to last exist.
   static uint64_t capacityThrough(unsigned last) { return uint64_t{1} << (last + FirstSegmentBits); }
   static unsigned segmentsFor(uint64_t n) { return n ? segmentOf(n - 1) + 1 : 0; }

   T* address(uint64_t index) const {
      unsigned segment = segmentOf(index);
      return segments[segment] + offsetIn(index, segment);
   }

   template <typename... Args>
   void construct(uint64_t index, Args&&... args) {
      T* slot = address(index);
      std::memset(static_cast<void*>(slot), 0, sizeof(T));
      new (slot) T(std::forward<Args>(args)...);
   }

   void growLocked(uint64_t n) {
      uint64_t old = count.load(std::memory_order_relaxed);
      if (old >= n) return;
      if (n > capacity.load(std::memory_order_relaxed)) grow(n - 1);
      for (uint64_t i = old; i < n; ++i) construct(i);
      count.store(n, std::memory_order_seq_cst);
   }

   // Makes room for the element at index n >= capacity.
   void grow(uint64_t n) {
      unsigned last = segmentOf(n);
      for (unsigned k = 0; k <= last; ++k)
         if (!segments[k]) segments[k] = static_cast<T*>(allocateMemory(segmentLength(k) * sizeof(T)));
      capacity.store(capacityThrough(last), std::memory_order_seq_cst);
   }

   T* segments[segmentCount] = {};
   std::atomic<uint64_t> capacity{0};
   std::atomic<uint64_t> count{0};
   Spinlock lock;
};

}
