// The memory of a bulk load's packed blocks, zeroed and kept for the load's next blocks: the loading thread
// then writes pages that are resident already instead of faulting fresh ones in for every block it fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace norda {

class LimitingTracker;

class BlockMemorySpares {
   public:
   // The columns and the version slots of one uncompressed block.
   struct Memory {
      uint8_t* data = nullptr;
      uint8_t* versions = nullptr;
   };
   // At most this many blocks are kept: enough for the compressions that end while the loading thread fills
   // one block, few enough that a load holds little beyond its blocks in flight.
   static constexpr size_t limit = 2;

   // Spares of blocks of dataBytes column bytes and versionBytes version bytes, allocated on node and charged
   // to tracker, which they stay charged to while kept.
   BlockMemorySpares(uint64_t node, uint64_t dataBytes, uint64_t versionBytes, LimitingTracker& tracker) noexcept;
   BlockMemorySpares(const BlockMemorySpares&) = delete;
   BlockMemorySpares& operator=(const BlockMemorySpares&) = delete;
   // Frees what is kept and gives its charge back.
   ~BlockMemorySpares();

   // A kept block of these sizes, every byte zero, its charge now the caller's; false when none is kept or
   // the sizes are not the spares'.
   bool take(uint64_t dataBytes, uint64_t versionBytes, Memory& out) noexcept;
   // Zeroes the block and keeps it with its charge; false, with nothing done, when its sizes are not the
   // spares' or enough are kept: the caller frees it then.
   bool give(Memory memory, uint64_t dataBytes, uint64_t versionBytes) noexcept;

   size_t keptCount() const noexcept;

   private:
   bool fits(uint64_t data, uint64_t versions) const noexcept { return data == dataBytes && versions == versionBytes; }

   const uint64_t node;
   const uint64_t dataBytes;
   const uint64_t versionBytes;
   LimitingTracker& tracker;
   mutable std::mutex lock;
   Memory kept[limit];
   size_t count = 0;
};

}
