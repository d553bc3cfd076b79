// Table functions over psql on nordad against PostgreSQL 15: generate_series over integers, bigint, numeric
// and time stamps with intervals, in FROM with aliases and column aliases, reading earlier FROM items, and in
// the select list (also beside window functions, over aggregates, nested, side by side) and as grouping and sort keys; unnest
// of arrays; pg_options_to_table and pg_available_extensions; the edges of sequences (empty, single, overflowing,
// NULL, zero steps, the calendar's end) and the errors of calls no signature takes; long integer, numeric and time
// stamp sequences (also by steps of the calendar) in chunks, on the VM and as machine code; plans given as text
// to norda_execute_query_plan, read for superusers only; the trace lines of counted sequences.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

struct TableFunctionQueries : SharedDifferentialServers<TableFunctionQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b integer, s text)",
      "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, NULL, 'z'), (4, 40, NULL)",
   };
};

TEST_F(TableFunctionQueries, IntegerSequencesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT * FROM generate_series(1, 5)",
      "SELECT * FROM generate_series(5, 1)",
      "SELECT * FROM generate_series(5, 1, -2)",
      "SELECT * FROM generate_series(1, 1)",
      "SELECT * FROM generate_series(1, 1, -1)",
      "SELECT * FROM generate_series(1, 10, 3)",
      "SELECT * FROM generate_series(1, 2, 5)",
      "SELECT * FROM generate_series(-3, 3, 2)",
      // The last value that fits ends the sequence; the next one would overflow.
      "SELECT * FROM generate_series(2147483645, 2147483647)",
      "SELECT * FROM generate_series(-2147483647, -2147483648, -1)",
      "SELECT * FROM generate_series(9223372036854775806::bigint, 9223372036854775807)",
      "SELECT * FROM generate_series(1::bigint, 3)",
      "SELECT * FROM generate_series(1::smallint, 3)",
      "SELECT * FROM generate_series(1, NULL)",
      "SELECT * FROM generate_series(NULL::integer, 3)",
      "SELECT * FROM generate_series(1, 3, NULL)",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(1, 250000) g",
      "SELECT * FROM generate_series(1, 5) WHERE generate_series % 2 = 1",
   });
}

