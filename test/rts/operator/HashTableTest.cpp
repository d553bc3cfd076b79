// Tests of the run-time hash table's own storage: construction, entry strides, insertion over
// several doublings, colliding hashes and tag bits, reservation and its limit, the distinct-count
// sketch, the memory it holds and a memory-limit failure that leaves everything releasable.
#include "rts/operator/HashTable.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"
#include "test/rts/operator/HashTableTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace norda {
namespace {

using test::hashOf;
using test::lookup;
using test::readRow;
using test::Row;
using test::writeRow;

class HashTableTest : public testing::Test, public test::HashTableFixture {};

TEST_F(HashTableTest, ConstructionLeavesNoDirectoryAndResetMakesTheInitialOne) {
   HashTable plain(resources, 3);
   EXPECT_EQ(plain.queryResources, &resources);
   EXPECT_EQ(plain.memoryRegion, &resources.memory);
   EXPECT_EQ(plain.directory, nullptr);
   EXPECT_EQ(plain.extraListCount, 3u);
   EXPECT_FALSE(plain.lockedAllocation);
   EXPECT_EQ(plain.flushThreshold, 127u);
   EXPECT_EQ(plain.getMemoryConsumption(), 0u);

   alignas(HashTable) unsigned char bytes[sizeof(HashTable)];
   auto& shared = *reinterpret_cast<HashTable*>(bytes);
   HashTable::initMT(shared, resources, 0);
   EXPECT_TRUE(shared.lockedAllocation);
   shared.reset();
   EXPECT_EQ(shared.directorySize, 256u);
   EXPECT_EQ(shared.shift, 56u);
   EXPECT_EQ(shared.capacity, 128u);
   EXPECT_EQ(shared.entryCount, 0u);
   EXPECT_EQ(shared.getMemoryConsumption(), 256u * 8);
   for (uint64_t s = 0; s < 256; ++s) EXPECT_EQ(shared.directory[s], 0u);
   HashTable::destroy(shared);
}

TEST_F(HashTableTest, EntriesTakeTheirPayloadAndHeaderRoundedToEvenBytes) {
   struct Case {
      uint32_t payload;
      uint64_t stride;
   };
   for (Case c : {Case{24, 40}, Case{25, 42}, Case{0, 16}, Case{1, 18}}) {
      HashTable table(resources, 0);
      table.reset();
      auto* first = static_cast<uint8_t*>(table.storeInputTuple(hashOf(1), c.payload));
      auto* second = static_cast<uint8_t*>(table.storeInputTuple(hashOf(2), c.payload));
      EXPECT_EQ(static_cast<uint64_t>(second - first), c.stride) << "payload " << c.payload;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 2, 0u);
      // The first chunk has room for 1024 entries.
      EXPECT_EQ(table.chunkList->chunkSize, c.stride * 1024);
      EXPECT_EQ(table.chunkRemaining, c.stride * 1024 - 16 - 2 * c.stride);
   }
}

// A chunk holds half the entries the table has had; from 2 MiB on it is a whole number of 16 MiB, so that chunks of
// tables of about the same size are mappings of one size.
TEST_F(HashTableTest, LargeChunksAreWholeNumbersOfSixteenMebibytes) {
   constexpr uint64_t MiB = uint64_t{1} << 20;
   struct Case {
      uint64_t flushed, chunk;
   };
   // Payloads of 16 bytes: entries of 32.
   for (Case c : {Case{0, 32 * 1024}, Case{100000, 32 * 50000}, Case{131072, 16 * MiB}, Case{600000, 16 * MiB},
           Case{1048576, 16 * MiB}, Case{1048640, 32 * MiB}, Case{3000000, 48 * MiB}}) {
      HashTable table(resources, 0);
      table.reset();
      table.flushedEntries = c.flushed;
      table.storeInputTuple(hashOf(1), 16);
      EXPECT_EQ(table.chunkList->chunkSize, c.chunk) << c.flushed << " entries flushed";
      table.releaseMem();
   }
}

