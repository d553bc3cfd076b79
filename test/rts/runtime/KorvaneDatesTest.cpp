// Tests of the korvane date readings: the extract engine's conversion with its month-name fallback under each
// date order, the engine's own reading, the settings that choose between them and the log of disagreements,
// and the machine locale they read names with.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/datetime/KorvaneDates.hpp"
#include "rts/runtime/locale/MachineLocale.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/datetime/ValueText.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace norda::test {
namespace {

// Turns text, calendar parts and intervals into packed dates and timestamps, and checks them by
// rendering the result back to text. The fixture's helpers wrap the two readings: the rvx ones
// call the extract engine's conversion directly, while the kv ones go through the reading that
// global settings select. SQL NULL becomes the word NULL, so one string comparison covers both the
// flag and the value. The date order comes from the fixture's session, and the switches for
// reading, logging and locale are global, so a test that changes a switch has to put it back.
std::string textOf(uint64_t value, TypeTag tag) {
   unsigned char bytes[16] = {};
   // A 32-bit date arrives here widened to 64 bits. On a little-endian machine its four bytes
   // still come first in the zeroed buffer, so dates and timestamps can share this path.
   std::memcpy(bytes, &value, sizeof(value));
   return ValueText::format(bytes, Type(tag, false));
}

class KorvaneDatesTest : public testing::Test {
   protected:
   // A NULL result has to carry a fixed value as well: 2415021, the Julian day number of
   // 1900-01-01. With another value the helper returns a text that matches no expected string, so
   // the comparison fails and shows why.
   static std::string rvxDate(const std::string& text) {
      bool isNull = false;
      uint32_t date = KorvaneDates::rvxDate(text, isNull);
      if (isNull) return date == 2415021 ? "NULL" : "NULL with another value";
      return textOf(date, TypeTag::Date);
   }
   static std::string rvxDateTime(const std::string& text) {
      bool isNull = false;
      uint64_t timestamp = KorvaneDates::rvxDateTime(text, isNull);
      // The same day as in rvxDate, as a timestamp: the day number times the 86400000000
      // microseconds of a day, which is midnight of 1900-01-01.
      if (isNull) return timestamp == 2415021ull * 86400000000ull ? "NULL" : "NULL with another value";
      return textOf(timestamp, TypeTag::Timestamp);
   }
   // The view points into the caller's string, which has to live until the call returns. Unlike
   // the rvx helpers, this one does not check the value that comes with NULL.
   std::string kvDate(const std::string& text) {
      bool isNull = false;
      uint32_t date = KorvaneDates::kvDate(allocator, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), isNull);
      return isNull ? "NULL" : textOf(date, TypeTag::Date);
   }
   std::string kvDateTime(const std::string& text) {
      bool isNull = false;
      uint64_t timestamp = KorvaneDates::kvDateTime(allocator, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), isNull);
      return isNull ? "NULL" : textOf(timestamp, TypeTag::Timestamp);
   }
   static bool kvIsDate(const std::string& text) {
      return KorvaneDates::kvIsDate(RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
   }

   // Declaration order matters: the transaction takes the session's address and the next member
   // takes the transaction, so they are built in this order and destroyed in reverse.
   ConfigurationSession session;
   TransactionBase transaction{&session};
   CurrentTransaction current{transaction};
   // The readings allocate nothing.
   StringAllocator& allocator = StringAllocator::detached();
};

