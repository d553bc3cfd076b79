// Tests of the date/time literal reader: the forms of dates, times and timestamps, the session's date order,
// zones named, abbreviated or written as offsets, the errors of each check and the masked reading.
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/datetime/DateTimeLiteral.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace norda::test {
namespace {

using Mode = TimestampLiteral::Mode;

class DateTimeLiteralTest : public testing::Test {
   protected:
   void SetUp() override { session.setParameter("time_zone", {"UTC"}); }

   std::string timestamp(const std::string& text, bool withZone = false) {
      bool error = false;
      uint64_t value = TimestampLiteral::readTimestamp(text, withZone, Mode::Raise, error);
      char buffer[64];
      return std::string(buffer, DateTimeIO::formatTimestamp(buffer, Type(withZone ? TypeTag::TimestampTZ : TypeTag::Timestamp, false), value));
   }
   std::string time(const std::string& text) {
      bool error = false;
      uint64_t value = TimestampLiteral::readTime(text, Mode::Raise, error);
      char buffer[32];
      return std::string(buffer, DateTimeIO::formatTime(buffer, value));
   }
   // The SQL state and message the reading fails with.
   static std::string failure(const std::function<void()>& reading) {
      try {
         reading();
      } catch (const RuntimeException& error) {
         return toString(error.state) + " " + error.message.original();
      }
      return "no failure";
   }

   ConfigurationSession session;
   TransactionBase transaction{&session};
   CurrentTransaction current{transaction};
};

TEST_F(DateTimeLiteralTest, TimestampForms) {
   struct Case {
      const char* text;
      const char* shown;
   };
   const Case cases[] = {
      {"2000-01-01 12:34:56.789", "2000-01-01 12:34:56.789"},
      {"2020-01-31", "2020-01-31 00:00:00"},
      {"  2020-01-31T10:20:30  ", "2020-01-31 10:20:30"},
      {"20200131", "2020-01-31 00:00:00"},
      {"2020-01-31 102030", "2020-01-31 10:20:30"},
      {"Jan 5 2021 3:04 pm", "2021-01-05 15:04:00"},
      {"5 January 2021", "2021-01-05 00:00:00"},
      {"01/02/2020", "2020-01-02 00:00:00"},
      {"2020-045", "2020-02-14 00:00:00"},
      {"10:15", "1900-01-01 10:15:00"},
      {"2000-01-01 BC", "2000-01-01 00:00:00 BC"},
      {"1-1-1 00:00:00.5", "2001-01-01 00:00:00.5"},
      {"2020-01-01 12:00:00.1234567", "2020-01-01 12:00:00.123457"},
      // A zone written in a plain timestamp is ignored.
      {"2020-06-01 12:00+05:30", "2020-06-01 12:00:00"},
   };
   for (const Case& c : cases) EXPECT_EQ(timestamp(c.text), c.shown) << c.text;
}

TEST_F(DateTimeLiteralTest, TheSessionsDateOrderAndStyle) {
   session.setParameter("date_style", {"DMY"});
   EXPECT_EQ(timestamp("01/02/2020"), "2020-02-01 00:00:00");
   // Lenient: a long number is the year wherever it stands, and a year written first is followed by the month.
   EXPECT_EQ(timestamp("2020/01/02"), "2020-01-02 00:00:00");
   EXPECT_EQ(timestamp("2020.1.2 10:20"), "2020-01-02 10:20:00");
   EXPECT_EQ(timestamp("02/01 2020"), "2020-01-02 00:00:00");
   // Year-month-day with hyphens is ISO 8601 under every order.
   EXPECT_EQ(timestamp("2020-01-02"), "2020-01-02 00:00:00");
   EXPECT_EQ(timestamp("2020-01-02T10:20 BC"), "2020-01-02 10:20:00 BC");
   // Blanks before a short year leave it to the date order.
   EXPECT_EQ(timestamp("  01-02-03"), "2003-02-01 00:00:00");
   session.setParameter("date_style", {"YMD"});
   EXPECT_EQ(timestamp("03 15 2020"), "2020-03-15 00:00:00");
   // A short number beside a month name is the day once a long year comes.
   EXPECT_EQ(timestamp("Jan 8 1999"), "1999-01-08 00:00:00");
   EXPECT_EQ(timestamp("8 Jan 1999"), "1999-01-08 00:00:00");
   session.setParameter("date_style_lenient", {"off"});
   session.setParameter("date_style", {"MDY"});
   EXPECT_EQ(timestamp("01/02/2020"), "2020-01-02 00:00:00");
   // Two-digit years widen by the threshold (70).
   EXPECT_EQ(timestamp("01/02/69"), "2069-01-02 00:00:00");
   EXPECT_EQ(timestamp("01/02/70"), "1970-01-02 00:00:00");
}

// Month and era names are those of the session's lc_time; two-digit years, in every form, widen by the
// session's threshold.
TEST_F(DateTimeLiteralTest, TheSessionsLocaleAndThreshold) {
   session.setParameter("lc_time", {"de_DE"});
   EXPECT_EQ(timestamp("15 März 2024"), "2024-03-15 00:00:00");
   EXPECT_EQ(timestamp("15-MÄRZ-2024"), "2024-03-15 00:00:00");
   session.setParameter("two_digit_year_threshold", {"50"});
   EXPECT_EQ(timestamp("01/02/60"), "1960-01-02 00:00:00");
   EXPECT_EQ(timestamp("490102"), "2049-01-02 00:00:00");
   // Not the years before Christ.
   EXPECT_EQ(timestamp("01/02/60 BC"), "0060-01-02 00:00:00 BC");
}

TEST_F(DateTimeLiteralTest, TimestampsWithTimeZone) {
   struct Case {
      const char* zone;
      const char* text;
      const char* shown;
   };
   const Case cases[] = {
      {"UTC", "2020-01-31T10:20:30Z", "2020-01-31 10:20:30+00"},
      {"UTC", "2020-06-01 12:00+05:30", "2020-06-01 06:30:00+00"},
      {"UTC", "2020-06-01 12:00 -0230", "2020-06-01 14:30:00+00"},
      // Offsets of up to 15 hours, as the zones of the Pacific write them.
      {"UTC", "2020-06-01 12:00 +14:00", "2020-05-31 22:00:00+00"},
      {"UTC", "2024-01-15 12:00 EST", "2024-01-15 17:00:00+00"},
      {"UTC", "2024-01-15 12:00 est DST", "2024-01-15 16:00:00+00"},
      {"UTC", "2020-06-01 12:00 America/New_York", "2020-06-01 16:00:00+00"},
      // A local time that the jump to daylight time skips is read in the offset before the jump.
      {"Europe/Berlin", "2021-03-28 02:30", "2021-03-28 03:30:00+02"},
      {"Europe/Berlin", "2021-01-10 08:00", "2021-01-10 08:00:00+01"},
      {"Asia/Kolkata", "2021-01-10 08:00", "2021-01-10 08:00:00+05:30"},
      {"America/New_York", "2021-07-01 12:00 UTC", "2021-07-01 08:00:00-04"},
      // An offset joined to the digits of the date or time, and offsets up to 15:59 either way.
      {"UTC", "2024-03-15+05", "2024-03-14 19:00:00+00"},
      {"UTC", "2024-03-15 040506+0730", "2024-03-14 20:35:06+00"},
      {"UTC", "2020-06-01 12:00 -15:59", "2020-06-02 03:59:00+00"},
      // Zone names with digits and signs are whole words.
      {"UTC", "2024-03-15 12:00 PST8PDT", "2024-03-15 19:00:00+00"},
      {"UTC", "2024-03-15 12:00 Etc/GMT+5", "2024-03-15 17:00:00+00"},
      {"UTC", "2024-03-15 12:00 GMT-3", "2024-03-15 09:00:00+00"},
   };
   for (const Case& c : cases) {
      session.setParameter("time_zone", {c.zone});
      EXPECT_EQ(timestamp(c.text, true), c.shown) << c.zone << " " << c.text;
   }
}

// Forms this reader takes that PostgreSQL refuses; the query tests compare the others.
TEST_F(DateTimeLiteralTest, FormsBeyondPostgres) {
   struct Case {
      const char* order;
      const char* text;
      const char* shown;
   };
   const Case cases[] = {
      // A third colon, like a point, starts the fraction; parts may be left empty.
      {"MDY", "2024-03-15 12:34:56:78", "2024-03-15 12:34:56.78"},
      {"MDY", "2024-03-15 12:34::", "2024-03-15 12:34:00"},
      // After a complete date: ss.f, and an hour after the T marker.
      {"MDY", "2024-03-15 12.5", "2024-03-15 00:00:12.5"},
      {"MDY", "2024-03-15T12", "2024-03-15 12:00:00"},
      // An hour with its zone's offset, which a plain timestamp drops.
      {"MDY", "2024-03-15 16-05", "2024-03-15 16:00:00"},
      // A month name moves the number that took the month on: to the day, and that day's number to the year.
      {"MDY", "5 15 March", "2015-03-05 00:00:00"},
      {"DMY", "March 3 15", "2015-03-03 00:00:00"},
      // Lenient YMD: a short number first is a provisional year until a long one comes.
      {"YMD", "03 15 2020", "2020-03-15 00:00:00"},
      {"MDY", "15. March 2024", "2024-03-15 00:00:00"},
      {"MDY", "12:00 a.m. Jan 5 2024", "2024-01-05 00:00:00"},
      {"MDY", "-2024-03-15", "2025-03-15 00:00:00 BC"},
   };
   for (const Case& c : cases) {
      session.setParameter("date_style", {c.order});
      EXPECT_EQ(timestamp(c.text), c.shown) << c.order << " " << c.text;
   }
   EXPECT_EQ(timestamp("2024-03-15 16-05", true), "2024-03-15 21:00:00+00");
   // "current" is "now".
   EXPECT_EQ(timestamp("current", true), timestamp("now", true));
   // The strict style assigns numbers by position, and a month name to a set month fails.
   session.setParameter("date_style_lenient", {"off"});
   session.setParameter("date_style", {"DMY"});
   EXPECT_EQ(failure([] { bool e = false; TimestampLiteral::readDate("March 3 15", Mode::Raise, e); }),
             "22P02 invalid timestamp literal: Duplicate timestamp field");
   // A leading minus makes the year negative: -4 is 5 BC.
   session.setParameter("date_style", {"YMD"});
   EXPECT_EQ(timestamp("-4 3 15"), "0005-03-15 00:00:00 BC");
}

TEST_F(DateTimeLiteralTest, TimesOfDay) {
   struct Case {
      const char* text;
      const char* shown;
   };
   const Case cases[] = {
      {"12:30 PM", "12:30:00"}, {"12:30 AM", "00:30:00"}, {"1:05 pm", "13:05:00"},      {"24:00:00", "24:00:00"},
      {"23:59:59.5", "23:59:59.5"}, {"2020-01-01 04:05:06", "04:05:06"}, {"04:05:06.000010", "04:05:06.00001"},
      // Six digits of a time of day are hhmmss, with or without an offset joined to them.
      {"040506", "04:05:06"}, {"040506-08", "04:05:06"}, {"040506+0730", "04:05:06"}, {"040506+07:30:00", "04:05:06"},
      {"040506.5", "04:05:06.5"}, {"0405", "04:05:00"},
      // A time of day may begin with the ISO 8601 marker, joined to it or not.
      {"T12:34", "12:34:00"}, {"t1234", "12:34:00"}, {"T 12:34", "12:34:00"},
   };
   for (const Case& c : cases) EXPECT_EQ(time(c.text), c.shown) << c.text;
}

TEST_F(DateTimeLiteralTest, DatesAndTheirLimits) {
   bool error = false;
   EXPECT_EQ(TimestampLiteral::readDate("2000-01-01", Mode::Raise, error), 2451545u);
   EXPECT_EQ(TimestampLiteral::readDate("4713-01-01 BC", Mode::Raise, error), 38u);
   EXPECT_EQ(TimestampLiteral::readDate("294276-12-31", Mode::Raise, error), 109203527u);
   EXPECT_EQ(TimestampLiteral::readDate("0001-01-01 BC", Mode::Raise, error), 1721060u);
   EXPECT_EQ(TimestampLiteral::readDate("2024-02-29 13:00", Mode::Raise, error), 2460370u);
   EXPECT_FALSE(error);
}

// The day of a date counted from 2000-01-01 (day 2451545) one year and one month at a time.
int64_t countedDay(int64_t year, unsigned month, unsigned day) {
   auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
   const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   int64_t number = 2451545;
   for (int64_t y = 2000; y < year; ++y) number += leap(y) ? 366 : 365;
   for (int64_t y = year; y < 2000; ++y) number -= leap(y) ? 366 : 365;
   for (unsigned m = 1; m < month; ++m) number += lengths[m - 1] + (m == 2 && leap(year) ? 1 : 0);
   return number + day - 1;
}

// Every day of years around the calendar's corners written YYYY-MM-DD, in each mode and date order, against a
// plain count; and texts of that width that are no valid date read as the general reading (led by a blank,
// which it skips) reads them.
TEST_F(DateTimeLiteralTest, IsoDatesOfTenBytes) {
   const unsigned lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   for (const char* order : {"MDY", "DMY", "YMD"}) {
      session.setParameter("date_style", {order});
      for (int64_t year : {1, 4, 100, 1582, 1600, 1700, 1900, 1970, 1992, 1998, 2000, 2024, 9999}) {
         for (unsigned month = 1; month <= 12; ++month) {
            for (unsigned day = 1; day <= lengths[month - 1]; ++day) {
               bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
               if (month == 2 && day == 29 && !leap) continue;
               char text[48];
               std::snprintf(text, sizeof(text), "%04lld-%02u-%02u", static_cast<long long>(year), month, day);
               for (Mode mode : {Mode::Raise, Mode::Mask, Mode::KnownSafe}) {
                  bool error = false;
                  ASSERT_EQ(TimestampLiteral::readDate(text, mode, error), countedDay(year, month, day)) << text << " " << order;
                  ASSERT_FALSE(error) << text;
               }
            }
         }
      }
   }
   session.setParameter("date_style", {"MDY"});
   const char* others[] = {"1996-02-30", "1997-02-29", "1900-02-29", "1996-13-01", "1996-00-10", "1996-04-31", "1996-01-00",
                           "0000-01-01", "1996-1-013", "1996/01/13", "1996-0113-", "1996-01-1a", "+996-01-13", "1996-01-13 ",
                           "1996-01-1:", "1996-01-1/", "1996-/1-13", "1996-01-\xB1" "1"};
   for (const char* text : others) {
      for (Mode mode : {Mode::Raise, Mode::Mask, Mode::KnownSafe}) {
         const std::string led = std::string(" ") + text;
         auto read = [&](const std::string& literal) {
            bool error = false;
            std::string outcome;
            try {
               outcome = std::to_string(TimestampLiteral::readDate(literal, mode, error));
            } catch (const RuntimeException& e) {
               outcome = toString(e.state);
            }
            return outcome + (error ? " error" : "");
         };
         EXPECT_EQ(read(text), read(led)) << text << " mode " << static_cast<int>(mode);
      }
   }
   // A masked reading that failed before stays failed.
   bool error = true;
   EXPECT_EQ(TimestampLiteral::readDate("1996-01-13", Mode::Mask, error), 0u);
   EXPECT_TRUE(error);
}

// Eras, two-digit years by the threshold, the ends of the range, days of the year, and the forms the date order
// reads, as day numbers.
TEST_F(DateTimeLiteralTest, DateChecksTurnEachFormIntoItsDay) {
   struct Case {
      const char* order;
      const char* threshold;
      const char* text;
      int64_t day;
   };
   const int64_t march15 = DateTimeRuntime::dateToDay(2024, 3, 15);
   const Case cases[] = {
      {"MDY", "70", "2024-02-29", 2460370},
      {"MDY", "70", "0000-01-01", 1721060},
      {"MDY", "70", "0001-01-01 BC", 1721060},
      {"MDY", "70", "0000-01-01 BC", 1721060},
      {"MDY", "70", "-0001-12-31", 1721059},
      {"MDY", "70", "1/2/3", DateTimeRuntime::dateToDay(2003, 1, 2)},
      {"MDY", "70", "1/2/69", DateTimeRuntime::dateToDay(2069, 1, 2)},
      {"MDY", "70", "1/2/70", DateTimeRuntime::dateToDay(1970, 1, 2)},
      {"MDY", "70", "1/2/100", DateTimeRuntime::dateToDay(100, 1, 2)},
      {"MDY", "0", "1/2/3", DateTimeRuntime::dateToDay(1903, 1, 2)},
      {"MDY", "70", "1/2/3 BC", DateTimeRuntime::dateToDay(-2, 1, 2)},
      {"MDY", "70", "4713-01-01 BC", 38},
      {"MDY", "70", "294276-12-31", 109203527},
      {"MDY", "70", "2023.366", DateTimeRuntime::dateToDay(2024, 1, 1)},
      {"MDY", "70", "2024-3-5", DateTimeRuntime::dateToDay(2024, 3, 5)},
      {"MDY", "70", "02024-03-15", march15},
      {"MDY", "70", "2024- 03-15", march15},
      {"MDY", "70", "024-03-15", DateTimeRuntime::dateToDay(24, 3, 15)},
      {"MDY", "70", "  024-03-15", DateTimeRuntime::dateToDay(24, 3, 15)},
      // Blanks do not lengthen a two-digit year: 24 is no month under MDY.
      {"MDY", "70", " 24-03-15", -1},
      {"MDY", "70", " 01-02-03", DateTimeRuntime::dateToDay(2003, 1, 2)},
      {"MDY", "70", "03/15/2024", march15},
      {"MDY", "70", "15 March 2024", march15},
      {"MDY", "70", "March 15, 2024", march15},
      {"MDY", "70", "Mar-15-2024", march15},
      {"MDY", "70", "2024.03.15", march15},
      {"MDY", "70", "2024-075", march15},
      {"MDY", "70", "2024 075", march15},
      {"MDY", "70", "5 15 March", DateTimeRuntime::dateToDay(2015, 3, 5)},
      {"DMY", "70", "March 3 15", DateTimeRuntime::dateToDay(2015, 3, 3)},
      {"YMD", "70", "12345678", -1},
      {"MDY", "70", "J2451545", 2451545},
      {"MDY", "70", "julian 2451545", 2451545},
      {"MDY", "70", "-2024-03-15", DateTimeRuntime::dateToDay(-2024, 3, 15)},
      {"MDY", "70", "2024-03-15 23:59:59-12", march15},
   };
   for (const Case& c : cases) {
      session.setParameter("date_style", {c.order});
      session.setParameter("two_digit_year_threshold", {c.threshold});
      bool error = false;
      const int64_t day = TimestampLiteral::readDate(c.text, Mode::Mask, error);
      EXPECT_EQ(error ? -1 : day, c.day) << c.text << " " << c.order;
   }
}

TEST_F(DateTimeLiteralTest, IsoTextsReadInOnePassAsTheTokensReadThem) {
   // A trailing blank makes the reader take the rest of the text after the date as tokens: the one-pass reading
   // of complete ISO dates and timestamps gives the same record, and the same refusal, as the tokens give.
   auto same = [](const TimestampLiteral& a, const TimestampLiteral& b) {
      return a.fieldMask == b.fieldMask && a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.microsecond == b.microsecond && a.zoneOffset == b.zoneOffset && a.twoDigitFraction == b.twoDigitFraction &&
         a.twoDigitYear == b.twoDigitYear;
   };
   auto compare = [&](const std::string& text, const char* order) {
      const std::string blank = text + " ";
      TimestampLiteral onePass, tokens;
      bool onePassError = false, tokensError = false;
      const char* position = text.data();
      TimestampLiteral::parseMask(onePass, position, text.data() + text.size(), onePassError);
      const char* blankPosition = blank.data();
      TimestampLiteral::parseMask(tokens, blankPosition, blank.data() + blank.size(), tokensError);
      EXPECT_EQ(position, text.data() + text.size()) << text << " " << order;
      EXPECT_EQ(blankPosition, blank.data()) << text << " " << order;
      EXPECT_EQ(onePassError, tokensError) << text << " " << order;
      EXPECT_TRUE(same(onePass, tokens)) << text << " " << order;
      bool onePassTimeError = onePassError, tokensTimeError = tokensError;
      uint32_t day = onePass.toDateMask(text.data(), static_cast<uint32_t>(text.size()), onePassError);
      EXPECT_EQ(day, tokens.toDateMask(blank.data(), static_cast<uint32_t>(blank.size()), tokensError)) << text << " " << order;
      EXPECT_EQ(onePassError, tokensError) << text << " " << order;
      uint64_t time = onePass.toTime(TimestampLiteral::Mode::Mask, onePassTimeError);
      EXPECT_EQ(time, tokens.toTime(TimestampLiteral::Mode::Mask, tokensTimeError)) << text << " " << order;
      EXPECT_EQ(onePassTimeError, tokensTimeError) << text << " " << order;
   };
   const char* timestamps[] = {"2024-03-15 12:34", "2024-03-15T12:34:56", "2024-03-15t1:2:3", "2024-03-15 12:34:56.5", "2024-03-15 12:34:56.123456",
                               "2024-03-15T12:34:56.12+05:30", "2024-03-15 12:34:56-08", "2024-03-15 12:34:56+0530", "2024-03-15 12:34:56+530",
                               "2024-03-15 12:34:56+12:59:59", "2024-03-15T12:34:56Z", "2024-03-15 12", "02024-03-15 24:00:00", "  024-03-15 12:34",
                               "2024-3-5 7:08:09.000001-15:59", "2024-13-45 99:99:99", "12:34", "12:34:56.789", "1:2:3", "24:00:00",
                               " 12:34:56+05:30", "12:00Z", "99:99", "12:00:00-0330"};
   for (const char* order : {"MDY", "DMY", "YMD", "YDM", "MDY strict", "DMY strict", "YMD strict", "YDM strict"}) {
      std::string style(order);
      session.setParameter("date_style_lenient", {style.ends_with(" strict") ? "off" : "on"});
      session.setParameter("date_style", {style.substr(0, 3)});
      // Every day number 0 to 32 of every month of years at the edges of the leap rules.
      for (unsigned year : {1u, 4u, 100u, 1900u, 1995u, 2000u, 2024u, 9999u})
         for (unsigned month = 0; month <= 13; ++month)
            for (unsigned day = 0; day <= 32; ++day) {
               char text[16];
               std::snprintf(text, sizeof(text), "%04u-%02u-%02u", year, month, day);
               compare(text, order);
            }
      for (const char* text : timestamps) compare(text, order);
   }
}

TEST_F(DateTimeLiteralTest, TextsOutsideTheOnePassFormsAreReadAsTokens) {
   // Each of these starts as an ISO date or time of day but goes on in a form that only the tokens read.
   for (const char* text : {"2024-03-15 1234", "2024-03-15 12:34:56.1234567", "2024-03-15 12:34 EST", "2024-03-15 12:34:56 +05", "2024-03-15T",
                            "2024-03-15 12:34:56+16", "2024-03-15 12:34:5x", "12:34.5", "12", "123:00", "10:00 PM", "T10:00"}) {
      TimestampLiteral literal;
      const char* position = text;
      bool error = false;
      TimestampLiteral::parseMask(literal, position, text + std::strlen(text), error);
      EXPECT_EQ(position, text) << text;
   }
   // The tokens round a seventh fraction digit and read minutes, seconds and a fraction in m:s.f.
   EXPECT_EQ(timestamp("2024-03-15 12:34:56.1234567"), "2024-03-15 12:34:56.123457");
   EXPECT_EQ(time("12:34.5"), "00:12:34.5");
}

TEST_F(DateTimeLiteralTest, EachCheckFailsWithItsMessage) {
   auto date = [](const char* text) { return [text] { bool e = false; TimestampLiteral::readDate(text, Mode::Raise, e); }; };
   auto time = [](const char* text) { return [text] { bool e = false; TimestampLiteral::readTime(text, Mode::Raise, e); }; };
   auto stamp = [](const char* text) { return [text] { bool e = false; TimestampLiteral::readTimestamp(text, true, Mode::Raise, e); }; };
   struct Case {
      std::function<void()> reading;
      const char* message;
   };
   const Case cases[] = {
      {date("2023-02-29"), "22P02 invalid timestamp literal '2023-02-29': Overflowing Date Unit. Parsed with lenient date style MDY."},
      {date("2023-13-01"), "22P02 invalid timestamp literal '2023-13-01': Overflowing Date Unit. Parsed with lenient date style MDY."},
      {date("294277-01-01"), "22008 date out of range: \"294277-01-01\""},
      {date("4714-01-01 BC"), "22008 date out of range: \"4714-01-01 BC\""},
      {date("12:00"), "22P02 invalid timestamp literal '12:00': Found no date fields"},
      {date("2020 2021"), "22P02 Encountered 2 years in timestamp literal '2021'"},
      {date("jan feb 2020"), "22P02 encountered two text months in timestamp literal"},
      {date("Monday 2020-01-06"), "22P02 Week day name 'Monday' not supported in timestamp literal 'Monday 2020-01-06'"},
      {date("2020-01-01 99999999999"), "22P02 invalid integer in timestamp literal '99999999999'"},
      {time("24:00:01"), "22P02 invalid timestamp literal: Overflow of time component"},
      {time("12:60"), "22P02 invalid timestamp literal: Overflow of time component"},
      {time("13:00 PM"), "22P02 invalid timestamp literal: Hour with am/pm overflow."},
      {time("2020-01-01"), "22P02 invalid timestamp literal: Found no time fields"},
      {stamp("x"), "22P02 Invalid string token in timestamp literal 'x'"},
      // Words longer than any keyword or zone name.
      {stamp("2024-03-15 12:00 Supercalifragilistic"), "22P02 Invalid string token in timestamp literal 'Supercalifragilistic'"},
      {stamp("2024-03-15 12:00 Mars/OlympusMonsBaseCampNumberTwelveOfTheOuterRingEast"),
       "22P02 Invalid timezone name in timestamp literal 'Mars/OlympusMonsBaseCampNumberTwelveOfTheOuterRingEast'"},
      {stamp("2024-03-15 12:00 OlympusMonsBaseCampNumberTwelveOfTheOuterRingEastOfTheCrater5"),
       "22P02 Invalid string token in timestamp literal 'OlympusMonsBaseCampNumberTwelveOfTheOuterRingEastOfTheCrater'"},
      {stamp("2020-01-01 12:00 Mars/Base"), "22P02 Invalid timezone name in timestamp literal 'Mars/Base'"},
      {stamp("2020-01-01 12:00 +16:00"), "22P02 invalid timezone in timestamp literal '+16:00'"},
      {stamp("2020-01-01 12:00 +05:7"), "22P02 invalid minutes in timezone in timestamp literal '+05:7'"},
      {stamp("2024-03-15 T"), "22P02 Error while parsing iso-time in timestamp literal '2024-03-15 T'"},
      {stamp("March T 12:00"), "22P02 Error while parsing iso-time in timestamp literal 'March T 12:00'"},
      {stamp("2024-03-15 today"), "22P02 invalid timestamp literal: Duplicate timestamp field"},
      {stamp("now 12:00"), "22P02 invalid timestamp literal: Duplicate timestamp field"},
      {stamp("invalid"), "22P02 Encountered unknown special date token in timestamp literal 'invalid'"},
      {date("J37"), "22008 date out of range: \"J37\""},
      {date("J"), "22P02 Invalid integer in timestamp literal ''"},
      // Any 32-bit day number is read as a date, which the date check refuses with its year past the calendar.
      {date("J109203528"), "22008 date out of range: \"J109203528\""},
      {stamp("J4294967295.5"), "22008 timestamp out of range: \"J4294967295.5\""},
      {date("J4294967296"), "22P02 Invalid integer in timestamp literal '4294967296'"},
      // Only a time without any date field falls on 1900-01-01; part of a date is not dropped for it.
      {stamp("March 2024 12:34"), "22P02 invalid timestamp literal 'March 2024 12:34': Found no date fields"},
      {stamp("2024-03 12:34"), "22P02 invalid timestamp literal '2024-03 12:34': Found no date fields"},
      {stamp("15 12:34"), "22P02 invalid timestamp literal '15 12:34': Found no date fields"},
      // In a timestamp the ISO 8601 marker follows the whole date.
      {stamp("T12:34"), "22P02 Error while parsing iso-time in timestamp literal 'T12:34'"},
      {stamp("2024-03T12:34"), "22P02 Error while parsing iso-time in timestamp literal '2024-03T12:34'"},
      {stamp("March 15T12:34 2024"), "22P02 Error while parsing iso-time in timestamp literal 'March 15T12:34 2024'"},
      {stamp(""), "22P02 invalid timestamp literal: Found neither date nor time fields"},
      {stamp("2020-01-01 12:00 12:00"), "22P02 invalid timestamp literal: Duplicate timestamp field"},
      {stamp("(2024)"), "22P02 cannot tokenize timestamp literal due to invalid format: '(2024)'"},
      {stamp("."), "22P02 cannot tokenize timestamp literal due to invalid format: '.'"},
      {stamp("2024-03-15 12:00 UTC+5"), "22P02 cannot tokenize timestamp literal due to invalid format: '2024-03-15 12:00 UTC+5'"},
      {date("15-Foo-2024"), "22P02 Invalid month in timestamp literal 'Foo'"},
      {date("Fri-15-2024"), "22P02 Invalid month in timestamp literal 'Fri'"},
      {date("2024 -03-15"), "22P02 Encountered 2 years in timestamp literal '-03'"},
      {stamp("2024-03-15 AD BC"), "22P02 invalid timestamp literal: Duplicate timestamp field"},
      {stamp("2024-03-15 y2024"), "22P02 invalid timestamp literal: Duplicate timestamp field"},
      {stamp("y2024 ms3"), "22P02 Unexpected dateunit in timestamp literal '3'"},
      {stamp("2024-03-15 h1.5"), "22P02 Unexpected dateunit in timestamp literal '1.5'"},
      {stamp("2024-03-15 h10:30"), "22P02 Unexpected time token in timestamp literal '10:30'"},
      {stamp("y2024 d15-03"), "22P02 Invalid tail string in timestamp literal '-03'"},
      {stamp("y99999999999"), "22P02 Invalid integer in timestamp literal '99999999999'"},
      {stamp("2024-03-15 12:00 timezone"), "22P02 Invalid timezone name in timestamp literal 'timezone'"},
      {stamp("20240315T12345"), "22P02 Failed to parse time in timestamp literal '20240315T12345'"},
      {stamp("2024-03-15 12:00 +5:30:1"), "22P02 invalid seconds in timezone in timestamp literal '+5:30:1'"},
      {stamp("2024-03-15 12:00 +0530:00"), "22P02 invalid timezone in timestamp literal '+0530:00'"},
      {stamp("2024-03-15 12:00 +"), "22P02 empty timezone in timestamp literal '+'"},
      {stamp("2024-03-15+"), "22P02 empty timezone in timestamp literal '+'"},
      {stamp("2024-03-15+16"), "22P02 invalid timezone in timestamp literal '+16'"},
      {stamp("2024-03-15+05 (1)"), "22P02 cannot tokenize timestamp literal due to invalid format: '2024-03-15+05 (1)'"},
      {stamp("2024-03-15 12:00 UTC+05 +05"), "22P02 cannot tokenize timestamp literal due to invalid format: '2024-03-15 12:00 UTC+05 +05'"},
      {stamp("99999999999:00"), "22P02 unexpected EOF during hour parsing in timestamp literal '99999999999:00'"},
      {stamp("12:99999999999"), "22P02 invalid minute in timestamp literal '12:99999999999'"},
      {stamp("12:00:99999999999"), "22P02 invalid second in timestamp literal '12:00:99999999999'"},
      {date("2024-03-15 1234567"), "22P02 Cannot interpret token '1234567' in timestamp literal"},
      {stamp("2024-03-15 10:00:00.5 16-05"), "22P02 Encountered timezone without time in timestamp literal '16-05'"},
      {stamp("2024-03-15 16/05"), "22P02 Missing '-' in timestamp literal '16/05'"},
      {date("12345678901"), "22P02 Cannot interpret token '12345678901' in timestamp literal"},
      {stamp("294276-12-31 23:59:59.9999999"), "22008 timestamp out of range"},
      {stamp("294277-01-01 00:00"), "22008 timestamp out of range: \"294277-01-01 00:00\""},
      {stamp("4713-01-01 00:00 BC +01"), "22008 timestamp out of range"},
   };
   for (const Case& c : cases) EXPECT_EQ(failure(c.reading), c.message);
}

// The three date inputs of generated code: one text, read and checked by each error policy. A text longer than
// the inline bytes of a string is read the same.
TEST_F(DateTimeLiteralTest, TheDateInputsOfEachErrorPolicy) {
   const Type date(TypeTag::Date, false);
   auto text = [](const char* value) { return RuntimeString::view(value, static_cast<uint32_t>(std::strlen(value))); };
   for (const char* valid : {"2024-03-15", "  2024-03-15 12:00:00+05  ", "March 15, 2024"}) {
      bool failed = false;
      EXPECT_EQ(DateTimeCalls::inputDate(nullptr, date, text(valid)), 2460385u) << valid;
      EXPECT_EQ(DateTimeCalls::inputDateMask(nullptr, date, text(valid), failed), 2460385u) << valid;
      EXPECT_FALSE(failed) << valid;
      EXPECT_EQ(DateTimeCalls::inputDateKnownSafe(nullptr, date, text(valid)), 2460385u) << valid;
   }
   EXPECT_EQ(failure([&] { DateTimeCalls::inputDate(nullptr, date, text("2023-02-29")); }),
             "22P02 invalid timestamp literal '2023-02-29': Overflowing Date Unit. Parsed with lenient date style MDY.");
   bool failed = false;
   EXPECT_EQ(DateTimeCalls::inputDateMask(nullptr, date, text("2023-02-29"), failed), 0u);
   EXPECT_TRUE(failed);
   // Unchecked, a day past the end of its month runs on into the next month.
   EXPECT_EQ(DateTimeCalls::inputDateKnownSafe(nullptr, date, text("2023-02-29")), static_cast<uint32_t>(DateTimeRuntime::dateToDay(2023, 3, 1)));
}

TEST_F(DateTimeLiteralTest, TheMaskedReadingSetsItsFlagAndReturnsZero) {
   for (const char* text : {"2023-02-29", "x", "13:00 PM", "2020 2021", "294276-12-31 23:59:59.9999999", "(2024)", "2024-03-15 UTC+5",
                            "y2024 ms3", "15-Foo-2024", "2024-03-15 h10:30", "2024-03-15+16", "2024-03-15+05 (", "12:00 +", "2024-03-15+"}) {
      bool error = false;
      EXPECT_EQ(TimestampLiteral::readTimestamp(text, false, Mode::Mask, error), 0u) << text;
      EXPECT_TRUE(error) << text;
   }
   // Unchecked reading raises nothing and comes to the end of text it would refuse.
   for (const char* text : {"(2024-03-15)", "2024-03-15 12:00 UTC+5", "y2024 ms3 d15-03", "15-Foo-2024 h10:30", "2024-03-15 10:00:00 16/05",
                            "2024-03-15+16 (", "12:00 +"}) {
      bool unused = false;
      EXPECT_EQ(failure([&] { TimestampLiteral::readTimestamp(text, false, Mode::KnownSafe, unused); }), "no failure") << text;
   }
   // Out of range after the zone's offset is taken away: the flag, not an error.
   bool outside = false;
   EXPECT_EQ(TimestampLiteral::readTimestamp("4713-01-01 00:00 BC +01", true, Mode::Mask, outside), 0u);
   EXPECT_TRUE(outside);
   // A flag already set stays set and the value is not converted.
   bool error = true;
   EXPECT_EQ(TimestampLiteral::readTime("12:00", Mode::Mask, error), 0u);
   EXPECT_TRUE(error);
   error = false;
   EXPECT_EQ(TimestampLiteral::readTime("12:00", Mode::Mask, error), 12 * 3600000000ull);
   EXPECT_FALSE(error);
}

}
}
