// Tests of partitioned aggregation on the run-time hash table: flushing thread-local tables into
// partition lists, the exchange with several workers and with one, building the partition
// tables all at once, with a global directory or on demand, gathering them back into lists under new hashes and pairwise merging
// with its reported work.
#include "rts/operator/HashTable.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/Setting.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/operator/HashTableTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::hashOf;
using test::lookup;
using test::readRow;
using test::Row;
using test::writeRow;

using Entry = HashTable::Entry;

// Counts a row of key in table as the generated preaggregation does: the row found, or a new one.
void aggregateInto(HashTable& table, uint64_t key, uint64_t count = 1) {
   uint64_t hash = hashOf(key);
   for (Entry* entry : lookup(table, hash)) {
      Row row = readRow(entry->payload());
      if (row.key != key) continue;
      row.count += count;
      writeRow(entry->payload(), row);
      return;
   }
   writeRow(table.storeInputTuplePartitioned(hash, sizeof(Row)), Row{key, count, 0});
}

// Counts a row of key as generated code does in a worker's table that may stop preaggregating: while the table passes
// rows through, as a new entry of its own; otherwise counted as looked up and aggregated.
void aggregateOrPass(HashTable& table, uint64_t key) {
   if (table.passThrough) {
      writeRow(table.storeInputTupleIntoPartition(hashOf(key), sizeof(Row)), Row{key, 1, 0});
      return;
   }
   ++table.preaggregatedRows;
   aggregateInto(table, key);
}

// What the partition lists of a table hold: summed counts per key; every entry checked to lie in
// the list of its partition, and every tail to be its list's last entry.
std::map<uint64_t, uint64_t> listedCounts(const HashTable& table) {
   std::map<uint64_t, uint64_t> counts;
   for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
      Entry* last = nullptr;
      for (Entry* entry = table.partitionHeads[i]; entry; entry = entry->next) {
         EXPECT_EQ(entry->hash & 511, i);
         Row row = readRow(entry->payload());
         counts[row.key] += row.count;
         last = entry;
      }
      if (last) {
         EXPECT_EQ(table.partitionTails[i], last) << "partition " << i;
      }
   }
   return counts;
}

// Summed counts per key over all partition tables, each row checked to lie in its partition's table.
std::map<uint64_t, uint64_t> partitionTableCounts(const HashTable& table) {
   std::map<uint64_t, uint64_t> counts;
   for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
      if (!table.partitionTables[i]) continue;
      for (auto [key, count] : test::countsOf(*table.partitionTables[i])) {
         EXPECT_EQ(hashOf(key) & 511, i);
         EXPECT_EQ(counts.count(key), 0u) << "key " << key << " in two partitions";
         counts[key] += count;
      }
   }
   return counts;
}

std::map<uint64_t, uint64_t> expectedCounts(uint64_t rows, uint64_t distinct) {
   std::map<uint64_t, uint64_t> counts;
   for (uint64_t i = 0; i < rows; ++i) ++counts[i % distinct];
   return counts;
}

// A query whose workers preaggregate into their thread-local tables and one shared table.
class Aggregation : public test::HashTableFixture {
   public:
   explicit Aggregation(unsigned workers) : HashTableFixture(workers) {
      before = liveBytes();
      shared.reset();
   }
   ~Aggregation() { shared.releaseMem(); }

   // Rows i % distinct for i in [0, rows), counted by the workers that claim them; switchable tables may pass rows
   // through.
   void preaggregate(uint64_t rows, uint64_t distinct, bool switchable = false) {
      parallelFor(
         false,
         [&](uint64_t begin, uint64_t end, unsigned slot) {
            HashTable& table = localInUse(slot);
            for (uint64_t i = begin; i < end; ++i) {
               if (switchable)
                  aggregateOrPass(table, i % distinct);
               else
                  aggregateInto(table, i % distinct);
            }
            if (table.passThrough != 0) passedThrough = true;
         },
         0, rows, 1000, resources, "test-preaggregate");
   }

   // Entries the flagged thread-local tables hold, flushed or not.
   uint64_t localEntries() {
      uint64_t entries = 0;
      for (uint64_t slot = 0; slot < states()->getSlotCount(); ++slot)
         if (flag(slot)) entries += local(slot).flushedEntries + local(slot).entryCount;
      return entries;
   }

   void exchange() { shared.exchangePartitions(states(), tableOffset, flagOffset, merge.lambda()); }

   // Destroys the thread-local tables and the shared table's contents; the region is as before.
   void releaseAll() {
      for (uint64_t slot = 0; slot < states()->getSlotCount(); ++slot)
         if (flag(slot)) {
            HashTable::destroy(local(slot));
            flag(slot) = 0;
         }
      shared.releaseMem();
      EXPECT_EQ(liveBytes(), before);
   }

   uint64_t before;
   HashTable shared{resources, 0};
   test::AggregatingMerge merge;
   // Whether a worker's table was passing rows through at the end of a piece.
   std::atomic<bool> passedThrough{false};
};

TEST(HashTablePartitionsTest, ExchangeAndFinishCountEveryGroupOnceWithSeveralWorkersAndWithOne) {
   struct Case {
      bool mergeGlobal, parallel;
   };
   constexpr uint64_t rows = 100000, distinct = 3000;
   for (unsigned workers : {1u, 4u})
      for (Case c : {Case{false, false}, Case{false, true}, Case{true, true}, Case{true, false}}) {
         SCOPED_TRACE(testing::Message() << workers << " workers, global " << c.mergeGlobal << ", parallel " << c.parallel);
         auto query = std::make_unique<Aggregation>(workers);
         query->preaggregate(rows, distinct);
         uint64_t entries = query->localEntries();
         query->exchange();
         HashTable& shared = query->shared;
         EXPECT_TRUE(shared.lockedAllocation);
         // The last flush of each thread-local table is counted too.
         EXPECT_EQ(shared.flushedEntries, entries);
         EXPECT_EQ(listedCounts(shared), expectedCounts(rows, distinct));
         for (uint64_t slot = 0; slot < query->states()->getSlotCount(); ++slot) {
            if (!query->flag(slot)) continue;
            HashTable& local = query->local(slot);
            EXPECT_EQ(local.chunkList, nullptr);
            EXPECT_EQ(local.partitionHeads, nullptr);
            EXPECT_EQ(local.flushedEntries, 0u);
            EXPECT_EQ(local.entryCount, 0u);
         }
         ASSERT_NE(shared.partitionTables, nullptr);

         int context = 0;
         shared.finishPartitions(&context, c.mergeGlobal, c.parallel);
         // A global directory takes over the partition tables' chains.
         if (!c.mergeGlobal) {
            EXPECT_EQ(partitionTableCounts(shared), expectedCounts(rows, distinct));
         }
         uint64_t groups = 0;
         for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
            EXPECT_EQ(shared.partitionHeads[i], nullptr);
            if (shared.partitionTables[i]) groups += shared.partitionTables[i]->entryCount;
         }
         EXPECT_EQ(groups, distinct);
         EXPECT_LE(groups, entries);
         if (c.mergeGlobal) {
            EXPECT_EQ(shared.directorySize, 8192u);
            EXPECT_EQ(test::countsOf(shared), expectedCounts(rows, distinct));
            for (uint64_t key = 0; key < distinct; ++key) {
               auto found = lookup(shared, hashOf(key));
               ASSERT_EQ(found.size(), 1u) << "key " << key;
               EXPECT_EQ(readRow(found[0]->payload()).key, key);
            }
         }
         query->releaseAll();
      }
}