// Integer, numeric and time stamp sequences run in chunks, short ones in one call and long ones in parallel, on
// the VM and as machine code; the rows of every chunk carry the columns of their input row.
template <class Code>
struct LongSequenceQueries : SharedDifferentialServers<LongSequenceQueries<Code>> {
   static inline const std::vector<std::string> serverArguments = Code::arguments();
   static inline const std::vector<std::string> schema = TableFunctionQueries::schema;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(LongSequenceQueries, CodeKinds);

TYPED_TEST(LongSequenceQueries, AnswerAsPostgres) {
   this->expectSameAnswers({
      // Around the length of one chunk.
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(1, 19999) g",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(1, 20000) g",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(1, 20001) g",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(7, 1000003, 7) g",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(500000, -500000, -3) g",
      "SELECT count(*), sum(g::bigint), min(g), max(g) FROM generate_series(2147483647 - 250000, 2147483647) g",
      "SELECT count(*), min(g), max(g) FROM generate_series(-2147483648, -2147483648 + 250000) g",
      "SELECT count(*), min(g), max(g) FROM generate_series(9223372036854775807 - 300000, 9223372036854775807) g",
      "SELECT count(*), min(g), max(g) FROM generate_series(-9223372036854775807 - 1, 9223372036854775807, 1000000000000000) g",
      "SELECT * FROM generate_series(-9223372036854775807 - 1, 9223372036854775807, 4611686018427387904)",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(-30000::smallint, 30000, 7) g",
      "SELECT g % 5, count(*), sum(g) FROM generate_series(1, 600000) g GROUP BY 1 ORDER BY 1",
      "SELECT count(DISTINCT g) FROM generate_series(1, 300000) g",
      // Each input row's columns in every row of its sequence.
      "SELECT t.a, t.s, count(*), min(g), max(g), sum(g + coalesce(t.b, 0)) FROM t, generate_series(1, t.a * 60000) g GROUP BY 1, 2 ORDER BY 1",
      "SELECT t.a, count(*) FROM t, generate_series(t.a * 100000, 1, -t.a) g WHERE g % 3 = 0 GROUP BY 1 ORDER BY 1",
      "SELECT count(*), sum(x.g * y.g) FROM generate_series(1, 100) x(g), generate_series(1, x.g * 1000) y(g)",
      "SELECT g FROM generate_series(1, 1000000) g WHERE g % 250000 = 0 ORDER BY g",
      "SELECT * FROM generate_series(1, 1000000) g ORDER BY g DESC LIMIT 3",
      // Numerics as their scaled integers, keeping the scale.
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(0.05, 12000.00, 0.05) g",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(-1.50, -30001.50, -0.25) g",
      "SELECT count(*), sum(g), min(g), max(g) FROM generate_series(1.000, 19999.000) g",
      "SELECT t.a, count(*), sum(g), max(g) FROM t, generate_series(t.a * 1.5, 75000.0, 0.5) g GROUP BY 1 ORDER BY 1",
      "SELECT g FROM generate_series(0.001, 500.000, 0.001) g WHERE g * 1000 % 99991 = 0 ORDER BY g",
      // Time stamps with steps of fixed length; steps of months (and days of a timestamptz) add one after another.
      "SELECT count(*), min(g), max(g) FROM generate_series('2020-01-01'::timestamp, '2021-01-01', '1 minute') g",
      "SELECT count(*), min(g), max(g), count(DISTINCT date_trunc('day', g)) FROM generate_series('2020-01-01'::timestamp, '2019-01-01', "
      "'-17 minutes') g",
      "SELECT count(*), min(g), max(g), sum(extract(day from g)) FROM generate_series('1900-01-01'::timestamp, '2200-01-01', '1 day 1 hour') g",
      "SELECT count(*), min(g), max(g) FROM generate_series(timestamptz '2020-03-01 00:00+00', '2020-04-01 00:00+00', '10 seconds') g",
      "SELECT count(*), min(g), max(g) FROM generate_series('2020-01-01'::date, '2020-03-01'::date, '1 minute') g",
      "SELECT count(*), min(g), max(g) FROM generate_series('2020-01-01 00:00:00'::timestamp, '2020-01-01 00:00:19.999'::timestamp, "
      "'1 millisecond') g",
      "SELECT count(*), min(g), max(g) FROM generate_series('2020-01-01 00:00:00'::timestamp, '2020-01-01 00:00:20'::timestamp, "
      "'1 millisecond') g",
      "SELECT g FROM generate_series('2020-01-01'::timestamp, '2020-02-01', '1 second') g ORDER BY g DESC LIMIT 3",
      "SELECT t.a, count(*), max(g) FROM t, generate_series('2020-01-01'::timestamp + t.a * interval '1 hour', '2020-03-01', '30 seconds') g "
      "GROUP BY 1 ORDER BY 1",
      "SELECT count(*), max(g) FROM generate_series('2000-01-31'::timestamp, '3000-01-01', '1 month') g",
      "SELECT count(*), max(g) FROM generate_series(timestamptz '2000-01-31 12:00+00', '2100-01-01 00:00+00', '1 day') g",
   });
}

// Timestamps by a constant step of whole months or years run in chunks whose first values follow from their
// positions: the day cut at a month end stays cut, a leap year's February 29th turns into the 28th at the next
// common year (also 13 steps of 13 months later, and at a century that is no leap year), down as up; the value
// after the last still has to lie in the range.
TYPED_TEST(LongSequenceQueries, MonthStepsRunInChunksAndAnswerAsPostgres) {
   this->expectSameAnswers({
      "SELECT count(*), min(g), max(g), sum(extract(day from g)), count(DISTINCT extract(day from g)) FROM "
      "generate_series(timestamp '0001-01-31 10:11:12.5', timestamp '9999-12-31', interval '1 month') g",
      "SELECT count(*), min(g), max(g), sum(extract(day from g)) FROM generate_series(timestamp '9999-12-31', timestamp '0001-01-01', "
      "interval '-1 month') g",
      "SELECT count(*), min(g), max(g), sum(extract(day from g)) FROM generate_series(timestamp '1600-01-31', timestamp '200000-01-01', "
      "interval '13 months') g",
      "SELECT count(*), min(g), max(g), sum(extract(day from g)) FROM generate_series(timestamp '2000-02-29 12:34:56', timestamp '200000-01-01', "
      "interval '4 years') g",
      "SELECT count(*), min(g), max(g), sum(extract(day from g)) FROM generate_series(timestamp '200000-02-29', timestamp '2000-01-01', "
      "interval '-48 months') g",
      "SELECT g FROM generate_series(timestamp '2019-01-31 23:59:59.999999', timestamp '4000-01-01', interval '13 months') g "
      "WHERE extract(year from g) IN (2020, 2033, 2034, 2100, 2101, 2400, 3999) ORDER BY g",
      "SELECT g FROM generate_series(timestamp '2020-01-31', timestamp '9000-01-01', interval '1 month') g ORDER BY g LIMIT 3",
      "SELECT t.a, count(*), min(g), max(g), sum(extract(day from g)) FROM t, generate_series(timestamp '1900-01-28' + t.a * interval '1 day', "
      "timestamp '9000-01-01', interval '2 months') g GROUP BY 1 ORDER BY 1",
      "SELECT count(*) FROM generate_series(timestamp '290000-10-01', timestamp '294276-12-01', interval '1 month') g",
      "SELECT count(*) FROM generate_series(timestamp '290000-10-01', timestamp '294276-11-30', interval '1 month') g",
   });
}

// A time stamp sequence whose step is known at run time only: a step of fixed length runs in chunks as a constant
// one does, a step of months, or of days in a zone, adds one value after another (the 31st turns into the 29th for
// good; a day added across a change of the clock keeps the new wall time); a NULL step gives no rows; a step of 0
// and one whose parts point in different directions ('1 month -30 days') raise 22008 where PostgreSQL raises 22023
// for a span of 0 and adds the other.
const std::string runTimeSteps = "(VALUES (1, interval '1 month'), (2, interval '1 day'), (3, interval '90 minutes'), "
                                 "(4, interval '-1 month -1 day'), (5, NULL), (6, interval '1 year 2 days 3 hours'), (7, interval '-37 seconds')) s(k, st)";

TYPED_TEST(LongSequenceQueries, StepsKnownAtRunTimeAnswerAsPostgres) {
   const std::vector<std::vector<std::string>> sessions = {
      {"SELECT k, count(*), count(DISTINCT g), min(g), max(g) FROM " + runTimeSteps +
       ", LATERAL generate_series(timestamp '1990-01-31', timestamp '2090-01-01', st) g WHERE k <> 4 AND k <> 7 GROUP BY k ORDER BY k"},
      {"SELECT k, count(*), count(DISTINCT g), min(g), max(g) FROM " + runTimeSteps +
       ", LATERAL generate_series(timestamp '2090-01-31 12:00', timestamp '2089-01-01', st) g GROUP BY k ORDER BY k"},
      {"SELECT k, g FROM " + runTimeSteps + ", LATERAL generate_series(timestamp '2020-01-31', timestamp '2020-06-01', st) g "
       "WHERE k = 1 OR g < timestamp '2020-02-02' ORDER BY k, g"},
      {"SET TIME ZONE 'Europe/Berlin'", "SELECT k, g FROM " + runTimeSteps +
       ", LATERAL generate_series(timestamptz '2021-03-26 02:30+01', timestamptz '2021-03-31 00:00+01', st) g WHERE k IN (2, 6) ORDER BY k, g"},
      {"SET TIME ZONE 'America/New_York'", "SELECT k, count(*), min(g), max(g) FROM " + runTimeSteps +
       ", LATERAL generate_series(timestamptz '2021-03-12 02:30-05', timestamptz '2021-12-01 00:00-05', st) g WHERE k <> 4 AND k <> 7 "
       "GROUP BY k ORDER BY k"},
   };
   for (const std::vector<std::string>& statements : sessions)
      EXPECT_EQ(answerOf(this->nordad->connectionInfo(), statements), answerOf(this->postgres->connectionInfo(), statements)) << statements.back();
   this->expectAnswers({
      {"SELECT count(*) FROM (VALUES (interval '1 month -30 days')) s(st), LATERAL generate_series(timestamp '2020-01-31', "
       "timestamp '2020-06-01', st) g", "ERROR 22008"},
      {"SELECT count(*) FROM (VALUES (interval '1 day -1 hour')) s(st), LATERAL generate_series(timestamp '2020-01-31', "
       "timestamp '2020-06-01', st) g", "ERROR 22008"},
      {"SELECT count(*) FROM (VALUES (interval '0 seconds')) s(st), LATERAL generate_series(timestamptz '2020-01-31 00:00+00', "
       "timestamptz '2020-06-01 00:00+00', st) g", "ERROR 22008"},
      {"SELECT count(*) FROM " + runTimeSteps + ", LATERAL generate_series(1, 3, k - 1) g", "ERROR 22012"},
   });
}

// Time stamps by any other step of the calendar, constant or known at run time only (months with days or
// microseconds, months or days of a timestamptz in a zone with changes of the clock), run in chunks whose first
// values the count's walk kept: long sequences up and down, each input row's columns in its rows, a limit that
// leaves early.
TYPED_TEST(LongSequenceQueries, CalendarStepsRunInChunksAndAnswerAsPostgres) {
   const std::string long_ = "generate_series(timestamp '0001-01-31 10:11:12.5', timestamp '9999-12-31', interval '1 month 1 day')";
   const std::vector<std::vector<std::string>> sessions = {
      {"SELECT count(*), min(g), max(g), sum(extract(day from g)), count(DISTINCT extract(day from g)) FROM " + long_ + " g"},
      {"SELECT count(*), min(g), max(g), sum(extract(day from g)), sum(extract(hour from g)) FROM generate_series(timestamp '9999-12-31 23:00', "
       "timestamp '0001-01-01', interval '-1 month -1 hour') g"},
      {"SELECT t.a, t.s, count(*), min(g), max(g), sum(extract(day from g)) FROM t, generate_series(timestamp '0001-01-28' + t.a * interval '1 day', "
       "timestamp '9000-01-01', interval '1 month 1 day') g GROUP BY 1, 2 ORDER BY 1"},
      {"SELECT g FROM " + long_ + " g ORDER BY g DESC LIMIT 3"},
      {"SELECT count(*) FROM (SELECT g FROM " + long_ + " g LIMIT 30000) s"},
      {"SET TIME ZONE 'Europe/Berlin'", "SELECT count(*), min(g), max(g), sum(extract(hour from g)), count(DISTINCT extract(hour from g)) FROM "
       "generate_series(timestamptz '1900-03-26 02:30+01', timestamptz '2150-01-01 00:00+01', interval '1 day') g"},
      {"SET TIME ZONE 'America/New_York'", "SELECT count(*), min(g), max(g), sum(extract(day from g)), sum(extract(hour from g)) FROM "
       "generate_series(timestamptz '9000-01-31 02:30-05', timestamptz '0500-01-01 00:00-05', interval '-1 month') g"},
      {"SET TIME ZONE 'Australia/Lord_Howe'", "SELECT count(*), min(g), max(g), sum(extract(minute from g)) FROM "
       "generate_series(timestamptz '2200-10-05 02:15+11', timestamptz '1950-01-01 00:00+11', interval '-1 day -30 minutes') g"},
      {"SET TIME ZONE 'Europe/Berlin'", "SELECT k, count(*), min(g), max(g), sum(extract(day from g)), sum(extract(hour from g)) FROM (VALUES "
       "(1, interval '1 day'), (2, interval '1 month 1 hour'), (3, interval '-1 day'), (4, interval '2 hours'), (5, interval '1 day 1 second')) "
       "s(k, st), LATERAL generate_series(timestamptz '1950-01-31 02:30+01', timestamptz '2150-01-01 00:00+01', st) g GROUP BY k ORDER BY k"},
      {"SELECT k, count(*), min(g), max(g), sum(extract(day from g)) FROM (VALUES (1, interval '-1 month -1 day'), (2, interval '-1 day -1 minute')) "
       "s(k, st), LATERAL generate_series(timestamp '9999-01-31', timestamp '1000-01-01', st) g GROUP BY k ORDER BY k"},
   };
   for (const std::vector<std::string>& statements : sessions)
      EXPECT_EQ(answerOf(this->nordad->connectionInfo(), statements), answerOf(this->postgres->connectionInfo(), statements)) << statements.back();
}

// Every form of time stamp sequence forms the value after its last one, so a sequence that ends at the calendar's
// end raises as PostgreSQL's additions one after another do (in FROM, also under a limit), and one that ends a
// step earlier answers.
TYPED_TEST(LongSequenceQueries, SequencesEndingAtTheCalendarsEndRaiseAsPostgres) {
   this->expectSameAnswers({
      "SELECT count(*) FROM generate_series(timestamp '294276-10-01', timestamp '294276-12-31', interval '1 day') g",
      "SELECT count(*) FROM generate_series(timestamp '294276-10-01', timestamp '294276-12-30', interval '1 day') g",
      "SELECT count(*) FROM generate_series(timestamp '294276-10-01', timestamp '294276-12-31 23:00', interval '1 hour') g",
      "SELECT count(*), max(g) FROM generate_series(timestamp '294276-10-01', timestamp '294276-12-31 22:00', interval '1 hour') g",
      "SELECT * FROM generate_series(timestamp '294276-10-01', timestamp '294276-12-31', interval '1 day') g LIMIT 2",
      "SELECT count(*) FROM generate_series(date '294276-10-01', date '294276-12-31', interval '1 day') g",
      "SELECT count(*) FROM generate_series(timestamptz '294276-10-01 00:00+00', timestamptz '294276-12-31 00:00+00', interval '1 day') g",
      "SELECT count(*) FROM generate_series(timestamptz '294276-10-01 00:00+00', timestamptz '294276-12-30 00:00+00', interval '1 day') g",
      "SELECT count(*) FROM generate_series(timestamptz '294276-10-01 00:00+00', timestamptz '294276-12-31 23:00+00', interval '1 hour') g",
      "SELECT count(*) FROM generate_series(timestamp '294276-10-01', timestamp '294276-12-31', interval '1 month 1 day') g",
      "SELECT g FROM generate_series(timestamp '294276-10-01', timestamp '294276-11-30', interval '1 month 1 day') g",
      "SELECT count(*) FROM generate_series(timestamp '294276-10-01', timestamp '294276-12-01', interval '1 month') g",
      "SELECT k, count(*) FROM (VALUES (1, interval '1 day'), (2, interval '1 month 1 day')) s(k, st), "
      "LATERAL generate_series(timestamp '294276-10-01', timestamp '294276-12-31', st) g GROUP BY k",
      "SELECT k, count(*) FROM (VALUES (1, interval '1 day'), (2, interval '1 month 1 day')) s(k, st), "
      "LATERAL generate_series(timestamp '294276-10-01', timestamp '294276-11-30', st) g GROUP BY k ORDER BY k",
   });
}

// A sequence in a select list forms its rows as its consumers ask for them: a limit (with or without an offset)
// that ends it before its last value answers, and only asking for the last value (all of them, a sort, a limit or
// an offset past them) raises.
TYPED_TEST(LongSequenceQueries, SelectListSequencesAtTheCalendarsEndRaiseOnlyWhereAskedAsPostgres) {
   const std::string byDay = "generate_series(timestamp '294276-12-01', '294276-12-31', '1 day')";
   this->expectSameAnswers({
      "SELECT " + byDay + " LIMIT 3",
      "SELECT " + byDay + " LIMIT 30",
      "SELECT " + byDay + " LIMIT 31",
      "SELECT " + byDay,
      "SELECT " + byDay + " AS g ORDER BY g LIMIT 3",
      "SELECT count(*) FROM (SELECT " + byDay + " LIMIT 5) s",
      // An offset takes its rows as well: the limit ends the sequence after offset and count rows.
      "SELECT " + byDay + " OFFSET 27 LIMIT 3",
      "SELECT " + byDay + " OFFSET 29 LIMIT 1",
      "SELECT " + byDay + " OFFSET 28 LIMIT 3",
      "SELECT " + byDay + " OFFSET 27 LIMIT 4",
      "SELECT " + byDay + " OFFSET 29",
      "SELECT " + byDay + " OFFSET 40",
      "SELECT count(*) FROM (SELECT " + byDay + " OFFSET 25 LIMIT 5) s",
      "SELECT generate_series(1, 10) OFFSET 3 LIMIT 4",
      "SELECT generate_series(timestamp '294276-09-01', '294276-12-01', '1 month') OFFSET 2 LIMIT 1",
      "SELECT generate_series(timestamp '294276-09-01', '294276-12-01', '1 month') OFFSET 2 LIMIT 2",
      "SELECT * FROM " + byDay + " g OFFSET 27 LIMIT 3",
      // Long sequences run in parallel chunks: the workers stop once offset and count rows have passed.
      "SELECT count(*) FROM (SELECT generate_series(1, 250000) OFFSET 100 LIMIT 1000) s",
      "SELECT count(*) FROM (SELECT generate_series(timestamp '294276-12-01', '294276-12-31', '1 second') OFFSET 10 LIMIT 5) s",
      "SELECT count(*) FROM (SELECT generate_series(timestamp '294276-12-01', '294276-12-31', '1 second') OFFSET 30000 LIMIT 5) s",
      "SELECT generate_series(timestamp '294276-12-31', '294276-12-31', '1 day') LIMIT 1",
      "SELECT generate_series(timestamp '294276-12-31 20:00', '294276-12-31 23:00', '1 hour') LIMIT 3",
      "SELECT generate_series(timestamp '294276-12-31 20:00', '294276-12-31 23:00', '1 hour') LIMIT 4",
      "SELECT generate_series(timestamp '294276-12-30 23:00', '294276-12-31 22:00', '1 hour') LIMIT 30",
      "SELECT generate_series(timestamp '294276-12-31 23:00', '294276-12-31 20:00', '-1 hour') LIMIT 2",
      "SELECT generate_series(timestamptz '294276-12-01 00:00+00', '294276-12-31 00:00+00', '1 hour') LIMIT 3",
      "SELECT generate_series(date '294276-12-01', date '294276-12-31', '1 day') LIMIT 3",
      "SELECT generate_series(date '294276-12-01', date '294276-12-31', '1 day') LIMIT 30",
      "SELECT generate_series(date '294276-12-01', date '294276-12-31', '1 day')",
      "SELECT generate_series(timestamptz '294276-12-29 00:00+00', '294276-12-31 00:00+00', '1 day') LIMIT 2",
      "SELECT generate_series(timestamptz '294276-12-29 00:00+00', '294276-12-31 00:00+00', '1 day') LIMIT 3",
      "SELECT generate_series(timestamp '294276-09-01', '294276-12-01', '1 month') LIMIT 3",
      "SELECT generate_series(timestamp '294276-09-01', '294276-12-01', '1 month') LIMIT 4",
      "SELECT generate_series(timestamp '294276-12-01', '294276-12-01', '1 month') LIMIT 1",
      "SELECT generate_series(timestamp '294276-09-01', '294276-12-31', '1 month 1 day') LIMIT 3",
      "SELECT generate_series(timestamp '294276-09-01', '294276-12-31', '1 month 1 day') LIMIT 4",
      "SELECT generate_series(timestamp '294276-12-31', '294276-12-31', '1 month 1 day') LIMIT 1",
      "SELECT * FROM " + byDay + " g LIMIT 3",
      "SELECT k, generate_series(timestamp '294276-12-29', '294276-12-31', st) FROM (VALUES (1, interval '1 day')) s(k, st) LIMIT 2",
      "SELECT k, generate_series(timestamp '294276-12-29', '294276-12-31', st) FROM (VALUES (1, interval '1 day')) s(k, st) LIMIT 3",
      "SELECT k, generate_series(timestamp '294276-10-29', '294276-12-31', st) FROM (VALUES (1, interval '1 month 1 day')) s(k, st) LIMIT 2",
      "SELECT k, generate_series(timestamp '294276-10-29', '294276-12-31', st) FROM (VALUES (1, interval '1 month 1 day')) s(k, st) LIMIT 3",
   });
}

// A double precision series ends where its step, below half the value's precision, no longer moves the value,
// instead of repeating that value without end (the limits keep the old behaviour from running for ever); a step
// that moves the value walks on. PostgreSQL has no such series.
TYPED_TEST(LongSequenceQueries, DoubleSequencesEndWhereTheStepNoLongerMovesTheValue) {
   this->expectAnswers({
      {"SELECT * FROM generate_series(1e18::float8, 1e18::float8 + 1000, 0.5) LIMIT 3", "1e+18\n"},
      {"SELECT * FROM generate_series(-1e18::float8, -1e18::float8 - 1000, -0.5) LIMIT 3", "-1e+18\n"},
      {"SELECT generate_series(1e18::float8, 2e18::float8, 1) LIMIT 3", "1e+18\n"},
      {"SELECT a, g FROM t, generate_series(a * 1e18::float8, a * 1e18::float8 + 1000, 64) g WHERE a < 3 ORDER BY a, g LIMIT 5",
         "1|1e+18\n2|2e+18\n"},
      {"SELECT * FROM generate_series(1e18::float8, 1e18::float8 + 1000, 256)",
         "1e+18\n1.0000000000000003e+18\n1.0000000000000005e+18\n1.0000000000000008e+18\n1.000000000000001e+18\n"},
      {"SELECT * FROM generate_series(0.5::float8, 2, 0.5)", "0.5\n1\n1.5\n2\n"},
   });
}

// Set-returning functions beside window functions and as grouping and sort keys of a query block, on the VM and
// as machine code: windows see the rows before the select list multiplies them, wherever the function stands in
// it, and a window partitioned or ordered by such a function sees the rows it makes; a grouping key groups the
// rows it makes, a sort key sorts them; calls of one level run side by side.
template <class Code>
struct SelectListSetReturningQueries : SharedDifferentialServers<SelectListSetReturningQueries<Code>> {
   static inline const std::vector<std::string> serverArguments = Code::arguments();
   static inline const std::vector<std::string> schema = TableFunctionQueries::schema;
};

TYPED_TEST_SUITE(SelectListSetReturningQueries, CodeKinds);

TYPED_TEST(SelectListSetReturningQueries, WindowsSeeTheRowsBeforeTheSelectListMultipliesThem) {
   this->expectSameAnswers({
      "SELECT generate_series(1, 2) g, a, rank() OVER (ORDER BY a) FROM t ORDER BY 2, 1",
      "SELECT generate_series(1, 2) g, sum(a) OVER () FROM t ORDER BY 1, 2",
      "SELECT generate_series(1, 2) g, a, count(*) OVER (PARTITION BY a % 2) FROM t ORDER BY 1, 2",
      "SELECT a, generate_series(1, a) g, row_number() OVER (ORDER BY a), lag(b) OVER (ORDER BY a) FROM t ORDER BY 1, 2",
      "SELECT a, unnest(ARRAY[a, b]) u, sum(b) OVER (ORDER BY a) FROM t ORDER BY 1, 2 NULLS FIRST",
      "SELECT a, sum(a) OVER (), generate_series(1, 2) g, count(*) OVER () FROM t ORDER BY 1, 3",
      "SELECT generate_series(1, 2) g, (SELECT max(b) FROM t) m, a IN (SELECT b / 10 FROM t), count(*) OVER () FROM t ORDER BY 1, 3",
      "SELECT generate_series(1, a) + row_number() OVER (ORDER BY a) FROM t ORDER BY 1",
      "SELECT generate_series(1, a) g, row_number() OVER (ORDER BY a) r FROM t ORDER BY r DESC, g LIMIT 3",
      "SELECT DISTINCT generate_series(1, 2) g, count(*) OVER () FROM t ORDER BY 1",
      "SELECT a % 2 k, generate_series(1, 2) g, sum(count(*)) OVER () FROM t GROUP BY 1 ORDER BY 1, 2",
      "SELECT generate_series(1, 2) g, count(*) OVER () FROM t WHERE false",
      // Longer than one chunk of the function's rows.
      "SELECT a, generate_series(1, 30000) g, count(*) OVER (PARTITION BY a) FROM t ORDER BY g DESC, a LIMIT 3",
      // Windows of ORDER BY too.
      "SELECT generate_series(1, 2) g FROM t ORDER BY row_number() OVER (ORDER BY a), 1",
      "SELECT a, generate_series(1, 2) g FROM t ORDER BY count(*) OVER (ORDER BY a ROWS UNBOUNDED PRECEDING) % 2, a, g",
      // Partitioned or ordered by the function itself, the window counts the rows it makes.
      "SELECT a, count(*) OVER (PARTITION BY generate_series(1, 2)) FROM t ORDER BY 1, 2",
      "SELECT a, count(*) OVER (ORDER BY generate_series(1, 2)) FROM t ORDER BY 1, 2",
   });
}

TYPED_TEST(SelectListSetReturningQueries, SetReturningGroupingKeysGroupTheRowsTheyMake) {
   this->expectSameAnswers({
      "SELECT generate_series(1, a) g, count(*) FROM t GROUP BY g ORDER BY g",
      "SELECT generate_series(1, a), count(*), sum(b) FROM t GROUP BY 1 ORDER BY 1",
      "SELECT generate_series(1, a) + 1, count(*) FROM t GROUP BY generate_series(1, a) ORDER BY 1",
      "SELECT count(*) FROM t GROUP BY generate_series(1, 2)",
      "SELECT unnest(ARRAY['x', s]) tag, count(*), max(a) FROM t GROUP BY 1 ORDER BY 1",
      "SELECT a % 2 k, generate_series(1, 2) g, sum(b) FROM t GROUP BY 1, 2 ORDER BY 1, 2",
      "SELECT generate_series(1, b / 10) g, count(*) FROM t GROUP BY 1 HAVING count(*) > 1 ORDER BY 1",
      "SELECT generate_series(1, a) g, count(*) FROM t WHERE false GROUP BY 1",
      "SELECT generate_series(1, a) g, count(*) FROM t GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT 2",
      "SELECT generate_series(1, 50000) % 3 k, count(*), sum(a) FROM t GROUP BY 1 ORDER BY 1",
   });
}

TYPED_TEST(SelectListSetReturningQueries, SetReturningSortKeysSortTheRowsTheyMake) {
   this->expectSameAnswers({
      "SELECT a FROM t ORDER BY a, generate_series(1, 2)",
      "SELECT a, b FROM t ORDER BY generate_series(1, a) DESC, a LIMIT 4",
      "SELECT a FROM t ORDER BY a, generate_series(1, 2) LIMIT 3 OFFSET 2",
      "SELECT count(*) FROM (SELECT a FROM t ORDER BY generate_series(1, a)) q",
      "SELECT a % 2 k, count(*) FROM t GROUP BY 1 ORDER BY 1, generate_series(1, 2)",
      "SELECT a, row_number() OVER (ORDER BY a) FROM t ORDER BY generate_series(1, 2), a",
      // Written as in the select list, the key reads that column.
      "SELECT generate_series(1, a) g, a FROM t ORDER BY generate_series(1, a) DESC, a",
      "SELECT a, generate_series(1, 2) g FROM t GROUP BY a ORDER BY generate_series(1, 2), a",
      // Not beside a set operation, nor inside CASE.
      "SELECT a FROM t UNION SELECT 5 ORDER BY generate_series(1, 2)",
      "SELECT a FROM t ORDER BY CASE WHEN a > 1 THEN generate_series(1, 2) END",
   });
}

// The arguments of a set-returning function in the select list of a grouped block read its aggregates and grouping
// keys: the function runs once per group. A column neither grouped nor aggregated is refused there as anywhere in
// that select list.
TYPED_TEST(SelectListSetReturningQueries, ArgumentsReadTheAggregatesAndKeysOfTheGroups) {
   this->expectSameAnswers({
      "SELECT generate_series(1, max(a)) FROM t",
      "SELECT generate_series(min(a), max(a), 2) g, count(*) FROM t",
      "SELECT a % 2 k, generate_series(1, count(*)) g FROM t GROUP BY 1 ORDER BY 1, 2",
      "SELECT generate_series(1, b / 10 + 1) g FROM t GROUP BY b / 10 + 1 ORDER BY 1",
      "SELECT b, generate_series(b, b + 1) FROM t GROUP BY b ORDER BY 1, 2",
      "SELECT unnest(array_agg(a ORDER BY a)) FROM t",
      "SELECT unnest(ARRAY[min(s), max(s)]) FROM t",
      "SELECT max(a), generate_series(1, sum(a) / 5) FROM t HAVING count(*) > 1",
      "SELECT generate_series(1, max(a)) FROM t WHERE false",
      "SELECT generate_series(1, max(a)) FROM t GROUP BY b HAVING b > 100",
      "SELECT generate_series(1, percentile_disc(0.5) WITHIN GROUP (ORDER BY a)) FROM t",
      "SELECT generate_series(1, (SELECT max(b) FROM t) / count(*)) g FROM t ORDER BY 1",
      "SELECT generate_series(1, max(a)) g, sum(count(*)) OVER () FROM t GROUP BY a % 2 ORDER BY 1, 2",
   });
   // PostgreSQL refuses these too, the grouping faults with 42803.
   this->expectAnswers({
      {"SELECT generate_series(1, a) FROM t GROUP BY b", "ERROR 42601"},
      {"SELECT generate_series(a, max(a)) FROM t", "ERROR 42601"},
      {"SELECT generate_series(1, max(a)) FROM t GROUP BY generate_series(1, max(a))", "ERROR 42601"},
      {"SELECT max(generate_series(1, max(a))) FROM t", "ERROR 0A000"},
   });
}

// A set-returning function in the arguments of another runs first: the outer one runs on each row the inner one
// makes, also several levels deep, in expressions, beside windows, over aggregates and as grouping and sort keys.
TYPED_TEST(SelectListSetReturningQueries, NestedCallsRunOnTheRowsTheInnerOnesMake) {
   this->expectSameAnswers({
      "SELECT generate_series(1, generate_series(1, 3)) g ORDER BY 1",
      "SELECT a, generate_series(a, generate_series(a, 3)) g FROM t ORDER BY 1, 2",
      "SELECT generate_series(1, generate_series(1, generate_series(1, 3))) g ORDER BY 1",
      "SELECT unnest(ARRAY[a, generate_series(1, 2)]) u FROM t ORDER BY 1",
      "SELECT a, generate_series(1, generate_series(1, a)) + 1 g, count(*) OVER () FROM t ORDER BY 1, 2",
      "SELECT generate_series(1, generate_series(1, max(a))) g FROM t ORDER BY 1",
      "SELECT generate_series(1, generate_series(1, 2)) g, count(*) FROM t GROUP BY 1 ORDER BY 1",
      "SELECT a FROM t ORDER BY generate_series(1, generate_series(1, 2)), a",
      "SELECT generate_series(1, generate_series(1, 0))",
      "SELECT generate_series(1, generate_series(1, 300)) % 7 k, count(*) FROM t WHERE a = 1 GROUP BY 1 ORDER BY 1",
   });
   // Two calls at one level run side by side; PostgreSQL refuses them inside CASE and in FROM.
   this->expectSameAnswers({"SELECT generate_series(generate_series(1, 2), generate_series(3, 4))"});
   this->expectAnswers({
      {"SELECT generate_series(1, CASE WHEN true THEN generate_series(1, 2) END)", "ERROR 0A000"},
      {"SELECT * FROM generate_series(1, generate_series(1, 2))", "ERROR 0A000"},
   });
}

// Calls of one level in a select list run side by side for each row below: the rows of equal numbers pair up, a
// shorter call gives NULLs after its last row (also one without rows or with a NULL argument), and a row below for
// which no call gives a row goes; calls in one expression too, in the arguments of another call, over aggregates, as
// grouping keys, beside windows, with long sequences that run in chunks. PostgreSQL refuses them in CASE, COALESCE,
// aggregates and WHERE.
TYPED_TEST(SelectListSetReturningQueries, CallsOfOneLevelRunSideBySide) {
   this->expectSameAnswers({
      "SELECT generate_series(1, 3) g, generate_series(1, 2) h",
      "SELECT generate_series(1, 2), generate_series(1, 3)",
      "SELECT generate_series(1, 2), unnest(ARRAY['x', 'y', 'z']), generate_series(10, 13)",
      "SELECT generate_series(1, 0), generate_series(1, 2)",
      "SELECT generate_series(1, 0), generate_series(3, 1)",
      "SELECT generate_series(1, NULL::int), generate_series(1, 2)",
      "SELECT unnest(NULL::int[]), unnest(ARRAY[1, NULL])",
      "SELECT generate_series(1, 3) + generate_series(1, 2)",
      "SELECT generate_series(1, 2) = generate_series(1, 3), generate_series(5, 6) || 'x'",
      "SELECT generate_series(1, 3) g, generate_series(1, 2) h, generate_series(1, 3) = 2 ORDER BY 1",
      "SELECT generate_series(1, 3) g, generate_series(1, 2) h ORDER BY g DESC",
      "SELECT generate_series(1, 3), generate_series(1, 5) LIMIT 2",
      "SELECT generate_series(1, generate_series(1, 3)), generate_series(1, 2)",
      "SELECT generate_series(1, generate_series(1, 2)) g, generate_series(1, generate_series(2, 3)) h ORDER BY 1, 2",
      "SELECT json_array_elements('[1, 2, 3]')::text, unnest(ARRAY['x']), regexp_matches('abcb', 'b', 'g')",
      "SELECT a, generate_series(1, a) g, unnest(ARRAY[b, a]) u FROM t ORDER BY 1, 2, 3",
      "SELECT a, generate_series(a, 2), generate_series(3, a) FROM t ORDER BY 1, 2, 3",
      "SELECT a, generate_series(1, b / 10), generate_series(1, a) FROM t ORDER BY 1, 2, 3",
      // A call that reads nothing of the row beside one that does keeps its rows beyond the other's.
      "SELECT a, generate_series(1, 4) g, generate_series(1, a) h FROM t ORDER BY 1, 2, 3",
      "SELECT a, generate_series(1, a) h, unnest(ARRAY['x', 'y', 'z']) u FROM t WHERE a < 3 ORDER BY 1, 2, 3",
      "SELECT generate_series(1, 2), generate_series(1, 3) FROM t WHERE false",
      "SELECT count(*), generate_series(1, 2), generate_series(1, max(a)) FROM t",
      "SELECT b % 20 k, generate_series(1, count(*)::int) g, generate_series(1, 2) h FROM t GROUP BY 1 ORDER BY 1, 2, 3",
      "SELECT sum(x), count(y), count(*) FROM (SELECT generate_series(1, 3) x, generate_series(1, 5) y) s",
      "SELECT * FROM (SELECT generate_series(1, 2) x, generate_series(1, 3) y) s WHERE y > 1 ORDER BY 2",
      "SELECT a, (SELECT max(x) FROM (SELECT generate_series(1, t.a) x, generate_series(1, 2) y) q) FROM t ORDER BY 1",
      "SELECT DISTINCT generate_series(1, 3) % 2, generate_series(1, 4) % 2 ORDER BY 1, 2",
      "SELECT generate_series(1, 3) g, generate_series(1, 2) h, count(*) FROM t GROUP BY 1, 2 ORDER BY 1, 2",
      "SELECT generate_series(1, 2) g FROM t ORDER BY generate_series(1, 3), 1",
      "SELECT generate_series(1, 2) g, generate_series(1, 3) h, a, row_number() OVER (ORDER BY a) FROM t ORDER BY 3, 1, 2",
      "SELECT generate_series(1, 2) AS g, generate_series(1, 3) AS h UNION ALL SELECT 7, 8 ORDER BY 1, 2",
      // Longer than one chunk of a sequence's rows.
      "SELECT count(*), count(g), count(h), max(g), max(h) FROM (SELECT generate_series(1, 30000) g, generate_series(1, 20000) h) s",
      "SELECT a, count(*), count(g), max(h) FROM (SELECT a, generate_series(1, 30000 * a) g, generate_series(1, a) h FROM t) s GROUP BY a ORDER BY a",
      "SELECT a, count(*), count(g), sum(h) FROM (SELECT a, generate_series(1, 3) g, generate_series(1, 40000 * a) h FROM t) s GROUP BY a ORDER BY a",
      // Refused.
      "SELECT coalesce(generate_series(1, 2), generate_series(1, 3))",
      "SELECT max(generate_series(1, 3)) + generate_series(1, 2)",
      "SELECT a FROM t WHERE generate_series(1, 2) > a",
   });
}

// A LIMIT without ORDER BY reads the first rows of calls side by side: a long sequence beside others is not formed
// further than the limit asks (these would take minutes if it were). With ORDER BY, DISTINCT, a level above, or
// a count over the limited rows, every row that matters is still there.
TYPED_TEST(SelectListSetReturningQueries, ALimitEndsCallsSideBySideEarly) {
   this->expectSameAnswers({
      "SELECT generate_series(1, 10000000000) g, generate_series(1, 3) h LIMIT 5",
      "SELECT generate_series(1, 3) h, generate_series(1, 10000000000) g LIMIT 4 OFFSET 2",
      "SELECT generate_series(1, 10000000000) g, unnest(ARRAY['x', 'y']) u, generate_series(-1, -10000000000, -1) n LIMIT 3",
      "SELECT generate_series(timestamp '2020-01-01', timestamp '3020-01-01', interval '1 second') g, generate_series(1, 2) h LIMIT 3",
      "SELECT a, generate_series(1, 10000000000) g, generate_series(1, a) h FROM t WHERE a = 2 LIMIT 3",
      "SELECT generate_series(1, 10000000000) + generate_series(1, 2) s LIMIT 2",
      "SELECT count(*), max(g), max(h) FROM (SELECT generate_series(1, 10000000000) g, generate_series(1, 4) h LIMIT 6) s",
      "SELECT generate_series(9223372036854775806, 9223372036854775807) g, generate_series(1, 5) h LIMIT 1",
      // Where the limit does not count the calls' own rows, all of them are formed.
      "SELECT generate_series(1, 5) g, generate_series(1, 3) h ORDER BY g DESC LIMIT 2",
      "SELECT count(*) FROM (SELECT DISTINCT generate_series(1, 6) % 3 g, generate_series(1, 2) h LIMIT 5) s",
      "SELECT generate_series(1, generate_series(0, 2)) g, generate_series(1, 2) h LIMIT 3",
      "SELECT count(*), generate_series(1, 3), generate_series(1, 2) FROM t LIMIT 2",
      "SELECT generate_series(1, 4) g, generate_series(1, 2) h, count(*) OVER () c LIMIT 3",
   });
}

// A step of 0 raises before any row, on every path: 22012 "division by zero" for the numbers, 22008 "invalid
// interval" for time stamps, and 22008 "inconclusive interval direction" for an interval whose months, days and
// microseconds do not all point one way. PostgreSQL raises 22023 for a step of 0 (an interval of span 0 included)
// and adds any other interval. Steps of one direction and NULL steps answer as PostgreSQL's.
TEST_F(TableFunctionQueries, StepsWithoutDirectionRaise) {
   expectAnswers({
      {"SELECT * FROM generate_series(1, 3, 0)", "ERROR 22012"},
      {"SELECT * FROM generate_series(1::smallint, 3::smallint, 0::smallint)", "ERROR 22012"},
      {"SELECT * FROM generate_series(1::bigint, 9223372036854775807, 0)", "ERROR 22012"},
      {"SELECT * FROM generate_series(1.0, 2.0, 0.0)", "ERROR 22012"},
      {"SELECT * FROM generate_series(1::float8, 2::float8, 0::float8)", "ERROR 22012"},
      {"SELECT t.a, g FROM t, generate_series(1, 3, t.a - 2) g ORDER BY 1, 2", "ERROR 22012"},
      {"SELECT generate_series(1, 3, 0)", "ERROR 22012"},
      {"SELECT * FROM generate_series('2020-01-01'::timestamp, '2020-01-03', '0 days')", "ERROR 22008"},
      {"SELECT * FROM generate_series('2020-01-01'::date, '2020-01-03', '0 days')", "ERROR 22008"},
      {"SELECT * FROM generate_series(timestamptz '2020-01-01 00:00+00', '2020-01-03 00:00+00', '0 seconds')", "ERROR 22008"},
      {"SELECT count(*) FROM generate_series(timestamp '2020-01-31', timestamp '2020-06-01', interval '1 month -30 days') g", "ERROR 22008"},
      {"SELECT count(*) FROM generate_series(timestamptz '2020-01-31 00:00+00', timestamptz '2020-06-01 00:00+00', "
       "interval '-1 month 30 days') g", "ERROR 22008"},
      {"SELECT count(*) FROM generate_series(timestamp '2020-01-31', timestamp '2020-06-01', interval '1 month -31 days') g", "ERROR 22008"},
      {"SELECT count(*) FROM generate_series(timestamp '2020-01-31', timestamp '2020-06-01', interval '1 day -1 hour') g", "ERROR 22008"},
      {"SELECT count(*) FROM generate_series(timestamp '2020-01-31', timestamp '2020-06-01', interval '1 month 1 day -1 second') g", "ERROR 22008"},
   });
   expectSameAnswers({
      "SELECT * FROM generate_series(1, 3, NULL::integer)",
      "SELECT * FROM generate_series('2020-01-01'::timestamp, '2020-01-03', NULL::interval)",
      "SELECT t.a, g FROM t, generate_series(1, 3, t.a - 2) g WHERE t.a <> 2 ORDER BY 1, 2",
      "SELECT count(*) FROM t, generate_series(1, 3, 0) g WHERE false",
      "SELECT * FROM generate_series(timestamp '2020-01-31', timestamp '2020-03-01', interval '-1 month -1 day')",
      "SELECT * FROM generate_series(timestamp '2020-03-01', timestamp '2020-01-01', interval '-1 day -12 hours') LIMIT 3",
   });
}

TEST_F(TableFunctionQueries, NumericAndTimeSequencesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT * FROM generate_series(1.0, 3.0, 0.5)",
      "SELECT * FROM generate_series(0.50, -1.00, -0.25)",
      "SELECT * FROM generate_series('2020-01-01'::timestamp, '2020-01-03', '1 day')",
      "SELECT * FROM generate_series('2020-01-01 00:00'::timestamp, '2020-01-01 02:00'::timestamp, '40 minutes'::interval)",
      // Months are added one after another: the end of January stays at the 29th from February on.
      "SELECT * FROM generate_series('2020-01-31'::timestamp, '2020-05-01', '1 month')",
      "SELECT * FROM generate_series('2020-03-01'::timestamp, '2020-01-01', '-1 month')",
      "SELECT * FROM generate_series('2020-03-01'::timestamp, '2020-01-01', '1 month')",
      "SELECT * FROM generate_series(timestamptz '2020-01-01 00:00+00', '2020-01-01 01:00+00', '30 minutes')",
      "SELECT * FROM generate_series('2020-01-01'::date, '2020-01-03', '1 day')",
      "SELECT * FROM generate_series('2020-01-01'::timestamp, NULL, '1 day')",
   });
}

