// The parallel sort: per-thread sorts merged into the query-wide one, serially for small inputs, else by sorting runs and merging key ranges in parallel.
#include "rts/operator/ParallelFor.hpp"
#include "rts/operator/Sort.hpp"

#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace norda {

namespace {

// Below this many tuples, or with fewer than two runs, one thread sorts everything.
constexpr uint64_t parallelThreshold = 10000;

// Returns 0 for 0 as well as for 1, so that an empty run adds no work to the estimates; 1000 has a
// bit width of 10 and gives 9.
uint64_t floorLog2(uint64_t value) { return value ? std::bit_width(value) - 1 : 0; }

// One run's share of a key range.
struct PointerRange {
   // The merge advances current up to end; the tuples themselves stay where they are, since only
   // their pointers are copied.
   void** current;
   void** end;
};

// A key range of every run and where its merged tuples go in the target.
struct Partition {
   std::vector<PointerRange> ranges;
   void** output;
};

// Merges the sorted ranges through a heap of ranges, each step writing out one pointer. The output
// must have room for the tuples of all ranges, and nothing outside that slice is written.
void mergePartition(Partition& partition, const Sort::Comparator& comparator) {
   std::vector<PointerRange> heap;
   // Empty ranges must stay out, because the heap's comparison dereferences current.
   for (auto& range : partition.ranges)
      if (range.current != range.end) heap.push_back(range);
   void** output = partition.output;
   // The top of the heap is the range with the smallest current tuple.
   auto below = [&](const PointerRange& a, const PointerRange& b) { return comparator(*b.current, *a.current); };
   std::make_heap(heap.begin(), heap.end(), below);
   while (heap.size() >= 2) {
      // pop_heap moves the range with the smallest tuple to the back, where it can be advanced
      // without disturbing the heap. It is pushed again only if it has tuples left.
      std::pop_heap(heap.begin(), heap.end(), below);
      PointerRange& smallest = heap.back();
      *output++ = *smallest.current++;
      if (smallest.current == smallest.end)
         heap.pop_back();
      else
         std::push_heap(heap.begin(), heap.end(), below);
   }
   // The last range is already in order and is copied without comparator calls. The heap is empty
   // here only if every range was.
   if (!heap.empty()) std::copy(heap.front().current, heap.front().end, output);
}

}

