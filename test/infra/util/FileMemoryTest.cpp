// Tests of file-backed memory: growth of the file, recycling of blocks, the size limit and the file's lifetime.
#include "infra/util/FileMemory.hpp"

#include "LogTestSupport.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

// Exercises an allocator that hands out power-of-two blocks from a mapped file. The fixture's
// allocate passes sizes on unrounded, so its callers use powers of two, while allocateForRegion
// rounds the request in place and charges a disk tracker. The tests follow blocks through growth,
// carving, freeing and reuse, and then make growth fail through the size limit, a missing
// directory and a hook that refuses. The last one lets several threads use one pool.
constexpr uint64_t MiB = 1048576;

class FileMemoryTest : public ::testing::Test {
   protected:
   void* allocate(uint64_t size, bool& zeroed) { return memory->allocate(size, FileMemory::sizeClass(size), zeroed); }

   // Declared before memory, because create needs the path and members are initialized in this
   // order. Destruction runs the other way, so the pool goes before its directory.
   test::TemporaryDirectory directory;
   std::unique_ptr<FileMemory> memory = FileMemory::create(directory.path, GrowableFile::noopOnAllocate());
};

TEST_F(FileMemoryTest, FirstAllocationCreatesAndMapsTheFile) {
   EXPECT_EQ(memory->getMappedSize(), 0u);
   // Set to true before the call, since otherwise a false afterwards would prove nothing. In these
   // tests the flag is cleared by a call that grows the file and left alone when the block comes
   // from space already mapped.
   bool zeroed = true;
   auto* first = static_cast<char*>(allocate(16, zeroed));
   EXPECT_FALSE(zeroed);
   EXPECT_EQ(memory->getMappedSize(), MiB);
   zeroed = true;
   auto* second = static_cast<char*>(allocate(16, zeroed));
   // Blocks are carved one after the other from the mapped space.
   EXPECT_EQ(second, first + 16);
   EXPECT_TRUE(zeroed);
   // The file has no name: nothing is left behind, whatever happens to the process.
   EXPECT_TRUE(boost::filesystem::is_empty(directory.path));
}

TEST_F(FileMemoryTest, NewPagesReadAsZeroAndHoldWhatIsWritten) {
   bool zeroed = true;
   auto* block = static_cast<unsigned char*>(allocate(65536, zeroed));
   std::vector<unsigned char> zeros(65536, 0);
   EXPECT_EQ(std::memcmp(block, zeros.data(), zeros.size()), 0);
   std::memset(block, 0x5A, 65536);
   EXPECT_EQ(block[65535], 0x5A);
}

TEST_F(FileMemoryTest, RequestsRoundUpToPowersOfTwo) {
   LimitingTracker disk("disk_transaction", 0, nullptr);
   struct Case {
      uint64_t request;
      uint64_t rounded;
   };
   // Covers the minimum of 8, exact powers that stay as they are, and requests just above one: 9
   // becomes 16, 65568 is 65536 + 32 and becomes 131072.
   for (Case c : {Case{1, 8}, Case{8, 8}, Case{9, 16}, Case{65568, 131072}, Case{3 * MiB + 1, 4 * MiB}}) {
      // A copy, because allocateForRegion writes the rounded size back into it. That rounded size
      // is then the one to free and to release.
      uint64_t size = c.request;
      bool zeroed = true;
      void* block = memory->allocateForRegion(size, zeroed, disk);
      EXPECT_EQ(size, c.rounded) << c.request;
      EXPECT_EQ(disk.current.load(), c.rounded) << c.request;
      memory->free(block, size);
      // Freeing the block does not return the charge. Without this release the next case would not
      // start from zero and its check of current would fail.
      disk.release(size);
   }
}