TEST_F(HashTableTest, InsertionOverSeveralDoublingsFindsEveryEntryUnderItsTag) {
   constexpr uint64_t rows = 5000;
   HashTable table(resources, 2);
   table.reset();
   // Build tuples no probe finds, waiting in the extra slots across the growth.
   HashTable::Entry extra[2] = {};
   table.directory[256] = reinterpret_cast<uint64_t>(&extra[0]);
   table.directory[257] = reinterpret_cast<uint64_t>(&extra[1]);
   std::vector<uint64_t> sizes;
   for (uint64_t key = 0; key < rows; ++key) {
      writeRow(table.storeInputTuple(hashOf(key), sizeof(Row)), Row{key, key * 3, 0});
      if (sizes.empty() || sizes.back() != table.directorySize) sizes.push_back(table.directorySize);
   }
   EXPECT_EQ(sizes, (std::vector<uint64_t>{256, 512, 1024, 2048, 4096, 8192, 16384}));
   EXPECT_EQ(table.shift, 50u);
   EXPECT_EQ(table.capacity, 8192u);
   EXPECT_EQ(table.entryCount, rows);
   for (uint64_t key = 0; key < rows; ++key) {
      auto found = lookup(table, hashOf(key));
      ASSERT_EQ(found.size(), 1u) << "key " << key;
      Row row = readRow(found[0]->payload());
      EXPECT_EQ(row.key, key);
      EXPECT_EQ(row.count, key * 3);
   }
   EXPECT_EQ(table.directory[16384], reinterpret_cast<uint64_t>(&extra[0]));
   EXPECT_EQ(table.directory[16385], reinterpret_cast<uint64_t>(&extra[1]));
   // A slot's tags are exactly those of the entries in its chain.
   for (uint64_t s = 0; s < table.directorySize; ++s) {
      uint64_t tags = 0;
      for (auto* e = reinterpret_cast<HashTable::Entry*>(table.directory[s] & HashTable::markerMask); e; e = e->next) {
         EXPECT_EQ(e->hash >> table.shift, s);
         tags |= test::tagBit(table, e->hash);
      }
      EXPECT_EQ(table.directory[s] & HashTable::markerBits, tags) << "slot " << s;
   }
   table.directory[16384] = table.directory[16385] = 0;
}

TEST_F(HashTableTest, CollidingHashesShareOneChainNewestFirstAndTagsFilterTheRest) {
   HashTable table(resources, 0);
   table.reset();
   // All in slot 5 with tag 3; 200 of them make the directory grow, and the split keeps them together.
   const uint64_t hash = (uint64_t{5} << 56) | (uint64_t{3} << 52) | 77;
   for (uint64_t key = 0; key < 200; ++key) writeRow(table.storeInputTuple(hash, sizeof(Row)), Row{key, 1, 0});
   EXPECT_EQ(table.directorySize, 512u);
   auto found = lookup(table, hash);
   ASSERT_EQ(found.size(), 200u);
   std::set<uint64_t> keys;
   for (auto* entry : found) keys.insert(readRow(entry->payload()).key);
   EXPECT_EQ(keys.size(), 200u);

   HashTable fresh(resources, 0);
   fresh.reset();
   for (uint64_t key = 0; key < 3; ++key) writeRow(fresh.storeInputTuple(hash, sizeof(Row)), Row{key, 1, 0});
   found = lookup(fresh, hash);
   ASSERT_EQ(found.size(), 3u);
   EXPECT_EQ(readRow(found[0]->payload()).key, 2u);
   EXPECT_EQ(readRow(found[2]->payload()).key, 0u);
   // Same slot, another tag: the slot word alone answers that nothing is stored.
   const uint64_t otherTag = (uint64_t{5} << 56) | (uint64_t{4} << 52) | 77;
   EXPECT_TRUE(lookup(fresh, otherTag).empty());
   EXPECT_EQ(fresh.directory[5] & HashTable::markerBits, uint64_t{1} << (48 + 3));
}

