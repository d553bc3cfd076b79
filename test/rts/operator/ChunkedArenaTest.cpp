// Tests of the chunked arena: chunk sizes and growth, used bytes of abandoned chunks, release and take-over.
#include "rts/operator/ChunkedArena.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RegionAllocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {
namespace {

using Arena = ChunkedArena<RegionAllocator<uint8_t>>;

AllocationContext makeContext() {
   return AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

// The chunk list runs from newest to oldest. Inserting at the front turns it around, so the result
// reads in the order of allocation.
std::vector<uint64_t> capacities(const Arena& arena) {
   std::vector<uint64_t> result;
   for (auto* chunk = arena.getChunks(); chunk; chunk = chunk->next) result.insert(result.begin(), chunk->capacity);
   return result;
}

class ChunkedArenaTest : public testing::Test {
   protected:
   // Bytes the region has handed out and not taken back.
   uint64_t liveBytes() const { return region.currentUsage() - region.debugGetCurrentFreelistSize(); }

   // The arenas are locals of the test bodies and hand their chunks back when they are destroyed,
   // which the region, as a fixture member, outlives.
   MovableMemoryRegion region{makeContext()};
};

TEST_F(ChunkedArenaTest, FirstChunkHoldsOneHundredTwentyEightBytesAndChunksGrowByAQuarter) {
   Arena arena{RegionAllocator<uint8_t>(&region)};
   EXPECT_EQ(arena.getChunks(), nullptr);
   uint8_t* first = arena.allocate(1);
   ASSERT_NE(arena.getChunks(), nullptr);
   EXPECT_EQ(first, arena.getChunks()->data());
   EXPECT_EQ(arena.getChunks()->capacity, 128u);
   EXPECT_EQ(arena.getNextChunkSize(), 160u);
   // Allocations lie back to back, unaligned.
   EXPECT_EQ(arena.allocate(3), first + 1);
   // Together with the 1 and 3 bytes before, this fills the 128 bytes exactly, so the loop below
   // starts with a full chunk.
   EXPECT_EQ(arena.allocate(124), first + 4);
   for (int i = 0; i < 7; ++i) {
      // Asking for exactly the next chunk size fills that chunk completely, so each round has to
      // open a new one.
      uint64_t next = arena.getNextChunkSize();
      arena.allocate(next);
   }
   EXPECT_EQ(capacities(arena), (std::vector<uint64_t>{128, 160, 200, 256, 320, 400, 504, 632}));
   // Consumption includes 24 bytes on top of the capacity for each of the eight chunks.
   EXPECT_EQ(arena.getMemoryConsumption(), 128u + 160 + 200 + 256 + 320 + 400 + 504 + 632 + 8 * 24);
}

// 300 rounds up to 304. Growth continues from that size, not from 128: 304 times 1.25 is 380,
// rounded up to 384.
TEST_F(ChunkedArenaTest, LargeRequestGetsAChunkOfItsOwnRoundedToEight) {
   Arena arena{RegionAllocator<uint8_t>(&region)};
   arena.allocate(300);
   EXPECT_EQ(arena.getChunks()->capacity, 304u);
   EXPECT_EQ(arena.getNextChunkSize(), 384u);
}

TEST_F(ChunkedArenaTest, RequestThatDoesNotFitAbandonsTheRestAndRecordsTheUsedBytes) {
   Arena arena{RegionAllocator<uint8_t>(&region)};
   arena.allocate(100);
   auto* firstChunk = arena.getChunks();
   // While a chunk is the current one, used holds its full capacity. The real count is written
   // when the arena moves on, so it must not be read as the fill level before that.
   EXPECT_EQ(firstChunk->used, 128u);
   // 100 and 40 bytes exceed 128, so the last 28 bytes of the first chunk stay unused.
   uint8_t* second = arena.allocate(40);
   EXPECT_NE(arena.getChunks(), firstChunk);
   EXPECT_EQ(arena.getChunks()->next, firstChunk);
   EXPECT_EQ(firstChunk->used, 100u);
   EXPECT_EQ(second, arena.getChunks()->data());
   EXPECT_EQ(arena.getChunks()->capacity, 160u);
}

TEST_F(ChunkedArenaTest, ReleaseFreesEveryChunkAndStartsAgainAtOneHundredTwentyEight) {
   uint64_t before = liveBytes();
   {
      Arena arena{RegionAllocator<uint8_t>(&region)};
      for (int i = 0; i < 50; ++i) arena.allocate(100);
      EXPECT_GT(liveBytes(), before);
      arena.release();
      EXPECT_EQ(liveBytes(), before);
      EXPECT_EQ(arena.getChunks(), nullptr);
      EXPECT_EQ(arena.getCursor(), nullptr);
      EXPECT_EQ(arena.getNextChunkSize(), 128u);
      // A released arena can be used again, and its growth starts over. This new chunk is then
      // freed by the destructor, which the check after the block confirms.
      arena.allocate(1);
      EXPECT_EQ(arena.getChunks()->capacity, 128u);
   }
   EXPECT_EQ(liveBytes(), before);
}

TEST_F(ChunkedArenaTest, TakeOverLinksTheDonorsChunksInFrontAndResetsTheDonor) {
   uint64_t before = liveBytes();
   {
      Arena owner{RegionAllocator<uint8_t>(&region)};
      Arena donor{RegionAllocator<uint8_t>(&region)};
      owner.allocate(10);
      auto* ownerChunk = owner.getChunks();
      donor.allocate(100);
      // The second 100 bytes do not fit beside the first in 128, so they open a chunk of 160; the
      // 7 bytes after them still fit there.
      donor.allocate(100);
      donor.allocate(7);
      auto* donorHead = donor.getChunks();
      uint64_t donorBytes = donor.getMemoryConsumption();
      uint64_t ownerBytes = owner.getMemoryConsumption();

      // Both arenas had a current chunk, and both are closed: the donor's gets 107 as its used
      // bytes and the owner's gets 10. No bytes are copied, so pointers into the donor's chunks
      // stay valid.
      owner.takeOver(donor);
      EXPECT_EQ(owner.getChunks(), donorHead);
      EXPECT_EQ(donorHead->used, 107u);
      EXPECT_EQ(donorHead->next->used, 100u);
      EXPECT_EQ(donorHead->next->next, ownerChunk);
      EXPECT_EQ(ownerChunk->used, 10u);
      EXPECT_EQ(owner.getMemoryConsumption(), donorBytes + ownerBytes);
      EXPECT_EQ(donor.getChunks(), nullptr);
      EXPECT_EQ(donor.getCursor(), nullptr);
      EXPECT_EQ(donor.getNextChunkSize(), 128u);
      EXPECT_EQ(donor.getMemoryConsumption(), 0u);
      // The owner goes on in a fresh chunk; the donor's release frees nothing.
      owner.allocate(1);
      EXPECT_EQ(owner.getChunks()->next, donorHead);
      donor.release();
   }
   // The chunks belong to the owner alone after the take-over, so they are freed exactly once
   // although both arenas are destroyed.
   EXPECT_EQ(liveBytes(), before);
}

}
}
