// Tests of heap and page allocation, their failure records and the memory figures.
#include "infra/osdep/Memory.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "test/infra/osdep/SanitizerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer ends the program at an allocation beyond its limit; the failure tests need the allocator's
// own answer (null, which the allocation functions turn into std::bad_alloc). Read once at start, for this program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace norda {
namespace {

// More than any machine can give, so every allocation of it fails.
constexpr uint64_t impossibleSize = uint64_t{1} << 62;

TEST(MemoryTest, HeapBlocksAllocateResizeAndFree) {
   auto* block = static_cast<char*>(allocateMemory(100));
   ASSERT_NE(block, nullptr);
   std::memset(block, 'x', 100);
   block = static_cast<char*>(reallocateMemory(block, 100000));
   ASSERT_NE(block, nullptr);
   // Resizing may move the block, but the old contents must come along.
   EXPECT_EQ(block[99], 'x');
   // Size zero must not be taken for a failed allocation, even where the C library answers null.
   // The block is given up by this call and not touched again.
   EXPECT_NO_THROW(reallocateMemory(block, 0));
   // Whatever an allocation of zero bytes returns, freeMemory() must accept it.
   freeMemory(allocateMemory(0));
}

TEST(MemoryTest, AlignedBlocksHonourTheAlignment) {
   // The range goes past both usual ends: 1 is less than the pointer size that posix_memalign()
   // demands, and 65536 is more than a common page of 4096 bytes.
   for (uint64_t alignment : {1u, 8u, 64u, 4096u, 65536u}) {
      void* block = allocateAligned(1000, alignment);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
      alignedFree(block);
   }
}

TEST(MemoryTest, FailedAllocationsRaiseBadAlloc) {
   EXPECT_THROW(allocateMemory(impossibleSize), std::bad_alloc);
   void* block = allocateMemory(16);
   EXPECT_THROW(reallocateMemory(block, impossibleSize), std::bad_alloc);
   // A failed resize leaves the old block valid and still owned by the caller, so it has to be
   // freed here.
   freeMemory(block);
   EXPECT_THROW(allocateAligned(impossibleSize, 64), std::bad_alloc);
   EXPECT_THROW(mapMemory(impossibleSize), std::bad_alloc);
}

TEST(MemoryTest, OnlyLargeAllocationFailuresAreLogged) {
   test::LogCapture capture;
   try {
      // Called directly because a real allocation of 102400 bytes would succeed. The exception is
      // raised as usual, but a failure of this size leaves no log record.
      reportAllocationFailure(LocalizedString("norda/infra/osdep/Memory", "Unable to allocate {0} bytes of memory", uint64_t{102400}), 102400);
      FAIL() << "returned";
   } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "std::bad_alloc");
   }
   EXPECT_TRUE(capture.records("alloc-error").empty());

   EXPECT_THROW(allocateMemory(impossibleSize), std::bad_alloc);
   auto record = capture.only("alloc-error");
   EXPECT_EQ(record->findChild("sev").readString(), "error");
   // The number is 2^62, the value of impossibleSize, written out in full.
   EXPECT_EQ(record->findChild("v").findChild("msg").readString(), "Unable to allocate 4611686018427387904 bytes of memory");
}

TEST(MemoryTest, MappedMemoryIsWholeZeroedPages) {
   // A request for one byte still yields a whole page, and the loop below reads all of it.
   auto* page = static_cast<unsigned char*>(mapMemory(1));
   ASSERT_NE(page, nullptr);
   uint64_t pageSize = osdep::getPageSize();
   EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % pageSize, 0u);
   for (uint64_t i = 0; i < pageSize; ++i) ASSERT_EQ(page[i], 0) << i;
   // The last byte of the page must be writable too, although only one byte was asked for.
   page[pageSize - 1] = 1;
   // munmap() rounds the length up to whole pages, so the size first requested is enough to
   // release the page.
   unmapMemory(page, 1);
}

TEST(MemoryTest, FailedUnmapIsLoggedAndReturns) {
   test::LogCapture capture;
   auto* pages = static_cast<char*>(mapMemory(2 * osdep::getPageSize()));
   // munmap() demands a page-aligned address, so one byte past the start makes it fail. The
   // function logs this and returns instead of throwing, which lets callers use it during cleanup.
   unmapMemory(pages + 1, osdep::getPageSize());
   auto record = capture.only("memory-munmap-virtual-free-error");
   EXPECT_EQ(record->findChild("sev").readString(), "error");
   EXPECT_EQ(record->findChild("v").findChild("reason").readString(), "`munmap()` failed.");
   // The failed call released nothing, so both pages are still mapped and are given back here.
   unmapMemory(pages, 2 * osdep::getPageSize());
}

