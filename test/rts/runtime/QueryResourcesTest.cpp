// Tests of query resources: bump allocators and their pool, run-time strings, cancellation, spooling partition.
#include "rts/runtime/query/QueryResources.hpp"

#include "QueryTestSupport.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/parallel/ParallelTestSupport.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::QueryEnvironment;
using test::SmallQueryResources;

// Tests a query's resource record from its parts upward: a bump allocator alone, strings that take
// their memory by length and lifetime, then cancellation, statistics, the spooling partition and
// the pool of allocator vectors. Destroying a record returns its vector to the pool, removes its
// partition and completes the statistics, so many tests put the record in an inner block and check
// afterwards. The pool tests write marker values into the fill levels to recognise a vector when a
// later record receives it.
bool inside(const char* pointer, const BumpAllocator& allocator) {
   return pointer >= allocator.buffer && pointer < allocator.buffer + BumpAllocator::bufferSize;
}

// Memory is handed out front to back without padding, and a request that does not fit yields null
// instead of an exception, so callers have to check for it.
TEST(BumpAllocator, HandsOutItsBufferOnceUntilReleased) {
   auto allocator = std::make_unique<BumpAllocator>();
   EXPECT_EQ(allocator->allocate(0), nullptr);
   EXPECT_EQ(allocator->allocate(BumpAllocator::bufferSize), allocator->buffer);
   EXPECT_EQ(allocator->allocate(1), nullptr);
   allocator->releaseAll();
   EXPECT_EQ(allocator->allocate(3), allocator->buffer);
   EXPECT_EQ(allocator->allocate(5), allocator->buffer + 3);
   // The 3 and 5 bytes before it leave exactly bufferSize - 8, so this request fills the buffer to
   // its last byte.
   EXPECT_EQ(allocator->allocate(BumpAllocator::bufferSize - 8), allocator->buffer + 8);
   EXPECT_EQ(allocator->used, BumpAllocator::bufferSize);
}

class QueryResourcesTest : public testing::Test {
   protected:
   QueryEnvironment environment;
};

// The environment starts with an empty pool.
TEST_F(QueryResourcesTest, FreshRecordHasOneZeroedBumpAllocatorPerTaskSlot) {
   SmallQueryResources resources(environment.transaction);
   ASSERT_EQ(resources.bumpAllocators.size(), environment.infrastructure.getScheduler().getTaskSlotCount());
   for (auto& allocator : resources.bumpAllocators) EXPECT_EQ(allocator.used, 0u);
   EXPECT_EQ(&resources.getScheduler(), &environment.infrastructure.getScheduler());
   EXPECT_EQ(&resources.stringAllocator.getMemory(), &resources.memory);
   // The record points at the transaction's own state and holds no copy, so a change on either
   // side is seen by the other.
   EXPECT_EQ(resources.cancelation, &environment.transaction.canceledState);
}

struct StringCase {
   const char* name;
   uint32_t length;
   StringLifetime lifetime;
   // Not looked at for length 0, where the test checks for two zero words and returns.
   bool inlineForm;
   // Checked for strings that are not inline only; for the others the value has no effect.
   bool fromBump;
};

class RuntimeStrings : public QueryResourcesTest, public testing::WithParamInterface<StringCase> {};

