// Tests of the engine timestamp's current value and text, and of the calendar: day numbers, the makers of dates,
// times and timestamps with their ranges, the year of a day, and the order of intervals.
#include "infra/util/DateTimeRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/infra/util/FreshProcessTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

namespace norda {
namespace {

TEST(DateTimeRuntimeTest, WritesDatesTimesAndFractions) {
   // Timestamps count microseconds from the start of Julian day 0, so a day number times this
   // constant is midnight of that day.
   constexpr uint64_t day = 86400000000ull;
   // Trailing zeros of the fraction are dropped, so 120000 microseconds print as ".12", and a
   // whole second prints no fraction at all. Year 0 is a leap year in this calendar, which is why
   // 0001-01-01 is day 1721060 + 366 = 1721426. Years before it are printed as positive numbers
   // with "BC".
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

// The value is enclosed between two readings of the same clock. Both limits are inclusive, since
// all three readings may fall into one microsecond. Adding unixEpoch moves the clock's count from
// 1970 to the zero point of the timestamps.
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
      // Read before the first call, so the check below proves that the startup value is taken at
      // that call and not when the process was loaded.
      const uint64_t before = DateTimeRuntime::currentTimestamp();
      const uint64_t first = DateTimeRuntime::startupTimestamp();
      EXPECT_GE(first, before);
      EXPECT_LE(first, DateTimeRuntime::currentTimestamp());
      EXPECT_EQ(DateTimeRuntime::startupTimestamp(), first);
   });
}

// Joins the SQLSTATE and the message, for instance "22008 date value out of range '2021-2-30'", so
// one comparison covers both. An action that does not throw gives "none", which then shows up in
// the failed comparison. Exceptions of other types are not caught here.
std::string failureOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& e) {
      return toString(e.state) + " " + e.message.original();
   }
   return "none";
}

TEST(DateTimeRuntimeTest, DayNumbersAndDatesConvertBothWays) {
   // Years here are counted with a year 0, so 1 BC is 0 and 4713 BC is -4712. Day 1721425 is
   // therefore 0000-12-31, the day before 0001-01-01.
   struct Case {
      int64_t day;
      DateTimeRuntime::CivilDate date;
   } cases[] = {{2451545, {2000, 1, 1}}, {38, {-4712, 1, 1}}, {109203527, {294276, 12, 31}}, {2440588, {1970, 1, 1}}, {1721425, {0, 12, 31}}};
   for (const Case& c : cases) {
      DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(c.day);
      EXPECT_EQ(date.year, c.date.year) << c.day;
      EXPECT_EQ(date.month, c.date.month) << c.day;
      EXPECT_EQ(date.day, c.date.day) << c.day;
      EXPECT_EQ(DateTimeRuntime::dateToDay(c.date.year, c.date.month, c.date.day), c.day) << c.day;
   }
}

TEST(DateTimeRuntimeTest, MakersCheckTheirFields) {
   // 2000-01-01 is day 2451545, and 31 + 28 days later comes February 29: 2451604.
   EXPECT_EQ(DateTimeRuntime::makeDate(2000, 2, 29), 2451604u);
   // 1900 is no leap year, and 294277 lies just past the last year. Year 0 is refused here
   // although dateToDay accepts it. Only the first entry names the tuple type; the others take it
   // over.
   for (auto [year, month, day] : {std::tuple{1900, 2, 29}, {0, 1, 1}, {294277, 1, 1}, {2021, 13, 1}, {2021, 4, 31}})
      EXPECT_EQ(failureOf([&] { DateTimeRuntime::makeDate(year, month, day); }),
                "22008 date value out of range '" + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + "'");
   // Second 60 is allowed and gives a full day, 86400000000, which is not wrapped to 0. Hour 24
   // does become 0, but only with zero minutes and seconds, as the refusal of 24:0:0.5 shows.
   EXPECT_EQ(DateTimeRuntime::makeTime(23, 59, 60), 86400000000ull);
   EXPECT_EQ(DateTimeRuntime::makeTime(24, 0, 0), 0ull);
   // Seconds are rounded to whole microseconds: 3.4999996 s is 3499999.6 and becomes 3500000,
   // added to 3720000000 for 1:02.
   EXPECT_EQ(DateTimeRuntime::makeTime(1, 2, 3.4999996), 3723500000ull);
   EXPECT_EQ(failureOf([] { DateTimeRuntime::makeTime(24, 0, 0.5); }), "22008 time field value out of range '24:0:0.5'");
   // Only the SQLSTATE is compared, which leaves open how the seconds are printed. NaN needs its
   // own case because every ordering comparison with it is false, so a check such as second < 0 ||
   // second > 60 would let it through.
   for (auto [hour, minute, second] : {std::tuple{-1, 0, 0.0}, {25, 0, 0.0}, {1, 60, 0.0}, {1, 0, 60.5}, {1, 0, -0.5}, {1, 0, std::nan("")}})
      EXPECT_EQ(failureOf([&] { DateTimeRuntime::makeTime(hour, minute, second); }).substr(0, 5), "22008") << hour << ":" << minute << ":" << second;
   // The last microsecond of the last day is the upper limit itself, so the limit is inclusive.
   EXPECT_EQ(DateTimeRuntime::makeTimestamp(294276, 12, 31, 23, 59, 59.999999), DateTimeRuntime::maxTimestamp);
   EXPECT_EQ(DateTimeRuntime::makeTimestamp(1970, 1, 1, 0, 0, 0), DateTimeRuntime::unixEpoch);
   // The date is checked before the time.
   EXPECT_EQ(failureOf([] { DateTimeRuntime::makeTimestamp(2021, 2, 30, 25, 0, 0); }), "22008 date value out of range '2021-2-30'");
}

