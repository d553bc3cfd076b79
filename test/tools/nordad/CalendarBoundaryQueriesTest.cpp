// Date/time answers at the calendar's awkward places, on nordad against PostgreSQL 15, over table columns and
// constants, on the VM and as machine code: truncation to decades, centuries and millennia before and around year
// 1, seconds since the epoch that fall on half a microsecond, interval patterns whose fields are absent, and
// interval texts that are a bare number, the signs of interval texts read under the SQL standard's style, and signs
// that stand apart from their numbers; fields outside their ranges in every path from text.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE cb (k integer, ts timestamp, d date, s double precision, iv interval, t text)",
   "INSERT INTO cb VALUES (1, timestamp '0050-06-15 12:00 BC', date '0015-01-01 BC', 1.0000005, interval '0', '5'), "
   "(2, timestamp '1001-01-01 00:00 BC', date '0001-06-01 BC', 0.0000025, interval '1 year', '-5'), "
   "(3, timestamp '0001-06-01 10:00 BC', date '0100-12-31 BC', -0.0000005, interval '-2 mons', ' +12 '), "
   "(4, timestamp '0005-03-01 00:00', date '0101-01-01 BC', 1711846800.1234565, interval '25:30:00', '5.5'), "
   "(5, timestamp '2000-12-31 23:59', date '1000-01-01 BC', 0, interval '-1 year', '0'), "
   "(6, timestamp '4700-01-01 00:00 BC', date '0010-01-01 BC', 1e-6, interval '3 mons', '86400'), "
   "(7, NULL, NULL, NULL, NULL, NULL)",
};

class CalendarBoundaryQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      vm = std::make_unique<DifferentialServers>(schema);
      compiled = std::make_unique<DifferentialServers>(schema, std::vector<std::string>{"--initial-compilation-mode=o"});
      for (DifferentialServers* servers : {vm.get(), compiled.get()})
         // nordad writes intervals as ISO 8601 by default.
         if (servers->failure().empty()) servers->runOnBoth("SET IntervalStyle TO postgres");
   }
   static void TearDownTestSuite() {
      compiled.reset();
      vm.reset();
   }
   void SetUp() override {
      ASSERT_EQ(vm->failure(), "");
      ASSERT_EQ(compiled->failure(), "");
   }
   static void expectSameAnswers(const std::vector<std::string>& queries) {
      for (const DifferentialServers* servers : {vm.get(), compiled.get()}) {
         SCOPED_TRACE(servers == compiled.get() ? "machine code" : "VM");
         servers->expectSameAnswers(queries);
      }
   }

   static std::unique_ptr<DifferentialServers> vm, compiled;
};

std::unique_ptr<DifferentialServers> CalendarBoundaryQueries::vm, CalendarBoundaryQueries::compiled;

// A period starts at or before the year it holds: decades count from 1 BC both ways, centuries and millennia from
// AD 1 forward and from 1 BC backward (50 BC lies in the century from 100 BC, 1001 BC in the one from 1100 BC).
TEST_F(CalendarBoundaryQueries, DecadesCenturiesAndMillenniaBeginAtOrBeforeTheirYears) {
   expectSameAnswers({
      "SELECT k, date_trunc('decade', ts) AS a, date_trunc('century', ts) AS b, date_trunc('millennium', ts) AS c, "
      "date_trunc('year', ts) AS e, date_trunc('week', ts) AS f FROM cb ORDER BY k",
      "SELECT k, date_trunc('decade', d) AS a, date_trunc('century', d) AS b, date_trunc('millennium', d) AS c FROM cb ORDER BY k",
      "SELECT date_trunc('decade', timestamp '0005-01-01') AS a, date_trunc('decade', timestamp '0001-06-01 BC') AS b, "
      "date_trunc('century', timestamp '0001-06-01 BC') AS c, date_trunc('millennium', timestamp '0001-06-01 BC') AS e, "
      "date_trunc('century', timestamp '0100-01-01 BC') AS f, date_trunc('century', timestamp '0101-01-01 BC') AS g, "
      "date_trunc('millennium', timestamp '1000-06-01 BC') AS h, date_trunc('millennium', timestamp '1001-06-01 BC') AS i",
      "SELECT k, date_trunc(u, ts) AS a FROM cb, (VALUES ('decade'), ('century'), ('millennium')) v(u) ORDER BY k, u",
      "SELECT k FROM cb WHERE date_trunc('century', ts) > ts OR date_trunc('decade', d) > d ORDER BY k",
      // The last day of the calendar truncates like any other.
      "SELECT date_trunc('millennium', timestamp '294276-12-31 23:59:59.999999') AS a, date_trunc('century', timestamp '294276-12-31 23:59:59.999999') AS b, "
      "date_trunc('decade', date '294276-12-31') AS c, date_trunc('week', timestamp '294276-12-31 12:00') AS e, date_trunc('day', timestamp '294276-12-31 23:59:59.999999') AS f",
      // Periods that begin before 4713-01-01 BC lie outside both ranges.
      "SELECT date_trunc('decade', timestamp '4713-06-01 BC')",
      "SELECT date_trunc('century', ts + interval '-4 years') FROM cb WHERE k = 6",
      "SELECT date_trunc('millennium', timestamp '4001-06-01 BC')",
   });
}