TEST_F(TableFunctionQueries, AliasesAndReferencesToEarlierItemsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT g FROM generate_series(1, 3) g ORDER BY g DESC",
      "SELECT g.g FROM generate_series(1, 3) AS g",
      "SELECT x FROM generate_series(1, 3) g(x) WHERE x > 1",
      "SELECT s.x FROM generate_series(1, 2) AS s(x)",
      "SELECT generate_series.generate_series FROM generate_series(1, 2)",
      "SELECT a.x, b.y FROM generate_series(1, 2) a(x), generate_series(1, 3) b(y) ORDER BY 1, 2",
      "SELECT t.a, g FROM t, generate_series(1, t.a) g ORDER BY 1, 2",
      "SELECT t.a, g FROM t, LATERAL generate_series(t.a, 3) g ORDER BY 1, 2",
      "SELECT t.a, g FROM t CROSS JOIN LATERAL generate_series(1, t.b / 10, 2) g ORDER BY 1, 2",
      "SELECT count(*) FROM t, generate_series(1, 1000) g WHERE g <= t.a",
      "SELECT g, count(*) FROM t, generate_series(1, t.a) g GROUP BY g ORDER BY g",
      "SELECT * FROM t WHERE a IN (SELECT * FROM generate_series(2, 3)) ORDER BY a",
      "SELECT (SELECT sum(g) FROM generate_series(1, t.a) g) FROM t ORDER BY a",
      "SELECT * FROM generate_series(1, (SELECT max(a) FROM t))",
      "SELECT * FROM generate_series(1, 3) g JOIN t ON t.a = g ORDER BY g",
   });
}

