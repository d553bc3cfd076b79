// Claiming disjoint byte ranges and listing what no claim covers.
#include "rts/database/storage/ClaimedRanges.hpp"

namespace norda {

// Keeps claims as a map from start to end whose entries never touch, so a new range need only be
// checked against the entry at or after its offset and the one before. The gaps are then read off
// in a single walk over the same map.
bool ClaimedRanges::claim(ByteRange range) {
   if (!validate) return true;
   uint64_t end = range.offset + range.size;
   // An offset and size whose sum wraps around give an end below the offset.
   if (range.size == 0 || end < range.offset || end > limit) return false;
   auto after = claimed.lower_bound(range.offset);
   if (after != claimed.end() && after->first < end) return false;
   auto before = after == claimed.begin() ? claimed.end() : std::prev(after);
   if (before != claimed.end() && before->second > range.offset) return false;
   uint64_t start = range.offset;
   // With 0-10 and 20-30 claimed, claiming offset 10, size 10 joins both into 0-30.
   if (before != claimed.end() && before->second == range.offset) {
      start = before->first;
      claimed.erase(before);
   }
   if (after != claimed.end() && after->first == end) {
      end = after->second;
      claimed.erase(after);
   }
   claimed.emplace(start, end);
   return true;
}

std::vector<ByteRange> ClaimedRanges::gaps() const {
   std::vector<ByteRange> result;
   if (!validate) return result;
   uint64_t position = 0;
   for (const auto& [start, end] : claimed) {
      if (start > position) result.push_back({position, start - position});
      position = end;
   }
   if (limit > position) result.push_back({position, limit - position});
   return result;
}

}