// The week of the first days of the calendar begins before them: nordad holds no such timestamp, PostgreSQL does.
TEST_F(CalendarBoundaryQueries, AWeekThatBeginsBeforeTheCalendarIsOutOfRange) {
   for (const DifferentialServers* servers : {vm.get(), compiled.get()})
      for (const char* query : {"SELECT date_trunc('week', timestamp '4713-01-01 12:00 BC')",
              "SELECT date_trunc('week', d - (d - date '4713-01-02 BC')) FROM cb WHERE k = 1"}) {
         const norda::tpch::Outcome outcome = servers->runOnNordad(query);
         ASSERT_TRUE(outcome.error) << query;
         EXPECT_EQ(outcome.error->describe(), "22008: timestamp out of range") << query;
      }
}

// Seconds are counted from 2000-01-01 before they become microseconds, so that a double just below or above half
// a microsecond rounds to the same instant (1.0000005 s is 00:00:01 sharp).
TEST_F(CalendarBoundaryQueries, SecondsSinceTheEpochRoundToTheSameMicrosecond) {
   expectSameAnswers({
      "SELECT k, to_timestamp(s) AS a, to_timestamp(s + 86400) AS b, to_timestamp(-s) AS c FROM cb ORDER BY k",
      "SELECT to_timestamp(1.0000005) AS a, to_timestamp(1.5e-6) AS b, to_timestamp(2.5e-6) AS c, to_timestamp(-0.0000005) AS e, "
      "to_timestamp(1711846800.1234565) AS f, to_timestamp(253402300799.9999995) AS g",
   });
}

// A quarter or a roman month that the interval does not have writes nothing, and its ordinal suffix nothing either.
TEST_F(CalendarBoundaryQueries, SuffixesOfAbsentIntervalFieldsWriteNothing) {
   expectSameAnswers({
      "SELECT k, to_char(iv, 'QTH|RMTH|FMQth|FMRMth|Q th|HH24TH RMth|MMth') AS a FROM cb ORDER BY k",
      "SELECT to_char(interval '0', 'FMJ MITH FMMM MSTH FMQ RMTH') AS a, to_char(interval '3 mons', 'RM|rm|FMRMth|QTH') AS b",
   });
}

// A number without a unit counts seconds, whole or with a fraction, in a literal, a cast of a column and a quoted
// operand beside a date/time value.
TEST_F(CalendarBoundaryQueries, ABareNumberOfAnIntervalCountsSeconds) {
   expectSameAnswers({
      "SELECT interval '5' AS a, interval '-5' AS b, interval '0' AS c, interval '5.0' AS e, '7'::interval AS f",
      "SELECT k, t::interval AS a, ts + t::interval AS b, CAST(t AS interval) * 2 AS c FROM cb ORDER BY k",
      "SELECT timestamp '2024-01-01' + '5' AS a, time '10:00' + '5' AS b, interval '1 day' + '5' AS c, '5'::interval * 2 AS e",
   });
}

