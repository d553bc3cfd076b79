// to_char of dates, times, timestamps, timestamps with time zone and intervals on nordad against PostgreSQL 15, over
// table columns (NULLs, BC dates, the ends of days and years, negative intervals) and constants, with patterns from
// constants and from a column. Each query must answer as PostgreSQL does: the same rows, or an error of the same state.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (k integer, ts timestamp, tz timestamptz, d date, i interval, tm time, p text)",
   "INSERT INTO t VALUES (1, '2021-03-04 05:06:07.089', '2021-03-04 05:06:07.089+00', '2021-03-04', '1 year 2 months 3 days 04:05:06', "
   "'05:06:07.089', 'YYYY-MM-DD'), (2, '2000-01-01 00:00:00', '2000-01-01 12:00:00+00', '2000-01-01', '-5 hours', '00:00', 'FMDay, FMDDth Month'), "
   "(3, NULL, NULL, NULL, NULL, NULL, NULL), (4, '0044-03-15 12:00:00 BC', '1999-12-31 23:59:59.999999+00', '0001-01-01 BC', "
   "'25 hours 30 minutes', '23:59:59.999999', 'HH12:MI AM'), (5, '2012-12-31 13:14:15', '2024-02-29 18:30:00+00', '2024-02-29', "
   "'3 months -2 days 00:00:01.5', '12:00', '\"quoted\" Q'), (6, '12345-06-07 08:09:10', '2011-01-02 03:04:05+00', '2021-01-03', '0', '13:00', '')",
   // Without a NULL in any column.
   "CREATE TABLE np (k integer, ts timestamp, tz timestamptz, d date, i interval, tm time, p text)",
   "INSERT INTO np VALUES (1, '2021-03-04 05:06:07', '2021-03-04 05:06:07+00', '2021-03-04', '1 day 02:00', '05:06:07', 'YYYY HH24'), "
   "(2, '2000-01-01 00:00', '2000-01-01 12:00+00', '0001-01-01 BC', '-5 hours', '23:59', '')",
   "CREATE TABLE s (k integer, v text, p text)",
   "INSERT INTO s VALUES (1, '2000-12-05 14:30:15', 'YYYY-MM-DD HH24:MI:SS'), (2, '20001205', 'YYYYMMDD'), (3, NULL, 'YYYY'), "
   "(4, '05 Dec 2000 14:30', 'DD Mon YYYY HH24:MI'), (5, '2000-1-5', NULL), (6, '12:30 PM', 'HH12:MI AM'), (7, '', '')",
};

class ToCharQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }
   // Each query fails on nordad with the SQL state given, where PostgreSQL answers it.
   static void expectNordadRefuses(const std::vector<std::pair<std::string, std::string>>& queriesAndStates) {
      ASSERT_TRUE(servers->failure().empty()) << servers->failure();
      for (const auto& [query, state] : queriesAndStates) {
         norda::tpch::Outcome answer = servers->runOnNordad(query);
         EXPECT_TRUE(answer.error && answer.error->state == state) << query << ": " << (answer.error ? answer.error->describe() : "answered");
      }
   }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> ToCharQueries::servers;

TEST_F(ToCharQueries, TimestampsWriteEveryField) {
   expectSameAnswers({
      "SELECT k, to_char(ts, 'YYYY-MM-DD HH24:MI:SS.MS') AS a, to_char(ts, 'FMDD.FMMM.YYYY') AS b, to_char(ts, 'DAY|Day|day|DY|Dy|dy') AS c, "
      "to_char(ts, 'MONTH|Month|month|MON|Mon|mon') AS e FROM t",
      "SELECT k, to_char(ts, 'HH HH12 HH24 AM am A.M. p.m. US SSSS SSSSS') AS a, to_char(ts, 'Y,YYY YYY YY Y CC') AS b, "
      "to_char(ts, 'BC AD b.c. a.d. bc') AS c, to_char(ts, 'J D DDD W WW Q RM rm') AS e FROM t",
      "SELECT k, to_char(ts, 'IYYY IYY IY I IW IDDD ID') AS a, to_char(ts, 'DDth DDTH FMDDth MMth YYYYth') AS b, "
      "to_char(ts, 'FMHH12:FMMI FMRM FMMonth FMDay') AS c FROM t",
      "SELECT k, to_char(ts, p) AS a, to_char(d, p) AS b FROM t",
      // Quoted text, escapes and bytes that start no token are copied.
      "SELECT to_char(timestamp '2021-03-04 05:06:07', '\"YYYY is\" YYYY \\\"x\\\" \"a\\\"b\" MOn Y,YY A.D IDD SSSSSS') AS a, "
      "to_char(timestamp '2021-03-04', 'TH DD TH DAYTH SP DDSP \"\\') AS b, to_char(timestamp '2021-03-04', '') AS c",
      "SELECT to_char(timestamp '2021-03-04 05:06:07', 'TZ|tz|OF') AS a",
   });
}

