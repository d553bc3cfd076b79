// The split step of the parallel sort of row pointers: a ninther pivot, the branchless partition, the run of the
// pivot's equals gathered behind it, and the smaller side handed to a task.
#include "rts/operator/ParallelSort.hpp"

#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <memory>
#include <utility>

namespace norda {

namespace {

// The gathering of the pivot's equals stops after this many rows in a row that sort after it.
constexpr uint32_t equalMissLimit = 4;

}

ParallelSort::ParallelSort(QueryResources& resources, Comparator comparator)
   : resources(resources), comparator(comparator), tasks(resources.getScheduler()) {}

void ParallelSort::sort(void** first, void** last) {
   recurse(first, last, 0);
   tasks.join();
}

void ParallelSort::recurse(void** first, void** last, uint32_t depth) {
   auto less = [this](void* left, void* right) { return comparator(left, right); };
   // The larger side of every split continues here.
   for (;; ++depth) {
      const uint64_t n = static_cast<uint64_t>(last - first);
      if (n == 0) return;
      if (depth >= maxSplitDepth || n < splitThreshold) {
         boost::sort::pdqsort_branchless(first, last, less);
         return;
      }
      auto sort3 = [&](void** a, void** b, void** c) {
         if (less(*b, *a)) std::swap(*a, *b);
         if (less(*c, *b)) std::swap(*b, *c);
         if (less(*b, *a)) std::swap(*a, *b);
      };
      // Tukey's ninther as the pivot, moved to the front.
      const uint64_t s = n / 2;
      sort3(first, first + s, first + n - 1);
      sort3(first + 1, first + s - 1, first + n - 2);
      sort3(first + 2, first + s + 1, first + n - 3);
      sort3(first + s - 1, first + s, first + s + 1);
      std::swap(*first, *(first + s));
      void** mid = boost::sort::pdqsort_detail::partition_right_branchless(first, last, less).first;
      // The pivot's equals right behind it are in their final place; the scan gives up after a few greater rows.
      void** equalEnd = mid + 1;
      uint32_t misses = 0;
      for (void** u = mid + 1; u != last && misses < equalMissLimit; ++u) {
         if (less(*mid, *u)) {
            ++misses;
         } else {
            std::swap(*u, *equalEnd++);
            misses = 0;
         }
      }
      const bool rightLarger = last - equalEnd > mid - first;
      void** taskFirst = rightLarger ? first : equalEnd;
      void** taskLast = rightLarger ? mid : last;
      auto half = [this, taskFirst, taskLast, depth] { recurse(taskFirst, taskLast, depth + 1); };
      tasks.add(std::make_unique<RunOnceTask<decltype(half)>>(resources, "sort-half", std::move(half)));
      if (rightLarger)
         first = equalEnd;
      else
         last = mid;
   }
}

}