// The doubles of date_part are formed as PostgreSQL forms them, to the same last digit: an interval's epoch from the
// seconds up, seconds and milliseconds from the whole seconds and the fraction, the Julian day from the day number
// and the fraction of the day.
TEST_F(CalendarBoundaryQueries, DatePartDoublesRoundAsPostgresRoundsThem) {
   expectSameAnswers({
      "SELECT k, date_part('second', ts) AS a, date_part('milliseconds', ts) AS b, date_part('julian', ts) AS c, "
      "date_part('second', iv) AS e, date_part('milliseconds', iv) AS f FROM cb ORDER BY k",
      "SELECT date_part('milliseconds', timestamp '2100-09-06 16:33:15.826701') AS a, date_part('julian', timestamp '1969-11-25 18:46:04.128427') AS b, "
      "date_part('julian', timestamp '0999-08-02 08:08:41.55116') AS c, date_part('milliseconds', interval '-37.805359 seconds') AS e, "
      "date_part('second', time '13:17:51.654321') AS f, date_part('milliseconds', time '13:17:51.654321') AS g",
      "SELECT k, date_part('epoch', iv) AS a, date_part('epoch', iv * 1.7 + interval '3 days 04:05:06.789') AS b FROM cb ORDER BY k",
      "SELECT date_part('epoch', interval '1 year 2 mons 3 days 04:05:06.789') AS a, "
      "date_part('epoch', interval '-1 year -2 mons 3 days -04:05:06.789') AS b, date_part('epoch', interval '1234 years 5 mons 6 days 07:08:09.1011') AS c",
   });
}

// Under the SQL standard's interval style a leading minus with no other sign after it applies to every field of the
// text; any further sign leaves each field its own. The fields are shown one by one, so that the values are compared
// whatever the style writes.
TEST_F(CalendarBoundaryQueries, ALeadingMinusSignsEveryFieldUnderTheSQLStandardStyle) {
   const std::string fields = "extract(year from x) AS y, extract(month from x) AS m, extract(day from x) AS d, extract(hour from x) AS h, "
                              "extract(minute from x) AS mi, extract(second from x) AS s";
   const std::string texts = "(VALUES (1, '-1 2:03:04'), (2, '-1-2 3 4:05:06'), (3, '-1-2 +3 -4:05:06'), (4, '1-2 -3 4:05:06'), "
                             "(5, '-1 +2:03:04'), (6, '-1 years 2 mons'), (7, '-1-2 3'), (8, '-1-2 +3'), (9, '-1.5'), (10, '-2:03:04'), "
                             "(11, '@ -1 2:03:04'), (12, '-1 2:03:04 ago'), (13, '1 day -2:03:04'), (14, '-1 day 2 hours'))";
   for (const DifferentialServers* servers : {vm.get(), compiled.get()}) {
      SCOPED_TRACE(servers == compiled.get() ? "machine code" : "VM");
      servers->runOnBoth("SET IntervalStyle TO sql_standard");
      servers->expectSameAnswers({
         "SELECT k, " + fields + " FROM (SELECT k, s::interval AS x FROM " + texts + " t(k, s)) q ORDER BY k",
         "SELECT " + fields + " FROM (SELECT interval '-1 2:03:04' AS x) q",
         "SELECT " + fields + " FROM (SELECT interval '-1-2 3 4:05:06' AS x) q",
         "SELECT " + fields + " FROM (SELECT interval '-1 +2:03:04' AS x) q",
         "SELECT " + fields + " FROM (SELECT interval '-3 4' DAY TO HOUR AS x) q",
         "SELECT " + fields + " FROM (SELECT interval '-3 +4' DAY TO HOUR AS x) q",
         "SELECT " + fields + " FROM (SELECT interval '-1 2:03:04' DAY TO SECOND AS x) q",
         "SELECT k, x = interval '-1 day -2:03:04' AS a FROM (SELECT k, s::interval AS x FROM " + texts + " t(k, s)) q ORDER BY k",
      });
      // Under the PostgreSQL style every field keeps its own sign.
      servers->runOnBoth("SET IntervalStyle TO postgres");
      servers->expectSameAnswers({"SELECT k, s::interval AS x FROM " + texts + " t(k, s) ORDER BY k"});
   }
}

