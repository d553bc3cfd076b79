// Memory regions: size-class free lists, bump arenas refilled with growing chunks, large blocks and their accounting.
#include "infra/util/MemoryRegion.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/FileMemory.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/ReleasedMappings.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

namespace norda {

namespace {

// Hands out memory that can be given back block by block or all at once. A small request is served
// from the free list of its size class, then by advancing an arena's cursor, and finally by a
// refill that gets a new chunk; larger requests get a mapping of their own, kept in a linked list.
// Both kinds come from allocateTransparent, which chooses between file memory and mapped memory
// and charges the tracker. The Locked variants may run concurrently with one another, while the
// plain ones use unsynchronised loads and stores and need the region to themselves.
constexpr const char* modulePath = "norda/infra/util/MemoryRegion";
constexpr uint64_t firstChunkSize = 65536;
constexpr uint64_t laterChunkSize = 1048576;
// Large blocks from this size on may be mapped with the large-block hint.
constexpr uint64_t largeHintSize = 10485760;
// Chunks of this size on, fresh mappings of a region that already holds sixteen times as much (a bulk load's
// strings, a large build side), are faulted in by a helper: the filling thread would take a fault every page.
constexpr uint64_t prefaultedChunkSize = uint64_t{8} << 20;

}

MemoryRegion::MemoryRegion(char* begin, char* end, AllocationContext context)
   : arenas(std::make_unique<Arena[]>(std::max<uint64_t>(context.arenaCount, 1))),
     arenaCount(std::max<uint64_t>(context.arenaCount, 1)), context(std::move(context)),
     initialLength(static_cast<uint64_t>(end - begin)) {
   // Arena 0 takes the caller's initial area and is the one marked shared, so its refills by the
   // Locked methods go through refillLock.
   Arena& shared = arenas[0];
   shared.shared = true;
   shared.cursor.store(begin, std::memory_order_relaxed);
   shared.end.store(end, std::memory_order_relaxed);
   shared.total = initialLength;
   if (!initialLength) return;
   // The parameter of the same name has been moved from, so the member must be named explicitly.
   this->context.memoryTracker->allocate(initialLength);
   try {
      makeFreeLists();
   } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the charge has to
      // be taken back here.
      this->context.memoryTracker->release(initialLength);
      throw;
   }
}

MemoryRegion::~MemoryRegion() {
   // Has to come before the trackers are dropped, because every chunk and large block is returned
   // to the tracker it was charged to. Blocks in the free lists need no release of their own: they
   // lie inside the chunks or the initial area.
   releaseAll();
   delete[] freeLists.load(std::memory_order_relaxed);
   if (initialLength) context.memoryTracker->release(initialLength);
   context.diskTracker.reset();
   context.memoryTracker.reset();
}

MemoryRegion::Arena& MemoryRegion::pickArena() noexcept {
   unsigned slot = Scheduler::currentTaskSlot();
   // A slot beyond the arenas shares arena 0, which takes the refill lock, rather than
   // writing past the array.
   return arenas[slot < arenaCount ? slot : 0];
}

// ---- free lists --------------------------------------------------------------------------------

