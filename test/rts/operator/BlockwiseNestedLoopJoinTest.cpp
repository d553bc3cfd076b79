// Tests of the blockwise nested-loop join's run-time state: left tuples kept in the memory block while they fit and
// moved into a temporary segment, oldest first, once one does not; scans of the spooled tuples, read-only and
// writable; the sentinel; the scratch buffer; the release of the segment; and the hook a derived join is called
// through right before the move.
#include "rts/operator/BlockwiseNestedLoopJoin.hpp"

#include "SpoolingTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/buffer/BufferManager.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace norda {
namespace {

class BlockwiseNestedLoopJoinTest : public testing::Test {
   protected:
   void make(uint64_t budget) {
      BlockwiseNestedLoopJoin::initialize(storage.get(), query.resources, budget);
      join.initMem();
      made = true;
   }
   ~BlockwiseNestedLoopJoinTest() override {
      if (made) BlockwiseNestedLoopJoin::destroy(join);
   }

   // Stores a left tuple of the size that starts with the value, counted as generated code counts it.
   void store(uint64_t value, uint32_t size) {
      void* room = join.storeLeftInputTuple(size);
      ASSERT_NE(room, nullptr);
      std::memset(room, 0x5C, size);
      std::memcpy(room, &value, size < sizeof(value) ? size : sizeof(value));
      ++leftSize();
   }
   uint64_t& leftSize() { return field<uint64_t>(BlockwiseNestedLoopJoin::leftSizeOffset); }
   template <class T>
   T& field(uint32_t offset) {
      return *reinterpret_cast<T*>(storage.bytes + offset);
   }
   // The values at the start of the spooled tuples of one scan, and their sizes.
   std::vector<uint64_t> scan(bool writable, std::vector<uint32_t>* sizes = nullptr) {
      join.startScanSpooledLeft(writable);
      std::vector<uint64_t> values;
      uint32_t size;
      const void* tuple;
      for (uint64_t i = 0; i < leftSize(); ++i) {
         EXPECT_NE(join.nextSpooledLeft(size, tuple), 0u);
         uint64_t value = 0;
         std::memcpy(&value, tuple, size < sizeof(value) ? size : sizeof(value));
         values.push_back(value);
         if (sizes) sizes->push_back(size);
      }
      join.finishScanSpooledLeft();
      return values;
   }
   // The addresses of the in-memory tuples, newest first, as generated code reads them.
   std::vector<uint64_t> inMemory() {
      uint8_t* slots = field<uint8_t*>(BlockwiseNestedLoopJoin::auxEndOffset);
      EXPECT_EQ(slots, join.getAuxEnd());
      std::vector<uint64_t> values;
      for (uint64_t i = 0; i < leftSize(); ++i) {
         const uint8_t* tuple;
         std::memcpy(&tuple, slots + i * sizeof(tuple), sizeof(tuple));
         uint64_t value;
         std::memcpy(&value, tuple, sizeof(value));
         values.push_back(value);
      }
      return values;
   }
   int64_t segmentCount() { return query.resources.getSpoolingPartition().getSegmentCount(); }

