// Best fit, carving and merging over the two orders of the free ranges.
#include "infra/util/FreeRangeMap.hpp"

#include <iterator>
#include <utility>

namespace norda {

// Keeps the same free ranges in two orders, by size for the best-fit search and by offset for
// finding neighbours. insert() and erase() change both together, and each byOffset entry holds the
// iterator of its bySize element, so neither order may be changed alone.
FreeRangeMap::FreeRangeMap(const FreeRangeMap& other) : bySize(other.bySize) {
   // The copied offsets must lead to this map's elements, not to the other's.
   for (auto position = bySize.begin(); position != bySize.end(); ++position) byOffset.emplace(position->offset, position);
}

FreeRangeMap& FreeRangeMap::operator=(const FreeRangeMap& other) {
   if (this != &other) {
      // Moving the copy in keeps its set iterators valid, so byOffset still leads into bySize.
      FreeRangeMap copy(other);
      *this = std::move(copy);
   }
   return *this;
}

FreeRangeMap::Position FreeRangeMap::findBestFit(uint64_t length) const { return bySize.lower_bound(FreeRange{0, length}); }

// Taking 20 bytes with lead 10 from {100, 50} returns {110, 20} and leaves {130, 20} and {100,
// 10}. The range is copied first because erase() invalidates position.
FreeRange FreeRangeMap::allocate(Position position, uint64_t lead, uint64_t length) {
   FreeRange range = *position;
   erase(byOffset.find(range.offset));
   if (range.length - length != lead) insert({range.offset + lead + length, range.length - length - lead});
   if (lead != 0) insert({range.offset, lead});
   return {range.offset + lead, length};
}

// Releasing {10, 10} between {0, 10} and {20, 5} leaves the one range {0, 25}.
void FreeRangeMap::release(FreeRange range) {
   if (range.length == 0) return;
   auto next = byOffset.lower_bound(range.offset);
   if (next != byOffset.begin()) {
      auto previous = std::prev(next);
      if (previous->second->end() == range.offset) {
         range = {previous->first, previous->second->length + range.length};
         erase(previous);
      }
   }
   if (next != byOffset.end() && next->first == range.end()) {
      range.length += next->second->length;
      erase(next);
   }
   insert(range);
}

void FreeRangeMap::clear() noexcept {
   byOffset.clear();
   bySize.clear();
}

void FreeRangeMap::insert(FreeRange range) { byOffset.emplace(range.offset, bySize.insert(range).first); }

void FreeRangeMap::erase(ByOffset::iterator entry) {
   bySize.erase(entry->second);
   byOffset.erase(entry);
}

}
