// Tests of the record pools: chunk growth, reuse of freed records, preallocation, release and the sweep.
#include "rts/index/StructPool.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace norda {
namespace {

// Checks a pool that hands out records of a fixed size from growing chunks. A chunk ends in a
// trailer that holds its record count and the link to the next older chunk. Freed records are
// linked through their first word and are handed out again before untouched ones, the last freed
// first. The wrapper resets a pool before use and releases its chunks with the test, so records
// must not outlive the pool they came from.
struct Record {
   uint64_t link;
   uint64_t payload;
   uint64_t extra;
};

template <class Pool>
class OwnedPool : public Pool {
   public:
   OwnedPool() { this->reset(); }
   ~OwnedPool() { this->freeAll(); }

   // Record counts of the chunks, oldest first.
   std::vector<uint64_t> chunkSizes() const {
      std::vector<uint64_t> sizes;
      // The list starts at the newest chunk, so inserting at the front turns it into oldest first.
      for (auto* chunk = this->getChunkList(); chunk; chunk = chunk->nextChunk) sizes.insert(sizes.begin(), chunk->recordCount);
      return sizes;
   }
};

using Plain = OwnedPool<StructPool<Record>>;
using Marked = OwnedPool<StructPoolFFBackground<Record>>;

TEST(StructPoolTest, ChunksGrowByAQuarterRoundedToEight) {
   Plain pool;
   EXPECT_TRUE(pool.chunkSizes().empty());
   // Each size is the last one plus a quarter, rounded up to a multiple of 8: 32 + 8 = 40, 40 + 10
   // = 50 becomes 56, and 72 + 18 = 90 becomes 96.
   std::vector<uint64_t> expected = {32, 40, 56, 72, 96};
   uint64_t total = 0;
   for (uint64_t size : expected) total += size;
   std::set<Record*> seen;
   // The five chunks hold 296 records. The one allocated beyond them opens the sixth chunk of 96 +
   // 24 = 120, and the size after it is 150 rounded up to 152.
   for (uint64_t i = 0; i < total + 1; ++i) {
      Record* record = pool.allocRecord();
      EXPECT_TRUE(seen.insert(record).second);
      if (i == 0) {
         EXPECT_EQ(pool.chunkSizes(), std::vector<uint64_t>{32});
      }
      if (i == 32) {
         EXPECT_EQ(pool.chunkSizes(), (std::vector<uint64_t>{32, 40}));
      }
   }
   expected.push_back(120);
   EXPECT_EQ(pool.chunkSizes(), expected);
   EXPECT_EQ(pool.getNextChunkCount(), 152u);
}

TEST(StructPoolTest, LastFreedRecordIsReusedFirst) {
   Plain pool;
   Record* a = pool.allocRecord();
   Record* b = pool.allocRecord();
   a->payload = 7;
   pool.freeRecord(a);
   pool.freeRecord(b);
   EXPECT_EQ(pool.allocRecord(), b);
   Record* again = pool.allocRecord();
   EXPECT_EQ(again, a);
   // A reused record keeps what it held beyond its link word.
   EXPECT_EQ(again->payload, 7u);
   EXPECT_EQ(pool.chunkSizes(), std::vector<uint64_t>{32});
}

TEST(StructPoolTest, Preallocate) {
   struct Case {
      bool freeOne;
      uint64_t n;
      std::vector<uint64_t> chunksAfter;
      uint64_t nextAfter;
   };
   // A request below 32 still gets a chunk of 32, while 100 is rounded up to 104 and 33 to 40. The
   // next size follows from the chunk made: 104 + 26 = 130 becomes 136. With one record freed, the
   // existing chunk already covers 10 and no second one is made.
   for (const Case& c : {Case{false, 100, {104}, 136}, Case{false, 10, {32}, 40}, Case{true, 10, {32}, 40},
                         Case{false, 33, {40}, 56}}) {
      SCOPED_TRACE(c.n);
      Plain pool;
      if (c.freeOne) pool.freeRecord(pool.allocRecord());
      pool.preallocate(c.n);
      EXPECT_EQ(pool.chunkSizes(), c.chunksAfter);
      EXPECT_EQ(pool.getNextChunkCount(), c.nextAfter);
   }
}

TEST(StructPoolTest, ATailLeftByANewChunkJoinsTheFreeListInAddressOrder) {
   Plain pool;
   Record* first = pool.allocRecord();
   pool.preallocate(100);
   EXPECT_EQ(pool.chunkSizes(), (std::vector<uint64_t>{32, 104}));
   // The first chunk still has 31 untouched records when the second one is made. They are used up
   // first, from the lowest address upwards, before the new chunk is touched.
   for (int i = 1; i < 32; ++i) EXPECT_EQ(pool.allocRecord(), first + i);
   Record* fromNewChunk = pool.allocRecord();
   auto* trailer = pool.getChunkList();
   // The trailer lies directly behind the records, so stepping back 104 records from it gives the
   // start of the chunk.
   EXPECT_EQ(fromNewChunk, reinterpret_cast<const Record*>(trailer) - 104);
   // Chunks start 16-byte aligned.
   EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
   EXPECT_EQ(reinterpret_cast<uintptr_t>(fromNewChunk) % 16, 0u);
}

TEST(StructPoolTest, FreeAllEmptiesThePoolAndKeepsTheGrownChunkSize) {
   Plain pool;
   pool.freeAll();
   EXPECT_TRUE(pool.chunkSizes().empty());
   EXPECT_EQ(pool.getNextChunkCount(), 32u);
   for (int i = 0; i < 33; ++i) pool.allocRecord();
   // Leaves a record on the free list and an untouched tail in the second chunk. Both have to be
   // forgotten by freeAll, or the next allocation would return released memory.
   pool.freeRecord(pool.allocRecord());
   pool.freeAll();
   EXPECT_TRUE(pool.chunkSizes().empty());
   pool.allocRecord();
   // The chunks of 32 and 40 are gone, but the growth goes on from them with 56.
   EXPECT_EQ(pool.chunkSizes(), std::vector<uint64_t>{56});
}

TEST(StructPoolTest, MarkedPoolHandsOutAllOnesAndSweepsEveryRecord) {
   Marked pool;
   Record* fresh = pool.allocRecord();
   EXPECT_EQ(fresh->link, ~uint64_t{0});
   EXPECT_EQ(fresh->payload, ~uint64_t{0});
   EXPECT_EQ(fresh->extra, ~uint64_t{0});
   fresh->payload = 1;
   std::vector<Record*> live = {fresh};
   for (uint64_t i = 2; i <= 40; ++i) {
      Record* record = pool.allocRecord();
      record->payload = i;
      live.push_back(record);
   }
   // The owner marks a record before it frees it.
   live[5]->payload = ~uint64_t{0};
   // Freeing overwrites the link word only, so the mark in the payload is still there for the
   // sweep to see.
   pool.freeRecord(live[5]);
   std::multiset<uint64_t> swept;
   uint64_t visited = 0;
   pool.sweep([&](Record& record) {
      ++visited;
      if (record.payload != ~uint64_t{0}) swept.insert(record.payload);
   });
   // The sweep visits whole chunks, 72 records for 40 allocated ones. The 32 never handed out and
   // the freed one still carry the mark, which is how the callback tells them from live records.
   EXPECT_EQ(visited, 32u + 40u);
   std::multiset<uint64_t> expected;
   for (uint64_t i = 1; i <= 40; ++i)
      if (i != 6) expected.insert(i);
   EXPECT_EQ(swept, expected);
}

}
}