void MemoryRegion::makeFreeLists() {
   // Lists exist from construction when there is an initial area, otherwise from the first refill.
   // Any small block in circulation therefore implies that they exist, which is why push and
   // pushLocked do not test for null.
   if (heads()) return;
   auto made = std::make_unique<std::atomic<uintptr_t>[]>(classCount);
   std::atomic<uintptr_t>* none = nullptr;
   // Several threads refilling different arenas can get here together. One exchange succeeds and
   // hands over its array; the others leave theirs to the unique_ptr, which frees it.
   if (freeLists.compare_exchange_strong(none, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
      made.release();
}

void MemoryRegion::push(unsigned sizeClass, void* block) noexcept {
   // The link is stored in the freed block itself, so its first bytes are overwritten.
   auto* freed = static_cast<FreeBlock*>(block);
   std::atomic<uintptr_t>& head = heads()[sizeClass];
   freed->next = reinterpret_cast<FreeBlock*>(head.load(std::memory_order_relaxed));
   head.store(reinterpret_cast<uintptr_t>(freed), std::memory_order_relaxed);
}

void MemoryRegion::pushLocked(unsigned sizeClass, void* block) noexcept {
   auto* freed = static_cast<FreeBlock*>(block);
   std::atomic<uintptr_t>& head = heads()[sizeClass];
   uintptr_t seen = head.load(std::memory_order_relaxed);
   for (;;) {
      // The holder of the busy mark may have lost its core: the back-off gives this one up in time.
      for (unsigned attempt = 0; seen == busy; ++attempt) {
         Thread::yield(attempt);
         seen = head.load(std::memory_order_relaxed);
      }
      freed->next = reinterpret_cast<FreeBlock*>(seen);
      // It does no harm if the head was popped and pushed back in between: the block was linked to
      // exactly the value being replaced. The release order publishes the next pointer to the
      // thread that later pops the block. A failed exchange reloads seen, which may now be the
      // busy mark, so the loop starts over with the wait.
      if (head.compare_exchange_weak(seen, reinterpret_cast<uintptr_t>(freed), std::memory_order_release,
             std::memory_order_relaxed))
         return;
   }
}

void* MemoryRegion::popLocked(unsigned sizeClass) noexcept {
   std::atomic<uintptr_t>* lists = heads();
   // A region without an initial area has no lists before its first refill; null sends the caller
   // on to the arena.
   if (!lists) return nullptr;
   std::atomic<uintptr_t>& head = lists[sizeClass];
   uintptr_t seen = head.load(std::memory_order_acquire);
   for (;;) {
      for (unsigned attempt = 0; seen == busy; ++attempt) {
         Thread::yield(attempt);
         seen = head.load(std::memory_order_acquire);
      }
      // An empty list is left untouched, without the busy mark.
      if (!seen) return nullptr;
      // Marking the head busy keeps every other thread off the block while its next pointer is read.
      if (head.compare_exchange_weak(seen, busy, std::memory_order_acquire, std::memory_order_acquire)) {
         auto* block = reinterpret_cast<FreeBlock*>(seen);
         // Storing the successor also removes the busy mark. No other thread changes the head
         // while it is marked, so a plain store is enough.
         head.store(reinterpret_cast<uintptr_t>(block->next), std::memory_order_release);
         return block;
      }
   }
}

// Turns the unused rest of a bump area into free blocks. A refill happens when that rest is
// smaller than the wanted block, so its length stays below the size of an existing class.
void MemoryRegion::recycle(char* begin, char* end, bool locked) noexcept {
   auto length = static_cast<uint64_t>(end - begin);
   if (!length) return;
   auto put = [&](unsigned sizeClass, char* block) {
      if (locked)
         pushLocked(sizeClass, block);
      else
         push(sizeClass, block);
   };
   unsigned sizeClass = sizeClassOf(length);
   if (classSize(sizeClass) == length) {
      put(sizeClass, begin);
      return;
   }
   // The area lies between two class sizes: the larger piece fills the class below, the rest
   // (under 128 bytes) its own.
   uint64_t first = classSize(sizeClass - 1);
   put(sizeClass - 1, begin);
   put(sizeClassOf(length - first), begin + first);
}

// ---- obtaining and giving back memory ----------------------------------------------------------

MemoryRegion::AllocationResult MemoryRegion::allocateTransparent(uint64_t& size, bool& zeroed, AllocationHint hint) {
   FileMemory* fileMemory = context.fileMemory ? context.fileMemory->get() : nullptr;
   // A threshold of 0 turns file memory off. Otherwise the request counts towards the limit: with
   // 900000 bytes in use and a threshold of 1000000, a request of 200000 goes to the file and one
   // of 50000 is mapped.
   if (context.fileThreshold && fileMemory && context.diskTracker &&
       context.memoryTracker->current.load(std::memory_order_relaxed) + size > context.fileThreshold) {
      // size is passed by reference below, so the original request is kept for the error message.
      uint64_t request = size;
      try {
         void* pointer = fileMemory->allocateForRegion(size, zeroed, *context.diskTracker);
         return {pointer, size, AllocationCategory::File};
      } catch (const std::system_error& e) {
         RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("53200")),
            LocalizedString(modulePath, "Norda was unable to allocate {0} bytes of file memory from the provenance `{1}`.",
               request, context.provenance),
            e);
      }
   }
   // The next multiple of the granularity strictly above the request.
   uint64_t granularity = osdep::getAllocationGranularity();
   // The mask needs a granularity that is a power of two. With 4096, a request of 5000 becomes
   // 8192, and so does one of exactly 4096.
   size = (size & ~(granularity - 1)) + granularity;
   // Charged before the memory is obtained, so a tracker that refuses by throwing leaves no
   // mapping behind. The charge covers a reused mapping as well.
   context.memoryTracker->allocate(size);
   // A mapping another region gave back holds its old contents, so the zeroed flag stays as requested.
   if (void* reused = ReleasedMappings::process().take(size)) return {reused, size, AllocationCategory::Mapped};
   // Fresh pages arrive zero-filled from the system, so the caller can skip its memset.
   zeroed = false;
   void* pointer;
   try {
      pointer = mapMemory(size);
   } catch (...) {
      context.memoryTracker->release(size);
      throw;
   }
   // A large block (a hash table's entries, a sort's run) is written through once: each of its small pages would
   // fault on its own. Without large pages from the system it keeps small ones.
   if (hint == AllocationHint::Large) adviseLargePages(pointer, size);
   return {pointer, size, AllocationCategory::Mapped};
}

