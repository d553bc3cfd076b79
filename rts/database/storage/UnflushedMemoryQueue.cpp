// Deferred write-back of mapped ranges: flushing from the front outside the lock, and clearing before an unmap.
#include "rts/database/storage/UnflushedMemoryQueue.hpp"

#include "infra/osdep/File.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"

#include <system_error>

namespace norda {

// Collects written ranges in arrival order and flushes them, oldest first, when memory has to be
// given back. One mutex guards the list, the byte count and the number of flushes under way, but
// it is dropped during each flush so that adding is not held up by the disk. Clearing therefore
// has to wait for those flushes before it empties the list.
Setting<bool> logUnflushedMemory(SettingOptions::Public | SettingOptions::Mutable, "log_unflushedmemory",
   "Log flushing memory queue?", false);

void UnflushedMemoryQueue::add(void* address, uint64_t length) {
   std::lock_guard lock(mutex);
   ranges.emplace_back(address, length);
   unflushed += length;
}

uint64_t UnflushedMemoryQueue::reclaimableBytes() noexcept {
   std::lock_guard lock(mutex);
   return unflushed;
}

uint64_t UnflushedMemoryQueue::reclaim(uint64_t goal) noexcept {
   uint64_t flushed = 0;
   {
      std::unique_lock lock(mutex);
      // Ranges are flushed whole, so the result can exceed the goal: a goal of 100 with ranges of
      // 60 and 80 flushes both and returns 140.
      while (goal != 0 && flushed < goal && !ranges.empty()) {
         auto [address, length] = ranges.front();
         ranges.pop_front();
         uint64_t noted = generation;
         // Counted before the lock is dropped: the range has already left the list, and only this
         // count tells clear() that its memory is still in use.
         ++flushesInProgress;
         lock.unlock();
         try {
            osdep::flushAndReleaseFromWorkingSet(address, length);
         } catch (const std::system_error& e) {
            logging::Log log(logging::Level::error, "unflushedmemoryqueue-flush-error");
            if (log.active) {
               log.writer().objectEntry("msg");
               log.writer().stringValue(e.what());
               log.writer().objectEntry("size");
               log.writer().uintValue(length);
            }
         }
         lock.lock();
         --flushesInProgress;
         flushEnded.notify_all();
         // A clear in between has already reset the count.
         if (generation == noted) unflushed -= length;
         flushed += length;
      }
   }
   if (flushed != 0 && logUnflushedMemory.get()) {
      logging::Log log(logging::Level::trace, "unflushedmemoryqueue-flush");
      if (log.active) {
         log.writer().objectEntry("flushed");
         log.writer().uintValue(flushed);
      }
   }
   return flushed;
}

uint64_t UnflushedMemoryQueue::clear() {
   std::unique_lock lock(mutex);
   // The wait gives up the mutex, which reclaim() needs to end its flush and lower the count.
   flushEnded.wait(lock, [&] { return flushesInProgress == 0; });
   uint64_t bytes = unflushed;
   unflushed = 0;
   ranges.clear();
   ++generation;
   return bytes;
}

}
