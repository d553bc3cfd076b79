// Tests of the lazy build of the run-time hash table: a table that builds its own directory from
// its sketch, extra lists that only scans reach (as many as the first directory holds, more refused),
// and the parallel form in which every worker links its thread-local lists into one shared directory
// sized from all sketches.
#include "rts/operator/HashTable.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/operator/HashTableTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace norda {
namespace {

using test::hashOf;
using test::lookup;
using test::readRow;
using test::Row;
using test::writeRow;

using Entry = HashTable::Entry;

class HashTableLazyTest : public testing::Test, public test::HashTableFixture {};

// The directory size a lazy build picks for entries with the estimate: doubling from 256 until
// half of it reaches min(entries, max(1024, 1.5 estimate)), when 128 does not already.
uint64_t lazyDirectorySize(uint64_t entries, uint64_t estimate) {
   uint64_t target = std::min(entries, std::max<uint64_t>(1024, static_cast<uint64_t>(1.5 * static_cast<double>(estimate))));
   uint64_t size = 256;
   while (size / 2 < target) size *= 2;
   return size;
}

std::vector<uint64_t> keysOfList(Entry* head) {
   std::vector<uint64_t> keys;
   for (; head; head = head->next) keys.push_back(readRow(head->payload()).key);
   return keys;
}

TEST_F(HashTableLazyTest, BuildLazySizesTheDirectoryFromTheEstimateAndFindsEveryTuple) {
   struct Case {
      uint64_t tuples, distinct;
   };
   for (Case c : {Case{100, 10}, Case{5000, 5000}, Case{100000, 20000}}) {
      HashTable table(resources, 0);
      table.reset();
      for (uint64_t i = 0; i < c.tuples; ++i) {
         uint64_t key = i % c.distinct;
         writeRow(table.storeInputTupleLazy(hashOf(key), sizeof(Row), 0), Row{key, i, 0});
      }
      // Nothing is linked yet: the lists wait in the first slots.
      EXPECT_EQ(table.entryCount, c.tuples);
      EXPECT_EQ(table.directorySize, 256u);
      uint64_t estimate = table.estimateUniqueCount();
      table.buildLazy();
      EXPECT_EQ(table.directorySize, lazyDirectorySize(c.tuples, estimate)) << c.tuples << " tuples";
      EXPECT_EQ(table.capacity, table.directorySize / 2);
      EXPECT_EQ(table.entryCount, c.tuples);
      for (uint64_t key = 0; key < c.distinct; ++key) {
         auto found = lookup(table, hashOf(key));
         ASSERT_EQ(found.size(), c.tuples / c.distinct) << "key " << key;
         for (Entry* entry : found) EXPECT_EQ(readRow(entry->payload()).key, key);
      }
   }
}

TEST_F(HashTableLazyTest, ExtraListsKeepArrivalOrderAndStayOutOfLookups) {
   HashTable table(resources, 2);
   table.reset();
   for (uint64_t key = 0; key < 30; ++key) {
      uint32_t list = static_cast<uint32_t>(key % 3);
      writeRow(table.storeInputTupleLazy(hashOf(key), sizeof(Row), list), Row{key, 1, 0});
   }
   table.buildLazy();
   for (uint64_t key = 0; key < 30; ++key) EXPECT_EQ(lookup(table, hashOf(key)).size(), key % 3 == 0 ? 1u : 0u) << key;
   auto* first = reinterpret_cast<Entry*>(table.directory[table.directorySize]);
   auto* second = reinterpret_cast<Entry*>(table.directory[table.directorySize + 1]);
   EXPECT_EQ(keysOfList(first), (std::vector<uint64_t>{1, 4, 7, 10, 13, 16, 19, 22, 25, 28}));
   EXPECT_EQ(keysOfList(second), (std::vector<uint64_t>{2, 5, 8, 11, 14, 17, 20, 23, 26, 29}));
}

TEST_F(HashTableLazyTest, AsManyExtraListsAsTheFirstDirectoryHoldsBuildAndSetUpRefusesMore) {
   // Each list gets one tuple; the lists fill the pairs of slots of the first directory up to its end.
   const uint32_t lists = HashTable::maxExtraListCount;
   HashTable table(resources, lists);
   table.reset();
   for (uint64_t key = 0; key <= lists; ++key)
      writeRow(table.storeInputTupleLazy(hashOf(key), sizeof(Row), static_cast<uint32_t>(key)), Row{key, 1, 0});
   table.buildLazy();
   EXPECT_EQ(lookup(table, hashOf(0)).size(), 1u);
   for (uint32_t k = 0; k < lists; ++k)
      EXPECT_EQ(keysOfList(reinterpret_cast<Entry*>(table.directory[table.directorySize + k])), std::vector<uint64_t>{k + 1u}) << "list " << k;

   alignas(HashTable) unsigned char bytes[sizeof(HashTable)];
   auto& placed = *reinterpret_cast<HashTable*>(bytes);
   struct Case {
      std::function<void()> setUp;
      const char* message;
   };
   const Case cases[] = {
      {[&] { HashTable::init(placed, resources, lists + 1); }, "a hash table holds at most 254 extra lists, not 255"},
      {[&] { HashTable::initMT(placed, resources, ~0u); }, "a hash table holds at most 254 extra lists, not 4294967295"},
   };
   for (const Case& c : cases) {
      try {
         c.setUp();
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("XX000"));
         EXPECT_STREQ(error.message.original(), c.message);
      }
   }
}

