// Partitioned aggregation on the run-time hash table: thread-local tables flushed into 512
// partition lists, the exchange that joins every thread's lists in the shared table, and the
// partition tables built from them by a merge callback of generated code, and gathered back into lists under new
// hashes.
#include "rts/operator/HashTable.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <vector>

namespace norda {

namespace {

using Entry = HashTable::Entry;

constexpr uint64_t partitionArrayBytes = HashTable::partitionCount * sizeof(void*);
constexpr uint64_t pairwiseBatch = 2048;
// The partition lists a pairwise merge walks side by side.
constexpr uint64_t pairwiseLists = 16;
constexpr uint64_t inlineCollectedTables = 512;
// The entries a thread-local table holds between flushes while its keys keep coming new: with their directory they
// stay in a core's second-level cache.
constexpr uint64_t cachedFlushEntries = 2048;
// A pass area is a page: a worker that passes its rows on keeps 512 of them open, one per partition. Entries
// larger than a quarter of it are carved from the chunks as they come.
constexpr uint64_t passAreaBytes = 4096;
constexpr uint64_t largestPassedStride = passAreaBytes / 4;
constexpr uint64_t passPrefetchBytes = 128;

// The entries a thread-local table may hold before its next flush, decided every 64 flushes from the estimate of
// the keys it has flushed and the entries it has flushed. Flushes whose keys were nearly all new to the table (keys
// in the input's order, each met in one stretch of rows) would combine no more in a table as large as the
// estimate, which would outgrow the core's caches and make each flush wait on its entries: such a table stays
// small while its keys keep coming new. Else it may hold twice the estimate: few keys (a count(DISTINCT) over a
// thousand values) then all stay in the table and it flushes no more, where a threshold at an estimate that falls
// a little short of their count flushed every few thousand rows and met every key anew after each flush.
uint64_t nextFlushThreshold(uint64_t estimate, uint64_t flushedEntries) noexcept {
   if (4 * estimate >= 3 * flushedEntries || 2 * estimate > HashTable::largestFlushThreshold) return std::min(estimate, cachedFlushEntries);
   return 2 * estimate;
}

// The thread-local tables of an exchange: room for 512 in place, more in the query's region.
class CollectedTables {
   public:
   explicit CollectedTables(MemoryRegion& region) : region(region) {}
   ~CollectedTables() {
      if (tables != inlineTables) region.deallocateLocked(tables, room * sizeof(HashTable*));
   }
   CollectedTables(const CollectedTables&) = delete;
   CollectedTables& operator=(const CollectedTables&) = delete;

   void add(HashTable* table) {
      if (count == room) {
         auto* larger = static_cast<HashTable**>(region.allocateLocked(2 * room * sizeof(HashTable*), false, false));
         std::copy(tables, tables + count, larger);
         if (tables != inlineTables) region.deallocateLocked(tables, room * sizeof(HashTable*));
         tables = larger;
         room *= 2;
      }
      tables[count++] = table;
   }
   HashTable& operator[](uint64_t i) const noexcept { return *tables[i]; }
   uint64_t size() const noexcept { return count; }

