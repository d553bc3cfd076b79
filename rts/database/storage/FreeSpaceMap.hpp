// The free byte ranges of a database file: the free range map, and the trimming of a free tail.
#pragma once

#include "infra/util/FreeRangeMap.hpp"
#include "rts/database/storage/ByteRange.hpp"

#include <cstdint>
#include <optional>

namespace norda {

class FreeSpaceMap : public FreeRangeMap {
   public:
   // Frees the range, merged with its free neighbours.
   void insert(ByteRange range) { release({range.offset, range.size}); }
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
};

// value rounded up to a multiple of unit (a power of two or any other positive number).
uint64_t roundUp(uint64_t value, uint64_t unit) noexcept;

}