// Every worker stores runs of equal keys into its thread-local table; then the shared table is
// sized and all locals are merged at once.
class LazyJoin {
   public:
   LazyJoin(test::HashTableFixture& fixture, uint64_t rows, uint64_t runLength, uint64_t distinct)
      : fixture(fixture), shared(fixture.resources, 1) {
      before = fixture.liveBytes();
      shared.reset();
      parallelFor(
         false,
         [&](uint64_t begin, uint64_t end, unsigned slot) {
            HashTable& local = fixture.localInUse(slot, 1);
            for (uint64_t i = begin; i < end; ++i) {
               uint64_t key = i / runLength % distinct;
               // Every hundredth row belongs to the extra list of rows no probe is to find.
               uint32_t list = i % 100 == 99 ? 1 : 0;
               writeRow(local.storeInputTupleLazy(hashOf(key), sizeof(Row), list), Row{key, i, 0});
            }
         },
         0, rows, 1000, fixture.resources, "test-store-lazy");
   }

   void merge() {
      shared.reserveLazy(fixture.states(), fixture.tableOffset, fixture.flagOffset);
      uint64_t slots = fixture.states()->getSlotCount();
      parallelFor(
         false,
         [&](uint64_t begin, uint64_t end, unsigned) {
            for (uint64_t slot = begin; slot < end; ++slot)
               if (fixture.flag(slot)) fixture.local(slot).mergeLazy(shared);
         },
         0, slots, 1, fixture.resources, "test-merge-lazy");
   }

   // Destroys the locals and releases the shared table; the region is as before.
   void releaseAll() {
      for (uint64_t slot = 0; slot < fixture.states()->getSlotCount(); ++slot)
         if (fixture.flag(slot)) {
            EXPECT_EQ(fixture.local(slot).chunkList, nullptr);
            HashTable::destroy(fixture.local(slot));
            fixture.flag(slot) = 0;
         }
      shared.releaseMem();
      EXPECT_EQ(fixture.liveBytes(), before);
   }

   test::HashTableFixture& fixture;
   HashTable shared;
   uint64_t before;
};