TEST(HashTablePartitionsTest, AFailingMergeCallbackReachesTheCallerAndTheTableStaysReleasable) {
   for (bool parallel : {false, true}) {
      auto query = std::make_unique<Aggregation>(4);
      query->preaggregate(20000, 2000);
      query->exchange();
      std::atomic<int> calls{0};
      test::TestFunction<void(void*, HashTable*, Entry**, uint64_t, uint64_t)> failing(
         [&](void* context, HashTable* table, Entry** heads, uint64_t begin, uint64_t end) {
            if (++calls == 100) throw RuntimeException(makeSqlstate("53200"), LocalizedString("test", "out of memory"));
            query->merge.lambda()(context, table, heads, begin, end);
         });
      query->shared.mergeCallback = failing.lambda();
      try {
         query->shared.finishPartitions(nullptr, false, parallel);
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("53200"));
      }
      query->releaseAll();
   }
}

TEST(HashTablePartitionsTest, TheExchangeLogsEachThreadsEntriesAndEstimate) {
   test::LogCapture capture;
   test::ScopedSetting<bool> logging(logHashtableSizes, true);
   auto query = std::make_unique<Aggregation>(4);
   query->preaggregate(20000, 700);
   uint64_t entries = query->localEntries();
   std::vector<uint64_t> perTable;
   for (uint64_t slot = 0; slot < query->states()->getSlotCount(); ++slot)
      if (query->flag(slot)) perTable.push_back(query->local(slot).flushedEntries + query->local(slot).entryCount);
   query->exchange();
   auto record = capture.only("hashtable_size");
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("total_entries").readInt(), static_cast<int64_t>(entries));
   EXPECT_EQ(value.findChild("total_estimated_unique_count").readInt(),
      static_cast<int64_t>(query->shared.estimateUniqueCount()));
   std::vector<uint64_t> logged;
   value.findChild("preaggregation").iterateChildren([&](JSONNode& table) {
      logged.push_back(static_cast<uint64_t>(table.findChild("entries").readInt()));
      EXPECT_GE(table.findChild("estimated_unique_count").readInt(), 1);
   });
   EXPECT_EQ(logged, perTable);
   query->releaseAll();
}

TEST(HashTablePartitionsTest, TheLocalThresholdFlushesAtTheHundredTwentyEighthEntry) {
   test::HashTableFixture fixture(1);
   HashTable table(fixture.resources, 0);
   table.reset();
   for (uint64_t key = 0; key < 127; ++key) aggregateInto(table, key);
   EXPECT_EQ(table.flushCount, 0u);
   EXPECT_EQ(table.entryCount, 127u);
   aggregateInto(table, 127);
   EXPECT_EQ(table.flushCount, 1u);
   EXPECT_EQ(table.entryCount, 0u);
   EXPECT_EQ(table.flushedEntries, 128u);
   EXPECT_EQ(table.directorySize, 256u);
   for (uint64_t s = 0; s < table.directorySize; ++s) EXPECT_EQ(table.directory[s], 0u);
   EXPECT_EQ(listedCounts(table), expectedCounts(128, 128));
}

// The 63rd flush sets the threshold from the estimate of the keys flushed: twice the estimate when the flushes met
// their keys again, so that a table that meets no more keys than that holds them all and flushes no more, at most
// 2048 when nearly every key was new (keys in the input's order), where a larger table would combine nothing more.
// Whatever the threshold, every row is counted once.
TEST(HashTablePartitionsTest, TheThresholdFollowsTheEstimateUnlessTheFlushesKeptMeetingNewKeys) {
   struct Case {
      const char* name;
      uint64_t distinct;  // the rows are i % distinct, in that order
      uint64_t least, most;
   };
   const Case cases[] = {
      {"keys met again in every flush", 1000, 1200, 3000},
      {"keys met again every few flushes", 3000, 3600, 9000},
      {"every key new", ~uint64_t{0}, 2048, 2048},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      test::HashTableFixture fixture(1);
      HashTable table(fixture.resources, 0);
      table.reset();
      uint64_t rows = 0;
      for (; table.flushCount < 63; ++rows) aggregateInto(table, rows % c.distinct);
      EXPECT_EQ(table.flushedEntries, 63u * 128);
      EXPECT_GE(table.flushThreshold, c.least);
      EXPECT_LE(table.flushThreshold, c.most);
      const bool keysMetAgain = c.distinct != ~uint64_t{0};
      if (keysMetAgain) {
         EXPECT_EQ(table.flushThreshold, 2 * table.estimateUniqueCount());
      }
      for (uint64_t more = rows + 20000; rows < more; ++rows) aggregateInto(table, rows % c.distinct);
      if (keysMetAgain) {
         EXPECT_EQ(table.flushCount, 63u) << "every key stays in the table";
      }
      table.flushPartitions();
      EXPECT_EQ(listedCounts(table), expectedCounts(rows, c.distinct));
      table.releaseMem();
   }
}

