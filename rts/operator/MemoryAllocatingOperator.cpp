// The budgeted memory block: bump allocation, first-fit reuse of freed tuples and lazy coalescing.
#include "rts/operator/MemoryAllocatingOperator.hpp"

#include "infra/util/MemoryRegion.hpp"

#include <cstring>

namespace norda {

// Tuples push top up and auxiliary bytes pull auxEnd down, so the gap between the two is all that
// is left for either. allocMem searches the free list, sweeps and searches again if tuples were
// freed, and only then moves top. releaseMem lowers top or links the tuple into the list. No
// allocation succeeds before initMem.
const uint32_t MemoryAllocatingOperator::deletedMarker = 1;
const uint32_t MemoryAllocatingOperator::customMarker = 2;
// Sizes are multiples of 4, which leaves the two low bits for flags: a freed payload of 12 bytes
// has the header 13.
const uint32_t MemoryAllocatingOperator::sizeMask = 0xFFFFFFFC;

namespace {

constexpr uint64_t headerSize = 4;
// A remainder is split off only when it is large, or large in relation to the request; smaller
// ones stay with the allocation.
constexpr uint64_t splitThreshold = 63;

uint32_t readHeader(const uint8_t* header) noexcept {
   uint32_t word;
   std::memcpy(&word, header, sizeof(word));
   return word;
}

void writeHeader(uint8_t* header, uint32_t word) noexcept { std::memcpy(header, &word, sizeof(word)); }

uint64_t blockSize(const uint8_t* header) noexcept { return readHeader(header) & MemoryAllocatingOperator::sizeMask; }

// The next free block's header address lies unaligned in the first 8 payload bytes.
uint8_t* readNext(const uint8_t* header) noexcept {
   uint8_t* next;
   // payloadSize never goes below 8, so even the smallest freed payload can hold this pointer.
   std::memcpy(&next, header + headerSize, sizeof(next));
   return next;
}

void writeNext(uint8_t* header, uint8_t* next) noexcept { std::memcpy(header + headerSize, &next, sizeof(next)); }

// The payload is handed out: a padded payload ends with 4 zero bytes, so that generated code
// comparing whole words sees no stale bytes.
void* handOut(uint8_t* header, uint64_t size, uint32_t n) noexcept {
   writeHeader(header, static_cast<uint32_t>(size));
   uint8_t* payload = header + headerSize;
   if (size > n) std::memset(payload + size - 4, 0, 4);
   return payload;
}

}

MemoryAllocatingOperator::~MemoryAllocatingOperator() { cleanupMem(); }

void MemoryAllocatingOperator::initMem() {
   cleanupMem();
   // Rounding an already rounded budget changes nothing: 1001 becomes 1004 and stays 1004.
   // cleanupMem comes first because it hands memorySize back together with the old block.
   memorySize = payloadSize(memorySize);
   memory = static_cast<uint8_t*>(region->allocate(memorySize, false, false));
   top = memory;
   auxEnd = memory + memorySize;
   freeList = nullptr;
   hasFreedBlocks = false;
}

void MemoryAllocatingOperator::cleanupMem() noexcept {
   region->deallocate(memory, memorySize);
   // With all pointers equal the gap is zero, so allocMem returns null until the next initMem.
   memory = top = auxEnd = freeList = nullptr;
   hasFreedBlocks = false;
}

void MemoryAllocatingOperator::releaseAllMem() noexcept {
   releaseNormalMem();
   auxEnd = memory + memorySize;
}

void MemoryAllocatingOperator::releaseNormalMem() noexcept {
   top = memory;
   freeList = nullptr;
   hasFreedBlocks = false;
}

void* MemoryAllocatingOperator::allocateFromFreeList(uint64_t size, uint32_t n, uint32_t auxBytes) noexcept {
   uint8_t* previous = nullptr;
   for (uint8_t* block = freeList; block; previous = block, block = readNext(block)) {
      // Absorbed entries (zero headers) wait for the next purge.
      if (!readHeader(block) || blockSize(block) < size) continue;
      uint8_t* next = readNext(block);
      if (previous)
         writeNext(previous, next);
      else
         freeList = next;
      uint64_t available = blockSize(block);
      uint64_t remainder = available - size;
      // The rest must hold a header and a link; the second test leaves it at least 16 bytes, the
      // first 64. A request of 8 from a block of 24 splits into payloads of 8 and 12; a request of
      // 56 from 100 leaves only 44 and takes the whole block.
      if (remainder > splitThreshold || remainder >= size + 8) {
         uint8_t* rest = block + headerSize + size;
         writeHeader(rest, static_cast<uint32_t>(remainder - headerSize) | deletedMarker);
         writeNext(rest, freeList);
         freeList = rest;
         available = size;
      }
      // allocMem has already checked that the gap covers auxBytes, and a sweep can only widen it.
      auxEnd -= auxBytes;
      return handOut(block, available, n);
   }
   return nullptr;
}

void* MemoryAllocatingOperator::allocMem(uint32_t n, uint32_t auxBytes) noexcept {
   if (static_cast<uint64_t>(auxEnd - top) < auxBytes) return nullptr;
   uint64_t size = payloadSize(n);
   // The header cannot describe a larger payload.
   if (size > sizeMask) return nullptr;
   if (void* payload = allocateFromFreeList(size, n, auxBytes)) return payload;
   // The flag spares repeated sweeps until another tuple joins the free list. Blocks folded into
   // the bump area do not help the second search, but they lower top for the check below.
   if (hasFreedBlocks && sweep()) {
      if (void* payload = allocateFromFreeList(size, n, auxBytes)) return payload;
   }
   if (static_cast<uint64_t>(auxEnd - top) < headerSize + size + auxBytes) return nullptr;
   uint8_t* header = top;
   top += headerSize + size;
   auxEnd -= auxBytes;
   return handOut(header, size, n);
}

void MemoryAllocatingOperator::releaseMem(void* payload) noexcept {
   uint8_t* bytes = static_cast<uint8_t*>(payload);
   uint8_t* header = bytes - headerSize;
   if (bytes + blockSize(header) == top) {
      top = header;
      return;
   }
   writeHeader(header, readHeader(header) | deletedMarker);
   writeNext(header, freeList);
   freeList = header;
   hasFreedBlocks = true;
}

bool MemoryAllocatingOperator::coalesce() noexcept {
   bool changed = false;
   for (uint8_t* block = freeList; block; block = readNext(block)) {
      if (!readHeader(block)) continue;
      uint64_t size = blockSize(block);
      for (;;) {
         uint8_t* end = block + headerSize + size;
         // There is no header at top, so this test has to precede the read of the neighbour's
         // header.
         if (end == top) {
            writeHeader(block, 0);
            top = block;
            changed = true;
            break;
         }
         if (!(readHeader(end) & deletedMarker)) break;
         uint64_t grown = size + headerSize + blockSize(end);
         // A merged block must stay describable by its header word.
         if (grown > sizeMask) break;
         // Only the header is cleared; the link stays, so the outer loop can still walk through
         // the absorbed entry. Payloads of 8 and 20 merge to 32, as the inner header becomes
         // payload.
         writeHeader(end, 0);
         size = grown;
         writeHeader(block, static_cast<uint32_t>(size) | deletedMarker);
         changed = true;
      }
   }
   return changed;
}

void MemoryAllocatingOperator::purgeFreeList() noexcept {
   uint8_t* previous = nullptr;
   for (uint8_t* block = freeList; block;) {
      uint8_t* next = readNext(block);
      if (readHeader(block)) {
         // previous stays put over dropped entries, so a run of them is bypassed by rewriting the
         // same link.
         previous = block;
      } else if (previous) {
         writeNext(previous, next);
      } else {
         freeList = next;
      }
      block = next;
   }
}

bool MemoryAllocatingOperator::sweep() noexcept {
   hasFreedBlocks = false;
   if (!freeList) return false;
   bool changed = coalesce();
   // Folded entries now lie above top, where the next bump allocation could overwrite their links,
   // so they must leave the list before sweep returns.
   if (changed) purgeFreeList();
   return changed;
}

void* MemoryAllocatingOperator::allocAux(uint32_t bytes) noexcept {
   if (static_cast<uint64_t>(auxEnd - top) < bytes) return nullptr;
   auxEnd -= bytes;
   return auxEnd;
}

}
