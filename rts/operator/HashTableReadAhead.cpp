// Reading a partition list ahead of its merge: the list is the thread-local tables' lists of that partition one
// after the other, so the entries are touched along those segments side by side, many loads in flight at once,
// before generated code walks the list entry by entry.
#include "rts/operator/HashTable.hpp"

#include <array>

namespace norda {

namespace {

using Entry = HashTable::Entry;

// Segments walked side by side at most; the entries touched at most, so that they stay in the core's cache.
constexpr uint64_t maximumSegments = 64;
constexpr uint64_t readAheadEntries = 8192;

}

void HashTable::beginSegments(uint64_t localCount) {
   releaseSegments();
   if (localCount < 2 || localCount + 1 > maximumSegments) return;
   segmentCount = localCount + 1;
   segmentHeads = static_cast<Entry**>(allocateMemory(partitionCount * segmentCount * sizeof(Entry*), false, false));
   for (unsigned i = 0; i < partitionCount; ++i) segmentHeads[i * segmentCount] = partitionHeads[i];
}

void HashTable::recordSegments(const HashTable& local, uint64_t index) noexcept {
   if (!segmentHeads) return;
   for (unsigned i = 0; i < partitionCount; ++i)
      segmentHeads[i * segmentCount + index] = local.partitionHeads ? local.partitionHeads[i] : nullptr;
}

void HashTable::releaseSegments() noexcept {
   if (!segmentHeads) return;
   releaseMemory(segmentHeads, partitionCount * segmentCount * sizeof(Entry*));
   segmentHeads = nullptr;
   segmentCount = 0;
}

void HashTable::readAhead(unsigned partition) const noexcept {
   if (!segmentHeads || !partitionHeads) return;
   Entry* const* heads = segmentHeads + partition * segmentCount;
   // Every segment ends where the one joined before it begins; later segments come first in the list.
   std::array<Entry*, maximumSegments> cursors, stops;
   uint64_t active = 0;
   Entry* older = nullptr;
   for (uint64_t k = 0; k < segmentCount; ++k) {
      if (!heads[k]) continue;
      if (k > 0) {
         cursors[active] = heads[k];
         stops[active] = older;
         ++active;
      }
      older = heads[k];
   }
   // A list changed since the exchange is not read ahead.
   if (active < 2 || partitionHeads[partition] != older) return;
   for (uint64_t budget = readAheadEntries; active > 0 && budget > 0;) {
      for (uint64_t k = 0; k < active && budget > 0; --budget) {
         Entry* entry = cursors[k];
         __builtin_prefetch(reinterpret_cast<const char*>(entry) + 32);
         Entry* next = entry->next;
         if (next && next != stops[k]) {
            cursors[k++] = next;
         } else {
            cursors[k] = cursors[active - 1];
            stops[k] = stops[active - 1];
            --active;
         }
      }
   }
}

}
