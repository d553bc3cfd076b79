// Keeping the memory of a bulk load's packed blocks, zeroed, for the load's next blocks.
#include "rts/partition/BlockMemorySpares.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <cstring>

namespace norda {

BlockMemorySpares::BlockMemorySpares(uint64_t node, uint64_t dataBytes, uint64_t versionBytes, LimitingTracker& tracker) noexcept
   : node(node), dataBytes(dataBytes), versionBytes(versionBytes), tracker(tracker) {}

BlockMemorySpares::~BlockMemorySpares() {
   for (size_t i = 0; i < count; ++i) {
      RuntimeFunctions::freeOnNode(node, kept[i].data, dataBytes);
      RuntimeFunctions::freeOnNode(node, kept[i].versions, versionBytes);
      tracker.release(dataBytes + versionBytes);
   }
}

bool BlockMemorySpares::take(uint64_t data, uint64_t versions, Memory& out) noexcept {
   if (!fits(data, versions)) return false;
   std::lock_guard guard(lock);
   if (!count) return false;
   out = kept[--count];
   return true;
}

bool BlockMemorySpares::give(Memory memory, uint64_t data, uint64_t versions) noexcept {
   if (!fits(data, versions) || !memory.versions) return false;
   {
      std::lock_guard guard(lock);
      if (count == limit) return false;
   }
   // Zeroed by the giving thread, a compression worker, so that the loading thread need not.
   if (memory.data) std::memset(memory.data, 0, dataBytes);
   std::memset(memory.versions, 0, versionBytes);
   std::lock_guard guard(lock);
   if (count == limit) return false;
   kept[count++] = memory;
   return true;
}

size_t BlockMemorySpares::keptCount() const noexcept {
   std::lock_guard guard(lock);
   return count;
}

}
