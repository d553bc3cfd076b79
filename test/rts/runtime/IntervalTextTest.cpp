// Tests of interval text: the general reader (units, fractions, times, year-month pairs, "ago", ISO 8601),
// the bare number of an unqualified literal, the casts by field qualifier and the four output styles.
#include "rts/runtime/datetime/IntervalText.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace norda::test {
namespace {

// Equality covers each field by itself, so 1 month and 30 days are different values here even
// though a fraction of a month counts 30 days. The order is months, days, microseconds, the
// reverse of the order in which IntervalParts is brace-initialized below. Mixing the two up can
// still compile, because the fields are all integers.
struct Parts {
   int32_t months;
   int32_t days;
   int64_t microseconds;
   friend bool operator==(const Parts&, const Parts&) = default;
};

// GoogleTest finds this through the namespace of Parts and uses it when a comparison fails;
// without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Parts& p) { return out << p.months << " mons " << p.days << " days " << p.microseconds << " us"; }

// Copies by field name, which is what bridges the opposite field orders of the two types.
Parts partsOf(const IntervalParts& p) { return {p.months, p.days, p.microseconds}; }

// Both are in microseconds, so an hour is 3600000000, already past 32 bits; the products in the
// tables need the 64-bit type.
constexpr int64_t second = 1000000, hour = 3600 * second;

TEST(IntervalText, TheGeneralReader) {
   struct Case {
      const char* text;
      Parts parts;
   };
   // A fraction moves into the smaller parts with 30 days to a month and 24 hours to a day: 1.5
   // months is 1 month 15 days, and 1.5 weeks is 10.5 days, so 10 days and 12 hours. A fraction of
   // a year stays in months: 0.1 years is 1.2 months, so 1. Whole hours never move up into days,
   // hence PT36H keeps 0 days. In the ISO date forms a year counts 12 months, so 2020-01 is 2020 *
   // 12 + 1 = 24241.
   const Case cases[] = {
      {"1 day 02:03:04", {0, 1, 7384 * second}},
      {"1 02:03:04", {0, 1, 7384 * second}},
      // The clock of an interval is not bounded by a day: its text in the postgres style reads back.
      {"25:00:00", {0, 0, 25 * hour}},
      {"1 day 27:34:56", {0, 1, 27 * hour + 2096 * second}},
      {"-2562047788:00:54.775807", {0, 0, -9223372036854775807}},
      {"2", {0, 0, 2 * second}},
      {"0.5", {0, 0, second / 2}},
      {"1.5 hours", {0, 0, 5400 * second}},
      {"-1.5 hours", {0, 0, -5400 * second}},
      {"1.5 years", {18, 0, 0}},
      {"1 year 6 months", {18, 0, 0}},
      {"0.1 years", {1, 0, 0}},
      {"1.5 months", {1, 15, 0}},
      {"1.5 weeks", {0, 10, 12 * hour}},
      // A fraction of a year is the nearest number of months, ties to even; what a fraction of a smaller unit leaves
      // below a microsecond is dropped up to a half and counts one above it; both literal forms alike.
      {"0.8 years", {10, 0, 0}},
      {"-0.8 years", {-10, 0, 0}},
      {"0.125 years", {2, 0, 0}},
      {"0.375 years", {4, 0, 0}},
      {"0.0625 decade", {8, 0, 0}},
      {"P0.8Y", {10, 0, 0}},
      {"P0.7-1", {9, 0, 0}},
      {"0.0000025 sec", {0, 0, 2}},
      {"-0.0000025 sec", {0, 0, -2}},
      {"0.0000027 sec", {0, 0, 3}},
      {"PT0.0000027S", {0, 0, 3}},
      {"1.7 us", {0, 0, 2}},
      {"-0.6 us", {0, 0, -1}},
      {"0.0017 ms", {0, 0, 2}},
      {"0.0000000313 day", {0, 0, 2704}},
      {"P0.00000001W", {0, 0, 6048}},
      {"1 hour ago", {0, 0, -hour}},
      {"-1 hour ago", {0, 0, hour}},
      {"@ 3 days", {0, 3, 0}},
      {"1 second 3 ms", {0, 0, 1003000}},
      {"10:00 30 seconds", {0, 0, 36030 * second}},
      {"30 seconds 10:00", {0, 0, 36030 * second}},
      {"24:00:00", {0, 0, 24 * hour}},
      {"1:30.5", {0, 0, 90500000}},
      {"1-2", {14, 0, 0}},
      {"-1-2", {-14, 0, 0}},
      {"1-2 3", {14, 0, 3 * second}},
      {"2147483647 days", {0, 2147483647, 0}},
      {"2147483640 days 1 week", {0, 2147483647, 0}},
      {"1 DAYS", {0, 1, 0}},
      {"1 decade 2 centuries 1 millennium", {120 + 2400 + 12000, 0, 0}},
      {"-1 day +02:03", {0, -1, 2 * hour + 180 * second}},
      // A sign apart from its number still signs it.
      {"- 1 day", {0, -1, 0}},
      {"1 day -  2 hours", {0, 1, -2 * hour}},
      {"- 1:30", {0, 0, -5400 * second}},
      {"+ 1-2", {14, 0, 0}},
      {"P1Y2M3DT4H5M6S", {14, 3, 14706 * second}},
      {"P0.5D", {0, 0, 12 * hour}},
      {"P1.5M", {1, 15, 0}},
      {"PT36H", {0, 0, 36 * hour}},
      {"P20200131", {24241, 31, 0}},
      {"P2020-01-31", {24241, 31, 0}},
      {"PT102030", {0, 0, 37230 * second}},
      {"PT10:20:30", {0, 0, 37230 * second}},
      {"PT", {0, 0, 0}},
      {"P1D1D", {0, 2, 0}},
      // The largest parts the form can spell.
      {"P178956970Y7M", {2147483647, 0, 0}},
      {"P178956970-07", {2147483647, 0, 0}},
      {"P-178956970Y-8M", {-2147483647 - 1, 0, 0}},
      {"P2147483640D1W", {0, 2147483647, 0}},
      {"PT2147483647H", {0, 0, 2147483647 * hour}},
   };
   for (const Case& c : cases) {
      IntervalParts parts;
      // The assertion ends the test at the first refused text, since the parts of a failed reading
      // mean nothing; the comparison after it lets the remaining cases run.
      ASSERT_TRUE(IntervalText::parseFields(c.text, parts)) << c.text;
      EXPECT_EQ(partsOf(parts), c.parts) << c.text;
   }
   // Several entries sit one step beyond an accepted case above. 178956970 years are 2147483640
   // months, so 7 more months reach the 32-bit maximum and 8 pass it; 306783379 weeks are
   // 2147483653 days, 6 too many. Only the hours of a clock are unbounded, so 25:60:00 fails on
   // its minutes. Repeating a unit is refused in the worded form but adds up in the ISO form,
   // where P1D1D is 2 days.
   for (const char* invalid : {".5", "1 2", "1 day 1 day", "1.5 seconds 3 ms", "12:60", "25:60:00", "25:00:60", "2562047788:00:54.775808", "1-12", "2147483648 days",
                               "2147483647 days 1 week", "P1DX", "p1d",
                               // ISO 8601 parts beyond their 32 or 64 bits, which would wrap round to the other sign.
                               "P2000000000Y", "P178956970Y8M", "P1Y2147483647M", "P0.5Y2147483647M", "P2147483647D2D", "P306783379W",
                               "P178956970-08", "P0001-2147483647", "PT2147483647H2147483647H" "", "ago", "1 fortnight", "1 quarter", "-", "- day", "1 day - "}) {
      IntervalParts parts;
      EXPECT_FALSE(IntervalText::parseFields(invalid, parts)) << invalid;
   }
}

TEST(IntervalText, AnUnqualifiedLiteral) {
   // One flag serves all the successful calls, so the single check after them shows that none of
   // them set it.
   bool error = false;
   // A number without a unit counts seconds, whole or not.
   EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::parse(" 5 ", false, error))), (Parts{0, 0, 5000000}));
   EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::parse("-5", false, error))), (Parts{0, 0, -5000000}));
   EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::parse("+5.5", false, error))), (Parts{0, 0, 5500000}));
   EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::parse("1 month", false, error))), (Parts{1, 0, 0}));
   // A time of day keeps six digits of its fraction and drops the rest (PostgreSQL rounds them).
   EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::parse("00:00:01.9999995", false, error))), (Parts{0, 0, 1999999}));
   // Dropping digits goes toward zero on the negative side too: 1.5 microseconds below zero become
   // -1, not -2.
   EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::parse("-00:00:00.0000015", false, error))), (Parts{0, 0, -1}));
   // Rounding would carry here into 86400000000, a full 24 hours; dropping the seventh digit stays
   // one microsecond short of that.
   EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::parse("1 day 23:59:59.9999999", false, error))), (Parts{0, 1, 86399999999}));
   EXPECT_FALSE(error);
   // With false as the second argument a bad text raises, so the lambda's own flag is there just
   // to fill the parameter.
   EXPECT_EQ(sqlstateOf([] { bool e = false; IntervalText::parse("1 fortnight", false, e); }), "22P02");
   // With true the same text raises nothing and reports through the flag, which was still false
   // before this call.
   IntervalText::parse("1 fortnight", true, error);
   EXPECT_TRUE(error);
}

