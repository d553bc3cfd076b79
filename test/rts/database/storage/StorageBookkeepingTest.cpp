// Tests of the bookkeeping of database files: claimed ranges, the free-space map, the object-store streams,
// storage identifiers and storage buffers.
#include "StorageTestSupport.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "rts/database/storage/ClaimedRanges.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/FreeSpaceMap.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/database/storage/StorageBuffer.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace norda {
namespace {

using test::expectRuntimeError;

// Each test drives one bookkeeping class directly, with small hand-computed numbers and no
// database file. Ranges are written as start and length, so a range ends just before their sum.
// The stream and buffer tests also check the state left behind after a refusal or after the
// object's scope has ended.
TEST(ClaimedRanges, ClaimsMustBeDisjointAndInsideTheLimit) {
   ClaimedRanges claims(true, 1000);
   EXPECT_FALSE(claims.claim({0, 0}));
   EXPECT_TRUE(claims.claim({900, 100}));
   EXPECT_FALSE(claims.claim({950, 51}));
   // The end of this range wraps past 64 bits to 9, so a plain start-plus-length check against
   // 1000 would let it through.
   EXPECT_FALSE(claims.claim({~0ull - 10, 20}));
   EXPECT_TRUE(claims.claim({100, 100}));
   EXPECT_FALSE(claims.claim({50, 100}));
   EXPECT_FALSE(claims.claim({150, 10}));
   EXPECT_FALSE(claims.claim({199, 10}));

   // Here the lower range is claimed first, so the overlap lies with the neighbour below the new
   // claim instead of the one above it.
   ClaimedRanges otherOrder(true, 1000);
   EXPECT_TRUE(otherOrder.claim({50, 100}));
   EXPECT_FALSE(otherOrder.claim({100, 100}));
}

TEST(ClaimedRanges, GapsAreWhatNoClaimCovers) {
   ClaimedRanges claims(true, 1000);
   claims.claim({0, 100});
   claims.claim({100, 50});
   claims.claim({300, 100});
   EXPECT_EQ(claims.gaps(), (std::vector<ByteRange>{{150, 150}, {400, 600}}));
   claims.claim({400, 600});
   EXPECT_EQ(claims.gaps(), (std::vector<ByteRange>{{150, 150}}));

   // With tracking off, even an empty claim and one beyond the limit succeed, and no gaps are
   // reported.
   ClaimedRanges off(false, 1000);
   EXPECT_TRUE(off.claim({0, 0}));
   EXPECT_TRUE(off.claim({0, 5000}));
   EXPECT_TRUE(off.gaps().empty());
}

TEST(FreeSpaceMap, InsertMergesNeighboursInBothOrders) {
   FreeSpaceMap map;
   map.insert({100, 50});
   map.insert({200, 50});
   EXPECT_EQ(map.count(), 2u);
   // The new range touches both neighbours, 100 to 150 and 200 to 250, so all three become one
   // range of 150 bytes.
   map.insert({150, 50});
   EXPECT_EQ(map.count(), 1u);
   EXPECT_EQ(*map.last(), (ByteRange{100, 150}));
   EXPECT_EQ(*map.rangesBySize().begin(), (FreeRange{100, 150}));
   map.insert({300, 10});
   EXPECT_EQ(map.count(), 2u);
   EXPECT_EQ(*map.last(), (ByteRange{300, 10}));
}

TEST(FreeSpaceMap, ConsolidateTrimsAFreeTail) {
   const uint64_t g = 65536;
   FreeSpaceMap map;
   map.insert({20608, 196608 - 20608});
   EXPECT_TRUE(map.canShrink(196608, g));
   // The free tail starts at 20608, which rounds up to 65536, the smallest multiple of g that
   // keeps all used bytes; 65536 - 20608 bytes stay free below it.
   EXPECT_EQ(map.consolidate(196608, g), 65536u);
   EXPECT_EQ(*map.last(), (ByteRange{20608, 65536 - 20608}));
   // The tail now ends at the new size; trimming again changes nothing.
   EXPECT_FALSE(map.canShrink(65536, g));
   EXPECT_EQ(map.consolidate(65536, g), 65536u);

   // This range ends at 8292, short of the file's end, so there is no free tail to cut.
   FreeSpaceMap inner;
   inner.insert({8192, 100});
   EXPECT_FALSE(inner.canShrink(65536, g));
   EXPECT_EQ(inner.consolidate(65536, g), 65536u);
   EXPECT_EQ(inner.count(), 1u);
   EXPECT_FALSE(FreeSpaceMap().canShrink(65536, g));
}

TEST(ObjectStoreStream, WriterChecksumsWhatItWritesAndStoresIt) {
   // 32 bytes of content plus 4 for the checksum, which is stored right behind them.
   std::vector<uint8_t> memory(36, 0xAA);
   uint32_t checksum;
   {
      ObjectStoreWriter writer(memory.data(), 32, 0x1234, ChecksumMode::Compute, nullptr);
      writer.write64(7);
      writer.padWithZero();
      checksum = writer.getChecksum();
      EXPECT_EQ(checksum, crc32c(0x1234, memory.data(), 32));
      expectRuntimeError([&] { writer.write64(1); }, "XX000", "chunk overrun");
   }
   EXPECT_EQ(test::loadAt<uint32_t>(memory, 32), checksum);
}

TEST(ObjectStoreStream, ReaderRefusesToReadPastItsRange) {
   uint64_t words[2] = {1, 2};
   // The array has 16 bytes but the reader is given 12, so the second read must be refused by the
   // range, not by the memory.
   ObjectStoreReader reader(words, 12);
   uint64_t value;
   reader.read64(value);
   EXPECT_EQ(value, 1u);
   EXPECT_EQ(reader.remaining(), 4u);
   expectRuntimeError([&] { reader.read64(value); }, "58030", "chunk overrun");
}

TEST(StorageIdentifier, TextForm) {
   EXPECT_EQ((StorageIdentifier{"/data/a.norda", "local"}).toString(), "local:/data/a.norda");
   EXPECT_EQ(StorageIdentifier{}.toString(), "");
}

TEST(StorageBuffer, InMemoryBufferReservesWhatItHolds) {
   norda::test::ImmediateMemoryRefusals refusals;
   LimitingTracker tracker("test", 1000, nullptr);
   {
      InMemoryStorageBuffer empty(tracker, 0);
      EXPECT_EQ(empty.data(), nullptr);
      EXPECT_EQ(tracker.current.load(), 0u);
      InMemoryStorageBuffer buffer(tracker, 600);
      EXPECT_NE(buffer.data(), nullptr);
      EXPECT_EQ(tracker.current.load(), 600u);
      // 600 + 600 exceeds the limit of 1000; the failed construction must leave the first
      // reservation as it was.
      EXPECT_THROW(InMemoryStorageBuffer(tracker, 600), std::bad_alloc);
      EXPECT_EQ(tracker.current.load(), 600u);
   }
   EXPECT_EQ(tracker.current.load(), 0u);
}

}
}
