// Memory regions: size-class allocators with per-slot arenas whose memory is charged to trackers and released at once.
#pragma once

#include "infra/util/BackgroundPrefault.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Spinlock.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace norda {

class FileMemory;

// What a region is built from. Move-only: the region takes over both trackers.
struct AllocationContext {
   AllocationContext() = default;
   AllocationContext(uint64_t arenaCount, std::unique_ptr<LimitingTracker> memoryTracker,
      std::unique_ptr<LimitingTracker> diskTracker, const std::unique_ptr<FileMemory>* fileMemory,
      uint64_t fileThreshold, const char* provenance)
      : arenaCount(arenaCount), memoryTracker(std::move(memoryTracker)), diskTracker(std::move(diskTracker)),
        fileMemory(fileMemory), fileThreshold(fileThreshold), provenance(provenance) {}
   AllocationContext(AllocationContext&&) noexcept = default;
   AllocationContext& operator=(AllocationContext&&) noexcept = default;

   // One arena per task slot of the scheduler (Scheduler::getTaskSlotCount).
   uint64_t arenaCount = 1;
   // Charged with every mapped byte and the initial buffer; a region always has one.
   std::unique_ptr<LimitingTracker> memoryTracker;
   // Charged with every file-backed byte.
   std::unique_ptr<LimitingTracker> diskTracker;
   // The process-wide owner of the file-backed memory, read at every file-backed allocation.
   const std::unique_ptr<FileMemory>* fileMemory = nullptr;
   // 0 disables file-backed memory; otherwise a request goes to file memory when the memory
   // tracker's current bytes plus the request exceed it.
   uint64_t fileThreshold = 0;
   // The purpose ("transaction", "stringpool", "readbuffer", "writebuffer"), quoted in errors.
   const char* provenance = "";
};

// Hands out blocks of any size and takes them back with their size; everything it obtained is
// given back at once by deallocateAll or destruction. Requests up to maxSmallSize bytes are
// served from 2063 size classes: recycled blocks first, then bump areas carved from chunks that
// grow with the region. Larger ones are mapped on their own. The plain operations assume one
// thread; the locked ones are lock-free on the common path, with an arena per task slot.
// Generated code calls these operations by name.
class [[gnu::visibility("default")]] MemoryRegion {
   public:
   enum class AllocationCategory : uint8_t { Mapped = 1, File = 2 };
   enum class AllocationHint : uint8_t { None = 0, Large = 1 };
   struct AllocationResult {
      void* pointer;
      uint64_t size;
      AllocationCategory category;
   };

   // The header at the start of every chunk; blocks are carved behind it.
   struct ChunkHeader {
      ChunkHeader* previous;
      uint64_t size;
      AllocationCategory category;
   };
   // One bump-pointer area with its chunk list. Padded apart so that task workers bumping
   // their own arenas do not share cache lines.
   struct alignas(64) Arena {
      ChunkHeader* chunks = nullptr;
      std::atomic<char*> cursor{nullptr};
      std::atomic<char*> end{nullptr};
      // Bytes obtained for this arena; drives the chunk sizes.
      uint64_t total = 0;
      // Arena 0, used by every thread without a task slot of its own; refilled under the lock.
      bool shared = false;
      // Faults the newest large chunk in while the arena's thread starts filling it.
      BackgroundPrefault prefault;
   };

   static constexpr uint64_t maxSmallSize = 262136;
   static constexpr unsigned classCount = 2063;
   static constexpr uint64_t chunkHeaderSize = 24;
   static constexpr uint64_t largeHeaderSize = 32;

   // Steps of 8 bytes up to 120, then of 128 bytes.
   static constexpr unsigned sizeClassOf(uint64_t size) noexcept {
      return static_cast<unsigned>(size + 7 < 128 ? (size + 7) / 8 : (size + 7) / 128 + 15);
   }
   static constexpr uint64_t classSize(unsigned sizeClass) noexcept {
      return sizeClass <= 15 ? uint64_t{8} * sizeClass : uint64_t{128} * (sizeClass - 14) - 8;
   }

   MemoryRegion(const MemoryRegion&) = delete;
   MemoryRegion& operator=(const MemoryRegion&) = delete;
   // Frees everything, gives back the initial buffer's charge and destroys both trackers,
   // which report bytes still charged to them.
   virtual ~MemoryRegion();
   // Frees everything and resets the region onto its initial buffer.
   virtual void deallocateAll() = 0;

   // At least size bytes, 8-aligned when the initial buffer is; null for size 0. zeroed clears
   // the requested bytes. Memory-limit violations leave the region unchanged.
   void* allocate(uint64_t size, bool zeroed, bool largeHint);
   // Takes back a block with the size it was allocated with; null or size 0 do nothing.
   void deallocate(void* pointer, uint64_t size);
   void* allocateLocked(uint64_t size, bool zeroed, bool largeHint);
   void deallocateLocked(void* pointer, uint64_t size);
   // alignment is a power of two of at most 16; such blocks go back through the aligned
   // deallocation.
   void* allocateAligned(uint64_t size, uint32_t alignment, bool zeroed, bool largeHint);
   void deallocateAligned(void* pointer, uint64_t size);
   void* allocateAlignedLocked(uint64_t size, uint32_t alignment, bool zeroed, bool largeHint);
   void deallocateAlignedLocked(void* pointer, uint64_t size);

