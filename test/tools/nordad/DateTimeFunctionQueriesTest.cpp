// The date/time functions that build values from parts or compare them by the calendar, over table columns and
// constants on nordad against PostgreSQL 15: make_date, make_time, make_timestamp, to_timestamp of an epoch, age and
// the justify functions, with their range errors. The server's zone is UTC on both sides; no clock is read.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE p (k integer, y integer, m integer, d integer, h integer, mi integer, s double precision, a timestamp, b timestamp, "
   "e date, iv interval)",
   "INSERT INTO p VALUES (1, 2021, 2, 28, 1, 2, 3.5, timestamp '2021-03-04 00:00', timestamp '2020-01-01 00:00', date '2020-02-29', interval '35 days'), "
   "(2, 2020, 2, 29, 23, 59, 59.25, timestamp '2020-01-31 10:00', timestamp '2020-03-01 09:00', date '2021-01-31', interval '27 hours'), "
   "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(4, -44, 3, 15, 24, 0, 0, timestamp '2021-02-28 23:00', timestamp '2020-02-29 23:30', date '1999-12-31', interval '1 mon -1 hour'), "
   "(5, 1999, 12, 31, 0, 0, 0, timestamp '2020-03-01 00:00', timestamp '2020-01-31 00:00', date '2000-03-01', interval '-65 days 3 hours')",
};

class DateTimeFunctionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema);
      // nordad writes intervals as ISO 8601 by default; both write PostgreSQL's form then.
      servers->runOnBoth("SET IntervalStyle TO postgres");
   }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> DateTimeFunctionQueries::servers;

TEST_F(DateTimeFunctionQueries, MakersBuildDatesTimesAndTimestampsOfTheirParts) {
   expectSameAnswers({
      "SELECT k, make_date(y, m, d) AS a, make_time(h, mi, s) AS b, make_timestamp(y, m, d, h % 24, mi, s) AS c FROM p",
      "SELECT make_date(2021, 2, 28) AS a, make_time(1, 2, 3.5) AS b, make_timestamp(2021, 2, 28, 1, 2, 3.5) AS c, make_time(24, 0, 0) AS e",
      "SELECT make_date(2021, 2, 29)",
      "SELECT make_date(0, 1, 1)",
      "SELECT make_time(25, 0, 0)",
      "SELECT make_timestamp(2021, 13, 1, 0, 0, 0)",
      "SELECT make_date(y, m + 1, d) FROM p WHERE k = 2",
      "SELECT make_time(h, mi, s + 1) FROM p WHERE k = 4",
      // Hour 24 is the midnight that ends the day.
      "SELECT k, make_timestamp(y, m, d, h, mi, s) AS c FROM p",
      "SELECT make_timestamp(2020, 12, 31, 24, 0, 0) AS a, make_timestamp(2024, 2, 28, 23, 59, 60) AS b",
      "SELECT make_timestamp(294276, 12, 31, 24, 0, 0)",
      "SELECT make_timestamp(2020, 1, 1, 24, 0, 0.5)",
   });
}

// A string literal reads as the part it stands for; seconds that are not a finite number are a field out of range,
// whether written as text or computed.
TEST_F(DateTimeFunctionQueries, MakersReadLiteralPartsAndRefuseSecondsThatAreNotFinite) {
   expectSameAnswers({
      "SELECT make_date('2021', 2, '28') AS a, make_time('1', '2', '3.5') AS b, make_timestamp('2021', 2, 28, 1, '2', '3.25') AS c, "
      "make_time(h, mi, '59.5') AS d FROM p WHERE k = 1",
      "SELECT make_time(0, 0, 'abc')",
      "SELECT make_date('2021.5', 1, 1)",
      "SELECT make_time(0, 0, 'nan')",
      "SELECT make_time(0, 0, 'NaN'::float8)",
      "SELECT make_time(0, 0, 'infinity')",
      "SELECT make_time(h, mi, s * 'nan'::float8) FROM p WHERE k = 1",
      "SELECT make_timestamp(2020, 1, 1, 0, 0, 'nan')",
      "SELECT make_timestamp(2020, 1, 1, 0, 0, '-infinity')",
   });
}

TEST_F(DateTimeFunctionQueries, ToTimestampOfSecondsSinceTheEpoch) {
   expectSameAnswers({
      "SELECT k, to_timestamp(s) AS a, to_timestamp(y * 86400) AS b FROM p",
      "SELECT to_timestamp(0) AS a, to_timestamp(1.5) AS b, to_timestamp(-86400.25) AS c",
      "SELECT to_timestamp('NaN'::float8)",
      "SELECT to_timestamp(1e20)",
   });
   // PostgreSQL answers infinity, which no timestamp here holds.
   for (const char* query : {"SELECT to_timestamp('Infinity'::float8)", "SELECT to_timestamp(-s * 'infinity'::float8) FROM p WHERE k = 1"}) {
      const norda::tpch::Outcome outcome = servers->runOnNordad(query);
      ASSERT_TRUE(outcome.error) << query;
      EXPECT_EQ(outcome.error->describe(), "0A000: Norda supports only finite timestamps.") << query;
   }
}