TEST(IntervalText, CastsByFieldQualifier) {
   using Q = IntervalText::Qualifier;
   struct Case {
      const char* text;
      Q qualifier;
      Parts parts;
   };
   // The qualifier gives a bare number its unit, and with a range of fields the number belongs to
   // the last one: 5 as DayToHour is 5 hours. It also decides how 10:20 is read, as 620 seconds or
   // as 37200. Fields below its last one are cut off, not rounded: 05:06:07.5 is 18367.5 seconds,
   // and DayToMinute keeps 18360. A minus signs its own number alone, so -3 25 is 3 days back and
   // 25 hours forward.
   const Case cases[] = {
      {"90", Q::Day, {0, 90, 0}},
      {"1", Q::Year, {12, 0, 0}},
      {"1-2", Q::YearToMonth, {14, 0, 0}},
      {"3", Q::Month, {3, 0, 0}},
      {"2", Q::Hour, {0, 0, 2 * hour}},
      {"5", Q::DayToHour, {0, 0, 5 * hour}},
      {"3 4", Q::DayToHour, {0, 3, 4 * hour}},
      {" -3  25 ", Q::DayToHour, {0, -3, 25 * hour}},
      {"1-", Q::YearToMonth, {12, 0, 0}},
      {"-1-", Q::YearToMonth, {-12, 0, 0}},
      {"4 05:06:07.5", Q::DayToSecond, {0, 4, 18367500000}},
      {"4 05:06:07.5", Q::DayToMinute, {0, 4, 18360 * second}},
      {"4 05:06:07.5", Q::Day, {0, 4, 0}},
      {"10:20", Q::MinuteToSecond, {0, 0, 620 * second}},
      {"10:20", Q::HourToMinute, {0, 0, 37200 * second}},
      {"1 year 2 months 3 days", Q::Year, {12, 0, 0}},
      {"1.5", Q::Second, {0, 0, 1500000}},
   };
   for (const Case& c : cases) EXPECT_EQ(partsOf(IntervalParts::of(IntervalText::castWithQualifier(c.text, c.qualifier))), c.parts) << c.text;
   // The exception is caught by hand because the message is checked as well as the state.
   try {
      IntervalText::castWithQualifier("x", Q::Day);
      // Reached only when the cast did not raise; without this line such a cast would pass the
      // test unnoticed.
      ADD_FAILURE() << "no failure";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22P02");
      EXPECT_STREQ(error.message.original(), "invalid interval format");
   }
}