TEST_F(HashTableLazyTest, ParallelMergeLinksEveryThreadsRunsIntoOneSharedDirectory) {
   constexpr uint64_t rows = 200000, runLength = 4, distinct = 10000;
   test::LogCapture capture;
   test::ScopedSetting<bool> logging(logHashtableSizes, true);
   LazyJoin join(*this, rows, runLength, distinct);
   uint64_t total = 0;
   HashTable combined(resources, 0);
   for (uint64_t slot = 0; slot < states()->getSlotCount(); ++slot)
      if (flag(slot)) {
         total += local(slot).entryCount;
         combined.combineSketches(&local(slot));
      }
   EXPECT_EQ(total, rows);
   join.merge();
   uint64_t estimate = combined.estimateUniqueCount();
   EXPECT_EQ(join.shared.directorySize, lazyDirectorySize(rows, estimate));

   auto record = capture.only("hashtable_size");
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("entries").readInt(), static_cast<int64_t>(rows));
   EXPECT_EQ(value.findChild("estimated_unique_count").readInt(), static_cast<int64_t>(estimate));
   EXPECT_EQ(value.findChild("hashtable_size").readInt(),
      static_cast<int64_t>(std::min<uint64_t>(rows, std::max<uint64_t>(1024, static_cast<uint64_t>(1.5 * estimate)))));

   // Each key's rows are found, and every run of consecutive rows of one thread stays together.
   std::map<uint64_t, uint64_t> found;
   for (uint64_t key = 0; key < distinct; ++key) {
      auto entries = lookup(join.shared, hashOf(key));
      for (Entry* entry : entries) {
         Row row = readRow(entry->payload());
         ASSERT_EQ(row.key, key);
         ++found[key];
      }
      // A run's rows follow each other in arrival order, and no run is split by another's.
      std::set<uint64_t> runs;
      for (size_t i = 0; i < entries.size(); ++i) {
         uint64_t arrival = readRow(entries[i]->payload()).count;
         if (i > 0 && readRow(entries[i - 1]->payload()).count / runLength == arrival / runLength) {
            EXPECT_EQ(readRow(entries[i - 1]->payload()).count + 1, arrival);
            continue;
         }
         EXPECT_TRUE(runs.insert(arrival / runLength).second) << "run " << arrival / runLength << " split";
      }
   }
   uint64_t extra = keysOfList(reinterpret_cast<Entry*>(join.shared.directory[join.shared.directorySize])).size();
   EXPECT_EQ(extra, rows / 100);
   uint64_t hashed = 0;
   for (auto [key, count] : found) hashed += count;
   EXPECT_EQ(hashed + extra, rows);
   join.releaseAll();
}

TEST_F(HashTableLazyTest, AParallelMergeIntoTheReusedMappingOfAnEarlierDirectoryFindsOnlyItsOwnRows) {
   // Directories of several megabytes, zeroed by the workers; the second build takes the first's mapping back.
   constexpr uint64_t rows = 400000, runLength = 1, distinct = 400000;
   const uint64_t* earlierDirectory;
   {
      LazyJoin first(*this, rows, runLength, distinct);
      first.merge();
      ASSERT_GE(first.shared.directorySize, uint64_t{1} << 18);
      earlierDirectory = first.shared.directory;
      first.releaseAll();
   }
   // The same keys shifted by distinct: none of the first build's rows is to be found any more.
   HashTable shared(resources, 1);
   shared.reset();
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         HashTable& local = localInUse(slot, 1);
         for (uint64_t i = begin; i < end; ++i) writeRow(local.storeInputTupleLazy(hashOf(i + distinct), sizeof(Row), 0), Row{i + distinct, i, 0});
      },
      0, rows, 1000, resources, "test-store-lazy");
   shared.reserveLazy(states(), tableOffset, flagOffset);
   ASSERT_EQ(shared.directory, earlierDirectory) << "the fixture no longer reuses the earlier directory's mapping";
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned) {
         for (uint64_t slot = begin; slot < end; ++slot)
            if (flag(slot)) local(slot).mergeLazy(shared);
      },
      0, states()->getSlotCount(), 1, resources, "test-merge-lazy");
   for (uint64_t key = 0; key < 2 * distinct; key += 7) {
      auto found = lookup(shared, hashOf(key));
      ASSERT_EQ(found.size(), key < distinct ? 0u : 1u) << "key " << key;
      for (Entry* entry : found) EXPECT_EQ(readRow(entry->payload()).key, key);
   }
   EXPECT_EQ(shared.directory[shared.directorySize], 0u);
   shared.releaseMem();
}

TEST_F(HashTableLazyTest, WithoutFlaggedThreadsTheSharedTableKeepsItsInitialDirectory) {
   test::LogCapture capture;
   test::ScopedSetting<bool> logging(logHashtableSizes, true);
   HashTable shared(resources, 0);
   shared.reset();
   shared.reserveLazy(states(), tableOffset, flagOffset);
   EXPECT_EQ(shared.directorySize, 256u);
   auto record = capture.only("hashtable_size");
   EXPECT_EQ(record->findChild("v").findChild("entries").readInt(), 0);
   EXPECT_EQ(record->findChild("v").findChild("hashtable_size").readInt(), 0);
}

}
}