   private:
   MemoryRegion& region;
   HashTable* inlineTables[inlineCollectedTables];
   HashTable** tables = inlineTables;
   uint64_t room = inlineCollectedTables;
   uint64_t count = 0;
};

}

uint64_t HashTable::partitionGrain(uint64_t n) noexcept {
   uint64_t perList = n / 128;
   if (perList == 0) return partitionCount;
   if (perList > grainSize) return 1;
   return std::min<uint64_t>(partitionCount, grainSize / perList);
}

uint64_t HashTable::computePartitionReserve() const noexcept {
   return sizeForEstimate(flushedEntries >> 9, rawUniqueEstimate() >> 9);
}

void HashTable::ensurePartitionLists() {
   if (!partitionHeads) partitionHeads = static_cast<Entry**>(allocateMemory(partitionArrayBytes, true, false));
   if (!partitionTails) partitionTails = static_cast<Entry**>(allocateMemory(partitionArrayBytes, true, false));
}

void HashTable::ensurePartitionTables() {
   if (!partitionTables) partitionTables = static_cast<HashTable**>(allocateMemory(partitionArrayBytes, true, false));
}

void* HashTable::storeInputTuplePartitioned(uint64_t hash, uint32_t size) {
   void* payload = storeInputTuple(hash, size);
   if (flushThreshold < entryCount) flushPartitions();
   return payload;
}

void HashTable::appendToPartition(Entry** heads, Entry** tails, FlushedList* lists, Entry* entry) {
   const uint64_t hash = entry->hash;
   addToSketch(hash);
   const unsigned partition = hash & (partitionCount - 1);
   // Appended: a list holds its entries in the order of their flushes, so that the merge meets a key's first entry
   // first and keeps it, as it keeps the first of values that are equal but print differently (1 mon and 30 days, 0
   // and -0). A tail is an entry of this flush or of the last ones, mostly in cache. An entry is recorded behind the
   // others when the list is theirs: begun anew (dropping the blocks of the entries it held before) or ending in the
   // entry recorded last, which holds while the list has a cursor (a join into the list takes its blocks away), so
   // the block's last entry is not read back from a line that may have left the caches. A list joined into stays
   // unrecorded.
   FlushedList& list = lists[partition];
   entry->next = nullptr;
   if (!heads[partition]) {
      heads[partition] = entry;
      list = {};
      recordFlushed(list, entry);
   } else {
      if (list.cursor) recordFlushed(list, entry);
      tails[partition]->next = entry;
   }
   tails[partition] = entry;
}

void HashTable::ensureFlushedLists() {
   ensurePartitionLists();
   if (!flushedLists) flushedLists = static_cast<FlushedList*>(allocateMemory(flushedListBytes, true, false));
}

void HashTable::flushPartitions() {
   ensureFlushedLists();
   flushCount += 1;
   flushedEntries += entryCount;
   // In locals: the stores into entries and slots might alias the members, which were otherwise reloaded per entry.
   uint64_t* const slots = directory;
   const uint64_t slotCount = directorySize;
   Entry** const heads = partitionHeads;
   Entry** const tails = partitionTails;
   FlushedList* const lists = flushedLists;
   for (uint64_t i = 0; i < slotCount; ++i) {
      const uint64_t word = slots[i];
      if (!word) continue;
      slots[i] = 0;
      for (auto* entry = reinterpret_cast<Entry*>(word & markerMask); entry;) {
         Entry* next = entry->next;
         appendToPartition(heads, tails, lists, entry);
         entry = next;
      }
   }
   entryCount = 0;
   if ((flushCount & 63) == 63) decidePreaggregation();
}

bool HashTable::preaggregationPays(uint64_t rows, uint64_t entries, uint64_t estimate, uint64_t flushedEntries) noexcept {
   // Keys that repeat over the table's input make its threshold grow to hold them, which may fold what a small
   // table could not: it is given the chance, unless they are too many for a table to hold.
   if (4 * estimate < 3 * flushedEntries && 2 * estimate <= largestFlushThreshold) return true;
   // A row folded into a group saves its entry and that entry's merge, which cost more than the lookup of a row
   // that finds nothing: looking up pays while a third of the rows or more find their group.
   return 2 * rows >= 3 * entries;
}

void HashTable::decidePreaggregation() {
   const uint64_t estimate = estimateUniqueCount();
   flushThreshold = nextFlushThreshold(estimate, flushedEntries);
   if (!preaggregationPays(preaggregatedRows, flushedEntries - windowStart, estimate, flushedEntries)) passThrough = passThroughRows;
   preaggregatedRows = 0;
   windowStart = flushedEntries;
}

void HashTable::resetPreaggregationWindow() noexcept {
   preaggregatedRows = 0;
   passThrough = 0;
   windowStart = flushedEntries;
}

HashTable::Entry* HashTable::carvePassedEntry(uint32_t size, unsigned partition) {
   uint64_t stride = uint64_t{size} + sizeof(Entry);
   stride += stride & 1;
   if (stride > largestPassedStride) [[unlikely]]
      return carveEntry(size);
   PassArea& area = passAreas()[partition];
   if (static_cast<uint64_t>(area.end - area.cursor) < stride) {
      // The rest of the area is abandoned, as a chunk's rest is.
      area.cursor = carve(passAreaBytes, 8, chunkBytes(stride));
      area.end = area.cursor + passAreaBytes;
   }
   auto* entry = reinterpret_cast<Entry*>(area.cursor);
   area.cursor += stride;
   // The area's next lines, which its next entries fill some hundred rows later: written without this, each line's
   // first store waited for the line to come from memory.
   __builtin_prefetch(area.cursor + passPrefetchBytes, 1);
   return entry;
}

void* HashTable::storeInputTupleIntoPartition(uint64_t hash, uint32_t size) {
   // The flush that stopped preaggregation made the partition arrays; a caller that sets passThrough itself gets
   // them here.
   if (!flushedLists || !partitionHeads || !partitionTails) [[unlikely]]
      ensureFlushedLists();
   Entry* entry = carvePassedEntry(size, hash & (partitionCount - 1));
   entry->hash = hash;
   appendToPartition(partitionHeads, partitionTails, flushedLists, entry);
   ++flushedEntries;
   // The pass ends: the next rows are looked up again, and the window after it measures anew.
   if (passThrough != 0 && --passThrough == 0) resetPreaggregationWindow();
   return entry->payload();
}

void HashTable::joinPartitionLists(const HashTable& other) noexcept {
   // Behind this table's lists: the entries of before the exchange, the first input of a set operation among
   // them, come first to the merge. A joined list no longer ends in the entry its flushes recorded last: it loses
   // its blocks, and later flushes leave it unrecorded.
   for (unsigned i = 0; i < partitionCount; ++i) {
      Entry* head = other.partitionHeads[i];
      if (!head) continue;
      if (partitionHeads[i]) partitionTails[i]->next = head;
      else partitionHeads[i] = head;
      partitionTails[i] = other.partitionTails[i];
      if (flushedLists) flushedLists[i] = {};
   }
}

void HashTable::exchangePartitions(ThreadStateContainer* container, uint64_t tableOffset, uint64_t flagOffset,
   MergeCallback callback) {
   mergeCallback = callback;
   lockedAllocation = true;
   CollectedTables locals(*memoryRegion);
   if (container) {
      for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot) {
         auto* state = static_cast<uint8_t*>(ThreadStateContainer::accessThreadState(container, slot));
         if (state[flagOffset]) locals.add(reinterpret_cast<HashTable*>(state + tableOffset));
      }
   } else {
      flushPartitions();
   }
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned) {
         for (uint64_t i = begin; i < end; ++i) locals[i].flushPartitions();
      },
      0, locals.size(), 1, *queryResources, "ht-flush-partitions");
   // Counted after the last flush, which may hold most of a table's entries once its threshold has grown.
   for (uint64_t i = 0; i < locals.size(); ++i) flushedEntries += locals[i].flushedEntries;
   for (uint64_t i = 0; i < locals.size(); ++i) combineSketches(&locals[i]);
   if (logHashtableSizes.get()) {
      logging::Log log(logging::Level::trace, "hashtable_size");
      if (log.active) {
         JSONWriter& writer = log.writer();
         uint64_t total = 0;
         writer.objectEntry("preaggregation");
         logging::beginArray(log);
         for (uint64_t i = 0; i < locals.size(); ++i) {
            logging::beginObject(log);
            writer.objectEntry("estimated_unique_count");
            writer.uintValue(locals[i].estimateUniqueCount());
            writer.objectEntry("entries");
            writer.uintValue(locals[i].flushedEntries);
            logging::endObject(log);
            total += locals[i].flushedEntries;
         }
         logging::endArray(log);
         writer.objectEntry("total_estimated_unique_count");
         writer.uintValue(estimateUniqueCount());
         writer.objectEntry("total_entries");
         writer.uintValue(total);
      }
   }
   ensurePartitionLists();
   beginSegments(locals.size());
   for (uint64_t i = 0; i < locals.size(); ++i) {
      HashTable& local = locals[i];
      recordSegments(local, i + 1);
      if (local.partitionHeads) joinPartitionLists(local);
      local.donateDataChunks(*this);
      local.releasePartitionLists();
      local.flushedEntries = 0;
      local.flushCount = 0;
      local.resetPreaggregationWindow();
   }
   // A table that stored its own rows (a serial input) starts its next input looking rows up.
   resetPreaggregationWindow();
   ensurePartitionTables();
}