   test::SpoolingQuery query{81};
   test::OperatorStorage<BlockwiseNestedLoopJoin> storage;
   BlockwiseNestedLoopJoin& join = storage.get();
   bool made = false;
};

TEST_F(BlockwiseNestedLoopJoinTest, GeneratedCodeFindsItsMembersAtTheirOffsets) {
   make(4096);
   int64_t before = segmentCount();
   store(7, 16);
   EXPECT_EQ(join.getLeftSize(), 1u);
   EXPECT_EQ(field<bool>(BlockwiseNestedLoopJoin::spooledOffset), false);
   EXPECT_EQ(field<uint64_t>(BlockwiseNestedLoopJoin::rightSizeOffset), 0u);
   EXPECT_EQ(inMemory(), std::vector<uint64_t>{7});
   // A left side that fits never touches the spooling partition.
   EXPECT_EQ(segmentCount(), before);
   EXPECT_FALSE(join.isLeftSpooled());
}

TEST_F(BlockwiseNestedLoopJoinTest, TheFirstTupleThatDoesNotFitMovesAllIntoTheSegmentOldestFirst) {
   struct Case {
      const char* name;
      uint64_t budget;
      uint32_t count;
      uint32_t size;
   };
   const Case cases[] = {{"small tuples", 1024, 500, 12}, {"tuples of a few bytes", 512, 300, 3}, {"tuples of many pages", 65536, 4000, 700}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      make(c.budget);
      std::vector<uint64_t> expected;
      bool spooledBefore = false;
      for (uint32_t i = 0; i < c.count; ++i) {
         store(i, c.size);
         expected.push_back(i);
         if (!join.isLeftSpooled()) {
            std::vector<uint64_t> newestFirst(expected.rbegin(), expected.rend());
            if (c.size >= 8) {
               EXPECT_EQ(inMemory(), newestFirst);
            }
         } else if (!spooledBefore) {
            spooledBefore = true;
            // The block is empty again, for the right tuples.
            EXPECT_EQ(join.getAuxEnd(), join.getMemory() + join.getMemorySize());
            EXPECT_EQ(field<bool>(BlockwiseNestedLoopJoin::spooledOffset), true);
         }
      }
      join.leftInputDone(false);
      ASSERT_TRUE(join.isLeftSpooled());
      std::vector<uint32_t> sizes;
      std::vector<uint64_t> seen = scan(false, &sizes);
      if (c.size >= 8) {
         EXPECT_EQ(seen, expected);
      }
      // Tuples moved from memory keep their rounded size, at least 8 bytes.
      EXPECT_EQ(sizes.front(), MemoryAllocatingOperator::payloadSize(c.size));
      EXPECT_EQ(sizes.back(), c.size);
      BlockwiseNestedLoopJoin::destroy(join);
      made = false;
   }
}

TEST_F(BlockwiseNestedLoopJoinTest, TheSentinelFollowsTheLastTupleInMemoryAndSpooled) {
   for (uint32_t count : {3u, 400u}) {
      SCOPED_TRACE(count);
      make(2048);
      for (uint32_t i = 0; i < count; ++i) store(i + 1, 16);
      join.leftInputDone(true);
      EXPECT_EQ(join.getLeftSize(), count + 1);
      if (join.isLeftSpooled()) {
         std::vector<uint32_t> sizes;
         std::vector<uint64_t> seen = scan(false, &sizes);
         EXPECT_EQ(sizes.back(), 1u);
         EXPECT_EQ(seen.back(), 0u);
         EXPECT_EQ(seen[count - 1], count);
      } else {
         uint8_t* newest;
         std::memcpy(&newest, join.getAuxEnd(), sizeof(newest));
         EXPECT_EQ(*newest, 0);
      }
      BlockwiseNestedLoopJoin::destroy(join);
      made = false;
   }
}

TEST_F(BlockwiseNestedLoopJoinTest, ChangesThroughTheWritableScanSurviveAndTheReadOnlyScanSeesThem) {
   make(1024);
   for (uint32_t i = 0; i < 3000; ++i) store(i, 24);
   join.leftInputDone(false);
   ASSERT_TRUE(join.isLeftSpooled());
   join.startScanSpooledLeft(true);
   uint32_t size;
   const void* tuple;
   for (uint64_t i = 0; i < leftSize(); ++i) {
      ASSERT_NE(join.nextSpooledLeft(size, tuple), 0u);
      if (i % 3 == 0) {
         uint64_t changed = i + 1000000;
         std::memcpy(const_cast<void*>(tuple), &changed, sizeof(changed));
         join.markLeftDirty();
      }
   }
   join.finishScanSpooledLeft();
   std::vector<uint64_t> seen = scan(false);
   ASSERT_EQ(seen.size(), 3000u);
   for (uint64_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i % 3 == 0 ? i + 1000000 : i) << i;
   // A scan begins again at the first tuple.
   EXPECT_EQ(scan(false), seen);
}

TEST_F(BlockwiseNestedLoopJoinTest, TheWritableScanWritesBackThePagesItChangedAndNoOthers) {
   // The smallest buffer manager: its flusher writes pages back once more than 100 are dirty, the lowest first.
   test::ScopedSetting<unsigned> small(spoolingBufferManagerSize, 2195456u);
   make(1024);
   // About 250 pages of four tuples each: tuples 0 to 3 on the first, 4 to 7 on the second.
   const uint32_t count = 1000;
   for (uint32_t i = 0; i < count; ++i) store(i, 4000);
   join.leftInputDone(false);
   ASSERT_TRUE(join.isLeftSpooled());
   BufferManager& buffers = query.resources.getSpoolingPartition().getBufferManager();
   // Until the flusher has written the pages back down to its threshold: the first pages are clean then, and are
   // read again from the file.
   auto awaitFlusher = [&] {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (buffers.getDirtyCount() > buffers.getDirtyThreshold() && std::chrono::steady_clock::now() < end)
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return buffers.getDirtyCount() <= buffers.getDirtyThreshold();
   };
   ASSERT_TRUE(awaitFlusher());
   const uint32_t dirtyBefore = buffers.getDirtyCount();
   // Changes each tuple the function gives a value for, and marks those it asks to.
   auto writableScan = [&](auto change) {
      join.startScanSpooledLeft(true);
      uint32_t size;
      const void* tuple;
      for (uint64_t i = 0; i < leftSize(); ++i) {
         ASSERT_NE(join.nextSpooledLeft(size, tuple), 0u);
         uint64_t value;
         bool mark = false;
         if (change(i, value, mark)) {
            std::memcpy(const_cast<void*>(tuple), &value, sizeof(value));
            if (mark) join.markLeftDirty();
         }
      }
      join.finishScanSpooledLeft();
   };
   // The first tuple's change is marked; the fifth one's, on the second page, is not, so that page is let go clean
   // and the change is gone with it.
   writableScan([](uint64_t i, uint64_t& value, bool& mark) {
      value = 5000000 + i;
      mark = i == 0;
      return i == 0 || i == 4;
   });
   // One page more at most; a pass of the flusher may have written some meanwhile.
   EXPECT_LE(buffers.getDirtyCount(), dirtyBefore + 1);
   std::vector<uint64_t> seen = scan(false);
   ASSERT_EQ(seen.size(), count);
   EXPECT_EQ(seen[0], 5000000u);
   EXPECT_EQ(seen[4], 4u);
   // Changing every tuple dirties every page, and the flusher writes the first ones back and lets them go: they
   // are read back from the file.
   writableScan([](uint64_t i, uint64_t& value, bool& mark) {
      value = i + 1000000;
      mark = true;
      return i != 0;
   });
   ASSERT_TRUE(awaitFlusher());
   seen = scan(false);
   ASSERT_EQ(seen.size(), count);
   for (uint64_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], i == 0 ? 5000000 : i + 1000000) << i;
}

