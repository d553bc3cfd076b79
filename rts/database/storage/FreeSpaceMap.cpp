// The free tail of a database file: found by offset and cut back to the new end of the file.
#include "rts/database/storage/FreeSpaceMap.hpp"

#include <algorithm>
#include <iterator>

namespace norda {

uint64_t roundUp(uint64_t value, uint64_t unit) noexcept { return (value + unit - 1) / unit * unit; }

std::optional<ByteRange> FreeSpaceMap::last() const {
   if (rangesByOffset().empty()) return std::nullopt;
   const FreeRange& highest = *std::prev(rangesByOffset().end())->second;
   return ByteRange{highest.offset, highest.length};
}

std::optional<uint64_t> FreeSpaceMap::shrunkEnd(uint64_t fileSize, uint64_t granularity) const {
   auto highest = last();
   if (!highest || highest->end() != fileSize) return std::nullopt;
   // Never past the end: a committed size beyond the file would read as a truncated file.
   return std::min(roundUp(roundUp(highest->offset, 4096), granularity), fileSize);
}

uint64_t FreeSpaceMap::consolidate(uint64_t fileSize, uint64_t granularity) {
   auto end = shrunkEnd(fileSize, granularity);
   if (!end) return fileSize;
   // The part from the new end to the old one leaves the map; the part before it stays free.
   Position highest = std::prev(rangesByOffset().end())->second;
   allocate(highest, *end - highest->offset, fileSize - *end);
   return *end;
}

bool FreeSpaceMap::canShrink(uint64_t fileSize, uint64_t granularity) const {
   auto end = shrunkEnd(fileSize, granularity);
   return end && *end != fileSize;
}

}