TEST(HashTablePartitionsTest, PreaggregationPaysWhileAThirdOfTheRowsFoldOrItsKeysRepeat) {
   struct Case {
      const char* name;
      uint64_t rows, entries, estimate, flushedEntries;
      bool pays;
   };
   const Case cases[] = {
      {"every row a new group", 8064, 8064, 8000, 8064, false},
      {"a third of the rows folded", 3000, 2000, 2000, 2000, true},
      {"just under a third folded", 2999, 2000, 2000, 2000, false},
      {"runs of four rows of a group", 32256, 8064, 8000, 8064, true},
      {"keys met again over the input, not within the window", 8064, 8064, 1000, 100000, true},
      {"keys at three quarters of the entries flushed", 8064, 8064, 75000, 100000, false},
      {"keys just under three quarters", 8064, 8064, 74999, 100000, true},
      {"keys met again over the input, too many to hold", 8064, 8064, 650000, 1000000, false},
      {"too many to hold, a third of the rows folded", 3000, 2000, 650000, 1000000, true},
      {"keys at half the largest threshold", 8064, 8064, HashTable::largestFlushThreshold / 2, 1000000, true},
      {"keys just over half the largest threshold", 8064, 8064, HashTable::largestFlushThreshold / 2 + 1, 1000000, false},
   };
   for (const Case& c : cases)
      EXPECT_EQ(HashTable::preaggregationPays(c.rows, c.entries, c.estimate, c.flushedEntries), c.pays) << c.name;
}

// A worker that has met most of 10^6 groups once (its rows passed on) and meets them again after the pass does not
// grow its table toward all of them: it keeps its threshold and passes the next rows on as well.
TEST(HashTablePartitionsTest, KeysThatRepeatButAreTooManyToHoldKeepTheThresholdSmall) {
   test::HashTableFixture fixture(1);
   HashTable table(fixture.resources, 0);
   table.reset();
   // As if 10^6 entries of about 680,000 keys had been flushed: thirteen trailing ones in every register.
   for (uint64_t& reg : table.sketch) reg = (uint64_t{1} << 13) - 1;
   table.flushedEntries = table.windowStart = 1000000;
   ASSERT_GT(2 * table.estimateUniqueCount(), HashTable::largestFlushThreshold);
   uint64_t rows = 0;
   std::map<uint64_t, uint64_t> expected;
   for (; table.flushCount < 63; ++rows) {
      aggregateOrPass(table, rows);
      ++expected[rows];
   }
   EXPECT_LE(table.flushThreshold, 2048u);
   EXPECT_NE(table.passThrough, 0u);
   table.flushPartitions();
   EXPECT_EQ(listedCounts(table), expected);
   table.releaseMem();
}

// The 63rd flush decides over the rows looked up since the table began: a table that folded too few of them and
// whose keys do not repeat passes the next rows straight to its partition lists, each as an entry of its own, then
// looks rows up again for another window. Whichever way a row goes, it is counted once.
TEST(HashTablePartitionsTest, ATableThatFoldsTooFewRowsPassesThemStraightToItsPartitions) {
   struct Case {
      const char* name;
      uint64_t (*key)(uint64_t row);
      bool passes;
   };
   const Case cases[] = {
      {"every key new", [](uint64_t row) { return row; }, true},
      {"keys in runs of four rows", [](uint64_t row) { return row / 4; }, false},
      {"a thousand keys met again after every few flushes", [](uint64_t row) { return row % 1000; }, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      test::HashTableFixture fixture(1);
      HashTable table(fixture.resources, 0);
      table.reset();
      std::map<uint64_t, uint64_t> expected;
      uint64_t rows = 0;
      auto feed = [&](uint64_t count) {
         for (uint64_t end = rows + count; rows < end; ++rows) {
            aggregateOrPass(table, c.key(rows));
            ++expected[c.key(rows)];
         }
      };
      while (table.flushCount < 63) feed(1);
      EXPECT_EQ(table.passThrough != 0, c.passes);
      EXPECT_EQ(table.preaggregatedRows, 0u) << "a new window";
      EXPECT_EQ(table.windowStart, table.flushedEntries);
      const uint64_t flushed = table.flushedEntries;
      feed(20000);
      if (c.passes) {
         EXPECT_EQ(table.passThrough, HashTable::passThroughRows - 20000);
         EXPECT_EQ(table.entryCount, 0u);
         EXPECT_EQ(table.flushedEntries, flushed + 20000) << "every row an entry";
         for (uint64_t s = 0; s < table.directorySize; ++s) EXPECT_EQ(table.directory[s], 0u);
         // The end of a pass: the rows after it are looked up again, in a new window.
         table.passThrough = 2;
         feed(2);
         EXPECT_EQ(table.passThrough, 0u);
         EXPECT_EQ(table.windowStart, table.flushedEntries);
         feed(1);
         EXPECT_EQ(table.entryCount, 1u);
         EXPECT_EQ(table.preaggregatedRows, 1u);
      }
      table.flushPartitions();
      EXPECT_EQ(listedCounts(table), expected);
      table.releaseMem();
   }
}

// A partition's passed rows lie one behind the other, so that its merge reads them from whole lines; rows too large
// for that are carved from the chunks as they come, and both kinds are listed and released alike.
TEST(HashTablePartitionsTest, RowsPassedThroughLieOneBehindTheOtherInTheirPartition) {
   struct Case {
      const char* name;
      uint32_t payload;
      uint64_t rows;
      bool adjacent;
   };
   const Case cases[] = {{"small rows", sizeof(Row), 60000, true}, {"rows of two kilobytes", 2048, 3000, false}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      test::HashTableFixture fixture(1);
      const uint64_t before = fixture.liveBytes();
      HashTable table(fixture.resources, 0);
      table.reset();
      table.passThrough = 100000;
      const uint64_t rows = c.rows;
      for (uint64_t key = 0; key < rows; ++key) writeRow(table.storeInputTupleIntoPartition(hashOf(key), c.payload), Row{key, 1, 0});
      EXPECT_EQ(listedCounts(table), expectedCounts(rows, rows));
      const uint64_t stride = c.payload + sizeof(Entry) + (c.payload & 1);
      uint64_t breaks = 0, entries = 0;
      for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
         for (Entry* entry = table.partitionHeads[i]; entry; entry = entry->next, ++entries)
            if (entry->next && reinterpret_cast<uint8_t*>(entry->next) != reinterpret_cast<uint8_t*>(entry) + stride) ++breaks;
      }
      EXPECT_EQ(entries, rows);
      if (c.adjacent) {
         // A break where a partition's page of rows is full and the next one begins.
         const uint64_t perPage = 4096 / stride;
         EXPECT_LE(breaks, rows / perPage + HashTable::partitionCount);
      } else {
         EXPECT_GT(breaks, rows / 2);
      }
      table.releaseMem();
      EXPECT_EQ(fixture.liveBytes(), before);
   }
}