TEST_F(KorvaneDatesTest, ExtractEngineDatesUnderEachDateOrder) {
   struct Case {
      const char* order;
      const char* text;
      const char* date;
   };
   // In 13/05/2020 the 13 can be no month, so day-month-year is used although the session says
   // MDY. 05/06/2020 fits both MDY and DMY, and there the session decides; under YMD, which does
   // not fit, it falls back to MDY. Of the two oversized years, 999999999 still fits 32 bits and
   // 9999999999 does not, so the second also covers reading a number that is too large.
   const Case cases[] = {
      // Its own forms first: a date, a timestamp's day, the word null.
      {"MDY", "2024-03-15", "2024-03-15"},
      {"MDY", " 2024-03-15T10:30:00Z ", "2024-03-15"},
      {"MDY", "null", "NULL"},
      {"MDY", "NULL", "NULL"},
      // A Julian-calendar date keeps its fields.
      {"MDY", "1500-03-01", "1500-03-01"},
      {"MDY", "1582-10-04", "1582-10-04"},
      // The Julian calendar's 29 February of a century the proleptic calendar skips is its 28 February.
      {"MDY", "0100-02-29", "0100-02-28"},
      {"MDY", "0100-03-01", "0100-03-01"},
      // The fallback: one candidate order, or the session's, else YMD, else MDY.
      {"MDY", "13/05/2020", "2020-05-13"},
      {"MDY", "05/06/2020", "2020-05-06"},
      {"DMY", "05/06/2020", "2020-06-05"},
      {"YMD", "05/06/2020", "2020-05-06"},
      {"MDY", "2020/05/06", "2020-05-06"},
      {"YDM", "2020/05/06", "2020-06-05"},
      {"DMY", "2020.05.06", "2020-05-06"},
      // Two-digit years: below 40 in this century.
      {"MDY", "1/2/39", "2039-01-02"},
      {"MDY", "1/2/40", "1940-01-02"},
      {"MDY", "1/2/99", "1999-01-02"},
      // Month names of the machine locale fix the month's place.
      {"DMY", "Mar 5, 2020", "2020-03-05"},
      {"MDY", "5 March 2020", "2020-03-05"},
      {"MDY", "2020 5 Mar", "2020-03-05"},
      {"MDY", "Jan Feb 2020", "NULL"},
      // Fields are not checked against the month: the 30th of February is the 1st of March.
      {"MDY", "2020-02-30", "2020-03-01"},
      {"MDY", "5/6", "NULL"},
      {"MDY", "x", "NULL"},
      {"MDY", "", "NULL"},
      // Days beyond the engine's range are no date.
      {"MDY", "1/1/999999999", "NULL"},
      {"MDY", "1/1/9999999999", "NULL"},
   };
   for (const Case& c : cases) {
      // Set again for each row, so no row depends on the one before it. The session belongs to the
      // fixture, which is built anew for each test, so the last order does not carry over.
      session.setParameter("date_style", {c.order});
      EXPECT_EQ(rvxDate(c.text), c.date) << c.order << " " << c.text;
   }
}

// No date order is set here: the rows with 05/06/2020 rely on a new session reading the month
// first.
TEST_F(KorvaneDatesTest, ExtractEngineTimestamps) {
   struct Case {
      const char* text;
      const char* timestamp;
   };
   // Worked examples: 12:30 AM drops the twelve hours and 1:30 PM adds twelve, while the
   // lower-case pm leaves 11:30 as written. The fraction .55555 is rounded to four digits, .5556.
   // An hour of 25 carries into the next day at 01:00.
   const Case cases[] = {
      {"2020-01-02T03:04:05.1234Z", "2020-01-02 03:04:05.1234"},
      {"2020-01-02", "2020-01-02 00:00:00"},
      {"1500-03-01 12:00", "1500-03-01 12:00:00"},
      // A time alone lies on 1900-01-01.
      {"10:30", "1900-01-01 10:30:00"},
      {"null", "NULL"},
      // The fallback's date, then a time with the locale's designators.
      {"05/06/2020", "2020-05-06 00:00:00"},
      {"05/06/2020 1:30 PM", "2020-05-06 13:30:00"},
      {"05/06/2020 12:30 AM", "2020-05-06 00:30:00"},
      {"05/06/2020 12:30 PM", "2020-05-06 12:30:00"},
      {"05/06/2020 11:30 pm", "2020-05-06 11:30:00"},
      {"05/06/2020 9", "2020-05-06 09:00:00"},
      {"05/06/2020 1:2:3.55555", "2020-05-06 01:02:03.5556"},
      // Clock fields are added as written.
      {"05/06/2020 25:00", "2020-05-07 01:00:00"},
      {"05/06/2020 10:", "NULL"},
      {"05/06/2020 x", "NULL"},
      {"Mar 5 2020 10:15:30", "2020-03-05 10:15:30"},
   };
   for (const Case& c : cases) EXPECT_EQ(rvxDateTime(c.text), c.timestamp) << c.text;
}