TEST_F(ToCharQueries, DatesAndZonedTimestampsUseTheSessionsZone) {
   expectSameAnswers({
      "SELECT k, to_char(tz, 'YYYY-MM-DD HH24:MI:SS.US TZ tz OF') AS a, to_char(d, 'YYYY-MM-DD Day TZ') AS b, to_char(d, 'J IYYY-IW-ID') AS c FROM t",
      "SELECT to_char(date '2020-02-29', 'DDD WW IDDD') AS a, to_char(timestamptz '2021-06-01 12:00+02', 'HH24 TZ') AS b",
   });
}

TEST_F(ToCharQueries, IntervalsAndTimesWriteTheirParts) {
   expectSameAnswers({
      "SELECT k, to_char(i, 'YYYY MM DD HH24 MI SS MS US') AS a, to_char(i, 'HH12 AM SSSS Q RM W WW DDD CC Y,YYY') AS b, "
      "to_char(i, 'FMHH24:MI FMDD') AS c FROM t",
      // The tokens of a calendar day read the day whose fields are the interval's, negative days and months too.
      "SELECT k, to_char(i, 'J IYYY IYY IY I IW IDDD') AS a, to_char(-i, 'J IYYY IW IDDD') AS b FROM t",
      "SELECT to_char(interval '-1 years -2 mons -40 days', 'J IYYY IW IDDD') AS a, to_char(interval '30 years 5 mons -3 days', 'J IYYY IW') AS b, "
      "to_char(interval '-7 mons', 'J IYYY IW IDDD') AS c",
      "SELECT k, to_char(tm, 'HH24:MI:SS.MS AM HH12') AS a, to_char(tm, 'FMHH12 SSSS') AS b FROM t",
      "SELECT to_char(interval '1 year 2 months 3 days 04:05:06', 'YYYY MM DD HH24 MI SS') AS a, to_char(interval '-5 hours', 'HH24') AS b, "
      "to_char(interval '3 months', 'RM|Q') AS c, to_char(interval '5 days', 'Q|RM|J') AS d, to_char(time '10:00', 'HH24') AS e",
      "SELECT to_char(interval '5 days', 'Day')",
      "SELECT to_char(interval '5 days', 'DD D')",
      "SELECT to_char(interval '5 days', 'BC')",
      "SELECT to_char(interval '5 days', 'Mon')",
      "SELECT to_char(interval '5 days', 'OF')",
      "SELECT k, to_char(i, 'ID') AS a FROM t",
   });
}

// A date/time value's text under an empty pattern is NULL wherever the pattern comes from, also for values and
// patterns that cannot be NULL and inside COALESCE; a number's is the empty text.
TEST_F(ToCharQueries, AnEmptyPatternMakesNoTextOfADateTimeValue) {
   const std::vector<std::string> queries = {
      "SELECT k, to_char(ts, p) AS a, to_char(tz, p) AS b, to_char(d, p) AS c, to_char(i, p) AS e, to_char(tm, p) AS f FROM np ORDER BY k",
      "SELECT k, coalesce(to_char(ts, p), 'none') AS a, coalesce(to_char(tz, p), 'none') AS b, coalesce(to_char(d, p), 'none') AS c, "
      "coalesce(to_char(i, p), 'none') AS e, coalesce(to_char(tm, p), 'none') AS f, to_char(ts, p) IS NULL AS g FROM np ORDER BY k",
      "SELECT k, coalesce(to_char(ts, p), 'none') AS a, coalesce(to_char(tz, p), 'none') AS b, coalesce(to_char(d, p), 'none') AS c, "
      "to_char(ts, p) IS NULL AS e FROM t ORDER BY k",
      "SELECT k, coalesce(to_char(i, p), 'none') AS a, coalesce(to_char(tm, p), 'none') AS b FROM t WHERE k <> 2 ORDER BY k",
      "SELECT p, to_char(v, p) AS c, coalesce(to_char(v, p), '-') AS n, to_char(v::date, p) AS d, to_char(v::timestamptz, p) AS z "
      "FROM (VALUES (''), ('YYYY')) a(p), (VALUES (timestamp '2021-03-04'), ('2000-01-01')) b(v) ORDER BY p, c",
      "SELECT p, to_char(v, p) AS c, coalesce(to_char(v, p), '-') AS n, coalesce(to_char(v::interval, p), '-') AS i "
      "FROM (VALUES (''), ('HH24:MI')) a(p), (VALUES (time '10:00'), ('23:59')) b(v) ORDER BY p, c",
      "SELECT p, coalesce(to_char(1.5, p), '-') AS a, coalesce(to_char(7, p), '-') AS b, coalesce(to_char(2.5::float8, p), '-') AS c "
      "FROM (VALUES (''), ('9.9')) a(p) ORDER BY p",
   };
   expectSameAnswers(queries);
   DifferentialServers compiled(schema, {"--initial-compilation-mode=o"});
   compiled.expectSameAnswers(queries);
}

