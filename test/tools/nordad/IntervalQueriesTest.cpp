// Intervals and the fields of dates, times and timestamps on nordad against PostgreSQL 15: EXTRACT of every field
// of every type it applies to, date_part and date_trunc with constant units and units from a column, interval
// arithmetic, casts and to_char, sorts, min and max, with NULLs, negative parts and results out of range. An
// interval's months, days and microseconds stay apart in its fields and arithmetic ('1 month' keeps its month, '27
// hours' keep their 27 hours), while comparisons go by its length; where the engine answers otherwise than
// PostgreSQL on purpose (abs and sign of intervals, the SQL states of EXTRACT fields a type does not have) the
// answer is compared with PostgreSQL's words for it.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// Negative parts, parts of mixed signs, hours beyond a day and months beyond a year; NULLs in every column.
const std::vector<std::string> schema = {
   "CREATE TABLE v (k integer, i interval, t time, d date, ts timestamp, tz timestamptz, u text, n bigint, r numeric(6,2), f double precision)",
   "INSERT INTO v VALUES "
   "(1, interval '1 year 2 months 3 days 04:05:06.789', time '12:34:56.789', date '2020-02-29', timestamp '2020-02-29 23:59:59.999999', "
   "timestamptz '2021-03-28 01:30:00+00', 'hour', 3, 1.50, 0.5), "
   "(2, interval '27 hours', time '00:00:00', date '1999-12-31', timestamp '1999-12-31 00:00:00', timestamptz '2021-10-31 00:30:00+00', "
   "'month', -2, 2.00, 2.5), "
   "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(4, interval '-14 months -40 days -90.5 seconds', time '23:59:59.999999', date '0044-03-15 BC', timestamp '0044-03-15 12:00:00 BC', "
   "timestamptz '1970-01-01 00:00:00+00', 'quarter', 0, -0.25, -1.25), "
   "(5, interval '1 month -2 days 3 hours', time '24:00:00', date '2021-01-03', timestamp '2021-01-03 10:11:12.5', "
   "timestamptz '2000-06-15 12:00:00+00', 'millennium', 7, 0.00, 3), "
   "(6, interval '1234 years 7 months 20 days 27:34:56.789012', time '06:07:08', date '2024-12-30', timestamp '2024-12-30 06:00:00', "
   "timestamptz '2024-12-30 06:00:00+00', 'decade', 1, 1.00, 1)",
};

// The fields of EXTRACT with the columns of the types each applies to.
const std::vector<std::pair<std::string, std::vector<std::string>>> fieldsAndColumns = {
   {"century", {"d", "ts", "tz"}},
   {"day", {"i", "d", "ts", "tz"}},
   {"decade", {"d", "ts", "tz"}},
   {"dow", {"d", "ts", "tz"}},
   {"doy", {"d", "ts", "tz"}},
   {"epoch", {"i", "d", "ts", "tz"}},
   {"hour", {"i", "t", "ts", "tz"}},
   {"isodow", {"d", "ts", "tz"}},
   {"isoyear", {"d", "ts", "tz"}},
   {"microseconds", {"t", "ts", "tz"}},
   {"millennium", {"d", "ts", "tz"}},
   {"milliseconds", {"t", "ts", "tz"}},
   {"minute", {"i", "t", "ts", "tz"}},
   {"month", {"i", "d", "ts", "tz"}},
   {"quarter", {"d", "ts", "tz"}},
   {"second", {"i", "t", "ts", "tz"}},
   {"timezone", {"tz"}},
   {"timezone_hour", {"tz"}},
   {"timezone_minute", {"tz"}},
   {"week", {"d", "ts", "tz"}},
   {"year", {"i", "d", "ts", "tz"}},
};

// The units of date_part and date_trunc over intervals.
const std::vector<std::string> intervalUnits = {"microseconds", "milliseconds", "second", "minute", "hour", "day", "month",
                                                "quarter", "year", "decade", "century", "millennium", "epoch"};

