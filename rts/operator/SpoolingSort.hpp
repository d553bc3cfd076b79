// The ORDER BY of spooling execution: runs formed by replacement selection within a fixed memory budget, merged in the
// query's spooling partition.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/SpoolingSortBase.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cstdint>
#include <vector>

namespace norda {

// Generated code owns the object's bytes (the layout is mirrored there): initialize, beginSort,
// storeInputTuple and storeInputTupleDone per tuple, finishSort, one output call, then reset and
// a new beginSort, or destroy. The tuples in memory form a weak heap whose slots lie at the end
// of the memory area, slot i 8 x (i + 1) bytes below it, each the tuple's address with the
// node's reverse bit in bit 0.
class [[gnu::visibility("default")]] SpoolingSort : public SpoolingSortBase {
   public:
   SpoolingSort(QueryResources& resources, uint64_t limit, uint64_t offset, uint32_t fanIn, bool distinct, CompareFunc compare,
      uint64_t memoryBytes);
   // Ends the loader; the base gives the run segment back.
   ~SpoolingSort() override;

   static void initialize(SpoolingSort& sort, QueryResources& resources, uint64_t limit, uint64_t offset, uint32_t fanIn,
      bool distinct, TypedLambda<int(void*, const void*, const void*, bool&)> compare, void* state, uint64_t memoryBytes);
   static void destroy(SpoolingSort& sort);

   // Allocates the memory area and a fresh run segment, dropping the previous one.
   void beginSort();
   // Where the next tuple of size bytes is written.
   void* storeInputTuple(uint32_t size);
   void storeInputTupleDone();
   // Ends run formation and merges until one run is left.
   void finishSort();
   // Calls consumer(a, b, tuple) for the tuples at positions [offset, offset + limit) of the
   // sorted run.
   void produceOutput(Consumer consumer, void* a, void* b);
   // The same with the positions counted within each group that isNewGroup delimits.
   void produceOutputWithGroups(Consumer consumer, void* a, void* b, GroupTest isNewGroup);

   // Gives the run segment back; the next beginSort starts afresh.
   void reset();
   // Ends the loader without the end marker.
   void releaseClassMem();

   private:
   void beginSplit() override;
   void finishSplit() override;

   uint64_t heapSize() const noexcept;
   uint64_t& slot(uint64_t i) const noexcept;
   uint8_t* tupleOf(uint64_t i) const noexcept { return reinterpret_cast<uint8_t*>(slot(i) & ~uint64_t{1}); }
   void removeRoot();
   // Appends a tuple to the current run; it becomes the last tuple.
   void appendToRun(const uint8_t* tuple, uint32_t length);
   // The same unless DISTINCT finds the tuple a duplicate of the last one: duplicates share the leading keys,
   // and the keys after them may still differ.
   void appendUnlessDuplicate(const uint8_t* tuple, uint32_t length);
   // Writes every tuple in memory to the current run and starts the next run.
   void flushHeap();
   // Places a tuple that found no room in the memory area.
   void storeOverflow(const uint8_t* tuple);
   // Empties the memory area and copies the tuple into it as slot 0; 54S01 when it cannot hold it.
   void restartMemoryWith(const uint8_t* tuple, uint32_t size);

   std::vector<uint8_t, RegionAllocator<uint8_t>> lastTuple;
   std::vector<uint8_t, RegionAllocator<uint8_t>> overflow;
   uint8_t* pendingTuple = nullptr;
   bool heapInvalid = true;
   TempSegment::Bulkloader loader;
};

}
