// Tests of the spool buffer manager: its size rule, page round trips, write-back by the flusher
// and at destruction, and latching under concurrent readers and writers.
#include "rts/buffer/BufferManager.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace norda {
namespace {

constexpr uint64_t pageSize = FilePartition::pageSize;
// The smallest memory size the manager accepts: 134 frames, 100 of them dirty.
constexpr uint32_t smallestSize = 2195456;

// Declare it before the BufferManager that uses it. Locals are destroyed in reverse order, and the
// manager still writes dirty pages to the partition in its destructor.
struct Spool {
   explicit Spool(uint32_t pages) { partition.grow(pages); }

   FilePartition partition{"spool_test", filesystem::tempDirectory(), GrowableFile::noopOnAllocate()};
};

// Sets one byte in eight to the seed plus its position, modulo 256. Seeds that differ by a
// multiple of 256 therefore look the same. An all-zero page matches no seed, because bytes 0 and 8
// must differ by 8.
void fill(uint8_t* data, uint32_t seed) {
   for (uint64_t i = 0; i < pageSize; i += 8) data[i] = static_cast<uint8_t>(seed + i);
}

bool holds(const uint8_t* data, uint32_t seed) {
   for (uint64_t i = 0; i < pageSize; i += 8)
      if (data[i] != static_cast<uint8_t>(seed + i)) return false;
   return true;
}

void writePage(BufferManager& buffers, FilePartition& partition, uint32_t pageNo, uint32_t seed) {
   // The write goes through the frame that prepareWrite returns, and the same reference is handed
   // to unfixDirty.
   BufferFrame& frame = buffers.prepareWrite(buffers.fixExclusive(partition, pageNo));
   fill(frame.data(), seed);
   buffers.unfixDirty(frame);
}

bool pageHolds(BufferManager& buffers, FilePartition& partition, uint32_t pageNo, uint32_t seed) {
   BufferFrame& frame = buffers.fixShared(partition, pageNo);
   // Compared before the unfix, since a clean page may leave the manager as soon as its last user
   // lets go.
   bool result = holds(frame.data(), seed);
   buffers.unfix(frame);
   return result;
}

// Straight from the file, past the manager.
bool fileHolds(FilePartition& partition, uint32_t pageNo, uint32_t seed) {
   FilePartition::PageHandle handle;
   // The comparison must finish before the handle is given back, as the pointer belongs to the
   // fixed page.
   bool result = holds(partition.fixPage(pageNo, handle), seed);
   partition.unfixPage(handle);
   return result;
}

struct SizeCase {
   const char* name;
   uint32_t memorySize;
   bool accepted;
   uint32_t capacity;
   uint32_t dirtyThreshold;
};

class BufferManagerSize : public testing::TestWithParam<SizeCase> {};

TEST_P(BufferManagerSize, HoldsAtLeastAHundredDirtyPages) {
   const SizeCase& c = GetParam();
   if (!c.accepted) {
      try {
         // Success means the constructor throws. FAIL ends the test if it does not, and an
         // exception of another type passes the handler and is reported by the framework.
         BufferManager buffers(c.memorySize);
         FAIL() << "accepted " << c.memorySize;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("XX000"));
         EXPECT_STREQ(error.message.original(),
            "Misconfigured `BufferManager`: The buffer manager must be able to hold at least 100 dirty pages.");
      }
      return;
   }
   BufferManager buffers(c.memorySize);
   EXPECT_EQ(buffers.getCapacity(), c.capacity);
   EXPECT_EQ(buffers.getDirtyThreshold(), c.dirtyThreshold);
}

