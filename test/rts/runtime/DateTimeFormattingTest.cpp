// Tests of to_char's formatter and of the parser behind to_date: ordinal suffixes, fill mode, years with a comma,
// copied bytes, interval fields, and the parser's fixed-width numbers, centuries, numerals and refusals.
#include "rts/runtime/datetime/DateTimeFormatting.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// Timestamps are microseconds counted from Julian day 0: 2000-01-01 00:00 is 2451545 *
// 86400000000. Year 0 is 1 BC, so years before Christ are passed as 1 minus their number.
uint64_t at(int64_t year, unsigned month, unsigned day, int64_t secondsOfDay = 0) {
   return static_cast<uint64_t>(DateTimeRuntime::dateToDay(year, month, day)) * DateTimeRuntime::microsecondsPerDay + secondsOfDay * 1000000;
}

// The temporary string serves to measure the length; the view is made from the caller's own
// pointer, so it does not depend on the temporary.
RuntimeString view(const char* text) { return RuntimeString::view(text, static_cast<uint32_t>(std::string(text).size())); }

// With the false passed here, TZ writes nothing and OF writes +00, as the last row of the token
// table expects.
std::string format(uint64_t value, const char* pattern) { return DateTimeFormatting::formatTimestamp(value, pattern, false); }

TEST(DateTimeFormatting, TimestampTokensWriteTheirFields) {
   // The rows for 11 to 13 take "th" where 21 to 23 take "st", "nd" and "rd", so the suffix cannot
   // follow the last digit alone. Without FM, day names are padded to nine characters. Centuries
   // start in year 1 of the hundred: 2000 is in the 20th and 2001 in the 21st. TH without a number
   // before it and the mixed case MOn are no tokens and are copied.
   struct Case {
      uint64_t value;
      const char* pattern;
      const char* text;
   } cases[] = {
      {at(2021, 3, 4, 5 * 3600 + 6 * 60 + 7), "YYYY-MM-DD HH24:MI:SS", "2021-03-04 05:06:07"},
      {at(2021, 3, 4), "FMDD.FMMM.YYYY", "4.3.2021"},
      {at(2021, 3, 4), "DAY|FMDay|Dy", "THURSDAY |Thursday|Thu"},
      {at(2021, 3, 1), "DDth", "01st"}, {at(2021, 3, 2), "DDth", "02nd"}, {at(2021, 3, 3), "DDTH", "03RD"},
      {at(2021, 3, 11), "DDth", "11th"}, {at(2021, 3, 12), "DDth", "12th"}, {at(2021, 3, 13), "DDth", "13th"},
      {at(2021, 3, 21), "DDth", "21st"}, {at(2021, 3, 22), "DDth", "22nd"}, {at(2021, 3, 23), "DDth", "23rd"},
      {at(2021, 3, 4), "TH DD", "TH 04"},
      {at(2021, 3, 4, 0), "HH12 AM", "12 AM"}, {at(2021, 3, 4, 12 * 3600), "HH12 AM", "12 PM"},
      {at(0, 6, 1), "YYYY BC CC", "0001 BC -01"}, {at(2000, 6, 1), "CC", "20"}, {at(2001, 6, 1), "CC", "21"},
      {at(12345, 6, 1), "Y,YYY", "12,345"}, {at(5, 6, 1), "Y,YYY", "0,005"},
      {at(2000, 1, 1), "J", "2451545"},
      {at(2021, 3, 4), "\"DD is\" DD \\\"", "DD is 04 \""}, {at(2021, 3, 4), "\"a\\", "a\\"}, {at(2021, 3, 4), "MOn", "MOn"},
      {at(2021, 3, 4), "TZ|OF", "|+00"},
   };
   for (const Case& c : cases) EXPECT_EQ(format(c.value, c.pattern), c.text) << c.pattern;
}

