// The quickselect of the ordered selector, its partition step and the update of a range set from frame to frame.
#include "rts/operator/OrderedSelector.hpp"

#include "rts/operator/PercentileFraction.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace norda {

Setting<bool> incrementalNthValue(SettingOptions::Mutable, "incremental_nthvalue", "Enable reuse of the established partial order for nth_value and friends?",
                                  true);
Setting<bool> incrementalNthValueReuse(SettingOptions::Mutable, "incremental_nthvalue_reuse",
                                       "Enable reuse of the cached result from the previous invocation for nth_value and friends?", true);

void OrderedSelector::start(void** tuples, Order order) {
   this->tuples = tuples;
   this->order = order;
   hasExclusion = false;
   ranged = false;
   forgetPartition();
   members.clear();
}

void OrderedSelector::selectRange(void** tuples, Order order, const Exclusion* excluded, int64_t begin, int64_t end) {
   end = std::max(begin, end);
   const bool sameRows = ranged && this->tuples == tuples && this->order.getHolder() == order.getHolder() && hasExclusion == (excluded != nullptr) &&
                         (!excluded || exclusion.getHolder() == excluded->getHolder());
   this->tuples = tuples;
   this->order = order;
   hasExclusion = excluded != nullptr;
   if (excluded) exclusion = *excluded;
   if (!incrementalNthValueReuse.get()) forgetPartition();
   const bool incremental = sameRows && incrementalNthValue.get() && !members.empty();
   const int64_t overlap = std::min(end, frameEnd) - std::max(begin, frameBegin);
   if (incremental && begin == frameBegin + 1 && end == frameEnd + 1 && !excludes(frameBegin) && !excludes(end - 1)) {
      // Slid by one: the leaving row's slot takes the entering row.
      const auto leaving = std::find(members.begin(), members.end(), frameBegin);
      replace(static_cast<uint64_t>(leaving - members.begin()), end - 1);
   } else if (incremental && 2 * overlap > end - begin && 2 * overlap > frameEnd - frameBegin) {
      updateOverlap(begin, end);
   } else {
      members.clear();
      members.reserve(static_cast<uint64_t>(end - begin));
      for (int64_t position = begin; position < end; ++position)
         if (!excludes(position)) members.push_back(position);
      forgetPartition();
   }
   ranged = true;
   frameBegin = begin;
   frameEnd = end;
}

void OrderedSelector::place(uint64_t slot, int64_t position) {
   if (partitioned) {
      // The rows before the partition's rank sort before its row, those after it after: a row written on the
      // wrong side, or over the row itself, leaves the rank elsewhere.
      const int64_t pivot = members[partitionIndex];
      const bool before = less(position, pivot);
      if ((slot >= partitionIndex && before) || (slot <= partitionIndex && !before)) forgetPartition();
   }
   if (slot == members.size())
      members.push_back(position);
   else
      members[slot] = position;
}

void OrderedSelector::replace(uint64_t slot, int64_t position) {
   int64_t* rows = members.data();
   if (!partitioned) {
      rows[slot] = position;
      return;
   }
   const uint64_t rank = partitionIndex, count = members.size();
   const int64_t pivot = rows[rank];
   const bool before = less(position, pivot);
   // A row on its side keeps the partition.
   if ((slot < rank && before) || (slot > rank && !before)) {
      rows[slot] = position;
      return;
   }
   // Otherwise the rank's row is the largest of the lower side with the entering row, or the smallest of the upper
   // side with it; the old pivot, which lies between the sides, takes the slot.
   rows[slot] = slot == rank ? position : pivot;
   rows[rank] = position;
   uint64_t chosen = rank;
   if (before) {
      for (uint64_t i = 0; i < rank; ++i)
         if (less(rows[chosen], rows[i])) chosen = i;
   } else {
      for (uint64_t i = rank + 1; i < count; ++i)
         if (less(rows[i], rows[chosen])) chosen = i;
   }
   std::swap(rows[chosen], rows[rank]);
}

void OrderedSelector::updateOverlap(int64_t begin, int64_t end) {
   auto stale = [&](int64_t position) { return position < begin || position >= end; };
   // The next slot from index on that holds a row the new range has lost, the set's end when none is left.
   auto nextStale = [&](uint64_t index) {
      while (index < members.size() && !stale(members[index])) ++index;
      return index;
   };
   const uint64_t held = members.size();
   uint64_t slot = nextStale(0);
   auto enter = [&](int64_t position) {
      if (excludes(position)) return;
      place(slot, position);
      slot = slot < held ? nextStale(slot + 1) : members.size();
   };
   // The rows before the old range, then those after it, ascending.
   for (int64_t position = begin; position < std::min(frameBegin, end); ++position) enter(position);
   for (int64_t position = std::max(frameEnd, begin); position < end; ++position) enter(position);
   if (slot >= held) return;
   // The lost rows no entering row took are dropped, the others moved forward in their order.
   uint64_t write = slot;
   for (uint64_t read = slot; read < held; ++read) {
      if (!stale(members[read]))
         members[write++] = members[read];
      else if (partitioned && read <= partitionIndex)
         forgetPartition();
   }
   members.erase(members.begin() + static_cast<std::ptrdiff_t>(write), members.begin() + static_cast<std::ptrdiff_t>(held));
}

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

