// The in-memory sort: storing tuples, the top-k heap, and the sort, distinct and per-group passes.
#include "rts/operator/Sort.hpp"

#include "rts/runtime/query/QueryResources.hpp"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace norda {

namespace {

// The expected comparator calls at which an adaptive backend compiles the comparator cheaply, and optimised.
constexpr double cheapWorkThreshold = 10000;
constexpr double optimizedWorkThreshold = 100000;
// The fewest held tuples at which a store in groups cuts them, so that small inputs are never cut.
constexpr uint64_t leastGroupCut = 4096;
// The fewest bytes of evicted top-k tuples at which the held ones are copied into fresh memory.
constexpr uint64_t leastTopCompaction = 65536;
// A tuple stored in groups or in a top-k heap carries its size in front of it, so that a cut or a compaction can copy
// it and an entering tuple can take the memory of the one it evicts.
using TupleSize = uint32_t;

TupleSize sizeOf(const void* tuple) {
   TupleSize size;
   std::memcpy(&size, static_cast<const uint8_t*>(tuple) - sizeof(TupleSize), sizeof(TupleSize));
   return size;
}

uint64_t twice(uint64_t count) { return count > std::numeric_limits<uint64_t>::max() / 2 ? std::numeric_limits<uint64_t>::max() : 2 * count; }

}

// Generated code reads the sorted range at these places. The vectors make the type non-standard
// layout, but GCC lays it out in declaration order all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Sort, sortedBegin) == 88 && offsetof(Sort, sortedEnd) == 96 && offsetof(Sort, topBound) == 104);
#pragma GCC diagnostic pop
static_assert(sizeof(Sort::Arena) == 40 && sizeof(Sort) == 208);

Sort::Sort(QueryResources& resources, Comparator comparator)
   : resources(&resources), arena(RegionAllocatorTS<uint8_t>(&resources.memory)),
     tuples(RegionAllocatorTS<void*>(&resources.memory)), comparator(comparator),
     scratch(RegionAllocatorTS<uint8_t>(&resources.memory)) {}

void Sort::init(Sort& sort, QueryResources& resources, Comparator comparator) { new (&sort) Sort(resources, comparator); }

void Sort::destroy(Sort& sort) noexcept { sort.~Sort(); }

void Sort::reset() noexcept {
   arena.release();
   tuples.clear();
   sortedBegin = sortedEnd = nullptr;
   topBound = pendingTuple = nullptr;
   nextGroupCut = 0;
   heapComparisons = 0;
   topHeldBytes = topEvictedBytes = 0;
}

uint64_t Sort::getMemoryConsumption() const noexcept {
   return arena.getMemoryConsumption() + sizeof(void*) * tuples.size();
}

void* Sort::storeInputTuple(uint32_t size) {
   void* tuple = arena.allocate(size);
   tuples.push_back(tuple);
   return tuple;
}

void* Sort::allocateSized(uint32_t size) {
   uint8_t* place = arena.allocate(uint64_t{size} + sizeof(TupleSize));
   std::memcpy(place, &size, sizeof(TupleSize));
   return place + sizeof(TupleSize);
}

void* Sort::storeInputTupleTop(uint32_t size, uint64_t k) {
   if (tuples.size() < k) {
      pendingTuple = allocateSized(size);
      topHeldBytes += uint64_t{size} + sizeof(TupleSize);
      return pendingTuple;
   }
   pendingSize = size;
   if (scratch.size() < size) scratch.resize(size);
   return scratch.data();
}

bool Sort::storeInputTupleTopDone(uint64_t k) {
   if (tuples.size() < k) {
      tuples.push_back(pendingTuple);
      if (tuples.size() == k) {
         buildHeap();
         topBound = tuples[0];
      }
      return true;
   }
   // Only a strictly smaller candidate replaces the maximum: a tuple equal to it does not enter, so
   // that without keys the first k arrivals stay.
   if (k == 0 || !heapLess(scratch.data(), tuples[0])) return false;
   // The candidate takes the evicted tuple's memory where it fits, so that an input arriving against the order, each
   // tuple entering, holds no more than k tuples' memory; else it is copied behind the others, which are moved into
   // fresh memory once the evicted bytes outweigh the held ones.
   const uint64_t evictedSize = sizeOf(tuples[0]);
   if (pendingSize <= evictedSize) {
      std::memcpy(tuples[0], scratch.data(), pendingSize);
   } else {
      void* copy = allocateSized(pendingSize);
      std::memcpy(copy, scratch.data(), pendingSize);
      tuples[0] = copy;
      topHeldBytes += pendingSize - evictedSize;
      topEvictedBytes += evictedSize + sizeof(TupleSize);
   }
   heapify(0);
   if (topEvictedBytes > std::max(leastTopCompaction, topHeldBytes)) {
      moveIntoFreshArena(tuples.data(), tuples.data() + tuples.size());
      topEvictedBytes = 0;
   }
   topBound = tuples[0];
   return true;
}

void Sort::keepInGroups(uint64_t k, Comparator isNewGroup, Comparator isDuplicate) noexcept {
   groupLimit = k;
   groupIsNew = isNewGroup;
   groupDuplicate = isDuplicate;
}