// A call that yields one value a row is read by its alias alone where no column takes the name, as
// json_array_elements' column value is.
TEST_F(TableFunctionQueries, ACallsNameAloneReadsItsValue) {
   expectSameAnswers({
      "SELECT x FROM json_array_elements('[1, \"a\", null]') x",
      "SELECT x, x.value FROM json_array_elements('[1, 2]') AS x",
      "SELECT x FROM json_array_elements('[1, 2]') AS x(v) WHERE v::text <> '1'",
      "SELECT x::text, count(*) FROM json_array_elements('[1, 2, 1]') x GROUP BY x::text ORDER BY 1",
      "SELECT t.a, x FROM t, json_array_elements('[5, 6]') x ORDER BY 1, x::text",
      "SELECT (SELECT x FROM json_array_elements('[3]') x)",
      "SELECT x FROM regexp_split_to_table('a b', ' ') x",
      "SELECT x FROM unnest(ARRAY[1, 2]) AS x(v)",
      // A column of the name comes first, of any level.
      "SELECT x FROM (VALUES (1)) v(x), json_array_elements('[5]') x",
      "SELECT (SELECT x FROM json_array_elements('[5]') x) FROM (VALUES (1)) v(x)",
   });
   expectAnswers({
      // Calls of several columns, and other FROM items, are read through their columns only.
      {"SELECT y FROM json_each('{\"a\": 1}') y", "ERROR 42601"},
      {"SELECT v FROM (VALUES (7)) v(a)", "ERROR 42601"},
   });
}