// Gathers the flagged runs, then either sorts all their pointers on the calling thread or sorts
// each run, cuts all of them at common splitters and merges the pieces into disjoint slices of
// tuples. Both ways end with the runs' memory taken over and the sorted range published.
void Sort::sortMT(void*, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset) {
   std::vector<Sort*> runs;
   uint64_t total = 0;
   // The runs' top-k heaps' comparisons, done before this sort, are part of the comparator's work.
   double heapWork = heapComparisons;
   uint64_t slotCount = states->getSlotCount();
   for (uint64_t slot = 0; slot < slotCount; ++slot) {
      auto* state = static_cast<uint8_t*>(ThreadStateContainer::accessThreadState(states, slot));
      if (!state[flagOffset]) continue;
      auto* run = reinterpret_cast<Sort*>(state + sortOffset);
      runs.push_back(run);
      total += run->tuples.size();
      heapWork += run->heapComparisons;
   }
   uint64_t runCount = runs.size();

   // Without any flagged run this branch publishes the target's own tuples, sorted.
   if (total < parallelThreshold || runCount < 2) {
      reportComparisons(comparator, static_cast<double>(total * floorLog2(total)) + heapWork);
      if (runCount == 1) {
         tuples.swap(runs[0]->tuples);
      } else {
         // Reserved first, so that no run is emptied unless all fit.
         tuples.reserve(tuples.size() + total);
         for (Sort* run : runs) {
            tuples.insert(tuples.end(), run->tuples.begin(), run->tuples.end());
            run->tuples.clear();
         }
      }
      // The pointers gathered above point into the runs' arenas, so this sort must own that memory
      // too. A run that gave its tuples away has no bound any more.
      for (Sort* run : runs) {
         arena.takeOver(run->arena);
         run->topBound = nullptr;
      }
      sortPointers(tuples.data(), tuples.data() + tuples.size(), comparator);
      publishAll();
      return;
   }

   double work = heapWork;
   for (Sort* run : runs) {
      uint64_t size = run->tuples.size();
      work += static_cast<double>((size + total) * floorLog2(size));
   }
   work += static_cast<double>((floorLog2(runCount * total) + 3) * runCount * total);
   work += static_cast<double>(3 * total * floorLog2(runCount));
   reportComparisons(comparator, work);

   Comparator compare = comparator;
   // Each run must be in order before the next steps: the samples are taken at even distances, and
   // both the binary search and the merge rely on it.
   executeParallelLoop<blocked_range<Sort**>>(
      *resources, "sort-chunk", false,
      [compare](Sort** begin, Sort** end, unsigned) {
         for (Sort** run = begin; run != end; ++run)
            sortPointers((*run)->tuples.data(), (*run)->tuples.data() + (*run)->tuples.size(), compare);
      },
      runs.data(), runs.data() + runs.size(), 1);

   // Regular sampling: P - 1 samples of every run, reduced to P - 1 splitters.
   uint64_t parts = slotCount;
   std::vector<void*> samples;
   for (Sort* run : runs) {
      uint64_t size = run->tuples.size();
      // A run too short to sample gives all its tuples. Otherwise, with 1000 tuples and 4 parts,
      // those at 250, 500 and 750 are taken.
      if (size <= parts - 1) {
         samples.insert(samples.end(), run->tuples.begin(), run->tuples.end());
      } else {
         for (uint64_t i = 1; i < parts; ++i) samples.push_back(run->tuples[i * size / parts]);
      }
   }
   // The splitters must ascend, since the cursors below only move forward.
   sortPointers(samples.data(), samples.data() + samples.size(), comparator);
   std::vector<void*> splitters;
   uint64_t sampleCount = samples.size();
   // With 12 samples and 4 parts the splitters are samples 3, 6 and 9. With no more than parts - 1
   // samples each one becomes a splitter.
   if (sampleCount > parts - 1) {
      for (uint64_t i = 1; i < parts; ++i) splitters.push_back(samples[i * sampleCount / parts]);
   } else {
      splitters = std::move(samples);
   }

   // Sized before the merge, so that the partitions' output pointers stay valid while workers
   // write through them.
   tuples.resize(total);
   std::vector<void**> cursors;
   for (Sort* run : runs) cursors.push_back(run->tuples.data());
   std::vector<Partition> partitions;
   void** output = tuples.data();
   // Cuts the next piece off every run and moves output on by their total length. If two runs give
   // 300 and 200 tuples, the next partition starts 500 places later, so the slices neither overlap
   // nor leave gaps.
   auto addPartition = [&](auto findEnd) {
      Partition& partition = partitions.emplace_back();
      partition.output = output;
      for (uint64_t r = 0; r < runCount; ++r) {
         void** runEnd = runs[r]->tuples.data() + runs[r]->tuples.size();
         void** end = findEnd(cursors[r], runEnd);
         partition.ranges.push_back({cursors[r], end});
         output += end - cursors[r];
         cursors[r] = end;
      }
   };
   // lower_bound ends a piece before the first tuple not less than the splitter, so equal tuples
   // of different runs meet in the same partition. A repeated splitter merely gives an empty
   // partition.
   for (void* splitter : splitters)
      addPartition([&](void** begin, void** end) {
         return std::lower_bound(begin, end, splitter, [&](void* element, void* x) { return comparator(element, x); });
      });
   // The last partition takes what remains of every run, which brings the slices to exactly total
   // tuples.
   addPartition([](void**, void** end) { return end; });

   try {
      executeParallelLoop<blocked_range<Partition*>>(
         *resources, "sort-merge", false,
         [compare](Partition* begin, Partition* end, unsigned) {
            for (Partition* partition = begin; partition != end; ++partition) mergePartition(*partition, compare);
         },
         partitions.data(), partitions.data() + partitions.size(), 1);
   } catch (...) {
      // The runs keep their tuples; the target holds none of them.
      tuples.clear();
      throw;
   }

   // The runs are emptied only once the merge has succeeded.
   for (Sort* run : runs) {
      run->tuples.clear();
      arena.takeOver(run->arena);
      run->topBound = nullptr;
   }
   publishAll();
}

// Each run may bring up to k tuples of its own, so 4 runs with k = 10 can leave 40, of which the
// first 10 in the merged order stay.
void Sort::sortTopMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset, uint64_t k) {
   sortMT(unused, states, sortOffset, flagOffset);
   keepAtMost(k);
}

// The duplicate pass compares neighbours, so equal tuples from different threads can be found only
// after the merge.
void Sort::sortDistinctMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset,
                          Comparator isDuplicate) {
   sortMT(unused, states, sortOffset, flagOffset);
   removeDuplicates(isDuplicate);
}

// Duplicates go before the cut: a, a, b, c with k = 2 gives a, b.
void Sort::sortDistinctTopMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset,
                             uint64_t k, Comparator isDuplicate) {
   sortDistinctMT(unused, states, sortOffset, flagOffset, isDuplicate);
   keepAtMost(k);
}

// Groups may span several runs, so positions are counted only in the merged order. Limit 2 with
// offset 1 keeps positions 1 and 2 of each group, counted from 0.
void Sort::sortWithGroupsMT(void* unused, ThreadStateContainer* states, uint64_t sortOffset, uint64_t flagOffset,
                            uint64_t limit, uint64_t offset, Comparator isNewGroup, Comparator isDuplicate) {
   sortMT(unused, states, sortOffset, flagOffset);
   selectInGroups(limit, offset, isNewGroup, isDuplicate);
}

}
