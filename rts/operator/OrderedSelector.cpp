// The quickselect of the ordered selector and its partition step.
#include "rts/operator/OrderedSelector.hpp"

#include <utility>

namespace norda {

int64_t* OrderedSelector::partition(int64_t* begin, int64_t* end, int64_t pivot) const {
   // Rows at the back that already lie right of the pivot and at the front that lie left of it stay untouched.
   while (begin != end && !less(end[-1], pivot)) --end;
   while (begin != end && less(*begin, pivot)) ++begin;
   // Lomuto over the rest: every row is swapped with the write position, which advances past the smaller ones, so
   // the comparison decides a distance rather than a branch.
   int64_t* write = begin;
   for (int64_t* read = begin; read != end; ++read) {
      const int64_t value = *read;
      const bool smaller = less(value, pivot);
      const std::ptrdiff_t distance = smaller ? read - write : 0;
      const int64_t displaced = *write;
      write[distance] = displaced;
      read[-distance] = value;
      write += smaller;
   }
   return write;
}

int64_t OrderedSelector::selectNth(uint64_t k) {
   int64_t* begin = members.data();
   int64_t* end = begin + members.size();
   if (k >= members.size()) return -1;
   int64_t* wanted = begin + k;
   while (end - begin > 1) {
      // The median of the first, middle and last rows becomes the pivot, kept at the end outside the partitioned range.
      int64_t* middle = begin + (end - begin) / 2;
      if (less(*middle, *begin)) std::swap(*middle, *begin);
      if (less(end[-1], *begin)) std::swap(end[-1], *begin);
      if (less(*middle, end[-1])) std::swap(*middle, end[-1]);
      const int64_t pivot = end[-1];
      int64_t* split = partition(begin, end - 1, pivot);
      std::swap(*split, end[-1]);
      if (wanted == split) return *split;
      if (wanted < split)
         end = split;
      else
         begin = split + 1;
   }
   return *wanted;
}

}