TEST_F(TableFunctionQueries, SelectListCallsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT generate_series(1, 3)",
      "SELECT generate_series(1, 3) AS n, 'k'",
      "SELECT a, generate_series(1, a) FROM t ORDER BY 1, 2",
      "SELECT a, generate_series(a, 2) FROM t ORDER BY 1, 2",
      "SELECT generate_series(1, 2) + 10",
      "SELECT count(*) FROM (SELECT generate_series(1, a) FROM t) q",
   });
}

TEST_F(TableFunctionQueries, UnnestAnswersAsPostgres) {
   expectSameAnswers({
      "SELECT u FROM (SELECT unnest(x) u FROM (SELECT array_agg(a) x FROM t) q) r ORDER BY u",
      "SELECT u FROM (SELECT array_agg(b) x FROM t) q, unnest(q.x) u ORDER BY u",
      "SELECT count(*), count(u) FROM (SELECT array_agg(b) x FROM t) q, unnest(q.x) u",
      "SELECT * FROM unnest((SELECT array_agg(s) FROM t)) u ORDER BY 1",
      "SELECT k, u FROM (SELECT a % 2 k, array_agg(a) x FROM t GROUP BY a % 2) q, unnest(x) u ORDER BY 1, 2",
   });
}

TEST_F(TableFunctionQueries, OptionArraysSplitAsPostgres) {
   expectSameAnswers({
      // The value is everything after the first "="; without one it is NULL.
      "SELECT * FROM pg_options_to_table(ARRAY['a=1', 'b', 'c=', 'x=y=z', '=v'])",
      "SELECT option_value, option_name FROM pg_options_to_table(ARRAY['fillfactor=70']) o",
      "SELECT o.option_name FROM pg_options_to_table(ARRAY['é=ü', 'ñ']) AS o ORDER BY 1",
      "SELECT count(*) FROM pg_options_to_table(ARRAY[]::text[])",
      "SELECT count(*) FROM pg_options_to_table(NULL::text[])",
      "SELECT t.a, o.* FROM t, pg_options_to_table(ARRAY[coalesce(t.s, 'none') || '=' || t.a, 'k']) o ORDER BY 1, 2",
      "SELECT option_name, count(*) FROM t, pg_options_to_table(ARRAY['p=' || t.a]) GROUP BY 1",
      "SELECT * FROM pg_options_to_table(ARRAY['a=1'::varchar(5), 'b'])",
      "SELECT pg_available_extensions.name, default_version, comment FROM pg_available_extensions() WHERE false",
   });
}