TEST_F(KorvaneDatesTest, TheSettingsChooseTheReading) {
   // The engine's reading refuses a day the month lacks; isdate follows the extract engine.
   EXPECT_EQ(kvDate("2020-02-30"), "NULL");
   // The same text gave NULL one line above, so a true isdate does not promise that the conversion
   // yields a date under the default settings.
   EXPECT_TRUE(kvIsDate("2020-02-30"));
   EXPECT_EQ(kvDate("March 5 2020"), "2020-03-05");
   EXPECT_EQ(kvDateTime("2020-01-02 03:04:05.5"), "2020-01-02 03:04:05.5");
   // A time alone lies on 1900-01-01 in both readings.
   EXPECT_EQ(kvDateTime("10:30"), "1900-01-01 10:30:00");
   EXPECT_EQ(kvDateTime("2020-02-30 10:00"), "NULL");
   EXPECT_FALSE(kvIsDate("x"));
   // The word null is accepted by the extract engine's conversion but yields NULL, and that does
   // not count as a date.
   EXPECT_FALSE(kvIsDate("null"));
   {
      // This switch affects dates alone: the timestamp below is still refused. The block's end
      // restores the setting before the second switch is tried, which shows that the two are
      // independent.
      ScopedSetting<bool> rvx(useRvxDate, true);
      EXPECT_EQ(kvDate("2020-02-30"), "2020-03-01");
      EXPECT_EQ(kvDateTime("2020-02-30 10:00"), "NULL");
   }
   {
      ScopedSetting<bool> rvx(useRvxDateTime, true);
      EXPECT_EQ(kvDateTime("2020-02-30 10:00"), "2020-03-01 10:00:00");
      EXPECT_EQ(kvDate("2020-02-30"), "NULL");
   }
}

TEST_F(KorvaneDatesTest, DisagreementsAreLoggedWhenAsked) {
   LogCapture capture;
   kvDate("2020-02-30");
   // The two readings differ on this date, but the logging setting is off by default, so nothing
   // may be recorded yet. Without this check, a record written here could be mistaken for one from
   // the block below.
   EXPECT_TRUE(capture.records("korvane-date-parse-difference").empty());
   {
      ScopedSetting<bool> logging(logRvxDateDifferences, true);
      // Agreement, both NULL, and the same value: nothing.
      kvDate("2020-01-05");
      kvDate("x");
      kvDateTime("2020-01-05 10:00");
      kvDateTime("10:30");
      // These last two calls are the ones where the readings differ: the engine's own gives NULL,
      // the extract engine's rolls over to 1 March. Dates and timestamps are logged under separate
      // names, so one record of each is expected.
      kvDate("2020-02-30");
      kvDateTime("2020-02-30 10:00");
   }
   auto date = capture.only("korvane-date-parse-difference");
   const JSONNode& value = date->findChild("v");
   EXPECT_EQ(value.findChild("input").readString(), "2020-02-30");
   // A NULL reading is logged as the text INVALID!, so the record still shows which side refused
   // the input.
   EXPECT_EQ(value.findChild("norda-result").readString(), "INVALID!");
   EXPECT_EQ(value.findChild("rvx-result").readString(), "2020-03-01");
   auto timestamp = capture.only("korvane-date-time-parse-difference");
   EXPECT_EQ(timestamp->findChild("v").findChild("input").readString(), "2020-02-30 10:00");
   EXPECT_EQ(timestamp->findChild("v").findChild("rvx-result").readString(), "2020-03-01 10:00:00");
   EXPECT_EQ(timestamp->findChild("v").findChild("norda-result").readString(), "INVALID!");
}

TEST_F(KorvaneDatesTest, DatesAndTimesFromPartsThatRollOver) {
   struct DateCase {
      int32_t year, month, day;
      const char* date;
   };
   // Month 14 of 2024 is February 2025, and its day 40 lies 39 days after the 1st, on 12 March.
   // Month 0 is the December before, and its day 0 is the last of November. Year 1 BC is a leap
   // year of 366 days, so 365 days before 0001-01-01 is 2 January, not the 1st. The extreme values
   // must yield NULL, not an overflowed date; -2147483647 - 1 spells the smallest 32-bit integer,
   // whose digits do not fit an int before negation.
   const DateCase dates[] = {
      {2024, 14, 40, "2025-03-12"}, {2024, 0, 0, "2023-11-30"}, {2024, 2, 30, "2024-03-01"}, {1, 1, -364, "0001-01-02 BC"},
      {1, 1, -365, "NULL"}, {0, 1, 1, "NULL"}, {294276, 12, 31, "294276-12-31"}, {294276, 12, 32, "NULL"},
      {2024, -2147483647, 1, "NULL"}, {2147483647, 1, 1, "NULL"}, {-2147483647 - 1, 1, 1, "NULL"}, {2024, 1, -2147483647 - 1, "NULL"},
   };
   for (const DateCase& c : dates) {
      // Starts as true, so a successful call has to clear the flag itself.
      bool error = true;
      uint32_t date = KorvaneDates::kvMakeDate(c.year, c.month, c.day, error);
      EXPECT_EQ(error ? std::string("NULL") : textOf(date, TypeTag::Date), c.date) << c.year << " " << c.month << " " << c.day;
      if (error) {
         EXPECT_EQ(date, 0u);
      }
   }
   struct TimeCase {
      int32_t hour, minute, second;
      const char* time;
   };
   // 25:61:61 is 93721 seconds; less one day of 86400 that leaves 7321, or 02:02:01. The row of
   // largest integers sums to 2147483647 times 3661, far beyond 32 bits, and still has to wrap
   // correctly to 12:21:07. Negative input is refused and does not wrap back into the previous
   // day.
   const TimeCase times[] = {{25, 61, 61, "02:02:01"}, {0, 0, 86400, "00:00:00"}, {23, 59, 59, "23:59:59"}, {-1, 0, 0, "NULL"}, {0, 0, -1, "NULL"},
                             {2147483647, 2147483647, 2147483647, "12:21:07"}};
   for (const TimeCase& c : times) {
      bool error = true;
      uint64_t time = KorvaneDates::kvMakeTime(c.hour, c.minute, c.second, error);
      EXPECT_EQ(error ? std::string("NULL") : textOf(time, TypeTag::Time), c.time) << c.hour << " " << c.minute << " " << c.second;
   }
}

