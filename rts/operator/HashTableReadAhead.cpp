// Reading a partition list ahead of its merge: every flush records the entries it puts behind a partition list
// in blocks of that partition, so that the list's entries are known by address before their next pointers are
// read. Their loads are then issued a window ahead, many in flight at once, while generated code merges the window
// before entry by entry in cache.
#include "rts/operator/HashTable.hpp"

#include <algorithm>
#include <array>

namespace norda {

namespace {

using Entry = HashTable::Entry;

// Segments recorded at most; the entries of a window, few enough that two windows and their pages stay in the
// core's caches until the callback has merged them.
constexpr uint64_t maximumSegments = 64;
constexpr uint64_t windowEntries = 256;
// A partition's first block is small, for tables that flush a few entries; later ones double up to the largest.
constexpr uint64_t firstBlockRoom = 8;
constexpr uint64_t largestBlockRoom = 512;
constexpr uint64_t recordsAhead = 32;

// The room of the block that follows one of the given room.
constexpr uint64_t roomAfter(uint64_t room) noexcept { return std::min(largestBlockRoom, 2 * room); }

}

void HashTable::addFlushedBlock(FlushedList& list) {
   const uint64_t room = list.newest ? roomAfter(list.newest->room) : firstBlockRoom;
   const uint64_t size = room * sizeof(Entry*) + sizeof(FlushedBlock);
   uint8_t* memory = carve(size, alignof(FlushedBlock), std::max(chunkBytes(sizeof(Entry*)), sizeof(Chunk) + alignof(FlushedBlock) + size));
   auto* block = reinterpret_cast<FlushedBlock*>(memory + room * sizeof(Entry*));
   block->newer = nullptr;
   block->room = room;
   if (list.newest) list.newest->newer = block;
   else list.oldest = block;
   list.cursor = reinterpret_cast<Entry**>(memory);
   list.newest = block;
}

void HashTable::beginSegments(uint64_t localCount) {
   releaseSegments();
   if (localCount + 1 > maximumSegments) return;
   segmentCount = localCount + 1;
   const uint64_t recorded = partitionCount * segmentCount;
   segmentHeads = static_cast<Entry**>(allocateMemory(recorded * (sizeof(Entry*) + sizeof(FlushedList)), false, false));
   segmentLists = reinterpret_cast<FlushedList*>(segmentHeads + recorded);
   for (unsigned i = 0; i < partitionCount; ++i) {
      segmentHeads[i * segmentCount] = partitionHeads[i];
      segmentLists[i * segmentCount] = flushedLists ? flushedLists[i] : FlushedList{};
   }
}

void HashTable::recordSegments(const HashTable& local, uint64_t index) noexcept {
   if (!segmentHeads) return;
   for (unsigned i = 0; i < partitionCount; ++i) {
      segmentHeads[i * segmentCount + index] = local.partitionHeads ? local.partitionHeads[i] : nullptr;
      segmentLists[i * segmentCount + index] = local.flushedLists ? local.flushedLists[i] : FlushedList{};
   }
}

void HashTable::releaseSegments() noexcept {
   if (!segmentHeads) return;
   releaseMemory(segmentHeads, partitionCount * segmentCount * (sizeof(Entry*) + sizeof(FlushedList)));
   segmentHeads = nullptr;
   segmentLists = nullptr;
   segmentCount = 0;
}

void HashTable::mergeAlongSegments(void* context, HashTable* table, unsigned partition) {
   Entry* const recorded = partitionHeads[partition];
   if (!segmentHeads || !recorded) {
      mergeCallback(context, table, partitionHeads, partition, partition + 1);
      return;
   }
   Entry* const* heads = segmentHeads + partition * segmentCount;
   const FlushedList* lists = segmentLists + partition * segmentCount;
   // The segments follow each other in the list in the order they were joined, the shared table's own entries of
   // before the exchange (segment 0) first: the list is the recorded one when its head is the first segment's, and
   // each segment is its flushes' when it begins with the entry they recorded first and its entry recorded last
   // leads on to the next segment (or ends the list).
   Entry* first = nullptr;
   const FlushedList* previous = nullptr;
   bool covered = true;
   for (uint64_t k = 0; k < segmentCount && covered; ++k) {
      if (!heads[k]) continue;
      if (!first) first = heads[k];
      covered = lists[k].oldest && lists[k].oldest->entries()[0] == heads[k] && (!previous || previous->cursor[-1]->next == heads[k]);
      previous = &lists[k];
   }
   covered = covered && previous && !previous->cursor[-1]->next;
   // A list changed since the exchange is merged as it stands.
   if (!covered || recorded != first) {
      mergeCallback(context, table, partitionHeads, partition, partition + 1);
      return;
   }
   mergeFromBlocks(context, table, partition, heads, lists);
   partitionHeads[partition] = recorded;
}

void HashTable::mergeFromBlocks(void* context, HashTable* table, unsigned partition, Entry* const* heads,
   const FlushedList* lists) {
   // The list's order: the segments from the first, each one's blocks oldest first, each block's entries from its
   // first.
   uint64_t segment = 0;
   const FlushedList* list = nullptr;
   FlushedBlock* block = nullptr;
   Entry** cursor = nullptr;
   Entry** stop = nullptr;
   auto fill = [&](Entry** window) {
      uint64_t filled = 0;
      while (filled < windowEntries) {
         if (cursor == stop) {
            block = block ? block->newer : nullptr;
            while (!block && segment < segmentCount) {
               // An empty segment's blocks, if any, are of entries its list no longer holds.
               if (heads[segment]) {
                  list = &lists[segment];
                  block = list->oldest;
               }
               ++segment;
            }
            if (!block) break;
            cursor = block->entries();
            stop = block == list->newest ? list->cursor : reinterpret_cast<Entry**>(block);
            // The blocks of a list lie apart: the next one's trailer and first records are on their way while this
            // one is read. Its room follows from this one's, as the flushes chose it.
            if (FlushedBlock* next = block->newer) {
               __builtin_prefetch(next);
               __builtin_prefetch(reinterpret_cast<Entry**>(next) - roomAfter(block->room));
            }
            continue;
         }
         // The block's records a few lines ahead.
         __builtin_prefetch(cursor + recordsAhead);
         Entry* entry = *cursor++;
         // The header is written when the window is linked; the payload may reach into the next line.
         __builtin_prefetch(entry, 1);
         __builtin_prefetch(reinterpret_cast<const char*>(entry) + 32);
         window[filled++] = entry;
      }
      return filled;
   };
   // A window is linked into a list of its own, which the callback reads from the partition's head, while the
   // entries of the next one are on their way.
   std::array<std::array<Entry*, windowEntries>, 2> windows;
   uint64_t filled = fill(windows[0].data());
   for (unsigned current = 0; filled > 0; current ^= 1) {
      Entry** window = windows[current].data();
      const uint64_t following = fill(windows[current ^ 1].data());
      for (uint64_t i = 0; i + 1 < filled; ++i) window[i]->next = window[i + 1];
      window[filled - 1]->next = nullptr;
      partitionHeads[partition] = window[0];
      mergeCallback(context, table, partitionHeads, partition, partition + 1);
      filled = following;
   }
}

}