// The size and category must be those allocateTransparent returned, not those of the request, or
// the trackers would drift. Callers read them from the header at the start of the memory and pass
// them by value, since the header is gone afterwards.
void MemoryRegion::deallocateTransparent(void* pointer, uint64_t size, AllocationCategory category) noexcept {
   switch (category) {
      case AllocationCategory::File:
         (*context.fileMemory)->free(pointer, size);
         context.diskTracker->release(size);
         break;
      case AllocationCategory::Mapped:
         // The mapping is kept for reuse by any region of the process, yet it no longer counts
         // against this region's tracker.
         ReleasedMappings::process().give(pointer, size);
         context.memoryTracker->release(size);
         break;
   }
}

// Replaces the arena's bump area by a new chunk and returns the chunk's first block, already taken
// out of the area. For a shared arena with locked set, the caller must hold refillLock.
char* MemoryRegion::refill(Arena& arena, uint64_t size, uint64_t blockSize, bool& zeroed, bool locked) {
   uint64_t base = arena.chunks ? laterChunkSize : firstChunkSize;
   // Chunks grow with the arena. The first one for a 100-byte request asks for 65536 + 32 = 65568
   // bytes; with 32 MiB already held, a sixteenth gives 2 MiB, which exceeds the 1 MiB base.
   uint64_t request = (std::max(base, arena.total / 16 + 2 * size) + 32) & ~uint64_t{7};
   // Before the chunk, whose old bump area goes to the free lists; a failure leaves nothing to undo.
   makeFreeLists();
   AllocationResult chunk = allocateTransparent(request, zeroed, AllocationHint::None);

   // Nothing below this point throws, so a failed allocation leaves the arena as it was.
   char* oldCursor = arena.cursor.load(std::memory_order_acquire);
   char* oldEnd = arena.end.load(std::memory_order_acquire);
   if (locked) {
      // Racing bumpers fail once the cursor stands at the end.
      while (!arena.cursor.compare_exchange_weak(oldCursor, oldEnd, std::memory_order_acq_rel)) {
      }
   }
   // The end is null when the arena has had no area yet.
   if (oldEnd) recycle(oldCursor, oldEnd, locked);

   // The header lives at the start of the chunk and links it to the older ones, which is how
   // releaseAll finds them.
   auto* header = static_cast<ChunkHeader*>(chunk.pointer);
   header->previous = arena.chunks;
   header->size = chunk.size;
   header->category = chunk.category;
   arena.chunks = header;
   char* block = static_cast<char*>(chunk.pointer) + chunkHeaderSize;
   char* chunkEnd = static_cast<char*>(chunk.pointer) + chunk.size;
   // A bumper that sees the new cursor sees no end or the new one, never the old end.
   arena.end.store(nullptr, std::memory_order_release);
   // The cursor starts behind the returned block, so no other thread can be given it.
   arena.cursor.store(block + blockSize, std::memory_order_release);
   arena.end.store(chunkEnd, std::memory_order_release);
   // Counts usable bytes without the header; the total feeds the size of the next chunk.
   arena.total += chunk.size - chunkHeaderSize;
   if (chunk.category == AllocationCategory::Mapped && chunk.size >= prefaultedChunkSize)
      arena.prefault.start(block + blockSize, static_cast<uint64_t>(chunkEnd - block) - blockSize);
   return block;
}

