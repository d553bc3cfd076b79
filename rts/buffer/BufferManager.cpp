// Fixing, dirtying and writing back the buffered pages of file partitions, and the flusher thread.
#include "rts/buffer/BufferManager.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/buffer/BufferManager";
// Consecutive passes that may leave too many dirty pages before the flusher reports it.
constexpr unsigned flushRetryLimit = 100001;

// Three quarters of the capacity, rounded down: 1000 pages give 750. The product is formed in 64
// bits because a large capacity times 3 would not fit in 32. Runs in the constructor's initializer
// list, so a refusal throws before the flusher thread is started.
uint32_t checkedDirtyThreshold(uint32_t capacity) {
   uint32_t threshold = static_cast<uint32_t>(uint64_t{capacity} * 3 / 4);
   if (threshold < BufferManager::minimumDirtyPages)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath,
            "Misconfigured `BufferManager`: The buffer manager must be able to hold at least {0} dirty pages.",
            BufferManager::minimumDirtyPages));
   return threshold;
}

}

BufferManager::BufferManager(uint32_t memorySize)
   : capacity(static_cast<uint32_t>(memorySize / FilePartition::pageSize)), dirtyThreshold(checkedDirtyThreshold(capacity)) {
   flusher = std::thread([this] { runFlusher(); });
}

// The flusher needs the mutex to finish, so it is released for the join and retaken for
// flushDirtyPages. One pass writes a limited batch, hence the loop; it ends early when a pass had
// to skip a page, and pages still dirty then are given back below unwritten.
BufferManager::~BufferManager() {
   std::unique_lock lock(mutex);
   stopRequested = true;
   flusherWake.notify_one();
   lock.unlock();
   flusher.join();
   lock.lock();
   while (flushDirtyPages(lock) && dirtyCount != 0) {
   }
   for (auto& [key, frame] : table) {
      uint32_t state = frame->state.load(std::memory_order_relaxed);
      if (state == BufferFrame::Dirty || state == BufferFrame::Written || state == BufferFrame::Loaded)
         frame->partition->unfixPage(frame->handle);
   }
   table.clear();
}

// Called with the mutex held; returns with it held and the frame latched. A newly assigned frame
// comes back Empty under the exclusive latch, which tells the caller to load it.
BufferFrame& BufferManager::findOrAssignFrame(std::unique_lock<std::mutex>& lock, FilePartition& partition,
   uint32_t pageNo, bool exclusive) {
   if (auto found = table.find({&partition, pageNo}); found != table.end()) {
      BufferFrame& frame = *found->second;
      // An empty frame is loaded by whoever latches it, which takes the exclusive latch.
      exclusive |= frame.state.load(std::memory_order_relaxed) == BufferFrame::Empty;
      if (exclusive ? frame.latch.try_lock() : frame.latch.try_lock_shared()) return frame;
      // Counted before awaitLatch gives up the mutex, so that releasePage cannot drop the page
      // during the wait.
      ++frame.waiters;
      awaitLatch(lock, frame, exclusive);
      return frame;
   }
   BufferFrame* frame = freeFrames;
   if (frame) {
      freeFrames = frame->nextFree;
   } else {
      // Released frames go to the free list instead of being deleted, so a frame pointer kept
      // across an unlock stays valid but may by then stand for another page.
      allFrames.push_back(std::unique_ptr<BufferFrame>(new BufferFrame(*this)));
      frame = allFrames.back().get();
   }
   table.emplace(Key{&partition, pageNo}, frame);
   // Nobody else can hold the latch of a frame that was free.
   frame->latch.lock();
   frame->waiters = 0;
   frame->frameData = nullptr;
   frame->partition = &partition;
   frame->pageNo = pageNo;
   frame->state.store(BufferFrame::Empty, std::memory_order_relaxed);
   // With a capacity of 1000 and a threshold of 750, this takes more than 750 dirty pages and more
   // than 1750 frames in the table. The condition is not checked again after the wait, so the
   // limit is a soft one.
   if (dirtyCount > dirtyThreshold && table.size() > uint64_t{dirtyThreshold} + capacity) {
      // Back pressure: wait once for the flusher's next pass.
      ++frame->waiters;
      flusherWake.notify_one();
      spaceAvailable.wait(lock);
      --frame->waiters;
   }
   return *frame;
}

