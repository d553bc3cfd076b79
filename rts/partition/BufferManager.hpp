// The page cache of a spooling file partition: pages are fixed shared or exclusive and written back when evicted.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace norda {

class FilePartition;

// One cached page; its bytes stay valid while it is fixed.
class BufferFrame {
   public:
   uint8_t* data() noexcept { return bytes.get(); }
   const uint8_t* data() const noexcept { return bytes.get(); }
   uint32_t getPageNo() const noexcept { return pageNo; }

   private:
   friend class BufferManager;

   explicit BufferFrame(uint32_t pageNo);

   uint32_t pageNo;
   std::unique_ptr<uint8_t[]> bytes;
   std::shared_mutex latch;
   // Guarded by the manager's mutex; a frame with fixes is never evicted.
   uint32_t fixCount = 0;
   // Written only under the exclusive latch.
   bool dirty = false;
   bool exclusive = false;
};

// Any number of threads may fix pages at the same time; a fix blocks while an incompatible
// one is held.
class BufferManager {
   public:
   // Keeps about capacity unfixed pages in memory before it evicts; at least one.
   BufferManager(FilePartition& partition, uint64_t capacity);
   BufferManager(const BufferManager&) = delete;
   BufferManager& operator=(const BufferManager&) = delete;
   ~BufferManager();

   // Load the page from the partition when it is not in memory; a failed load throws and
   // leaves nothing behind.
   BufferFrame& fixShared(uint32_t page);
   BufferFrame& fixExclusive(uint32_t page);
   // Only for an exclusively fixed frame.
   void markDirty(BufferFrame& frame);
   void unfix(BufferFrame& frame);
   void unfixDirty(BufferFrame& frame);

   FilePartition& getPartition() noexcept { return partition; }

   private:
   BufferFrame& fix(uint32_t page);
   // Drops unfixed frames, the clean ones first, writing dirty ones back, until there is room
   // for one more.
   void evict();

   FilePartition& partition;
   uint64_t capacity;
   mutable std::mutex mutex;
   std::unordered_map<uint32_t, std::unique_ptr<BufferFrame>> frames;
};

}