void OrderedSelector::quickselect(int64_t* begin, int64_t* end, uint64_t wanted) const {
   int64_t* target = begin + wanted;
   while (end - begin > 1) {
      // The median of the first, middle and last rows becomes the pivot, kept at the end outside the partitioned range.
      int64_t* middle = begin + (end - begin) / 2;
      if (less(*middle, *begin)) std::swap(*middle, *begin);
      if (less(end[-1], *begin)) std::swap(end[-1], *begin);
      if (less(*middle, end[-1])) std::swap(*middle, end[-1]);
      const int64_t pivot = end[-1];
      int64_t* split = partition(begin, end - 1, pivot);
      std::swap(*split, end[-1]);
      if (target == split) return;
      if (target < split)
         end = split;
      else
         begin = split + 1;
   }
}

int64_t OrderedSelector::selectNth(uint64_t k) {
   if (k >= members.size()) return -1;
   if (!partitioned || partitionIndex != k) {
      quickselect(members.data(), members.data() + members.size(), k);
      partitioned = true;
      partitionIndex = k;
   }
   return members[k];
}

int64_t OrderedSelector::selectAbove(uint64_t lower, uint64_t upper) {
   if (upper >= members.size()) return -1;
   // The rows after the lower rank's all sort after it.
   if (upper > lower) quickselect(members.data() + lower + 1, members.data() + members.size(), upper - lower - 1);
   return members[upper];
}

OrderedSelector::PercentileRanks OrderedSelector::percentileRanks(bool discrete, double fraction, uint64_t count) {
   if (discrete) {
      // The first row at or beyond the fraction of the rows.
      const double position = std::ceil(fraction * static_cast<double>(count));
      const uint64_t taken = std::min(position > 1 ? static_cast<uint64_t>(position) : 1, count);
      return {taken - 1, taken - 1, 0};
   }
   const double position = fraction * static_cast<double>(count - 1);
   const double below = std::floor(position);
   return {static_cast<uint64_t>(below), static_cast<uint64_t>(std::ceil(position)), position - below};
}

int64_t OrderedSelector::percentileDiscOfSet(double fraction) {
   if (members.empty()) return -1;
   return selectNth(percentileRanks(true, fraction, members.size()).lower);
}

void OrderedSelector::percentileContOfSet(double fraction, int64_t& lower, int64_t& upper, double& weight) {
   lower = upper = -1;
   weight = 0;
   if (members.empty()) return;
   const PercentileRanks ranks = percentileRanks(false, fraction, members.size());
   lower = selectNth(ranks.lower);
   upper = selectAbove(ranks.lower, ranks.upper);
   weight = ranks.weight;
}

void OrderedSelector::bind(void** tuples, Order order, const Exclusion* keyIsNull) {
   boundTuples = tuples;
   boundOrder = order;
   boundHasKeyIsNull = keyIsNull != nullptr;
   if (keyIsNull) boundKeyIsNull = *keyIsNull;
}

int64_t OrderedSelector::selectPercentileDisc(uint64_t begin, uint64_t end, double fraction) {
   checkPercentileFraction(fraction);
   selectRange(boundTuples, boundOrder, boundHasKeyIsNull ? &boundKeyIsNull : nullptr, static_cast<int64_t>(begin), static_cast<int64_t>(end));
   return percentileDiscOfSet(fraction);
}

int64_t OrderedSelector::selectNth(uint64_t begin, uint64_t end, uint64_t n) {
   selectRange(boundTuples, boundOrder, boundHasKeyIsNull ? &boundKeyIsNull : nullptr, static_cast<int64_t>(begin), static_cast<int64_t>(end));
   return selectNth(n);
}

void OrderedSelector::selectPercentileCont(uint64_t begin, uint64_t end, double fraction, int64_t* lower, int64_t* upper, double* coefficient) {
   checkPercentileFraction(fraction);
   selectRange(boundTuples, boundOrder, boundHasKeyIsNull ? &boundKeyIsNull : nullptr, static_cast<int64_t>(begin), static_cast<int64_t>(end));
   percentileContOfSet(fraction, *lower, *upper, *coefficient);
}

}