TEST(HashTablePartitionsTest, WorkersPassingRowsThroughLeaveEveryGroupCountedOnceAfterTheMerge) {
   constexpr uint64_t rows = 200000, distinct = 150000;
   for (bool parallel : {false, true}) {
      SCOPED_TRACE(parallel ? "parallel merge" : "serial merge");
      auto query = std::make_unique<Aggregation>(4);
      query->preaggregate(rows, distinct, true);
      EXPECT_TRUE(query->passedThrough.load());
      const uint64_t entries = query->localEntries();
      query->exchange();
      EXPECT_EQ(query->shared.flushedEntries, entries);
      for (uint64_t slot = 0; slot < query->states()->getSlotCount(); ++slot) {
         if (!query->flag(slot)) continue;
         EXPECT_EQ(query->local(slot).passThrough, 0u);
         EXPECT_EQ(query->local(slot).preaggregatedRows, 0u);
      }
      int context = 0;
      query->shared.finishPartitions(&context, false, parallel);
      EXPECT_EQ(partitionTableCounts(query->shared), expectedCounts(rows, distinct));
      query->releaseAll();
   }
}

TEST(HashTablePartitionsTest, PartitionGrainAimsAtAboutFiveThousandEntriesPerClaim) {
   struct Case {
      uint64_t entries, grain;
   };
   for (Case c : {Case{0, 512}, Case{127, 512}, Case{128, 512}, Case{128 * 40, 500}, Case{128 * 20000, 1},
           Case{128 * 20001, 1}, Case{1000000, 2}, Case{1000000000, 1}})
      EXPECT_EQ(HashTable::partitionGrain(c.entries), c.grain) << c.entries << " entries";
}

TEST(HashTablePartitionsTest, WithoutContainerTheSharedTableFlushesItselfAndWithoutFlaggedStatesNothingMoves) {
   {
      auto query = std::make_unique<Aggregation>(4);
      for (uint64_t key = 0; key < 50; ++key) aggregateInto(query->shared, key, 2);
      query->shared.exchangePartitions(nullptr, 0, 0, query->merge.lambda());
      EXPECT_EQ(listedCounts(query->shared), expectedCounts(100, 50));
      EXPECT_EQ(query->shared.flushedEntries, 50u);
      EXPECT_EQ(query->shared.entryCount, 0u);
      for (unsigned i = 0; i < HashTable::partitionCount; ++i) EXPECT_EQ(query->shared.partitionTables[i], nullptr);
      query->releaseAll();
   }
   auto query = std::make_unique<Aggregation>(4);
   query->exchange();
   EXPECT_EQ(query->shared.flushedEntries, 0u);
   EXPECT_TRUE(listedCounts(query->shared).empty());
   EXPECT_EQ(query->shared.getMemoryConsumption(), 3u * 4096 + 256 * 8);
   query->shared.finishPartitions(nullptr, false, true);
   for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
      EXPECT_EQ(query->shared.partitionTables[i], nullptr);
      EXPECT_EQ(query->shared.getOrBuildPartitionedHashTable(nullptr, i), nullptr);
   }
   query->releaseAll();
}

TEST(HashTablePartitionsTest, PartitionTablesAreBuiltOnDemandOnce) {
   auto query = std::make_unique<Aggregation>(4);
   query->preaggregate(4000, 40);
   query->exchange();
   std::vector<int> calls(HashTable::partitionCount);
   test::TestFunction<void(void*, HashTable*, Entry**, uint64_t, uint64_t)> counting(
      [&](void* context, HashTable* table, Entry** heads, uint64_t begin, uint64_t end) {
         ++calls[begin];
         EXPECT_EQ(end, begin + 1);
         EXPECT_EQ(table, query->shared.partitionTables[begin]);
         query->merge.lambda()(context, table, heads, begin, end);
      });
   query->shared.mergeCallback = counting.lambda();
   std::set<unsigned> used;
   for (uint64_t key = 0; key < 40; ++key) used.insert(hashOf(key) & 511);
   for (unsigned round = 0; round < 2; ++round)
      for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
         HashTable* table = query->shared.getOrBuildPartitionedHashTable(nullptr, i);
         EXPECT_EQ(table != nullptr, used.count(i) == 1) << "partition " << i;
         EXPECT_EQ(calls[i], used.count(i) == 1 ? 1 : 0);
      }
   EXPECT_EQ(query->shared.partitionReserve, std::min<uint64_t>(query->shared.flushedEntries >> 9, 1024));
   EXPECT_EQ(partitionTableCounts(query->shared), expectedCounts(4000, 40));
   query->releaseAll();
}

