// Insertion and ordered probes of the range set of tuple numbers.
#include "rts/runtime/MatchCollector.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

#include <algorithm>

namespace norda {

namespace {

// The first range whose last value is not below the value.
template <class Ranges>
auto firstEndingAtOrAfter(Ranges& ranges, uint64_t value) {
   // Binary search works on the last values because the ranges are disjoint and ascending. The
   // range found either contains the value or lies wholly above it; callers compare its first
   // value to tell which.
   return std::lower_bound(ranges.begin(), ranges.end(), value,
      [](const MatchCollector::Range& range, uint64_t v) { return range.last < v; });
}

}

void MatchCollector::insert(uint64_t value) {
   auto next = firstEndingAtOrAfter(ranges, value);
   if (next != ranges.end() && next->first <= value) return;
   ++valueCount;
   // The previous range ends below the value, so adding 1 cannot wrap. With [1,3] and [5,7],
   // inserting 4 joins both into [1,7].
   bool joinsPrevious = next != ranges.begin() && std::prev(next)->last + 1 == value;
   bool joinsNext = next != ranges.end() && value + 1 == next->first;
   if (joinsPrevious && joinsNext) {
      // The previous range is widened first, as erase() invalidates next.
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
   // A value in a gap moves up to the start of the next range, and one past all ranges yields
   // end().
   if (range == ranges.end() || range->first >= value) return {&ranges, index, 0};
   return {&ranges, index, value - range->first};
}

uint64_t MatchCollector::countInRange(uint64_t begin, uint64_t end) const noexcept {
   uint64_t values = 0;
   // Each range is clipped to the interval: for [10,20] and [30,40], counting from 15 to 35 gives
   // 6 + 5 = 11. end - 1 cannot wrap here, since first < end means that end is at least 1.
   for (auto range = firstEndingAtOrAfter(ranges, begin); range != ranges.end() && range->first < end; ++range)
      values += std::min(range->last, end - 1) - std::max(range->first, begin) + 1;
   return values;
}

void MatchCollector::erase(uint64_t value) {
   auto range = firstEndingAtOrAfter(ranges, value);
   if (range == ranges.end() || range->first > value) return;
   --valueCount;
   // A single value is handled first, since shrinking its range from either side would leave first
   // above last.
   if (range->first == range->last) {
      ranges.erase(range);
   } else if (range->first == value) {
      ++range->first;
   } else if (range->last == value) {
      --range->last;
   } else {
      // The upper part is copied before last is overwritten: erasing 5 from [1,9] leaves [1,4] and
      // [6,9].
      Range upper{value + 1, range->last};
      range->last = value - 1;
      ranges.insert(std::next(range), upper);
   }
}

void MatchCollector::clear() noexcept {
   ranges.clear();
   valueCount = 0;
}

bool MatchCollector::containsAll(uint64_t begin, uint64_t end) const noexcept {
   if (begin >= end) return false;
   auto range = firstEndingAtOrAfter(ranges, begin);
   // One lookup is enough because adjacent ranges are always merged, so a run of members lies
   // within a single range.
   return range != ranges.end() && range->first <= begin && range->last >= end - 1;
}

void MatchCollector::write(ObjectStoreWriter& writer) const {
   writer.write64(ranges.size());
   for (const Range& range : ranges) {
      writer.write64(range.first);
      writer.write64(range.last);
   }
}

void MatchCollector::read(ObjectStoreReader& reader) {
   clear();
   // Each range takes 16 bytes, so the bytes remaining bound the count before memory is reserved
   // for it.
   uint64_t rangeCount = reader.read64Bounded(reader.remaining() / 16, "MatchCollector.RangeCount");
   ranges.reserve(rangeCount);
   for (uint64_t i = 0; i < rangeCount; ++i) {
      Range range;
      reader.read64(range.first);
      reader.read64(range.last);
      // Ranges must ascend with a gap between them.
      if (range.last < range.first || (!ranges.empty() && range.first <= ranges.back().last + 1))
         RuntimeException::throwDatabasePhysicallyCorrupted("MatchCollector.Range");
      ranges.push_back(range);
      // The number of values is not part of the serial form and is summed up again here.
      valueCount += range.last - range.first + 1;
   }
}

}
