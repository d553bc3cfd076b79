// Tests of the mappings kept for reuse: which one a request gets, the bounds, the unmapping of what is not kept,
// threads taking and giving at once, and memory regions that reuse another region's dirty mappings.
#include "infra/util/ReleasedMappings.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/MemoryRegion.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace norda {
namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// True while [pointer, pointer + size) is mapped: mincore fails with ENOMEM on unmapped pages.
bool isMapped(void* pointer, uint64_t size) {
   std::vector<unsigned char> pages(size / 4096 + 1);
   return ::mincore(pointer, size, pages.data()) == 0 || errno != ENOMEM;
}

TEST(ReleasedMappings, RequestsGetTheMostRecentMappingOfTheirExactSize) {
   ReleasedMappings mappings(MiB, MiB);
   void* older = mapMemory(64 * KiB);
   void* newer = mapMemory(64 * KiB);
   void* other = mapMemory(128 * KiB);
   std::memset(newer, 0x5A, 64 * KiB);
   mappings.give(older, 64 * KiB);
   mappings.give(newer, 64 * KiB);
   mappings.give(other, 128 * KiB);
   EXPECT_EQ(mappings.keptBytes(), 256 * KiB);
   EXPECT_EQ(mappings.take(192 * KiB), nullptr);
   auto* first = static_cast<unsigned char*>(mappings.take(64 * KiB));
   ASSERT_EQ(first, newer);
   // Handed out as it was given back.
   EXPECT_EQ(first[64 * KiB - 1], 0x5A);
   EXPECT_EQ(mappings.take(64 * KiB), older);
   EXPECT_EQ(mappings.take(64 * KiB), nullptr);
   EXPECT_EQ(mappings.take(128 * KiB), other);
   EXPECT_EQ(mappings.keptBytes(), 0u);
   for (void* pointer : {older, newer}) unmapMemory(pointer, 64 * KiB);
   unmapMemory(other, 128 * KiB);
}

TEST(ReleasedMappings, WhatDoesNotFitIsUnmapped) {
   struct Case {
      const char* name;
      uint64_t capacity;
      uint64_t largestKept;
      uint64_t givenSize;
   };
   const Case cases[] = {{"larger than the largest kept", MiB, 64 * KiB, 128 * KiB},
      {"larger than the capacity", 64 * KiB, MiB, 128 * KiB}};
   for (const Case& c : cases) {
      ReleasedMappings mappings(c.capacity, c.largestKept);
      void* pointer = mapMemory(c.givenSize);
      mappings.give(pointer, c.givenSize);
      EXPECT_EQ(mappings.keptBytes(), 0u) << c.name;
      EXPECT_FALSE(isMapped(pointer, c.givenSize)) << c.name;
      EXPECT_EQ(mappings.take(c.givenSize), nullptr) << c.name;
   }
}

// With unmapping behind, a large mapping that is not kept, or is handed over to be unmapped, is unmapped by the
// helper, a small one at once, and a destroyed instance has unmapped everything it was handed.
TEST(ReleasedMappings, LargeMappingsNotKeptAreUnmappedByTheHelper) {
   const uint64_t large = ReleasedMappings::largeUnmap;
   void* handed[3];
   {
      ReleasedMappings mappings(MiB, MiB, true);
      void* small = mapMemory(2 * MiB);
      mappings.give(small, 2 * MiB);
      EXPECT_FALSE(isMapped(small, 2 * MiB));
      for (void*& pointer : handed) {
         pointer = mapMemory(large);
         std::memset(pointer, 0x3C, large);
         mappings.give(pointer, large);
      }
      void* never = mapMemory(large);
      mappings.unmapBehind(never, large);
      EXPECT_EQ(mappings.keptBytes(), 0u);
      ASSERT_TRUE(mappings.awaitUnmapped(std::chrono::seconds(30)));
      EXPECT_FALSE(isMapped(never, large));
      for (void* pointer : handed) EXPECT_FALSE(isMapped(pointer, large));
      // The last ones are still queued, or being unmapped, when the instance ends.
      for (void*& pointer : handed) mappings.give(pointer = mapMemory(large), large);
   }
   for (void* pointer : handed) EXPECT_FALSE(isMapped(pointer, large));
}