char* MemoryRegion::bumpLocked(Arena& arena, uint64_t blockSize) noexcept {
   // The cursor must be read before the end. refill stores a null end, then the cursor, then the
   // new end, so a new cursor is not paired with the old end here.
   char* cursor = arena.cursor.load(std::memory_order_acquire);
   for (;;) {
      // The cursor may belong to an area a refill is just replacing; the compare-and-swap
      // then fails, so only the arithmetic has to stay sane.
      auto from = reinterpret_cast<uintptr_t>(cursor);
      auto to = reinterpret_cast<uintptr_t>(arena.end.load(std::memory_order_acquire));
      // A null end means that a refill is in progress or that there is no area yet. Either way the
      // caller goes on to refill, where threads on the shared arena wait for the lock.
      if (!to || to < from || to - from < blockSize) return nullptr;
      if (arena.cursor.compare_exchange_weak(cursor, cursor + blockSize, std::memory_order_acq_rel,
             std::memory_order_acquire))
         return cursor;
   }
}

// ---- small blocks ------------------------------------------------------------------------------

void* MemoryRegion::allocate(uint64_t size, bool zeroed, bool largeHint) {
   if (!size) return nullptr;
   if (size > maxSmallSize) return allocateLarge(size, zeroed, largeHint, false);
   unsigned sizeClass = sizeClassOf(size);
   uint64_t blockSize = classSize(sizeClass);
   void* block;
   // Uses relaxed loads and stores without an exchange, so no other thread may use the region
   // meanwhile.
   std::atomic<uintptr_t>* lists = heads();
   if (uintptr_t head = lists ? lists[sizeClass].load(std::memory_order_relaxed) : 0) {
      auto* freed = reinterpret_cast<FreeBlock*>(head);
      lists[sizeClass].store(reinterpret_cast<uintptr_t>(freed->next), std::memory_order_relaxed);
      block = freed;
   } else {
      Arena& arena = arenas[0];
      char* cursor = arena.cursor.load(std::memory_order_relaxed);
      char* end = arena.end.load(std::memory_order_relaxed);
      // Without any area both pointers are null, the difference is 0 and the refill follows.
      if (static_cast<uint64_t>(end - cursor) >= blockSize) {
         arena.cursor.store(cursor + blockSize, std::memory_order_relaxed);
         block = cursor;
      } else {
         // May set zeroed to false when the chunk comes from fresh pages, which saves the memset
         // below.
         block = refill(arena, size, blockSize, zeroed, false);
      }
   }
   // Clears the requested bytes; the padding up to the class size keeps its old contents.
   if (zeroed) std::memset(block, 0, size);
   return block;
}

// A small block carries no record of its size, so the caller must pass the size it allocated with.
// A different one could file the block under the wrong class, or treat it as a large block with a
// header in front.
void MemoryRegion::deallocate(void* pointer, uint64_t size) {
   if (!pointer || !size) return;
   if (size > maxSmallSize) return deallocateLarge(pointer, false);
   push(sizeClassOf(size), pointer);
}

