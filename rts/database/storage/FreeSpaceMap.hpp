// The free byte ranges of a database file, searchable best-fit by size and mergeable by offset.
#pragma once

#include "rts/database/storage/ByteRange.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace norda {

class FreeSpaceMap {
   public:
   // (size, offset), the order of best-fit search and of the directory's free list.
   using SizeOrdered = std::set<std::pair<uint64_t, uint64_t>>;

   // Adds a free range, merged with free ranges that end at its offset or start at its end.
   void insert(ByteRange range);
   // Adds a range as it is; false when a range with the same offset is present.
   bool insertUnmerged(ByteRange range);
   // Removes a range that is present exactly.
   void remove(ByteRange range);
   void clear() noexcept;

   uint64_t count() const noexcept { return bySize.size(); }
   const SizeOrdered& rangesBySize() const noexcept { return bySize; }
   // The free range with the highest offset.
   std::optional<ByteRange> last() const;

   // When the highest free range ends at fileSize: keeps of it only the part below its offset
   // rounded up to 4096 and then to granularity, and returns that rounded offset as the new
   // end; otherwise returns fileSize.
   uint64_t consolidate(uint64_t fileSize, uint64_t granularity);
   // Whether consolidate would lower the end.
   bool canShrink(uint64_t fileSize, uint64_t granularity) const;

   private:
   // The end consolidate would give, or none when the last range does not end at fileSize.
   std::optional<uint64_t> shrunkEnd(uint64_t fileSize, uint64_t granularity) const;

   SizeOrdered bySize;
   // Offset to size.
   std::map<uint64_t, uint64_t> byOffset;
};

// value rounded up to a multiple of unit (a power of two or any other positive number).
uint64_t roundUp(uint64_t value, uint64_t unit) noexcept;

}
