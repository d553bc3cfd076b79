// The run-time state of the blockwise nested-loop join: the stored left input, in the operator's memory block
// while it fits and in a temporary segment of the query's spooling partition after that, with the scans of the
// spooled tuples and the scratch buffer of the right tuple being joined.
#pragma once

#include "rts/operator/MemoryAllocatingOperator.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cstdint>

namespace norda {

class QueryResources;

// Generated code owns the object's bytes and reads and writes leftSize, rightSize and the spooled flag at their
// offsets directly; it counts leftSize itself. While the left side is in memory, every left tuple is an
// allocation of the memory block and the auxiliary area holds their addresses, the newest at getAuxEnd(). Once
// a tuple does not fit, all of them move into the segment, oldest first, and the block is free for the blocks of
// right tuples. One thread at a time.
class [[gnu::visibility("default")]] BlockwiseNestedLoopJoin : public MemoryAllocatingOperator {
   public:
   // Where generated code finds the members it reads.
   static constexpr uint32_t auxEndOffset = 40;
   static constexpr uint32_t leftSizeOffset = 72;
   static constexpr uint32_t rightSizeOffset = 80;
   static constexpr uint32_t spooledOffset = 88;

   // No memory block until initMem, no segment, scanners detached, no scratch buffer.
   BlockwiseNestedLoopJoin(QueryResources& resources, uint64_t memorySize) noexcept;
   // Drops a remaining segment; a failure is logged, never thrown.
   ~BlockwiseNestedLoopJoin() override;

   static void initialize(BlockwiseNestedLoopJoin& join, QueryResources& resources, uint64_t memorySize);
   static void destroy(BlockwiseNestedLoopJoin& join);

   // Room for a left tuple of size bytes. The first tuple that does not fit moves every stored one into the
   // segment; from then on tuples go there, and one of more than 16368 bytes raises 54S01.
   void* storeLeftInputTuple(uint32_t size);
   // The left input has ended; with appendSentinel one more 1-byte tuple (0) is stored and counted.
   void leftInputDone(bool appendSentinel);
   // Opens a scan of the spooled tuples from the first one; a writable scan hands out tuples that may be changed.
   void startScanSpooledLeft(bool writable);
   // The next spooled tuple's size and address with a nonzero id; 0 once the tuples are used up.
   uint64_t nextSpooledLeft(uint32_t& size, const void*& tuple);
   // Tells that the tuple last returned by the writable scan was changed: its page goes back to the segment
   // with the change when the scan moves on, and the tuple's address stays good. Pages of the writable scan
   // without a change are let go clean, unwritten.
   void markLeftDirty();
   void finishScanSpooledLeft() noexcept;
   // A buffer of at least size bytes; it keeps its bytes and zero-fills what it adds when it grows.
   void* getScratchMem(uint32_t size);
   // The segment and the memory block; the counts and the spooled flag start again from zero.
   void releaseMem();

   uint64_t getLeftSize() const noexcept { return leftSize; }
   // Called once, when the memory block is used up, right before the left tuples in it move into the segment;
   // a derived join sees them there for the last time. The join itself does nothing.
   virtual void beforeFlushLeft() {}
   bool isLeftSpooled() const noexcept { return spilled; }

   private:
   // A new segment with the loader opened on it, dropping an earlier one.
   void prepareTempSegment();
   // Moves the in-memory left tuples into the segment, oldest first, and empties the block.
   void flushMemoryIntoTempSegment();
   void destroyTempSegment();

   QueryResources* resources;
   uint64_t leftSize = 0;
   uint64_t rightSize = 0;
   bool spilled = false;
   TempSegment* tempSegment = nullptr;
   TempSegment::Bulkloader spillWriter;
   TempSegment::Scanner spillReader;
   TempSegment::UpdatingScanner spillUpdater;
   bool scanWritable = false;
   uint8_t* scratch = nullptr;
   uint32_t scratchSize = 0;
   uint32_t scratchCapacity = 0;
};

}
