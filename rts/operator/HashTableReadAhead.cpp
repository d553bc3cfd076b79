// Reading a partition list ahead of its merge: the list is the thread-local tables' lists of that partition one
// after the other, so the entries are touched along those segments side by side, many loads in flight at once,
// in windows that generated code then merges entry by entry while they are in cache.
#include "rts/operator/HashTable.hpp"

#include <array>

namespace norda {

namespace {

using Entry = HashTable::Entry;

// Segments walked side by side at most; the entries of a window, few enough that they and their pages stay in the
// core's caches until the callback has merged them.
constexpr uint64_t maximumSegments = 64;
constexpr uint64_t windowEntries = 256;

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

void HashTable::mergeAlongSegments(void* context, HashTable* table, unsigned partition) {
   Entry* const recorded = partitionHeads[partition];
   if (!segmentHeads || !recorded) {
      mergeCallback(context, table, partitionHeads, partition, partition + 1);
      return;
   }
   Entry* const* heads = segmentHeads + partition * segmentCount;
   // Every segment ends where the one joined before it begins; later segments come first in the list, the shared
   // table's own entries of before the exchange (segment 0) last.
   std::array<Entry*, maximumSegments> cursors, stops;
   uint64_t active = 0;
   Entry* older = nullptr;
   for (uint64_t k = 0; k < segmentCount; ++k) {
      if (!heads[k]) continue;
      cursors[active] = heads[k];
      stops[active] = older;
      ++active;
      older = heads[k];
   }
   // A list changed since the exchange is merged as it stands.
   if (active < 2 || recorded != older) {
      mergeCallback(context, table, partitionHeads, partition, partition + 1);
      return;
   }
   // A window takes the next entries of every segment in turn, loads in flight side by side, and links them into
   // a list of their own, which the callback merges while its entries and their pages are still at hand. The
   // callback reads the list from the partition's head, which is given back once the windows are merged.
   while (active > 0) {
      Entry* window = cursors[0];
      Entry* last = nullptr;
      for (uint64_t budget = windowEntries; active > 0 && budget > 0;) {
         for (uint64_t k = 0; k < active && budget > 0; --budget) {
            Entry* entry = cursors[k];
            __builtin_prefetch(reinterpret_cast<const char*>(entry) + 32);
            Entry* next = entry->next;
            if (last) last->next = entry;
            last = entry;
            if (next && next != stops[k]) {
               cursors[k++] = next;
            } else {
               cursors[k] = cursors[active - 1];
               stops[k] = stops[active - 1];
               --active;
            }
         }
      }
      last->next = nullptr;
      partitionHeads[partition] = window;
      mergeCallback(context, table, partitionHeads, partition, partition + 1);
   }
   partitionHeads[partition] = recorded;
}

}
