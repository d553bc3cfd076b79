// Tests of date/time arithmetic: day counts at the ends of the range, calendar months cut to shorter months,
// zones for timestamptz, differences, and intervals scaled with their fractions carried down.
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace norda::test {
namespace {

using A = DateTimeArithmetic;
using F = DateTimeFieldFunctions;
// Interval microseconds and times of day are both counted in these units; they are 64-bit because
// a day is 86,400,000,000 microseconds.
constexpr int64_t second = 1000000, hour = 3600 * second, day = 24 * hour;

// Seconds are a double so that a case can give a fraction, as 7.5 for 7,500,000 microseconds. The
// time zone tests read the result as UTC.
uint64_t at(int32_t year, int32_t month, int32_t dayOfMonth, int32_t h = 0, int32_t m = 0, double s = 0) {
   return DateTimeRuntime::makeTimestamp(year, month, dayOfMonth, h, m, s);
}
// The arguments run from the largest unit to the smallest, while the parts are stored the other
// way round. Nothing is carried between them: 40 days stay 40 days and 26 hours stay 26 hours.
data128_t interval(int32_t months, int32_t days, int64_t micros) { return IntervalParts{micros, days, months}.data(); }
// The buffer has room for the longest text, and the string copies it before the function returns.
// Intervals are compared through this text, which also makes a failed check readable.
std::string text(data128_t value) {
   char buffer[IntervalText::maxTextLength];
   return std::string(buffer, IntervalText::format(buffer, value, IntervalText::Style::Postgres));
}

// The members depend on each other in the order they are declared: the transaction points to the
// session and the current transaction refers to the transaction. Reordering them would build one
// on an object that does not exist yet. GoogleTest makes a new fixture for each test, so a time
// zone set in one test does not reach the next.
class DateTimeArithmeticTest : public testing::Test {
   protected:
   // Fixes the zone, so that a test that does not set its own does not depend on the session's
   // default.
   void SetUp() override { session.setParameter("time_zone", {"UTC"}); }
   ConfigurationSession session;
   TransactionBase transaction{&session};
   CurrentTransaction current{transaction};
};

// Days are plain day numbers, accepted from 38 to 109203527. The largest count checked here would
// overflow even a 64-bit sum, so the range must be enforced without relying on a wrapped result.
TEST_F(DateTimeArithmeticTest, DayCountsStayInTheRange) {
   EXPECT_EQ(A::addDays(DateTimeRuntime::makeDate(2024, 1, 31), 2), DateTimeRuntime::makeDate(2024, 2, 2));
   EXPECT_EQ(A::subtractDates(DateTimeRuntime::makeDate(2020, 3, 1), DateTimeRuntime::makeDate(2020, 2, 1)), 29);
   // Adding zero to the last day succeeds, which shows that the errors that follow come from the
   // sum and not from the operand.
   EXPECT_EQ(A::addDays(109203527, 0), 109203527u);
   // Sums that a 32-bit day number would wrap into a valid-looking date.
   for (int64_t days : {int64_t{1}, int64_t{4294967296}, std::numeric_limits<int64_t>::max()})
      EXPECT_EQ(sqlstateOf([&] { A::addDays(109203527, days); }), "22008") << days;
   // The lower end: 38 is the first day, so one less is refused.
   EXPECT_EQ(sqlstateOf([] { A::addDays(38, -1); }), "22008");
   EXPECT_EQ(sqlstateOf([] { A::addDays(38, std::numeric_limits<int64_t>::min()); }), "22008");
}

// Months move the calendar month first and cut the day to the length of the new month; days and
// then microseconds are added to that result. 31 January 2020 plus one month and one day goes to
// 29 February and then to 1 March.
TEST_F(DateTimeArithmeticTest, MonthsThenDaysThenMicroseconds) {
   struct Case {
      uint64_t from;
      data128_t by;
      bool negate;
      uint64_t to;
   };
   // The negate flag subtracts the interval: 31 March less one month is cut to 28 February and
   // keeps its 10:00. Minus 13 months from January 2020 crosses two year ends to December 2018.
   // One month before January of year 1 is December of year 0, as years are counted without a gap.
   const Case cases[] = {
      {at(2020, 1, 31), interval(1, 0, 0), false, at(2020, 2, 29)},
      {at(2021, 1, 31), interval(1, 0, 0), false, at(2021, 2, 28)},
      {at(2021, 3, 31, 10), interval(1, 0, 0), true, at(2021, 2, 28, 10)},
      {at(2020, 2, 29), interval(12, 0, 0), false, at(2021, 2, 28)},
      {at(2020, 1, 31), interval(1, 1, 0), false, at(2020, 3, 1)},
      {at(2020, 12, 31, 23), interval(0, 0, 2 * hour), false, at(2021, 1, 1, 1)},
      {at(2020, 1, 1), interval(-13, 0, 0), false, at(2018, 12, 1)},
      {at(1, 1, 1), interval(1, 0, 0), true, DateTimeRuntime::dateToDay(0, 12, 1) * DateTimeRuntime::microsecondsPerDay},
   };
   for (const Case& c : cases) EXPECT_EQ(A::addInterval(c.from, c.by, c.negate), c.to) << DateTimeRuntime::timestampToString(c.from);
   // One month on is January 294277, after the last timestamp. The next two lines step a single
   // microsecond over either end.
   EXPECT_EQ(sqlstateOf([] { A::addInterval(at(294276, 12, 1), interval(1, 0, 0), false); }), "22008");
   EXPECT_EQ(sqlstateOf([] { A::addInterval(DateTimeRuntime::maxTimestamp, interval(0, 0, 1), false); }), "22008");
   EXPECT_EQ(sqlstateOf([] { A::addInterval(DateTimeRuntime::minTimestamp, interval(0, 0, 1), true); }), "22008");
   // The largest month count is about 179 million years, so the year must be checked before it
   // becomes a timestamp.
   EXPECT_EQ(sqlstateOf([] { A::addInterval(at(2000, 1, 1), interval(std::numeric_limits<int32_t>::max(), 0, 0), false); }), "22008");
}

// Values are UTC, while months and days are added on the local clock. 11:00 UTC on 27 March is
// 12:00 in Berlin; 12:00 on the next day is already summer time, so it is 10:00 UTC.
TEST_F(DateTimeArithmeticTest, DaysOfATimestamptzMoveItsWallClock) {
   session.setParameter("time_zone", {"Europe/Berlin"});
   // Over the change to daylight time a day is 23 hours long; 24 hours stay 24 hours.
   EXPECT_EQ(A::addIntervalInZone(at(2021, 3, 27, 11), interval(0, 1, 0), false), at(2021, 3, 28, 10));
   // Microseconds are added to the instant itself, so the UTC time stays 11:00 although the local
   // clock then shows 13:00.
   EXPECT_EQ(A::addIntervalInZone(at(2021, 3, 27, 11), interval(0, 0, 24 * hour), false), at(2021, 3, 28, 11));
   // The same rule backwards: 12:00 summer time becomes 12:00 winter time a month earlier, which
   // is 11:00 UTC.
   EXPECT_EQ(A::addIntervalInZone(at(2021, 3, 28, 10), interval(1, 0, 0), true), at(2021, 2, 28, 11));
   // A year on from 2021-03-27 02:30 is the skipped 02:30 of 2022-03-27, read as 03:30 summer time; 365 days back
   // from there keep 03:30 on the wall clock.
   EXPECT_EQ(A::addIntervalInZone(at(2021, 3, 27, 1, 30), interval(12, -365, 0), false), at(2021, 3, 27, 2, 30));
   // Subtracting the negated parts must take the same path as the addition above. It ends at 03:30
   // winter time, 02:30 UTC, an hour later than it began, so months and days do not cancel out
   // here.
   EXPECT_EQ(A::addIntervalInZone(at(2021, 3, 27, 1, 30), interval(-12, 365, 0), true), at(2021, 3, 27, 2, 30));
}

// A difference is given in whole days and a remainder, never in months, since the length of a
// month is not fixed. From 28 December 09:30 to 3 January 10:00 are 6 days and 30 minutes.
TEST_F(DateTimeArithmeticTest, DifferencesAndTimesOfDay) {
   EXPECT_EQ(text(A::subtractTimestamps(at(2021, 1, 3, 10), at(2020, 12, 28, 9, 30))), "6 days 00:30:00");
   // Swapped operands negate both parts; the remainder is not made positive by taking one more
   // day.
   EXPECT_EQ(text(A::subtractTimestamps(at(2020, 12, 28, 9, 30), at(2021, 1, 3, 10))), "-6 days -00:30:00");
   EXPECT_EQ(text(A::subtractTimes(10 * hour, 12 * hour)), "-02:00:00");
   // A time of day wraps at midnight: 23 + 2 hours is 01:00. Below, 1 - 2 hours is 23:00, and the
   // five days have no effect.
   EXPECT_EQ(A::addIntervalToTime(23 * hour, interval(0, 0, 2 * hour), false), static_cast<uint64_t>(hour));
   EXPECT_EQ(A::addIntervalToTime(hour, interval(0, 5, 2 * hour), true), static_cast<uint64_t>(23 * hour));
}

// A fraction of a month becomes days at 30 to the month, and a fraction of a day becomes
// microseconds; nothing is carried upwards. 30 days / 1.3 is 23.0769 days, and the 0.0769 of a day
// is 01:50:46.153846.
TEST_F(DateTimeArithmeticTest, IntervalsScaleWithTheirFractionsCarriedDown) {
   struct Case {
      data128_t value;
      double factor;
      const char* shown;
   };
   const Case cases[] = {
      {interval(0, 30, 0), 1 / 1.3, "23 days 01:50:46.153846"},
      {interval(1, 0, 0), 1 / 0.75, "1 mon 10 days"},
      {interval(1, 0, 0), 1.5, "1 mon 15 days"},
      {interval(0, 1, hour), 2, "2 days 02:00:00"},
      {interval(14, 3, 4 * hour), -1, "-1 years -2 mons -3 days -04:00:00"},
      {interval(0, 1, 0), 0.5, "12:00:00"},
   };
   for (const Case& c : cases) EXPECT_EQ(text(A::multiplyInterval(c.value, c.factor)), c.shown) << c.factor;
   // The first two divisions match the products by the reciprocal above. In the third, -25 / 1.3
   // months is -19 months and -6.923 days, and 39 / 1.3 is 30 days, which together leave 24 whole
   // days; the remaining -0.923 of a day and 47781 / 1.3 seconds make -11:56:39.237415.
   EXPECT_EQ(text(A::divideInterval(interval(0, 30, 0), 1.3)), "23 days 01:50:46.153846");
   EXPECT_EQ(text(A::divideInterval(interval(1, 0, 0), 0.75)), "1 mon 10 days");
   // Divided part by part, not multiplied by the reciprocal (which leaves 23 days 12:03:20.762585 here).
   EXPECT_EQ(text(A::divideInterval(interval(-25, 39, 47781 * second), 1.3)), "-1 years -7 mons +24 days -11:56:39.237415");
   // The divisor is finite and not zero, but the quotient of 1e300 months is far beyond a 32-bit
   // part.
   EXPECT_EQ(sqlstateOf([] { A::divideInterval(interval(1, 0, 0), 1e-300); }), "22008");
   // NaN compares false with every bound, so a check that only asks whether a value is too large
   // would let it through to the integer conversion.
   for (double bad : {std::nan(""), double{INFINITY}, -double{INFINITY}, 1e300}) {
      EXPECT_EQ(sqlstateOf([&] { A::multiplyInterval(interval(1, 1, 1), bad); }), "22008") << bad;
   }
   // A NaN divisor is an out-of-range result, while zero has its own state, 22012 for division by
   // zero.
   EXPECT_EQ(sqlstateOf([] { A::divideInterval(interval(1, 1, 1), std::nan("")); }), "22008");
   EXPECT_EQ(sqlstateOf([] { A::divideInterval(interval(1, 1, 1), 0); }), "22012");
   // Each part is checked in its own width: one month more than 32 bits hold, then the lowest
   // 64-bit value, whose negation does not exist.
   EXPECT_EQ(sqlstateOf([] { A::addIntervals(interval(std::numeric_limits<int32_t>::max(), 0, 0), interval(1, 0, 0), false); }), "22008");
   EXPECT_EQ(sqlstateOf([] { A::negateInterval(interval(0, 0, std::numeric_limits<int64_t>::min())); }), "22008");
   // The last argument subtracts. The day is not borrowed from the month, as a month has no fixed
   // number of days.
   EXPECT_EQ(text(A::addIntervals(interval(1, 0, 0), interval(0, 1, 0), true)), "1 mon -1 days");
}

// Covers fields where calendars differ: 3 January 2021 is a Sunday, 7 in ISO counting, and belongs
// to week 53 of ISO year 2020. Centuries and millennia begin with year 1, so 2000 is still in the
// 20th century and 2001 opens the 21st.
TEST_F(DateTimeArithmeticTest, FieldsOfTimestamps) {
   struct Case {
      uint64_t value;
      const char* unit;
      double field;
   };
   // Unit names are matched without regard to case, as HOUR shows. Seconds keep their fraction,
   // and milliseconds include the whole seconds: 7.5 s gives 7500. Internal year -43 is reported
   // as -44 because there is no year 0 in the BC count.
   const Case cases[] = {
      {at(1998, 12, 1), "year", 1998},          {at(2000, 1, 1), "dow", 6},           {at(2021, 1, 3), "isodow", 7},
      {at(2021, 1, 3), "week", 53},             {at(2021, 1, 3), "isoyear", 2020},    {at(2020, 12, 31), "doy", 366},
      {at(2020, 8, 1), "quarter", 3},           {at(2000, 12, 31), "century", 20},    {at(2001, 1, 1), "century", 21},
      {at(2001, 1, 1), "millennium", 3},        {at(2019, 1, 1), "decade", 201},      {at(2021, 3, 4, 5, 6, 7.5), "second", 7.5},
      {at(2021, 3, 4, 5, 6, 7.5), "milliseconds", 7500}, {at(2021, 3, 4, 5, 6, 7.5), "minute", 6}, {at(2021, 3, 4, 5, 6, 7.5), "HOUR", 5},
      {at(1970, 1, 2), "epoch", 86400},         {at(1969, 12, 31, 12), "epoch", -43200},
      {DateTimeRuntime::dateToDay(-43, 3, 15) * DateTimeRuntime::microsecondsPerDay, "year", -44},
      {DateTimeRuntime::dateToDay(0, 6, 1) * DateTimeRuntime::microsecondsPerDay, "century", -1},
   };
   for (const Case& c : cases) EXPECT_EQ(F::extractFromTimestamp(c.value, F::unitOf(c.unit), c.unit), c.field) << c.unit;
   EXPECT_EQ(sqlstateOf([] { F::extractFromTimestamp(0, F::unitOf("fortnight"), "fortnight"); }), "22023");
   // The hours of an interval are all those of its microseconds: 26 hours stay 26, never 2 of a second day.
   EXPECT_EQ(F::extractFromInterval(interval(14, 3, 26 * hour + 90 * second), F::Unit::Hour, "hour"), 26);
   // The month field is what remains after whole years: 14 months are one year and 2 months.
   EXPECT_EQ(F::extractFromInterval(interval(14, 3, 0), F::Unit::Month, "month"), 2);
   // 13 months are split into a year of 365.25 days and a month of 30, and then the day and the
   // second are added.
   EXPECT_EQ(F::extractFromInterval(interval(13, 1, second), F::Unit::Epoch, "epoch"), 365.25 * 86400 + 30 * 86400 + 86400 + 1);
}

// Decades before year 1 count back from -1, which holds 2 BC to 11 BC; year 1 BC ends decade 0.
TEST_F(DateTimeArithmeticTest, DecadesOfBCYears) {
   // The keys count 1 BC as year 0. From there down, the results fit the negated whole part of (9
   // - year) / 10: -10 gives 19 / 10, so -1, while -11 gives 20 / 10, so -2.
   const std::pair<int64_t, double> cases[] = {{1, 0}, {9, 0}, {10, 1}, {2019, 201}, {0, 0}, {-1, -1}, {-10, -1}, {-11, -2}, {-43, -5}, {-99, -10}, {-100, -10}};
   for (auto [year, decade] : cases) {
      uint64_t value = DateTimeRuntime::dateToDay(year, 1, 1) * DateTimeRuntime::microsecondsPerDay;
      EXPECT_EQ(F::extractFromTimestamp(value, F::Unit::Decade, "decade"), decade) << year;
   }
}

// Each part by itself: months give years, quarters and months of the year, the microseconds the clock fields (of
// the sign of the part), the epoch counts a year as 365.25 days and a month as 30.
TEST_F(DateTimeArithmeticTest, FieldsAndTruncationOfIntervals) {
   // Each part is negative and larger than a carry would leave it: 40 days exceed a month and 27
   // hours exceed a day. A field that mixed the parts would show a different number.
   const data128_t sample = interval(-(1234 * 12 + 7), -40, -(27 * hour + 34 * 60 * second + 56789012));
   // Division cuts towards zero, so -1234 years are century -12 and not -13. The quarter is -7 / 3
   // + 1, which is -2 + 1 = -1.
   const std::pair<const char*, double> fields[] = {
      {"microseconds", -56789012}, {"milliseconds", -56789.012}, {"second", -56.789012}, {"minute", -34}, {"hour", -27}, {"day", -40},
      {"month", -7}, {"quarter", -1}, {"year", -1234}, {"decade", -123}, {"century", -12}, {"millennium", -1}};
   // Fractions such as -56.789012 have no exact double, so this comparison allows a few units in
   // the last place.
   for (auto [unit, field] : fields) EXPECT_DOUBLE_EQ(F::extractFromInterval(sample, F::unitOf(unit), unit), field) << unit;
   // 1234 years at 365.25 days, 7 months at 30 days, 40 days and 27:34:56.789012 add up to
   // 38963777696.789012 seconds. The scaled form returns integer microseconds, which a double
   // could not hold exactly at this size.
   EXPECT_EQ(F::extractScaledFromInterval(sample, F::Unit::Epoch), -38963777696789012);
   EXPECT_EQ(F::extractScaledFromInterval(sample, F::Unit::Second), -56789012);
   // The epoch in microseconds leaves 64 bits for intervals of about 292,000 years.
   EXPECT_EQ(sqlstateOf([] { F::extractScaledFromInterval(interval(std::numeric_limits<int32_t>::max(), 0, 0), F::Unit::Epoch); }), "22003");
   // Truncation clears the smaller parts and cuts towards zero: the 7 months beyond the year
   // become 6 for a quarter, and 1234 years become 1230 for a decade.
   const std::pair<const char*, data128_t> truncated[] = {
      {"microseconds", sample},
      {"milliseconds", interval(-(1234 * 12 + 7), -40, -(27 * hour + 34 * 60 * second + 56789000))},
      {"minute", interval(-(1234 * 12 + 7), -40, -(27 * hour + 34 * 60 * second))},
      {"hour", interval(-(1234 * 12 + 7), -40, -27 * hour)},
      {"day", interval(-(1234 * 12 + 7), -40, 0)},
      {"month", interval(-(1234 * 12 + 7), 0, 0)},
      {"quarter", interval(-(1234 * 12 + 6), 0, 0)},
      {"year", interval(-1234 * 12, 0, 0)},
      {"decade", interval(-1230 * 12, 0, 0)},
      {"millennium", interval(-1000 * 12, 0, 0)},
   };
   for (auto [unit, value] : truncated) EXPECT_EQ(text(F::truncateInterval(sample, F::unitOf(unit), unit)), text(value)) << unit;
   // Two kinds of refusal: week and dow are known units that intervals do not support, 0A000,
   // while truncating to the epoch or naming an unknown unit is an invalid parameter, 22023.
   EXPECT_EQ(sqlstateOf([&] { F::truncateInterval(sample, F::unitOf("week"), "week"); }), "0A000");
   EXPECT_EQ(sqlstateOf([&] { F::truncateInterval(sample, F::unitOf("epoch"), "epoch"); }), "22023");
   EXPECT_EQ(sqlstateOf([&] { F::extractFromInterval(sample, F::unitOf("dow"), "dow"); }), "0A000");
   EXPECT_EQ(sqlstateOf([&] { F::extractFromInterval(sample, F::unitOf("fortnight"), "fortnight"); }), "22023");
}

// A whole factor scales each part exactly; abs makes each part non-negative by itself.
TEST_F(DateTimeArithmeticTest, IntegerProductsAndAbsoluteValuesOfIntervals) {
   EXPECT_EQ(text(A::multiplyIntervalByInteger(interval(1, -2, 3 * hour), -3)), text(interval(-3, 6, -9 * hour)));
   EXPECT_EQ(text(A::multiplyIntervalByInteger(interval(1, 1, 1), 0)), text(interval(0, 0, 0)));
   // Doubling the largest day count overflows its 32-bit part and is not carried into months. The
   // next product overflows the 64 bits of the microseconds.
   EXPECT_EQ(sqlstateOf([] { A::multiplyIntervalByInteger(interval(0, std::numeric_limits<int32_t>::max(), 0), 2); }), "22008");
   EXPECT_EQ(sqlstateOf([] { A::multiplyIntervalByInteger(interval(0, 0, hour), std::numeric_limits<int64_t>::max()); }), "22008");
   EXPECT_EQ(text(A::absInterval(interval(-1, 2, -3 * hour))), text(interval(1, 2, 3 * hour)));
   // The lowest 32-bit value has no positive counterpart, so abs has to refuse it.
   EXPECT_EQ(sqlstateOf([] { A::absInterval(interval(std::numeric_limits<int32_t>::min(), 0, 0)); }), "22008");
}

// Weeks start on Monday, so Sunday 3 January 2021 goes back into the year before. A decade starts
// at a multiple of ten, 2020, while centuries and millennia start one year later, in 2001.
TEST_F(DateTimeArithmeticTest, TruncationToAUnit) {
   struct Case {
      uint64_t value;
      const char* unit;
      uint64_t truncated;
   };
   const uint64_t sample = at(2021, 8, 4, 5, 6, 7.891);
   const Case cases[] = {
      {at(2021, 1, 3, 10), "week", at(2020, 12, 28)},
      {sample, "month", at(2021, 8, 1)},
      {sample, "quarter", at(2021, 7, 1)},
      {sample, "year", at(2021, 1, 1)},
      {sample, "decade", at(2020, 1, 1)},
      {sample, "century", at(2001, 1, 1)},
      {sample, "millennium", at(2001, 1, 1)},
      {sample, "day", at(2021, 8, 4)},
      {sample, "hour", at(2021, 8, 4, 5)},
      {sample, "minute", at(2021, 8, 4, 5, 6)},
      {sample, "second", at(2021, 8, 4, 5, 6, 7)},
      {sample, "milliseconds", at(2021, 8, 4, 5, 6, 7.891)},
      // A BC date stays in its own year.
      {DateTimeRuntime::dateToDay(-43, 3, 15) * DateTimeRuntime::microsecondsPerDay, "year",
       DateTimeRuntime::dateToDay(-43, 1, 1) * DateTimeRuntime::microsecondsPerDay},
   };
   for (const Case& c : cases) EXPECT_EQ(F::truncateTimestamp(c.value, F::unitOf(c.unit), c.unit), c.truncated) << c.unit;
   // dow can be extracted but is no period with a start, so it cannot be truncated to.
   EXPECT_EQ(sqlstateOf([] { F::truncateTimestamp(0, F::unitOf("dow"), "dow"); }), "22023");
   // Periods of BC years start at or before them (astronomical years: -49 is 50 BC, -99 is 100 BC, 0 is 1 BC).
   auto startOf = [](int64_t year) { return static_cast<uint64_t>(DateTimeRuntime::dateToDay(year, 1, 1)) * DateTimeRuntime::microsecondsPerDay; };
   // The extra microsecond places a value just inside its year, so returning it unchanged would
   // fail. Years round down: -49 goes to decade -50. Centuries end in years divisible by 100, so
   // -100 closes the one that began in -199.
   const Case bc[] = {
      {startOf(-49) + 1, "decade", startOf(-50)},       {startOf(-49) + 1, "century", startOf(-99)},
      {startOf(-49) + 1, "millennium", startOf(-999)},  {startOf(0) + 1, "decade", startOf(0)},
      {startOf(0) + 1, "century", startOf(-99)},        {startOf(-100), "century", startOf(-199)},
      {startOf(5), "decade", startOf(0)},               {startOf(-1000), "millennium", startOf(-1999)},
   };
   for (const Case& c : bc) EXPECT_EQ(F::truncateTimestamp(c.value, F::unitOf(c.unit), c.unit), c.truncated) << c.unit;
   // The Monday before 4713-01-01 BC, and the decade before 4710 BC, are before the first timestamp.
   EXPECT_EQ(sqlstateOf([] { F::truncateTimestamp(DateTimeRuntime::minTimestamp, F::unitOf("week"), "week"); }), "22008");
   EXPECT_EQ(sqlstateOf([] { F::truncateTimestamp(DateTimeRuntime::minTimestamp, F::unitOf("decade"), "decade"); }), "22008");
   // The upper end has no such problem, because truncation only moves back: the last timestamp
   // falls in the week of Monday 25 December, 359 days after 1 January in a leap year.
   EXPECT_EQ(F::truncateTimestamp(DateTimeRuntime::maxTimestamp, F::unitOf("week"), "week"), startOf(294276) + 359 * DateTimeRuntime::microsecondsPerDay);
}

}
}
