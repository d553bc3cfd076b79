// Tests of calendar-step timestamp sequences: the count and the first value of every chunk agree with a naive
// sequence that adds the step one value after another, for steps of months with days and microseconds up and
// down over several chunks, below a chunk, empty, at the end of the range, and under cancellation.
#include "rts/runtime/datetime/CalendarSequence.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::test {
namespace {

uint64_t at(int32_t year, int32_t month, int32_t day, int32_t hour = 0) { return DateTimeRuntime::makeTimestamp(year, month, day, hour, 7, 1.25); }

constexpr int64_t chunk = QueryRuntime::sequenceChunkSize;

// The values as one addition after another forms them; false where the value after the last leaves the range.
bool naiveSequence(uint64_t start, uint64_t stop, data128_t step, bool upwards, std::vector<uint64_t>& values) {
   for (uint64_t value = start; upwards ? value <= stop : value >= stop;) {
      values.push_back(value);
      try {
         value = DateTimeArithmetic::addInterval(value, step, false);
      } catch (const RuntimeException&) {
         return false;
      }
   }
   return true;
}

std::string sqlstateOf(const RuntimeException& error) { return toString(error.state); }

class CalendarSequenceTest : public testing::Test {
   protected:
   QueryEnvironment environment{4, 4};
   SmallQueryResources resources{environment.transaction};
};

TEST_F(CalendarSequenceTest, TheCountAndTheChunksFirstValuesFollowTheAdditionsOneAfterAnother) {
   struct Case {
      uint64_t start, stop;
      IntervalParts step;
      bool upwards;
   } cases[] = {
      // Several chunks: the day cut at a month's end moves on with the days added.
      {at(1, 1, 31), at(9999, 12, 31), {0, 1, 1}, true},
      {at(9999, 12, 31, 23), at(1, 1, 1), {-3600000000, 0, -1}, false},
      {at(2000, 2, 29, 12), at(200000, 1, 1), {1, -1, 13}, true},
      {at(1600, 1, 31), at(90000, 1, 1), {86399999999, 2, 11}, true},
      // Below a chunk, one value, none.
      {at(2020, 1, 31), at(2021, 1, 1), {0, 1, 1}, true},
      {at(2020, 1, 31), at(2020, 1, 31), {0, 1, 1}, true},
      {at(2020, 1, 31), at(2019, 1, 1), {0, 1, 1}, true},
      {at(2020, 1, 31), at(2021, 1, 1), {0, -1, -1}, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.step.months) + " months " + std::to_string(c.step.days) + " days " + std::to_string(c.step.microseconds));
      std::vector<uint64_t> expected;
      ASSERT_TRUE(naiveSequence(c.start, c.stop, c.step.data(), c.upwards, expected));
      const CalendarStep step{c.step.data(), c.upwards ? 1u : 0u, 0};
      uint64_t chunkStarts = 1;
      const int64_t count = CalendarSequence::count(&resources, &step, c.start, c.stop, &chunkStarts);
      ASSERT_EQ(count, static_cast<int64_t>(expected.size()));
      // A handle only where there is more than one chunk.
      EXPECT_EQ(chunkStarts != 0, count > chunk);
      for (int64_t position = 0; position < count; position += chunk)
         EXPECT_EQ(CalendarSequence::chunkStart(chunkStarts, c.start, position), expected[static_cast<size_t>(position)]) << "position " << position;
      CalendarSequence::release(&resources, chunkStarts, count);
   }
}

TEST_F(CalendarSequenceTest, AValueAfterTheLastOutsideTheRangeRaises) {
   const CalendarStep up{IntervalParts{0, 1, 1}.data(), 1, 0};
   uint64_t chunkStarts = 0;
   // 294276-10-01, 11-02, 12-03: the next, 294277-01-04, lies past the range.
   try {
      CalendarSequence::count(&resources, &up, at(294276, 10, 1), at(294276, 12, 31), &chunkStarts);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(sqlstateOf(error), "22008");
   }
   EXPECT_EQ(CalendarSequence::count(&resources, &up, at(294276, 10, 1), at(294276, 11, 30), &chunkStarts), 2);
   EXPECT_EQ(chunkStarts, 0u);
}

// Asked whether the value after the last leaves the range, the count says so instead of raising and leaves out the
// last value, whose forming raises, and the chunk start it kept for that value.
TEST_F(CalendarSequenceTest, TheCountSaysWhereTheValueAfterTheLastLeavesTheRange) {
   const int64_t chunk = QueryRuntime::sequenceChunkSize;
   const uint64_t hour = 3600000000;
   struct Case {
      const char* name;
      CalendarStep step;
      uint64_t start, stop;
      int64_t count;
      uint8_t leaves;
   };
   const Case cases[] = {
      {"the third value's successor leaves", {IntervalParts{0, 1, 1}.data(), 1, 0}, at(294276, 10, 1), at(294276, 12, 31), 2, 1},
      {"the stop comes first", {IntervalParts{0, 1, 1}.data(), 1, 0}, at(294276, 10, 1), at(294276, 11, 30), 2, 0},
      {"the only value's successor leaves", {IntervalParts{0, 1, 0}.data(), 1, 0}, at(294276, 12, 31), at(294276, 12, 31), 0, 1},
      {"the last value begins a chunk", {IntervalParts{static_cast<int64_t>(hour), 0, 0}.data(), 1, 0},
       at(294276, 12, 31, 23) - static_cast<uint64_t>(chunk) * hour, at(294276, 12, 31, 23), chunk, 1},
   };
   for (const Case& c : cases) {
      uint64_t chunkStarts = 1;
      uint8_t leaves = 7;
      EXPECT_EQ(CalendarSequence::count(&resources, &c.step, c.start, c.stop, &chunkStarts, &leaves), c.count) << c.name;
      EXPECT_EQ(leaves, c.leaves) << c.name;
      EXPECT_EQ(chunkStarts, 0u) << c.name;
   }
}

// A step whose values stay put ('1 month -29 days' from January 31st of a leap year) never passes stop; the
// cancellation of the query ends the walk.
TEST_F(CalendarSequenceTest, ACanceledQueryEndsAWalkThatNeverEnds) {
   const CalendarStep still{IntervalParts{0, -29, 1}.data(), 1, 0};
   uint64_t chunkStarts = 0;
   ASSERT_EQ(DateTimeArithmetic::addInterval(at(2020, 1, 31), still.interval, false), at(2020, 1, 31));
   resources.cancel();
   try {
      CalendarSequence::count(&resources, &still, at(2020, 1, 31), at(2021, 1, 1), &chunkStarts);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(sqlstateOf(error), "57014");
   }
}

}
}
