// Tests of the extract engine's date, timestamp and time texts and of its calendar, the latter against a walk
// through the calendar one day at a time.
#include "rts/rvx/data/DateText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda::rvx {
namespace {

// The text is passed as a range of two pointers. The result tells whether it was accepted, and the
// day comes back through the reference.
bool date(const std::string& text, uint32_t& day) { return textToDate(text.data(), text.data() + text.size(), defaultConversionOptions(), day); }
bool timestamp(const std::string& text, int64_t& ticks) {
   return textToTimestamp(text.data(), text.data() + text.size(), defaultConversionOptions(), ticks);
}
bool time(const std::string& text, int64_t& ticks) { return textToTime(text.data(), text.data() + text.size(), defaultConversionOptions(), ticks); }

// Day + 1 is the Julian Day Number: 1900-01-01 is JDN 2415021, 1582-10-15 JDN 2299161, and the Julian
// calendar's 1582-10-04 the day before it.
TEST(RvxDateText, TheCalendarChangesOnTheDayOfTheReform) {
   EXPECT_EQ(makeDay(1900, 1, 1), 2415020);
   EXPECT_EQ(makeDay(1582, 10, 15), 2299160);
   EXPECT_EQ(makeDay(1582, 10, 4), 2299159);
   // February 29 lies between the two days, hence 2. A common year gives 1.
   EXPECT_EQ(makeDay(2000, 3, 1) - makeDay(2000, 2, 28), 2);
   // Julian 1500 is a leap year, Gregorian 1900 is not.
   EXPECT_EQ(makeDay(1500, 3, 1) - makeDay(1500, 2, 28), 2);
   EXPECT_EQ(makeDay(1900, 3, 1) - makeDay(1900, 2, 28), 1);
}

TEST(RvxDateText, EveryDayFollowsTheDayBefore) {
   static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   // Only the first day is taken from makeDay. From there the walk counts by one, so a wrong month
   // length or leap year shows at the first day after it.
   int64_t expected = makeDay(1, 1, 1);
   for (int year = 1; year <= 2100; ++year)
      for (int month = 1; month <= 12; ++month) {
         // Julian years are leap every fourth year, Gregorian ones leave out the centuries not
         // divisible by 400. The rule may switch at a year boundary although the reform fell in
         // October, because 1582 is no leap year under either.
         bool leap = year < 1583 ? year % 4 == 0 : (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
         int days = month == 2 && leap ? 29 : monthDays[month - 1];
         for (int day = 1; day <= days; ++day) {
            // The ten days from October 5 to 14 do not exist. They are skipped without advancing
            // the count, so October 15 gets the number right after October 4.
            if (year == 1582 && month == 10 && day > 4 && day < 15) continue;
            ASSERT_EQ(makeDay(year, month, day), expected) << year << "-" << month << "-" << day;
            ++expected;
         }
      }
}

TEST(RvxDateText, DatesAreWholeTextsOfDaysThatExist) {
   struct Case {
      const char* text;
      bool accepted;
      int64_t day;
   };
   // Blanks around the date and one-digit months and days are accepted, other trailing text is
   // not. 1500-02-29 exists because the Julian calendar still applies, 1900-02-29 does not, and
   // 1582-10-10 lies in the days the reform dropped. Year 0 and a five-digit year are refused.
   const Case cases[] = {
      {"2024-03-15", true, makeDay(2024, 3, 15)},
      {"  2024-3-5 \t", true, makeDay(2024, 3, 5)},
      {"1-01-01", true, makeDay(1, 1, 1)},
      {"1500-02-29", true, makeDay(1500, 2, 29)},
      {"NuLl", true, nullDay},
      {"2023-02-29", false, 0},
      {"1900-02-29", false, 0},
      {"1582-10-10", false, 0},
      {"2024-13-01", false, 0},
      {"0-01-01", false, 0},
      {"12024-01-01", false, 0},
      {"2024-03-15x", false, 0},
      {"2024/03/15", false, 0},
      {"2024-03-15 10:00", false, 0},
      {"nul", false, 0},
      {"", false, 0},
   };
   for (const Case& c : cases) {
      uint32_t day = 7;
      EXPECT_EQ(date(c.text, day), c.accepted) << c.text;
      if (c.accepted) {
         EXPECT_EQ(day, static_cast<uint32_t>(c.day)) << c.text;
      }
   }
}

TEST(RvxDateText, TimestampsAndTimes) {
   struct Case {
      const char* text;
      bool accepted;
      int64_t ticks;
   };
   const int64_t day = makeDay(2024, 3, 15) * ticksPerDay;
   // A tick is a ten-thousandth of a second: 0.25 seconds are 2500 ticks, and .123456 is cut to
   // 1234. 10:30 is minute 630 of the day. A timestamp needs a time, exactly one separator before
   // it, and digits after a decimal point.
   const Case timestamps[] = {
      {"2024-03-15 10:30", true, day + 630 * 60 * ticksPerSecond},
      {"2024-03-15T10:30:05.25Z", true, day + (630 * 60 + 5) * ticksPerSecond + 2500},
      {"2024-03-15 00:00:00.123456", true, day + 1234},
      {"null", true, nullTicks},
      {"2024-03-15", false, 0},
      {"2024-03-15 24:00", false, 0},
      {"2024-03-15 10:60", false, 0},
      {"2024-03-15 10:30:00.", false, 0},
      {"2024-03-15  10:30", false, 0},
   };
   for (const Case& c : timestamps) {
      int64_t ticks = 7;
      EXPECT_EQ(timestamp(c.text, ticks), c.accepted) << c.text;
      if (c.accepted) {
         EXPECT_EQ(ticks, c.ticks) << c.text;
      }
   }
   // The hour may have one digit, the minute needs two: 7:05 is minute 425, while 7:5 is refused.
   // The last tick of a day is 23:59:59.9999.
   const Case times[] = {
      {"7:05", true, 425 * 60 * ticksPerSecond},
      {"23:59:59.9999", true, ticksPerDay - 1},
      {"7:5", false, 0},
      {"7", false, 0},
      {"2024-03-15 10:30", false, 0},
   };
   for (const Case& c : times) {
      int64_t ticks = 7;
      EXPECT_EQ(time(c.text, ticks), c.accepted) << c.text;
      if (c.accepted) {
         EXPECT_EQ(ticks, c.ticks) << c.text;
      }
   }
}

}
}
