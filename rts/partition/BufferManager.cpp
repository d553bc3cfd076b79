// Fixing, dirtying, evicting and writing back the cached pages of a file partition.
#include "rts/partition/BufferManager.hpp"

#include "rts/partition/FilePartition.hpp"

#include <algorithm>
#include <vector>

namespace norda {

// Caches pages in frames found by page number. A fix looks the page up or loads it under the
// manager's mutex and raises the fix count, which keeps the frame from eviction; only then is the
// page latch taken. Unfixing goes the other way: latch first, then count.
BufferFrame::BufferFrame(uint32_t pageNo) : pageNo(pageNo), bytes(std::make_unique<uint8_t[]>(FilePartition::pageSize)) {}

BufferManager::BufferManager(FilePartition& partition, uint64_t capacity)
   : partition(partition), capacity(std::max<uint64_t>(capacity, 1)) {}

// The file is temporary: what was not written back vanishes with it.
BufferManager::~BufferManager() = default;

BufferFrame& BufferManager::fix(uint32_t page) {
   std::lock_guard lock(mutex);
   auto found = frames.find(page);
   if (found != frames.end()) {
      ++found->second->fixCount;
      return *found->second;
   }
   evict();
   auto frame = std::unique_ptr<BufferFrame>(new BufferFrame(page));
   // The page is read before the frame enters the map, so a throwing read leaves no half-filled
   // frame to be found.
   partition.readPage(page, frame->data());
   frame->fixCount = 1;
   return *frames.emplace(page, std::move(frame)).first->second;
}

BufferFrame& BufferManager::fixShared(uint32_t page) {
   BufferFrame& frame = fix(page);
   // The mutex is already free here, so waiting for this page does not hold up fixes of others.
   frame.latch.lock_shared();
   return frame;
}

BufferFrame& BufferManager::fixExclusive(uint32_t page) {
   BufferFrame& frame = fix(page);
   frame.latch.lock();
   frame.exclusive = true;
   return frame;
}

void BufferManager::markDirty(BufferFrame& frame) {
   frame.dirty = true;
}

void BufferManager::unfix(BufferFrame& frame) {
   if (frame.exclusive) {
      frame.exclusive = false;
      frame.latch.unlock();
   } else {
      frame.latch.unlock_shared();
   }
   std::lock_guard lock(mutex);
   --frame.fixCount;
}

void BufferManager::unfixDirty(BufferFrame& frame) {
   markDirty(frame);
   unfix(frame);
}

// The caller holds the mutex. If every frame is fixed nothing is dropped, and the cache grows
// beyond its capacity.
void BufferManager::evict() {
   if (frames.size() < capacity) return;
   std::vector<BufferFrame*> candidates;
   for (auto& [page, frame] : frames)
      if (frame->fixCount == 0) candidates.push_back(frame.get());
   std::stable_partition(candidates.begin(), candidates.end(), [](BufferFrame* frame) { return !frame->dirty; });
   for (BufferFrame* frame : candidates) {
      if (frames.size() < capacity) return;
      if (frame->dirty) partition.writePage(frame->pageNo, frame->data());
      frames.erase(frame->pageNo);
   }
}

}
