// Memory for secrets: byte ranges of pages locked in RAM, and the byte vector that lives in them.
#pragma once

#include "infra/util/FreeRangeMap.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

class LimitingTracker;

// Hands out byte ranges of pages that are locked in physical memory and left out of every
// dump of the process, so that secrets reach neither the page file nor a crash dump. Freed ranges are reused; pages go back to
// the system only when the pool ends. All operations are thread-safe.
class SecureMemoryPool {
   public:
   // Every page taken from the system is charged to the tracker until the pool ends; without
   // one they are not counted. The tracker must outlive the pool.
   explicit SecureMemoryPool(LimitingTracker* tracker = nullptr);
   SecureMemoryPool(const SecureMemoryPool&) = delete;
   SecureMemoryPool& operator=(const SecureMemoryPool&) = delete;
   // Wipes, unlocks and releases every page block; ranges still handed out die with it.
   ~SecureMemoryPool();

   // size bytes (not aligned beyond a byte) from the shortest free range that
   // fits, else from new whole 4096-byte pages. A charge the tracker refuses
   // propagates before anything is mapped; a failed mapping throws std::bad_alloc,
   // a failed lock std::system_error naming "mlock()" (a failed exclusion from dumps
   // "madvise()"), all with the charge
   // given back. Size 0 gives null.
   void* allocate(uint64_t size);
   // Gives back a range from allocate with the same size; merges it with free neighbours.
   void deallocate(void* pointer, uint64_t size);
   // The bytes locked from the system so far.
   uint64_t lockedBytes() const;

   // The process-wide pool that secure vectors use, or null before it is published.
   static SecureMemoryPool* global() noexcept;
   // Publishes the process-wide pool (null withdraws it) and returns the previous one.
   static SecureMemoryPool* setGlobal(SecureMemoryPool* pool) noexcept;

   private:
   LimitingTracker* const tracker;
   mutable std::mutex mutex;
   // Addresses as offsets.
   FreeRangeMap freeRanges;
   // One entry per page block obtained from the system, in order.
   std::vector<std::pair<void*, uint64_t>> mappings;
};

namespace detail {
// From the process-wide pool; throws RuntimeException XX000 when none is published.
void* allocateSecure(uint64_t size);
// Wipes the range, then gives it back to the process-wide pool.
void deallocateSecure(void* pointer, uint64_t size) noexcept;
}

// Allocator over the process-wide secure pool; storage is wiped before it goes back.
template <class T>
class SecureAllocator {
   static_assert(alignof(T) == 1, "the secure pool hands out unaligned byte ranges");

   public:
   using value_type = T;

   SecureAllocator() noexcept = default;
   template <class U>
   SecureAllocator(const SecureAllocator<U>&) noexcept {}

   T* allocate(std::size_t n) { return static_cast<T*>(detail::allocateSecure(n * sizeof(T))); }
   void deallocate(T* pointer, std::size_t n) noexcept { detail::deallocateSecure(pointer, n * sizeof(T)); }

   template <class U>
   bool operator==(const SecureAllocator<U>&) const noexcept {
      return true;
   }
};

// A growable byte vector for key texts, keys and passwords. Old storage is
// wiped whenever it is given back (growth, shrinking, destruction); a failed
// growth leaves the contents intact.
class SecureCharVector : public std::vector<char, SecureAllocator<char>> {
   public:
   using std::vector<char, SecureAllocator<char>>::vector;
   SecureCharVector() noexcept = default;
   // Copies the text's bytes, without a terminating zero.
   explicit SecureCharVector(std::string_view text) : std::vector<char, SecureAllocator<char>>(text.begin(), text.end()) {}

   std::string_view view() const noexcept { return {data(), size()}; }
};

}