   // True when the refill lock is free at the moment of the call.
   bool checkLock();

   // The memory tracker's figures.
   uint64_t currentUsage() const;
   uint64_t peakUsage() const;
   uint64_t resetPeakUsage();
   // The disk tracker's figures.
   uint64_t currentDiskUsage() const;
   uint64_t peakDiskUsage() const;
   uint64_t resetPeakDiskUsage();
   // Bytes held but not handed out: free blocks, unused bump bytes and chunk headers. Not
   // thread-safe.
   uint64_t debugGetCurrentFreelistSize() const;

   const AllocationContext& getAllocationContext() const noexcept { return context; }

   protected:
   // [begin, end) is the first bump area of arena 0 (both null for none); its length is
   // charged to the memory tracker for the region's whole life.
   MemoryRegion(char* begin, char* end, AllocationContext context);

   // The arena of the calling thread's task slot.
   Arena& pickArena() noexcept;
   void deallocateAllImpl(char* begin, char* end);
   // Exchanges the complete contents and accounting of two regions.
   void swapImpl(MemoryRegion& other) noexcept;

   private:
   struct LargeBlock {
      LargeBlock* previous;
      LargeBlock* next;
      uint64_t size;
      AllocationCategory category;
   };
   struct FreeBlock {
      FreeBlock* next;
   };
   // A free-list head taken by a pop in progress.
   static constexpr uintptr_t busy = ~uintptr_t{0};

   // Obtains a chunk or large block of at least size bytes and charges it; size becomes the
   // obtained size, zeroed is cleared when the memory is known to be zero.
   AllocationResult allocateTransparent(uint64_t& size, bool& zeroed, AllocationHint hint);
   void deallocateTransparent(void* pointer, uint64_t size, AllocationCategory category) noexcept;

   void* allocateLarge(uint64_t size, bool zeroed, bool largeHint, bool locked);
   void deallocateLarge(void* pointer, bool locked) noexcept;
   // Gives the arena a new chunk and returns the first blockSize bytes behind its header; the
   // old bump area goes to the free lists once the chunk has been obtained.
   char* refill(Arena& arena, uint64_t size, uint64_t blockSize, bool& zeroed, bool locked);
   // Splits an abandoned bump area into blocks of exact class sizes.
   void recycle(char* begin, char* end, bool locked) noexcept;
   void push(unsigned sizeClass, void* block) noexcept;
   void pushLocked(unsigned sizeClass, void* block) noexcept;
   void* popLocked(unsigned sizeClass) noexcept;
   char* bumpLocked(Arena& arena, uint64_t blockSize) noexcept;
   // Gives back every chunk and large block.
   void releaseAll() noexcept;
   // Makes the free-list heads unless another thread or an earlier call did.
   void makeFreeLists();
   std::atomic<uintptr_t>* heads() const noexcept { return freeLists.load(std::memory_order_acquire); }

   std::unique_ptr<Arena[]> arenas;
   uint64_t arenaCount;
   LargeBlock* largeFirst = nullptr;
   LargeBlock* largeLast = nullptr;
   Spinlock largeBlockLock;
   Spinlock refillLock;
   // The heads of the size classes' free lists, made with the region's first bump area: a region
   // that never hands out a small block (that of an empty table's partition) keeps none of their
   // 16 KiB. Blocks are given back only after one was handed out, so a push always finds them.
   std::atomic<std::atomic<uintptr_t>*> freeLists{nullptr};
   AllocationContext context;
   uint64_t initialLength;
};

// A region with its first 256 KiB inside the object.
class [[gnu::visibility("default")]] InlineMemoryRegion final : public MemoryRegion {
   public:
   static constexpr uint64_t inlineSize = 262144;

   explicit InlineMemoryRegion(AllocationContext context);
   void deallocateAll() override;

   private:
   alignas(16) char buffer[inlineSize];
};

// A region over a buffer its caller owns and keeps alive; the buffer's start and length should
// be multiples of 8.
class [[gnu::visibility("default")]] ExternalMemoryRegion final : public MemoryRegion {
   public:
   ExternalMemoryRegion(char* begin, char* end, AllocationContext context);
   void deallocateAll() override;

   private:
   char* begin;
   char* end;
};

// A region without an initial buffer whose contents can change hands.
class [[gnu::visibility("default")]] MovableMemoryRegion final : public MemoryRegion {
   public:
   explicit MovableMemoryRegion(AllocationContext context);
   // Takes over the other's memory and trackers; the other is left empty with this region's
   // former trackers, its former memory freed.
   MovableMemoryRegion& operator=(MovableMemoryRegion&& other);
   void deallocateAll() override;
   void swap(MovableMemoryRegion& other) noexcept;
   // Runs the destructor in place; the object's own storage stays with its owner.
   static void destroy(MovableMemoryRegion& region) noexcept;
};

}