// The SQL standard's style writes a value of one kind and one sign as the standard spells it ("1-2", "-3 4:05:06",
// hours without a leading zero) and any other value with a sign before each of its three groups, column values and
// constants alike; the texts read back as the same values under the style.
TEST_F(CalendarBoundaryQueries, TheSQLStandardStyleSignsEachGroupOfAMixedValue) {
   const std::string texts = "(VALUES (1, '1 year 2 mons 3 days 04:05:06.5'), (2, '-1 day'), (3, '-1 year -2 mons'), (4, '0'), (5, '-04:05:06'), "
                             "(6, '1 year -2 mons'), (7, '1 day -1 hour'), (8, '3 days'), (9, '-3 days 4 hours'), (10, '-1 mon 1 day'), "
                             "(11, '-1 day -02:03:04'), (12, '100 hours'), (13, '-0.25 sec'), (14, '-5 mons'))";
   for (const DifferentialServers* servers : {vm.get(), compiled.get()}) {
      SCOPED_TRACE(servers == compiled.get() ? "machine code" : "VM");
      servers->runOnBoth("SET IntervalStyle TO sql_standard");
      servers->expectSameAnswers({
         "SELECT k, s::interval AS x, (s::interval)::text AS t, -(s::interval) AS n, s::interval + interval '1 day' AS p FROM " + texts + " q(k, s) ORDER BY k",
         "SELECT k, ((s::interval)::text)::interval = s::interval AS same FROM " + texts + " q(k, s) ORDER BY k",
         "SELECT k, iv, iv - interval '1 hour' AS a, iv * 1.5 AS b, 'is ' || iv AS c FROM cb ORDER BY k",
         "SELECT interval '1 year 2 mons 3 days 04:05:06.5' AS a, interval '-1 day' AS b, interval '1 day -1 hour' AS c, interval '-1 mon 1 day' AS d, "
         "interval '0' AS e, interval '-04:05:06' AS f",
      });
      servers->runOnBoth("SET IntervalStyle TO postgres");
   }
}

// A space or a punctuation mark of a to_timestamp pattern matches one such character of the text after any blanks,
// or none: it never takes a digit or a letter, while a quoted character or a letter of the pattern takes any one
// character. So the names and numerals that to_char pads with blanks read back under the same pattern.
TEST_F(CalendarBoundaryQueries, APatternSeparatorTakesNoDigitOfTheText) {
   expectSameAnswers({
      "SELECT to_timestamp('2021', ' YYYY') AS a, to_timestamp(' 2021', ' YYYY') AS b, to_timestamp('2021', '-YYYY') AS c, "
      "to_timestamp('-2021', '-YYYY') AS e, to_timestamp('2021 01', 'YYYY-MM') AS f, to_timestamp('2021-01', 'YYYY MM') AS g, "
      "to_timestamp('2021/01', 'YYYY  MM') AS h, to_timestamp('12021', 'xYYYY') AS i, to_timestamp('x2021', '\"-\"YYYY') AS j",
      "SELECT to_date('2021', '  YYYY') AS a, to_date('2021 01 03', 'YYYY MM  DD') AS b, to_date('20210103', 'YYYY MM DD') AS c, "
      "to_date('2021-01-03', 'FXYYYY-MM-DD') AS e",
      "SELECT k, to_date(t, ' YYYY') AS a, to_timestamp(trim(t) || '/01', '-YYYY/MM') AS b FROM cb WHERE t NOT LIKE '%.%' ORDER BY k",
      "SELECT to_timestamp('2021a01', 'YYYY MM')",
      "SELECT to_date('march    :12', 'month:HH12') AS a, to_date('I   .03', 'RM.DD') AS b, to_date('march   -12', 'month-HH12') AS c, "
      "to_date('2021   -01', 'YYYY-MM') AS e, to_timestamp('12 : 30', 'HH24:MI') AS f, to_date('2021 ,01', 'YYYY, MM') AS g",
      // Blanks before a marker are skipped as before a number or a name.
      "SELECT to_timestamp('I   p.m. 01 2021', 'RMa.m. HH12 YYYY') AS a, to_date('2021  AD', 'YYYY BC') AS b, "
      "to_timestamp('2021 01 03 01   PM', 'YYYY MM DD HH12 AM') AS c",
      "SELECT k, p, to_timestamp(to_char(ts, p), p) AS a FROM cb, (VALUES ('YYYY-Month:DD HH24'), ('Y,YYY RM.DD-Mon'), ('FMMonth DD,YYYY BC'), "
      "('Day/DD.MM/YYYY BC')) v(p) ORDER BY k, p",
   });
}