// The six fields that tell an interval's three parts, each a column: results with fractions of seconds or negative
// months are compared so, since the engine's interval text writes them otherwise (six places, one sign).
std::string partsOf(const std::string& interval, const std::string& name) {
   std::string columns;
   for (const char* field : {"year", "month", "day", "hour", "minute", "second"})
      columns += std::string(columns.empty() ? "" : ", ") + "EXTRACT(" + field + " FROM " + interval + ") AS " + name + "_" + field;
   return columns;
}

class IntervalQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema);
      // nordad writes intervals as ISO 8601 by default; both write PostgreSQL's form then. The zone's offset
      // changes within the timestamptz rows' days.
      servers->runOnBoth("SET IntervalStyle TO postgres");
      servers->runOnBoth("SET TimeZone TO 'Europe/Berlin'");
   }
   static void TearDownTestSuite() { servers.reset(); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> IntervalQueries::servers;

TEST_F(IntervalQueries, ExtractGivesEachFieldOfEachTypeItAppliesTo) {
   std::vector<std::string> queries;
   for (const auto& [field, columns] : fieldsAndColumns) {
      std::string query = "SELECT k";
      for (const std::string& column : columns) query += ", EXTRACT(" + field + " FROM " + column + ") AS " + column;
      queries.push_back(query + " FROM v ORDER BY k");
   }
   // Keyword, identifier and string forms name the same field; constants fold to the same values.
   queries.push_back("SELECT k, EXTRACT(YEAR FROM i) AS a, EXTRACT(year FROM i) AS b, EXTRACT('year' FROM i) AS c FROM v ORDER BY k");
   queries.push_back("SELECT EXTRACT(year FROM interval '-14 months') AS y, EXTRACT(month FROM interval '-14 months') AS m, "
                     "EXTRACT(hour FROM interval '27 hours') AS h, EXTRACT(minute FROM interval '-90 seconds') AS mi, "
                     "EXTRACT(second FROM interval '-90 seconds') AS s, EXTRACT(epoch FROM interval '1 month') AS e, "
                     "EXTRACT(day FROM interval '1 month') AS d");
   queries.push_back("SELECT EXTRACT(hour FROM time '12:34:56.789') AS h, EXTRACT(second FROM time '12:34:56.789') AS s, "
                     "EXTRACT(milliseconds FROM time '12:34:56.789') AS ms, EXTRACT(microseconds FROM time '24:00') AS us");
   queries.push_back("SELECT EXTRACT(epoch FROM NULL::interval) AS e, EXTRACT(hour FROM NULL::time) AS h");
   // Comparisons of the year of an interval stay comparisons of its field.
   queries.push_back("SELECT k FROM v WHERE EXTRACT(year FROM i) = 1 OR EXTRACT(year FROM i) < 0 ORDER BY k");
   queries.push_back("SELECT k FROM v WHERE EXTRACT(year FROM i)::integer >= 1 ORDER BY k");
   servers->expectSameAnswers(queries);
}

TEST_F(IntervalQueries, DatePartAndDateTruncOfIntervalsByEachUnit) {
   std::vector<std::string> queries;
   for (const std::string& unit : intervalUnits) {
      queries.push_back("SELECT k, date_part('" + unit + "', i) AS p FROM v ORDER BY k");
      if (unit != "epoch") queries.push_back("SELECT k, " + partsOf("date_trunc('" + unit + "', i)", "t") + " FROM v ORDER BY k");
   }
   queries.insert(queries.end(), {
      // The unit read from a column, per row.
      "SELECT k, date_part(u, i) AS p, " + partsOf("date_trunc(u, i)", "t") + " FROM v ORDER BY k",
      "SELECT date_trunc('hour', interval '1 day 27:34:56') AS a, date_trunc('milliseconds', interval '1.234567 seconds') = interval '1.234 seconds' AS b, "
      "date_trunc('quarter', interval '1 year 8 months 3 days') AS c, date_trunc('year', interval '27 hours') AS d",
      "SELECT k, date_part('HOUR', i) AS a, date_trunc('Day', i) IS NULL AS b FROM v ORDER BY k",
      "SELECT date_part(NULL, interval '1 hour') AS a, date_trunc('hour', NULL::interval) AS b",
      // Units that name no field of an interval, and names that are no unit.
      "SELECT date_part('dow', i) FROM v",
      "SELECT date_part('timezone', interval '1 day')",
      "SELECT date_part('fortnight', interval '1 day')",
      "SELECT date_trunc('week', interval '1 day')",
      "SELECT date_trunc('timezone', interval '1 day')",
      "SELECT date_trunc('epoch', interval '1 day')",
      "SELECT date_trunc('dow', i) FROM v",
      "SELECT date_trunc('fortnight', i) FROM v",
   });
   servers->expectSameAnswers(queries);
}

// The spellings of units that date_part and date_trunc take, told apart by their first ten letters; the zone's
// fields are refused as units a value without a zone does not have, and no value is cut to them.
TEST_F(IntervalQueries, UnitNamesReadAsPostgresReadsThem) {
   const char* units[] = {"m", "dec", "usecond", "msecond", "microsecon", "millisecon", "microsecondsxx", "timezone_hours", "MilliSeconds",
                          "timezone", "timezone_h", "timezone_minute", "julianx", "isoweek"};
   std::vector<std::string> queries;
   for (const char* unit : units) {
      const std::string u = std::string("'") + unit + "'";
      queries.push_back("SELECT k, date_part(" + u + ", ts) AS a, date_part(" + u + ", tz) AS b, date_part(" + u + ", d) AS c, date_part(" + u +
                        ", i) AS e, date_part(" + u + ", t) AS g FROM v WHERE k = 1");
      for (const char* column : {"ts", "tz", "i"}) queries.push_back("SELECT k, date_trunc(" + u + ", " + column + ") AS a FROM v ORDER BY k");
      queries.push_back("SELECT date_part(" + u + ", timestamp '2021-03-04 05:06:07.089') AS a, date_trunc(" + u + ", timestamptz '2021-03-04 05:06:07+00') AS b");
   }
   queries.push_back("SELECT k, s, date_part(s, ts) AS a, date_part(s, i) AS b, date_trunc(s, tz) AS c FROM v, (VALUES ('m'), ('dec'), ('usecond')) w(s) "
                     "ORDER BY k, s");
   servers->expectSameAnswers(queries);
}

TEST_F(IntervalQueries, ArithmeticKeepsThePartsApart) {
   servers->expectSameAnswers({
      // Whole factors scale each part exactly; other factors and divisors carry fractions into the smaller parts.
      "SELECT k, " + partsOf("i * n", "a") + ", " + partsOf("n * i", "b") + ", " + partsOf("i * r", "c") + ", " + partsOf("i * f", "d") + ", " +
         partsOf("i / 4", "e") + ", " + partsOf("i / f", "g") + " FROM v ORDER BY k",
      "SELECT interval '1 day' * 2 AS a, interval '1 day' * 1.5 AS b, interval '1 day' * 2.5::float8 AS c, interval '1 day' / 3 AS d, "
      "3 * interval '1 month 1 hour' AS e, interval '1 month' * 2::numeric AS g, interval '1 month' * 2::smallint AS h, "
      "interval '1 month 3 days' * 0.5 AS j",
      // Halves of a microsecond round to the even one; tiny factors of a month leave only microseconds.
      "SELECT interval '0.000001 sec' * 0.5 AS a, interval '0.000001 sec' * 1.5 AS b, interval '0.000003 sec' / 2 AS c, "
      "interval '0.000001 sec' * -0.5 AS d, interval '0.000001 sec' * -1.5 AS e, interval '1 mon' * 0.0000001 AS g, "
      "interval '1 mon' * 1e-9 AS h, interval '100 years' * 1.23456789 AS j, interval '1 mon 1 day' / 1e-7 AS l",
      // A divisor divides each part: multiplied by its reciprocal, these would carry a day otherwise.
      "SELECT w, " + partsOf("x / y", "a") + ", x / y AS b FROM (VALUES (1, interval '-2 years -1 mons +39 days 13:16:21', 1.3::float8), "
      "(2, interval '-26 years 3 days 07:26:43', 1.3::float8), (3, interval '39 days', 1.3::float8)) AS q(w, x, y) ORDER BY w",
      "SELECT interval '-2 years -1 mons +39 days 13:16:21' / 1.3 AS a, interval '-26 years 3 days 07:26:43' / 1.3 AS b",
      "SELECT k, " + partsOf("i + i", "a") + ", " + partsOf("i - interval '1 hour'", "b") + ", " + partsOf("-i", "c") + " FROM v ORDER BY k",
      "SELECT k, i * n AS a, i + i AS b, i - interval '1 hour' AS c FROM v WHERE k IN (2, 6) ORDER BY k",
      "SELECT k, d + i AS a, ts + i AS b, tz + i AS c, t + i AS e, i + d AS g, ts - i AS h FROM v ORDER BY k",
      "SELECT interval '1 hour' + date '2020-01-01' AS a, interval '1 day' + timestamp '2021-03-27 12:00' AS b, "
      "interval '1 day' + timestamptz '2021-03-27 12:00+01' AS c",
      // Differences of a date and an instant, and of instants with and without a zone (the zone's offset
      // changes within these days).
      "SELECT k, ts - d AS a, d - ts AS b, tz - ts AS c, ts - tz AS e, tz - d AS g, d - tz AS h FROM v ORDER BY k",
      "SELECT timestamp '2020-03-01 10:00' - date '2020-02-01' AS a, date '2021-03-29' - timestamptz '2021-03-28 00:00+00' AS b, "
      "timestamptz '2021-03-28 12:00+00' - timestamp '2021-03-28 00:00' AS c",
      // Out of range, division by zero, and factors that are not finite.
      "SELECT interval '2147483647 days' + interval '1 day'",
      "SELECT interval '2147483647 days' * 2",
      "SELECT i * 9223372036854775807 FROM v WHERE k = 1",
      "SELECT interval '1 day' / 0",
      "SELECT i / n FROM v WHERE k = 4",
      "SELECT interval '1 day' * 'NaN'::float8",
      "SELECT k, i * NULL::bigint AS a, NULL::interval / 2 AS b FROM v WHERE k = 1",
   });
}

TEST_F(IntervalQueries, CastsAndTextOfIntervals) {
   servers->expectSameAnswers({
      "SELECT k, " + partsOf("t::interval", "a") + ", " + partsOf("CAST(t AS interval) + interval '1 day'", "b") + " FROM v ORDER BY k",
      "SELECT '01:02:03'::time::interval AS a, CAST(time '23:59:59' AS interval) AS b, time '24:00'::interval AS c",
      "SELECT '1 day 2 hours'::text::interval AS a, CAST('3 mons -1 day'::varchar AS interval) AS b",
      // Hours beyond a day are written as such and read back.
      "SELECT interval '1 day 27:34:56' AS a, interval '100:00:00' AS b, '-27:00:00'::interval AS c, (interval '27 hours')::text::interval AS e",
      "SELECT k, (i::text)::interval = i AS same FROM v WHERE k IN (1, 2, 6) ORDER BY k",
      // The text of an interval column, whole, cut to a declared length and joined to a string (NULL stays NULL).
      "SELECT k, i::text AS a, CAST(i AS varchar(6)) AS b, 'is ' || i AS c FROM v WHERE k <> 4 ORDER BY k",
      "SELECT k, to_char(i, 'HH24:MI:SS.US') AS a, to_char(i, 'DD \"days\" HH24 MI') AS b FROM v WHERE k IN (1, 2, 6) ORDER BY k",
      "SELECT to_char(interval '1 day 02:03:04', 'HH24:MI:SS DD') AS a, to_char(interval '-27 hours 5 minutes', 'HH24 MI SS') AS b",
      // Negative fields keep their digits beside the sign; negative months count back from December in Roman numerals.
      "SELECT k, to_char(i, 'YYYY|YYY|YY|Y|MM|DD|HH24|HH12|MI|SS|MS|US|DDD|CC|Q|WW|SSSS|Y,YYY|RM|rm') AS a FROM v ORDER BY k",
      "SELECT to_char(interval '-11 months', 'RM') AS a, to_char(interval '-12 months', 'RM') AS b, to_char(interval '24 months', 'RM') AS c, "
      "to_char(interval '-1 month', 'rm') AS d, to_char(interval '0', 'RM') AS e, to_char(interval '-12345 years', 'YYYY|Y,YYY|CC') AS g",
   });
}

// Literals in words are split into numbers, dates, times, words and signed numbers before they are read right to
// left: a fraction without its leading zero, the noise word, breaks and separators between tokens, signs before
// numbers and times, year-month pairs, and the texts no token may hold.
TEST_F(IntervalQueries, LiteralsSplitIntoTokensAsPostgresReadsThem) {
   const std::vector<std::pair<std::string, std::string>> literals = {
      {"1 day .5 hours", "a"}, {"@ 2 weeks ago", "b"}, {"1 day -02:30", "c"}, {"-1-2 3 days", "d"}, {"1day 2hours", "e"},
      {"3 days, 4 hours", "f"}, {"1 year 2 months 3 days 04:05:06.5", "g"}, {"10 minutes ago", "h"}, {"1 week -1 day", "i"},
      {"1.5 years", "j"}, {"+3 hours -2 minutes", "k"}, {"2 weeks 1 day 1.25 hours", "l"},
   };
   std::string query;
   for (const auto& [text, name] : literals) query += (query.empty() ? "SELECT " : ", ") + partsOf("interval '" + text + "'", name);
   servers->expectSameAnswers({query});
   servers->expectRefusals({{"SELECT interval '1 day +'", "22P02"},
                            {"SELECT interval '1 day -'", "22P02"},
                            {"SELECT interval '1+2 days'", "22P02"},
                            {"SELECT interval '1 : 2'", "22P02"},
                            {"SELECT interval '1 2 days'", "22P02"},
                            {"SELECT interval '1 day 2 days'", "22P02"}});
}

// A fraction of a year, decade, century or millennium becomes the nearest number of months (ties to even); of a
// month or week whole days first; what is left below a microsecond is dropped up to a half and counts one above it.
// The same in both literal forms, as constants and read from text at run time.
TEST_F(IntervalQueries, FractionsOfUnitsCarryDownAsPostgresCarriesThem) {
   const std::vector<std::string> texts = {"0.8 years", "-0.8 years", "0.125 years", "0.375 years", "1.9 years", "0.0625 decade", "0.001 century",
                                           "0.0003 millennium", "P0.8Y", "P0.7-1", "P0.99Y", "0.0000025 sec", "-0.0000025 sec", "0.0000027 sec",
                                           "PT0.0000027S", "1.7 us", "-0.6 us", "0.0017 ms", "1.3 us 0.0012 ms", "0.0000000313 day",
                                           "0.1 mon", "P0.00000001W", "1.00000001 weeks", "0.0000000007 hours", "PT0.0000000007H"};
   std::string constants, rows;
   for (size_t k = 0; k < texts.size(); ++k) {
      const std::string name = "c" + std::to_string(k);
      constants += (constants.empty() ? "SELECT " : ", ") + partsOf("interval '" + texts[k] + "'", name);
      rows += (rows.empty() ? "" : ", ") + std::string("(") + std::to_string(k) + ", '" + texts[k] + "')";
   }
   servers->expectSameAnswers({constants, "SELECT k, " + partsOf("s::interval", "x") + ", s::interval AS t FROM (VALUES " + rows + ") q(k, s) ORDER BY k"});
}

// An ISO 8601 literal spells parts up to the ends of their 32 or 64 bits; beyond them it is refused, as the worded
// form is (PostgreSQL: a field out of range), never wrapped round to the other sign. As a literal and cast from a column.
TEST_F(IntervalQueries, IsoLiteralsBeyondThePartsAreRefusedRatherThanWrapped) {
   servers->expectSameAnswers({"SELECT interval 'P178956970Y7M' AS a, interval 'P178956970-07' AS b, interval 'P-178956970Y-8M' AS c, "
                               "interval 'P2147483640D1W' AS e, interval 'PT2147483647H' AS g"});
   std::vector<std::pair<std::string, std::string>> refusals;
   for (const char* text : {"P2000000000Y", "P178956970Y8M", "P1Y2147483647M", "P0.5Y2147483647M", "P2147483647D2D", "P306783379W", "P178956970-08",
                            "PT2147483647H2147483647H"}) {
      refusals.push_back({std::string("SELECT interval '") + text + "'", "22P02"});
      refusals.push_back({std::string("SELECT s::interval FROM (VALUES ('P1D'), ('") + text + "')) q(s)", "22P02"});
   }
   servers->expectRefusals(refusals);
}

// A day added to an instant keeps its wall-clock time across a change of the zone's offset, while 24 hours keep the
// elapsed time: the clocks going forward and back, by an hour and by half an hour (Lord Howe), at midnight (Santiago),
// in the southern summer, with a standard time above the daylight one (Dublin), a whole day skipped (Apia, December
// 2011) and the changes computed by the zone's rule beyond its listed transitions (2040). Each instant lies just
// before a change in its own zone; every zone reads every row. On the VM and as machine code.
TEST(IntervalsAcrossClockChanges, ADayKeepsTheWallClockWhereTwentyFourHoursKeepTheElapsedTime) {
   const std::vector<std::string> schema = {
      "CREATE TABLE c (k integer, tz timestamptz, n integer)",
      "INSERT INTO c VALUES (1, '2021-03-13 17:00+00', 1), (2, '2021-11-06 16:00+00', 2), (3, '2021-04-03 12:00+00', -1), "
      "(4, '2021-10-02 12:00+00', 1), (5, '2021-04-03 23:30-03', 3), (6, '2021-09-04 12:00-04', 1), (7, '2021-03-27 12:00+00', -2), "
      "(8, '2021-10-30 12:00+00', 1), (9, '2011-12-29 12:00-10', 1), (10, '2040-03-10 12:00-05', 1), (11, '2040-11-03 12:00-04', -1), "
      "(12, '2021-03-14 06:30+00', 1), (13, NULL, NULL)",
   };
   const std::string parts = "tz + interval '1 day' AS day, tz + interval '24 hours' AS hours, tz - interval '1 day' AS back, "
                             "tz + interval '1 day' * n AS days, tz + interval '1 mon -1 day' AS mon, tz + interval '1 day 1 hour' AS mixed, "
                             "(tz + interval '1 day') - tz AS apart, age(tz + interval '1 day', tz) AS age, "
                             "date_trunc('day', tz + interval '1 day') AS midnight, EXTRACT(timezone FROM tz + interval '1 day') AS offset";
   DifferentialServers vm(schema);
   ASSERT_EQ(vm.failure(), "");
   DifferentialServers compiled(schema, {"--initial-compilation-mode=o"});
   ASSERT_EQ(compiled.failure(), "");
   for (const DifferentialServers* servers : {&vm, &compiled}) {
      SCOPED_TRACE(servers == &compiled ? "machine code" : "VM");
      servers->runOnBoth("SET IntervalStyle TO postgres");
      for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "America/Santiago", "Europe/Dublin", "Pacific/Apia", "Europe/Berlin"}) {
         SCOPED_TRACE(zone);
         servers->runOnBoth(std::string("SET TimeZone TO '") + zone + "'");
         servers->expectSameAnswers({
            "SELECT k, tz, " + parts + " FROM c ORDER BY k",
            // Constants fold to the same instants.
            "SELECT timestamptz '2021-03-13 12:00' + interval '1 day' AS a, timestamptz '2021-03-13 12:00' + interval '24 hours' AS b, "
            "timestamptz '2021-11-07 01:30' + interval '1 day' AS c, timestamptz '2021-03-28 02:30' AS e, timestamptz '2021-10-31 02:30' AS f",
         });
      }
   }
}

