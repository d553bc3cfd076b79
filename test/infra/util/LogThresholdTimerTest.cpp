// Tests of the log timers: phase entries, the total, and the threshold that drops fast records.
#include "infra/util/LogThresholdTimer.hpp"

#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"

namespace norda::test {
// The log capture names these unqualified.
using logging::LogContextProvider;
using logging::Logger;
}

#include "LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace norda::logging {
namespace {

using namespace std::chrono_literals;

// The keys of the record's value object in order.
std::vector<std::string> keysOf(const JSONNode& record) {
   // A record without a value object gives an empty list, because the loop then starts at a null
   // child.
   std::vector<std::string> keys;
   const JSONNode* value = record.tryFindChild("v");
   for (const JSONNode* child = value ? value->firstChild.get() : nullptr; child; child = child->nextSibling.get())
      keys.push_back(child->key);
   return keys;
}

TEST(LogTimer, WritesPhasesInOrderAndTheTotalLast) {
   test::LogCapture capture;
   {
      // The log is declared before the timer, so the timer is destroyed first and can still add
      // the total to the open record. Swapping the two would end the record too early.
      Log log(Level::info, "timed");
      LogTimer timer(log);
      std::this_thread::sleep_for(2ms);
      double connect = timer.endPhase("elapsed-connect");
      double send = timer.endPhase("elapsed-send");
      // The return value counts in milliseconds, while the record holds seconds: the same 2 ms
      // sleep is checked as 2.0 here and as 0.002 in the file.
      EXPECT_GE(connect, 2.0);
      EXPECT_GE(send, 0.0);
      // A phase ended with a null key reports zero and writes nothing, which the key list below
      // confirms.
      EXPECT_EQ(timer.endPhase(nullptr), 0.0);
   }
   auto record = capture.only("timed");
   EXPECT_EQ(keysOf(*record), (std::vector<std::string>{"elapsed-connect", "elapsed-send", "elapsed"}));
   const JSONNode* value = record->tryFindChild("v");
   // The total runs from the start of the timer to its end, so it covers both phases and the time
   // after them.
   EXPECT_GE(value->tryFindChild("elapsed")->readDouble(),
      value->tryFindChild("elapsed-connect")->readDouble() + value->tryFindChild("elapsed-send")->readDouble());
   EXPECT_GE(value->tryFindChild("elapsed-connect")->readDouble(), 0.002);
}

TEST(LogTimer, UsesTheGivenTotalKey) {
   test::LogCapture capture;
   {
      Log log(Level::info, "throttled");
      LogTimer timer(log, "elapsed-throttle");
   }
   EXPECT_EQ(keysOf(*capture.only("throttled")), (std::vector<std::string>{"elapsed-throttle"}));
}

TEST(LogTimer, InactiveRecordGivesAnInertTimer) {
   // No logger is running in this test, so the record is inactive and the timer has nothing to
   // write to.
   Log log(Level::info, "not-logged");
   ASSERT_FALSE(log.active);
   LogThresholdTimer timer(log, 0ms);
   std::this_thread::sleep_for(1ms);
   EXPECT_EQ(timer.endPhase("phase"), 0.0);
   EXPECT_EQ(timer.endPhase("phase", 0ms), 0.0);
}

// The name serves as test suffix and as failure text; the keys matter only when the record
// survives.
struct ThresholdCase {
   const char* name;
   int64_t totalThresholdMs;
   int64_t phaseThresholdMs;
   bool survives;
   std::vector<std::string> keys;
};

void PrintTo(const ThresholdCase& c, std::ostream* out) { *out << c.name; }

class LogThresholdTimerCases : public testing::TestWithParam<ThresholdCase> {};

// One phase of at least 5 ms, measured with a phase threshold, then one always-recorded phase.
TEST_P(LogThresholdTimerCases, KeepsOnlySlowRecords) {
   const ThresholdCase& c = GetParam();
   test::LogCapture capture;
   {
      Log log(Level::warning, "maybe-slow");
      LogThresholdTimer timer(log, std::chrono::milliseconds(c.totalThresholdMs));
      std::this_thread::sleep_for(5ms);
      timer.endPhase("elapsed-slow", std::chrono::milliseconds(c.phaseThresholdMs));
      timer.endPhase("elapsed-always");
   }
   auto records = capture.records("maybe-slow");
   // An assertion that stops the test, since the next check reads the first record.
   ASSERT_EQ(records.size(), c.survives ? 1u : 0u);
   if (c.survives) {
      EXPECT_EQ(keysOf(*records[0]), c.keys);
   }
}

// The phase sleeps 5 ms, so a threshold of 5 is reached and one of 600000, ten minutes, is not. In
// SlowTotalSurvives the phase misses its own threshold and leaves no entry, yet the total keeps
// the record. In the last two cases the slow phase alone keeps it, although the total stays below
// its threshold.
INSTANTIATE_TEST_SUITE_P(LogThresholdTimer, LogThresholdTimerCases,
   testing::Values(ThresholdCase{"FastIsDropped", 600000, 600000, false, {}},
      ThresholdCase{"SlowTotalSurvives", 5, 600000, true, {"elapsed-always", "elapsed"}},
      ThresholdCase{"SlowPhaseSurvives", 600000, 5, true, {"elapsed-slow", "elapsed-always", "elapsed"}},
      ThresholdCase{"ZeroPhaseThresholdWritesThePhase", 600000, 0, true, {"elapsed-slow", "elapsed-always", "elapsed"}}),
   [](const testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

}
}