// Lists longer than a window along several thread-local tables are merged a window at a time: every entry once,
// keys of several tables combined, the shared table's own entries of before the exchange included, the partition's
// recorded head kept, all at once and on demand.
TEST(HashTablePartitionsTest, LongListsOfSeveralTablesAreMergedInWindowsEveryEntryOnce) {
   constexpr uint64_t distinct = 120000;
   std::map<uint64_t, uint64_t> expected;
   for (uint64_t key = 0; key < distinct; ++key) expected[key] = 3 + (key % 7 == 0 ? 10 : 0);
   for (bool onDemand : {false, true}) {
      SCOPED_TRACE(onDemand ? "on demand" : "all at once");
      auto query = std::make_unique<Aggregation>(4);
      // Slot s holds every key but those of key % 4 = s: each key lies in three tables.
      for (uint64_t slot = 0; slot < 4; ++slot) {
         HashTable& table = query->localInUse(slot);
         for (uint64_t key = 0; key < distinct; ++key)
            if (key % 4 != slot) aggregateInto(table, key);
      }
      for (uint64_t key = 0; key < distinct; key += 7) aggregateInto(query->shared, key, 10);
      query->shared.flushPartitions();
      query->exchange();
      HashTable& shared = query->shared;
      std::vector<Entry*> recorded(shared.partitionHeads, shared.partitionHeads + HashTable::partitionCount);
      std::vector<int> calls(HashTable::partitionCount);
      test::TestFunction<void(void*, HashTable*, Entry**, uint64_t, uint64_t)> counting(
         [&](void* context, HashTable* table, Entry** heads, uint64_t begin, uint64_t end) {
            ++calls[begin];
            EXPECT_EQ(end, begin + 1);
            query->merge.lambda()(context, table, heads, begin, end);
         });
      shared.mergeCallback = counting.lambda();
      if (onDemand) {
         for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
            ASSERT_NE(shared.getOrBuildPartitionedHashTable(nullptr, i), nullptr);
            EXPECT_EQ(shared.partitionHeads[i], recorded[i]) << "partition " << i;
         }
      } else {
         int context = 0;
         shared.finishPartitions(&context, false, true);
      }
      EXPECT_EQ(partitionTableCounts(shared), expected);
      // About 700 entries per partition take several windows.
      for (unsigned i = 0; i < HashTable::partitionCount; ++i) EXPECT_GT(calls[i], 1) << "partition " << i;
      query->releaseAll();
   }
}

// The merge reads each list from the entries its flushes recorded: in the list's own order across windows and
// tables, with one table and with several, with and without the shared table's own entries, all at once and on
// demand.
TEST(HashTablePartitionsTest, ListsAreMergedInTheirOwnOrderWhateverTheirSegments) {
   struct Case {
      uint64_t tables;
      bool sharedEntries, onDemand;
   };
   constexpr uint64_t distinct = 60000;
   for (Case c : {Case{1, false, false}, Case{1, true, true}, Case{4, false, true}, Case{4, true, false}}) {
      SCOPED_TRACE(testing::Message() << c.tables << " tables, shared entries " << c.sharedEntries << ", on demand " << c.onDemand);
      auto query = std::make_unique<Aggregation>(4);
      std::map<uint64_t, uint64_t> expected;
      for (uint64_t slot = 0; slot < c.tables; ++slot) {
         HashTable& table = query->localInUse(slot);
         for (uint64_t key = slot; key < distinct; key += c.tables == 1 ? 1 : 2) {
            aggregateInto(table, key);
            ++expected[key];
         }
      }
      if (c.sharedEntries) {
         for (uint64_t key = 0; key < distinct; key += 5) {
            aggregateInto(query->shared, key, 10);
            expected[key] += 10;
         }
         query->shared.flushPartitions();
      }
      query->exchange();
      HashTable& shared = query->shared;
      std::vector<std::vector<Entry*>> listed(HashTable::partitionCount), merged(HashTable::partitionCount);
      for (unsigned i = 0; i < HashTable::partitionCount; ++i)
         for (Entry* entry = shared.partitionHeads[i]; entry; entry = entry->next) listed[i].push_back(entry);
      test::TestFunction<void(void*, HashTable*, Entry**, uint64_t, uint64_t)> recording(
         [&](void* context, HashTable* table, Entry** heads, uint64_t begin, uint64_t end) {
            for (Entry* entry = heads[begin]; entry; entry = entry->next) merged[begin].push_back(entry);
            query->merge.lambda()(context, table, heads, begin, end);
         });
      shared.mergeCallback = recording.lambda();
      if (c.onDemand)
         for (unsigned i = 0; i < HashTable::partitionCount; ++i) shared.getOrBuildPartitionedHashTable(nullptr, i);
      else
         shared.finishPartitions(nullptr, false, true);
      for (unsigned i = 0; i < HashTable::partitionCount; ++i) EXPECT_EQ(merged[i], listed[i]) << "partition " << i;
      EXPECT_EQ(partitionTableCounts(shared), expected);
      query->releaseAll();
   }
}

// A list taken by its partition's table holds only the entries flushed after: those of the same table's later
// flushes, or of thread-local tables beside its own emptied list.
TEST(HashTablePartitionsTest, AListTakenByItsTableHoldsOnlyTheEntriesFlushedAfter) {
   for (bool sameTable : {true, false}) {
      SCOPED_TRACE(sameTable ? "the same table" : "thread-local tables");
      auto query = std::make_unique<Aggregation>(4);
      HashTable& shared = query->shared;
      for (uint64_t key = 0; key < 20000; ++key) aggregateInto(shared, key);
      shared.exchangePartitions(nullptr, 0, 0, query->merge.lambda());
      shared.finishPartitions(nullptr, false, true);
      EXPECT_EQ(partitionTableCounts(shared), expectedCounts(20000, 20000));
      std::map<uint64_t, uint64_t> expected;
      for (uint64_t key = 20000; key < 30000; ++key) {
         aggregateInto(sameTable ? shared : query->localInUse(key % 2), key, 2);
         expected[key] = 2;
      }
      if (sameTable)
         shared.exchangePartitions(nullptr, 0, 0, query->merge.lambda());
      else
         query->exchange();
      shared.finishPartitions(nullptr, false, true);
      EXPECT_EQ(partitionTableCounts(shared), expected);
      query->releaseAll();
   }
}

// Stores a new entry of key in table, marked with the version in its partner word, without looking for one of
// the key: as the second input of a set operation stores its rows after the first input's were flushed.
void storeVersion(HashTable& table, uint64_t key, uint64_t version) {
   writeRow(table.storeInputTuplePartitioned(hashOf(key), sizeof(Row)), Row{key, 1, version});
}

// The version of the entry each key kept in the partition tables (the merge keeps the entry it meets first).
std::map<uint64_t, uint64_t> keptVersions(const HashTable& table) {
   std::map<uint64_t, uint64_t> versions;
   for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
      const HashTable* partition = table.partitionTables[i];
      if (!partition) continue;
      for (uint64_t s = 0; s < partition->directorySize; ++s)
         for (auto* entry = reinterpret_cast<Entry*>(partition->directory[s] & HashTable::markerMask); entry; entry = entry->next) {
            Row row = readRow(entry->payload());
            versions[row.key] = row.partner;
         }
   }
   return versions;
}

