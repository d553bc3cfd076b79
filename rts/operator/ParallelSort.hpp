// The sort of one array of row pointers on the query's workers: a quicksort that hands the smaller side of each
// split of a large range to a task of its own and continues with the larger one, over a sequential
// pattern-defeating quicksort for the ranges below that size.
#pragma once

#include "infra/parallel/ParallelTaskSet.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>

namespace norda {

class QueryResources;

// One sort: constructed, sort called once, destroyed. Not stable. The comparator is called from several workers at
// once; an error of it leaves the array an unspecified permutation of its pointers.
class ParallelSort {
   public:
   // true when the left row sorts strictly before the right one.
   using Comparator = TypedLambda<bool(void*, void*)>;
   // Ranges of at least this many rows are split while fewer than maxSplitDepth splits lie above them.
   static constexpr uint64_t splitThreshold = 100000;
   static constexpr uint32_t maxSplitDepth = 10;

   ParallelSort(QueryResources& resources, Comparator comparator);
   ParallelSort(const ParallelSort&) = delete;
   ParallelSort& operator=(const ParallelSort&) = delete;

   // Sorts [first, last) and returns when every task of the sort has finished.
   void sort(void** first, void** last);

   private:
   // Sorts [first, last), which lies below depth splits.
   void recurse(void** first, void** last, uint32_t depth);

   QueryResources& resources;
   Comparator comparator;
   ParallelTaskSet tasks;
};

}