TEST_F(KorvaneDatesTest, IntervalsMoveDatesWithAFlag) {
   auto moved = [](const char* date, int32_t months, int32_t days) {
      bool isNull = false;
      uint32_t day = KorvaneDates::rvxDate(date, isNull);
      bool error = false;
      // Months sit in the upper half of the second word and days in the lower. The cast to
      // uint32_t before widening matters for negative days: a sign-extended -1 would fill the
      // upper half with ones and overwrite the months.
      uint32_t result = KorvaneDates::addDateIntervalMask(day, data128_t{123, uint64_t(uint32_t(months)) << 32 | uint32_t(days)}, &error);
      return error ? std::string("error") : textOf(result, TypeTag::Date);
   };
   // February 2024 has no 30th, so the day is cut to the month's last, the 29th; thirteen months
   // on it is 28 February 2025. Moving by months does not roll over as kvMakeDate does.
   EXPECT_EQ(moved("2024-01-30", 1, 0), "2024-02-29");
   EXPECT_EQ(moved("2024-01-30", -1, 0), "2023-12-30");
   EXPECT_EQ(moved("2024-01-30", 13, 0), "2025-02-28");
   EXPECT_EQ(moved("2024-01-30", -13, 0), "2022-12-30");
   bool error = false;
   // 2460340 is 2024-01-30. Going back 2460302 days lands on day 38, the lowest accepted; one day
   // further, below, sets the flag.
   EXPECT_EQ(KorvaneDates::addDateIntervalMask(2460340, data128_t{0, uint32_t(-2460302)}, &error), 38u);
   EXPECT_FALSE(error);
   KorvaneDates::addDateIntervalMask(2460340, data128_t{0, uint32_t(-2460303)}, &error);
   EXPECT_TRUE(error);
   error = false;
   // Day 109203527 is the upper end of the range, so one more day must fail, and so must one more
   // month, which is bit 32 in the call below. The flag is cleared before each call so that the
   // check proves this call set it.
   KorvaneDates::addDateIntervalMask(109203527, data128_t{0, 1}, &error);
   EXPECT_TRUE(error);
   error = false;
   KorvaneDates::addDateIntervalMask(109203527, data128_t{0, uint64_t(1) << 32}, &error);
   EXPECT_TRUE(error);
}