// The day of the year of an interval (its months as 30 days, plus its days) and the weeks counted from it and from
// the days are 32-bit numbers: for the largest intervals they wrap.
TEST_F(ToCharQueries, TheDayOfTheYearOfAnIntervalWrapsAt32Bits) {
   expectSameAnswers({
      "SELECT to_char(interval '178956970 years 7 mons', 'DDD WW') AS a, to_char(interval '-178956970 years -8 mons', 'DDD WW') AS b, "
      "to_char(interval '-2147483648 days', 'DDD WW W') AS c, to_char(interval '1000000 years 2147483647 days', 'DDD WW W') AS e, "
      "to_char(interval '5965232 years 4 mons 8 days', 'DDD WW W FMDDD') AS f, to_char(interval '2147483647 days', 'DDD WW W') AS g",
      "SELECT k, to_char(i + interval '178956970 years', 'DDD WW W') AS a, to_char(i - interval '2147483000 days', 'DDD WW W') AS b, "
      "to_char(i + interval '-178956970 years -7 mons', 'DDD WW') AS c FROM t WHERE k IN (2, 3, 6)",
   });
}

TEST_F(ToCharQueries, ToTimestampAndToDateReadTextUnderAPattern) {
   expectSameAnswers({
      "SELECT k, to_timestamp(v, p) AS a, to_date(v, p) AS b, to_timestamp(v, 'YYYY-MM-DD') AS c FROM s WHERE k IN (1, 2, 3, 5)",
      "SELECT k, to_timestamp(v, p) AS a FROM s",
      "SELECT to_timestamp('2000-1-5', 'YYYY-MM-DD') AS a, to_timestamp('20001205', 'YYYYMMDD') AS b, to_timestamp('69', 'YY') AS c, "
      "to_timestamp('70', 'YY') AS d, to_timestamp('20 05', 'CC YY') AS e, to_timestamp('0044 BC', 'YYYY BC') AS g, to_timestamp('2451545', 'J') AS h",
      "SELECT to_timestamp('2021-01-1', 'IYYY-IW-ID') AS a, to_timestamp('2020 060', 'YYYY DDD') AS b, to_timestamp('viii', 'RM') AS c, "
      "to_timestamp('12.5', 'SS.MS') AS d, to_timestamp('', '') AS e, to_timestamp('12:30 AM', 'HH12:MI AM') AS g, "
      "to_timestamp('01:30 pm', 'HH12:MI PM') AS h, to_timestamp('2020  December', 'YYYY Month') AS i, to_timestamp('Thursday 2020-01-02', 'Day YYYY-MM-DD') AS j",
      "SELECT to_date('2020-02-03', 'YYYY-MM-DD') AS a, to_date('3 feb 2020', 'DD mon YYYY') AS b, to_date('2020 12 31', 'YYYY MM DD') AS c, "
      "to_date('05/12/2020', 'DD/MM/YYYY') AS d, to_date('2020', 'YYYY') AS e",
      // A short-year pattern takes a year written with four or more digits as it stands.
      "SELECT to_date('2024', 'YY') AS a, to_date('1999-03-04', 'YY-MM-DD') AS b, to_date('2024', 'Y') AS c, to_date('12345', 'YYY') AS d, "
      "to_date('9', 'Y') AS e, to_date('520', 'YYY') AS f, to_date('71', 'YY') AS g, to_date('0999', 'YY') AS h",
      "SELECT to_timestamp('13', 'HH12')",
      "SELECT to_timestamp('x', 'DD')",
      "SELECT to_timestamp('2020 xyz', 'YYYY Mon')",
      "SELECT to_timestamp('05 12', 'DD DD')",
      "SELECT to_timestamp('2020 13', 'YYYY MM')",
      "SELECT to_timestamp('25', 'HH24')",
      "SELECT to_date('2020-02-30', 'YYYY-MM-DD')",
      // A number too large for any field is out of range.
      "SELECT to_timestamp('99999999999', 'J')",
      "SELECT to_date('2021 99999999999', 'YYYY DD')",
      "SELECT to_timestamp('2021-01-01 -99999999999', 'YYYY-MM-DD SSSS')",
   });
}