// The first word holds the length in its low half and the first four bytes in its high half,
// whatever the form. Only strings that are not inline go on to the checks of the temporary bit and
// of where the bytes lie.
TEST_P(RuntimeStrings, TakeTheirFormFromLengthAndLifetime) {
   const StringCase& c = GetParam();
   std::string text(c.length, 'x');
   // Varying letters make a wrong prefix or shifted bytes visible, which a run of one letter would
   // hide.
   for (uint32_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
   auto owner = std::make_unique<test::LargeQueryResources>(environment.transaction);
   test::LargeQueryResources& resources = *owner;
   RuntimeString string = resources.stringAllocator.createString(text.data(), c.length, c.lifetime);
   if (c.length == 0) {
      EXPECT_EQ(string.words[0], 0u);
      EXPECT_EQ(string.words[1], 0u);
      return;
   }
   EXPECT_EQ(static_cast<uint32_t>(string.words[0]), c.length);
   uint32_t prefix;
   // Reads four bytes, which the shortest non-empty case with its 5 bytes can supply. A case of
   // one or two bytes would read past the text.
   std::memcpy(&prefix, text.data(), 4);
   EXPECT_EQ(string.words[0] >> 32, prefix);
   EXPECT_EQ(string.isInline(), c.inlineForm);
   EXPECT_EQ(std::string(string.data(), c.length), text);
   if (c.inlineForm) return;
   bool temporary = c.lifetime == StringLifetime::Temporary;
   // The bit records the lifetime asked for and not the place: the temporary string of 70000 bytes
   // carries it although its bytes lie outside the bump buffer.
   EXPECT_EQ((string.words[1] & RuntimeString::temporaryBit) != 0, temporary);
   // Slot 0 is the one to look at because the test thread runs no task.
   EXPECT_EQ(inside(string.data(), resources.bumpAllocators[0]), c.fromBump);
}

// The lengths sit on both sides of the limits: 12 bytes still fit inline and 13 do not, and 70000
// bytes exceed what the bump buffer can give.
INSTANTIATE_TEST_SUITE_P(QueryResources, RuntimeStrings,
   testing::Values(StringCase{"Empty", 0, StringLifetime::Query, true, false},
      StringCase{"EmptyTemporary", 0, StringLifetime::Temporary, true, false},
      StringCase{"FiveBytesInline", 5, StringLifetime::Query, true, false},
      StringCase{"TwelveBytesInline", 12, StringLifetime::Temporary, true, false},
      StringCase{"ThirteenBytesFromTheRegion", 13, StringLifetime::Query, false, false},
      StringCase{"ThirteenBytesTemporary", 13, StringLifetime::Temporary, false, true},
      StringCase{"TemporaryTooLargeForTheBumpBuffer", 70000, StringLifetime::Temporary, false, false},
      StringCase{"LargeFromTheRegion", 70000, StringLifetime::Query, false, false}),
   [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST_F(QueryResourcesTest, TemporaryBytesOutsideATaskComeFromSlotZero) {
   SmallQueryResources resources(environment.transaction);
   // A pooled allocator keeps the fill level its last execution left.
   resources.bumpAllocators[0].releaseAll();
   char* here = resources.stringAllocator.allocate(100, StringLifetime::Temporary);
   char* elsewhere = nullptr;
   // A second thread outside any task shares slot 0 with the first. Joining at once keeps the two
   // allocations apart in time and makes the result readable below.
   std::thread([&] { elsewhere = resources.stringAllocator.allocate(100, StringLifetime::Temporary); }).join();
   EXPECT_EQ(here, resources.bumpAllocators[0].buffer);
   // The second block starts right behind the first 100 bytes, which shows that both came from one
   // allocator.
   EXPECT_EQ(elsewhere, resources.bumpAllocators[0].buffer + 100);
   EXPECT_EQ(resources.stringAllocator.allocate(0, StringLifetime::Temporary), nullptr);
   EXPECT_EQ(resources.stringAllocator.allocate(0, StringLifetime::Query), nullptr);
}

TEST_F(QueryResourcesTest, QueryStringsFromManyThreadsAtOnceKeepTheirBytes) {
   SmallQueryResources resources(environment.transaction);
   constexpr int threadCount = 8;
   constexpr int perThread = 2000;
   // Sized before the threads start, so each thread appends to its own inner vector and no lock is
   // needed for the results.
   std::vector<std::vector<RuntimeString>> made(threadCount);
   std::vector<std::thread> threads;
   for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] {
         for (int i = 0; i < perThread; ++i) {
            // Lengths run from 13 to 212, so no string is inline and each one needs memory from
            // the shared region. The letter names the thread, which exposes bytes overwritten by
            // another.
            std::string text(13 + (i % 200), static_cast<char>('A' + t));
            made[t].push_back(resources.stringAllocator.createString(text.data(), static_cast<uint32_t>(text.size()),
               StringLifetime::Query));
            // Mixes frees with allocations: 667 of the 2000 strings go back at once and 1333 stay
            // for the final comparison.
            if (i % 3 == 0) {
               RuntimeString& last = made[t].back();
               resources.stringAllocator.deallocate(const_cast<char*>(last.data()), last.length());
               // The freed string must leave the list, or the check after the join would read
               // released memory.
               made[t].pop_back();
            }
         }
      });
   for (auto& thread : threads) thread.join();
   for (int t = 0; t < threadCount; ++t)
      for (auto& string : made[t])
         EXPECT_EQ(std::string(string.data(), string.length()), std::string(string.length(), static_cast<char>('A' + t)));
}

TEST_F(QueryResourcesTest, CancelRaisesTheStateToThree) {
   for (uint8_t before : {0, 1, 2, 3}) {
      // A new transaction for each start value keeps one round from raising the state of the next.
      TransactionBase transaction(&environment.session);
      transaction.setCanceledState(before);
      SmallQueryResources resources(transaction);
      resources.cancel();
      EXPECT_EQ(resources.cancelation->load(), 3) << int(before);
   }
}

// While the record lives, the transaction's statistics point at its allocation context. The
// figures are read once the record is gone, so they must not depend on it.
TEST_F(QueryResourcesTest, StatisticsFollowTheRegionAndTheSpoolingFile) {
   {
      SmallQueryResources resources(environment.transaction);
      EXPECT_EQ(environment.transaction.statistics.allocationContext, &resources.memory.getAllocationContext());
      void* block = resources.memory.allocateLocked(1 << 20, false, false);
      // The block is returned before the record ends, yet the peak must still show its 1 MiB.
      resources.memory.deallocateLocked(block, 1 << 20);
      resources.getSpoolingPartition();
   }
   // The pointer is cleared with the record, since the context it named is gone.
   EXPECT_EQ(environment.transaction.statistics.allocationContext, nullptr);
   EXPECT_GE(environment.transaction.statistics.memoryPeak.load(), uint64_t{1} << 20);
   EXPECT_EQ(environment.transaction.statistics.spooledBytes.load(), 4 * SpoolingPartition::pageSize);
}

TEST_F(QueryResourcesTest, SessionMemoryLimitBoundsTheRegion) {
   norda::test::ImmediateMemoryRefusals refusals;
   environment.session.setGlobalSettingOverride(sessionMemoryLimit, "1m");
   SmallQueryResources resources(environment.transaction);
   try {
      // Asks for 4 MiB against a session limit of 1 MiB, so this single request must raise.
      resources.stringAllocator.allocate(4 << 20, StringLifetime::Query);
      ADD_FAILURE() << "the limit was not enforced";
   } catch (const RuntimeException& exception) {
      EXPECT_EQ(exception.state, makeSqlstate("53S03"));
   }
}

TEST_F(QueryResourcesTest, SpoolingPartitionIsMadeOnceOnFirstDemand) {
   test::LogCapture capture;
   // Declared outside the block because the deletion is logged when the record goes away, and the
   // setting has to be on at that moment.
   test::ScopedSetting<bool> logDeletion(logSpoolingFileDeletion, true);
   {
      SmallQueryResources resources(environment.transaction);
      // Building the record alone makes no partition; the first call below does.
      EXPECT_EQ(environment.infrastructure.livePartitions.load(), 0);
      DatabasePartition& first = resources.getSpoolingPartition();
      // Later calls return the same object, so the count of live partitions stays at 1.
      EXPECT_EQ(&resources.getSpoolingPartition(), &first);
      EXPECT_EQ(environment.infrastructure.livePartitions.load(), 1);
      EXPECT_EQ(environment.infrastructure.lastPrefix, "spool_sess_42");
      EXPECT_EQ(environment.infrastructure.lastPoolSize, 16777216u);
   }
   EXPECT_EQ(environment.infrastructure.livePartitions.load(), 0);
   auto created = capture.only("spooling-file-created");
   EXPECT_EQ(created->findChild("v").findChild("file-name").readString(), "spool_sess_42.tmp");
   auto deleted = capture.only("spooling-file-deletion");
   EXPECT_EQ(deleted->findChild("v").findChild("physicalSize").readInt(), int64_t{4 * SpoolingPartition::pageSize});
}

// Covers the two reasons for silence separately: first a partition without the setting, then the
// setting without a partition.
TEST_F(QueryResourcesTest, NoDeletionRecordWithoutTheSettingOrWithoutAPartition) {
   test::LogCapture capture;
   {
      SmallQueryResources resources(environment.transaction);
      resources.getSpoolingPartition();
   }
   {
      test::ScopedSetting<bool> logDeletion(logSpoolingFileDeletion, true);
      // Destroyed before the setting declared above it is restored, so the silence here is due to
      // the absent partition alone.
      SmallQueryResources resources(environment.transaction);
   }
   EXPECT_TRUE(capture.records("spooling-file-deletion").empty());
   // Spooled bytes are counted even when the deletion is not logged. The second record adds none,
   // so the sum stays at 4 pages and not 8.
   EXPECT_EQ(environment.transaction.statistics.spooledBytes.load(), 4 * SpoolingPartition::pageSize);
}

TEST_F(QueryResourcesTest, FailedSpoolingPartitionIsNotCached) {
   SmallQueryResources resources(environment.transaction);
   environment.infrastructure.failSpooling = true;
   // The failure must leave nothing behind that a later call would return, so the next call tries
   // again and succeeds.
   EXPECT_THROW(resources.getSpoolingPartition(), std::runtime_error);
   environment.infrastructure.failSpooling = false;
   resources.getSpoolingPartition();
   EXPECT_EQ(environment.infrastructure.livePartitions.load(), 1);
}

// The environments start with an empty pool.
TEST(QueryResourcesPool, ShortVectorsAreGrownAndLongOnesKept) {
   QueryEnvironment five(4, 4);
   QueryEnvironment twelve(11, 11);
   {
      // Both alive at once, so that neither takes the other's vector; pooled in this order.
      auto shortRecord = std::make_unique<SmallQueryResources>(five.transaction);
      auto longRecord = std::make_unique<SmallQueryResources>(twelve.transaction);
      // Marks the 5 allocators of the short vector so that it can be recognised after the pool.
      for (auto& allocator : shortRecord->bumpAllocators) allocator.used = 7;
      // Puts the short vector into the pool first; the long one follows at the end of the block.
      // The next record is expected to receive them in that order.
      shortRecord.reset();
   }
   QueryEnvironment nine(8, 8);
   SmallQueryResources grown(nine.transaction);
   ASSERT_EQ(grown.bumpAllocators.size(), 9u);
   // Growing from 5 to 9 keeps the old fill levels and zeroes only the added slots: 7 for slots 0
   // to 4 and 0 for 5 to 8.
   for (unsigned slot = 0; slot < 9; ++slot) EXPECT_EQ(grown.bumpAllocators[slot].used, slot < 5 ? 7u : 0u) << slot;
   SmallQueryResources kept(nine.transaction);
   // Nine slots would do, but a longer vector is not cut down, so all 12 allocators remain.
   EXPECT_EQ(kept.bumpAllocators.size(), 12u);
}

TEST(QueryResourcesPool, HoldsAtMostTwiceTheTaskSlotCount) {
   QueryEnvironment environment(2, 1);
   const unsigned bound = 2 * environment.infrastructure.getScheduler().getTaskSlotCount();
   {
      std::vector<std::unique_ptr<SmallQueryResources>> records;
      // Makes one record more than the pool may hold. All stay alive together, so none can take a
      // vector another has released.
      for (unsigned i = 0; i <= bound; ++i) {
         records.push_back(std::make_unique<SmallQueryResources>(environment.transaction));
         records.back()->bumpAllocators[0].used = 1;
      }
   }
   std::vector<std::unique_ptr<SmallQueryResources>> records;
   unsigned reused = 0;
   for (unsigned i = 0; i <= bound; ++i) {
      // Kept alive as well, or the same pooled vector would be handed out and counted repeatedly.
      records.push_back(std::make_unique<SmallQueryResources>(environment.transaction));
      // Adds 1 for a marked vector from the pool and 0 for a new one, so the sum is the number the
      // pool had kept.
      reused += records.back()->bumpAllocators[0].used;
   }
   EXPECT_EQ(reused, bound);
}

}
}
