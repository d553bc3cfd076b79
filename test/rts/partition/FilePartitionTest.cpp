// Tests of the spooling file partition: growth and its limits, page I/O through private buffers
// and mapped views, the buffer pool and the file's removal.
#include "rts/partition/FilePartition.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::ScopedSetting;

// Drives file partitions in the temporary directory through growth, page reads and writes, and
// removal. Page access goes through a handle: a page is fixed or newly made, perhaps made writable
// and written, and then handed back, and two helpers wrap this round trip for whole pages. The
// partitions share one global byte count, so the tests compare it with a total taken beforehand
// rather than with a fixed number. Refused growth must leave both the page count and that total as
// they were.
constexpr uint64_t pageSize = FilePartition::pageSize;

struct PartitionFixture {
   FilePartition partition{"spool_test", filesystem::tempDirectory(), GrowableFile::noopOnAllocate()};
};

// Rounds up by integer division, so 0 stays 0. With a unit of 4, 5 pages give (5 + 3) / 4 * 4 = 8.
uint32_t roundedToGranularity(uint32_t pages) {
   uint32_t unit = FilePartition::growthGranularity();
   return (pages + unit - 1) / unit * unit;
}

struct GrowthCase {
   const char* name;
   uint32_t pagesBefore;
   uint32_t minimum;
   // Before rounding to the growth granularity.
   uint32_t added;
};

class FilePartitionGrowth : public testing::TestWithParam<GrowthCase> {};

// The expected growth is the larger of an eighth of the present pages and the requested minimum,
// then rounded up. At 800 pages an eighth is 100 and outweighs the minimum of 1; at 4 pages an
// eighth is 0, so the minimum of 7 counts.
TEST_P(FilePartitionGrowth, AddsAnEighthOrTheMinimumInWholeUnits) {
   const GrowthCase& c = GetParam();
   PartitionFixture f;
   uint32_t before = 0;
   // The empty case skips this call, so its first growth is the one under test.
   if (c.pagesBefore != 0) before = f.partition.grow(c.pagesBefore).addedPages;
   ASSERT_EQ(before, roundedToGranularity(c.pagesBefore));
   auto [first, added] = f.partition.grow(c.minimum);
   EXPECT_EQ(first, before);
   EXPECT_EQ(added, roundedToGranularity(c.added));
   EXPECT_EQ(f.partition.getPageCount(), before + added);
   // The page sum is widened before it is multiplied, so the byte count is worked out in 64 bits.
   EXPECT_EQ(f.partition.getSizeInBytes(), uint64_t{before + added} * pageSize);
   // New pages read as zeros; a page past the end cannot be read.
   FilePartition::PageHandle handle;
   const uint8_t* data = f.partition.fixPage(f.partition.getPageCount() - 1, handle);
   EXPECT_EQ(std::vector<uint8_t>(data, data + pageSize), std::vector<uint8_t>(pageSize, 0));
   f.partition.unfixPage(handle);
   FilePartition::PageHandle past;
   EXPECT_THROW(f.partition.fixPage(f.partition.getPageCount(), past), RuntimeException);
   // A failed fix leaves no buffer in the handle, so there is nothing to unfix.
   EXPECT_EQ(past.buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FilePartitionGrowth,
   testing::Values(GrowthCase{"EmptyByOne", 0, 1, 1}, GrowthCase{"LargeByOne", 800, 1, 100},
      GrowthCase{"SmallBySeven", 4, 7, 7}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(FilePartition, GlobalLimitRefusesGrowthAndNamesThisPartitionsSizes) {
   PartitionFixture other;
   // These pages count towards the global total but must not show up in the message, which gives
   // the sizes of the refusing partition alone.
   other.partition.grow(8);
   PartitionFixture f;
   uint32_t pages = f.partition.grow(4).addedPages;
   uint64_t total = FilePartition::totalBytes();
   // Room for 3 pages is left while at least 4 are asked for, and rounding can only raise that, so
   // the growth is refused whatever the unit is.
   ScopedSetting<unsigned long long> limit(globalFilePartitionSizeLimit, total + 3 * pageSize);
   try {
      f.partition.grow(4);
      FAIL() << "grew past the limit";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("53400"));
      // With a unit of up to 4 pages this is 4 * 16384 = 65536 growing to 131072.
      uint64_t from = pages * pageSize, to = from + roundedToGranularity(4) * pageSize;
      EXPECT_EQ(std::string(error.message.original()),
         "Norda cannot grow the file partition from " + std::to_string(from) + " to " + std::to_string(to) +
            " bytes, as that would exceed the `global_file_partition_size_limit` configuration limit.");
   }
   EXPECT_EQ(f.partition.getPageCount(), pages);
   EXPECT_EQ(FilePartition::totalBytes(), total);
}

// Two partitions compete for one allowance of 64 pages. Were the check and the count separate
// steps, both threads could pass the check with the same remaining room and overshoot together.
TEST(FilePartition, ConcurrentGrowthNeverPassesTheGlobalLimit) {
   PartitionFixture a, b;
   const uint64_t start = FilePartition::totalBytes();
   const uint64_t allowance = 64 * pageSize;
   ScopedSetting<unsigned long long> limit(globalFilePartitionSizeLimit, start + allowance);
   auto growUntilRefused = [](FilePartition& partition) {
      try {
         // Only the refusal ends this loop.
         for (;;) partition.grow(1);
      } catch (const RuntimeException&) {
      }
   };
   {
      // Both threads are joined when this scope closes, so the sizes below are read after the last
      // growth.
      std::jthread first(growUntilRefused, std::ref(a.partition)), second(growUntilRefused, std::ref(b.partition));
   }
   uint64_t grown = a.partition.getSizeInBytes() + b.partition.getSizeInBytes();
   // The sum may stay under the allowance, because a growth step that is larger than the remaining
   // room is refused as a whole.
   EXPECT_LE(grown, allowance);
   EXPECT_EQ(FilePartition::totalBytes(), start + grown);
}

TEST(FilePartition, FileSizeLimitRefusesGrowthAndChangesNothing) {
   ScopedSetting<unsigned long long> limit(filePartitionSizeLimit, 8 * pageSize);
   PartitionFixture f;
   f.partition.grow(8);
   // Taken after the successful growth, so bytes counted for the refused one and not given back
   // would show.
   uint64_t total = FilePartition::totalBytes();
   try {
      // The 8 pages fill the limit exactly, so even the smallest growth is too much.
      f.partition.grow(1);
      FAIL() << "grew past the file's limit";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("53400"));
      EXPECT_NE(std::string(error.message.original()).find("Norda was unable to grow the file partition "), std::string::npos);
      // The old size is 8 pages of 16384 bytes.
      EXPECT_NE(std::string(error.message.original()).find(" from 131072 to "), std::string::npos);
   }
   EXPECT_EQ(f.partition.getPageCount(), 8u);
   EXPECT_EQ(FilePartition::totalBytes(), total);
}

// Counts the growth it is told of and refuses growth while refusing is set.
class CountingAccount final : public GrowableFile::OnAllocate {
   public:
   // Refusal comes before counting, so refused bytes never enter the sum. A negative growth is
   // skipped, as the cast to unsigned would turn it into a huge number.
   void onAllocate(const GrowableFile&, int64_t growth, const char*) override {
      if (refusing) throw RuntimeException(makeSqlstate("53100"), LocalizedString("norda/test", "no temporary space left"));
      if (growth > 0) grown += static_cast<uint64_t>(growth);
   }
   uint64_t grown = 0;
   bool refusing = false;
};

TEST(FilePartition, TheAccountIsToldOfEveryGrowthAndMayRefuseIt) {
   // Declared before the partition, which goes on calling it, so that it is destroyed after it.
   CountingAccount account;
   FilePartition partition("spool_test", filesystem::tempDirectory(), account);
   uint32_t added = partition.grow(5).addedPages;
   EXPECT_EQ(account.grown, uint64_t{added} * pageSize);
   const uint64_t total = FilePartition::totalBytes();
   account.refusing = true;
   try {
      partition.grow(5);
      FAIL() << "grew against the account";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("53100"));
      // The account's own text is carried inside the partition's message, after a colon, while its
      // SQL state is kept.
      EXPECT_NE(std::string(error.message.original()).find(": no temporary space left"), std::string::npos);
   }
   EXPECT_EQ(partition.getPageCount(), added);
   EXPECT_EQ(FilePartition::totalBytes(), total);
}