// A century places a year of one or two digits within it and alone gives its first year; the years of a century
// before Christ count backwards, BC turns the century round, and century 0 is none. A year of three or four digits
// leaves the century aside.
TEST_F(ToCharQueries, CenturiesPlaceShortYearsWithinThem) {
   const std::vector<std::pair<std::string, std::string>> textsAndPatterns = {
      {"21 05", "CC YY"}, {"21 00", "CC YY"}, {"21 7", "CC Y"}, {"21", "CC"}, {"-01 44", "CC YY"}, {"-02 50", "CC YY"}, {"-01 00", "CC YY"},
      {"-01 0", "CC Y"}, {"-21 05", "CC YY"}, {"-01", "CC"}, {"00 44", "CC YY"}, {"00", "CC"}, {"01 44 BC", "CC YY BC"},
      {"-01 44 BC", "CC YY BC"}, {"21 BC", "CC BC"}, {"21 1999", "CC YYYY"}, {"-05 0123", "CC YYYY"}, {"05 03-15 44 BC", "CC MM-DD YY BC"},
   };
   std::string values;
   for (const auto& [text, pattern] : textsAndPatterns)
      values += (values.empty() ? "" : ", ") + std::string("('") + text + "', '" + pattern + "')";
   expectSameAnswers({"SELECT v, p, to_timestamp(v, p) AS a, to_date(v, p) AS b FROM (VALUES " + values + ") q(v, p) ORDER BY v, p",
                      "SELECT to_date('-01 44', 'CC YY') AS a, to_timestamp('21 BC', 'CC BC') AS b, to_date('00 44', 'CC YY') AS c"});
}

// A day of the year stays within its year: the last day of a leap year and of a common year read, one more fails.
TEST_F(ToCharQueries, DaysOfTheYearStayWithinTheYear) {
   expectSameAnswers({
      "SELECT to_timestamp('2020 366', 'YYYY DDD') AS a, to_date('2021 365', 'YYYY DDD') AS b, to_date('2021 001', 'YYYY DDD') AS c, "
      "to_date('0044 060 BC', 'YYYY DDD BC') AS d, to_date('2021 53 1', 'IYYY IW ID') AS e",
      "SELECT to_timestamp('2020 400', 'YYYY DDD')",
      "SELECT to_date('2021 366', 'YYYY DDD')",
      "SELECT to_date('2020 06 400', 'YYYY MM DDD')",
      // The blank of the pattern takes the parenthesis, as one separator of the text, before the day is read.
      "SELECT to_date('2020 (5)', 'YYYY DDD')",
   });
   // PostgreSQL takes day 0 as an unset day of the year (1 January) and reads no sign in parentheses; a day before
   // the first is refused here.
   expectNordadRefuses({{"SELECT to_date('2020 000', 'YYYY DDD')", "22008"}, {"SELECT to_date('2020(5)', 'YYYYDDD')", "22008"}});
}

// TZH and TZM write the session zone's offset (+00:00 for a timestamp without zone), FF1 to FF6 the first digits
// of the fraction in a fixed width; intervals have fractions but no zone.
TEST_F(ToCharQueries, ZoneOffsetsAndFractionDigits) {
   const std::vector<std::string> queries = {
      "SELECT k, to_char(tz, 'TZH:TZM|tzh tzm|FF1 FF2 FF3 FF4 FF5 FF6|ff3|FMFF6|FF3th|TZHth|FF1SP') AS a, to_char(ts, 'TZH:TZM FF2 FF6') AS b, "
      "to_char(i, 'FF1 FF3 FF6') AS c, to_char(tm, 'HH24:MI:SS.FF4') AS e FROM t ORDER BY k",
      "SELECT to_char(timestamptz '2021-07-04 05:06:07.000005', 'TZH TZM OF FF5 FMFF6 FFF1 Tzh') AS a, "
      "to_char(interval '-1 day -00:00:01.2345', 'FF1 FF2 FF3 FF4 FF5 FF6 MS US') AS b, to_char(timestamptz '1900-01-01 12:00', 'TZH:TZM') AS c",
      "SELECT to_char(interval '1 day', 'TZH')",
      "SELECT to_char(interval '1 day', 'tzm')",
   };
   for (const char* zone : {"America/St_Johns", "Asia/Kolkata", "UTC"}) {
      servers->runOnBoth(std::string("SET TimeZone = '") + zone + "'");
      expectSameAnswers(queries);
   }
}