HashTable* HashTable::createUninitializedHT(unsigned partition) {
   void* memory = allocateMemory(sizeof(HashTable), false, false);
   auto* table = new (memory) HashTable(*queryResources, 0, true);
   partitionTables[partition] = table;
   return table;
}

HashTable* HashTable::createHT(unsigned partition) {
   HashTable* table = createUninitializedHT(partition);
   table->reset();
   return table;
}

HashTable* HashTable::getOrBuildPartitionedHashTable(void* context, unsigned partition) {
   if (HashTable* existing = partitionTables[partition]) return existing;
   if (!partitionHeads[partition]) return nullptr;
   HashTable* table = createHT(partition);
   // Workers of one scan may compute the cached reserve at once; they store the same value.
   std::atomic_ref<uint64_t> cachedReserve(partitionReserve);
   uint64_t reserved = cachedReserve.load(std::memory_order_relaxed);
   if (reserved == 0) {
      reserved = computePartitionReserve();
      cachedReserve.store(reserved, std::memory_order_relaxed);
   }
   table->reserve(reserved);
   mergeAlongSegments(context, table, partition);
   return table;
}

void HashTable::finishPartitions(void* context, bool mergeGlobal, bool parallel) {
   ensurePartitionTables();
   const uint64_t reserved = computePartitionReserve();
   std::atomic<uint64_t> total{0};
   {
      LambdaProgressTracking::WorkTrackingGuard tracking =
         LambdaProgressTracking::track(!parallel, *queryResources, mergeCallback, partitionCount, "ht-finish-partitions");
      auto build = [&](uint64_t begin, uint64_t end, unsigned slot) {
         uint64_t sum = 0;
         for (uint64_t i = begin; i < end; ++i) {
            if (!partitionHeads[i]) continue;
            // A table left by an earlier build (before a repartition) gives way to the new one.
            if (partitionTables[i]) {
               freeTableObject(partitionTables[i]);
               partitionTables[i] = nullptr;
            }
            HashTable* table = createHT(static_cast<unsigned>(i));
            table->reserve(reserved);
            {
               LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, 1);
               mergeAlongSegments(context, table, static_cast<unsigned>(i));
            }
            sum += table->entryCount;
            partitionHeads[i] = nullptr;
            partitionTails[i] = nullptr;
         }
         total += sum;
      };
      if (parallel)
         parallelFor(false, build, 0, partitionCount, partitionGrain(flushedEntries), *queryResources,
            "ht-combine-partitions");
      else
         build(0, partitionCount, 0);
   }
   // The lists are gone into the partition tables.
   releaseSegments();
   if (!mergeGlobal) return;
   reserveDirectory(sizeForEstimate(total, estimateUniqueCount()), context != nullptr);
   auto mergeIntoDirectory = [&](uint64_t begin, uint64_t end, unsigned) {
      for (uint64_t i = begin; i < end; ++i) {
         HashTable* table = partitionTables[i];
         if (!table) continue;
         for (uint64_t s = 0; s < table->directorySize; ++s) {
            for (auto* entry = reinterpret_cast<Entry*>(table->directory[s] & markerMask); entry;) {
               Entry* next = entry->next;
               std::atomic_ref<uint64_t> slot(directory[entry->hash >> shift]);
               uint64_t seen = slot.load();
               do entry->next = reinterpret_cast<Entry*>(seen & markerMask);
               while (!slot.compare_exchange_weak(seen,
                  reinterpret_cast<uint64_t>(entry) | (seen & markerBits) | tagOf(entry->hash)));
               entry = next;
            }
         }
      }
   };
   if (context)
      parallelFor(false, mergeIntoDirectory, 0, partitionCount, partitionGrain(total), *queryResources, "ht-merge-global");
   else
      mergeIntoDirectory(0, partitionCount, 0);
}

