// The storage behind the string cells of one block of a block partition: long strings one by one
// or packed into chunks from the partition's memory region, and strings above a length limit
// kept once per block with a reference count.
#pragma once

#include "rts/types/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class MemoryRegion;

template <class T>
class Setting;

// log_bump_allocator
extern Setting<bool> logBumpAllocator;

class BlockPartitionStringManager {
   public:
   enum class StringAllocationMode : uint32_t { Individual = 0, BumpAllocated = 1 };

   // One allocation of the region; the string bytes follow the two header words.
   struct StringChunk {
      StringChunk* next;
      // Bytes of the whole chunk, header included.
      uint64_t size;
   };
   struct DedupMap;

   // The size of a chunk opened for a request below largeRequest.
   static constexpr uint64_t chunkSize = 262136;
   static constexpr uint64_t largeRequest = 262121;

   void init() noexcept;
   char* allocateInChunk(MemoryRegion& region, uint64_t size);
   void freeChunks(MemoryRegion& region);
   // A stored copy of a string longer than the inline limit, or a reference to its shared copy.
   void allocateString(RuntimeString& out, const RuntimeString& in, MemoryRegion& region, StringAllocationMode mode,
      uint32_t limit);
   // Gives up one individually allocated or shared string.
   void releaseString(const RuntimeString& value, MemoryRegion& region, uint32_t limit);
   // Releases the cell's long string and empties the cell.
   void releaseCell(RuntimeString& cell, MemoryRegion& region, uint32_t limit);
   void assign(RuntimeString& cell, const RuntimeString& value, MemoryRegion& region, StringAllocationMode mode,
      uint32_t limit);
   // Every chunk, every shared string and the map.
   void releaseAll(MemoryRegion& region);
   // Replaces a chunk-allocated string in the cell by an individually allocated copy.
   void copyOutOfChunks(RuntimeString& cell, MemoryRegion& region, uint32_t limit);

   // The reference count of a shared string equal to value; 0 when the block shares none.
   uint32_t sharedCount(const RuntimeString& value) const noexcept;

   // The fields, in the order generated code and the block record address them.
   StringChunk* chunkList;
   uint64_t chunkUsed;
   DedupMap* dedupMap;
};

static_assert(sizeof(BlockPartitionStringManager) == 24);

}
