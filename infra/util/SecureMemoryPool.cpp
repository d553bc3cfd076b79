// The secure memory pool: locked page blocks split into free ranges merged on release.
#include "infra/util/SecureMemoryPool.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"

#include <atomic>
#include <system_error>

namespace norda {

namespace {

// Takes whole page blocks from the system, locks them and excludes them from dumps, then serves
// requests from the parts still free. One mutex guards both the free ranges and the list of
// blocks, and a range's offset is simply its address. The functions in detail go through the
// published pool, so setGlobal must run before the first secure allocation and the pool must stay
// published until the last one is given back.
constexpr uint64_t pageSize = 4096;
constexpr const char* modulePath = "norda/infra/util/SecureMemoryPool";

std::atomic<SecureMemoryPool*> globalPool{nullptr};

}

SecureMemoryPool::SecureMemoryPool(LimitingTracker* tracker) : tracker(tracker) {}

SecureMemoryPool::~SecureMemoryPool() {
   for (auto [address, length] : mappings) {
      // Wiped while still locked: once unlocked, the pages could be swapped out with the secrets
      // in them.
      clearMemory(address, length);
      if (tracker) tracker->release(length);
      try {
         unlockMemory(address, length);
      } catch (const std::system_error& error) {
         // The pages are released below either way; a destructor cannot raise it.
         logging::Log::logSystemError("secure-memory-unlock-error",
                                      LocalizedString(modulePath, "unlocking secure memory failed"), error);
      }
      unmapMemory(address, length);
   }
}

void* SecureMemoryPool::allocate(uint64_t size) {
   if (size == 0) return nullptr;
   std::lock_guard guard(mutex);
   if (auto fit = freeRanges.findBestFit(size); fit != freeRanges.end())
      return reinterpret_cast<void*>(freeRanges.allocate(fit, 0, size).offset);

   // Rounds up to whole pages: 5000 bytes give 9095 / 4096 = 2 pages, so 8192 are mapped and the
   // 3192 left over become a free range below.
   uint64_t mapped = (size + pageSize - 1) / pageSize * pageSize;
   if (tracker) tracker->allocate(mapped);
   void* address = nullptr;
   try {
      address = mapMemory(mapped);
      lockMemory(address, mapped);
      excludeFromDumps(address, mapped);
      // Recorded inside the try, so that a failure to grow the list also unmaps the block.
      mappings.emplace_back(address, mapped);
   } catch (...) {
      if (address) unmapMemory(address, mapped);
      if (tracker) tracker->release(mapped);
      throw;
   }
   freeRanges.release({reinterpret_cast<uint64_t>(address) + size, mapped - size});
   return address;
}

void SecureMemoryPool::deallocate(void* pointer, uint64_t size) {
   if (size == 0) return;
   std::lock_guard guard(mutex);
   freeRanges.release({reinterpret_cast<uint64_t>(pointer), size});
}

uint64_t SecureMemoryPool::lockedBytes() const {
   std::lock_guard guard(mutex);
   uint64_t total = 0;
   for (auto& mapping : mappings) total += mapping.second;
   return total;
}

SecureMemoryPool* SecureMemoryPool::global() noexcept { return globalPool.load(std::memory_order_acquire); }

SecureMemoryPool* SecureMemoryPool::setGlobal(SecureMemoryPool* pool) noexcept {
   // The release half makes the pool's construction visible to a thread whose acquire load in
   // global() returns this pointer.
   return globalPool.exchange(pool, std::memory_order_acq_rel);
}

namespace detail {

void* allocateSecure(uint64_t size) {
   SecureMemoryPool* pool = SecureMemoryPool::global();
   if (!pool)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the secure memory pool is not set up"));
   return pool->allocate(size);
}

void deallocateSecure(void* pointer, uint64_t size) noexcept {
   if (size == 0) return;
   // Wiped before the release, because afterwards another thread may be handed the same range.
   clearMemory(pointer, size);
   // Storage exists only when a pool was published, and it lives until every secret is gone.
   SecureMemoryPool::global()->deallocate(pointer, size);
}

}

}