// A key's entries meet the merge in the order they were stored: over flushes of one table, and the shared table's
// own entries before those of the thread-local tables, in lists long enough for several windows. So UNION,
// DISTINCT and GROUP BY keep the first of values that are equal but print differently, as PostgreSQL does.
TEST(HashTablePartitionsTest, EachKeyKeepsTheEntryStoredFirst) {
   constexpr uint64_t distinct = 120000;
   std::map<uint64_t, uint64_t> first;
   for (uint64_t key = 0; key < distinct; ++key) first[key] = 0;
   struct Case {
      const char* name;
      bool workers, onDemand;
   };
   for (Case c : {Case{"flushes of one table", false, false}, Case{"after the thread-local tables", true, false},
           Case{"after the thread-local tables, on demand", true, true}}) {
      SCOPED_TRACE(c.name);
      auto query = std::make_unique<Aggregation>(4);
      HashTable& shared = query->shared;
      // The shared table's own entries, version 0, flushed as the end of a first input flushes them.
      for (uint64_t key = 0; key < distinct; ++key) storeVersion(shared, key, 0);
      shared.exchangePartitions(nullptr, 0, 0, query->merge.lambda());
      if (c.workers) {
         for (uint64_t slot = 0; slot < 4; ++slot)
            for (uint64_t key = 0; key < distinct; ++key) storeVersion(query->localInUse(slot), key, slot + 1);
         query->exchange();
      } else {
         for (uint64_t version = 1; version <= 2; ++version)
            for (uint64_t key = 0; key < distinct; ++key) storeVersion(shared, key, version);
         shared.exchangePartitions(nullptr, 0, 0, query->merge.lambda());
      }
      if (c.onDemand) {
         for (unsigned i = 0; i < HashTable::partitionCount; ++i) ASSERT_NE(shared.getOrBuildPartitionedHashTable(nullptr, i), nullptr);
      } else {
         int context = 0;
         shared.finishPartitions(&context, false, true);
      }
      EXPECT_EQ(keptVersions(shared), first);
      query->releaseAll();
   }
}

// A list that the exchange joined thread-local lists into, and that the shared table's own flushes then added to, is
// merged whole by the next exchange's merge: also when the shared table's flushes had recorded the list before the
// join, whose last recorded entry no longer ends it.
TEST(HashTablePartitionsTest, AListJoinedIntoAndFlushedIntoAgainIsMergedWhole) {
   for (const uint64_t ownBefore : {uint64_t{0}, uint64_t{5000}}) {
      SCOPED_TRACE(ownBefore ? "the shared table flushed before the exchange" : "the shared table empty before the exchange");
      auto query = std::make_unique<Aggregation>(4);
      HashTable& shared = query->shared;
      std::map<uint64_t, uint64_t> expected;
      for (uint64_t key = 0; key < ownBefore; ++key) {
         aggregateInto(shared, key, 3);
         expected[key] = 3;
      }
      if (ownBefore) shared.flushPartitions();
      for (uint64_t key = ownBefore; key < 20000; ++key) {
         aggregateInto(query->localInUse(key % 2), key);
         expected[key] = 1;
      }
      query->exchange();
      for (uint64_t key = 10000; key < 30000; ++key) {
         aggregateInto(shared, key, 2);
         expected[key] += 2;
      }
      shared.exchangePartitions(nullptr, 0, 0, query->merge.lambda());
      shared.finishPartitions(nullptr, false, true);
      EXPECT_EQ(partitionTableCounts(shared), expected);
      query->releaseAll();
   }
}

// The rehash meets each partition's table whole, every key of the partition once with its summed count; the
// entries then lie in the lists of their new hashes, the tables stay empty, and a further finish rebuilds them.
TEST(HashTablePartitionsTest, RepartitionRehashesEachWholePartitionAndReturnsEveryEntryToTheListOfItsNewHash) {
   constexpr uint64_t rows = 60000, distinct = 5000, regrouped = 3;
   auto query = std::make_unique<Aggregation>(4);
   query->preaggregate(rows, distinct);
   query->exchange();
   std::map<unsigned, std::map<uint64_t, uint64_t>> perPartition;
   for (auto [key, count] : expectedCounts(rows, distinct)) perPartition[hashOf(key) & 511][key] = count;
   std::mutex mutex;
   std::set<unsigned> rehashed;
   int context = 0;
   // As a grouping's pairs take their group's hash: key % 3 is the group.
   test::TestFunction<bool(void*, void*, HashTable*, int64_t, int64_t)> rehash(
      [&](void* givenContext, void* threadState, HashTable* table, int64_t from, int64_t to) {
         EXPECT_EQ(givenContext, &context);
         EXPECT_EQ(threadState, nullptr);
         EXPECT_EQ(from, 0);
         EXPECT_EQ(to, static_cast<int64_t>(table->directorySize));
         auto counts = test::countsOf(*table);
         unsigned partition = hashOf(counts.begin()->first) & 511;
         EXPECT_EQ(query->shared.partitionTables[partition], table);
         EXPECT_EQ(counts, perPartition[partition]);
         {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(rehashed.insert(partition).second) << "partition " << partition;
         }
         for (int64_t s = from; s < to; ++s)
            for (auto* entry = reinterpret_cast<Entry*>(table->directory[s] & HashTable::markerMask); entry; entry = entry->next)
               entry->hash = hashOf(readRow(entry->payload()).key % regrouped);
         return true;
      });
   query->shared.repartition(&context, rehash.lambda());
   EXPECT_EQ(rehashed.size(), perPartition.size());
   EXPECT_EQ(listedCounts(query->shared), expectedCounts(rows, distinct));
   uint64_t listed = 0;
   for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
      for (Entry* entry = query->shared.partitionHeads[i]; entry; entry = entry->next) ++listed;
      HashTable* table = query->shared.partitionTables[i];
      EXPECT_EQ(table != nullptr, perPartition.count(i) == 1) << "partition " << i;
      if (!table) continue;
      EXPECT_EQ(table->entryCount, 0u);
      EXPECT_EQ(table->partitionHeads, nullptr);
      EXPECT_EQ(table->flushedEntries, 0u);
   }
   EXPECT_EQ(listed, distinct);
   EXPECT_EQ(query->shared.segmentHeads, nullptr);
   std::set<unsigned> groupPartitions;
   for (uint64_t group = 0; group < regrouped; ++group) groupPartitions.insert(hashOf(group) & 511);
   query->shared.finishPartitions(&context, false, false);
   for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
      HashTable* table = query->shared.partitionTables[i];
      EXPECT_EQ(table && table->entryCount > 0, groupPartitions.count(i) == 1) << "partition " << i;
   }
   query->releaseAll();
}

