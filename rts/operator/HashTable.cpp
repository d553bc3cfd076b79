// The run-time hash table itself: construction, entry chunks, chained insertion with tag bits,
// directory growth, reservation, the distinct-count sketch and the release of its memory.
#include "rts/operator/HashTable.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace norda {

// The key probe reads the query resources, the directory and its shift where they lie.
static_assert(offsetof(HashTable, queryResources) == HashTableKeyProbe::resourcesOffset && offsetof(HashTable, directory) == HashTableKeyProbe::directoryOffset &&
              offsetof(HashTable, shift) == HashTableKeyProbe::shiftOffset);
static_assert(HashTable::markerShift == 48 && HashTable::markerMask == 0x0000FFFFFFFFFFFF && sizeof(HashTable::Entry) == 16);

Setting<bool> logHashtableSizes(SettingOptions::Public | SettingOptions::Mutable, "log_hashtable_sizes",
   "Log sizes of hashtables", false);

namespace {

constexpr uint64_t initialDirectorySize = 256;
// From this size on a directory a parallel caller asks for is zeroed side by side, in stretches of the second.
constexpr uint64_t sideBySideZeroingBytes = uint64_t{2} << 20;
constexpr uint64_t zeroingStretchBytes = uint64_t{256} << 10;
constexpr uint64_t initialShift = 56;
constexpr uint64_t initialFlushThreshold = 127;
constexpr uint64_t minimumChunkEntries = 1024;
// A chunk from this size on is a multiple of largeChunkBytes: past the region's large-block size it is mapped with large
// pages, whose faults are few where small pages fault one by one as the entries are written (the tables of a grouping
// into millions of groups spent a fifth of their time there), and chunks of one size find the mappings earlier
// tables gave back.
constexpr uint64_t largeChunkFrom = uint64_t{2} << 20;
constexpr uint64_t largeChunkBytes = uint64_t{16} << 20;
constexpr uint64_t partitionArrayBytes = HashTable::partitionCount * sizeof(void*);

unsigned checkedExtraListCount(unsigned extraListCount) {
   if (extraListCount > HashTable::maxExtraListCount)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("rts/operator/HashTable", "a hash table holds at most {0} extra lists, not {1}",
                                                        HashTable::maxExtraListCount, extraListCount));
   return extraListCount;
}

void checkReservation(uint64_t entries) {
   if (entries > HashTable::maxReservedEntries) throw RuntimeException::makeUnableToAllocateMemoryException();
}

}

HashTable::HashTable(QueryResources& resources, unsigned extraListCount, bool lockedAllocation) noexcept
   : queryResources(&resources), directory(nullptr), directorySize(0), shift(0), chunkList(nullptr),
     chunkCursor(nullptr), chunkRemaining(0), entryCount(0), capacity(0), memoryRegion(&resources.memory),
     extraListCount(extraListCount), lockedAllocation(lockedAllocation), partitionHeads(nullptr),
     partitionTails(nullptr), partitionTables(nullptr), flushCount(0), flushThreshold(initialFlushThreshold),
     flushedEntries(0), partitionReserve(0), sketch{}, mergeCallback(), segmentHeads(nullptr), segmentCount(0),
     flushedLists(nullptr), segmentLists(nullptr), preaggregatedRows(0), passThrough(0), windowStart(0) {}

HashTable::HashTable(QueryResources& resources, unsigned extraListCount) : HashTable(resources, extraListCount, false) {}

HashTable::~HashTable() {
   releaseMem();
}

void HashTable::init(HashTable& table, QueryResources& resources, unsigned extraListCount) {
   new (&table) HashTable(resources, checkedExtraListCount(extraListCount), false);
}

void HashTable::initMT(HashTable& table, QueryResources& resources, unsigned extraListCount) {
   new (&table) HashTable(resources, checkedExtraListCount(extraListCount), true);
}

void HashTable::destroy(HashTable& table) {
   table.~HashTable();
}

