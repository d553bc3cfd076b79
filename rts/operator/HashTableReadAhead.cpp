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
   // The segments follow each other in the list in the order they were joined, the shared table's own entries of
   // before the exchange (segment 0) first; every segment ends where the next non-empty one begins.
   std::array<Entry*, maximumSegments> cursors, stops;
   uint64_t active = 0;
   for (uint64_t k = 0; k < segmentCount; ++k) {
      if (!heads[k]) continue;
      if (active > 0) stops[active - 1] = heads[k];
      cursors[active] = heads[k];
      stops[active] = nullptr;
      ++active;
   }
   // A list changed since the exchange is merged as it stands.
   if (active < 2 || recorded != cursors[0]) {
      mergeCallback(context, table, partitionHeads, partition, partition + 1);
      return;
   }
   // A window takes the next entries of every segment of [first, end) in turn, loads in flight side by side, and
   // links them into a list of their own, which the callback merges while its entries and their pages are still
   // at hand. The callback reads the list from the partition's head, which is given back once the windows are
   // merged.
   auto mergeWindows = [&](uint64_t first, uint64_t end) {
      while (end > first) {
         Entry* window = cursors[first];
         Entry* last = nullptr;
         for (uint64_t budget = windowEntries; end > first && budget > 0;) {
            for (uint64_t k = first; k < end && budget > 0; --budget) {
               Entry* entry = cursors[k];
               __builtin_prefetch(reinterpret_cast<const char*>(entry) + 32);
               Entry* next = entry->next;
               if (last) last->next = entry;
               last = entry;
               if (next && next != stops[k]) {
                  cursors[k++] = next;
               } else {
                  cursors[k] = cursors[end - 1];
                  stops[k] = stops[end - 1];
                  --end;
               }
            }
         }
         last->next = nullptr;
         partitionHeads[partition] = window;
         mergeCallback(context, table, partitionHeads, partition, partition + 1);
      }
   };
   // The shared table's own entries alone first: they were stored before any of the thread-local tables' ones.
   const uint64_t workersFrom = heads[0] ? 1 : 0;
   mergeWindows(0, workersFrom);
   mergeWindows(workersFrom, active);
   partitionHeads[partition] = recorded;
}

}
