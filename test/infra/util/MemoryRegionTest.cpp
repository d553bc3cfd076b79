// Tests of memory regions: size classes, chunks and their accounting, large and aligned blocks, resets, limits and threads.
#include "infra/util/MemoryRegion.hpp"

#include "LogTestSupport.hpp"
#include "infra/osdep/Memory.hpp"
#include "infra/util/FileMemory.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

// Takes blocks from memory regions and compares their addresses, their contents and the bytes
// charged to the trackers. A region gets its memory in chunks; small requests are rounded up to a
// size class and cut from the current chunk or taken from a free list, while larger ones are
// mapped on their own. Charges are made per chunk or mapping and not per block, so most expected
// numbers are multiples of 64 KiB. A block is given back with the size it was requested with,
// since that size selects its class. A parent tracker must outlive the regions below it, which
// return their charges when they end.
constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// A context with fresh unlimited trackers under an optional parent.
AllocationContext makeContext(LimitingTracker* parent = nullptr, uint64_t arenas = 1) {
   // A limit of 0 means no limit. Without file memory and with threshold 0, all chunks come from
   // ordinary memory.
   return AllocationContext(arenas, std::make_unique<LimitingTracker>("transaction", 0, parent),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

TEST(MemoryRegionSizeClasses, MapRequestsToTheirClasses) {
   struct Case {
      uint64_t request;
      unsigned sizeClass;
      uint64_t blockSize;
   };
   // Up to 120 bytes the classes are 8 bytes apart, so 9 bytes need class 2 with 16 bytes. From
   // class 16, which holds 248 bytes, they are 128 apart: 4096 bytes need 31 steps more, which is
   // class 47 with 248 + 31 * 128 = 4216 bytes.
   const Case cases[] = {{1, 1, 8}, {8, 1, 8}, {9, 2, 16}, {120, 15, 120}, {121, 16, 248}, {248, 16, 248},
      {249, 17, 376}, {4096, 47, 4216}, {262136, 2062, 262136}};
   for (const Case& c : cases) {
      EXPECT_EQ(MemoryRegion::sizeClassOf(c.request), c.sizeClass) << c.request;
      EXPECT_EQ(MemoryRegion::classSize(c.sizeClass), c.blockSize) << c.request;
   }
   // The largest small size has to land in the last class, or the free lists would be indexed past
   // their end or have an unused class.
   EXPECT_EQ(MemoryRegion::sizeClassOf(MemoryRegion::maxSmallSize), MemoryRegion::classCount - 1);
}

TEST(MemoryRegion, ZeroSizesAndNullPointersDoNothing) {
   MovableMemoryRegion region(makeContext());
   EXPECT_EQ(region.allocate(0, true, false), nullptr);
   EXPECT_EQ(region.allocateLocked(0, false, false), nullptr);
   EXPECT_EQ(region.currentUsage(), 0u);
   region.deallocate(nullptr, 16);
   region.deallocateLocked(nullptr, 16);
   void* block = region.allocate(16, false, false);
   // A size of 0 makes this call do nothing, so the block is not put on a free list and the next
   // request must get another one.
   region.deallocate(block, 0);
   EXPECT_NE(region.allocate(16, false, false), block);
}

TEST(MemoryRegion, InlineBufferIsChargedOnceAndServesTheFirstBlocks) {
   // The root is declared outside the block so that its count can be read after the region is
   // gone.
   LimitingTracker root("global", 0, nullptr);
   {
      InlineMemoryRegion region(makeContext(&root));
      // The built-in buffer of 256 KiB is charged at construction, before any block is requested.
      EXPECT_EQ(region.currentUsage(), 262144u);
      auto* first = static_cast<char*>(region.allocate(100, false, false));
      auto* second = static_cast<char*>(region.allocate(100, false, false));
      // A request of 100 bytes takes a class of 104, so the next block starts 104 bytes later.
      EXPECT_EQ(second, first + 104);
      EXPECT_EQ(region.currentUsage(), 262144u);
      // Use up the buffer; the next block needs the first chunk of 64 KiB + 32 bytes.
      uint64_t used = 208;
      // 62 blocks of 4216 bytes fit behind the first 208 bytes. That leaves 544 bytes, too few for
      // another one.
      while (used + 4216 <= 262144) {
         region.allocate(4096, false, false);
         used += 4216;
      }
      EXPECT_EQ(region.currentUsage(), 262144u);
      region.allocate(4096, false, false);
      // 64 KiB + 32 bytes is rounded up to the next multiple of 64 KiB, so the chunk is charged as
      // 131072 bytes. The parent sees the same charge.
      EXPECT_EQ(region.currentUsage(), 262144u + 131072u);
      EXPECT_EQ(root.current.load(), 262144u + 131072u);
      // The reset returns the chunk but keeps the buffer and its charge, and blocks are again cut
      // from the start of the buffer.
      region.deallocateAll();
      EXPECT_EQ(region.currentUsage(), 262144u);
      EXPECT_EQ(region.allocate(100, false, false), first);
   }
   // Only the end of the region gives back the charge for the buffer.
   EXPECT_EQ(root.current.load(), 0u);
}

TEST(MemoryRegion, LargeBlocksAreMappedOnTheirOwn) {
   MovableMemoryRegion region(makeContext());
   // This is the largest small size: it still gets a chunk that later blocks can share, while one
   // byte more is mapped alone.
   void* small = region.allocate(262136, false, false);
   // The first chunk holds twice the request: 524304 bytes, rounded to the next multiple of 64 KiB.
   uint64_t afterSmall = region.currentUsage();
   EXPECT_EQ(afterSmall, 589824u);
   // 262137 + 32 bytes, rounded to the next multiple of 64 KiB.
   auto* large = static_cast<unsigned char*>(region.allocate(262137, true, false));
   EXPECT_EQ(region.currentUsage(), afterSmall + 327680u);
   EXPECT_EQ(large[0], 0);
   EXPECT_EQ(large[262136], 0);
   void* other = region.allocateLocked(MiB, false, true);
   // 1 MiB + 32 bytes needs one more step of 64 KiB.
   EXPECT_EQ(region.currentUsage(), afterSmall + 327680u + MiB + 65536u);
   region.deallocate(large, 262137);
   region.deallocateLocked(other, MiB);
   // Large blocks give their charge back when they are freed; the chunk of the small block stays
   // charged.
   EXPECT_EQ(region.currentUsage(), afterSmall);
   region.deallocate(small, 262136);
}

// The flags the system lists for the mapping that holds the address ("rd wr mr ..."), empty when none does.
std::string mappingFlagsOf(const void* address) {
   std::ifstream maps("/proc/self/smaps");
   const auto at = reinterpret_cast<uintptr_t>(address);
   bool inside = false;
   for (std::string line; std::getline(maps, line);) {
      uintptr_t begin = 0, end = 0;
      char dash = 0;
      std::istringstream range(line);
      // The line that opens a mapping starts with its range, two hexadecimal numbers joined by a
      // dash. The lines after it describe that mapping until the next range, so the flag remembers
      // whether the address lies in it.
      if (range >> std::hex >> begin >> dash >> end && dash == '-') {
         inside = begin <= at && at < end;
         continue;
      }
      // Cutting off the label leaves the blank after it, and one is added at the end, so a flag
      // can be searched with a blank on both sides.
      if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
   }
   return {};
}

// Fresh mappings of large blocks asked for with the large-block hint are advised to take large pages; others not.
TEST(MemoryRegion, LargeHintedBlocksAskForLargePages) {
   // A mapping made only to ask whether the system accepts the advice; without that, the expected
   // flag could not appear.
   void* probe = mapMemory(4 * MiB);
   const bool supported = adviseLargePages(probe, 4 * MiB);
   unmapMemory(probe, 4 * MiB);
   if (!supported) GTEST_SKIP() << "the system has no large pages to advise";
   MovableMemoryRegion region(makeContext());
   // Sizes no earlier test gave back, so that both are fresh mappings.
   const uint64_t hintedSize = 16 * MiB + 12345, plainSize = 16 * MiB + 54321;
   void* hinted = region.allocate(hintedSize, false, true);
   void* plain = region.allocate(plainSize, false, false);
   // The hint is given here too, but a block of about 1 MiB is too small for it to take effect.
   void* belowHintSize = region.allocate(MiB + 4321, false, true);
   EXPECT_NE(mappingFlagsOf(hinted).find(" hg "), std::string::npos) << mappingFlagsOf(hinted);
   EXPECT_EQ(mappingFlagsOf(plain).find(" hg "), std::string::npos) << mappingFlagsOf(plain);
   EXPECT_EQ(mappingFlagsOf(belowHintSize).find(" hg "), std::string::npos) << mappingFlagsOf(belowHintSize);
   region.deallocate(hinted, hintedSize);
   region.deallocate(plain, plainSize);
   region.deallocate(belowHintSize, MiB + 4321);
}

TEST(MemoryRegion, AbandonedBumpAreaIsSplitIntoExactClasses) {
   alignas(16) char buffer[256];
   ExternalMemoryRegion region(buffer, buffer + sizeof(buffer), makeContext());
   // A buffer from outside is charged with its length as well.
   EXPECT_EQ(region.currentUsage(), 256u);
   // 512 bytes do not fit; the 256 bytes become a 248-byte and an 8-byte block.
   region.allocate(512, false, false);
   // The rest of the buffer is not wasted when a request does not fit: 256 is split into 248 and
   // 8, both exact class sizes, and waits on the free lists.
   EXPECT_EQ(region.allocate(248, false, false), buffer);
   EXPECT_EQ(region.allocate(8, false, false), buffer + 248);
   // The reset also has to forget the split blocks, since the buffer is handed out from its start
   // again and they would overlap.
   region.deallocateAll();
   EXPECT_EQ(region.allocate(8, false, false), buffer);
}

TEST(MemoryRegion, FreedBlocksAreReusedBySizeClass) {
   MovableMemoryRegion region(makeContext());
   void* block = region.allocate(130, false, false);
   region.deallocate(block, 130);
   // 130 and 248 bytes share the class of 248 bytes, so the freed block serves a request larger
   // than the one it was made for.
   EXPECT_EQ(region.allocate(248, false, false), block);
   void* locked = region.allocateLocked(40, false, false);
   region.deallocateLocked(locked, 40);
   // 33 and 40 bytes both belong to the class of 40 bytes.
   EXPECT_EQ(region.allocateLocked(33, false, false), locked);
}

// A region without an initial buffer makes its free lists with its first chunk: large blocks before it,
// resets and swaps with regions that never had any leave small blocks working.
TEST(MemoryRegion, FreeListsComeWithTheFirstChunk) {
   MovableMemoryRegion region(makeContext());
   void* large = region.allocate(MiB, false, false);
   region.deallocate(large, MiB);
   // The large block went back to the system, so the region holds nothing although it has already
   // been used.
   EXPECT_EQ(region.debugGetCurrentFreelistSize(), 0u);
   void* small = region.allocate(64, false, false);
   region.deallocate(small, 64);
   EXPECT_EQ(region.allocate(64, false, false), small);

   MovableMemoryRegion fresh(makeContext());
   region.deallocate(small, 64);
   region.swap(fresh);
   // The freed block has to move with its chunk: after the swap, the other region finds it on its
   // list.
   EXPECT_EQ(fresh.allocate(64, false, false), small);
   EXPECT_EQ(region.debugGetCurrentFreelistSize(), 0u);
   // The region is empty after the swap, so this time the locked path has to create the chunk and
   // the lists.
   void* locked = region.allocateLocked(200, false, false);
   region.deallocateLocked(locked, 200);
   EXPECT_EQ(region.allocateLocked(200, false, false), locked);
   region.deallocateAll();
   EXPECT_EQ(region.debugGetCurrentFreelistSize(), 0u);
   // The reset gave up the chunks, and the region must be able to begin again with a new one.
   EXPECT_NE(region.allocate(200, false, false), nullptr);
}

// Past 128 MiB a region's chunks are large enough to be faulted in by a helper while the blocks at their
// start are written: every block keeps what was written into it, and a reset or the end of the region waits
// for the helper before the chunks go.
TEST(MemoryRegion, LargeChunksFaultedInAheadKeepTheirBlocks) {
   for (bool locked : {false, true}) {
      SCOPED_TRACE(locked);
      MovableMemoryRegion region(makeContext());
      // 200 KiB is still a small size, so these blocks come out of shared chunks and are not
      // mapped one by one. It takes 820 of them to pass 160 MiB.
      constexpr uint64_t blockSize = 200 * KiB;
      std::vector<unsigned char*> blocks;
      for (uint64_t total = 0; total < 160 * MiB; total += blockSize) {
         void* block = locked ? region.allocateLocked(blockSize, false, false) : region.allocate(blockSize, false, false);
         ASSERT_NE(block, nullptr);
         blocks.push_back(static_cast<unsigned char*>(block));
         // The count already includes this block, so block i is filled with i + 1, cut to one
         // byte.
         std::memset(block, static_cast<int>(blocks.size() & 0xff), blockSize);
      }
      for (size_t i = 0; i < blocks.size(); ++i) {
         const unsigned char expected = static_cast<unsigned char>((i + 1) & 0xff);
         ASSERT_EQ(blocks[i][0], expected) << i;
         // The middle and the last byte are checked besides the first, since a helper that wrote
         // into a page could damage any part of the block.
         ASSERT_EQ(blocks[i][blockSize / 2], expected) << i;
         ASSERT_EQ(blocks[i][blockSize - 1], expected) << i;
      }
      // The reset may meet a helper that is still at work on the last chunk.
      region.deallocateAll();
      auto* zeroed = static_cast<unsigned char*>(region.allocate(blockSize, true, false));
      ASSERT_NE(zeroed, nullptr);
      EXPECT_EQ(zeroed[0], 0);
      EXPECT_EQ(zeroed[blockSize - 1], 0);
   }
}

TEST(MemoryRegion, ZeroedBlocksAreClearedForTheRequestedBytesOnly) {
   MovableMemoryRegion region(makeContext());
   auto* fresh = static_cast<unsigned char*>(region.allocate(100, true, false));
   for (int i = 0; i < 100; ++i) ASSERT_EQ(fresh[i], 0);
   // The class has 104 bytes, so this also marks the 4 bytes behind the request. They show below
   // how far the clearing goes.
   std::memset(fresh, 0xAB, 104);
   region.deallocate(fresh, 100);
   auto* reused = static_cast<unsigned char*>(region.allocate(100, true, false));
   ASSERT_EQ(reused, fresh);
   for (int i = 0; i < 100; ++i) ASSERT_EQ(reused[i], 0) << i;
   // Clearing stops at the requested 100 bytes. Callers must not expect zeros in the rest of the
   // class.
   EXPECT_EQ(reused[100], 0xAB);
   auto* bumped = static_cast<unsigned char*>(region.allocate(100, false, false));
   std::memset(bumped, 0xCD, 104);
   // The same check for the locked calls: the block is freed and requested again through them,
   // although it was first taken without the lock.
   region.deallocateLocked(bumped, 100);
   auto* lockedReuse = static_cast<unsigned char*>(region.allocateLocked(100, true, false));
   ASSERT_EQ(lockedReuse, bumped);
   EXPECT_EQ(lockedReuse[99], 0);
   EXPECT_EQ(lockedReuse[100], 0xCD);
}

// The result offset counts from the base of the region, and the record is the byte expected right
// in front of the aligned block.
struct AlignmentCase {
   const char* name;
   uint64_t baseOffset;
   uint64_t resultOffset;
   unsigned char record;
};

class MemoryRegionAlignmentTest : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(MemoryRegionAlignmentTest, RecordsTheOffsetInFrontOfTheBlock) {
   const AlignmentCase& c = GetParam();
   alignas(16) char buffer[1024];
   // The buffer itself is aligned to 16, so an offset of 8 gives a base that is aligned to 8 only.
   char* base = buffer + c.baseOffset;
   ExternalMemoryRegion region(base, base + 512, makeContext());
   // The region takes 40 + 16 = 56 bytes, which leaves room to move the block up to the alignment
   // and to keep the record in front of it.
   auto* aligned = static_cast<unsigned char*>(region.allocateAligned(40, 16, false, false));
   EXPECT_EQ(reinterpret_cast<char*>(aligned), base + c.resultOffset);
   EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
   EXPECT_EQ(aligned[-1], c.record);
   // The alignment is not passed here: the recorded byte leads back from the aligned address to
   // the start of the underlying block.
   region.deallocateAligned(aligned, 40);
   // The underlying block of 56 bytes is back on its list.
   EXPECT_EQ(region.allocate(56, false, false), base);
   // Gives the block back so that the locked round starts from the same address.
   region.deallocate(base, 56);
   auto* lockedAligned = static_cast<unsigned char*>(region.allocateAlignedLocked(40, 16, false, false));
   EXPECT_EQ(reinterpret_cast<char*>(lockedAligned), base + c.resultOffset);
   region.deallocateAlignedLocked(lockedAligned, 40);
   EXPECT_EQ(region.allocateLocked(56, false, false), base);
}

// An address that is already aligned still moves by a full 16 bytes, because the record needs a
// place in front of the block. A base aligned to 8 moves by 8 to reach the next multiple of 16.
INSTANTIATE_TEST_SUITE_P(Bases, MemoryRegionAlignmentTest,
   ::testing::Values(AlignmentCase{"EightAligned", 8, 8, 0x7F}, AlignmentCase{"SixteenAligned", 0, 16, 0xFF}),
   [](const ::testing::TestParamInfo<AlignmentCase>& info) { return std::string(info.param.name); });

TEST(MemoryRegion, ResetPeakUsageReturnsTheOldPeak) {
   MovableMemoryRegion region(makeContext());
   void* large = region.allocate(MiB, false, false);
   region.deallocate(large, MiB);
   // The block is already freed, but the peak still shows its mapping of 1 MiB + 64 KiB.
   EXPECT_EQ(region.resetPeakUsage(), MiB + 65536u);
   // Nothing is charged at this moment, so the new peak starts from zero and follows the next
   // chunk.
   EXPECT_EQ(region.peakUsage(), 0u);
   region.allocate(8, false, false);
   EXPECT_EQ(region.peakUsage(), 131072u);
}

TEST(MemoryRegion, FreelistSizeCountsEverythingHeldButNotHandedOut) {
   MovableMemoryRegion region(makeContext());
   EXPECT_EQ(region.debugGetCurrentFreelistSize(), 0u);
   void* block = region.allocate(8, false, false);
   // One block of 8 bytes charges a whole chunk of 131072 bytes; what is not handed out counts as
   // free, including the part never cut into blocks.
   EXPECT_EQ(region.debugGetCurrentFreelistSize(), 131072u - 8u);
   region.deallocate(block, 8);
   EXPECT_EQ(region.debugGetCurrentFreelistSize(), 131072u);
   InlineMemoryRegion inlineRegion(makeContext());
   // The built-in buffer counts as free from the beginning, before any request.
   EXPECT_EQ(inlineRegion.debugGetCurrentFreelistSize(), 262144u);
}

TEST(MemoryRegion, ChunksGrowWithTheRegion) {
   MovableMemoryRegion region(makeContext());
   region.allocate(8, false, false);
   EXPECT_EQ(region.currentUsage(), 131072u);
   // The next chunk is at least 1 MiB once the arena has one.
   region.allocate(200000, false, false);
   EXPECT_EQ(region.currentUsage(), 131072u + MiB + 65536u);
}

// The scope selects the error state. The flag places the limit on the parent tracker or on the
// region's own.
struct LimitCase {
   const char* name;
   MemoryTrackerScope scope;
   bool limitOnParent;
   const char* sqlstate;
};

class MemoryRegionLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryRegionLimitTest, RefusedChunkRaisesTheLimitErrorAndLeavesTheRegionUnchanged) {
   // Without this, the refused charge would be tried again for about a second before the error is
   // raised.
   norda::test::ImmediateMemoryRefusals refusals;
   const LimitCase& c = GetParam();
   LocalizedString limitName("norda/test", "query_memory_limit");
   // Exactly one of the two trackers gets the limit and the handler that raises the error; the
   // other counts without a limit.
   LimitingTracker global("global", c.limitOnParent ? 300000 : 0, nullptr,
      c.limitOnParent ? createMemoryLimitHandler(c.scope, limitName) : LimitingTracker::LimitHandler());
   AllocationContext context(1,
      std::make_unique<LimitingTracker>("transaction", c.limitOnParent ? 0 : 300000, &global,
         c.limitOnParent ? LimitingTracker::LimitHandler() : createMemoryLimitHandler(c.scope, limitName)),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
   // The buffer of 262144 bytes fits below 300000, so the construction succeeds and the next large
   // block is refused.
   InlineMemoryRegion region(std::move(context));
   void* block = region.allocate(16, false, false);
   try {
      // 300000 + 32 bytes is rounded up to 327680, the number the message names. Together with the
      // buffer that is 589824, well past the limit.
      region.allocate(300000, false, false);
      FAIL() << "the region grew past its limit";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), c.sqlstate);
      EXPECT_STREQ(e.message.original(),
         "Cannot allocate 327680 bytes of memory: The `query_memory_limit` limit of 300000 bytes was exceeded.");
   }
   EXPECT_EQ(region.currentUsage(), 262144u);
   // The refused charge must not remain in either tracker, whichever of them refused it.
   EXPECT_EQ(global.current.load(), 262144u);
   // The arena is as it was: the next small block follows the first.
   EXPECT_EQ(region.allocate(16, false, false), static_cast<char*>(block) + 16);
}

