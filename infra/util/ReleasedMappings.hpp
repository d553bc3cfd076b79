// Anonymous mappings that memory regions gave back, kept resident for the next request of the same size, so that
// queries run one after the other do not fault in, and unmap with shootdowns, the same pages again and again.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace norda {

// Holds at most `capacity` bytes of mappings, each of at most `largestKept` bytes. A taken mapping is handed out as
// it was given back: its contents are whatever its last user left, never zeroes. The most recently given back
// mapping of a size is taken first (its pages are the likeliest still cached); when room is needed the oldest
// ones are unmapped.
class ReleasedMappings {
   public:
   ReleasedMappings(uint64_t capacity, uint64_t largestKept) noexcept : capacity(capacity), largestKept(largestKept) {}
   ReleasedMappings(const ReleasedMappings&) = delete;
   ReleasedMappings& operator=(const ReleasedMappings&) = delete;
   // Unmaps everything still kept.
   ~ReleasedMappings();

   // The process-wide instance the memory regions share.
   static ReleasedMappings& process();

   // A kept mapping of exactly size bytes, or null.
   void* take(uint64_t size) noexcept;
   // Keeps the mapping, or unmaps it when it is larger than largestKept or cannot be kept.
   void give(void* pointer, uint64_t size) noexcept;
   // Unmaps every kept mapping.
   void clear() noexcept;

   uint64_t keptBytes() const noexcept;

   private:
   struct Mapping {
      void* pointer;
      uint64_t size;
   };

   const uint64_t capacity;
   const uint64_t largestKept;
   mutable std::mutex lock;
   // Oldest first.
   std::vector<Mapping> kept;
   uint64_t bytes = 0;
};

}
