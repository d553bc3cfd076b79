// Tests of month-step timestamp sequences: the value at a position and the number of values agree with a
// naive sequence that adds the step one value after another, across month ends, leap years and the centuries
// that are not, for steps up and down of whole months and years, and at the ends of the range.
#include "rts/runtime/datetime/MonthSequence.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace norda::test {
namespace {

uint64_t at(int32_t year, int32_t month, int32_t day, int32_t hour = 0) { return DateTimeRuntime::makeTimestamp(year, month, day, hour, 7, 1.25); }

// The value after one addition of the months, as the sequence adds them.
uint64_t addMonths(uint64_t value, int64_t months) {
   return DateTimeArithmetic::addInterval(value, IntervalParts{0, 0, static_cast<int32_t>(months)}.data(), false);
}

std::string shown(uint64_t value) {
   DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(static_cast<int64_t>(value / DateTimeRuntime::microsecondsPerDay));
   return std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day) + " +" +
          std::to_string(value % DateTimeRuntime::microsecondsPerDay);
}

TEST(MonthSequenceTest, EveryPositionHoldsTheValueOfTheAdditionsBeforeIt) {
   // Starts late in their months (and Februaries of leap years), steps whose months of the year cycle through
   // February or never reach it (from 2019-01-31 by 13 months a leap year's February comes first, a common year's
   // 13 steps later), and steps of 4, 100 and 400 years that meet leap years long.
   const std::vector<uint64_t> starts = {at(2020, 1, 31), at(2000, 2, 29, 23), at(1999, 12, 31), at(1600, 3, 31), at(2096, 2, 29), at(2020, 1, 29),
                                         at(2021, 5, 30), at(1, 8, 31), at(4, 2, 29), at(2400, 2, 29), at(2019, 1, 31)};
   const std::vector<int64_t> steps = {1, 2, 3, 5, 6, 7, 11, 12, 13, 24, 48, 1200, 2400, 4800, -1, -3, -12, -13, -48, -4800};
   for (uint64_t start : starts)
      for (int64_t months : steps) {
         SCOPED_TRACE(shown(start) + " by " + std::to_string(months) + " months");
         uint64_t value = start;
         for (int64_t position = 0; position < 400; ++position) {
            uint64_t expected = value;
            bool inRange = true;
            try {
               value = addMonths(value, months);
            } catch (const RuntimeException&) {
               inRange = false;
            }
            ASSERT_EQ(shown(MonthSequence::valueAt(start, months, position)), shown(expected)) << "position " << position;
            if (!inRange) {
               EXPECT_THROW(MonthSequence::valueAt(start, months, position + 1), RuntimeException);
               break;
            }
         }
      }
}

TEST(MonthSequenceTest, TheCountIsThatOfTheNaiveSequence) {
   TestSeed seed(5);
   std::mt19937 random(seed.value);
   std::uniform_int_distribution<int32_t> year(1590, 2410), month(1, 12), day(25, 31), hour(0, 23);
   const std::vector<int64_t> steps = {1, 2, 3, 7, 12, 13, 48, 100, -1, -5, -12, -48};
   auto randomTimestamp = [&] {
      int32_t y = year(random), m = month(random);
      int32_t last = static_cast<int32_t>(DateTimeRuntime::dayToDate(DateTimeRuntime::dateToDay(y, static_cast<unsigned>(m % 12 + 1), 1) +
                                                                     (m == 12 ? 365 + DateTimeRuntime::isLeapYear(y + 1) : 0) - 1).day);
      return at(y, m, std::min(day(random), m == 12 ? 31 : last), hour(random));
   };
   for (int round = 0; round < 300; ++round) {
      uint64_t start = randomTimestamp(), stop = randomTimestamp();
      int64_t months = steps[static_cast<size_t>(round) % steps.size()];
      int64_t expected = 0;
      for (uint64_t value = start; months > 0 ? value <= stop : value >= stop; value = addMonths(value, months)) ++expected;
      EXPECT_EQ(MonthSequence::count(start, stop, months), expected) << shown(start) << " to " << shown(stop) << " by " << months;
   }
   // The same month as the stop, before and after it.
   EXPECT_EQ(MonthSequence::count(at(2020, 1, 31), at(2020, 3, 28, 23), 1), 2);
   EXPECT_EQ(MonthSequence::count(at(2020, 1, 31), at(2020, 3, 29), 1), 3);
   EXPECT_EQ(MonthSequence::count(at(2020, 3, 31), at(2020, 3, 1), 1), 0);
   EXPECT_EQ(MonthSequence::count(at(2020, 3, 31), at(2020, 3, 31), -1), 1);
}

TEST(MonthSequenceTest, TheValueAfterTheLastMustBeInRangeAsTheSequenceFormsIt) {
   // The sequence forms the value after its last: beyond the range that is an error, before the first none.
   EXPECT_THROW(MonthSequence::count(at(294276, 10, 1), at(294276, 12, 1), 1), RuntimeException);
   EXPECT_EQ(MonthSequence::count(at(294276, 10, 1), at(294276, 11, 30), 1), 2);
   EXPECT_EQ(MonthSequence::count(at(294276, 12, 1), at(294276, 11, 1), 1), 0);
   EXPECT_THROW(MonthSequence::valueAt(at(2000, 1, 1), 1, 4000000), RuntimeException);
   EXPECT_THROW(MonthSequence::valueAt(at(2000, 1, 1), -12, 7000), RuntimeException);
}

// Asked whether the value after the last leaves the range, the count says so instead of raising and leaves out the
// last value, whose forming raises.
TEST(MonthSequenceTest, TheCountSaysWhereTheValueAfterTheLastLeavesTheRange) {
   struct Case {
      uint64_t start, stop;
      int64_t months, count;
      uint8_t leaves;
   };
   const Case cases[] = {
      {at(294276, 10, 1), at(294276, 12, 1), 1, 2, 1},
      {at(294276, 10, 1), at(294276, 11, 30), 1, 2, 0},
      {at(294276, 12, 1), at(294276, 12, 1), 1, 0, 1},
      {at(294276, 12, 1), at(294276, 11, 1), 1, 0, 0},
      {at(294276, 10, 31), at(294276, 12, 31), 2, 1, 1},
   };
   for (const Case& c : cases) {
      uint8_t leaves = 7;
      EXPECT_EQ(MonthSequence::count(c.start, c.stop, c.months, &leaves), c.count) << shown(c.start) << " to " << shown(c.stop);
      EXPECT_EQ(leaves, c.leaves) << shown(c.start) << " to " << shown(c.stop);
   }
}

}
}
