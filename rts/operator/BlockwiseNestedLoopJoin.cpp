// Storing the left input of the blockwise nested-loop join, its move into a temporary segment when the memory
// block is used up, the scans of the spooled tuples and the scratch buffer.
#include "rts/operator/BlockwiseNestedLoopJoin.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace norda {

// Keeps the left input of a join for repeated scans, first in a memory block and, from the first
// tuple that does not fit, in a temporary segment. storeLeftInputTuple makes that switch, and
// leftInputDone has to close the loader before startScanSpooledLeft and nextSpooledLeft read the
// segment. A non-null tempSegment decides where tuples go, and scanWritable which of the two
// scanners is in use. releaseMem returns the join to its empty state but keeps the scratch buffer,
// which lives until the destructor.
BlockwiseNestedLoopJoin::BlockwiseNestedLoopJoin(QueryResources& resources, uint64_t memorySize) noexcept
   : MemoryAllocatingOperator(resources.memory, memorySize), resources(&resources) {}

BlockwiseNestedLoopJoin::~BlockwiseNestedLoopJoin() {
   if (tempSegment) RuntimeException::logExceptionOfUnsafeFunction([this] { destroyTempSegment(); });
   if (scratch) resources->memory.deallocateLocked(scratch, scratchCapacity);
   // A segment the clean-up could not give back is still ours to delete.
   delete tempSegment;
}

void BlockwiseNestedLoopJoin::initialize(BlockwiseNestedLoopJoin& join, QueryResources& resources, uint64_t memorySize) {
   new (&join) BlockwiseNestedLoopJoin(resources, memorySize);
}

void BlockwiseNestedLoopJoin::destroy(BlockwiseNestedLoopJoin& join) { join.~BlockwiseNestedLoopJoin(); }

void* BlockwiseNestedLoopJoin::storeLeftInputTuple(uint32_t size) {
   if (!tempSegment) {
      if (void* tuple = allocMem(size, sizeof(void*))) {
         // The address is recorded so that the flush can find the tuple again.
         std::memcpy(getAuxEnd(), &tuple, sizeof(tuple));
         return tuple;
      }
      // The hook has to come before the flush, which releases the block and with it the addresses
      // of the stored tuples.
      beforeFlushLeft();
      prepareTempSegment();
      flushMemoryIntoTempSegment();
      spilled = true;
   }
   return tempSegment->allocateTuple(spillWriter, size);
}

void BlockwiseNestedLoopJoin::prepareTempSegment() {
   if (tempSegment) destroyTempSegment();
   tempSegment = resources->getSpoolingPartition().createLoadingTempSegment(0, spillWriter).release();
}

void BlockwiseNestedLoopJoin::flushMemoryIntoTempSegment() {
   // The entry nearest the block's end belongs to the oldest tuple.
   const uint8_t* entry = getMemory() + getMemorySize();
   for (uint64_t i = 0; i < leftSize; ++i) {
      // The entries lie one pointer apart, downwards from the block's end: with 8-byte pointers
      // the first three tuples are found at end - 8, end - 16 and end - 24.
      entry -= sizeof(void*);
      const uint8_t* tuple;
      std::memcpy(&tuple, entry, sizeof(tuple));
      uint32_t header;
      // The four bytes before a tuple are its allocation header; the bits under sizeMask are the
      // tuple's size.
      std::memcpy(&header, tuple - sizeof(header), sizeof(header));
      tempSegment->appendTuple(spillWriter, header & sizeMask, tuple);
   }
   releaseAllMem();
}

void BlockwiseNestedLoopJoin::destroyTempSegment() {
   // The scanners are detached first, as they may still refer to the segment that is about to go.
   finishScanSpooledLeft();
   tempSegment->finishLoading(spillWriter, false);
   std::unique_ptr<TempSegment> owned(tempSegment);
   // Cleared before the drop, so that an exception from dropSegment leaves no pointer to a segment
   // that owned has already taken over.
   tempSegment = nullptr;
   resources->getSpoolingPartition().dropSegment(std::move(owned));
}

void BlockwiseNestedLoopJoin::leftInputDone(bool appendSentinel) {
   if (appendSentinel) {
      ++leftSize;
      *static_cast<uint8_t*>(storeLeftInputTuple(1)) = 0;
   }
   if (tempSegment) tempSegment->finishLoading(spillWriter, true);
}

void BlockwiseNestedLoopJoin::startScanSpooledLeft(bool writable) {
   finishScanSpooledLeft();
   scanWritable = writable;
   // Tuples still in memory are not scanned here, and both scanners stay detached.
   if (!tempSegment) return;
   if (writable)
      spillUpdater = TempSegment::UpdatingScanner(*tempSegment);
   else
      spillReader = TempSegment::Scanner(*tempSegment);
}

uint64_t BlockwiseNestedLoopJoin::nextSpooledLeft(uint32_t& size, const void*& tuple) {
   const uint8_t* payload = nullptr;
   uint64_t id = scanWritable ? spillUpdater.next(size, payload) : spillReader.next(size, payload);
   tuple = payload;
   return id;
}

void BlockwiseNestedLoopJoin::markLeftDirty() {
   if (scanWritable) spillUpdater.markDirty();
}

void BlockwiseNestedLoopJoin::finishScanSpooledLeft() noexcept {
   spillReader = TempSegment::Scanner();
   spillUpdater = TempSegment::UpdatingScanner();
}

void* BlockwiseNestedLoopJoin::getScratchMem(uint32_t size) {
   if (size <= scratchSize) return scratch;
   if (size > scratchCapacity) {
      // Computed in 64 bits so that the growth cannot wrap: a capacity of 1000 and a request for
      // 1200 give 1500, a request for 4000 gives 4000. Growing moves the buffer, so an address
      // returned earlier is no longer valid.
      uint64_t grownBy = uint64_t{scratchCapacity} + scratchCapacity / 2;
      auto capacity = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(size, grownBy), UINT32_MAX));
      auto* grown = static_cast<uint8_t*>(resources->memory.allocateLocked(capacity, false, false));
      if (scratch) {
         std::memcpy(grown, scratch, scratchSize);
         resources->memory.deallocateLocked(scratch, scratchCapacity);
      }
      scratch = grown;
      scratchCapacity = capacity;
   }
   // Only the added part is cleared: going from 100 to 160 bytes zeroes the last 60.
   std::memset(scratch + scratchSize, 0, size - scratchSize);
   scratchSize = size;
   return scratch;
}

void BlockwiseNestedLoopJoin::releaseMem() {
   if (tempSegment) destroyTempSegment();
   cleanupMem();
   // A pipeline that runs again (a step of a recursive query) starts from an empty join.
   leftSize = rightSize = 0;
   spilled = false;
}

// Generated code relies on this layout, so a change of the members has to be matched there.
static_assert(sizeof(BlockwiseNestedLoopJoin) == 232 && alignof(BlockwiseNestedLoopJoin) == 8);

}
