// The spool buffer manager: latches the pages of file partitions for readers and writers, keeps
// dirty pages in memory and writes them back on its flusher thread.
#pragma once

#include "infra/util/SharedMutex.hpp"
#include "rts/partition/FilePartition.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace norda {

class BufferManager;

// One buffered page. Its bytes stay valid while the caller holds its latch.
class BufferFrame {
   public:
   uint8_t* data() noexcept { return frameData; }
   const uint8_t* data() const noexcept { return frameData; }
   uint32_t getPageNo() const noexcept { return pageNo; }

   private:
   friend class BufferManager;

   enum State : uint32_t { Empty = 0, Loaded = 1, Written = 2, Dirty = 3 };

   explicit BufferFrame(BufferManager& owner) : owner(&owner) {}

   BufferManager* owner;
   shared_timed_mutex latch;
   // Threads waiting for the latch or between releasing and retaking it; under the manager's
   // mutex. While it is above 0 the frame keeps its page.
   int32_t waiters = 0;
   // Changed under the manager's mutex or the exclusive latch.
   uint8_t* frameData = nullptr;
   FilePartition* partition = nullptr;
   FilePartition::PageHandle handle;
   uint32_t pageNo = 0;
   // Read by latch holders while the flusher marks a written page under its shared latch.
   std::atomic<uint32_t> state{Empty};
   BufferFrame* nextFree = nullptr;
};

// Clean pages are not cached: the last unfix hands them back to their partition. Lock order:
// the manager's mutex is never held while blocking on a latch, and the partition's mutex is
// taken inside both.
class BufferManager {
   public:
   static constexpr uint32_t minimumDirtyPages = 100;

   // memorySize / page size frames; refuses (XX000) a size that holds fewer than 100 dirty pages.
   // Starts the flusher thread.
   explicit BufferManager(uint32_t memorySize);
   BufferManager(const BufferManager&) = delete;
   BufferManager& operator=(const BufferManager&) = delete;
   // Stops the flusher, writes what it can latch and gives every page back.
   ~BufferManager();

   // Every fix is paired with one unfix or unfixDirty.
   BufferFrame& fixShared(FilePartition& partition, uint32_t pageNo);
   BufferFrame& fixExclusive(FilePartition& partition, uint32_t pageNo);
   // For an exclusively latched frame: gives it a private copy of its page and marks it dirty.
   BufferFrame& prepareWrite(BufferFrame& frame);
   void unfix(BufferFrame& frame);
   void unfixDirty(BufferFrame& frame);
   // Keeps the latch.
   void markDirty(BufferFrame& frame);

   uint32_t getCapacity() const noexcept { return capacity; }
   uint32_t getDirtyThreshold() const noexcept { return dirtyThreshold; }
   // The dirty pages the last flush pass left or that were dirtied since.
   uint32_t getDirtyCount() const;
   // Frames holding a page.
   uint64_t getResidentCount() const;

   private:
   using Key = std::pair<FilePartition*, uint32_t>;

   BufferFrame& findOrAssignFrame(std::unique_lock<std::mutex>& lock, FilePartition& partition, uint32_t pageNo,
      bool exclusive);
   // Called with the mutex held and the caller counted in the frame's waiters: waits for the
   // latch without the mutex, then retakes it and uncounts the caller.
   void awaitLatch(std::unique_lock<std::mutex>& lock, BufferFrame& frame, bool exclusive);
   // With the mutex held through lock and the empty frame latched exclusively: reads its page
   // without the mutex; a failed read frees the frame and rethrows.
   void loadPage(std::unique_lock<std::mutex>& lock, BufferFrame& frame);
   // Under the mutex and the frame's exclusive latch: gives a clean page back to its partition
   // and frees the frame when nobody waits for it.
   void releasePage(BufferFrame& frame);
   // Under the mutex, after the frame's latch was let go while it held pageNo of partition:
   // latches the frame again and releases its page, unless somebody holds the latch, the frame
   // was reassigned meanwhile or its page is dirty again.
   void releaseIfUnchanged(BufferFrame& frame, FilePartition* partition, uint32_t pageNo);
   // Under the mutex.
   void countDirty(BufferFrame& frame);
   // Under the lock, which it releases around the writes; false when a dirty frame was skipped
   // because it was latched or could not be written.
   bool flushDirtyPages(std::unique_lock<std::mutex>& lock);
   void runFlusher();

   const uint32_t capacity;
   const uint32_t dirtyThreshold;
   mutable std::mutex mutex;
   std::map<Key, BufferFrame*> table;
   BufferFrame* freeFrames = nullptr;
   std::vector<std::unique_ptr<BufferFrame>> allFrames;
   uint32_t dirtyCount = 0;
   std::condition_variable flusherWake;
   std::condition_variable spaceAvailable;
   bool stopRequested = false;
   std::thread flusher;
};

}
