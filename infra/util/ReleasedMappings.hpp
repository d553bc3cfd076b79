// Anonymous mappings that memory regions gave back, kept resident for the next request of the same size, so that
// queries run one after the other do not fault in, and unmap with shootdowns, the same pages again and again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace norda {

// Holds at most `capacity` bytes of mappings, each of at most `largestKept` bytes. A taken mapping is handed out as
// it was given back: its contents are whatever its last user left, never zeroes. The most recently given back
// mapping of a size is taken first (its pages are the likeliest still cached); when room is needed the oldest
// ones are unmapped.
//
// With unmapsBehind, a mapping of at least largeUnmap bytes that is not kept is unmapped by a helper thread,
// so that the thread that ends a large query or load does not wait for the release of hundreds of megabytes
// page by page; at most behindLimit bytes wait for the helper, beyond that the giver unmaps them itself.
class ReleasedMappings {
   public:
   static constexpr uint64_t largeUnmap = uint64_t{8} << 20;
   static constexpr uint64_t behindLimit = uint64_t{2} << 30;

   ReleasedMappings(uint64_t capacity, uint64_t largestKept, bool unmapsBehind = false) noexcept
      : capacity(capacity), largestKept(largestKept), unmapsBehind(unmapsBehind) {}
   ReleasedMappings(const ReleasedMappings&) = delete;
   ReleasedMappings& operator=(const ReleasedMappings&) = delete;
   // Unmaps everything still kept, and waits for the helper to unmap what it was given.
   ~ReleasedMappings();

   // The process-wide instance the memory regions share.
   static ReleasedMappings& process();

   // A kept mapping of exactly size bytes, or null.
   void* take(uint64_t size) noexcept;
   // Keeps the mapping, or unmaps it when it is larger than largestKept or cannot be kept.
   void give(void* pointer, uint64_t size) noexcept;
   // Unmaps every kept mapping.
   void clear() noexcept;
   // Unmaps the mapping without keeping it: on the helper thread when it is large and the helper can take it.
   void unmapBehind(void* pointer, uint64_t size) noexcept { unmap({pointer, size}); }

   uint64_t keptBytes() const noexcept;
   // True once every mapping handed to the helper before the call is unmapped, false when the time ran out.
   bool awaitUnmapped(std::chrono::milliseconds patience);

   private:
   struct Mapping {
      void* pointer;
      uint64_t size;
   };

   // Unmaps the mapping, on the helper thread when it is large and the helper can take it.
   void unmap(const Mapping& mapping) noexcept;
   void unmapQueued(std::stop_token stop) noexcept;

   const uint64_t capacity;
   const uint64_t largestKept;
   const bool unmapsBehind;
   mutable std::mutex lock;
   // Oldest first.
   std::vector<Mapping> kept;
   uint64_t bytes = 0;

   // What waits for the helper, and its thread, started with the first large unmap.
   std::mutex queueLock;
   std::condition_variable_any queueChanged;
   std::vector<Mapping> queued;
   uint64_t queuedBytes = 0;
   bool unmapping = false;
   std::jthread helper;
};

}
