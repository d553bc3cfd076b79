// Long strings of a block: chunked or individual copies in the partition's memory region, and the
// reference-counted map of strings above the deduplication limit. Every region call is a locked
// one, as compression tasks release blocks while the inserting thread allocates.
#include "rts/partition/BlockPartitionStringManager.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <cstring>
#include <new>

namespace norda {

Setting<bool> logBumpAllocator(SettingOptions::Public | SettingOptions::Mutable, "log_bump_allocator",
   "Log internal details about the bump allocator", false);

// Chained hash table that holds each string above the limit once. The map, its bucket array, its
// nodes and their bytes are separate region allocations made without constructors, so
// allocateString has to set each field itself. The map exists only while it has entries:
// releaseString frees it with the last one.
struct BlockPartitionStringManager::DedupMap {
   struct Node {
      Node* next;
      RuntimeString value;
      // Number of allocateString results not yet released; the bytes are given back when it drops
      // to zero.
      uint32_t count;
   };
   Node** buckets;
   uint64_t bucketCount;
   uint64_t entryCount;
};

namespace {

using DedupMap = BlockPartitionStringManager::DedupMap;
using Node = DedupMap::Node;

constexpr uint64_t initialBuckets = 8;

// The memcmp reads a.length() bytes from both sides, so it relies on equal first words implying
// equal lengths. Equal second words settle the match without touching the bytes, as when both
// point at the same copy.
bool sameString(const RuntimeString& a, const RuntimeString& b) {
   if (a.words[0] != b.words[0]) return false;
   if (a.words[1] == b.words[1]) return true;
   return a.length() > RuntimeString::maxInlineLength && std::memcmp(a.data(), b.data(), a.length()) == 0;
}

// The mask replaces a modulo and needs a power of two, which holds because the count starts at 8
// and only doubles.
uint64_t bucketOf(const DedupMap& map, const RuntimeString& value) {
   return RuntimeFunctions::hash64crcString(value, 0) & (map.bucketCount - 1);
}

// The array must come back zeroed: find stops at a null pointer, and new nodes are linked in front
// of whatever the bucket holds.
Node** allocateBuckets(MemoryRegion& region, uint64_t count) {
   return static_cast<Node**>(region.allocateLocked(count * sizeof(Node*), true, false));
}

// Nodes are relinked, not copied, so strings already handed out keep their bytes. The new array is
// allocated before anything changes, so a throw leaves the map intact. Going from 8 to 16 buckets,
// a hash ending in binary 1011 moves from bucket 3 to bucket 11.
void grow(DedupMap& map, MemoryRegion& region) {
   uint64_t count = map.bucketCount * 2;
   Node** fresh = allocateBuckets(region, count);
   for (uint64_t b = 0; b < map.bucketCount; ++b)
      for (Node* node = map.buckets[b]; node;) {
         Node* next = node->next;
         uint64_t target = RuntimeFunctions::hash64crcString(node->value, 0) & (count - 1);
         node->next = fresh[target];
         fresh[target] = node;
         node = next;
      }
   region.deallocateLocked(map.buckets, map.bucketCount * sizeof(Node*));
   map.buckets = fresh;
   map.bucketCount = count;
}

Node* find(const DedupMap* map, const RuntimeString& value) {
   if (!map) return nullptr;
   for (Node* node = map->buckets[bucketOf(*map, value)]; node; node = node->next)
      if (sameString(node->value, value)) return node;
   return nullptr;
}

// The pointer form over bytes of the region; the temporary bit stays clear.
RuntimeString longString(const char* bytes, uint32_t length) { return RuntimeString::view(bytes, length); }

}

// Releases nothing, so it is meant for a manager that holds no strings yet.
void BlockPartitionStringManager::init() noexcept {
   chunkList = nullptr;
   chunkUsed = 0;
   dedupMap = nullptr;
}

// Only the head chunk is bumped; space left in it is not used again once another chunk is put in
// front. Results are packed without alignment padding and cannot be freed singly.
char* BlockPartitionStringManager::allocateInChunk(MemoryRegion& region, uint64_t size) {
   uint64_t free = chunkList ? chunkList->size - sizeof(StringChunk) - chunkUsed : 0;
   if (free < size) {
      // A large request gets a chunk of exactly its size plus the header. That chunk is then full,
      // free computes to 0, and the next non-empty request opens another one.
      uint64_t bytes = size < largeRequest ? chunkSize : size + sizeof(StringChunk);
      if (logBumpAllocator.get()) {
         logging::Log log(logging::Level::trace, "bumpallocator-alloc-chunk");
         if (log.active) {
            log.writer().objectEntry("size");
            log.writer().uintValue(bytes);
            log.writer().objectEntry("free-space");
            log.writer().uintValue(free);
         }
      }
      auto* chunk = static_cast<StringChunk*>(region.allocateLocked(bytes, false, bytes > chunkSize));
      chunk->next = chunkList;
      chunk->size = bytes;
      chunkList = chunk;
      chunkUsed = 0;
   }
   char* result = reinterpret_cast<char*>(chunkList + 1) + chunkUsed;
   chunkUsed += size;
   return result;
}

// Strings in chunks become invalid here, so cells that must survive go through copyOutOfChunks
// first.
void BlockPartitionStringManager::freeChunks(MemoryRegion& region) {
   uint64_t count = 0, total = 0;
   while (chunkList) {
      StringChunk* next = chunkList->next;
      ++count;
      total += chunkList->size;
      region.deallocateLocked(chunkList, chunkList->size);
      chunkList = next;
   }
   chunkUsed = 0;
   if (logBumpAllocator.get()) {
      try {
         logging::Log log(logging::Level::trace, "bumpallocator-free-all");
         if (log.active) {
            log.writer().objectEntry("num-chunks");
            log.writer().uintValue(count);
            log.writer().objectEntry("total-deallocated-size");
            log.writer().uintValue(total);
         }
      } catch (...) {
         // The chunks are released; a record that cannot be written changes nothing.
      }
   }
}

// Overwrites out without releasing what it held. Above the limit the mode is ignored and the
// string is shared: with a limit of 100, storing the same 150 bytes twice yields one copy with
// count 2. Release must use the same limit, since length against limit is all that tells the two
// kinds apart.
void BlockPartitionStringManager::allocateString(RuntimeString& out, const RuntimeString& in, MemoryRegion& region,
   StringAllocationMode mode, uint32_t limit) {
   uint32_t length = in.length();
   if (length <= limit) {
      char* bytes = mode == StringAllocationMode::BumpAllocated ? allocateInChunk(region, length)
                                                                 : static_cast<char*>(region.allocateLocked(length, false, false));
      std::memcpy(bytes, in.data(), length);
      out = longString(bytes, length);
      return;
   }
   if (Node* node = find(dedupMap, in)) {
      ++node->count;
      out = node->value;
      return;
   }
   // Remembers whether the map is new, so that a failure below does not leave an empty one behind.
   bool created = false;
   if (!dedupMap) {
      auto* map = static_cast<DedupMap*>(region.allocateLocked(sizeof(DedupMap), false, false));
      try {
         map->buckets = allocateBuckets(region, initialBuckets);
      } catch (...) {
         region.deallocateLocked(map, sizeof(DedupMap));
         throw;
      }
      map->bucketCount = initialBuckets;
      map->entryCount = 0;
      dedupMap = map;
      created = true;
   }
   char* bytes = nullptr;
   Node* node = nullptr;
   try {
      // Keeps at most one entry per bucket on average: the ninth entry turns 8 buckets into 16. If
      // a later allocation fails, the larger table simply stays.
      if (dedupMap->entryCount + 1 > dedupMap->bucketCount) grow(*dedupMap, region);
      bytes = static_cast<char*>(region.allocateLocked(length, false, false));
      // Last allocation that can fail, so the handler never has a node to free.
      node = static_cast<Node*>(region.allocateLocked(sizeof(Node), false, false));
   } catch (...) {
      if (bytes) region.deallocateLocked(bytes, length);
      if (created) {
         region.deallocateLocked(dedupMap->buckets, dedupMap->bucketCount * sizeof(Node*));
         region.deallocateLocked(dedupMap, sizeof(DedupMap));
         dedupMap = nullptr;
      }
      throw;
   }
   std::memcpy(bytes, in.data(), length);
   node->value = longString(bytes, length);
   node->count = 1;
   // Computed only now, because grow may have changed the bucket count.
   uint64_t bucket = bucketOf(*dedupMap, node->value);
   node->next = dedupMap->buckets[bucket];
   dedupMap->buckets[bucket] = node;
   ++dedupMap->entryCount;
   out = node->value;
}

// Takes long strings only. One within the limit must be an individual allocation, as an address
// inside a chunk cannot be deallocated alone; one above it must be in the map, because the search
// has no end check.
void BlockPartitionStringManager::releaseString(const RuntimeString& value, MemoryRegion& region, uint32_t limit) {
   uint32_t length = value.length();
   if (length <= limit) {
      region.deallocateLocked(const_cast<char*>(value.data()), length);
      return;
   }
   DedupMap& map = *dedupMap;
   // Pointing at the link rather than the node lets the head of a chain be removed like any other
   // node.
   Node** link = &map.buckets[bucketOf(map, value)];
   while (!sameString((*link)->value, value)) link = &(*link)->next;
   Node* node = *link;
   if (--node->count) return;
   *link = node->next;
   region.deallocateLocked(const_cast<char*>(node->value.data()), length);
   region.deallocateLocked(node, sizeof(Node));
   if (--map.entryCount == 0) {
      region.deallocateLocked(map.buckets, map.bucketCount * sizeof(Node*));
      region.deallocateLocked(&map, sizeof(DedupMap));
      dedupMap = nullptr;
   }
}

// The cell is reset so that it no longer refers to bytes given back.
void BlockPartitionStringManager::releaseCell(RuntimeString& cell, MemoryRegion& region, uint32_t limit) {
   if (!cell.isInline()) releaseString(cell, region, limit);
   cell = RuntimeString();
}

void BlockPartitionStringManager::assign(RuntimeString& cell, const RuntimeString& value, MemoryRegion& region,
   StringAllocationMode mode, uint32_t limit) {
   // The value may be the cell's own string: copy it before its bytes are released.
   if (!value.isInline()) {
      // Assigning a shared string to its own cell takes its count from 1 to 2 and back to 1, so
      // the bytes survive. If the allocation throws, the cell still holds its old string.
      RuntimeString copy;
      allocateString(copy, value, region, mode, limit);
      if (!cell.isInline()) releaseString(cell, region, limit);
      cell = copy;
      return;
   }
   RuntimeString inlineValue = value;
   if (!cell.isInline()) releaseString(cell, region, limit);
   cell = inlineValue;
}

// Frees chunks and shared strings whatever their counts, without touching cells. Individual
// strings within the limit are recorded in neither structure and must be released through their
// cells.
void BlockPartitionStringManager::releaseAll(MemoryRegion& region) {
   freeChunks(region);
   if (!dedupMap) return;
   for (uint64_t b = 0; b < dedupMap->bucketCount; ++b)
      for (Node* node = dedupMap->buckets[b]; node;) {
         Node* next = node->next;
         region.deallocateLocked(const_cast<char*>(node->value.data()), node->value.length());
         region.deallocateLocked(node, sizeof(Node));
         node = next;
      }
   region.deallocateLocked(dedupMap->buckets, dedupMap->bucketCount * sizeof(Node*));
   region.deallocateLocked(dedupMap, sizeof(DedupMap));
   dedupMap = nullptr;
}

// Inline strings and those above the limit do not live in chunks and stay as they are. The old
// bytes are not released here but with their chunk, so the cell must not already own an individual
// copy.
void BlockPartitionStringManager::copyOutOfChunks(RuntimeString& cell, MemoryRegion& region, uint32_t limit) {
   uint32_t length = cell.length();
   if (length <= RuntimeString::maxInlineLength || length > limit) return;
   RuntimeString copy;
   allocateString(copy, cell, region, StringAllocationMode::Individual, limit);
   cell = copy;
}

// Looks up by content, and gives 0 for a string that is not in the map.
uint32_t BlockPartitionStringManager::sharedCount(const RuntimeString& value) const noexcept {
   const Node* node = find(dedupMap, value);
   return node ? node->count : 0;
}

}