INSTANTIATE_TEST_SUITE_P(Limits, MemoryRegionLimitTest,
   ::testing::Values(LimitCase{"SessionLimitOfTheRegion", MemoryTrackerScope::Session, false, "53S03"},
      LimitCase{"GlobalLimitAboveTheRegion", MemoryTrackerScope::Global, true, "53S02"}),
   [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(MemoryRegion, RefusedInitialBufferFailsTheConstruction) {
   norda::test::ImmediateMemoryRefusals refusals;
   // The limit of 1000 bytes is below the 262144 bytes of the built-in buffer, so the constructor
   // itself has to throw.
   AllocationContext context(1,
      std::make_unique<LimitingTracker>("transaction", 1000, nullptr,
         createMemoryLimitHandler(MemoryTrackerScope::Session, LocalizedString("norda/test", "query_memory_limit"))),
      nullptr, nullptr, 0, "transaction");
   EXPECT_THROW(std::make_unique<InlineMemoryRegion>(std::move(context)), RuntimeException);
}

TEST(MovableMemoryRegion, MoveAssignmentFreesTheTargetsMemoryAndSwapsTheTrackers) {
   MovableMemoryRegion a(makeContext());
   MovableMemoryRegion b(makeContext());
   // Plain pointers are enough to recognize the trackers: the assignment exchanges their owners,
   // and both regions live until the end of the test.
   const LimitingTracker* trackerOfA = a.getAllocationContext().memoryTracker.get();
   const LimitingTracker* trackerOfB = b.getAllocationContext().memoryTracker.get();
   a.allocate(MiB, false, false);
   void* kept = b.allocate(100, false, false);
   std::memset(kept, 0x11, 100);
   a = std::move(b);
   EXPECT_EQ(a.getAllocationContext().memoryTracker.get(), trackerOfB);
   EXPECT_EQ(b.getAllocationContext().memoryTracker.get(), trackerOfA);
   // The old 1 MiB block of the target was freed and returned to the tracker that had been
   // charged, before or while that tracker changed hands.
   EXPECT_EQ(trackerOfA->current.load(), 0u);
   EXPECT_EQ(a.currentUsage(), 131072u);
   // The chunk changes its owner but not its address, so pointers into it remain valid.
   EXPECT_EQ(static_cast<unsigned char*>(kept)[99], 0x11);
   EXPECT_EQ(b.debugGetCurrentFreelistSize(), 0u);
   // The free lists came along too: the target takes the block back and hands it out again.
   a.deallocate(kept, 100);
   EXPECT_EQ(a.allocate(100, false, false), kept);
}

TEST(MovableMemoryRegion, SwapExchangesContentsAndDestroyRunsInPlace) {
   LimitingTracker root("global", 0, nullptr);
   // Bare storage stands in for memory owned by someone else. The region is built in it and is not
   // destroyed by leaving the scope, so destroy() has to be called.
   alignas(MovableMemoryRegion) unsigned char storage[sizeof(MovableMemoryRegion)];
   auto* placed = new (storage) MovableMemoryRegion(makeContext(&root));
   MovableMemoryRegion other(makeContext(&root));
   void* block = placed->allocate(64, false, false);
   placed->swap(other);
   EXPECT_EQ(placed->currentUsage(), 0u);
   EXPECT_EQ(other.currentUsage(), 131072u);
   other.deallocate(block, 64);
   // Swapping a region with itself has to leave it usable.
   placed->swap(*placed);
   MovableMemoryRegion::destroy(*placed);
   // The destroyed region held nothing after the swap, so the one chunk still charged belongs to
   // the other region.
   EXPECT_EQ(root.current.load(), 131072u);
}

class MemoryRegionFileTest : public ::testing::Test {
   protected:
   AllocationContext makeFileContext(uint64_t threshold, const char* provenance = "stringpool") {
      // The context receives the address of the owning pointer, not of the file memory behind it,
      // so the fixture has to outlive the regions made from it.
      return AllocationContext(1, std::make_unique<LimitingTracker>("stringpool", 0, nullptr),
         std::make_unique<LimitingTracker>("disk_stringpool", 0, nullptr), &fileMemory, threshold, provenance);
   }

   // The directory has to come before the file memory: it is created first, because its path is
   // needed, and removed last.
   test::TemporaryDirectory directory;
   std::unique_ptr<FileMemory> fileMemory = FileMemory::create(directory.path, GrowableFile::noopOnAllocate());
};

TEST_F(MemoryRegionFileTest, ChunksPastTheThresholdComeFromFileMemory) {
   constexpr uint64_t GiB = 1024 * MiB;
   MovableMemoryRegion region(makeFileContext(GiB));
   LimitingTracker& tracker = *region.getAllocationContext().memoryTracker;
   // Pretend the region already holds almost the threshold in memory.
   tracker.allocate(GiB - KiB);
   auto* block = static_cast<unsigned char*>(region.allocate(64, true, false));
   EXPECT_EQ(region.currentDiskUsage(), 131072u);
   EXPECT_EQ(region.peakDiskUsage(), 131072u);
   // A chunk from a file is charged to the disk tracker, and the memory tracker does not move.
   EXPECT_EQ(region.currentUsage(), GiB - KiB);
   EXPECT_EQ(block[63], 0);
   auto* large = static_cast<unsigned char*>(region.allocate(MiB, true, false));
   // File memory is rounded more coarsely here: 1 MiB + 32 bytes is charged as 2 MiB, where
   // ordinary memory would take 1 MiB + 64 KiB.
   EXPECT_EQ(region.currentDiskUsage(), 131072u + 2 * MiB);
   EXPECT_EQ(large[MiB - 1], 0);
   region.deallocate(large, MiB);
   EXPECT_EQ(region.currentDiskUsage(), 131072u);
   region.deallocateAll();
   EXPECT_EQ(region.currentDiskUsage(), 0u);
   // The peak comes from the moment when the first chunk and the large block were both held.
   EXPECT_EQ(region.resetPeakDiskUsage(), 2 * MiB + 131072u);
   // This charge was made by hand and belongs to no chunk, so the reset did not return it.
   tracker.release(GiB - KiB);
}

TEST_F(MemoryRegionFileTest, ThresholdZeroNeverUsesFileMemory) {
   MovableMemoryRegion region(makeFileContext(0));
   // One tebibyte would be past any ordinary threshold; 0 switches file memory off instead of
   // meaning that it starts at once.
   region.getAllocationContext().memoryTracker->allocate(uint64_t{1} << 40);
   region.allocate(64, false, false);
   EXPECT_EQ(region.currentDiskUsage(), 0u);
   EXPECT_EQ(fileMemory->getMappedSize(), 0u);
   region.getAllocationContext().memoryTracker->release(uint64_t{1} << 40);
}

TEST_F(MemoryRegionFileTest, FileMemoryFailureNamesTheProvenance) {
   // Creating the file memory succeeds in a missing directory; the failure appears when the first
   // chunk needs a file.
   fileMemory = FileMemory::create(directory.path / "missing", GrowableFile::noopOnAllocate());
   // With a threshold of 1 byte, even the first chunk has to come from file memory.
   MovableMemoryRegion region(makeFileContext(1, "readbuffer"));
   try {
      region.allocate(64, false, false);
      FAIL() << "file memory in a missing directory";
   } catch (const RuntimeException& e) {
      // The message names the size before rounding, 64 KiB + 32 = 65568 bytes.
      EXPECT_STREQ(e.message.original(),
         "Norda was unable to allocate 65568 bytes of file memory from the provenance `readbuffer`.");
      EXPECT_EQ(e.state,
         internal::toSqlstate(std::make_error_code(std::errc::no_such_file_or_directory), makeSqlstate("53200")));
   }
   // A failed chunk must leave no charge behind in either tracker.
   EXPECT_EQ(region.currentDiskUsage(), 0u);
   EXPECT_EQ(region.currentUsage(), 0u);
}

TEST(MemoryRegionThreads, LockedOperationsShareOneRegion) {
   MovableMemoryRegion region(makeContext());
   constexpr unsigned threads = 6;
   constexpr unsigned rounds = 20000;
   std::atomic<int> damaged{0};
   std::vector<std::thread> workers;
   for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
         std::vector<std::pair<unsigned char*, uint64_t>> held;
         // The marks run from 1 to 6, so a block handed to two threads at once, or cleared while
         // in use, shows a foreign byte.
         auto mark = static_cast<unsigned char>(t + 1);
         for (unsigned i = 0; i < rounds; ++i) {
            // Sizes run from 8 to 3007 bytes and so use both spacings of the size classes. The
            // thread number shifts the sequence, so the threads ask for different sizes in the
            // same round.
            uint64_t size = 8 + (i * 37 + t * 11) % 3000;
            // Every 997th round takes the path for blocks mapped on their own.
            if (i % 997 == 0) size = 300000;
            auto* block = static_cast<unsigned char*>(region.allocateLocked(size, i % 5 == 0, false));
            std::memset(block, mark, size);
            held.emplace_back(block, size);
            if (i % 2 == 0) {
               // The pair is copied before it is erased, since erasing moves later entries into
               // its place. Taking the middle one mixes old and new blocks on the free lists.
               auto [old, oldSize] = held[held.size() / 2];
               held.erase(held.begin() + static_cast<long>(held.size() / 2));
               if (old[0] != mark || old[oldSize - 1] != mark) ++damaged;
               region.deallocateLocked(old, oldSize);
            }
         }
         // About 10000 blocks are left per thread, one for every two rounds. These are checked in
         // full, not only at both ends.
         for (auto [block, size] : held) {
            for (uint64_t j = 0; j < size; ++j)
               if (block[j] != mark) {
                  ++damaged;
                  // A damaged block counts once, however many of its bytes are wrong.
                  break;
               }
            region.deallocateLocked(block, size);
         }
      });
   for (auto& worker : workers) worker.join();
   EXPECT_EQ(damaged.load(), 0);
   EXPECT_TRUE(region.checkLock());
}

}
}