TEST_F(FileMemoryTest, LargeFirstRequestMapsItsRoundedSize) {
   LimitingTracker disk("disk_transaction", 0, nullptr);
   uint64_t size = 3 * MiB + 1;
   bool zeroed = true;
   void* block = memory->allocateForRegion(size, zeroed, disk);
   EXPECT_EQ(size, 4 * MiB);
   // The first mapping is 1 MiB for small requests, but grows to the rounded request when that is
   // larger.
   EXPECT_EQ(memory->getMappedSize(), 4 * MiB);
   memory->free(block, size);
   disk.release(size);
}

TEST_F(FileMemoryTest, TooSmallRestIsKeptAsItsLargestPowerOfTwoAndTheFileGrows) {
   bool zeroed = false;
   auto* start = static_cast<char*>(allocate(8, zeroed));
   // Use up all but 104 bytes of the first MiB.
   uint64_t used = 8;
   // Halving the sizes leaves 120 bytes after the 128 byte block. Blocks of 64 and 32 would leave
   // less than 104 and are skipped, 16 leaves exactly 104, and 8 is skipped again.
   for (uint64_t size = 512 * 1024; size >= 8; size /= 2)
      if (MiB - used - size >= 104) {
         allocate(size, zeroed);
         used += size;
      }
   ASSERT_EQ(MiB - used, 104u);
   zeroed = true;
   // 128 bytes do not fit into the remaining 104, so the file grows by another MiB.
   auto* grown = static_cast<char*>(allocate(128, zeroed));
   EXPECT_FALSE(zeroed);
   EXPECT_EQ(memory->getMappedSize(), 2 * MiB);
   zeroed = true;
   // Of the 104 bytes left over, the first 64 were kept as a free block, and this request gets
   // them instead of new space.
   EXPECT_EQ(allocate(64, zeroed), start + used);
   EXPECT_TRUE(zeroed);
   EXPECT_EQ(allocate(128, zeroed), grown + 128);
}

TEST_F(FileMemoryTest, FreedBlockIsReusedWithItsContents) {
   bool zeroed = false;
   auto* block = static_cast<unsigned char*>(allocate(8192, zeroed));
   std::memset(block, 0xC3, 8192);
   memory->free(block, 8192);
   zeroed = true;
   EXPECT_EQ(allocate(8192, zeroed), block);
   // Written back and dropped from memory, not discarded: the first 8 bytes held the list link.
   EXPECT_TRUE(zeroed);
   EXPECT_EQ(block[8], 0xC3);
   EXPECT_EQ(block[8191], 0xC3);
   // Reuse does not grow the file.
   EXPECT_EQ(memory->getMappedSize(), MiB);
}

TEST_F(FileMemoryTest, GrowingPastTheSizeLimitFailsAndUndoesTheCharge) {
   // Half a MiB is less than the first growth of 1 MiB, so even a request of 16 bytes fails.
   test::ScopedSetting<unsigned long long> limit(fileMemorySizeLimit, MiB / 2);
   LimitingTracker disk("disk_transaction", 0, nullptr);
   // A charge from before the call shows that exactly the failed 16 bytes are taken back, and that
   // the tracker is not simply reset to zero.
   disk.allocate(100);
   uint64_t size = 16;
   bool zeroed = true;
   try {
      memory->allocateForRegion(size, zeroed, disk);
      FAIL() << "the file grew past its limit";
   } catch (const RuntimeException& e) {
      EXPECT_TRUE(std::string(e.message.original()).ends_with(": The file exceeded its size limit"))
         << e.message.original();
   }
   EXPECT_EQ(disk.current.load(), 100u);
   EXPECT_EQ(memory->getMappedSize(), 0u);
   disk.release(100);
}

TEST_F(FileMemoryTest, MissingDirectoryRaisesASystemErrorAndUndoesTheCharge) {
   // Creating the pool does not need the directory yet. The error comes with the first allocation,
   // when the file has to exist.
   auto elsewhere = FileMemory::create(directory.path / "missing", GrowableFile::noopOnAllocate());
   LimitingTracker disk("disk_transaction", 0, nullptr);
   uint64_t size = 16;
   bool zeroed = true;
   EXPECT_THROW(elsewhere->allocateForRegion(size, zeroed, disk), std::system_error);
   EXPECT_EQ(disk.current.load(), 0u);
}

