// Written ranges of a mapped database file whose write-back is deferred until the memory reclaimer asks for it.
#pragma once

#include "infra/util/ReclaimableObject.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace norda {

template <class T>
class Setting;

extern Setting<bool> logUnflushedMemory; // log_unflushedmemory

// The ranges lie in the mapping of the resource that owns the queue; the queue owns no memory.
class UnflushedMemoryQueue final : public ReclaimableObject {
   public:
   // Appends a written range; the owner has charged its length to its tracker.
   void add(void* address, uint64_t length);
   uint64_t reclaimableBytes() noexcept override;
   // Flushes ranges from the front until goal bytes are flushed or the queue is empty; the disk
   // is written outside the lock. Returns the bytes flushed.
   uint64_t reclaim(uint64_t goal) noexcept override;
   // Drops every range without flushing and returns the unflushed bytes. Waits for a flush in
   // progress to end first, so that the caller may unmap the ranges as soon as it returns.
   uint64_t clear();

   private:
   std::mutex mutex;
   std::condition_variable flushEnded;
   uint64_t flushesInProgress = 0;
   uint64_t generation = 0;
   uint64_t unflushed = 0;
   std::deque<std::pair<void*, uint64_t>> ranges;
};

}