void* HashTable::allocateMemory(uint64_t size, bool zeroed, bool largeHint) {
   return lockedAllocation ? memoryRegion->allocateLocked(size, zeroed, largeHint)
                           : memoryRegion->allocate(size, zeroed, largeHint);
}

void HashTable::releaseMemory(void* block, uint64_t size) noexcept {
   if (lockedAllocation)
      memoryRegion->deallocateLocked(block, size);
   else
      memoryRegion->deallocate(block, size);
}

void HashTable::freeTableObject(HashTable* table) noexcept {
   table->releaseMem();
   table->~HashTable();
   releaseMemory(table, sizeof(HashTable));
}

void HashTable::releasePartitionLists() noexcept {
   releaseMemory(partitionTails, partitionArrayBytes);
   partitionTails = nullptr;
   releaseMemory(partitionHeads, partitionArrayBytes);
   partitionHeads = nullptr;
   // The blocks themselves lie in the chunks, released or donated with the entries.
   releaseMemory(flushedLists, flushedListBytes);
   flushedLists = nullptr;
}

void HashTable::releaseMem() noexcept {
   releaseSegments();
   releasePartitionLists();
   if (partitionTables) {
      for (unsigned i = 0; i < partitionCount; ++i)
         if (partitionTables[i]) freeTableObject(partitionTables[i]);
      releaseMemory(partitionTables, partitionArrayBytes);
      partitionTables = nullptr;
   }
   releaseMemory(directory, (directorySize + extraListCount) * sizeof(uint64_t));
   directory = nullptr;
   while (chunkList) {
      Chunk* next = chunkList->chunkNext;
      releaseMemory(chunkList, chunkList->chunkSize);
      chunkList = next;
   }
   chunkCursor = nullptr;
   chunkRemaining = 0;
}

void HashTable::reset() {
   releaseMem();
   directorySize = initialDirectorySize;
   shift = initialShift;
   capacity = initialDirectorySize / 2;
   entryCount = 0;
   directory = static_cast<uint64_t*>(allocateMemory((initialDirectorySize + extraListCount) * sizeof(uint64_t), true, true));
}

uint64_t HashTable::getMemoryConsumption() const noexcept {
   uint64_t bytes = 0;
   if (partitionHeads) bytes += partitionArrayBytes;
   if (partitionTails) bytes += partitionArrayBytes;
   if (flushedLists) bytes += flushedListBytes;
   if (partitionTables) {
      bytes += partitionArrayBytes;
      for (unsigned i = 0; i < partitionCount; ++i)
         if (partitionTables[i]) bytes += sizeof(HashTable);
   }
   if (directory) bytes += (directorySize + extraListCount) * sizeof(uint64_t);
   for (const Chunk* chunk = chunkList; chunk; chunk = chunk->chunkNext) bytes += chunk->chunkSize;
   return bytes;
}

uint64_t HashTable::chunkBytes(uint64_t stride) const noexcept {
   const uint64_t bytes = stride * std::max(minimumChunkEntries, (entryCount + flushedEntries) / 2);
   // A whole number of large chunks: the kept mappings are taken by their exact size, and the chunks of a worker
   // that has met more than a million entries, sized by its count, would otherwise be fresh mappings every run.
   return bytes < largeChunkFrom ? bytes : (bytes + largeChunkBytes - 1) / largeChunkBytes * largeChunkBytes;
}

uint8_t* HashTable::carve(uint64_t size, uint64_t align, uint64_t chunkSize) {
   uint64_t padding = -reinterpret_cast<uintptr_t>(chunkCursor) & (align - 1);
   if (chunkRemaining < padding + size) {
      auto* chunk = static_cast<Chunk*>(allocateMemory(chunkSize, false, true));
      chunk->chunkNext = chunkList;
      chunk->chunkSize = chunkSize;
      chunkList = chunk;
      chunkCursor = reinterpret_cast<uint8_t*>(chunk + 1);
      chunkRemaining = chunkSize - sizeof(Chunk);
      padding = 0;
   }
   uint8_t* carved = chunkCursor + padding;
   chunkCursor = carved + size;
   chunkRemaining -= padding + size;
   return carved;
}