void* Sort::storeInputTupleInGroups(uint32_t size) {
   if (tuples.size() >= nextGroupCut) {
      uint64_t least = leastGroupCut, k = groupLimit;
      if (tuples.size() > k)
         cutGroups();
      else  // No group holds more than k until more than k tuples are held.
         least = std::max(least, k == std::numeric_limits<uint64_t>::max() ? k : k + 1);
      // Twice the survivors: the cuts' sorting stays within a constant factor of one sort of the whole input.
      nextGroupCut = std::max(least, twice(tuples.size()));
   }
   void* tuple = allocateSized(size);
   tuples.push_back(tuple);
   return tuple;
}

void Sort::cutGroups() {
   sort();
   selectInGroups(groupLimit, 0, groupIsNew, groupDuplicate);
   moveIntoFreshArena(sortedBegin, sortedEnd);
   sortedBegin = sortedEnd = nullptr;
}

void Sort::moveIntoFreshArena(void** begin, void** end) {
   Arena kept(RegionAllocatorTS<uint8_t>(&resources->memory));
   std::vector<void*, RegionAllocatorTS<void*>> moved(RegionAllocatorTS<void*>(&resources->memory));
   moved.reserve(static_cast<uint64_t>(end - begin));
   for (void** tuple = begin; tuple != end; ++tuple) {
      const uint64_t bytes = uint64_t{sizeOf(*tuple)} + sizeof(TupleSize);
      uint8_t* to = kept.allocate(bytes);
      std::memcpy(to, static_cast<const uint8_t*>(*tuple) - sizeof(TupleSize), bytes);
      moved.push_back(to + sizeof(TupleSize));
   }
   // Nothing below raises: the held tuples change over only once all are copied.
   std::copy(moved.begin(), moved.end(), tuples.begin());
   tuples.resize(moved.size());
   arena.release();
   arena.takeOver(kept);
}

void Sort::heapify(uint64_t index) {
   uint64_t count = tuples.size();
   for (;;) {
      uint64_t largest = index;
      uint64_t left = 2 * index, right = 2 * index + 1;
      if (left < count && heapLess(tuples[index], tuples[left])) largest = left;
      if (right < count && heapLess(tuples[largest], tuples[right])) largest = right;
      if (largest == index) return;
      std::swap(tuples[index], tuples[largest]);
      index = largest;
   }
}

void Sort::buildHeap() {
   uint64_t count = tuples.size();
   if (!count) return;
   for (uint64_t index = (count - 1) / 2 + 1; index-- > 0;) heapify(index);
}

void Sort::reportComparisons(Comparator comparator, double work) {
   // A cached plan's sorts each add their comparisons to those of its earlier runs.
   upgradeIfAdaptiveByAddedWork(comparator, work, cheapWorkThreshold, optimizedWorkThreshold);
}

void Sort::sortPointers(void** begin, void** end, Comparator comparator) {
   if (begin == end) return;
   boost::sort::pdqsort_branchless(begin, end, [comparator](void* left, void* right) { return comparator(left, right); });
}

void Sort::publishAll() noexcept {
   sortedBegin = tuples.data();
   sortedEnd = tuples.data() + tuples.size();
}

void Sort::sort() {
   uint64_t count = tuples.size();
   const double work = static_cast<double>(count > 1 ? count * (std::bit_width(count) - 1) : 0) + heapComparisons;
   if (work > 0) reportComparisons(comparator, work);
   // Tuples that arrived in order keep it, ties among them too: a sort without keys passes its input on as it came
   // (the pointer sort would move equal tuples). The check ends at the first tuple out of order.
   auto less = [this](void* left, void* right) { return comparator(left, right); };
   if (!std::is_sorted(tuples.begin(), tuples.end(), less)) sortPointers(tuples.data(), tuples.data() + tuples.size(), comparator);
   publishAll();
}

void Sort::removeDuplicates(Comparator isDuplicate) {
   if (sortedBegin == sortedEnd) return;
   void** kept = sortedBegin;
   for (void** element = sortedBegin + 1; element != sortedEnd; ++element)
      if (!isDuplicate(*kept, *element)) *++kept = *element;
   sortedEnd = kept + 1;
}

void Sort::keepAtMost(uint64_t k) noexcept {
   if (static_cast<uint64_t>(sortedEnd - sortedBegin) > k) sortedEnd = sortedBegin + k;
}

void Sort::selectInGroups(uint64_t limit, uint64_t offset, Comparator isNewGroup, Comparator isDuplicate) {
   if (sortedBegin == sortedEnd) return;
   uint64_t unbounded = std::numeric_limits<uint64_t>::max();
   uint64_t bound = !limit || limit > unbounded - offset ? unbounded : limit + offset;
   void** kept = sortedBegin;
   void* previous = *sortedBegin;
   if (offset == 0) *kept++ = previous;
   uint64_t position = 1;
   for (void** element = sortedBegin + 1; element != sortedEnd; ++element) {
      void* tuple = *element;
      if (isNewGroup(previous, tuple)) {
         if (offset == 0) *kept++ = tuple;
         position = 1;
      } else if (!(isDuplicate && isDuplicate(previous, tuple))) {
         if (offset <= position && position < bound) *kept++ = tuple;
         ++position;
      }
      previous = tuple;
   }
   sortedEnd = kept;
}

void Sort::sortDistinct(Comparator isDuplicate) {
   sort();
   removeDuplicates(isDuplicate);
}

void Sort::sortDistinctTop(uint64_t k, Comparator isDuplicate) {
   sortDistinct(isDuplicate);
   keepAtMost(k);
}

void Sort::sortWithGroups(uint64_t limit, uint64_t offset, Comparator isNewGroup, Comparator isDuplicate) {
   sort();
   selectInGroups(limit, offset, isNewGroup, isDuplicate);
}

}
