// The run-time state of the in-memory ORDER BY: tuples collected in an arena, sorted as an array of pointers, with top-k, distinct and per-group variants.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/ChunkedArena.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace norda {

class QueryResources;
class ThreadStateContainer;

// Generated code owns the object (in the query state, and one per worker in the thread states
// of parallel pipelines), stores every input tuple, calls one sort operation and walks
// [sortedBegin, sortedEnd). Tuples never move: sorting permutes the pointers. All memory comes
// from the query's region through its locked entry points, since per-thread objects grow at
// the same time. One thread at a time per object.
class [[gnu::visibility("default")]] Sort {
   public:
   // true when the left tuple sorts strictly before the right one; the duplicate and group tests
   // have the same signature.
   using Comparator = TypedLambda<bool(void*, void*)>;
   using Arena = ChunkedArena<RegionAllocatorTS<uint8_t>>;

   Sort(QueryResources& resources, Comparator comparator);
   Sort(const Sort&) = delete;
   Sort& operator=(const Sort&) = delete;

   // Construction in and destruction of memory that generated code reserved.
   static void init(Sort& sort, QueryResources& resources, Comparator comparator);
   static void destroy(Sort& sort) noexcept;

   // Frees every tuple and empties the pointers (keeping their capacity), the comparator and
   // the scratch buffer stay.
   void reset() noexcept;
   // The arena's chunks with their headers plus 8 bytes per stored tuple.
   uint64_t getMemoryConsumption() const noexcept;

   // Where generated code writes a tuple of size bytes.
   void* storeInputTuple(uint32_t size);
   // A top-k store in two halves: the first returns where the candidate is written (the arena
   // while fewer than k are kept, else a scratch buffer), the second keeps it or not. The memory
   // held stays near that of k tuples whatever the order of the input.
   void* storeInputTupleTop(uint32_t size, uint64_t k);
   bool storeInputTupleTopDone(uint64_t k);
   // Whether a top-k store holds k tuples: without sort keys no further tuple can enter.
   bool holdsTop(uint64_t k) const noexcept { return tuples.size() >= k; }
   // A store that keeps at least the first k tuples of every group: whenever the held tuples have grown enough,
   // they are sorted and each group cut to its first k (duplicates not counted), the survivors copied into fresh
   // memory. keepInGroups gives k (> 0) and the tests once, before the first tuple (isDuplicate may be empty);
   // every tuple of the sort must then be stored so. The sort operation after it still counts the offset and limit
   // of each group.
   void keepInGroups(uint64_t k, Comparator isNewGroup, Comparator isDuplicate) noexcept;
   void* storeInputTupleInGroups(uint32_t size);

   void sort();
   // Drops every tuple that isDuplicate reports equal to the last kept one before it.
   void sortDistinct(Comparator isDuplicate);
   void sortDistinctTop(uint64_t k, Comparator isDuplicate);
   // Keeps the positions [offset, offset + limit) of every group (all from offset when limit is
   // 0); with isDuplicate given, duplicates inside a group do not count.
   void sortWithGroups(uint64_t limit, uint64_t offset, Comparator isNewGroup, Comparator isDuplicate);

   // The parallel forms: merge every per-thread Sort of the container whose state is flagged
   // (the byte at flagOffset) into this one, which takes over their tuple memory. The first
   // argument is not used.
   void sortMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset);
   void sortTopMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset, uint64_t k);
   void sortDistinctMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset,
                       Comparator isDuplicate);
   void sortDistinctTopMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset,
                          uint64_t k, Comparator isDuplicate);
   void sortWithGroupsMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset,
                         uint64_t limit, uint64_t offset, Comparator isNewGroup, Comparator isDuplicate);

   QueryResources* resources;
   Arena arena;
   std::vector<void*, RegionAllocatorTS<void*>> tuples;
   Comparator comparator;
   // The result, read by generated code after a sort operation.
   void** sortedBegin = nullptr;
   void** sortedEnd = nullptr;
   // While a top-k store holds k tuples, the largest of them (the heap's root), else null: generated code compares a
   // candidate with it first and stores only one that sorts strictly before it, so that most rows of a long input
   // are passed over without being written or a call.
   void* topBound = nullptr;
   std::vector<uint8_t, RegionAllocatorTS<uint8_t>> scratch;
   void* pendingTuple = nullptr;
   uint32_t pendingSize = 0;
   // The comparator calls the top-k heap made while it was filled (held at the largest count), reported with the
   // sort's own: a cached plan's short top-k sorts add up to the work that pays for compiling the comparator.
   uint32_t heapComparisons = 0;
   // What storeInputTupleInGroups keeps, and the held tuples at which it cuts the groups next (0 before its first).
   uint64_t groupLimit = 0;
   Comparator groupIsNew;
   Comparator groupDuplicate;
   uint64_t nextGroupCut = 0;
   // The bytes (with their size fields) of the tuples a top-k store holds, and of those it evicted since their memory
   // was last compacted.
   uint64_t topHeldBytes = 0;
   uint64_t topEvictedBytes = 0;

   private:
   // Sorts the pointer array in place with the comparator.
   static void sortPointers(void** begin, void** end, Comparator comparator);
   // Tells the comparator's adaptive backend how many calls of it a sort expects, so that a sort of many
   // tuples runs it as machine code.
   static void reportComparisons(Comparator comparator, double work);
   // The comparator, counted in heapComparisons.
   bool heapLess(void* left, void* right) {
      heapComparisons += heapComparisons != std::numeric_limits<uint32_t>::max();
      return comparator(left, right);
   }
   // The passes after sorting, over [sortedBegin, sortedEnd).
   void publishAll() noexcept;
   void removeDuplicates(Comparator isDuplicate);
   void keepAtMost(uint64_t k) noexcept;
   void selectInGroups(uint64_t limit, uint64_t offset, Comparator isNewGroup, Comparator isDuplicate);
   // Sorts the held tuples, keeps the first groupLimit of every group and moves them into a fresh arena.
   void cutGroups();
   // Memory of the arena for a tuple of size bytes behind its size field.
   void* allocateSized(uint32_t size);
   // Copies the tuples of [begin, end), each behind its size field, into a fresh arena, which replaces the old one;
   // they become the held tuples in that order.
   void moveIntoFreshArena(void** begin, void** end);
   // Sifts down the top-k max-heap, whose node i has the children 2i and 2i + 1.
   void heapify(uint64_t index);
   void buildHeap();
};

}