// Waiting with the mutex held could deadlock, since the latch holder may need it in markDirty or
// prepareWrite. The caller has already raised waiters; both exits lower it with the mutex held
// again.
void BufferManager::awaitLatch(std::unique_lock<std::mutex>& lock, BufferFrame& frame, bool exclusive) {
   lock.unlock();
   try {
      exclusive ? SharedMutex::lock(frame.latch) : SharedMutex::lock_shared(frame.latch);
   } catch (...) {
      lock.lock();
      --frame.waiters;
      throw;
   }
   lock.lock();
   --frame.waiters;
}

// Needs the mutex and the exclusive latch, and on success returns with the mutex released, so the
// read does not hold up other pages. If fixPage throws, the frame is still Empty: releasePage
// frees it, or leaves it in the table for a waiter, who then tries the load itself.
void BufferManager::loadPage(std::unique_lock<std::mutex>& lock, BufferFrame& frame) {
   lock.unlock();
   try {
      frame.frameData = frame.partition->fixPage(frame.pageNo, frame.handle);
   } catch (...) {
      lock.lock();
      releasePage(frame);
      throw;
   }
   frame.state.store(BufferFrame::Loaded, std::memory_order_relaxed);
}

BufferFrame& BufferManager::fixShared(FilePartition& partition, uint32_t pageNo) {
   std::unique_lock lock(mutex);
   BufferFrame& frame = findOrAssignFrame(lock, partition, pageNo, false);
   // The latch held here is normally the shared one, but the exclusive one if the frame was Empty
   // at lookup and another thread loaded it during the wait.
   if (frame.state.load(std::memory_order_relaxed) != BufferFrame::Empty) return frame;
   loadPage(lock, frame);
   // Downgraded under the mutex; waiters keeps the page until the shared latch is taken.
   lock.lock();
   frame.latch.unlock();
   ++frame.waiters;
   awaitLatch(lock, frame, false);
   return frame;
}

BufferFrame& BufferManager::fixExclusive(FilePartition& partition, uint32_t pageNo) {
   std::unique_lock lock(mutex);
   BufferFrame& frame = findOrAssignFrame(lock, partition, pageNo, true);
   if (frame.state.load(std::memory_order_relaxed) == BufferFrame::Empty) loadPage(lock, frame);
   return frame;
}

// Needs the mutex and a frame that is not yet Dirty, or the page would be counted twice. With a
// threshold of 750, the 751st dirty page wakes the flusher.
void BufferManager::countDirty(BufferFrame& frame) {
   frame.state.store(BufferFrame::Dirty, std::memory_order_relaxed);
   if (++dirtyCount > dirtyThreshold) flusherWake.notify_one();
}

BufferFrame& BufferManager::prepareWrite(BufferFrame& frame) {
   // Read without the mutex: under the caller's exclusive latch the flusher cannot get the shared
   // latch it needs to change the state.
   uint32_t state = frame.state.load(std::memory_order_relaxed);
   if (state == BufferFrame::Dirty) return frame;
   // The copy is made under the exclusive latch; the partition's own mutex guards its pool.
   if (state == BufferFrame::Loaded) frame.frameData = frame.partition->makeWritable(frame.handle);
   std::lock_guard lock(mutex);
   countDirty(frame);
   return frame;
}

void BufferManager::markDirty(BufferFrame& frame) {
   if (frame.state.load(std::memory_order_relaxed) == BufferFrame::Dirty) return;
   std::lock_guard lock(mutex);
   countDirty(frame);
}

void BufferManager::unfixDirty(BufferFrame& frame) {
   // Marked before the latch is released; otherwise another thread could find the page clean and
   // release it with its changes unwritten.
   markDirty(frame);
   frame.latch.unlock();
}

void BufferManager::releasePage(BufferFrame& frame) {
   // A frame somebody waits for keeps its page, so that the waiter finds it loaded.
   if (frame.waiters == 0) {
      // releaseIfUnchanged turns Dirty frames away before this point, and an Empty frame, left by
      // a failed load, has no handle to give back.
      switch (frame.state.load(std::memory_order_relaxed)) {
         case BufferFrame::Written:
         case BufferFrame::Loaded: frame.partition->unfixPage(frame.handle); break;
         default: break;
      }
      frame.state.store(BufferFrame::Empty, std::memory_order_relaxed);
      frame.frameData = nullptr;
      table.erase({frame.partition, frame.pageNo});
      frame.partition = nullptr;
      frame.pageNo = 0;
      frame.nextFree = freeFrames;
      freeFrames = &frame;
   }
   frame.latch.unlock();
}

