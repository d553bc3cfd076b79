// Anonymous mappings kept for reuse between the memory regions of one process.
#include "infra/util/ReleasedMappings.hpp"

#include "infra/osdep/Memory.hpp"

#include <algorithm>
#include <system_error>

namespace norda {

namespace {

// A query's working memory at scale factor 1 is a few hundred megabytes, and a grouping into millions of groups
// maps half a gigabyte of entries: a gigabyte covers the chunks and tables of such a query run again, whose pages
// the system would otherwise clear anew every run (a third of its time), while bounding what the process holds
// beyond its trackers. On a small machine the process keeps at most a sixteenth of its memory.
constexpr uint64_t processCapacity = uint64_t{1024} << 20;
constexpr uint64_t machineShare = 16;
constexpr uint64_t processLargestKept = uint64_t{64} << 20;

uint64_t capacityForThisMachine() {
   uint64_t physical = 0;
   try {
      physical = MemoryStatistics().physicalTotal;
   } catch (const std::system_error&) {
      // Without the machine's figure the fixed capacity stands; the figure only sizes the cache.
      return processCapacity;
   }
   return physical ? std::min(processCapacity, physical / machineShare) : processCapacity;
}

}

ReleasedMappings::~ReleasedMappings() {
   clear();
   if (!helper.joinable()) return;
   // The helper unmaps what is queued before it ends.
   helper.request_stop();
   helper.join();
}

ReleasedMappings& ReleasedMappings::process() {
   // Never destroyed: regions of static lifetime may give mappings back during the process's exit.
   static auto* instance = new ReleasedMappings(capacityForThisMachine(), processLargestKept, true);
   return *instance;
}

void* ReleasedMappings::take(uint64_t size) noexcept {
   std::lock_guard guard(lock);
   for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (it->size != size) continue;
      void* pointer = it->pointer;
      kept.erase(std::next(it).base());
      bytes -= size;
      return pointer;
   }
   return nullptr;
}

void ReleasedMappings::give(void* pointer, uint64_t size) noexcept {
   std::vector<Mapping> evicted;
   bool keeping = size <= largestKept && size <= capacity;
   if (keeping) {
      std::lock_guard guard(lock);
      size_t oldest = 0;
      uint64_t dropped = 0;
      while (bytes - dropped + size > capacity) dropped += kept[oldest++].size;
      try {
         evicted.reserve(oldest);
         kept.reserve(kept.size() + 1);
      } catch (...) {
         // Without room for the records the mapping goes back to the system at once.
         keeping = false;
      }
      if (keeping) {
         evicted.assign(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(oldest));
         kept.erase(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(oldest));
         bytes -= dropped;
         kept.push_back({pointer, size});
         bytes += size;
      }
   }
   if (!keeping) unmap({pointer, size});
   // Outside the lock: unmapping waits for other cores to drop their translations.
   for (const Mapping& mapping : evicted) unmap(mapping);
}

void ReleasedMappings::unmap(const Mapping& mapping) noexcept {
   if (unmapsBehind && mapping.size >= largeUnmap) {
      std::lock_guard guard(queueLock);
      bool handed = false;
      if (queuedBytes + mapping.size <= behindLimit) {
         try {
            if (!helper.joinable()) helper = std::jthread([this](std::stop_token stop) { unmapQueued(stop); });
            queued.push_back(mapping);
            queuedBytes += mapping.size;
            handed = true;
         } catch (...) {
            // Without a thread or room in the queue the giver unmaps it below.
         }
      }
      if (handed) {
         queueChanged.notify_all();
         return;
      }
   }
   unmapMemory(mapping.pointer, mapping.size);
}

void ReleasedMappings::unmapQueued(std::stop_token stop) noexcept {
   std::unique_lock guard(queueLock);
   for (;;) {
      queueChanged.wait(guard, stop, [&] { return !queued.empty(); });
      if (queued.empty()) return;
      std::vector<Mapping> batch;
      batch.swap(queued);
      unmapping = true;
      guard.unlock();
      for (const Mapping& mapping : batch) unmapMemory(mapping.pointer, mapping.size);
      guard.lock();
      for (const Mapping& mapping : batch) queuedBytes -= mapping.size;
      unmapping = false;
      queueChanged.notify_all();
   }
}

bool ReleasedMappings::awaitUnmapped(std::chrono::milliseconds patience) {
   std::unique_lock guard(queueLock);
   return queueChanged.wait_for(guard, patience, [&] { return queued.empty() && !unmapping; });
}

void ReleasedMappings::clear() noexcept {
   std::vector<Mapping> all;
   {
      std::lock_guard guard(lock);
      all.swap(kept);
      bytes = 0;
   }
   for (const Mapping& mapping : all) unmapMemory(mapping.pointer, mapping.size);
}

uint64_t ReleasedMappings::keptBytes() const noexcept {
   std::lock_guard guard(lock);
   return bytes;
}

}
