// Tests of the secure memory pool and of the secure byte vector that lives in it.
#include "infra/util/SecureMemoryPool.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"

#include "SecureMemoryFixture.hpp"
#include "test/infra/osdep/DumpTestSupport.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

using norda::LimitingTracker;
using norda::SecureCharVector;
using norda::SecureMemoryPool;

namespace {

bool allZero(const char* p, size_t n) {
   return std::all_of(p, p + n, [](char c) { return c == 0; });
}

TEST(SecureMemoryPool, FirstAllocationLocksAPageAndLaterOnesShareIt) {
   SecureMemoryPool pool;
   auto a = static_cast<char*>(pool.allocate(32));
   EXPECT_EQ(pool.lockedBytes(), 4096u);
   auto b = static_cast<char*>(pool.allocate(100));
   EXPECT_EQ(b, a + 32);
   // What remains of the page (3964 bytes) fits exactly without new pages.
   auto c = static_cast<char*>(pool.allocate(3964));
   EXPECT_EQ(c, a + 132);
   EXPECT_EQ(pool.lockedBytes(), 4096u);
   std::memset(a, 1, 4096);
   pool.allocate(1);
   EXPECT_EQ(pool.lockedBytes(), 8192u);
}

TEST(SecureMemoryPool, RoundsUpToWholePages) {
   SecureMemoryPool pool;
   auto a = static_cast<char*>(pool.allocate(5000));
   EXPECT_EQ(pool.lockedBytes(), 8192u);
   // The tail of the second page is free.
   EXPECT_EQ(static_cast<char*>(pool.allocate(3192)), a + 5000);
   EXPECT_EQ(pool.lockedBytes(), 8192u);
}

TEST(SecureMemoryPool, MergesAdjacentFreeRangesAndPicksTheShortestFit) {
   SecureMemoryPool pool;
   auto a = static_cast<char*>(pool.allocate(100));
   auto b = static_cast<char*>(pool.allocate(100));
   pool.allocate(100);
   pool.deallocate(b, 100);
   pool.deallocate(a, 100);
   // The merged 200 bytes are shorter than the rest of the page.
   EXPECT_EQ(pool.allocate(200), a);
   EXPECT_EQ(pool.lockedBytes(), 4096u);
}

TEST(SecureMemoryPool, FreedRangeIsReused) {
   SecureMemoryPool pool;
   void* a = pool.allocate(4096);
   pool.deallocate(a, 4096);
   EXPECT_EQ(pool.allocate(4096), a);
   EXPECT_EQ(pool.lockedBytes(), 4096u);
   EXPECT_EQ(pool.allocate(0), nullptr);
}

TEST(SecureMemoryPool, ChargesTakenPagesToItsTrackerUntilItEnds) {
   LimitingTracker parent("global", 0, nullptr);
   LimitingTracker locked("global_locked", 0, &parent);
   {
      SecureMemoryPool pool(&locked);
      void* a = pool.allocate(32);
      EXPECT_EQ(locked.current.load(), 4096u);
      // Served from the rest of the page: nothing more is charged.
      pool.allocate(100);
      pool.deallocate(a, 32);
      pool.allocate(32);
      EXPECT_EQ(locked.current.load(), 4096u);
      pool.allocate(5000);
      EXPECT_EQ(locked.current.load(), 4096u + 8192u);
      EXPECT_EQ(parent.current.load(), 4096u + 8192u);
   }
   EXPECT_EQ(locked.current.load(), 0u);
   EXPECT_EQ(parent.current.load(), 0u);
   EXPECT_EQ(locked.peak.load(), 4096u + 8192u);
}

TEST(SecureMemoryPool, RefusedChargeMapsNothing) {
   norda::test::ImmediateMemoryRefusals refusals;
   LimitingTracker locked("global_locked", 8192, nullptr);
   SecureMemoryPool pool(&locked);
   pool.allocate(4096);
   EXPECT_THROW(pool.allocate(8192), std::bad_alloc);
   EXPECT_EQ(pool.lockedBytes(), 4096u);
   EXPECT_EQ(locked.current.load(), 4096u);
   // The limit still admits what fits.
   pool.allocate(4096);
   EXPECT_EQ(locked.current.load(), 8192u);
}

// Runs in a child process: without the capability to lock beyond the limit,
// and with a limit of 0, the first allocation cannot lock its page.
void allocateWithoutLockableMemory() {
   __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
   __user_cap_data_struct capabilities[2];
   if (syscall(SYS_capget, &header, capabilities) == 0) {
      capabilities[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
      syscall(SYS_capset, &header, capabilities);
   }
   rlimit none;
   getrlimit(RLIMIT_MEMLOCK, &none);
   none.rlim_cur = 0;
   setrlimit(RLIMIT_MEMLOCK, &none);
   LimitingTracker locked("global_locked", 0, nullptr);
   SecureMemoryPool pool(&locked);
   try {
      pool.allocate(10);
   } catch (const std::system_error& e) {
      bool named = std::string_view(e.what()).starts_with("mlock()");
      std::fprintf(stderr, "%s", e.what());
      // The charge goes back with the pages.
      std::exit(named && pool.lockedBytes() == 0 && locked.current.load() == 0 ? 0 : 1);
   }
   std::exit(2);
}

TEST(SecureMemoryPoolDeathTest, FailedLockNamesTheCall) {
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "the address sanitizer turns mlock into a no-op";
#endif
   EXPECT_EXIT(allocateWithoutLockableMemory(), testing::ExitedWithCode(0), "mlock\\(\\)");
}

// Secure vectors draw from the process-wide pool; the fixture publishes its own.
class SecureCharVectorTest : public SecureMemoryFixture {};

TEST_F(SecureCharVectorTest, CopiesTheTextWithoutTerminator) {
   SecureCharVector key(std::string_view("secret"));
   EXPECT_EQ(key.size(), 6u);
   EXPECT_EQ(key.view(), "secret");
   SecureCharVector copy = key;
   EXPECT_EQ(copy.view(), "secret");
   EXPECT_NE(copy.data(), key.data());
}

TEST_F(SecureCharVectorTest, WipesStorageWhenReleased) {
   const char* old;
   {
      SecureCharVector key(std::string_view("0123456789"));
      old = key.data();
   }
   // The range went back to the pool, which keeps it mapped.
   EXPECT_TRUE(allZero(old, 10));
}

TEST_F(SecureCharVectorTest, WipesOldStorageWhenGrowing) {
   SecureCharVector key(std::string_view("0123456789"));
   key.shrink_to_fit();
   const char* old = key.data();
   key.resize(5000, 'x');
   ASSERT_NE(key.data(), old);
   EXPECT_TRUE(allZero(old, 10));
   EXPECT_EQ(key.view().substr(0, 10), "0123456789");
}

// A key made in the pool is in no dump of the process.
TEST_F(SecureCharVectorTest, ContentsAreInNoDump) {
   SecureCharVector key(64);
   norda::test::fillWithUniqueLetters(key.data(), key.size());
   for (auto kind : {norda::DumpKind::Full, norda::DumpKind::Short}) {
      std::string dump = norda::test::dumpOfThisProcess(kind);
      ASSERT_GT(dump.size(), 16u);
      EXPECT_EQ(dump.find(key.view()), std::string::npos) << static_cast<int>(kind);
   }
}

TEST_F(SecureCharVectorTest, NeedsAPublishedPool) {
   SecureMemoryPool* mine = SecureMemoryPool::setGlobal(nullptr);
   SecureCharVector empty;
   EXPECT_TRUE(empty.empty());
   EXPECT_THROW(SecureCharVector(std::string_view("abc")), norda::RuntimeException);
   SecureMemoryPool::setGlobal(mine);
}

}