// The last seconds of the range: 9224318016000 is the first microsecond of the year 294277, which as a double lies
// no farther from the last timestamp than the rounding of the scaled seconds.
TEST_F(DateTimeFunctionQueries, ToTimestampEndsWithTheRange) {
   expectSameAnswers({
      "SELECT to_timestamp(9224318015999) AS a, to_timestamp(9224318015999.998) AS b",
      "SELECT k, to_timestamp(s + 9224318015995) AS a FROM p WHERE k IN (1, 3, 5)",
      "SELECT to_timestamp(9224318016000)",
      "SELECT to_timestamp(9224318015999.9999996)",
      "SELECT to_timestamp(9224318016000.5)",
      "SELECT to_timestamp(s + 9224318015999) FROM p WHERE k = 1",
      "SELECT to_timestamp(-s * 1e19) FROM p WHERE k = 1",
   });
}

// Text read under a pattern reaches the last years of the range, whose microseconds lie beyond a signed 64-bit
// count, with and without an offset and rounded to fewer places; a year past the range is out of range, and an
// instant past it an overflow (22003, where PostgreSQL names the timestamp range: 22008).
TEST_F(DateTimeFunctionQueries, ToTimestampOfTextReadsTheLastYearsOfTheRange) {
   expectSameAnswers({
      "SELECT to_timestamp('294276-12-31 23:59:59.999999', 'YYYY-MM-DD HH24:MI:SS.US') AS a, to_timestamp('290000-06-01 12:00', 'YYYY-MM-DD HH24:MI') AS b, "
      "to_timestamp('294276-12-31 23:59:59.99', 'YYYY-MM-DD HH24:MI:SS.FF2') AS c, to_timestamp('294276-12-31 23:59:59 +01', 'YYYY-MM-DD HH24:MI:SS TZH') AS e",
      "SELECT k, to_timestamp((294270 + k)::text || '-12-31 23:59:59.999999', 'YYYY-MM-DD HH24:MI:SS.US') AS a, "
      "to_timestamp((287560 + k * 3)::text || '-06-30', 'YYYY-MM-DD') AS b FROM p ORDER BY k",
      "SELECT to_timestamp(k + 294276 || '-01-01', 'YYYY-MM-DD') FROM p WHERE k = 1",
   });
   servers->expectRefusals({{"SELECT to_timestamp('294276-12-31 23:59:59 -01', 'YYYY-MM-DD HH24:MI:SS TZH')", "22003"}});
}

// Each field of the later value minus the earlier one's, borrowing from the next larger field; a day borrows the
// length of the earlier value's month; the difference of the other order is its negation.
TEST_F(DateTimeFunctionQueries, AgeIsTheCalendarDifference) {
   expectSameAnswers({
      "SELECT k, age(a, b) AS c, age(e, date '1999-01-31') AS d FROM p WHERE a >= b OR a IS NULL",
      "SELECT k, age(a, e) AS c FROM p",
      // A negative difference is the negated positive one (its text differs: nordad writes one sign for the months).
      "SELECT k, age(b, a) = -age(a, b) AS s, age(b, a) < interval '0' AS n FROM p",
      "SELECT age(timestamp '2021-03-04', timestamp '2020-01-01') AS a, age(date '2021-03-04', date '2020-01-01') AS b, "
      "age(timestamp '2020-03-01 09:00', timestamp '2020-01-31 10:00') AS c",
      "SELECT age(timestamp '2020-03-01', timestamp '2020-01-31') AS a, age(timestamp '2021-02-28 23:00', timestamp '2020-02-29 23:30') AS b",
      "SELECT age(NULL::timestamp, timestamp '2020-01-01') AS a",
   });
}

TEST_F(DateTimeFunctionQueries, JustifyMovesWholeDaysAndMonthsAndAgreesTheSigns) {
   expectSameAnswers({
      "SELECT k, justify_days(iv) AS a, justify_hours(iv) AS b, justify_interval(iv) AS c FROM p",
      "SELECT justify_days(interval '35 days') AS a, justify_hours(interval '27 hours') AS b, justify_interval(interval '1 mon -1 hour') AS c",
      "SELECT justify_interval(interval '-1 mon 1 day') AS a, justify_days(interval '-65 days 3 hours') AS b, justify_hours(interval '-1 day 1 hour') AS c",
   });
}

