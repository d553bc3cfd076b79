// Run formation of the spooling sort: replacement selection over a weak heap kept inside the memory area.
#include "rts/operator/SpoolingSort.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/operator/SpoolingSortWeakHeap.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <cstring>
#include <new>

namespace norda {

namespace {

// The heap slots below the end of the memory area, ordered by the tuples they point to.
struct MemoryHeapAccess {
   uint8_t* end;
   const SpoolingSortBase::CompareFunc* order;

   // Slots grow downwards from the end: slot 0 lies at end - 8, slot 1 at end - 16.
   uint64_t& slot(uint64_t i) { return *reinterpret_cast<uint64_t*>(end - 8 * (i + 1)); }
   int compare(uint64_t left, uint64_t right) {
      return (*order)(reinterpret_cast<const void*>(left), reinterpret_cast<const void*>(right));
   }
};

// The payload size in the block's header word in front of it.
uint32_t blockSize(const uint8_t* tuple) {
   // Copied bytewise, which needs no alignment; the mask removes the bits that are not part of the
   // size.
   uint32_t header;
   std::memcpy(&header, tuple - 4, sizeof(header));
   return header & MemoryAllocatingOperator::sizeMask;
}

// Heap slots are 8-byte words at the end of the area.
constexpr uint64_t roundToSlots(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

}

// The area is rounded up to whole slots, for example 1001 bytes to 1008, so slot addresses counted
// back from the end keep the alignment of its start.
SpoolingSort::SpoolingSort(QueryResources& resources, uint64_t limit, uint64_t offset, uint32_t fanIn, bool distinct,
   CompareFunc compare, uint64_t memoryBytes)
   : SpoolingSortBase(resources, limit, offset, fanIn, distinct, compare, roundToSlots(memoryBytes)),
     lastTuple(RegionAllocator<uint8_t>(&resources.memory)), overflow(RegionAllocator<uint8_t>(&resources.memory)) {}

SpoolingSort::~SpoolingSort() {
   if (runSegment) runSegment->finishLoading(loader, false);
}

void SpoolingSort::initialize(SpoolingSort& sort, QueryResources& resources, uint64_t limit, uint64_t offset, uint32_t fanIn,
   bool distinct, TypedLambda<int(void*, const void*, const void*, bool&)> compare, void* state, uint64_t memoryBytes) {
   new (&sort) SpoolingSort(resources, limit, offset, fanIn, distinct, CompareFunc{compare, state}, memoryBytes);
}

void SpoolingSort::destroy(SpoolingSort& sort) { sort.~SpoolingSort(); }

// The heap has no counter of its own: 24 auxiliary bytes mean 3 slots. Reserving or releasing 8
// bytes there changes its size by one.
uint64_t SpoolingSort::heapSize() const noexcept {
   return static_cast<uint64_t>(getMemory() + getMemorySize() - getAuxEnd()) / 8;
}

uint64_t& SpoolingSort::slot(uint64_t i) const noexcept {
   return *reinterpret_cast<uint64_t*>(getMemory() + getMemorySize() - 8 * (i + 1));
}

namespace {

spoolingsort::WeakHeap<MemoryHeapAccess> heapOf(uint8_t* end, const SpoolingSortBase::CompareFunc& compare) {
   return spoolingsort::WeakHeap<MemoryHeapAccess>(MemoryHeapAccess{end, &compare});
}

}

void SpoolingSort::beginSort() {
   reset();
   initMem();
   runSegment = createSegment();
   beginSplit();
}

// Writes a zeroed header in front of the first run, which flushHeap overwrites once the run's
// length is known. lastTuple only lends its bytes here; it holds a real tuple only while runTuples
// is above 0.
void SpoolingSort::beginSplit() {
   runSegment->openLoader(loader);
   runTuples = 0;
   runCount = 0;
   lastTuple.assign(runHeaderSize, 0);
   currentRunHeader = runSegment->appendTuple(loader, runHeaderSize, lastTuple.data());
   heapInvalid = true;
}

// Asks for the tuple plus 8 bytes for its heap slot. If the area is full, the tuple goes to the
// overflow buffer, whose address tells storeInputTupleDone which way was taken.
void* SpoolingSort::storeInputTuple(uint32_t size) {
   void* place = allocMem(size, 8);
   if (!place) {
      // Keeps the buffer's address distinct from every block, even for an empty tuple.
      if (overflow.capacity() == 0) overflow.reserve(8);
      overflow.resize(size);
      place = overflow.data();
   }
   pendingTuple = static_cast<uint8_t*>(place);
   return place;
}

void SpoolingSort::storeInputTupleDone() {
   uint8_t* tuple = pendingTuple;
   if (tuple == overflow.data()) {
      storeOverflow(tuple);
      return;
   }
   const uint64_t n = heapSize();
   // allocMem has already reserved this slot, so n counts the new tuple.
   slot(n - 1) = reinterpret_cast<uint64_t>(tuple);
   // Until memory first runs out, slots are only collected; storeOverflow builds the heap in one
   // go.
   if (heapInvalid) return;
   auto heap = heapOf(getMemory() + getMemorySize(), compare);
   // Tuples in a valid heap are not below the last one written, so only a new root can break the
   // run's order.
   if (heap.siftUp(n) != 0 || runTuples == 0) return;
   if (compare(tuple, lastTuple.data()) >= 0) return;
   // Below the last tuple of the current run: it has to wait for the next run.
   overflow.assign(tuple, tuple + blockSize(tuple));
   removeRoot();
   MemoryAllocatingOperator::releaseMem(tuple);
   // Finds the tuple below the last one written, closes the run and starts memory again with it.
   storeOverflow(overflow.data());
}

// Needs at least one slot. The last slot moves to the root before its space is released; the
// root's block itself is not freed here.
void SpoolingSort::removeRoot() {
   const uint64_t n = heapSize();
   auto heap = heapOf(getMemory() + getMemorySize(), compare);
   heap.replaceRootByLast(n);
   releaseAux(8);
   heap.siftDown(n - 1);
}

void SpoolingSort::appendToRun(const uint8_t* tuple, uint32_t length) {
   runSegment->appendTuple(loader, length, tuple);
   // Keeps a copy, since the tuple's block may be reused while later tuples are still compared
   // with it.
   lastTuple.assign(tuple, tuple + length);
   ++runTuples;
}

void SpoolingSort::appendUnlessDuplicate(const uint8_t* tuple, uint32_t length) {
   bool duplicate = false;
   // A run is written in order, so duplicates are neighbours and one comparison is enough.
   if (distinct && runTuples > 0) compare(lastTuple.data(), tuple, duplicate);
   if (!duplicate) appendToRun(tuple, length);
}

// Needs a valid heap. Writes the remaining tuples in order and closes the run, even an empty one.
void SpoolingSort::flushHeap() {
   while (heapSize() > 0) {
      const uint8_t* root = tupleOf(0);
      appendUnlessDuplicate(root, blockSize(root));
      removeRoot();
   }
   releaseAllMem();
   const RunHeader empty{0, 0};
   // The next header's position is known only after it is appended, so the current header is
   // filled last. A run of 3 tuples gets {next, 3}, and the new header stays {0, 0} until its own
   // run closes.
   const uint64_t next = runSegment->appendTuple(loader, runHeaderSize, &empty);
   const RunHeader closed{next, runTuples};
   runSegment->overwriteTuple(loader, currentRunHeader, runHeaderSize, &closed);
   runTuples = 0;
   ++runCount;
   currentRunHeader = next;
}

// The tuple must lie outside the area, which is emptied first. One that does not fit even then can
// never be sorted.
void SpoolingSort::restartMemoryWith(const uint8_t* tuple, uint32_t size) {
   releaseAllMem();
   void* room = allocMem(size, 8);
   if (!room) RuntimeException::throwTupleTooLargeException();
   std::memcpy(room, tuple, size);
   slot(0) = reinterpret_cast<uint64_t>(room);
}

// Takes the size from the overflow buffer, so the tuple must be the one held there.
void SpoolingSort::storeOverflow(const uint8_t* tuple) {
   const uint32_t size = static_cast<uint32_t>(overflow.size());
   auto heap = heapOf(getMemory() + getMemorySize(), compare);
   while (const uint64_t n = heapSize()) {
      if (heapInvalid) {
         heap.build(n);
         heapInvalid = false;
      }
      const uint8_t* root = tupleOf(0);
      bool rootDuplicate;
      // With 10 written last and 20 at the root, 15 goes straight to the run, 5 closes the run,
      // and 25 has 20 written first and then takes its place.
      if (compare(tuple, root, rootDuplicate) < 0) {
         // Smaller than every tuple in memory.
         if (runTuples > 0) {
            bool lastDuplicate;
            if (compare(lastTuple.data(), tuple, lastDuplicate) > 0) {
               flushHeap();
               heapInvalid = true;
               restartMemoryWith(tuple, size);
               return;
            }
            if (distinct && lastDuplicate) return;
         }
         appendToRun(tuple, size);
         return;
      }
      if (distinct && rootDuplicate) return;
      appendUnlessDuplicate(root, blockSize(root));
      MemoryAllocatingOperator::releaseMem(const_cast<uint8_t*>(root));
      // Asks for no slot space, as the root's slot is reused.
      if (void* room = allocMem(size, 0)) {
         std::memcpy(room, tuple, size);
         slot(0) = reinterpret_cast<uint64_t>(room);
         heap.siftDown(n);
         return;
      }
      // The freed block was too small, so its slot goes too and the next root is written, until
      // the tuple fits or the heap is empty.
      removeRoot();
   }
   if (runTuples > 0) {
      bool lastDuplicate;
      if (compare(lastTuple.data(), tuple, lastDuplicate) > 0)
         flushHeap();
      else if (distinct && lastDuplicate)
         return;
   }
   restartMemoryWith(tuple, size);
   // A single tuple is a valid heap; while the run goes on, later tuples must be checked
   // against its last one, which needs a valid heap.
   heapInvalid = runTuples == 0;
}

void SpoolingSort::finishSplit() {
   // If the input never overflowed, the heap has not been built yet, and flushHeap needs a valid
   // root.
   if (heapInvalid) {
      heapOf(getMemory() + getMemorySize(), compare).build(heapSize());
      heapInvalid = false;
   }
   flushHeap();
   runSegment->finishLoading(loader, true);
   cleanupMem();
}

void SpoolingSort::finishSort() {
   // Leaves at least one run even for empty input, as flushHeap counts each run it closes.
   finishSplit();
   while (runCount > 1) mergeRuns();
}

void SpoolingSort::reset() {
   if (!runSegment) return;
   // The loader must let go of the segment before the segment is released.
   runSegment->finishLoading(loader, false);
   releaseSegment();
}

void SpoolingSort::releaseClassMem() {
   if (runSegment) runSegment->finishLoading(loader, false);
}

// Generated code reserves 240 bytes, 8-byte aligned, for the object.
static_assert(sizeof(SpoolingSort) <= 240 && alignof(SpoolingSort) == 8);

}