// A time of day has no sign: a minus before it is refused, not dropped, in literals and in casts of text.
TEST_F(CalendarBoundaryQueries, ASignedTimeOfDayIsRefused) {
   for (const DifferentialServers* servers : {vm.get(), compiled.get()}) {
      SCOPED_TRACE(servers == compiled.get() ? "machine code" : "VM");
      servers->expectRefusals({
         {"SELECT time '-1:00'", "22P02"},
         {"SELECT time ' -01:00:00.5'", "22P02"},
         {"SELECT timestamp '-1:00'", "22P02"},
         {"SELECT t::time FROM (VALUES ('-1:00'), ('-23:59:59')) v(t)", "22P02"},
         {"SELECT t::timestamp FROM (VALUES ('-12:00')) v(t)", "22P02"},
      });
      servers->expectSameAnswers({"SELECT time '1:00' AS a, timestamptz '2020-01-01 12:00 -1:00' AS b, timestamp '2020-01-01 -1:00' AS c"});
   }
}

// A day its month lacks, a month past December or a time past 24:00 is invalid input wherever text becomes a date
// or time (PostgreSQL: 22008, a field out of range), while make_date names the field as PostgreSQL does.
TEST_F(CalendarBoundaryQueries, FieldsOutsideTheirRangesAreInvalidInputInEveryPath) {
   for (const DifferentialServers* servers : {vm.get(), compiled.get()}) {
      SCOPED_TRACE(servers == compiled.get() ? "machine code" : "VM");
      servers->runOnBoth("PREPARE day_of(date) AS SELECT $1 + 1");
      servers->runOnBoth("PREPARE moment_of(timestamp) AS SELECT $1");
      servers->expectRefusals({
         {"SELECT date '2020-02-30'", "22P02"},
         {"SELECT t::date FROM (VALUES ('2021-02-29'), ('2020-13-01')) v(t)", "22P02"},
         {"SELECT t::timestamp FROM (VALUES ('2019-02-29 10:00')) v(t)", "22P02"},
         {"SELECT t::timestamptz FROM (VALUES ('2020-04-31 10:00+02')) v(t)", "22P02"},
         {"SELECT t::time FROM (VALUES ('24:00:01')) v(t)", "22P02"},
         {"SELECT timestamp '2020-02-29 23:60:00'", "22P02"},
         {"EXECUTE day_of('2020-02-30')", "22P02"},
         {"EXECUTE moment_of('2023-02-29 00:00')", "22P02"},
         {"SELECT make_date(2021, 2, 29)", "22008"},
         {"SELECT make_timestamp(2020, 4, 31, 0, 0, 0)", "22008"},
      });
      servers->runOnBoth("DEALLOCATE day_of");
      servers->runOnBoth("DEALLOCATE moment_of");
      servers->expectSameAnswers({"SELECT date '2020-02-29' AS a, t::date AS b FROM (VALUES ('2024-02-29')) v(t)"});
   }
}

// An interval divided by an infinite double keeps nothing of any part; divided by not-a-number it has no value.
TEST_F(CalendarBoundaryQueries, AnIntervalOverAnInfiniteDivisorIsZero) {
   expectSameAnswers({
      "SELECT interval '1 mon 1 day 1 sec' / 'inf'::float8 AS a, interval '-1 year 2 days' / '-inf'::float8 AS b, interval '0' / 'inf'::float8 AS c",
      "SELECT k, x, iv / x AS a FROM cb, (VALUES ('inf'::float8), ('-inf'::float8)) v(x) ORDER BY k, x",
      "SELECT interval '1 mon' / 'nan'::float8",
      "SELECT k, iv / x FROM cb, (VALUES ('nan'::float8)) v(x) WHERE k = 2",
   });
}

// A sign in an interval text may stand apart from its number.
TEST_F(CalendarBoundaryQueries, ASignApartFromItsNumberStillSignsIt) {
   expectSameAnswers({
      "SELECT interval '- 1 day' AS a, interval '+ 1 day' AS b, interval '- 1 day 2 hours' AS c, interval '1 day - 2 hours' AS d",
      "SELECT interval '-  1:30' AS a, interval '- 1 year -2 mons' AS b",
      "SELECT t::interval FROM (VALUES ('- 1 day'), ('+ 3 hours'), ('-  2:30'), ('@ - 1 mon')) v(t)",
   });
   // A sign with no number after it signs nothing.
   for (const DifferentialServers* servers : {vm.get(), compiled.get()}) {
      SCOPED_TRACE(servers == compiled.get() ? "machine code" : "VM");
      servers->expectRefusals({{"SELECT interval '-'", "22P02"}, {"SELECT interval '- day'", "22P02"}, {"SELECT interval '1 day - '", "22P02"}});
   }
}

}
}
