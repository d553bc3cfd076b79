// An ordered set of tuple numbers kept as disjoint closed ranges, such as the deleted tuples of a partition.
#pragma once

#include <cstdint>
#include <vector>

namespace norda {

class ObjectStoreReader;
class ObjectStoreWriter;

// Values that come in runs stay small: adjacent values share one range [first, last]. Ranges are disjoint, not
// adjacent, and ascending.
class MatchCollector {
   public:
   struct Range {
      uint64_t first;
      uint64_t last;
   };

   // Denotes one value: the range at index, offset values past its first. The end has index == range count.
   class const_iterator {
      public:
      uint64_t operator*() const noexcept { return range().first + offset; }
      const Range& range() const noexcept { return (*ranges)[index]; }
      // Offset 0 of the next range.
      void nextRange() noexcept {
         ++index;
         offset = 0;
      }
      const_iterator& operator++() noexcept {
         if (range().first + offset == range().last)
            nextRange();
         else
            ++offset;
         return *this;
      }
      friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
         return a.index == b.index && a.offset == b.offset;
      }

      private:
      friend class MatchCollector;
      const_iterator(const std::vector<Range>* ranges, uint64_t index, uint64_t offset) noexcept
         : ranges(ranges), index(index), offset(offset) {}

      const std::vector<Range>* ranges;
      uint64_t index;
      uint64_t offset;
   };

   bool empty() const noexcept { return ranges.empty(); }
   // The number of values.
   uint64_t size() const noexcept { return valueCount; }
   // The smallest value; the set must not be empty.
   uint64_t front() const noexcept { return ranges.front().first; }

   void insert(uint64_t value);
   void erase(uint64_t value);
   void clear() noexcept;
   bool count(uint64_t value) const noexcept;
   // True when every value of [begin, end) is a member; false for an empty range.
   bool containsAll(uint64_t begin, uint64_t end) const noexcept;
   // The smallest value not below the given one, or the end.
   const_iterator lowerBound(uint64_t value) const noexcept;
   const_iterator end() const noexcept { return {&ranges, ranges.size(), 0}; }
   // The number of values in [begin, end).
   uint64_t countInRange(uint64_t begin, uint64_t end) const noexcept;

   // The serial form: the range count, then each range's first and last value, little-endian.
   // writtenSize counts the leading byte of the deleted-set object too, which alone stands for an
   // empty set.
   uint64_t writtenSize() const noexcept { return ranges.empty() ? 1 : 1 + 8 + 16 * ranges.size(); }
   void write(ObjectStoreWriter& writer) const;
   // Replaces the contents; a form whose ranges are not ascending and disjoint is a damaged database.
   void read(ObjectStoreReader& reader);

   private:
   std::vector<Range> ranges;
   uint64_t valueCount = 0;
};

}