// FF1 to FF6 read the fraction as US does (n digits where a number follows) and round the timestamp to n digits;
// TZH reads a sign and hours, a minus the separator before it took included, TZM the minutes.
TEST_F(ToCharQueries, ToTimestampReadsFractionDigitsAndZoneOffsets) {
   const std::vector<std::pair<std::string, std::string>> textsAndPatterns = {
      {"12:30:45.123", "HH24:MI:SS.FF3"}, {"2020-01-02 3", "YYYY-MM-DD FF1"}, {"07.12345", "SS.FF3"}, {"07.12360 ", "SS.FF3 "},
      {"2021-01-01 07.15", "YYYY-MM-DD SS.FF1"}, {"07.15", "SS.FF1"}, {"1999-12-31 23:59:59.95", "YYYY-MM-DD HH24:MI:SS.FF1"},
      {"07.1207", "SS.FF3SS"}, {"07.  12", "SS.FF3"}, {"07.", "SS.FF3"}, {"07.12345", "SS.FMFF3"}, {"07.123th", "SS.FF3th"},
      {"07 123456", "SS ff6"}, {"07 5 500000", "SS FF1 US"}, {"2000-12-05 14:30:15", "FMFF2"},
      {"12:30 +05:30", "HH24:MI TZH:TZM"}, {"12:30 -05:30", "HH24:MI TZH:TZM"}, {"12:30 -00:30", "HH24:MI TZH:TZM"},
      {"12:30 05:30", "HH24:MI TZH:TZM"}, {"12:30 +0530", "HH24:MI TZHTZM"}, {"12:30-05", "HH24:MI-TZH"}, {"12:30 - 05", "HH24:MI TZH"},
      {"12:30 +5", "HH24:MI TZH"}, {"12:30 30", "HH24:MI TZM"}, {"7+05", "SSTZH"}, {"07 -15", "SS TZH"}, {"07 +15:59", "SS TZH:TZM"},
      {"2021-03-04 12:30 +05", "YYYY-MM-DD HH24:MI TZH"}, {"12:30 ", "HH24:MI TZH"}, {"12:30", "HH24:MITZH"}, {"2020xx7 05", "YYYYFF7 DD"}, {"2020 FF 05", "YYYY FF DD"},
   };
   std::string values;
   for (const auto& [text, pattern] : textsAndPatterns)
      values += (values.empty() ? "" : ", ") + std::string("('") + text + "', '" + pattern + "')";
   const std::vector<std::string> queries = {
      "SELECT v, p, to_timestamp(v, p) AS a, to_date(v, p) AS b FROM (VALUES " + values + ") q(v, p) ORDER BY v, p",
      "SELECT to_timestamp('2020-01-02 12:30:45.5 +02', 'YYYY-MM-DD HH24:MI:SS.FF1 TZH') AS a, to_date('2020 abc05', 'YYYY \"FF1\"DD') AS b",
      "SELECT to_timestamp('07 1234567', 'SS FF6')",
      "SELECT to_timestamp('07.-12', 'SS.FF3')",
      "SELECT to_timestamp('07.ab', 'SS.FF3')",
      "SELECT to_timestamp('07 5 6', 'SS FF1 US')",
      "SELECT to_timestamp('07 +16', 'SS TZH')",
      "SELECT to_timestamp('07 +05:77', 'SS TZH:TZM')",
      "SELECT to_timestamp('07 x', 'SS TZH')",
   };
   expectSameAnswers(queries);
   servers->runOnBoth("SET TimeZone = 'Europe/Berlin'");
   expectSameAnswers(queries);
   servers->runOnBoth("SET TimeZone = 'UTC'");
   DifferentialServers compiled(schema, {"--initial-compilation-mode=o"});
   compiled.expectSameAnswers(queries);
}

}
}