// Half a unit rounds away from zero on either side; days and months are left alone, and at the ends of the
// range a value that cannot round up rounds toward zero.
TEST(IntervalText, RoundingToAPrecision) {
   struct Case {
      int64_t microseconds;
      uint32_t precision;
      int64_t rounded;
   };
   constexpr int64_t largest = std::numeric_limits<int64_t>::max(), smallest = std::numeric_limits<int64_t>::min();
   // The unit is 10 to the power of 6 minus the precision, in microseconds. For 1235000 at
   // precision 2 it is 10000, and 123.5 units become 124, so 1240000. From precision 6 on nothing
   // changes. The largest value ends in 807, so at precision 5 the nearest multiple of 10 would
   // end in 810 and overflow; it goes down by 7 instead, and the smallest value, ending in 808,
   // goes up by 8.
   const Case cases[] = {
      {1500000, 0, 2 * second},
      {1499999, 0, second},
      {-1500000, 0, -2 * second},
      {-1499999, 0, -second},
      {1234567, 2, 1230000},
      {1235000, 2, 1240000},
      {-1235000, 2, -1240000},
      {5, 5, 10},
      {4, 5, 0},
      {1234567, 6, 1234567},
      {1234567, 9, 1234567},
      {largest, 0, largest / second * second},
      {smallest, 0, smallest / second * second},
      {largest, 5, largest - 7},
      {smallest, 5, smallest + 8},
   };
   for (const Case& c : cases) {
      // The days and months have opposite signs and are nonzero, so a rounding that touched or
      // swapped them would show.
      const IntervalParts rounded = IntervalParts::of(IntervalText::roundToPrecision(IntervalParts{c.microseconds, -3, 14}.data(), c.precision));
      EXPECT_EQ(partsOf(rounded), (Parts{14, -3, c.rounded})) << c.microseconds << " to " << c.precision << " digits";
   }
}

