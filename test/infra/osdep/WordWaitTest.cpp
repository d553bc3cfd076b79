// Tests of sleeping on a word: a sleeper resumes on a wake-up, on a changed word and at its timeout.
#include "infra/osdep/WordWait.hpp"

#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

namespace norda {
namespace {

using namespace std::chrono_literals;

// Far beyond the test's own deadline: a sleeper that returns proves it was not left to its timeout.
constexpr std::chrono::hours unreachedTimeout{1};

// Whether the waiter returned before the test's deadline; a late one is woken again with a changed word, so
// that the test does not hold its thread for the hour.
bool returnsInTime(std::future<void>& waiter, std::atomic<uint32_t>& word, uint32_t changed) {
   if (waiter.wait_for(test::progressTimeout) == std::future_status::ready) return true;
   word.store(changed);
   wordwait::wakeAll(word);
   return false;
}

TEST(WordWaitTest, SleeperResumesOnWakeUpLongBeforeItsTimeout) {
   std::atomic<uint32_t> word{0};
   std::atomic<bool> sleeping{false};
   auto sleeper = std::async(std::launch::async, [&] {
      sleeping.store(true);
      while (word.load() == 0) wordwait::waitWhileEqual(word, 0, unreachedTimeout);
   });
   ASSERT_TRUE(test::waitUntil([&] { return sleeping.load(); }));
   // The sleeper may not have reached the kernel yet; then it sees the changed word and does not sleep.
   word.store(1);
   wordwait::wakeAll(word);
   EXPECT_TRUE(returnsInTime(sleeper, word, 1));
}

TEST(WordWaitTest, WakeUpReachesEverySleeper) {
   std::atomic<uint32_t> word{0};
   std::atomic<unsigned> started{0};
   std::future<void> sleepers[3];
   for (auto& sleeper : sleepers)
      sleeper = std::async(std::launch::async, [&] {
         started.fetch_add(1);
         while (word.load() == 0) wordwait::waitWhileEqual(word, 0, unreachedTimeout);
      });
   ASSERT_TRUE(test::waitUntil([&] { return started.load() == 3; }));
   word.store(1);
   wordwait::wakeAll(word);
   for (auto& sleeper : sleepers) EXPECT_TRUE(returnsInTime(sleeper, word, 1));
}

TEST(WordWaitTest, ReturnsWithoutWakeUp) {
   struct Case {
      const char* name;
      uint32_t value;
      uint32_t expected;
      std::chrono::nanoseconds timeout;
   };
   const Case cases[] = {
      {"word differs from the expected value", 7, 3, unreachedTimeout},
      {"timeout passes", 3, 3, 1ms},
      {"no time left", 3, 3, 0ns},
      {"negative timeout", 3, 3, -1ms},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::atomic<uint32_t> word{c.value};
      auto waiter = std::async(std::launch::async, [&] { wordwait::waitWhileEqual(word, c.expected, c.timeout); });
      EXPECT_TRUE(returnsInTime(waiter, word, c.expected + 1));
   }
}

}
}