TEST(FilePartition, ClosingGivesItsBytesBackAndLeavesNoFile) {
   uint64_t total = FilePartition::totalBytes();
   // Counts the files whose name starts with this test's own prefix, so files of the other tests
   // do not disturb the result.
   auto filesWithPrefix = [] {
      int count = 0;
      for (auto& entry : boost::filesystem::directory_iterator(filesystem::tempDirectory()))
         count += entry.path().filename().string().rfind("spool_gone.", 0) == 0;
      return count;
   };
   {
      FilePartition partition("spool_gone", filesystem::tempDirectory(), GrowableFile::noopOnAllocate());
      uint32_t added = partition.grow(9).addedPages;
      EXPECT_EQ(FilePartition::totalBytes(), total + uint64_t{added} * pageSize);
   }
   EXPECT_EQ(FilePartition::totalBytes(), total);
   EXPECT_EQ(filesWithPrefix(), 0);
}

// Gives each seed below 256 its own page, since 13 is odd and the products differ modulo 256. Seed
// 5 starts with 65, then 72.
std::vector<uint8_t> pattern(uint32_t seed) {
   std::vector<uint8_t> bytes(pageSize);
   for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed * 13 + i * 7);
   return bytes;
}

// Returns void because ASSERT_TRUE needs that; a failed write leaves only this helper and the
// calling test goes on.
void writeWhole(FilePartition& partition, uint32_t pageNo, const std::vector<uint8_t>& bytes) {
   FilePartition::PageHandle handle;
   std::memcpy(partition.newPage(pageNo, handle), bytes.data(), pageSize);
   ASSERT_TRUE(partition.writePage(handle));
   partition.releaseWrittenPage(handle);
}