// Sorts, DISTINCT, min, max and window orders of intervals take the order of the comparison operators, by length.
TEST_F(IntervalQueries, SortsAndMinMaxOrderIntervals) {
   servers->expectSameAnswers({
      "SELECT k FROM v WHERE i > interval '1 day' ORDER BY k",
      "SELECT k, i FROM v ORDER BY i, k",
      "SELECT k, i FROM v ORDER BY i DESC NULLS LAST, k LIMIT 3",
      "SELECT " + partsOf("min(i)", "a") + ", " + partsOf("max(i)", "b") + " FROM v",
      "SELECT k % 2 AS g, " + partsOf("min(i)", "a") + ", " + partsOf("max(i)", "b") + " FROM v GROUP BY k % 2 ORDER BY g",
      "SELECT DISTINCT i FROM v ORDER BY i NULLS FIRST",
      "SELECT k, row_number() OVER (ORDER BY i) AS r FROM v ORDER BY k",
   });
}

// The engine has abs and sign of intervals, which PostgreSQL does not: each answer is compared with PostgreSQL's
// spelling of it.
TEST_F(IntervalQueries, AbsAndSignTakeEachPartByItself) {
   servers->expectAnswersAs({
      {"SELECT abs(interval '-1 month 2 days -3 hours') AS a, abs(i) AS b FROM v WHERE k = 5",
       "SELECT interval '1 month 2 days 3 hours' AS a, interval '1 month 2 days 3 hours' AS b"},
      {"SELECT k, sign(i) AS s FROM v ORDER BY k", "SELECT * FROM (VALUES (1, 1), (2, 1), (3, NULL), (4, -1), (5, -1), (6, 1)) s (k, s) ORDER BY k"},
      {"SELECT sign(interval '1 month -40 days') AS a, sign(interval '0') AS b, sign(interval '5 minutes') AS c", "SELECT -1 AS a, 0 AS b, 1 AS c"},
      {"SELECT -(interval '1 month -2 days 3 hours') = interval '-1 month 2 days -3 hours' AS a", "SELECT true AS a"},
   });
}