TEST_F(HashTableTest, ReserveSizesAnEmptyDirectoryAndGrowsAFilledOne) {
   struct Case {
      uint64_t request, directorySize, shift, capacity;
   };
   for (Case c : {Case{0, 256, 56, 128}, Case{128, 256, 56, 128}, Case{129, 512, 55, 256}, Case{300, 1024, 54, 512},
           Case{5000, 16384, 50, 8192}}) {
      HashTable table(resources, 1);
      table.reset();
      table.directory[256] = 8;
      table.reserve(c.request);
      EXPECT_EQ(table.directorySize, c.directorySize) << "reserve " << c.request;
      EXPECT_EQ(table.shift, c.shift);
      EXPECT_EQ(table.capacity, c.capacity);
      EXPECT_EQ(table.getMemoryConsumption(), (c.directorySize + 1) * 8);
      // A replaced directory starts empty, its extra slot too.
      EXPECT_EQ(table.directory[c.directorySize], c.request > 128 ? 0u : 8u);
      table.directory[c.directorySize] = 0;
   }
   HashTable filled(resources, 0);
   filled.reset();
   for (uint64_t key = 0; key < 10; ++key) writeRow(filled.storeInputTuple(hashOf(key), sizeof(Row)), Row{key, 1, 0});
   filled.reserve(1000);
   EXPECT_EQ(filled.directorySize, 2048u);
   for (uint64_t key = 0; key < 10; ++key) EXPECT_EQ(lookup(filled, hashOf(key)).size(), 1u);
}

TEST_F(HashTableTest, AReservationTooLargeForAnyMemoryIsRefusedAndTheTableStaysAsItWas) {
   // Such counts once wrapped the doubled directory size to 0 and looped for ever.
   for (uint64_t request : {HashTable::maxReservedEntries + 1, uint64_t{1} << 63, ~uint64_t{0}}) {
      for (uint64_t stored : {0, 10}) {
         SCOPED_TRACE(std::to_string(request) + " with " + std::to_string(stored) + " entries");
         HashTable table(resources, 1);
         table.reset();
         for (uint64_t key = 0; key < stored; ++key) writeRow(table.storeInputTuple(hashOf(key), sizeof(Row)), Row{key, 1, 0});
         try {
            table.reserve(request);
            ADD_FAILURE() << "no error";
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("53200"));
         }
         EXPECT_EQ(table.directorySize, 256u);
         EXPECT_EQ(table.capacity, 128u);
         for (uint64_t key = 0; key < stored; ++key) EXPECT_EQ(lookup(table, hashOf(key)).size(), 1u);
      }
   }
}

// The estimate of a sketch filled with the hashes of distinct keys [0, n).
uint64_t estimateOf(test::HashTableFixture& fixture, uint64_t n) {
   HashTable table(fixture.resources, 0);
   table.reset();
   for (uint64_t key = 0; key < n; ++key) table.storeInputTupleLazy(hashOf(key), 0, 0);
   return table.estimateUniqueCount();
}

TEST_F(HashTableTest, TheSketchEstimatesKnownDistinctCounts) {
   HashTable empty(resources, 0);
   EXPECT_EQ(empty.estimateUniqueCount(), 82u);
   HashTable full(resources, 0);
   for (auto& r : full.sketch) r = 0xFFFFFFFFu;
   EXPECT_EQ(full.estimateUniqueCount(), static_cast<uint64_t>(std::exp2(32.0) * 64 / 0.77351));

   // With 64 registers the standard error is about 10 percent; a third covers three of them.
   for (uint64_t n : {5000, 40000, 200000}) {
      uint64_t estimate = estimateOf(*this, n);
      EXPECT_GT(estimate, n * 2 / 3) << n << " distinct";
      EXPECT_LT(estimate, n * 4 / 3) << n << " distinct";
   }
   // Duplicates change nothing, and combining sketches of disjoint halves estimates the union.
   HashTable doubled(resources, 0), first(resources, 0), second(resources, 0);
   for (HashTable* t : {&doubled, &first, &second}) t->reset();
   for (uint64_t key = 0; key < 40000; ++key) {
      doubled.storeInputTupleLazy(hashOf(key), 0, 0);
      doubled.storeInputTupleLazy(hashOf(key), 0, 0);
      (key % 2 ? first : second).storeInputTupleLazy(hashOf(key), 0, 0);
   }
   EXPECT_EQ(doubled.estimateUniqueCount(), estimateOf(*this, 40000));
   first.combineSketches(&second);
   EXPECT_EQ(first.estimateUniqueCount(), estimateOf(*this, 40000));
}