// Repartitioning over tables however they were built (or not yet), against the naive merge of the input: every key
// once in the list of its hash with its summed count, the tables empty and without chunks, every chunk owned once by
// the shared table, and the entries whole for a further build. The merge copies each new key into its table's own
// chunks, which the shared table has to take over.
TEST(HashTablePartitionsTest, RepartitionGathersEveryEntryOnceWhateverBuiltThePartitionTables) {
   enum class Built { serially, inParallel, onDemandEveryOther, notYet };
   constexpr uint64_t rows = 40000, distinct = 6000;
   test::TestFunction<void(void*, HashTable*, Entry**, uint64_t, uint64_t)> copying(
      [](void*, HashTable* table, Entry** heads, uint64_t begin, uint64_t end) {
         for (uint64_t i = begin; i < end; ++i)
            for (Entry* entry = heads[i]; entry; entry = entry->next) {
               Row row = readRow(entry->payload());
               Entry* partner = nullptr;
               for (Entry* candidate : lookup(*table, entry->hash))
                  if (readRow(candidate->payload()).key == row.key) partner = candidate;
               if (!partner) {
                  writeRow(table->storeInputTuple(entry->hash, sizeof(Row)), row);
                  continue;
               }
               Row combined = readRow(partner->payload());
               combined.count += row.count;
               writeRow(partner->payload(), combined);
            }
      });
   for (unsigned workers : {1u, 4u})
      for (Built built : {Built::serially, Built::inParallel, Built::onDemandEveryOther, Built::notYet}) {
         SCOPED_TRACE(testing::Message() << workers << " workers, built " << static_cast<int>(built));
         // The work of the merges is registered, and none of a rehash that is not given.
         test::LogCapture capture;
         test::ScopedSetting<bool> logging(logLambdaWork, true);
         auto query = std::make_unique<Aggregation>(workers);
         query->preaggregate(rows, distinct);
         query->exchange();
         HashTable& shared = query->shared;
         shared.mergeCallback = copying.lambda();
         if (built == Built::serially || built == Built::inParallel) shared.finishPartitions(nullptr, false, built == Built::inParallel);
         if (built == Built::onDemandEveryOther)
            for (unsigned i = 0; i < HashTable::partitionCount; i += 2) shared.getOrBuildPartitionedHashTable(nullptr, i);
         std::set<const HashTable::Chunk*> chunksBefore;
         for (auto* chunk = shared.chunkList; chunk; chunk = chunk->chunkNext) chunksBefore.insert(chunk);
         uint64_t chunksOfTables = 0;
         for (unsigned i = 0; i < HashTable::partitionCount; ++i)
            if (HashTable* table = shared.partitionTables[i])
               for (auto* chunk = table->chunkList; chunk; chunk = chunk->chunkNext) ++chunksOfTables;

         shared.repartition(nullptr, {});
         std::set<std::string> tracked;
         for (auto& record : capture.records("lambda-work-registration")) tracked.insert(record->findChild("v").findChild("call-site").readString());
         EXPECT_EQ(tracked.count("ht-repartition-merger"), 1u);
         EXPECT_EQ(tracked.count("ht-repartition-rehash"), 0u);
         EXPECT_EQ(listedCounts(shared), expectedCounts(rows, distinct));
         uint64_t listed = 0;
         for (unsigned i = 0; i < HashTable::partitionCount; ++i)
            for (Entry* entry = shared.partitionHeads[i]; entry; entry = entry->next) ++listed;
         EXPECT_EQ(listed, distinct);
         std::set<unsigned> used;
         for (uint64_t key = 0; key < distinct; ++key) used.insert(hashOf(key) & 511);
         for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
            HashTable* table = shared.partitionTables[i];
            EXPECT_EQ(table != nullptr, used.count(i) == 1) << "partition " << i;
            if (!table) continue;
            EXPECT_EQ(table->entryCount, 0u);
            EXPECT_EQ(table->chunkList, nullptr);
            EXPECT_EQ(table->partitionHeads, nullptr);
            for (uint64_t s = 0; s < table->directorySize; ++s) EXPECT_EQ(table->directory[s], 0u);
         }
         // Every chunk once: those the shared table had and those of the tables, in one list without repeats.
         std::set<const HashTable::Chunk*> chunksAfter;
         for (auto* chunk = shared.chunkList; chunk; chunk = chunk->chunkNext) ASSERT_TRUE(chunksAfter.insert(chunk).second);
         EXPECT_TRUE(std::includes(chunksAfter.begin(), chunksAfter.end(), chunksBefore.begin(), chunksBefore.end()));
         if (built == Built::serially || built == Built::inParallel) {
            EXPECT_GT(chunksOfTables, 0u);
            EXPECT_EQ(chunksAfter.size(), chunksBefore.size() + chunksOfTables);
         } else {
            // Tables built on the way bring chunks of their own.
            EXPECT_GT(chunksAfter.size(), chunksBefore.size() + chunksOfTables);
         }

         shared.mergeCallback = query->merge.lambda();
         shared.finishPartitions(nullptr, false, workers > 1);
         EXPECT_EQ(partitionTableCounts(shared), expectedCounts(rows, distinct));
         query->releaseAll();
      }
}