void* MemoryRegion::allocateLocked(uint64_t size, bool zeroed, bool largeHint) {
   if (!size) return nullptr;
   if (size > maxSmallSize) return allocateLarge(size, zeroed, largeHint, true);
   unsigned sizeClass = sizeClassOf(size);
   uint64_t blockSize = classSize(sizeClass);
   // Freed blocks come first, so memory is reused before the arena is advanced or a chunk
   // obtained.
   void* block = popLocked(sizeClass);
   if (!block) {
      Arena& arena = pickArena();
      block = bumpLocked(arena, blockSize);
      if (!block) {
         if (arena.shared) {
            // Without the lock, two threads finding the shared arena full would both replace its
            // area.
            std::lock_guard guard(refillLock);
            // Another thread may have refilled while this one waited for the lock.
            block = bumpLocked(arena, blockSize);
            if (!block) block = refill(arena, size, blockSize, zeroed, true);
         } else {
            block = refill(arena, size, blockSize, zeroed, true);
         }
      }
   }
   if (zeroed) std::memset(block, 0, size);
   return block;
}

void MemoryRegion::deallocateLocked(void* pointer, uint64_t size) {
   if (!pointer || !size) return;
   if (size > maxSmallSize) return deallocateLarge(pointer, true);
   pushLocked(sizeClassOf(size), pointer);
}

// ---- large blocks ------------------------------------------------------------------------------

void* MemoryRegion::allocateLarge(uint64_t size, bool zeroed, bool largeHint, bool locked) {
   uint64_t request = size + largeHeaderSize;
   // Both the caller's wish and the size are needed for the hint: a block of 10485760 bytes
   // qualifies, one byte less does not.
   AllocationHint hint = size >= largeHintSize && largeHint ? AllocationHint::Large : AllocationHint::None;
   AllocationResult obtained = allocateTransparent(request, zeroed, hint);
   // Must come before the header fields are written, as it clears the header's bytes too. It is
   // skipped when fresh pages made zeroed false.
   if (zeroed) std::memset(obtained.pointer, 0, obtained.size);
   auto* block = static_cast<LargeBlock*>(obtained.pointer);
   block->size = obtained.size;
   block->category = obtained.category;
   block->next = nullptr;
   {
      // The guard stays unlocked in the plain variant, where the caller already has the region to
      // itself.
      std::unique_lock guard(largeBlockLock, std::defer_lock);
      if (locked) guard.lock();
      block->previous = largeLast;
      if (largeLast)
         largeLast->next = block;
      else
         largeFirst = block;
      largeLast = block;
   }
   return static_cast<char*>(obtained.pointer) + largeHeaderSize;
}

void MemoryRegion::deallocateLarge(void* pointer, bool locked) noexcept {
   // The header sits directly in front of the pointer handed out, so pointer must come from
   // allocateLarge.
   auto* block = reinterpret_cast<LargeBlock*>(static_cast<char*>(pointer) - largeHeaderSize);
   {
      std::unique_lock guard(largeBlockLock, std::defer_lock);
      if (locked) guard.lock();
      if (block->previous)
         block->previous->next = block->next;
      else
         largeFirst = block->next;
      if (block->next)
         block->next->previous = block->previous;
      else
         largeLast = block->previous;
   }
   // Runs after the guard is gone: once unlinked, the block is out of reach for other threads, and
   // giving back memory need not hold them up.
   deallocateTransparent(block, block->size, block->category);
}

// ---- aligned blocks ----------------------------------------------------------------------------

namespace {

// The byte in front of an aligned block records the offset d from the underlying block (1 to
// the alignment) and the alignment a as ((d - 1) << 4) | (a - 1).
void* alignBlock(void* block, uint32_t alignment) {
   if (!block) return nullptr;
   auto address = reinterpret_cast<uintptr_t>(block);
   // The offset is at least 1 even for an address that is already aligned, which leaves room for
   // the record byte. With alignment 16, an address ending in 8 gives offset 8 and record (7 << 4)
   // | 15 = 127; an aligned one gives 16 and 255.
   uintptr_t offset = alignment - (address % alignment);
   auto* aligned = static_cast<unsigned char*>(block) + offset;
   aligned[-1] = static_cast<unsigned char>(((offset - 1) << 4) | (alignment - 1));
   return aligned;
}

std::pair<void*, uint64_t> unalignBlock(void* pointer, uint64_t size) {
   auto* aligned = static_cast<unsigned char*>(pointer);
   unsigned record = aligned[-1];
   // Undoes the example above: 127 >> 4 is 7, so the block starts 8 bytes earlier, and (127 & 15)
   // + 1 adds the 16 bytes of alignment to the size. The result is the size originally allocated
   // and thus leads to the same class.
   return {aligned - ((record >> 4) + 1), size + (record & 15) + 1};
}

}

