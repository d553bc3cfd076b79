// Tests of the spooling file partition's growth and limits and of its page cache.
#include "rts/partition/FilePartition.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/partition/BufferManager.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace norda {
namespace {

using test::ScopedSetting;

struct GrowthCase {
   const char* name;
   uint32_t pagesBefore;
   uint32_t minimum;
   uint32_t added;
};

class FilePartitionGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(FilePartitionGrowth, AddsAnEighthOrTheMinimumInWholeUnits) {
   const GrowthCase& c = GetParam();
   FilePartition partition("spool_test", filesystem::tempDirectory());
   if (c.pagesBefore != 0) {
      ASSERT_EQ(partition.grow(c.pagesBefore).second, c.pagesBefore);
   }
   auto [first, added] = partition.grow(c.minimum);
   EXPECT_EQ(first, c.pagesBefore);
   EXPECT_EQ(added, c.added);
   EXPECT_EQ(partition.getPageCount(), c.pagesBefore + c.added);
   // The file holds exactly the pages.
   std::vector<uint8_t> page(FilePartition::pageSize, 1);
   partition.readPage(partition.getPageCount() - 1, page.data());
   EXPECT_EQ(page, std::vector<uint8_t>(FilePartition::pageSize, 0));
   EXPECT_THROW(partition.readPage(partition.getPageCount(), page.data()), RuntimeException);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FilePartitionGrowth,
   testing::Values(GrowthCase{"EmptyByOne", 0, 1, 4}, GrowthCase{"LargeByOne", 800, 1, 100}, GrowthCase{"SmallBySeven", 4, 7, 8}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(FilePartition, GlobalLimitRefusesGrowthAndNamesThisPartitionsSizes) {
   FilePartition other("spool_other", filesystem::tempDirectory());
   other.grow(8);
   FilePartition partition("spool_test", filesystem::tempDirectory());
   partition.grow(4);
   uint64_t total = FilePartition::totalBytes();
   ScopedSetting<unsigned long long> limit(globalFilePartitionSizeLimit, total + 3 * FilePartition::pageSize);
   try {
      partition.grow(4);
      FAIL() << "grew past the limit";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("53400"));
      EXPECT_EQ(std::string(error.message.original()),
         "Norda cannot grow the file partition from 65536 to 131072 bytes, as that would exceed the "
         "`global_file_partition_size_limit` configuration limit.");
   }
   EXPECT_EQ(partition.getPageCount(), 4u);
   EXPECT_EQ(FilePartition::totalBytes(), total);
   std::vector<uint8_t> page(FilePartition::pageSize);
   EXPECT_THROW(partition.readPage(4, page.data()), RuntimeException);
}

TEST(FilePartition, ClosingGivesItsBytesBack) {
   uint64_t total = FilePartition::totalBytes();
   {
      FilePartition partition("spool_test", filesystem::tempDirectory());
      partition.grow(9);
      EXPECT_EQ(FilePartition::totalBytes(), total + 12 * FilePartition::pageSize);
   }
   EXPECT_EQ(FilePartition::totalBytes(), total);
}

std::vector<uint8_t> pattern(uint8_t seed) {
   std::vector<uint8_t> bytes(FilePartition::pageSize);
   for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
   return bytes;
}

TEST(BufferManager, EvictedDirtyPagesAreWrittenBackAndLoadedAgain) {
   FilePartition partition("spool_test", filesystem::tempDirectory());
   partition.grow(4);
   BufferManager buffers(partition, 1);
   std::vector<uint8_t> written = pattern(3);
   BufferFrame& frame = buffers.fixExclusive(1);
   EXPECT_EQ(frame.getPageNo(), 1u);
   std::memcpy(frame.data(), written.data(), written.size());
   buffers.unfixDirty(frame);
   // Fixing another page evicts page 1, which goes to the file.
   BufferFrame& other = buffers.fixShared(2);
   buffers.unfix(other);
   std::vector<uint8_t> onDisk(FilePartition::pageSize);
   partition.readPage(1, onDisk.data());
   EXPECT_EQ(onDisk, written);
   BufferFrame& again = buffers.fixShared(1);
   EXPECT_EQ(std::memcmp(again.data(), written.data(), written.size()), 0);
   buffers.unfix(again);
}

// Fixes and unfixes other pages, so that a cache of capacity 1 evicts what it can.
void churn(BufferManager& buffers) {
   for (uint32_t page : {1u, 2u}) buffers.unfix(buffers.fixShared(page));
}

TEST(BufferManager, FixedPagesStayAndCleanChangesAreNotWritten) {
   FilePartition partition("spool_test", filesystem::tempDirectory());
   partition.grow(4);
   BufferManager buffers(partition, 1);
   BufferFrame& held = buffers.fixExclusive(0);
   held.data()[100] = 42;
   churn(buffers);
   EXPECT_EQ(held.data()[100], 42);
   buffers.unfixDirty(held);
   BufferFrame& clean = buffers.fixExclusive(3);
   clean.data()[100] = 7;
   buffers.unfix(clean);
   churn(buffers);
   BufferFrame& dirtyPage = buffers.fixShared(0);
   EXPECT_EQ(dirtyPage.data()[100], 42);
   buffers.unfix(dirtyPage);
   BufferFrame& cleanPage = buffers.fixShared(3);
   EXPECT_EQ(cleanPage.data()[100], 0);
   buffers.unfix(cleanPage);
}

TEST(BufferManager, FailedLoadLeavesNoFrame) {
   FilePartition partition("spool_test", filesystem::tempDirectory());
   partition.grow(4);
   BufferManager buffers(partition, 8);
   EXPECT_THROW(buffers.fixShared(4), RuntimeException);
   partition.grow(1);
   BufferFrame& frame = buffers.fixShared(4);
   EXPECT_EQ(frame.getPageNo(), 4u);
   buffers.unfix(frame);
}

}
}