TEST(IntervalText, TheFourStyles) {
   using S = IntervalText::Style;
   struct Case {
      Parts parts;
      const char* sqlStandard;
      const char* postgres;
      const char* verbose;
      const char* iso;
   };
   // The styles differ most in their signs. The SQL style writes one leading minus when only days
   // and time are present and both are negative, but signs every field once signs differ or
   // year-month meets day-time. The postgres style puts a plus on a positive part that directly
   // follows a negative one. The verbose style takes the first nonzero part's sign as "ago" and
   // writes later parts relative to it, so -14 months with 3 days gives -3 days before "ago".
   const Case cases[] = {
      {{0, 0, 0}, "0", "00:00:00", "@ 0", "PT0S"},
      {{14, 0, 0}, "1-2", "1 year 2 mons", "@ 1 year 2 mons", "P1Y2M"},
      {{-14, 0, 0}, "-1-2", "-1 years -2 mons", "@ 1 year 2 mons ago", "P-1Y-2M"},
      {{-12, 0, 0}, "-1-0", "-1 years", "@ 1 year ago", "P-1Y"},
      {{0, 1, 0}, "1 0:00:00", "1 day", "@ 1 day", "P1D"},
      {{14, 3, 4 * hour}, "+1-2 +3 +4:00:00", "1 year 2 mons 3 days 04:00:00", "@ 1 year 2 mons 3 days 4 hours", "P1Y2M3DT4H"},
      {{-14, 3, 4 * hour}, "-1-2 +3 +4:00:00", "-1 years -2 mons +3 days 04:00:00", "@ 1 year 2 mons -3 days -4 hours ago", "P-1Y-2M3DT4H"},
      {{0, -3, 4 * hour}, "+0-0 -3 +4:00:00", "-3 days +04:00:00", "@ 3 days -4 hours ago", "P-3DT4H"},
      {{-1, 1, 0}, "-0-1 +1 +0:00:00", "-1 mons +1 day", "@ 1 mon -1 days ago", "P-1M1D"},
      {{0, 1, -2 * hour}, "+0-0 +1 -2:00:00", "1 day -02:00:00", "@ 1 day -2 hours", "P1DT-2H"},
      {{0, 0, 30 * hour}, "30:00:00", "30:00:00", "@ 30 hours", "PT30H"},
      {{0, 0, -second}, "-0:00:01", "-00:00:01", "@ 1 sec ago", "PT-1S"},
      {{0, 1, 1500000}, "1 0:00:01.5", "1 day 00:00:01.5", "@ 1 day 1.5 secs", "P1DT1.5S"},
      {{0, 0, -1000001}, "-0:00:01.000001", "-00:00:01.000001", "@ 1.000001 secs ago", "PT-1.000001S"},
      {{0, 0, 250000}, "0:00:00.25", "00:00:00.25", "@ 0.25 secs", "PT0.25S"},
      {{0, 0, -90 * 60 * second}, "-1:30:00", "-01:30:00", "@ 1 hour 30 mins ago", "PT-1H-30M"},
      {{0, -1, -(2 * hour + 3 * 60 * second + 4 * second)}, "-1 2:03:04", "-1 days -02:03:04", "@ 1 day 2 hours 3 mins 4 secs ago", "P-1DT-2H-3M-4S"},
      {{-5, 0, 0}, "-0-5", "-5 mons", "@ 5 mons ago", "P-5M"},
      {{0, -1, 0}, "-1 0:00:00", "-1 days", "@ 1 day ago", "P-1D"},
   };
   // Each text is read back under the style that wrote it: the SQL standard's one leading minus signs every field.
   ConfigurationSession session;
   // The reader takes no style argument, so the style has to reach it through the session. Each of
   // these objects refers to the one declared before it, which fixes their order.
   TransactionBase transaction{&session};
   CurrentTransaction current{transaction};
   // Indexed below by the numeric value of the style, so the names must stand in the order of the
   // enumerators.
   const char* styleNames[] = {"sql_standard", "postgres", "postgres_verbose", "iso_8601"};
   for (const Case& c : cases) {
      IntervalParts parts{c.parts.microseconds, c.parts.days, c.parts.months};
      char buffer[IntervalText::maxTextLength];
      // format returns the length it wrote, so no terminator is needed. The string is a copy,
      // which lets every call reuse the same buffer.
      auto text = [&](S style) { return std::string(buffer, IntervalText::format(buffer, parts.data(), style)); };
      EXPECT_EQ(text(S::SQLStandard), c.sqlStandard);
      EXPECT_EQ(text(S::Postgres), c.postgres);
      EXPECT_EQ(text(S::PostgresVerbose), c.verbose);
      EXPECT_EQ(text(S::ISO8601), c.iso);
      // Every style's text reads back as the same three parts.
      for (S style : {S::SQLStandard, S::Postgres, S::PostgresVerbose, S::ISO8601}) {
         // Must come before the reading: "-1 2:03:04" has to return as -1 day and -7384 seconds,
         // which depends on the minus reaching the time as well.
         session.setParameter("interval_style", {styleNames[static_cast<int>(style)]});
         IntervalParts back;
         ASSERT_TRUE(IntervalText::parseFields(text(style), back)) << text(style);
         EXPECT_EQ(partsOf(back), partsOf(parts)) << text(style);
      }
   }
   // The extreme value fits the buffer.
   IntervalParts extreme{INT64_MIN, INT32_MIN, INT32_MIN};
   // All three parts are at their minimum, whose magnitude does not fit the part's own type, so a
   // plain negation on the way to "ago" would overflow. The strict comparison leaves at least one
   // byte of the buffer unused.
   char buffer[IntervalText::maxTextLength];
   EXPECT_LT(IntervalText::format(buffer, extreme.data(), S::PostgresVerbose), IntervalText::maxTextLength);
}

}
}