TEST(ReleasedMappings, TheOldestAreUnmappedToMakeRoomAndClearUnmapsTheRest) {
   ReleasedMappings mappings(192 * KiB, MiB);
   void* pointers[4];
   for (void*& pointer : pointers) pointer = mapMemory(64 * KiB);
   for (void* pointer : pointers) mappings.give(pointer, 64 * KiB);
   EXPECT_EQ(mappings.keptBytes(), 192 * KiB);
   EXPECT_FALSE(isMapped(pointers[0], 64 * KiB));
   // A larger one pushes out as many of the oldest as it needs.
   void* large = mapMemory(128 * KiB);
   mappings.give(large, 128 * KiB);
   EXPECT_EQ(mappings.keptBytes(), 192 * KiB);
   EXPECT_FALSE(isMapped(pointers[1], 64 * KiB));
   EXPECT_FALSE(isMapped(pointers[2], 64 * KiB));
   EXPECT_TRUE(isMapped(pointers[3], 64 * KiB));
   mappings.clear();
   EXPECT_EQ(mappings.keptBytes(), 0u);
   EXPECT_FALSE(isMapped(pointers[3], 64 * KiB));
   EXPECT_FALSE(isMapped(large, 128 * KiB));
}

TEST(ReleasedMappings, ThreadsNeverShareAMapping) {
   constexpr unsigned threadCount = 8;
   constexpr unsigned rounds = 2000;
   ReleasedMappings mappings(16 * 64 * KiB, MiB);
   std::vector<std::thread> threads;
   std::vector<unsigned> failures(threadCount);
   for (unsigned t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] {
         for (unsigned round = 0; round < rounds; ++round) {
            auto* pointer = static_cast<unsigned*>(mappings.take(64 * KiB));
            if (!pointer) pointer = static_cast<unsigned*>(mapMemory(64 * KiB));
            // Another holder of the same mapping would overwrite the mark between the two writes and the check.
            pointer[0] = t;
            pointer[4095] = round;
            std::this_thread::yield();
            if (pointer[0] != t || pointer[4095] != round) ++failures[t];
            mappings.give(pointer, 64 * KiB);
         }
      });
   for (std::thread& thread : threads) thread.join();
   for (unsigned t = 0; t < threadCount; ++t) EXPECT_EQ(failures[t], 0u) << t;
   EXPECT_LE(mappings.keptBytes(), 16 * 64 * KiB);
}

AllocationContext makeContext() {
   return AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

// A region's chunks and large blocks go back to the process's kept mappings; the next region that maps the same
// size gets them dirty, and must still clear what is requested zeroed.
TEST(ReleasedMappings, RegionsClearZeroedBlocksOfReusedMappings) {
   struct Case {
      const char* name;
      uint64_t size;
   };
   // The first chunk of an empty region, and a large block of its own.
   const Case cases[] = {{"chunk", 64}, {"large block", MiB}};
   for (const Case& c : cases) {
      void* dirty;
      {
         MovableMemoryRegion region(makeContext());
         dirty = region.allocate(c.size, false, false);
         std::memset(dirty, 0xEE, c.size);
         if (c.size > MemoryRegion::maxSmallSize) region.deallocate(dirty, c.size);
      }
      MovableMemoryRegion region(makeContext());
      auto* block = static_cast<unsigned char*>(region.allocate(c.size, true, false));
      EXPECT_EQ(static_cast<void*>(block), dirty) << c.name << ": the kept mapping is reused";
      for (uint64_t i = 0; i < c.size; ++i) ASSERT_EQ(block[i], 0) << c.name << " " << i;
      if (c.size > MemoryRegion::maxSmallSize) region.deallocate(block, c.size);
   }
}

}
}