void* MemoryRegion::allocateAligned(uint64_t size, uint32_t alignment, bool zeroed, bool largeHint) {
   // The added alignment makes the inner size nonzero, so even a request of 0 bytes yields a real
   // block.
   return alignBlock(allocate(size + alignment, zeroed, largeHint), alignment);
}

void MemoryRegion::deallocateAligned(void* pointer, uint64_t size) {
   // A size of 0 must not end the call here, as such a request owns a block too.
   if (!pointer) return;
   auto [block, blockSize] = unalignBlock(pointer, size);
   deallocate(block, blockSize);
}

void* MemoryRegion::allocateAlignedLocked(uint64_t size, uint32_t alignment, bool zeroed, bool largeHint) {
   return alignBlock(allocateLocked(size + alignment, zeroed, largeHint), alignment);
}

void MemoryRegion::deallocateAlignedLocked(void* pointer, uint64_t size) {
   if (!pointer) return;
   auto [block, blockSize] = unalignBlock(pointer, size);
   deallocateLocked(block, blockSize);
}

// ---- whole-region operations -------------------------------------------------------------------

bool MemoryRegion::checkLock() {
   // A momentary probe: the lock is let go at once, so another thread may hold it by the time the
   // caller sees true.
   if (!refillLock.try_lock()) return false;
   refillLock.unlock();
   return true;
}

// Whole chunks and large blocks are charged, plus the initial area, so the figure also covers
// bytes waiting in free lists and arenas. File memory is counted by the disk tracker instead.
uint64_t MemoryRegion::currentUsage() const { return context.memoryTracker->current.load(std::memory_order_relaxed); }
uint64_t MemoryRegion::peakUsage() const { return context.memoryTracker->peak.load(std::memory_order_relaxed); }
uint64_t MemoryRegion::resetPeakUsage() { return context.memoryTracker->resetPeak(); }

uint64_t MemoryRegion::currentDiskUsage() const {
   return context.diskTracker ? context.diskTracker->current.load(std::memory_order_relaxed) : 0;
}
uint64_t MemoryRegion::peakDiskUsage() const {
   return context.diskTracker ? context.diskTracker->peak.load(std::memory_order_relaxed) : 0;
}
uint64_t MemoryRegion::resetPeakDiskUsage() { return context.diskTracker ? context.diskTracker->resetPeak() : 0; }

// Adds up the free blocks, the unused rest of the arenas and the chunk headers. It follows the
// lists without taking the busy mark, so it must not run beside the Locked methods, and its cost
// grows with the number of free blocks.
uint64_t MemoryRegion::debugGetCurrentFreelistSize() const {
   uint64_t bytes = 0;
   if (std::atomic<uintptr_t>* lists = heads())
      for (unsigned sizeClass = 1; sizeClass < classCount; ++sizeClass)
         for (auto* block = reinterpret_cast<FreeBlock*>(lists[sizeClass].load(std::memory_order_relaxed)); block;
              block = block->next)
            bytes += classSize(sizeClass);
   for (uint64_t i = 0; i < arenaCount; ++i) {
      const Arena& arena = arenas[i];
      char* end = arena.end.load(std::memory_order_relaxed);
      if (!end) continue;
      bytes += static_cast<uint64_t>(end - arena.cursor.load(std::memory_order_relaxed));
      for (const ChunkHeader* chunk = arena.chunks; chunk; chunk = chunk->previous) bytes += chunkHeaderSize;
   }
   return bytes;
}