// Records each growth it is told of and refuses one beyond its budget.
class BudgetHook final : public GrowableFile::OnAllocate {
   public:
   explicit BudgetHook(int64_t budget) : budget(budget) {}
   void onAllocate(const GrowableFile&, int64_t growth, const char* operation) override {
      // Checked before anything is counted, so a refused growth leaves told unchanged. The test
      // relies on that after its last allocation.
      if (told + growth > budget) throw RuntimeException(makeSqlstate("53400"), LocalizedString("test", "no room"));
      told += growth;
      lastOperation = operation;
   }
   int64_t budget;
   int64_t told = 0;
   // A std::string, so the text is copied and does not depend on how long the caller's pointer
   // stays valid.
   std::string lastOperation;
};

TEST(FileMemoryGrowth, TheHookIsToldOfEveryGrowthAndCanRefuseIt) {
   test::TemporaryDirectory directory;
   // The budget admits the first growth and one more. The third request would bring the total to 3
   // MiB. The hook is declared before the pool that calls it, and so outlives it.
   BudgetHook hook(2 * MiB);
   auto memory = FileMemory::create(directory.path, hook);
   bool zeroed = true;
   memory->allocate(16, FileMemory::sizeClass(16), zeroed);
   EXPECT_EQ(hook.told, static_cast<int64_t>(MiB));
   EXPECT_EQ(hook.lastOperation, "File::allocate()");
   // Growing by an eighth or by the request, rounded to whole MiB: 1 MiB more is within the budget.
   memory->allocate(MiB, FileMemory::sizeClass(MiB), zeroed);
   EXPECT_EQ(hook.told, static_cast<int64_t>(2 * MiB));
   EXPECT_EQ(memory->getMappedSize(), 2 * MiB);
   // A refused growth leaves the pool as it was.
   EXPECT_THROW(memory->allocate(MiB, FileMemory::sizeClass(MiB), zeroed), RuntimeException);
   EXPECT_EQ(memory->getMappedSize(), 2 * MiB);
   EXPECT_EQ(hook.told, static_cast<int64_t>(2 * MiB));
}

TEST_F(FileMemoryTest, ThreadsShareThePoolWithoutOverlap) {
   constexpr unsigned threads = 4;
   constexpr unsigned rounds = 500;
   std::vector<std::thread> workers;
   // Atomic because the workers count at the same time. The result is checked once, after they
   // have been joined.
   std::atomic<int> damaged{0};
   for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
         std::vector<std::pair<unsigned char*, uint64_t>> held;
         // Marks run from 1 to 4, so bytes of another thread and untouched zero bytes both count
         // as damage.
         auto mark = static_cast<unsigned char>(t + 1);
         for (unsigned i = 0; i < rounds; ++i) {
            // Cycles through the sizes from 8 to 1024 bytes, so that threads compete for the same
            // size classes.
            uint64_t size = uint64_t{8} << (i % 8);
            bool zeroed = false;
            auto* block = static_cast<unsigned char*>(allocate(size, zeroed));
            std::memset(block, mark, size);
            held.emplace_back(block, size);
            if (i % 3 == 0) {
               // The pair is copied out before erase removes it from the vector. A block was just
               // added, so held is not empty and the middle index is valid.
               auto [old, oldSize] = held[held.size() / 2];
               held.erase(held.begin() + static_cast<long>(held.size() / 2));
               // The contents have to be checked before the free, after which another thread may
               // get the block and the list link overwrites its start.
               for (uint64_t j = 0; j < oldSize; ++j)
                  if (old[j] != mark) ++damaged;
               memory->free(old, oldSize);
            }
         }
         for (auto [block, size] : held) {
            for (uint64_t j = 0; j < size; ++j)
               if (block[j] != mark) ++damaged;
            memory->free(block, size);
         }
      });
   for (auto& worker : workers) worker.join();
   EXPECT_EQ(damaged.load(), 0);
}

}
}
