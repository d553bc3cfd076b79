// Tests of the spare block memory of a load: what is given comes back zeroed with its charge, what does not
// fit is left to the giver untouched, and what is kept at the end is freed with its charge given back.
#include "rts/partition/BlockMemorySpares.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace norda {
namespace {

constexpr uint64_t dataBytes = 3 * 4096 + 24;
constexpr uint64_t versionBytes = 4096 + 512;

// A block's memory allocated and charged as the partition does, every byte 0x5A; freed by the test unless kept.
struct ChargedBlock {
   ChargedBlock(LimitingTracker& tracker, uint64_t data = dataBytes, uint64_t versions = versionBytes)
      : tracker(tracker), dataSize(data), versionSize(versions) {
      tracker.allocate(data + versions);
      memory.data = static_cast<uint8_t*>(RuntimeFunctions::allocOnNode(0, data));
      memory.versions = static_cast<uint8_t*>(RuntimeFunctions::allocOnNode(0, versions));
      std::memset(memory.data, 0x5A, data);
      std::memset(memory.versions, 0x5A, versions);
   }
   ~ChargedBlock() {
      if (kept) return;
      RuntimeFunctions::freeOnNode(0, memory.data, dataSize);
      RuntimeFunctions::freeOnNode(0, memory.versions, versionSize);
      tracker.release(dataSize + versionSize);
   }
   ChargedBlock(const ChargedBlock&) = delete;
   ChargedBlock& operator=(const ChargedBlock&) = delete;

   bool allBytesAre(uint8_t value) const {
      return std::all_of(memory.data, memory.data + dataSize, [&](uint8_t b) { return b == value; }) &&
             std::all_of(memory.versions, memory.versions + versionSize, [&](uint8_t b) { return b == value; });
   }

   LimitingTracker& tracker;
   uint64_t dataSize, versionSize;
   BlockMemorySpares::Memory memory;
   bool kept = false;
};

TEST(BlockMemorySpares, AGivenBlockComesBackZeroedWithItsCharge) {
   LimitingTracker tracker{"spares-test", 0, nullptr};
   BlockMemorySpares spares(0, dataBytes, versionBytes, tracker);
   BlockMemorySpares::Memory taken;
   EXPECT_FALSE(spares.take(dataBytes, versionBytes, taken));
   {
      ChargedBlock block(tracker);
      ASSERT_TRUE(spares.give(block.memory, dataBytes, versionBytes));
      block.kept = true;
      EXPECT_EQ(spares.keptCount(), 1u);
      EXPECT_EQ(tracker.current.load(), dataBytes + versionBytes);
      // Only a block of the spares' sizes is taken.
      EXPECT_FALSE(spares.take(dataBytes + 8, versionBytes, taken));
      EXPECT_FALSE(spares.take(dataBytes, versionBytes - 8, taken));
      ASSERT_TRUE(spares.take(dataBytes, versionBytes, taken));
      EXPECT_EQ(taken.data, block.memory.data);
      EXPECT_EQ(taken.versions, block.memory.versions);
      EXPECT_TRUE(block.allBytesAre(0));
      EXPECT_EQ(spares.keptCount(), 0u);
      // The taker owns the block and its charge again.
      block.kept = false;
   }
   EXPECT_EQ(tracker.current.load(), 0u);
}

TEST(BlockMemorySpares, ABlockThatDoesNotFitIsLeftToTheGiverUntouched) {
   struct Case {
      const char* name;
      uint64_t data, versions;
      size_t keptBefore;
   };
   const Case cases[] = {{"other column bytes", dataBytes + 4096, versionBytes, 0},
      {"other version bytes", dataBytes, versionBytes * 2, 0},
      {"enough kept already", dataBytes, versionBytes, BlockMemorySpares::limit}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      LimitingTracker tracker{"spares-test", 0, nullptr};
      {
         BlockMemorySpares spares(0, dataBytes, versionBytes, tracker);
         std::vector<std::unique_ptr<ChargedBlock>> earlier;
         for (size_t i = 0; i < c.keptBefore; ++i) {
            earlier.push_back(std::make_unique<ChargedBlock>(tracker));
            ASSERT_TRUE(spares.give(earlier.back()->memory, dataBytes, versionBytes));
            earlier.back()->kept = true;
         }
         ChargedBlock block(tracker, c.data, c.versions);
         EXPECT_FALSE(spares.give(block.memory, c.data, c.versions));
         EXPECT_TRUE(block.allBytesAre(0x5A));
         EXPECT_EQ(spares.keptCount(), c.keptBefore);
      }
      // The spares freed what they kept, the giver the block they refused.
      EXPECT_EQ(tracker.current.load(), 0u);
   }
}

TEST(BlockMemorySpares, ThreadsGiveAndTakeAtOnce) {
   LimitingTracker tracker{"spares-test", 0, nullptr};
   {
      BlockMemorySpares spares(0, dataBytes, versionBytes, tracker);
      constexpr int rounds = 200;
      auto cycle = [&] {
         for (int i = 0; i < rounds; ++i) {
            BlockMemorySpares::Memory memory;
            if (spares.take(dataBytes, versionBytes, memory)) {
               // Zero wherever its last user wrote.
               EXPECT_TRUE(std::all_of(memory.data, memory.data + dataBytes, [](uint8_t b) { return b == 0; })) << i;
            } else {
               ChargedBlock fresh(tracker);
               fresh.kept = true;
               memory = fresh.memory;
            }
            std::memset(memory.data, 0x33, dataBytes);
            std::memset(memory.versions, 0x33, versionBytes);
            if (!spares.give(memory, dataBytes, versionBytes)) {
               RuntimeFunctions::freeOnNode(0, memory.data, dataBytes);
               RuntimeFunctions::freeOnNode(0, memory.versions, versionBytes);
               tracker.release(dataBytes + versionBytes);
            }
         }
      };
      {
         // Joined as they leave the scope.
         std::vector<std::jthread> threads;
         for (int t = 0; t < 4; ++t) threads.emplace_back(cycle);
      }
      EXPECT_LE(spares.keptCount(), BlockMemorySpares::limit);
   }
   EXPECT_EQ(tracker.current.load(), 0u);
}

}
}