void HashTable::repartition(void* context, ScanLambda rehash) {
   ensurePartitionTables();
   const uint64_t reserved = computePartitionReserve();
   // The entries before their merge: a bound of what the tables hold once built.
   const uint64_t entries = flushedEntries;
   const uint64_t perPartition = entries >> 9;
   LambdaProgressTracking::WorkTrackingGuard mergerTracking =
      LambdaProgressTracking::trackMT(*queryResources, mergeCallback, partitionCount, "ht-repartition-merger");
   LambdaProgressTracking::WorkTrackingGuard rehashTracking = rehash
      ? LambdaProgressTracking::trackMT(*queryResources, rehash, entries, "ht-repartition-rehash")
      : LambdaProgressTracking::WorkTrackingGuard();
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         // The first table of a piece collects the piece's entries: no other piece touches its lists, and no table
         // object is made for a piece without entries.
         HashTable* collector = nullptr;
         for (uint64_t i = begin; i < end; ++i) {
            HashTable* table = partitionTables[i];
            // A list beside a table that holds entries was merged into it on demand; beside an empty one (left by
            // an earlier repartition) it is the partition's content.
            if (partitionHeads[i] && !(table && table->entryCount > 0)) {
               if (table) freeTableObject(table);
               table = createHT(static_cast<unsigned>(i));
               table->reserve(reserved);
               LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(mergerTracking, slot, 1);
               mergeAlongSegments(context, table, static_cast<unsigned>(i));
            }
            partitionHeads[i] = nullptr;
            partitionTails[i] = nullptr;
            if (!table || table->entryCount == 0) continue;
            if (rehash) {
               // While the partition's entries are still in the caches from their merge.
               LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(rehashTracking, slot, perPartition);
               rehash(context, nullptr, table, 0, static_cast<int64_t>(table->directorySize));
            }
            if (!collector) {
               collector = table;
               collector->ensurePartitionLists();
            }
            Entry** const heads = collector->partitionHeads;
            Entry** const tails = collector->partitionTails;
            for (uint64_t s = 0; s < table->directorySize; ++s) {
               for (auto* entry = reinterpret_cast<Entry*>(table->directory[s] & markerMask); entry;) {
                  Entry* next = entry->next;
                  const unsigned partition = entry->hash & (partitionCount - 1);
                  entry->next = heads[partition];
                  if (!heads[partition]) tails[partition] = entry;
                  heads[partition] = entry;
                  ++collector->flushedEntries;
                  entry = next;
               }
               table->directory[s] = 0;
            }
            table->entryCount = 0;
         }
      },
      0, partitionCount, partitionGrain(entries), *queryResources, "ht-repartition");
   // The lists are gone into the partition tables and back.
   releaseSegments();
   ensurePartitionLists();
   for (unsigned i = 0; i < partitionCount; ++i) {
      HashTable* table = partitionTables[i];
      if (!table) continue;
      if (table->partitionHeads) {
         joinPartitionLists(*table);
         table->releasePartitionLists();
      }
      // Entries the merge callback stored into the table's own chunks.
      table->donateDataChunks(*this);
      table->flushedEntries = 0;
      table->flushCount = 0;
   }
}