TEST(DateTimeFormatting, IntervalTokensWriteTheirParts) {
   // 1 year 2 months 3 days 04:05:06: months in the high half, days in the low half of the high word.
   data128_t interval{(4 * 3600 + 5 * 60 + 6) * 1000000ull, (uint64_t{14} << 32) | 3};
   // The 14 months are split into 1 year and 2 months.
   EXPECT_EQ(DateTimeFormatting::formatInterval(interval, "YYYY MM DD HH24 MI SS"), "0001 02 03 04 05 06");
   data128_t negative{static_cast<uint64_t>(-5 * 3600 * int64_t{1000000}), 0};
   // The sign comes on top of the two padded digits, and FM drops the zero but keeps the sign.
   EXPECT_EQ(DateTimeFormatting::formatInterval(negative, "HH24|FMHH24"), "-05|-5");
   data128_t threeMonths{0, uint64_t{3} << 32};
   // RM is padded to four characters. The third month still belongs to the first quarter.
   EXPECT_EQ(DateTimeFormatting::formatInterval(threeMonths, "RM|Q"), "III |1");
   // Zero months have neither a numeral nor a quarter, so both tokens write nothing and the copied
   // bar remains.
   EXPECT_EQ(DateTimeFormatting::formatInterval(data128_t{}, "Q|RM"), "|");
   // Tokens that need a calendar day, an era or a zone, which an interval lacks. The value is a
   // valid one, so the refusal can come from the pattern alone.
   for (const char* refused : {"Day", "D", "BC", "Mon", "OF", "TZ", "ID"}) {
      try {
         DateTimeFormatting::formatInterval(interval, refused);
         ADD_FAILURE() << refused;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "22007") << refused;
         EXPECT_EQ(e.message.original(), "invalid format pattern for an interval value") << refused;
      }
   }
}

TEST(DateTimeFormatting, DatesAreReadUnderAPattern) {
   // Fields the pattern leaves out default to the first month and day, and the year to 0. Short
   // years go to the nearer century: 69 is 2069 but 70 is 1970, and 099 is 2099 but 100 is 1100.
   // With CC the 20th century runs from 1901, so "20 05" is 1905. A field given twice must agree:
   // "05 05" passes here while "05 12" is refused below. Text left after the pattern is ignored.
   struct Case {
      const char* text;
      const char* pattern;
      int64_t year;
      unsigned month, day;
   } cases[] = {
      {"20001205", "YYYYMMDD", 2000, 12, 5}, {"2000-1-5", "YYYY-MM-DD", 2000, 1, 5}, {"05 Dec 2000", "DD Mon YYYY", 2000, 12, 5},
      {"69", "YY", 2069, 1, 1}, {"70", "YY", 1970, 1, 1}, {"099", "YYY", 2099, 1, 1}, {"100", "YYY", 1100, 1, 1}, {"7", "Y", 2007, 1, 1},
      {"20 05", "CC YY", 1905, 1, 1}, {"21", "CC", 2001, 1, 1}, {"0044 BC", "YYYY BC", -43, 1, 1}, {"2451545", "J", 2000, 1, 1},
      {"2020 3", "YYYY Q", 2020, 7, 1}, {"2021-01-1", "IYYY-IW-ID", 2021, 1, 4}, {"2020 060", "YYYY DDD", 2020, 2, 29},
      {"viii", "RM", 0, 8, 1}, {"XII", "RM", 0, 12, 1}, {"05 05", "DD DD", 0, 1, 5}, {"", "", 0, 1, 1}, {"2020-01-02 junk", "YYYY-MM-DD", 2020, 1, 2},
   };
   for (const Case& c : cases) {
      RuntimeString text = view(c.text), pattern = view(c.pattern);
      EXPECT_EQ(DateTimeFormatting::textToDate(text, pattern), DateTimeRuntime::dateToDay(c.year, c.month, c.day)) << c.text << " " << c.pattern;
   }
   struct Refusal {
      const char* text;
      const char* pattern;
      const char* state;
   } refusals[] = {
      {"05 12", "DD DD", "22007"}, {"2020", "IYYY MM", "22007"}, {"37", "J", "22007"}, {"2 07", "Q MM", "22007"}, {"0000 BC", "YYYY BC", "22007"},
      {"x", "DD", "22007"}, {"1", "TMDD", "0A000"}, {"2020 13", "YYYY MM", "22008"}, {"2020-02-30", "YYYY-MM-DD", "22008"}, {"(05)", "DD", "22008"},
   };
   for (const Refusal& r : refusals) {
      try {
         DateTimeFormatting::textToDate(view(r.text), view(r.pattern));
         ADD_FAILURE() << r.text << " " << r.pattern;
      } catch (const RuntimeException& e) {
         // Just the state is compared; the message is added to the output so that a mismatch shows
         // which check fired.
         EXPECT_EQ(toString(e.state), r.state) << r.text << " " << r.pattern << ": " << e.message.original();
      }
   }
}

}
}