// A quoted literal reads as the one type the function takes there (an interval for justify_*, seconds for the
// one-argument to_timestamp, the other instant's type in age); where PostgreSQL has several to choose from the
// call is refused on both sides.
TEST_F(DateTimeFunctionQueries, QuotedLiteralsReadAsTheTypeTheFunctionTakes) {
   expectSameAnswers({
      "SELECT justify_days('35 days') AS a, justify_hours('27 hours') AS b, justify_interval('1 mon -1 hour') AS c",
      "SELECT to_timestamp('1000') AS a, to_timestamp('-1.5') AS b, to_timestamp('1e10') AS c",
      "SELECT k, age(a, '2020-01-31 10:00') AS c, age('2021-02-28', b) AS d, age(a::timestamptz, '2020-02-29 12:00+02') AS e FROM p",
      // Beside a date the literal is a timestamp with time zone: the zone it names counts.
      "SELECT k, age(e, '1999-01-31') AS a, age('2021-03-01 12:00', e) AS b, age(e, '2000-01-01 00:00+05') AS c FROM p",
      "SELECT age(date '2020-03-01', '2019-01-01') AS a, age('2019-01-01', date '2020-03-01') AS b",
      "SELECT to_timestamp('x')",
   });
   // nordad names a call that fits no type 42601, an invalid interval literal 22P02.
   servers->expectRefusals({{"SELECT age('2021-01-01')", "42601"}, {"SELECT date_trunc('day', '2020-01-01 10:00')", "42601"},
      {"SELECT date_part('year', '2020-01-01')", "42601"}, {"SELECT justify_days('one day')", "22P02"}});
}

// A carry past the 32-bit months or days is out of range, never wrapped round to the other sign; the carries that
// just fit are kept. On the VM and as machine code.
TEST_F(DateTimeFunctionQueries, JustifyRefusesCarriesPastThe32BitParts) {
   const std::vector<std::string> queries = {
      "SELECT k, justify_days(iv + interval '2147483646 months') AS a, justify_interval(iv - interval '2147483647 months') AS b FROM p WHERE k IN (1, 3)",
      "SELECT k, justify_hours(iv + interval '2147483646 days') AS a FROM p WHERE k IN (2, 3)",
      "SELECT justify_days(iv + interval '2147483647 months') FROM p WHERE k = 1",
      "SELECT justify_days(iv - interval '2147483647 months') FROM p WHERE k = 5",
      "SELECT justify_interval(iv + interval '2147483647 months') FROM p WHERE k = 1",
      "SELECT justify_hours(iv + interval '2147483647 days') FROM p WHERE k = 2",
   };
   expectSameAnswers(queries);
   DifferentialServers compiled(schema, {"--initial-compilation-mode=o"});
   compiled.runOnBoth("SET IntervalStyle TO postgres");
   compiled.expectSameAnswers(queries);
}

}
}

namespace server::test {
namespace {

// Text columns cast to the date/time types read each form of literal as PostgreSQL reads it, through the run-time
// readers of generated code, on the VM and as machine code.
TEST(DateTimeTextColumns, CastsReadEveryFormAsPostgresReadsIt) {
   const std::vector<std::string> texts = {
      "CREATE TABLE lt (k integer, d text, ts text, tz text, tm text)",
      "INSERT INTO lt VALUES (1, '1999-01-08', '1999-01-08 04:05:06', '2024-03-15 12:00+05:30', '04:05:06.789'), "
      "(2, 'January 8, 1999', 'Jan 5 2021 3:04 pm', '2024-03-15 12:00 America/New_York', '04:05 PM'), "
      "(3, '1/8/1999', '2024-03-15T12:34:56.5', '2024-01-15 12:00 EST', '040506'), "
      "(4, '08-Jan-1999', 'March 15 2024 10:00', '2024-03-15 12:00 PST8PDT', '040506+0730'), "
      "(5, '19990108', '1999-01-08 040506', '2024-03-15T12:34:56Z', 'allballs'), "
      "(6, '1999.008', 'epoch', '2024-03-15 12:00 -15:59', '24:00'), "
      "(7, 'J2451187', 'J2451545.5', '1999-01-08 04:05:06 -8:00', '12:34:56.1234565'), "
      "(8, 'Jan 8 99 BC', '2024-03-15 12:34:56.1234575', 'January 8 04:05:06 1999 PST', '040506-08'), "
      "(9, '2024-03-15+05', ' 2024-03-15 ', '2024-03-15+05', 'T10:00'), "
      "(10, NULL, NULL, NULL, NULL)",
   };
   const std::vector<std::string> queries = {
      "SELECT k, d::date AS d, ts::timestamp AS ts, tz::timestamptz AS tz, tm::time AS tm FROM lt",
      "SELECT k, CAST(d AS date) + 1 AS d, CAST(tz AS timestamp with time zone) - CAST(ts AS timestamp) AS apart FROM lt WHERE k IN (1, 5, 9)",
   };
   DifferentialServers vm(texts);
   ASSERT_EQ(vm.failure(), "");
   DifferentialServers compiled(texts, {"--initial-compilation-mode=o"});
   ASSERT_EQ(compiled.failure(), "");
   for (const DifferentialServers* servers : {&vm, &compiled}) {
      SCOPED_TRACE(servers == &compiled ? "machine code" : "VM");
      // nordad writes intervals as ISO 8601 by default.
      servers->runOnBoth("SET IntervalStyle TO postgres");
      servers->expectSameAnswers(queries);
   }
}

}
}
