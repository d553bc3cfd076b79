// The memory block of operators that work within a fixed budget: a small heap of tuples growing up and an auxiliary area growing down.
#pragma once

#include <cstdint>

namespace norda {

class MemoryRegion;

// Tuples are allocated from the bottom of one block, each behind a 4-byte header word holding the
// payload size (a multiple of 4) and two flag bits; the auxiliary area (typically one tuple
// pointer per allocation) grows down from the top. Freed tuples go onto a free list and are
// coalesced only when a first-fit pass fails. Nothing is locked: one thread at a time.
// Exhaustion is never an error here: allocMem and allocAux return null and the operator spills.
class [[gnu::visibility("default")]] MemoryAllocatingOperator {
   public:
   // Header flags and the mask of the size bits, read by generated code.
   static const uint32_t deletedMarker;
   static const uint32_t customMarker;
   static const uint32_t sizeMask;

   // No block until initMem.
   MemoryAllocatingOperator(MemoryRegion& region, uint64_t budget) noexcept : region(&region), memorySize(budget) {}
   MemoryAllocatingOperator(const MemoryAllocatingOperator&) = delete;
   MemoryAllocatingOperator& operator=(const MemoryAllocatingOperator&) = delete;
   virtual ~MemoryAllocatingOperator();

   // The payload size of a request of n bytes: 8 up to 8 bytes, else n rounded up to 4.
   static constexpr uint64_t payloadSize(uint64_t n) noexcept { return n <= 8 ? 8 : (n + 3) & ~uint64_t{3}; }

   // Gives back any held block and allocates a fresh one of the (rounded) budget; raises the
   // region's error when that fails.
   void initMem();
   void cleanupMem() noexcept;
   // Forgets every allocation and the auxiliary area.
   void releaseAllMem() noexcept;
   // Forgets every allocation; the auxiliary area and the pointers in it stay valid.
   void releaseNormalMem() noexcept;
   // n payload bytes, with auxBytes taken from the auxiliary area; null when the block is used up.
   void* allocMem(uint32_t n, uint32_t auxBytes) noexcept;
   void releaseMem(void* payload) noexcept;
   // Coalesces free blocks and folds those ending at top back into the bump area; true when
   // anything changed.
   bool sweep() noexcept;
   // Null when fewer than bytes are left between top and the auxiliary area.
   void* allocAux(uint32_t bytes) noexcept;
   // Gives back the most recently taken auxiliary bytes.
   void releaseAux(uint32_t bytes) noexcept { auxEnd += bytes; }

   uint64_t getMemorySize() const noexcept { return memorySize; }
   uint8_t* getMemory() const noexcept { return memory; }
   uint8_t* getTop() const noexcept { return top; }
   uint8_t* getAuxEnd() const noexcept { return auxEnd; }
   uint8_t* getFreeList() const noexcept { return freeList; }

   private:
   // Unlinks and hands out the first free block of at least size bytes; null when none fits.
   void* allocateFromFreeList(uint64_t size, uint32_t n, uint32_t auxBytes) noexcept;
   // Merges free neighbours and gives blocks ending at top to the bump area; absorbed entries
   // keep a zero header until purgeFreeList drops them.
   bool coalesce() noexcept;
   void purgeFreeList() noexcept;

   MemoryRegion* region;
   uint64_t memorySize;
   uint8_t* memory = nullptr;
   uint8_t* top = nullptr;
   uint8_t* auxEnd = nullptr;
   // The header address of the first free block.
   uint8_t* freeList = nullptr;
   bool hasFreedBlocks = false;
};

static_assert(sizeof(MemoryAllocatingOperator) == 64);

}
