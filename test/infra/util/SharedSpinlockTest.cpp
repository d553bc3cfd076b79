// Tests of the reader-writer spin lock: shared holders together, an exclusive holder alone.
#include "infra/util/SharedSpinlock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace norda {
namespace {

// Writers change two words that readers must always see equal; the totals count every hold.
TEST(SharedSpinlock, ReadersNeverSeeAWriterHalfwayAndNoHoldIsLost) {
   SharedSpinlock lock;
   uint64_t first = 0;
   uint64_t second = 0;
   std::atomic<uint64_t> torn{0};
   std::atomic<uint64_t> reads{0};
   constexpr int rounds = 20000;
   {
      std::vector<std::jthread> threads;
      for (int t = 0; t < 4; ++t)
         threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
               std::unique_lock guard(lock);
               ++first;
               ++second;
            }
         });
      for (int t = 0; t < 4; ++t)
         threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
               std::shared_lock guard(lock);
               if (first != second) torn.fetch_add(1);
               reads.fetch_add(1);
            }
         });
   }
   EXPECT_EQ(torn.load(), 0u);
   EXPECT_EQ(reads.load(), 4u * rounds);
   EXPECT_EQ(first, 4u * rounds);
   EXPECT_EQ(second, 4u * rounds);
}

// Shared holds stack up and all of them must go before an exclusive one is granted.
TEST(SharedSpinlock, SharedHoldsAreCountedUntilTheLastIsReleased) {
   SharedSpinlock lock;
   lock.lock_shared();
   lock.lock_shared();
   lock.unlock_shared();
   std::atomic<bool> acquired{false};
   std::jthread writer([&] {
      std::unique_lock guard(lock);
      acquired.store(true);
   });
   // The writer cannot get in while one shared hold remains; release it and wait for the writer.
   EXPECT_FALSE(acquired.load());
   lock.unlock_shared();
   writer.join();
   EXPECT_TRUE(acquired.load());
   std::shared_lock again(lock);
}

}
}