// Gives back all chunks and large blocks but leaves the free-list heads alone, which then still
// point into released memory. The caller has to clear or delete the lists before anything else is
// allocated.
void MemoryRegion::releaseAll() noexcept {
   for (uint64_t i = 0; i < arenaCount; ++i) {
      Arena& arena = arenas[i];
      // The helper may still be touching pages of the newest chunk, so it has to finish before
      // that chunk is given away.
      arena.prefault.finish();
      ChunkHeader* chunk = std::exchange(arena.chunks, nullptr);
      arena.cursor.store(nullptr, std::memory_order_relaxed);
      arena.end.store(nullptr, std::memory_order_relaxed);
      arena.total = 0;
      while (chunk) {
         // The link is stored in the chunk itself and must be read before the chunk is released.
         ChunkHeader* previous = chunk->previous;
         deallocateTransparent(chunk, chunk->size, chunk->category);
         chunk = previous;
      }
   }
   LargeBlock* block = std::exchange(largeFirst, nullptr);
   largeLast = nullptr;
   while (block) {
      LargeBlock* next = block->next;
      deallocateTransparent(block, block->size, block->category);
      block = next;
   }
}

// Starts the region over on the given area. The charge for the initial area is kept, so begin and
// end must span the length the constructor charged; the three callers pass the same area again.
void MemoryRegion::deallocateAllImpl(char* begin, char* end) {
   releaseAll();
   Arena& shared = arenas[0];
   shared.cursor.store(begin, std::memory_order_relaxed);
   shared.end.store(end, std::memory_order_relaxed);
   shared.total = static_cast<uint64_t>(end - begin);
   initialLength = static_cast<uint64_t>(end - begin);
   // The array itself is kept for reuse, while its heads must go because they lead into the chunks
   // just released.
   if (std::atomic<uintptr_t>* lists = heads())
      for (unsigned sizeClass = 0; sizeClass < classCount; ++sizeClass) lists[sizeClass].store(0, std::memory_order_relaxed);
}

// Requires that no other thread uses either region: the locks are neither taken nor exchanged.
void MemoryRegion::swapImpl(MemoryRegion& other) noexcept {
   if (this == &other) return;
   // Every arena 0 is the shared one, so exchanging the arena arrays exchanges cursors, ends,
   // chunk lists and totals and keeps the shared flags where they were.
   std::swap(arenas, other.arenas);
   std::swap(arenaCount, other.arenaCount);
   std::swap(largeFirst, other.largeFirst);
   std::swap(largeLast, other.largeLast);
   std::swap(initialLength, other.initialLength);
   other.freeLists.store(freeLists.exchange(other.freeLists.load(std::memory_order_relaxed), std::memory_order_relaxed),
      std::memory_order_relaxed);
   // The trackers have to travel with the memory, so that it is later released where it was
   // charged.
   std::swap(context, other.context);
}

// ---- the three kinds of region -----------------------------------------------------------------

InlineMemoryRegion::InlineMemoryRegion(AllocationContext context)
   : MemoryRegion(buffer, buffer + inlineSize, std::move(context)) {}

void InlineMemoryRegion::deallocateAll() { deallocateAllImpl(buffer, buffer + inlineSize); }

ExternalMemoryRegion::ExternalMemoryRegion(char* begin, char* end, AllocationContext context)
   : MemoryRegion(begin, end, std::move(context)), begin(begin), end(end) {}

// The external area belongs to the caller and is not freed; the region merely begins filling it
// again.
void ExternalMemoryRegion::deallocateAll() { deallocateAllImpl(begin, end); }

MovableMemoryRegion::MovableMemoryRegion(AllocationContext context) : MemoryRegion(nullptr, nullptr, std::move(context)) {}

MovableMemoryRegion& MovableMemoryRegion::operator=(MovableMemoryRegion&& other) {
   if (this != &other) {
      // After the swap the other region holds this one's former memory together with the context
      // it was charged to, so clearing it releases the old contents correctly. The source stays
      // usable and empty, but with the target's former context.
      swapImpl(other);
      other.deallocateAll();
   }
   return *this;
}

void MovableMemoryRegion::deallocateAll() { deallocateAllImpl(nullptr, nullptr); }

void MovableMemoryRegion::swap(MovableMemoryRegion& other) noexcept { swapImpl(other); }

// Ends the object's lifetime without freeing the storage it occupies, which remains with the
// caller.
void MovableMemoryRegion::destroy(MovableMemoryRegion& region) noexcept { region.~MovableMemoryRegion(); }

}