// The hash generated code gives a key of one integer column.
uint64_t tupleHashOf(uint64_t key) { return TupleHash::finish(TupleHash::ofWords(&key, 1)); }

TEST_F(HashTableTest, TheSketchEstimatesKeysHashedByTheTupleHashThatLeaveSomeBitsFixed) {
   // The low bits of the tuple hash are linear in the key's bits: key sets with fixed bits must still count.
   struct Case {
      const char* keys;
      uint64_t (*key)(uint64_t i);
   };
   const Case cases[] = {
      {"consecutive", [](uint64_t i) { return i + 1; }},
      {"8 of every 32, as TPC-H order keys", [](uint64_t i) { return (i / 8) * 32 + i % 8 + 1; }},
      {"multiples of 32", [](uint64_t i) { return i * 32; }},
      {"multiples of 1000", [](uint64_t i) { return i * 1000; }},
      {"in the high half", [](uint64_t i) { return i << 32; }},
   };
   for (const Case& c : cases)
      for (uint64_t n : {20000, 1500000}) {
         // Fifteen workers' sketches of consecutive morsels, combined as an exchange combines them.
         std::vector<std::unique_ptr<HashTable>> workers;
         for (int w = 0; w < 15; ++w) {
            workers.push_back(std::make_unique<HashTable>(resources, 0));
            workers.back()->reset();
         }
         for (uint64_t i = 0; i < n; ++i) workers[(i / 10000) % 15]->storeInputTupleLazy(tupleHashOf(c.key(i)), 0, 0);
         for (int w = 1; w < 15; ++w) workers[0]->combineSketches(workers[w].get());
         uint64_t estimate = workers[0]->estimateUniqueCount();
         EXPECT_GT(estimate, n * 2 / 3) << c.keys << ", " << n << " distinct";
         EXPECT_LT(estimate, n * 4 / 3) << c.keys << ", " << n << " distinct";
      }
}

TEST_F(HashTableTest, MemoryConsumptionCountsDirectoryAndChunksAndReleaseGivesAllBack) {
   uint64_t before = liveBytes();
   {
      HashTable table(resources, 4);
      table.reset();
      for (uint64_t key = 0; key < 3000; ++key) table.storeInputTuple(hashOf(key), sizeof(Row));
      uint64_t chunks = 0;
      for (auto* c = table.chunkList; c; c = c->chunkNext) chunks += c->chunkSize;
      EXPECT_EQ(table.getMemoryConsumption(), (table.directorySize + 4) * 8 + chunks);
      EXPECT_GT(liveBytes(), before);
      table.releaseMem();
      table.releaseMem();
      EXPECT_EQ(table.directory, nullptr);
      EXPECT_EQ(table.chunkList, nullptr);
      EXPECT_EQ(table.chunkCursor, nullptr);
      EXPECT_EQ(table.getMemoryConsumption(), 0u);
      EXPECT_EQ(liveBytes(), before);
      table.reset();
      table.storeInputTuple(hashOf(1), 8);
   }
   EXPECT_EQ(liveBytes(), before);
}

// A failed store leaves every stored entry in place, and releasing gives back all of the region.
TEST(HashTableMemoryLimitTest, TheMemoryLimitFailsAStoreAndTheTableStaysReleasable) {
   norda::test::ImmediateMemoryRefusals refusals;
   test::QueryEnvironment environment;
   environment.session.setGlobalSettingOverride(sessionMemoryLimit, "4m");
   auto limited = std::make_unique<test::SmallQueryResources>(environment.transaction);
   auto live = [&] { return limited->memory.currentUsage() - limited->memory.debugGetCurrentFreelistSize(); };
   uint64_t before = live();
   HashTable table(*limited, 0);
   table.reset();
   uint64_t stored = 0;
   try {
      for (;; ++stored) writeRow(table.storeInputTuple(hashOf(stored), sizeof(Row)), Row{stored, 1, 0});
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("53S03"));
   }
   EXPECT_GT(stored, 1000u);
   EXPECT_EQ(table.entryCount, stored);
   for (uint64_t key = 0; key < stored; key += 97) EXPECT_EQ(lookup(table, hashOf(key)).size(), 1u) << key;
   table.releaseMem();
   EXPECT_EQ(live(), before);
}

}
}