// extractYear counts differently from dayToDate: the day before 0001-01-01 belongs to year -1, and
// day 38 gives -4713 where dayToDate gives -4712.
TEST(DateTimeRuntimeTest, YearsBeforeOneAreNegativeWithoutAYearZero) {
   const uint32_t firstDay = DateTimeRuntime::makeDate(1, 1, 1);
   EXPECT_EQ(DateTimeRuntime::extractYear(firstDay), 1);
   EXPECT_EQ(DateTimeRuntime::extractYear(firstDay - 1), -1);
   EXPECT_EQ(DateTimeRuntime::extractYear(38), -4713);
   EXPECT_EQ(DateTimeRuntime::extractYear(109203527), 294276);
}

TEST(DateTimeRuntimeTest, IntervalsOrderByTheirLengthsAMonthThirtyDaysADayTwentyFourHours) {
   // (months, days, microseconds) as the interval value holds them.
   auto interval = [](int32_t months, int32_t days, int64_t micros) {
      // The low half holds the microseconds, the high half the months above the days. The casts
      // through uint32_t are needed because a negative day count widened directly would set all
      // upper bits and overwrite the months.
      return data128_t{static_cast<uint64_t>(micros), (uint64_t{static_cast<uint32_t>(months)} << 32) | static_cast<uint32_t>(days)};
   };
   const int64_t hour = 3'600'000'000, day = 24 * hour;
   const int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
   struct Case {
      data128_t left;
      data128_t right;
      int order;
   };
   // Worked through, one month less 30 days plus an hour equals one hour, and minus one month plus
   // 40 days is 10 days and so above zero. In the last case the lengths are far beyond 64 bits and
   // differ by a single microsecond, which a comparison in floating point would lose.
   const Case cases[] = {
      {interval(1, 2, 3), interval(1, 2, 3), 0},
      {interval(0, 30, 0), interval(1, 0, 0), 0},
      {interval(0, 1, 0), interval(0, 0, day), 0},
      {interval(1, -30, hour), interval(0, 0, hour), 0},
      {interval(1, 0, 0), interval(0, 40, 0), -1},
      {interval(0, 1, 0), interval(0, 0, 36 * hour), -1},
      {interval(-1, 40, 0), interval(0, 0, 0), 1},
      {interval(0, -1, 500), interval(0, 0, -500), -1},
      {interval(0, 0, -1), interval(0, 0, 0), -1},
      {interval(2, -5, -5), interval(1, 100, 100), -1},
      // The extremes of all three parts add up without overflow.
      {interval(most, most, std::numeric_limits<int64_t>::max()), interval(least, least, std::numeric_limits<int64_t>::min()), 1},
      {interval(most, 0, 0), interval(most, 0, 1), -1},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(DateTimeRuntime::compareInterval(c.left, c.right), c.order) << c.left.high << " " << c.left.low;
      // Swapping the sides must flip the sign exactly, so the results are -1, 0 and 1 and not just
      // some negative or positive number.
      EXPECT_EQ(DateTimeRuntime::compareInterval(c.right, c.left), -c.order) << c.left.high << " " << c.left.low;
      // Intervals that compare equal must also have the same length value, and others must not.
      // One month and 30 days thus share a length although their stored parts differ.
      EXPECT_EQ(DateTimeRuntime::intervalLength(c.left) == DateTimeRuntime::intervalLength(c.right), c.order == 0) << c.left.high << " " << c.left.low;
   }
}

TEST(DateTimeRuntimeTest, AnIntervalsLengthIsItsMicrosecondsAsASigned128BitNumber) {
   auto interval = [](int32_t months, int32_t days, int64_t micros) {
      return data128_t{static_cast<uint64_t>(micros), (uint64_t{static_cast<uint32_t>(months)} << 32) | static_cast<uint32_t>(days)};
   };
   const uint64_t day = 86'400'000'000, allOnes = ~uint64_t{0};
   struct Case {
      data128_t interval;
      data128_t length;
   };
   // The expected lengths are written as low half, then high half. A negative length is in two's
   // complement over all 128 bits: minus one day has 2^64 - 86400000000 in the low half and only
   // ones in the high half.
   const Case cases[] = {
      {interval(0, 0, 5), {5, 0}},
      {interval(0, 0, -1), {allOnes, allOnes}},
      {interval(1, 1, 1), {31 * day + 1, 0}},
      {interval(0, -1, 0), {0 - day, allOnes}},
      // The most months pass 2^64 microseconds: 5566277613024000000000 = 301 * 2^64 + 13807646837424963584.
      {interval(std::numeric_limits<int32_t>::max(), 0, 0), {13807646837424963584ull, 301}},
   };
   for (const Case& c : cases) {
      const data128_t length = DateTimeRuntime::intervalLength(c.interval);
      // The halves are compared one by one, so a failure shows whether the low part or the carry
      // and sign in the high part is wrong.
      EXPECT_EQ(length.low, c.length.low) << c.interval.high << " " << c.interval.low;
      EXPECT_EQ(length.high, c.length.high) << c.interval.high << " " << c.interval.low;
   }
}

}
}