void BufferManager::unfix(BufferFrame& frame) {
   // Copied while the latch still pins them: after the unlock, another thread may release the
   // frame and reuse it for a different page.
   FilePartition* partition = frame.partition;
   uint32_t pageNo = frame.pageNo;
   frame.latch.unlock();
   std::lock_guard lock(mutex);
   releaseIfUnchanged(frame, partition, pageNo);
}

void BufferManager::releaseIfUnchanged(BufferFrame& frame, FilePartition* partition, uint32_t pageNo) {
   // Only tried, as blocking here would hold the mutex. If it fails, the frame is in use and its
   // release is left to the current holder.
   if (!frame.latch.try_lock()) return;
   if (frame.partition != partition || frame.pageNo != pageNo || frame.state.load(std::memory_order_relaxed) == BufferFrame::Dirty) {
      // Reassigned meanwhile, or waiting for the flusher.
      frame.latch.unlock();
      return;
   }
   releasePage(frame);
}

// Writes one batch, with the mutex held on entry and return but not during the writes. The shared
// latches admit readers while keeping writers and releasePage off the batch. Returns false if a
// dirty page could not be latched or written; pages left over because the batch was full do not
// count.
bool BufferManager::flushDirtyPages(std::unique_lock<std::mutex>& lock) {
   // Half the threshold, at most 1024: 750 gives 375, and 2049 or more gives 1024.
   const uint32_t batchLimit = dirtyThreshold <= 2049 ? dirtyThreshold / 2 : 1024;
   bool skipped = false;
   std::vector<BufferFrame*> batch;
   // Recounted from zero: the scan adds dirty pages outside the batch, countDirty those dirtied
   // during the writes, and the loop at the end those whose write failed.
   dirtyCount = 0;
   for (auto& [key, frame] : table) {
      if (frame->state.load(std::memory_order_relaxed) != BufferFrame::Dirty) continue;
      if (batch.size() < batchLimit && frame->latch.try_lock_shared()) {
         batch.push_back(frame);
      } else {
         ++dirtyCount;
         skipped |= batch.size() < batchLimit;
      }
   }
   if (batch.empty()) return !skipped;
   lock.unlock();
   // A failed write is logged by the partition; its page stays dirty, since the file does not hold it.
   std::vector<bool> written(batch.size());
   for (size_t i = 0; i < batch.size(); ++i) written[i] = batch[i]->partition->writePage(batch[i]->handle);
   lock.lock();
   for (size_t i = 0; i < batch.size(); ++i) {
      BufferFrame* frame = batch[i];
      if (!written[i]) {
         ++dirtyCount;
         skipped = true;
         frame->latch.unlock_shared();
         continue;
      }
      frame->state.store(BufferFrame::Written, std::memory_order_relaxed);
      FilePartition* partition = frame->partition;
      uint32_t pageNo = frame->pageNo;
      frame->latch.unlock_shared();
      // unfix passed over this page while it was Dirty, so it is released here unless somebody
      // uses it.
      releaseIfUnchanged(*frame, partition, pageNo);
   }
   return !skipped;
}

void BufferManager::runFlusher() {
   Thread::setThreadName("buffer manager flusher");
   std::unique_lock lock(mutex);
   unsigned retries = 0;
   while (!stopRequested) {
      if (dirtyCount <= dirtyThreshold) {
         flusherWake.wait(lock);
         retries = 0;
         if (stopRequested) break;
      }
      flushDirtyPages(lock);
      if (dirtyCount <= dirtyThreshold) {
         retries = 0;
      } else {
         // Latched pages block the pass; give their holders the mutex while backing off.
         lock.unlock();
         Thread::yield(retries);
         lock.lock();
         if (++retries == flushRetryLimit) {
            // Nobody on this thread could take the error: it is logged and the flusher goes on.
            RuntimeException::logEx(RuntimeException(makeSqlstate("XX000"),
               LocalizedString(modulePath,
                  "`BufferManager` cannot flush the desired number of pages, as there are too many fixed pages.")));
            retries = 0;
         }
      }
      // Sent after each pass whatever it achieved, because findOrAssignFrame waits for a pass and
      // not for a certain count.
      spaceAvailable.notify_all();
   }
}

// While a pass is writing, the pages of its batch are not included.
uint32_t BufferManager::getDirtyCount() const {
   std::lock_guard lock(mutex);
   return dirtyCount;
}

// Counts frames still being loaded, but not those on the free list.
uint64_t BufferManager::getResidentCount() const {
   std::lock_guard lock(mutex);
   return table.size();
}

}
