// Tracked in-memory storage buffers.
#include "rts/database/storage/StorageBuffer.hpp"

#include "infra/util/MemoryTracker.hpp"

#include <cstdlib>
#include <new>

namespace norda {

// Charges the tracker before allocating and returns the charge when the buffer dies, so the count
// covers the memory throughout.
InMemoryStorageBuffer::InMemoryStorageBuffer(LimitingTracker& tracker, uint64_t bytes)
   : StorageBuffer(bytes), tracker(tracker), accounted(bytes) {
   if (!bytes) return;
   tracker.allocate(bytes);
   memory = std::malloc(bytes);
   if (!memory) {
      // No destructor runs after a throwing constructor, so the charge is returned here.
      tracker.release(bytes);
      throw std::bad_alloc();
   }
}

InMemoryStorageBuffer::~InMemoryStorageBuffer() {
   std::free(memory);
   if (accounted) tracker.release(accounted);
   accounted = 0;
   size = 0;
}

}
