// Insertion and ordered probes of the range set of tuple numbers.
#include "rts/runtime/MatchCollector.hpp"

#include <algorithm>

namespace norda {

namespace {

// The first range whose last value is not below the value.
template <class Ranges>
auto firstEndingAtOrAfter(Ranges& ranges, uint64_t value) {
   return std::lower_bound(ranges.begin(), ranges.end(), value,
      [](const MatchCollector::Range& range, uint64_t v) { return range.last < v; });
}

}

void MatchCollector::insert(uint64_t value) {
   auto next = firstEndingAtOrAfter(ranges, value);
   if (next != ranges.end() && next->first <= value) return;
   ++valueCount;
   bool joinsPrevious = next != ranges.begin() && std::prev(next)->last + 1 == value;
   bool joinsNext = next != ranges.end() && value + 1 == next->first;
   if (joinsPrevious && joinsNext) {
      std::prev(next)->last = next->last;
      ranges.erase(next);
   } else if (joinsPrevious) {
      std::prev(next)->last = value;
   } else if (joinsNext) {
      next->first = value;
   } else {
      ranges.insert(next, Range{value, value});
   }
}

bool MatchCollector::count(uint64_t value) const noexcept {
   auto range = firstEndingAtOrAfter(ranges, value);
   return range != ranges.end() && range->first <= value;
}

MatchCollector::const_iterator MatchCollector::lowerBound(uint64_t value) const noexcept {
   auto range = firstEndingAtOrAfter(ranges, value);
   auto index = static_cast<uint64_t>(range - ranges.begin());
   if (range == ranges.end() || range->first >= value) return {&ranges, index, 0};
   return {&ranges, index, value - range->first};
}

uint64_t MatchCollector::countInRange(uint64_t begin, uint64_t end) const noexcept {
   uint64_t values = 0;
   for (auto range = firstEndingAtOrAfter(ranges, begin); range != ranges.end() && range->first < end; ++range)
      values += std::min(range->last, end - 1) - std::max(range->first, begin) + 1;
   return values;
}

}