void HashTable::mergePartitionsPairwise(void* context, HashTable& other, PairwiseLambda lambda) {
   LambdaProgressTracking::WorkTrackingGuard mergerTracking = LambdaProgressTracking::trackMT(
      *queryResources, other.mergeCallback, partitionCount, "ht-merge-partition-pairwise-merger");
   LambdaProgressTracking::WorkTrackingGuard callbackTracking =
      LambdaProgressTracking::trackMT(*queryResources, lambda, flushedEntries, "ht-merge-partition-pairwise-callback");
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         // The lists' entries lie scattered, and walking one list waits for one entry after the other: the next
         // batches of several lists are gathered side by side, loads in flight at once, and then merged list by
         // list while they are in cache. Each list's entries keep their order.
         std::array<std::vector<Entry*>, pairwiseLists> batches;
         std::array<Entry*, pairwiseLists> cursors;
         std::array<HashTable*, pairwiseLists> partners;
         for (uint64_t first = begin; first < end; first += pairwiseLists) {
            const uint64_t lists = std::min<uint64_t>(pairwiseLists, end - first);
            for (uint64_t k = 0; k < lists; ++k) {
               LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(mergerTracking, slot, 1);
               partners[k] = other.getOrBuildPartitionedHashTable(context, static_cast<unsigned>(first + k));
               cursors[k] = partitionHeads[first + k];
            }
            for (bool pending = true; pending;) {
               pending = false;
               for (uint64_t k = 0; k < lists; ++k) batches[k].clear();
               // A batch ends at pairwiseBatch entries or at its list's end; every next pointer is read before the
               // callback sees its entry.
               for (uint64_t taken = 0, open = lists; open > 0 && taken < pairwiseBatch; ++taken) {
                  open = 0;
                  for (uint64_t k = 0; k < lists; ++k) {
                     Entry* entry = cursors[k];
                     if (!entry) continue;
                     batches[k].push_back(entry);
                     cursors[k] = entry->next;
                     open += cursors[k] != nullptr;
                  }
               }
               for (uint64_t k = 0; k < lists; ++k) {
                  pending |= cursors[k] != nullptr;
                  if (batches[k].empty()) continue;
                  // A batch reports the entries it holds: short lists reported as whole batches made the work look
                  // done long before it was, and the callback was never compiled.
                  LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(callbackTracking, slot, batches[k].size());
                  for (Entry* entry : batches[k]) lambda(entry, partners[k]);
               }
            }
         }
      },
      0, partitionCount, partitionGrain(flushedEntries), *queryResources, "ht-pairwise-merge");
}

}
