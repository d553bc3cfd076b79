// Tests of dateparse: the pattern letters, adjacent numbers split by their widths, names of a locale, the
// twelve-hour clock, week dates by the locale's rule and by ISO 8601, zones checked but not applied, and the
// NULL of every text that does not fit.
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/DateParse.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda::test {
namespace {

// Renders the parsed timestamp as text, or NULL. A NULL must come with the value 0; any other
// value gives a text that no case expects, so the test fails.
std::string parsed(const std::string& pattern, const std::string& text, const Locale* locale) {
   bool isNull = false;
   uint64_t value = DateParse::dateParse(RuntimeString::view(pattern.data(), static_cast<uint32_t>(pattern.size())),
                                         RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), locale, isNull);
   if (isNull) return value == 0 ? "NULL" : "NULL with a value";
   return DateTimeRuntime::timestampToString(value);
}

// The locale comes last and has a default, so that only rows whose names or week rules depend on
// another locale name one.
struct Case {
   const char* pattern;
   const char* text;
   const char* result;
   const char* locale = "en";
};

// The failure message carries pattern, text and locale, because the many rows share one assertion.
void expectParses(const std::vector<Case>& cases) {
   for (const Case& c : cases) EXPECT_EQ(parsed(c.pattern, c.text, &Locale::lookupLocale(c.locale)), c.result) << c.pattern << " on " << c.text << " (" << c.locale << ")";
}

// Exactly two digits under yy pick a century: 69 is 2069 and 70 is 1970. One or three digits are
// the year itself, and so is " 05", which is three characters with its blank. Parentheses negate:
// (2021) is year -2021, which is 2022 BC since year 0 is 1 BC. Fields not given come from
// 1900-01-01, but a given year starts at its own 1 January. Trailing blanks in the text are
// ignored, other leftovers give NULL.
TEST(DateParseTest, NumbersAndLiterals) {
   expectParses({
      {"yyyy-MM-dd", "2021-03-04", "2021-03-04 00:00:00"},
      {"yyyy-MM-dd", "2021-3-4", "2021-03-04 00:00:00"},
      {"yyyy-MM-dd", "2021-03-04x", "NULL"},
      {"yyyy-MM-dd", "2021-03-04  ", "2021-03-04 00:00:00"},
      {"yyyy-MM-dd", "2021-02-29", "NULL"},
      {"yyyy-MM-dd", "2020-02-29", "2020-02-29 00:00:00"},
      {"yy", "69", "2069-01-01 00:00:00"},
      {"yy", "70", "1970-01-01 00:00:00"},
      {"yy", "7", "0007-01-01 00:00:00"},
      {"yy", "007", "0007-01-01 00:00:00"},
      {"yy", "+5", "2005-01-01 00:00:00"},
      {"yy", " 05", "0005-01-01 00:00:00"},
      {"yyyy", "(2021)", "2022-01-01 00:00:00 BC"},
      {"yyyy", "2147483648", "NULL"},
      {"yyyy 'at' HH", "2021 at 05", "2021-01-01 05:00:00"},
      {"''yy", "'21", "2021-01-01 00:00:00"},
      {"", "", "1900-01-01 00:00:00"},
      {"", "   ", "1900-01-01 00:00:00"},
      {"", "x", "NULL"},
      {" yyyy", "2021", "NULL"},
      {"yyyy-MM-ddW", "2021-03-04", "NULL"},
      {"yyyy-MM-dd K", "2021-03-04 5", "NULL"},
      {"yyyy-MM-dd I", "2021-03-04", "NULL"},
   });
}

// In a run of numbers without separators the later fields keep their pattern widths and the first
// takes the rest: yMMdd on 20211231 leaves 8 - 2 - 2 = 4 digits for the year. On 1231 nothing is
// left for it, hence NULL.
TEST(DateParseTest, AdjacentNumbersSplitByTheirWidths) {
   expectParses({
      {"yyyyMMdd", "20211231", "2021-12-31 00:00:00"},
      {"yyyyMMdd", "2021123", "NULL"},
      {"yMMdd", "20211231", "2021-12-31 00:00:00"},
      {"yMMdd", "1231", "NULL"},
      {"yMd", "2021123", "NULL"},
      {"HHmmss", "235959", "1900-01-01 23:59:59"},
      {"yyyyMMddHHmmssSSS", "20210304050607089", "2021-03-04 05:06:07.089"},
   });
}

// A weekday is read but not compared with a full date: 5 January 2021 is a Tuesday, yet Mon is
// accepted. Beside a year alone it gives NULL. Fields that overlap must agree, so 01 with Feb
// fails, as does quarter 2 with month 07. A quarter without a month gives its first month, April
// for Q2.
TEST(DateParseTest, NamesOfTheLocale) {
   expectParses({
      {"MMMM d, yyyy", "January 5, 2021", "2021-01-05 00:00:00"},
      {"MMMM d, yyyy", "JANUARY 5, 2021", "2021-01-05 00:00:00"},
      {"EEE, d MMM yyyy", "Mon, 5 Jan 2021", "2021-01-05 00:00:00"},
      {"EEE yyyy", "Tue 2021", "NULL"},
      {"MM (MMM)", "01 (Jan)", "1900-01-01 00:00:00"},
      {"MM (MMM)", "01 (Feb)", "NULL"},
      {"yyyy G", "2021 BC", "2021-01-01 00:00:00 BC"},
      {"yyyy G", "0 BC", "NULL"},
      {"QQQ yyyy", "Q2 2021", "2021-04-01 00:00:00"},
      {"QQ MM yyyy", "02 07 2021", "NULL"},
      {"MMM d", "Jan. 5", "1900-01-05 00:00:00"},
      {"MMM.d", "janv.5", "1900-01-05 00:00:00", "fr"},
      {"d MMMM yyyy", "5 März 2021", "2021-03-05 00:00:00", "de"},
      {"d MMMM yyyy", "5 March 2021", "NULL", "de"},
   });
}

// With a marker, hh takes 1 to 12 and 12 counts as 0, so 12:30 AM is 00:30; without one, 13 passes
// as it stands. The marker must follow the hour it changes. A counts milliseconds of the day:
// 3723004 is 1 h, 2 min, 3 s and 4 ms. Fraction digits after the sixth are cut, not rounded.
TEST(DateParseTest, ClockAndZones) {
   expectParses({
      {"hh:mm a", "12:30 AM", "1900-01-01 00:30:00"},
      {"hh:mm a", "12:30 PM", "1900-01-01 12:30:00"},
      {"hh:mm a", "11:30 PM", "1900-01-01 23:30:00"},
      {"hh:mm a", "13:30 PM", "NULL"},
      {"hh:mm a", "0:30 AM", "NULL"},
      {"hh:mm", "13:30", "1900-01-01 13:30:00"},
      {"HH:mm a", "05:00 PM", "1900-01-01 17:00:00"},
      {"a HH:mm", "PM 05:00", "NULL"},
      {"a", "AM", "NULL"},
      {"HH:mm", "24:00", "NULL"},
      {"A", "3723004", "1900-01-01 01:02:03.004"},
      {"ss.S", "05.5", "1900-01-01 00:00:05.5"},
      {"S", "1234567", "1900-01-01 00:00:00.123456"},
      {"yyyy-MM-dd'T'HH:mm:ssXXX", "2021-03-04T05:06:07+01:00", "2021-03-04 05:06:07"},
      {"yyyy-MM-dd'T'HH:mm:ssXXX", "2021-03-04T05:06:07+15:00", "NULL"},
      {"yyyy-MM-dd'T'HH:mm:ssXXX", "2021-03-04T05:06:07+0130", "2021-03-04 05:06:07"},
      {"yyyy-MM-dd'T'HH:mm:ssXXX", "2021-03-04T05:06:07+013", "NULL"},
      {"HH:mm z", "05:06 GMT+2", "1900-01-01 05:06:00"},
      {"HH:mm z", "05:06 UTC", "1900-01-01 05:06:00"},
      {"HH:mm z", "05:06 EST", "1900-01-01 05:06:00"},
      {"HH:mm z", "05:06 XYZ", "NULL"},
      // A zone given twice must be the same.
      {"HH:mm z z", "05:06 EST EST", "1900-01-01 05:06:00"},
      {"HH:mm z z", "05:06 EST +02", "NULL"},
   });
}

// D is an offset from the start of the year without a check against its length: 60 in 2021 is 31 +
// 28 + 1, so 1 March, and 366 runs into 2022. Week 1 starts on Sunday 27 December for en and on
// Monday 4 January for de; with e both locales give the ISO Monday. Under yyyy weeks are plain
// steps of seven days from 1 January, so week 2 starts on the 8th.
TEST(DateParseTest, DaysOfTheYearDayNumbersAndWeeks) {
   expectParses({
      {"D yyyy", "60 2021", "2021-03-01 00:00:00"},
      {"D yyyy", "0 2021", "2020-12-31 00:00:00"},
      {"D yyyy", "366 2021", "2022-01-01 00:00:00"},
      {"g", "2459216", "2021-01-01 00:00:00"},
      {"g", "37", "NULL"},
      {"YYYY-ww", "2021-01", "2020-12-27 00:00:00"},
      {"YYYY-ww", "2021-01", "2021-01-04 00:00:00", "de"},
      {"YYYY-ww-e", "2021-01-1", "2021-01-04 00:00:00"},
      {"YYYY-ww-e", "2021-01-1", "2021-01-04 00:00:00", "de"},
      {"yyyy-ww", "2021-02", "2021-01-08 00:00:00"},
      {"YYYY", "2021", "2020-12-27 00:00:00"},
      {"YYYY-ww", "2021-54", "NULL"},
   });
}

// A null locale falls back to lc_time of the current transaction's session. The change to de_DE
// has to affect both the month names and the week rule, so the week that starts on 27 December in
// English starts on 4 January here.
TEST(DateParseTest, WithoutALocaleTheSessionsIsRead) {
   ConfigurationSession session;
   TransactionBase transaction{&session};
   CurrentTransaction current{transaction};
   EXPECT_EQ(parsed("d MMMM yyyy", "5 March 2021", nullptr), "2021-03-05 00:00:00");
   session.setParameter("lc_time", {"de_DE"});
   EXPECT_EQ(parsed("d MMMM yyyy", "5 März 2021", nullptr), "2021-03-05 00:00:00");
   EXPECT_EQ(parsed("YYYY-ww", "2021-01", nullptr), "2021-01-04 00:00:00");
}

}
}