HashTable::Entry* HashTable::carveEntry(uint32_t size) {
   uint64_t stride = uint64_t{size} + sizeof(Entry);
   stride += stride & 1;
   return reinterpret_cast<Entry*>(carve(stride, 2, chunkBytes(stride)));
}

HashTable::Entry* HashTable::allocateEntry(uint32_t size) {
   Entry* entry = carveEntry(size);
   ++entryCount;
   return entry;
}

void HashTable::link(Entry* entry) noexcept {
   uint64_t& slot = directory[entry->hash >> shift];
   entry->next = reinterpret_cast<Entry*>(slot & markerMask);
   slot = reinterpret_cast<uint64_t>(entry) | (slot & markerBits) | tagOf(entry->hash);
}

void* HashTable::storeInputTuple(uint64_t hash, uint32_t size) {
   if (entryCount == capacity) grow();
   Entry* entry = allocateEntry(size);
   entry->hash = hash;
   link(entry);
   return entry->payload();
}

void HashTable::insert(Entry* entry) {
   if (entryCount == capacity) grow();
   ++entryCount;
   link(entry);
}

void HashTable::grow() {
   uint64_t newSize = 2 * directorySize;
   // Not zeroed: every slot is written below, and written without being read first. A fresh mapping read before
   // it is written maps the shared zero page and then copies it on the write, which flushes the translations of
   // every core that runs the query's workers; a directory grown while others grow theirs waited on those flushes.
   auto* grown = static_cast<uint64_t*>(allocateMemory((newSize + extraListCount) * sizeof(uint64_t), false, true));
   const uint64_t splitBit = shift - 1;
   const uint64_t tagShift = shift - 5;
   for (uint64_t i = 0; i < directorySize; ++i) {
      uint64_t halves[2] = {0, 0};
      for (auto* entry = reinterpret_cast<Entry*>(directory[i] & markerMask); entry;) {
         Entry* next = entry->next;
         uint64_t& word = halves[(entry->hash >> splitBit) & 1];
         entry->next = reinterpret_cast<Entry*>(word & markerMask);
         word = reinterpret_cast<uint64_t>(entry) | (word & markerBits) |
            (uint64_t{1} << (markerShift + ((entry->hash >> tagShift) & 15)));
         entry = next;
      }
      grown[2 * i] = halves[0];
      grown[2 * i + 1] = halves[1];
   }
   std::copy(directory + directorySize, directory + directorySize + extraListCount, grown + newSize);
   releaseMemory(directory, (directorySize + extraListCount) * sizeof(uint64_t));
   directory = grown;
   capacity = directorySize;
   directorySize = newSize;
   shift -= 1;
}

void HashTable::replaceDirectory(uint64_t entries, bool sideBySide) {
   checkReservation(entries);
   uint64_t size = directorySize;
   do size *= 2;
   while (size / 2 < entries);
   const uint64_t bytes = (size + extraListCount) * sizeof(uint64_t);
   // A directory from a mapping another table gave back holds its old words; one thread would clear
   // it at a few tens of gigabytes a second while the others wait for the merge.
   sideBySide = sideBySide && bytes >= sideBySideZeroingBytes;
   // Cleared here rather than by the region, which leaves a fresh mapping as the system gave it: links read each
   // slot before they write it, and a read of a page not yet written maps the shared zero page, whose copy on the
   // write then flushes every worker's translations.
   auto* replacement = static_cast<uint64_t*>(allocateMemory(bytes, false, true));
   if (!sideBySide) {
      std::memset(replacement, 0, bytes);
   } else {
      const uint64_t stretches = (bytes + zeroingStretchBytes - 1) / zeroingStretchBytes;
      try {
         parallelFor(
            false,
            [&](uint64_t begin, uint64_t end, unsigned) {
               auto* first = reinterpret_cast<std::byte*>(replacement) + begin * zeroingStretchBytes;
               std::memset(first, 0, std::min(end * zeroingStretchBytes, bytes) - begin * zeroingStretchBytes);
            },
            0, stretches, 1, *queryResources, "ht-zero-directory");
      } catch (...) {
         releaseMemory(replacement, bytes);
         throw;
      }
   }
   releaseMemory(directory, (directorySize + extraListCount) * sizeof(uint64_t));
   directory = replacement;
   shift -= std::countr_zero(size) - std::countr_zero(directorySize);
   directorySize = size;
   capacity = size / 2;
}