// 134 frames of 16384 bytes are exactly 2195456, so one byte less leaves 133 whole frames. The
// expected thresholds fit three quarters rounded down: 100 of 134 and 768 of 1024, while 133 would
// give only 99.
INSTANTIATE_TEST_SUITE_P(Sizes, BufferManagerSize,
   testing::Values(SizeCase{"OneByteShort", smallestSize - 1, false, 0, 0}, SizeCase{"Smallest", smallestSize, true, 134, 100},
      SizeCase{"Default", 16777216, true, 1024, 768}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(BufferManager, CleanPagesLeaveOnTheirLastUnfixAndDirtyOnesStayUntilWritten) {
   Spool spool(8);
   BufferManager buffers(smallestSize);
   // Both fixes come from one thread, so the shared latch has to admit a second holder, and both
   // must get the same frame. The first unfix then leaves the page resident.
   BufferFrame& first = buffers.fixShared(spool.partition, 1);
   BufferFrame& second = buffers.fixShared(spool.partition, 1);
   EXPECT_EQ(&first, &second);
   buffers.unfix(first);
   EXPECT_EQ(buffers.getResidentCount(), 1u);
   buffers.unfix(second);
   EXPECT_EQ(buffers.getResidentCount(), 0u);

   writePage(buffers, spool.partition, 2, 7);
   // Fewer dirty pages than the threshold: the flusher leaves it alone.
   EXPECT_EQ(buffers.getResidentCount(), 1u);
   EXPECT_EQ(buffers.getDirtyCount(), 1u);
   // This fix and unfix must not drop the page, because the manager holds the only copy of the new
   // contents, as the next check on the file shows.
   EXPECT_TRUE(pageHolds(buffers, spool.partition, 2, 7));
   EXPECT_FALSE(fileHolds(spool.partition, 2, 7));
}

TEST(BufferManager, DestructionWritesTheDirtyPages) {
   Spool spool(64);
   {
      // The block ends the manager's life before the file is read. 64 dirty pages stay below the
      // threshold of 100, so the writing is left to the destructor.
      BufferManager buffers(smallestSize);
      for (uint32_t page = 0; page < 64; ++page) writePage(buffers, spool.partition, page, page + 1);
   }
   for (uint32_t page = 0; page < 64; ++page) EXPECT_TRUE(fileHolds(spool.partition, page, page + 1)) << page;
}

TEST(BufferManager, TheFlusherWritesBackOncePastTheThresholdAndPagesRoundTrip) {
   // Ten times the threshold of 100, so that one pass is not enough.
   constexpr uint32_t pages = 1000;
   Spool spool(pages);
   BufferManager buffers(smallestSize);
   for (uint32_t page = 0; page < pages; ++page) writePage(buffers, spool.partition, page, page * 3);
   // Passes run until no more than the threshold is dirty; then only the dirty pages stay.
   ASSERT_TRUE(test::waitUntil([&] {
      return buffers.getDirtyCount() <= buffers.getDirtyThreshold() && buffers.getResidentCount() == buffers.getDirtyCount();
   }));
   // Nothing is dirtied after the wait, and the count is no longer above the threshold, so it
   // holds still for the comparison below.
   const uint32_t dirty = buffers.getDirtyCount();
   uint32_t written = 0;
   // Each page found in the file adds 1. With 100 pages left dirty, 900 must be there.
   for (uint32_t page = 0; page < pages; ++page) written += fileHolds(spool.partition, page, page * 3);
   EXPECT_EQ(written, pages - dirty);
   for (uint32_t page = 0; page < pages; ++page) EXPECT_TRUE(pageHolds(buffers, spool.partition, page, page * 3)) << page;
}

// With the default size the threshold is 768 dirty pages and a pass writes at most 384, in page order: the
// 769th dirty page starts one pass, which leaves 385 dirty, and the flusher waits again.
TEST(BufferManager, OnePassWritesHalfTheThresholdInPageOrder) {
   Spool spool(769);
   // The size of the Default case above: 1024 frames with a threshold of 768. The 769 pages are
   // the fewest that start a pass.
   BufferManager buffers(16777216);
   for (uint32_t page = 0; page < 769; ++page) writePage(buffers, spool.partition, page, page + 5);
   // The written pages leave the manager at the end of the pass.
   ASSERT_TRUE(test::waitUntil([&] { return buffers.getResidentCount() == 385; }));
   EXPECT_EQ(buffers.getDirtyCount(), 385u);
   // Pages 0 to 383 must be in the file and 384 to 768 must not, so writing in another order fails
   // here even if the count is right.
   for (uint32_t page = 0; page < 769; ++page) EXPECT_EQ(fileHolds(spool.partition, page, page + 5), page < 384) << page;
}

TEST(BufferManager, ADirtyPageLatchedDuringAPassStaysDirty) {
   Spool spool(200);
   BufferManager buffers(smallestSize);
   // Page 0 stays exclusively latched through the whole loop. It comes first in page order, so the
   // flusher meets it at once and has to pass over it without waiting.
   BufferFrame& held = buffers.prepareWrite(buffers.fixExclusive(spool.partition, 0));
   fill(held.data(), 99);
   // Counts the page as dirty while its latch is still held; unfixDirty follows only after the
   // checks.
   buffers.markDirty(held);
   for (uint32_t page = 1; page < 200; ++page) writePage(buffers, spool.partition, page, page);
   ASSERT_TRUE(test::waitUntil([&] { return buffers.getDirtyCount() <= buffers.getDirtyThreshold(); }));
   EXPECT_FALSE(fileHolds(spool.partition, 0, 99));
   buffers.unfixDirty(held);
   // Reading through the manager needs the latch, so this has to come after the unfix.
   EXPECT_TRUE(pageHolds(buffers, spool.partition, 0, 99));
}

// Refuses every write and growth of its file while refusing is set, and counts the refusals.
class SwitchableAccount final : public GrowableFile::OnAllocate {
   public:
   void onAllocate(const GrowableFile&, int64_t, const char*) override {
      // While the switch is off, calls return without being counted, so refusals holds failed
      // attempts only.
      if (!refusing.load()) return;
      ++refusals;
      throw RuntimeException(makeSqlstate("53100"), LocalizedString("norda/test", "no temporary space left"));
   }
   // Atomic because the test flips it while the flusher's thread may be calling onAllocate.
   std::atomic<bool> refusing{false};
   std::atomic<uint64_t> refusals{0};
};

TEST(BufferManager, PagesThatCannotBeWrittenStayDirtyUntilTheyAre) {
   // Destroyed last, after the partition that refers to it and the manager that writes through the
   // partition.
   SwitchableAccount account;
   FilePartition partition("spool_test", filesystem::tempDirectory(), account);
   // Growing goes through the account too, so it has to happen before refusing is set.
   partition.grow(200);
   BufferManager buffers(smallestSize);
   account.refusing = true;
   // As no write succeeds, all 200 pages must stay in memory, more than the 134 frames the manager
   // reports as its capacity.
   for (uint32_t page = 0; page < 200; ++page) writePage(buffers, partition, page, page + 11);
   // A pass refuses at most 50 writes: the 51st belongs to a second pass, begun once the first had ended.
   ASSERT_TRUE(test::waitUntil([&] { return account.refusals.load() > 50; }));
   // Failed writes must leave both the frames and their contents intact.
   for (uint32_t page = 0; page < 200; ++page) EXPECT_TRUE(pageHolds(buffers, partition, page, page + 11)) << page;
   // No page is written by the test after this, so the flusher has to try again of its own accord.
   account.refusing = false;
   ASSERT_TRUE(test::waitUntil([&] {
      return buffers.getDirtyCount() <= buffers.getDirtyThreshold() && buffers.getResidentCount() == buffers.getDirtyCount();
   }));
   uint32_t written = 0;
   for (uint32_t page = 0; page < 200; ++page) written += fileHolds(partition, page, page + 11);
   EXPECT_EQ(written, 200 - buffers.getDirtyCount());
}

TEST(BufferManager, AFailedLoadLeavesNoFrameBehind) {
   Spool spool(4);
   BufferManager buffers(smallestSize);
   // Pages are numbered from 0, so the page count is the first number past the end.
   uint32_t past = spool.partition.getPageCount();
   EXPECT_THROW(buffers.fixShared(spool.partition, past), RuntimeException);
   EXPECT_EQ(buffers.getResidentCount(), 0u);
   spool.partition.grow(1);
   // A frame left latched by the failed load would block this exclusive fix, and one left unloaded
   // would hide the page that now exists.
   BufferFrame& frame = buffers.fixExclusive(spool.partition, past);
   EXPECT_EQ(frame.getPageNo(), past);
   buffers.unfix(frame);
}

// Writers own their pages and check what they wrote; readers share a set of pages whose
// contents only ever hold one writer's whole seed; with more dirty pages than the threshold
// the flusher runs meanwhile.
TEST(BufferManager, ConcurrentReadersAndWritersSeeWholePages) {
   // The writers own 3 * 120 = 360 pages, well above the threshold of 100, and pages 360 to 375
   // are shared.
   constexpr uint32_t writers = 3, readers = 3, ownPages = 120, sharedPages = 16, rounds = 6;
   Spool spool(writers * ownPages + sharedPages);
   BufferManager buffers(smallestSize);
   const uint32_t shared0 = writers * ownPages;
   // The shared pages need a full pattern before the readers start, or their first check would
   // fail on unfilled pages.
   for (uint32_t page = shared0; page < shared0 + sharedPages; ++page) writePage(buffers, spool.partition, page, 0);
   std::atomic<int> failures{0}, finished{0};
   std::atomic<bool> stop{false};
   std::mutex doneMutex;
   std::condition_variable done;
   auto finish = [&] {
      // Counting under the mutex prevents a lost wakeup between the waiter's check of the
      // predicate and its sleep.
      std::lock_guard lock(doneMutex);
      ++finished;
      done.notify_all();
   };
   {
      std::vector<std::jthread> threads;
      for (uint32_t w = 0; w < writers; ++w)
         threads.emplace_back([&, w] {
            for (uint32_t round = 1; round <= rounds && !stop; ++round) {
               // Seeds of successive rounds differ by 1000, which is 232 modulo 256, so a page
               // left over from an earlier round is noticed.
               for (uint32_t i = 0; i < ownPages; ++i) writePage(buffers, spool.partition, w * ownPages + i, round * 1000 + i);
               for (uint32_t i = 0; i < ownPages; ++i)
                  failures += !pageHolds(buffers, spool.partition, w * ownPages + i, round * 1000 + i);
               // All writers use the same page and seed in a given round, so they contend for its
               // latch. Rounds 1 to 6 reach pages 361 to 366.
               writePage(buffers, spool.partition, shared0 + round % sharedPages, round);
            }
            finish();
         });
      for (uint32_t r = 0; r < readers; ++r)
         threads.emplace_back([&] {
            for (uint32_t round = 0; round < 200 && !stop; ++round)
               for (uint32_t page = shared0; page < shared0 + sharedPages; ++page) {
                  BufferFrame& frame = buffers.fixShared(spool.partition, page);
                  // Byte 0 equals the seed, so a reader needs no knowledge of who wrote last. A
                  // page half old and half new fails the comparison, which runs under the same
                  // latch.
                  uint8_t seed = frame.data()[0];
                  failures += !holds(frame.data(), seed);
                  buffers.unfix(frame);
               }
            finish();
         });
      // Declared after threads, so it unlocks before the jthreads are joined. In the other order,
      // a worker still in finish would wait for the mutex while the join waits for the worker.
      std::unique_lock lock(doneMutex);
      bool allDone = done.wait_for(lock, std::chrono::seconds(120), [&] { return finished == writers + readers; });
      // Also set after a timeout, so that the workers leave at their next round and the join can
      // end.
      stop = true;
      EXPECT_TRUE(allDone) << "the workers did not finish in time";
   }
   EXPECT_EQ(failures.load(), 0);
}

}
}