TEST_F(TableFunctionQueries, CallsNoSignatureTakesFailAsPostgres) {
   expectSameAnswers({
      "SELECT * FROM generate_series(1)",
      "SELECT * FROM generate_series(1, 2, 3, 4)",
      "SELECT * FROM generate_series('2020-01-01'::date, '2020-01-31'::date)",
      "SELECT * FROM generate_series('2020-01-01'::timestamp, '2020-01-31', 1)",
      "SELECT * FROM generate_series(true, false)",
      "SELECT * FROM t, generate_series(1, t.s)",
      "SELECT * FROM unnest(1)",
      "SELECT * FROM unnest()",
      "SELECT * FROM nosuchfunction(1)",
      "SELECT generate_series(1, s) FROM t",
      // Set-returning functions stand in the select list only, outside aggregates.
      "SELECT 1 WHERE generate_series(1, 3) > 1",
      "SELECT a FROM t WHERE a IN (SELECT generate_series(2, 3)) ORDER BY a",
      "SELECT sum(generate_series(1, 3))",
      "SELECT a FROM t GROUP BY a HAVING a < generate_series(1, 2)",
      "SELECT CASE WHEN a > 2 THEN generate_series(1, 2) END FROM t",
      "SELECT coalesce(generate_series(1, 2), 0)",
   });
}