// Calls of constant intervals in a condition are folded before the rows are read.
TEST_F(IntervalQueries, ConstantCallsFoldInConditions) {
   servers->expectSameAnswers({
      "SELECT k FROM v WHERE justify_days(interval '40 days -3 hours') < i ORDER BY k",
      "SELECT k FROM v WHERE justify_hours(interval '1 month 50 hours') <= i ORDER BY k",
      "SELECT k FROM v WHERE justify_interval(interval '-1 month 40 days -25 hours') > i ORDER BY k",
      "SELECT k FROM v WHERE -(interval '1 day 2 hours') < i AND i < -(interval '-2 years') ORDER BY k",
      "SELECT k FROM v WHERE i = justify_hours(interval '27 hours') OR i = justify_days(interval '27 hours') ORDER BY k",
   });
   servers->expectAnswersAs({
      {"SELECT k FROM v WHERE abs(interval '-1 month 2 days -3 hours') < i ORDER BY k",
       "SELECT k FROM v WHERE interval '1 month 2 days 3 hours' < i ORDER BY k"},
      {"SELECT k FROM v WHERE sign(interval '1 month -40 days') = -1 AND sign(interval '0') = 0 AND i > interval '0' ORDER BY k",
       "SELECT k FROM v WHERE i > interval '0' ORDER BY k"},
   });
}

// EXTRACT of a field the value's type does not have is a type error of the call (PostgreSQL: 0A000), and a name
// that is no field is one too (PostgreSQL: 22023).
TEST_F(IntervalQueries, ExtractRefusesFieldsATypeDoesNotHave) {
   servers->expectRefusals({
      {"SELECT EXTRACT(hour FROM d) FROM v", "42601"},
      {"SELECT EXTRACT(dow FROM i) FROM v", "42601"},
      {"SELECT EXTRACT(day FROM t) FROM v", "42601"},
      {"SELECT EXTRACT(timezone FROM ts) FROM v", "42601"},
      {"SELECT EXTRACT(fortnight FROM d) FROM v", "42601"},
   });
}

}
}