TEST_F(KorvaneDatesTest, UnitBoundariesBetweenTimestamps) {
   auto timestamp = [](const char* text) {
      bool isNull = false;
      uint64_t value = KorvaneDates::rvxDateTime(text, isNull);
      // EXPECT fits here because the lambda returns a value; ASSERT contains a bare return and
      // would not compile.
      EXPECT_FALSE(isNull) << text;
      return value;
   };
   auto diff = [&](const char* unit, const char* t1, const char* t2) {
      try {
         // The count is the first timestamp minus the second, so a later first argument gives a
         // positive number. Errors come back as SQLSTATE and message, which lets one table hold
         // counts and refusals.
         return std::to_string(KorvaneDates::dateDiff(RuntimeString::view(unit, static_cast<uint32_t>(std::strlen(unit))), timestamp(t1), timestamp(t2), 0xFFFF));
      } catch (const RuntimeException& error) {
         return toString(error.state) + " " + error.message.original();
      }
   };
   struct Case {
      const char* unit;
      const char* t1;
      const char* t2;
      const char* count;
   };
   // What counts is the boundaries crossed, not the time elapsed: 31 January to 1 February is one
   // month, and 23:59 on 1 February to midnight on 1 March is 28 days although little more than 27
   // have passed. 3 January 2021 is a Sunday, so the 9th is still week 0 and the 17th, fourteen
   // days on, is week 2.
   const Case cases[] = {
      {"month", "2021-02-01 00:00", "2021-01-31 00:00", "1"},
      {"month", "2021-01-31 00:00", "2021-02-01 00:00", "-1"},
      {"year", "2022-01-01 00:00", "2021-12-31 00:00", "1"},
      {"YEARS", "2021-12-31 00:00", "2022-01-01 00:00", "-1"},
      {"qtr", "2021-04-01 00:00", "2021-03-31 00:00", "1"},
      {"day", "2021-03-01 00:00", "2021-02-01 23:59", "28"},
      {"doy", "2021-03-01 00:00", "2021-02-01 23:59", "28"},
      {"week", "2021-01-17 00:00", "2021-01-03 00:00", "2"},
      {"week", "2021-01-09 00:00", "2021-01-03 00:00", "0"},
      // Weeks starting on Monday: a Sunday and the Monday before lie in one week; the next Monday starts another.
      {"week:1", "2021-01-10 00:00", "2021-01-04 00:00", "0"},
      {"week:1", "2021-01-11 00:00", "2021-01-10 00:00", "1"},
      {"hour", "2021-01-01 11:00", "2021-01-01 10:59", "1"},
      // m is the minute in the interval words.
      {"m", "2021-01-01 11:00", "2021-01-01 10:59", "1"},
      {"second", "2021-01-01 11:00", "2021-01-01 10:59", "60"},
      {"ms", "2021-01-01 00:00:01", "2021-01-01 00:00:00", "1000"},
      {"microsecond", "2021-01-01 00:00", "2021-01-01 00:00", "22023 timestamp units '11' not recognized"},
      {"dow:1", "2021-01-01 00:00", "2021-01-01 00:00", "22023 timestamp units '1' not recognized"},
      {"fortnight", "2021-01-01 00:00", "2021-01-01 00:00", "22023 timestamp units '255' not recognized"},
   };
   for (const Case& c : cases) EXPECT_EQ(diff(c.unit, c.t1, c.t2), c.count) << c.unit << " " << c.t1 << " " << c.t2;
}

TEST_F(KorvaneDatesTest, TheMachineLocaleFollowsItsSetting) {
   auto initial = MachineLocale::current();
   ASSERT_TRUE(initial);
   // The tests run under the C locale.
   EXPECT_EQ(initial->am, "AM");
   EXPECT_EQ(initial->pm, "PM");
   // An unknown name is refused and changes nothing.
   try {
      machineLocaleOverride.setAnyValue(std::any(std::string("no_such_locale")));
      ADD_FAILURE() << "an unknown locale was accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22023");
      EXPECT_EQ(error.message.original(), "bad locale name");
   }
   EXPECT_EQ(machineLocaleOverride.get(), "");
   // Holding the initial object through the refused change makes this a comparison of identity:
   // the very same object has to be current still.
   EXPECT_EQ(MachineLocale::current(), initial);
   // The same name again keeps the locale's facets and computes the designators anew.
   machineLocaleOverride.setAnyValue(std::any(std::string()));
   auto again = MachineLocale::current();
   EXPECT_NE(again, initial);
   // A new object with the same facet address shows that the locale was reused and not loaded
   // again.
   EXPECT_EQ(&std::use_facet<std::time_get<char>>(again->locale), &std::use_facet<std::time_get<char>>(initial->locale));
   EXPECT_EQ(again->pm, "PM");
   // The setting was changed directly and not through a ScopedSetting, so it has to be put back by
   // hand for the tests that follow.
   machineLocaleOverride.resetToDefault();
}

TEST_F(KorvaneDatesTest, AnotherMachineLocaleReadsItsOwnMonthNames) {
   const char* german = "de_DE.UTF-8";
   try {
      // The constructor throws when the machine lacks the locale. Probing first turns that into a
      // skipped test, where the setting below would refuse the name with an error.
      std::locale probe(german);
   } catch (const std::runtime_error&) {
      GTEST_SKIP() << "the machine has no German locale (" << german << ") to read its month names with";
   }
   ScopedSetting<std::string> locale(machineLocaleOverride, german);
   EXPECT_EQ(rvxDate("5 Dezember 2020"), "2020-12-05");
   // The names come from the current locale alone: under the German one the English spelling is
   // not recognized, with no fallback to the C locale's names.
   EXPECT_EQ(rvxDate("5 December 2020"), "NULL");
}

}
}