TEST(HashTablePartitionsTest, PairwiseMergingMeetsEachEntryWithItsPartitionsOtherTable) {
   auto left = std::make_unique<Aggregation>(4);
   auto right = std::make_unique<Aggregation>(4);
   // Keys 0..299 on the left, 200..999 on the right: some partitions exist on one side only.
   left->preaggregate(3000, 300);
   for (uint64_t key = 200; key < 1000; ++key) aggregateInto(right->localInUse(0), key);
   left->exchange();
   right->exchange();
   // The lists hold one row per key and worker that saw it; each is met once.
   std::mutex mutex;
   std::set<Entry*> met;
   std::map<uint64_t, uint64_t> counts;
   std::map<uint64_t, HashTable*> partners;
   test::TestFunction<void(Entry*, HashTable*)> pairwise([&](Entry* entry, HashTable* other) {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(met.insert(entry).second);
      Row row = readRow(entry->payload());
      counts[row.key] += row.count;
      partners[row.key] = other;
      EXPECT_EQ(other, right->shared.partitionTables[entry->hash & 511]);
   });
   left->shared.mergePartitionsPairwise(nullptr, right->shared, pairwise.lambda());
   EXPECT_EQ(counts, expectedCounts(3000, 300));
   std::set<unsigned> rightPartitions;
   for (uint64_t key = 200; key < 1000; ++key) rightPartitions.insert(hashOf(key) & 511);
   ASSERT_EQ(partners.size(), 300u);
   for (auto [key, other] : partners)
      EXPECT_EQ(other != nullptr, rightPartitions.count(hashOf(key) & 511) == 1) << "key " << key;
   for (unsigned i = 0; i < HashTable::partitionCount; ++i)
      EXPECT_EQ(right->shared.partitionTables[i] != nullptr, rightPartitions.count(i) == 1) << "partition " << i;
   std::map<uint64_t, uint64_t> rightCounts;
   for (uint64_t key = 200; key < 1000; ++key) rightCounts[key] = 1;
   EXPECT_EQ(partitionTableCounts(right->shared), rightCounts);
   left->releaseAll();
   right->releaseAll();
}

TEST(HashTablePartitionsTest, PairwiseMergingReportsAsMuchCallbackWorkAsItsListsHold) {
   // Each batch is reported for the entries it holds, so that the reported work ends with the entries merged and not
   // long before the merge does: lists far shorter than a batch, and one list of more than a batch (2048) besides.
   std::vector<uint64_t> crowded;
   for (uint64_t key = 1000; crowded.size() < 2100; ++key)
      if ((hashOf(key) & 511) == 7) crowded.push_back(key);
   for (bool longList : {false, true}) {
      SCOPED_TRACE(longList ? "a list longer than a batch" : "short lists");
      test::LogCapture capture;
      test::ScopedSetting<bool> logging(logLambdaWork, true);
      auto left = std::make_unique<Aggregation>(4);
      auto right = std::make_unique<Aggregation>(4);
      left->preaggregate(3000, 700);
      if (longList)
         for (uint64_t key : crowded) aggregateInto(left->localInUse(0), key);
      for (uint64_t key = 0; key < 100; ++key) aggregateInto(right->localInUse(0), key);
      left->exchange();
      right->exchange();
      uint64_t listed = 0, longest = 0;
      for (unsigned i = 0; i < HashTable::partitionCount; ++i) {
         uint64_t length = 0;
         for (Entry* entry = left->shared.partitionHeads[i]; entry; entry = entry->next) ++length;
         listed += length;
         longest = std::max(longest, length);
      }
      EXPECT_EQ(longest > 2048, longList);
      std::atomic<uint64_t> calls{0};
      test::TestFunction<void(Entry*, HashTable*)> pairwise([&](Entry*, HashTable*) { ++calls; });
      left->shared.mergePartitionsPairwise(nullptr, right->shared, pairwise.lambda());
      EXPECT_EQ(calls.load(), listed);
      // The merger of the other side reports one unit per partition, the callback the entries of its batches.
      uint64_t reported = 0, largestUnit = 0;
      for (auto& record : capture.records("lambda-local-work-completion")) {
         auto units = static_cast<uint64_t>(record->findChild("v").findChild("finished-work").readInt());
         reported += units;
         largestUnit = std::max(largestUnit, units);
      }
      EXPECT_EQ(reported, HashTable::partitionCount + listed);
      EXPECT_EQ(largestUnit, longList ? 2048u : longest);
      left->releaseAll();
      right->releaseAll();
   }
}

TEST(HashTablePartitionsTest, PairwiseMergingMeetsEveryListInItsOrderBesideListsOfOtherLengths) {
   // Lists merged side by side end in different batches: empty and short lists beside lists of one batch, just past
   // one and of several, within one group of lists walked together and across the next.
   struct Case {
      const char* name;
      std::map<unsigned, uint64_t> lengths;
   };
   std::map<unsigned, uint64_t> single;
   for (unsigned partition = 0; partition < 40; ++partition) single[partition] = 1;
   const Case cases[] = {
      {"short and empty lists beside long ones", {{0, 1}, {1, 2049}, {3, 5}, {4, 4200}, {15, 2048}, {16, 7}, {17, 3000}, {40, 2}}},
      {"long lists only", {{2, 2500}, {5, 2500}, {9, 6200}}},
      {"one entry in each list", single},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto left = std::make_unique<Aggregation>(4);
      auto right = std::make_unique<Aggregation>(4);
      std::map<unsigned, uint64_t> missing = c.lengths;
      for (uint64_t key = 0; !missing.empty(); ++key) {
         auto wanted = missing.find(hashOf(key) & 511);
         if (wanted == missing.end()) continue;
         aggregateInto(left->localInUse(0), key);
         // The other side holds some of these partitions only.
         if (wanted->first % 2 == 0) aggregateInto(right->localInUse(0), key);
         if (--wanted->second == 0) missing.erase(wanted);
      }
      left->exchange();
      right->exchange();
      std::map<unsigned, std::vector<Entry*>> listed;
      for (unsigned i = 0; i < HashTable::partitionCount; ++i)
         for (Entry* entry = left->shared.partitionHeads[i]; entry; entry = entry->next) listed[i].push_back(entry);
      for (auto [partition, length] : c.lengths) EXPECT_EQ(listed[partition].size(), length) << "partition " << partition;
      std::mutex mutex;
      std::map<unsigned, std::vector<Entry*>> met;
      test::TestFunction<void(Entry*, HashTable*)> pairwise([&](Entry* entry, HashTable* other) {
         std::lock_guard lock(mutex);
         unsigned partition = entry->hash & 511;
         met[partition].push_back(entry);
         EXPECT_EQ(other, right->shared.partitionTables[partition]) << "partition " << partition;
         EXPECT_EQ(other != nullptr, partition % 2 == 0) << "partition " << partition;
      });
      left->shared.mergePartitionsPairwise(nullptr, right->shared, pairwise.lambda());
      EXPECT_EQ(met, listed);
      left->releaseAll();
      right->releaseAll();
   }
}

}
}