TEST_F(BlockwiseNestedLoopJoinTest, ASpooledTupleLargerThanAPageIsRefused) {
   make(256);
   for (uint32_t i = 0; i < 40; ++i) store(i, 16);
   ASSERT_TRUE(join.isLeftSpooled());
   EXPECT_NE(join.storeLeftInputTuple(16368), nullptr);
   try {
      join.storeLeftInputTuple(16369);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("54S01"));
   }
}

TEST_F(BlockwiseNestedLoopJoinTest, ScratchMemoryKeepsItsBytesAndZeroFillsWhatItAdds) {
   make(1024);
   EXPECT_EQ(join.getScratchMem(0), nullptr);
   auto* first = static_cast<uint8_t*>(join.getScratchMem(10));
   for (int i = 0; i < 10; ++i) EXPECT_EQ(first[i], 0);
   std::memset(first, 0xAB, 10);
   EXPECT_EQ(join.getScratchMem(4), first);
   auto* grown = static_cast<uint8_t*>(join.getScratchMem(5000));
   for (int i = 0; i < 10; ++i) EXPECT_EQ(grown[i], 0xAB);
   for (int i = 10; i < 5000; ++i) ASSERT_EQ(grown[i], 0) << i;
}

TEST_F(BlockwiseNestedLoopJoinTest, ReleaseAndDestructionGiveTheSegmentBackOnce) {
   int64_t before = segmentCount();
   make(512);
   for (uint32_t i = 0; i < 200; ++i) store(i, 16);
   join.leftInputDone(true);
   EXPECT_EQ(segmentCount(), before + 1);
   join.startScanSpooledLeft(true);
   uint32_t size;
   const void* tuple;
   ASSERT_NE(join.nextSpooledLeft(size, tuple), 0u);
   // Released in the middle of a scan: the scan's page is let go first.
   join.releaseMem();
   EXPECT_EQ(segmentCount(), before);
   EXPECT_FALSE(join.isLeftSpooled());
   BlockwiseNestedLoopJoin::destroy(join);
   made = false;
   EXPECT_EQ(segmentCount(), before);
   // Destroyed with its segment still there.
   make(512);
   for (uint32_t i = 0; i < 200; ++i) store(i, 16);
   EXPECT_EQ(segmentCount(), before + 1);
   BlockwiseNestedLoopJoin::destroy(join);
   made = false;
   EXPECT_EQ(segmentCount(), before);
}


// A join that notes, at the hook before the move, how many tuples the block still holds and whether a segment exists.
class WatchedJoin final : public BlockwiseNestedLoopJoin {
   public:
   using BlockwiseNestedLoopJoin::BlockwiseNestedLoopJoin;
   void beforeFlushLeft() override {
      ++calls;
      inMemory = getLeftSize();
      wasSpooled = isLeftSpooled();
      segments = partition->getSegmentCount();
   }
   // Counted as generated code counts it.
   void store(uint64_t value) {
      std::memcpy(storeLeftInputTuple(sizeof(value)), &value, sizeof(value));
      ++*reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(static_cast<BlockwiseNestedLoopJoin*>(this)) + leftSizeOffset);
   }

   const DatabasePartition* partition = nullptr;
   int calls = 0;
   uint64_t inMemory = 0;
   bool wasSpooled = false;
   int64_t segments = 0;
};

TEST_F(BlockwiseNestedLoopJoinTest, ADerivedJoinSeesTheTuplesInMemoryOnceRightBeforeTheyMove) {
   const int64_t before = segmentCount();
   WatchedJoin watched(query.resources, 512);
   watched.partition = &query.resources.getSpoolingPartition();
   watched.initMem();
   uint64_t stored = 0;
   while (!watched.isLeftSpooled()) watched.store(stored++);
   EXPECT_EQ(watched.calls, 1);
   // Every tuple but the one that did not fit, still in the block, and no segment yet.
   EXPECT_EQ(watched.inMemory, stored - 1);
   EXPECT_FALSE(watched.wasSpooled);
   EXPECT_EQ(watched.segments, before);
   for (int i = 0; i < 300; ++i) watched.store(stored++);
   watched.leftInputDone(false);
   EXPECT_EQ(watched.calls, 1);
   EXPECT_EQ(segmentCount(), before + 1);
   watched.releaseMem();
   EXPECT_EQ(segmentCount(), before);
}
}
}