// Copies the bytes out before unfixing, as the handle's pointer is no longer valid to use
// afterwards.
std::vector<uint8_t> readWhole(FilePartition& partition, uint32_t pageNo) {
   FilePartition::PageHandle handle;
   const uint8_t* data = partition.fixPage(pageNo, handle);
   std::vector<uint8_t> bytes(data, data + pageSize);
   partition.unfixPage(handle);
   return bytes;
}

TEST(FilePartition, PagesRoundTripAndPooledBuffersAreReusedUncleared) {
   PartitionFixture f;
   f.partition.grow(16);
   for (uint32_t page = 0; page < 16; ++page) writeWhole(f.partition, page, pattern(page));
   for (uint32_t page = 0; page < 16; ++page) EXPECT_EQ(readWhole(f.partition, page), pattern(page)) << page;

   FilePartition::PageHandle handle;
   // With only 16 pages the file is far below the mapping threshold, so the page is read into a
   // private buffer, which is already writable and needs no copy.
   f.partition.fixPage(3, handle);
   ASSERT_NE(handle.buffer, nullptr);
   EXPECT_EQ(f.partition.makeWritable(handle), handle.buffer);
   uint8_t* buffer = handle.buffer;
   f.partition.unfixPage(handle);
   EXPECT_EQ(handle.data, nullptr);
   EXPECT_EQ(handle.buffer, nullptr);
   FilePartition::PageHandle fresh;
   EXPECT_EQ(f.partition.newPage(9, fresh), buffer);
   // The recycled buffer still holds page 3, although page 9 was asked for. Whoever calls newPage
   // must therefore fill the whole page before writing it.
   EXPECT_EQ(std::vector<uint8_t>(fresh.data, fresh.data + pageSize), pattern(3));
   EXPECT_EQ(fresh.pageNo, 9u);
   f.partition.unfixPage(fresh);
   EXPECT_TRUE(f.partition.sync());
}

// 4096 unmapped pages make the first fix at or past them map the whole tail (64 MiB of file).
TEST(FilePartition, ALargeUnmappedTailIsMappedInOneViewOnItsFirstFix) {
   PartitionFixture f;
   // 4096 + 904 gives 5000 pages, enough for the first fix to map the file.
   f.partition.grow(FilePartition::mapThresholdPages + 904);
   const uint32_t last = f.partition.getPageCount() - 1;
   writeWhole(f.partition, last, pattern(5));
   writeWhole(f.partition, 0, pattern(6));

   FilePartition::PageHandle low, high;
   f.partition.fixPage(0, low);
   // No private buffer means that the data pointer leads into a mapped view.
   EXPECT_EQ(low.buffer, nullptr);
   f.partition.fixPage(last, high);
   EXPECT_EQ(high.buffer, nullptr);
   // The distance matches the file offset, 4999 * 16384 bytes, which holds only if both pages lie
   // in one continuous view.
   EXPECT_EQ(high.data - low.data, static_cast<ptrdiff_t>(uint64_t{last} * pageSize));
   EXPECT_EQ(std::vector<uint8_t>(high.data, high.data + pageSize), pattern(5));
   EXPECT_EQ(std::vector<uint8_t>(low.data, low.data + pageSize), pattern(6));

   // A private copy is made for writing and goes back into the view when written.
   uint8_t* view = high.data;
   uint8_t* copy = f.partition.makeWritable(high);
   EXPECT_NE(copy, view);
   EXPECT_EQ(high.buffer, copy);
   std::memset(copy, 0x5A, pageSize);
   // The view still starts with 65 and not 0x5A (90), so the change stays private until writePage.
   EXPECT_EQ(view[0], pattern(5)[0]);
   EXPECT_TRUE(f.partition.writePage(high));
   f.partition.releaseWrittenPage(high);
   f.partition.unfixPage(low);
   EXPECT_EQ(readWhole(f.partition, last), std::vector<uint8_t>(pageSize, 0x5A));
}

TEST(FilePartition, ConcurrentWritersAndReadersOfDistinctPagesSeeTheirOwnBytes) {
   PartitionFixture f;
   // The 128 pages stay below the mapping threshold, so the threads take their buffers from the
   // shared pool, where a buffer given out twice would mix up contents.
   constexpr uint32_t threads = 4, pagesPerThread = 32;
   f.partition.grow(threads * pagesPerThread);
   std::atomic<int> mismatches{0};
   {
      std::vector<std::jthread> workers;
      for (uint32_t t = 0; t < threads; ++t)
         workers.emplace_back([&, t] {
            for (uint32_t round = 0; round < 4; ++round)
               for (uint32_t i = 0; i < pagesPerThread; ++i) {
                  uint32_t page = t * pagesPerThread + i;
                  // The seed moves on with each round, so bytes left from the round before count
                  // as a mismatch. The highest seed is 127 + 3 = 130, which keeps the patterns
                  // distinct.
                  writeWhole(f.partition, page, pattern(page + round));
                  if (readWhole(f.partition, page) != pattern(page + round)) ++mismatches;
               }
         });
   }
   EXPECT_EQ(mismatches.load(), 0);
}

}
}
