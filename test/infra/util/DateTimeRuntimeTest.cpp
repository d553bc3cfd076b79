// Tests of the engine timestamp's current value and text.
#include "infra/util/DateTimeRuntime.hpp"

#include "test/infra/util/FreshProcessTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace norda {
namespace {

TEST(DateTimeRuntimeTest, WritesDatesTimesAndFractions) {
   constexpr uint64_t day = 86400000000ull;
   const std::pair<uint64_t, const char*> cases[] = {
      {DateTimeRuntime::unixEpoch, "1970-01-01 00:00:00"},
      {DateTimeRuntime::unixEpoch + 951782400ull * 1000000 + 120000, "2000-02-29 00:00:00.12"},
      {DateTimeRuntime::unixEpoch + 1709251198ull * 1000000 + 1, "2024-02-29 23:59:58.000001"},
      // Julian day 1721060 is 0000-01-01, that is 1 BC.
      {1721060ull * day + 3723000000ull, "0001-01-01 01:02:03 BC"},
      {1721426ull * day, "0001-01-01 00:00:00"},
      {38ull * day, "4713-01-01 00:00:00 BC"},
   };
   for (const auto& [timestamp, text] : cases) EXPECT_EQ(DateTimeRuntime::timestampToString(timestamp), text) << timestamp;
}

TEST(DateTimeRuntimeTest, ReadsTheSystemClockInMicroseconds) {
   const auto before = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   const uint64_t now = DateTimeRuntime::currentTimestamp();
   const auto after = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   EXPECT_GE(now, DateTimeRuntime::unixEpoch + static_cast<uint64_t>(before));
   EXPECT_LE(now, DateTimeRuntime::unixEpoch + static_cast<uint64_t>(after));
}

// The first call is once per process: the checks run in a fresh one.
TEST(DateTimeRuntimeTest, StartupTimestampIsFixedAtTheFirstCall) {
   test::inFreshProcess([] {
      const uint64_t before = DateTimeRuntime::currentTimestamp();
      const uint64_t first = DateTimeRuntime::startupTimestamp();
      EXPECT_GE(first, before);
      EXPECT_LE(first, DateTimeRuntime::currentTimestamp());
      EXPECT_EQ(DateTimeRuntime::startupTimestamp(), first);
   });
}

}
}