TEST(MemoryTest, LockAndUnlockPages) {
   uint64_t size = osdep::getPageSize();
   void* page = mapMemory(size);
   // A single page keeps the test within small limits on locked memory.
   EXPECT_NO_THROW(lockMemory(page, size));
   EXPECT_NO_THROW(unlockMemory(page, size));
   unmapMemory(page, size);
   // The address sanitizer replaces mlock() by a call that does nothing and never fails.
   if (test::underAddressSanitizer) GTEST_SKIP() << "page locking cannot fail under the address sanitizer";
   try {
      // Another thread (or a sanitizer's allocator) may map the freed page again at once; the lowest pages of the
      // address space are never mapped.
      lockMemory(reinterpret_cast<void*>(size), size);
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      // The message must begin with the name of the failed system call, which tells this error
      // from the munlock() one below.
      EXPECT_EQ(std::string(e.what()).rfind("mlock()", 0), 0u);
      EXPECT_EQ(e.code(), std::errc::not_enough_memory);
   }
   try {
      unlockMemory(page, size);
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("munlock()", 0), 0u);
      EXPECT_EQ(e.code(), std::errc::not_enough_memory);
   }
}

TEST(MemoryTest, ClearMemoryZeroesEveryByte) {
   char secret[64];
   std::memset(secret, 's', sizeof(secret));
   clearMemory(secret, sizeof(secret));
   for (char c : secret) EXPECT_EQ(c, 0);
}

// The granularity is a fixed 64 KiB and does not follow the page size of the machine;
// logMemoryInfo() reports the same number as page-alignment-size.
TEST(MemoryTest, AllocationGranularity) { EXPECT_EQ(osdep::getAllocationGranularity(), 65536u); }

TEST(MemoryTest, StatisticsAreConsistent) {
   MemoryStatistics statistics;
   EXPECT_GT(statistics.physicalTotal, 0u);
   // Only relations that hold on every machine are checked, since the figures themselves change
   // from run to run.
   EXPECT_LE(statistics.physicalSystem, statistics.physicalTotal);
   EXPECT_GT(statistics.physicalProcess, 0u);
   EXPECT_LE(statistics.physicalProcess, statistics.physicalTotal);
   EXPECT_GT(statistics.virtualTotal, 0u);
   EXPECT_GT(statistics.virtualSystem, 0u);
   EXPECT_GT(statistics.virtualProcess, 0u);
   EXPECT_EQ(statistics.processFileMappings, 0u);
}

TEST(MemoryTest, StartUpRecords) {
   // The capture has to exist before the two log calls, or their records would be missed.
   test::LogCapture capture;
   logMemoryInfo();
   logOperatingSystemInfo();
   auto memory = capture.only("memory-info");
   EXPECT_GT(memory->findChild("v").findChild("physical-memory-mb").readDouble(), 0);
   EXPECT_GT(memory->findChild("v").findChild("virtual-memory-mb").readDouble(), 0);
   EXPECT_EQ(memory->findChild("v").findChild("page-alignment-size").readInt(), 65536);
   auto system = capture.only("operating-system-info");
   EXPECT_EQ(system->findChild("v").findChild("operating-system-name").readString(), "Linux");
   EXPECT_FALSE(system->findChild("v").findChild("operating-system-version").readString().empty());
}

TEST(MemoryTest, HostAndDomainNamesSplitTheMachineName) {
   // The buffer is zeroed and its last byte withheld from gethostname(), so the text is terminated
   // even if the name fills the rest.
   char buffer[256] = {};
   ASSERT_EQ(gethostname(buffer, sizeof(buffer) - 1), 0);
   std::string full = buffer;
   std::string host = getComputerHostName();
   std::string domain = getComputerDomainName();
   EXPECT_FALSE(host.empty());
   // Joining the parts with a dot must give back the full name. Without a domain the host name
   // alone has to equal it, with no dot added.
   EXPECT_EQ(domain.empty() ? host : host + "." + domain, full);
}

}
}