void HashTable::reserve(uint64_t n) {
   reserveDirectory(n, false);
}

void HashTable::reserveDirectory(uint64_t n, bool sideBySide) {
   checkReservation(n);
   if (entryCount != 0) {
      while (capacity < n) grow();
      return;
   }
   if (capacity < n) replaceDirectory(n, sideBySide);
}

uint64_t HashTable::rawUniqueEstimate() const noexcept {
   unsigned smallest = 0, largest = 0;
   uint64_t sum = 0;
   for (unsigned i = 0; i < 64; ++i) {
      sum += std::countr_one(static_cast<uint32_t>(sketch[i]));
      if (sketch[i] < sketch[smallest]) smallest = i;
      if (sketch[i] > sketch[largest]) largest = i;
   }
   sum -= std::countr_one(static_cast<uint32_t>(sketch[smallest]));
   sum -= std::countr_one(static_cast<uint32_t>(sketch[largest]));
   return static_cast<uint64_t>(std::exp2(static_cast<double>(sum) / 62) * 64 / 0.77351);
}

uint64_t HashTable::sizeForEstimate(uint64_t entries, uint64_t estimate) noexcept {
   return std::min(entries, std::max<uint64_t>(1024, static_cast<uint64_t>(1.5 * static_cast<double>(estimate))));
}

uint64_t HashTable::estimateUniqueCount() const noexcept {
   return std::max<uint64_t>(rawUniqueEstimate(), 1);
}

void HashTable::combineSketches(HashTable* other) noexcept {
   for (unsigned i = 0; i < 64; ++i) sketch[i] |= other->sketch[i];
}

static_assert(sizeof(HashTable::Entry) == 16 && alignof(HashTable::Entry) == 2);
static_assert(sizeof(HashTable::Chunk) == 16);
static_assert(offsetof(HashTable, queryResources) == 0 && offsetof(HashTable, directory) == 8 &&
   offsetof(HashTable, directorySize) == 16 && offsetof(HashTable, shift) == 24 &&
   offsetof(HashTable, chunkList) == 32 && offsetof(HashTable, chunkCursor) == 40 &&
   offsetof(HashTable, chunkRemaining) == 48 && offsetof(HashTable, entryCount) == 56 &&
   offsetof(HashTable, capacity) == 64 && offsetof(HashTable, memoryRegion) == 72 &&
   offsetof(HashTable, extraListCount) == 80 && offsetof(HashTable, lockedAllocation) == 84 &&
   offsetof(HashTable, partitionHeads) == 88 && offsetof(HashTable, partitionTails) == 96 &&
   offsetof(HashTable, partitionTables) == 104 && offsetof(HashTable, flushCount) == 112 &&
   offsetof(HashTable, flushThreshold) == 120 && offsetof(HashTable, flushedEntries) == 128 &&
   offsetof(HashTable, partitionReserve) == 136 && offsetof(HashTable, sketch) == 144 &&
   offsetof(HashTable, mergeCallback) == 656 && offsetof(HashTable, preaggregatedRows) == 696 &&
   offsetof(HashTable, passThrough) == 704);
static_assert(sizeof(HashTable) == 720 && alignof(HashTable) == 8);

}
