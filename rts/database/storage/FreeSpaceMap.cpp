// Free ranges in two orders: best-fit by size, merging by offset; and the trimming of a free tail.
#include "rts/database/storage/FreeSpaceMap.hpp"

#include <algorithm>

namespace norda {

uint64_t roundUp(uint64_t value, uint64_t unit) noexcept { return (value + unit - 1) / unit * unit; }

void FreeSpaceMap::insert(ByteRange range) {
   if (range.size == 0) return;
   auto after = byOffset.lower_bound(range.offset);
   if (after != byOffset.begin()) {
      auto before = std::prev(after);
      if (before->first + before->second == range.offset) {
         range = {before->first, before->second + range.size};
         bySize.erase({before->second, before->first});
         byOffset.erase(before);
      }
   }
   if (after != byOffset.end() && after->first == range.end()) {
      range.size += after->second;
      bySize.erase({after->second, after->first});
      byOffset.erase(after);
   }
   byOffset.emplace(range.offset, range.size);
   bySize.emplace(range.size, range.offset);
}

bool FreeSpaceMap::insertUnmerged(ByteRange range) {
   if (!byOffset.emplace(range.offset, range.size).second) return false;
   bySize.emplace(range.size, range.offset);
   return true;
}

void FreeSpaceMap::remove(ByteRange range) {
   bySize.erase({range.size, range.offset});
   byOffset.erase(range.offset);
}

void FreeSpaceMap::clear() noexcept {
   bySize.clear();
   byOffset.clear();
}

std::optional<ByteRange> FreeSpaceMap::last() const {
   if (byOffset.empty()) return std::nullopt;
   auto highest = std::prev(byOffset.end());
   return ByteRange{highest->first, highest->second};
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
   ByteRange highest = *last();
   remove(highest);
   if (*end > highest.offset) insertUnmerged({highest.offset, *end - highest.offset});
   return *end;
}

bool FreeSpaceMap::canShrink(uint64_t fileSize, uint64_t granularity) const {
   auto end = shrunkEnd(fileSize, granularity);
   return end && *end != fileSize;
}

}