TEST_F(TableFunctionQueries, AnswersThatDifferFromPostgresOnPurpose) {
   expectAnswers({
      // Double precision bounds keep their type rather than failing.
      {"SELECT * FROM generate_series(1.5::float8, 3)", "1.5\n2.5\n"},
      {"SELECT * FROM generate_series(0.5::float8, 0, -0.25)", "0.5\n0.25\n0\n"},
      // More values than a bigint counts, which PostgreSQL would produce without end.
      {"SELECT count(*) FROM generate_series(-9223372036854775807 - 1, 9223372036854775807)", "ERROR 22003"},
      {"SELECT count(*) FROM generate_series(9223372036854775807, -9223372036854775807, -1)", "ERROR 22003"},
      // Bounds and step of smallint make a series of smallint (PostgreSQL cannot choose among its integer
      // series); the last value that fits ends it.
      {"SELECT g, pg_typeof(g) FROM generate_series(32765::smallint, 32767::smallint) g",
         "32765|smallint\n32766|smallint\n32767|smallint\n"},
      {"SELECT g, pg_typeof(g) FROM generate_series((-32766)::smallint, (-32768)::smallint, (-1)::smallint) g",
         "-32766|smallint\n-32767|smallint\n-32768|smallint\n"},
      {"SELECT pg_typeof(g) FROM generate_series(1::smallint, 2) g", "integer\ninteger\n"},
      {"SELECT * FROM generate_series(1, 3) WITH ORDINALITY", "ERROR 0A000"},
      {"SELECT * FROM ROWS FROM (generate_series(1, 3))", "ERROR 0A000"},
      {"SELECT * FROM generate_series(DISTINCT 1, 3)", "ERROR 42601"},
      {"SELECT * FROM sum(1)", "ERROR 42601"},
      // The column of sequence is named index.
      {"SELECT s.\"index\" FROM sequence(1, 2) AS s", "1\n2\n"},
      // A NULL option is a row of NULLs; arrays of other than text and calls of other counts are not option lists.
      {"SELECT coalesce(option_name, '-'), coalesce(option_value, '-') FROM pg_options_to_table(ARRAY['a=1', NULL])", "a|1\n-|-\n"},
      {"SELECT * FROM pg_options_to_table(ARRAY[1])", "ERROR 42601"},
      {"SELECT * FROM pg_options_to_table(ARRAY['a=1']::bytea[])", "ERROR 42601"},
      {"SELECT * FROM pg_options_to_table()", "ERROR 42601"},
      {"SELECT * FROM pg_options_to_table(ARRAY['a'], ARRAY['b'])", "ERROR 42601"},
      // The installed version is not among the columns; an unknown column is a name error here.
      {"SELECT installed_version FROM pg_available_extensions()", "ERROR 42601"},
      // Plans given as text are read only where their experimental feature is on.
      {"SELECT * FROM norda_execute_query_plan('{}')", "ERROR 0A000"},
   });
}

// A plan as EXPLAIN (TERSE) writes it gives its rows through norda_execute_query_plan, to superusers only; the
// argument must be a constant text and the plan an executable one that produces rows.
TEST(QueryPlanInjection, APlanGivenAsTextAnswersItsRowsToSuperusersOnly) {
   ServedNordad nordad({"--allow-experimental", "--experimental-sql-execute-query-plan=true", "--experimental-authorization-support=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE p (a integer, s text)", "INSERT INTO p VALUES (1, 'x'), (2, NULL), (3, 'z')", "CREATE ROLE pu"}), "");
   auto planOf = [&](const std::string& query) {
      std::string plan = answerOf(connection, {"EXPLAIN (TERSE) " + query});
      while (!plan.empty() && plan.back() == '\n') plan.pop_back();
      std::string quoted;
      for (char c : plan) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      return "'" + quoted + "'";
   };
   const std::string scan = planOf("SELECT a, s FROM p WHERE a > 1");
   const std::string constants = planOf("SELECT 7 AS n, 'x' AS t");
   const std::string insert = planOf("INSERT INTO p VALUES (4, 'w')");
   struct Case {
      std::vector<std::string> statements;
      const char* answer;
   } cases[] = {
      {{"SELECT a, coalesce(s, '-') FROM norda_execute_query_plan(" + scan + ") ORDER BY a"}, "2|-\n3|z\n"},
      {{"SELECT q.t, q.n + 1 FROM norda_execute_query_plan(" + constants + ") AS q"}, "x|8\n"},
      {{"SELECT count(*) FROM p, norda_execute_query_plan(" + constants + ") q WHERE p.a < q.n"}, "3\n"},
      {{"SET ROLE pu", "SELECT * FROM norda_execute_query_plan(" + constants + ")"}, "ERROR 42501"},
      {{"SELECT * FROM norda_execute_query_plan(" + insert + ")"}, "ERROR 42601"},
      {{"SELECT * FROM norda_execute_query_plan('{\"operator\":\"tableconstruction\",\"operatorId\":1,\"cardinality\":1,\"output\":[],\"values\":[[]]}')"},
         "ERROR 42601"},
      {{"SELECT * FROM norda_execute_query_plan(current_user)"}, "ERROR 42601"},
      {{"SELECT * FROM norda_execute_query_plan(NULL::text)"}, "ERROR 42601"},
      {{"SELECT * FROM norda_execute_query_plan()"}, "ERROR 42601"},
      // The plan reader's own error.
      {{"SELECT * FROM norda_execute_query_plan('not a plan')"}, "ERROR XX000"},
      // The plan was never run: the INSERT's row is not there.
      {{"SELECT count(*) FROM p"}, "3\n"},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, c.statements), c.answer) << c.statements.back();
}

// Machine code splits options and reads the worker's slot as the virtual machine's code does.
TEST(MachineCodeTableFunctions, OptionsAndThreadIdsAnswerAsInTheVirtualMachine) {
   ServedNordad compiled({"--initial-compilation-mode=o", "--adaptive-compilation=false"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::pair<const char*, const char*> cases[] = {
      {"SELECT count(*), count(option_value), sum(length(option_value)), min(option_name) FROM generate_series(1, 300000) g, "
       "pg_options_to_table(ARRAY['k=' || g, 'x', NULL])",
         "900000|300000|1688895|k\n"},
      {"SELECT option_name, coalesce(option_value, '-') FROM pg_options_to_table(ARRAY['a=1', 'é=ü=x', 'b', '='])", "a|1\né|ü=x\nb|-\n|\n"},
      {"SELECT count(*), min(norda_thread_id()) >= 0 FROM generate_series(1, 300000) g", "300000|t\n"},
   };
   for (const auto& [query, answer] : cases) EXPECT_EQ(answerOf(compiled.connectionInfo(), {query}), answer) << query;
}

// At trace level 3 a counted sequence prints its bounds, step and count ("sequence" over integers, with numerics
// as their scaled integers, "time_sequence" over time stamps with the step in microseconds, or in months where it
// is whole months), and each chunk its positions and, after ";", its first value, the value at its end and the step.
TEST(SequenceTrace, LinesNameTheCountAndEveryChunk) {
   ServedNordad nordad({"--codegen-trace-level=3"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT count(*) FROM generate_series(5, 45000, 2) g",
                                                "SELECT count(*) FROM generate_series(timestamp '2020-01-01', timestamp '2020-01-02', interval '1 hour') g",
                                                "SELECT sum(g) FROM generate_series(1.5, 4.5, 0.5) g", "SELECT count(*) FROM generate_series(5, 1) g",
                                                "SELECT count(*) FROM generate_series(timestamp '2020-01-31', timestamp '3700-01-01', interval '1 month') g"}),
             "22498\n25\n21.0\n0\n20160\n");
   std::istringstream output(nordad.output());
   std::vector<std::string> lines;
   for (std::string line; std::getline(output, line);)
      if (line.starts_with("sequence") || line.starts_with("time_sequence")) lines.push_back(line);
   const std::vector<std::string> expected = {
      "sequence 5 45000 2 22498",
      "sequenceChunk 0 20000 ; 5 40005 2",
      "sequenceChunk 20000 22498 ; 40005 45001 2",
      "time_sequence 2020-01-01 00:00:00 2020-01-02 00:00:00 3600000000 25",
      "sequenceChunk 0 25 ; 212444640000000000 212444730000000000 3600000000",
      "sequence 15 45 5 7",
      "sequenceChunk 0 7 ; 15 50 5",
      "time_sequence 2020-01-31 00:00:00 3700-01-01 00:00:00 1 20160",
      "sequenceChunk 0 20000 ; 212447232000000000 265041936000000000 1",
      "sequenceChunk 20000 20160 ; 265041936000000000 265462704000000000 1",
   };
   EXPECT_EQ(lines, expected);
}

// A sequence by a step of the calendar prints the step as an interval (in the session's style), and each chunk
// the value its count's walk kept for the chunk's first position; the chunks run on any worker, so their lines
// come in any order.
TEST(SequenceTrace, CalendarChunksStartAtTheValuesTheCountKept) {
   ServedNordad nordad({"--codegen-trace-level=3"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(),
                      {"SELECT count(*) FROM generate_series(timestamp '2000-01-31', timestamp '6000-01-01', interval '1 month 1 day') g"}),
             "46427\n");
   std::istringstream output(nordad.output());
   std::vector<std::string> lines;
   for (std::string line; std::getline(output, line);)
      if (line.starts_with("sequence") || line.starts_with("time_sequence")) lines.push_back(line);
   std::sort(lines.begin(), lines.end());
   const std::vector<std::string> expected = {
      "sequenceChunk 0 20000 ; 211816080000000000 1 mon 1 day",
      "sequenceChunk 20000 40000 ; 266192265600000000 1 mon 1 day",
      "sequenceChunk 40000 46427 ; 320568537600000000 1 mon 1 day",
      "time_sequence 2000-01-31 00:00:00 6000-01-01 00:00:00 1 mon 1 day 46427",
   };
   EXPECT_EQ(lines, expected);
}

}
}
