// Dates, times, timestamps and intervals over psql against a live server, each answer compared with what
// PostgreSQL 15 gives for the same statements: literals and casts, BC dates, zones, and columns of every kind
// written by INSERT and read back in the text and the binary result formats. Where the engine answers
// otherwise on purpose (its default interval style, the SQL state of an invalid date) the case says so.
#include "PostgresCluster.hpp"
#include "ServedNordad.hpp"

#include "test/tools/nordad/BinaryResultRows.hpp"
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

class DateTimeQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres.emplace();
      nordad.emplace();
   }
   static void TearDownTestSuite() {
      nordad.reset();
      postgres.reset();
   }
   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
   }

   // The statements in one psql session in UTC, rows unaligned without headers; killed at the deadline.
   static ProgramResult psql(const std::string& connection, const std::vector<std::string>& statements) {
      ScratchDirectory home;
      std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-F", "|", "-c", "SET TimeZone = 'UTC'"};
      for (const std::string& statement : statements) {
         arguments.push_back("-c");
         arguments.push_back(statement);
      }
      arguments.push_back(connection + " application_name=date-time-queries");
      return runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, patience);
   }
   // The output of both servers, which must agree; server stands in for the shared nordad.
   static void expectAsPostgres(const std::vector<std::string>& statements, const ServedNordad* server = nullptr) {
      ProgramResult expected = psql(postgres->connectionInfo(), statements);
      ProgramResult answered = psql((server ? *server : *nordad).connectionInfo(), statements);
      ASSERT_EQ(expected.exitCode, 0) << expected.err;
      EXPECT_EQ(answered.err, "") << statements.back();
      EXPECT_EQ(answered.out, expected.out) << statements.back();
   }

   static std::optional<PostgresCluster> postgres;
   static std::optional<ServedNordad> nordad;
};

std::optional<PostgresCluster> DateTimeQueries::postgres;
std::optional<ServedNordad> DateTimeQueries::nordad;

TEST_F(DateTimeQueries, LiteralsAndCastsReadAsPostgresReadsThem) {
   const char* queries[] = {
      "SELECT TIMESTAMP '2000-01-01 12:34:56.789', '2000-01-01'::timestamp, TIME '12:30 PM', TIME '24:00'",
      "SELECT DATE '2000-01-01 BC', DATE '0001-01-01', TIMESTAMP '1999-12-31 23:59:59.999999', DATE '294276-12-31'",
      "SELECT TIMESTAMP 'Jan 5 2021 3:04 pm', TIMESTAMP '20200131', DATE '2020-045', TIMESTAMP '2020-01-31T10:20:30'",
      "SELECT TIMESTAMPTZ '2020-06-01 12:00+05:30', TIMESTAMPTZ '2020-06-01 12:00 America/New_York', TIMESTAMPTZ '2024-01-15 12:00 EST'",
      "SELECT TIMESTAMPTZ '2020-06-01 12:00 +14:00', CAST('2020-06-01 12:00 -02:30' AS timestamptz)",
      "SELECT TIMESTAMP '2024-03-15 T 12:34', TIMESTAMP '2024-03-15 t12:34', TIME 'T10:00', TIME 'T 10:00', TIMESTAMP '2024-03-15T12:34:56Z'",
      "SELECT TIMESTAMP 'March 15 2024 at 10:00', DATE 'on March 3 2024', TIMESTAMPTZ '2024-03-15 at 10:00 UTC'",
      "SELECT DATE '2020-01-01' < DATE '2020-01-02', TIME '10:00' = TIME '10:00:00', TIMESTAMP '2020-01-01' > DATE '2019-12-31'",
   };
   for (const char* query : queries) expectAsPostgres({query});
}

// The literal forms, each under the date order it is written for: month names, days of the year, unit words,
// whole dates in one number, zone offsets and abbreviations, BC years and fractions.
TEST_F(DateTimeQueries, LiteralFormsReadAsPostgresReadsThem) {
   struct Case {
      const char* order;
      const char* query;
   };
   const Case cases[] = {
      {"MDY", "SELECT TIMESTAMP 'Jan 5 2024', TIMESTAMP '5 January 2024 10:00 PM', DATE 'January 5, 2024', DATE 'Mar-15-2024', "
              "DATE '15-Mar-2024', DATE '2024-Mar-15', DATE '2024.03.15', DATE 'Sept 3 2020', TIMESTAMP 'Jan 5 2024 10:00:00.5 PM'"},
      {"MDY", "SELECT DATE 'J2451187', TIMESTAMP 'J2451545 s45.5', TIMESTAMP 'y2024 m3 d15 h10 mm30 s45.5', TIMESTAMP 'y2024m3d15', "
              "TIMESTAMP 'y 2024 m 3 d 15 h 10', TIMESTAMP '2024-03-15 h10', DATE '2024.123', DATE '1999.008'"},
      {"MDY", "SELECT DATE '240315', DATE '990108', DATE '0240315', DATE '19990108', TIMESTAMP '20240315T1234', "
              "TIMESTAMP '2024-03-15T040506', TIME 'T040506', TIME 'T1234', TIMESTAMP '20240315 123456'"},
      {"MDY", "SELECT TIMESTAMPTZ '2024-03-15 12:34:56 +530', TIMESTAMPTZ '2024-03-15 12:00 +0530', TIMESTAMPTZ '2024-03-15 12:00 +05:30:15', "
              "TIMESTAMPTZ '2024-03-15 10:00 + 05', TIMESTAMPTZ '2024-03-15 +05', TIMESTAMPTZ '1999-01-08 04:05:06 -8:00', "
              "TIMESTAMPTZ '2024-03-15T12:34:56.1234567+05:30', TIMESTAMPTZ '2024-03-15t12:34:56z'"},
      {"MDY", "SELECT TIMESTAMPTZ '2024-01-15 12:00 est', TIMESTAMPTZ '2024-07-15 12:00 CEST', TIMESTAMPTZ '2024-01-15 12:00 EST DST', "
              "TIMESTAMPTZ '2024-01-15 12:00 zulu', TIMESTAMPTZ '2024-01-15 12:00 europe/berlin', "
              "TIMESTAMPTZ '2024-01-15 12:00 America/Argentina/Buenos_Aires', TIMESTAMPTZ 'January 8 04:05:06 1999 PST'"},
      {"MDY", "SELECT DATE 'Jan 8 99 BC', DATE '08-Jan-99 BC', DATE 'January 8, 99 BC', DATE 'Jan 1 100 BC', TIMESTAMP '2000-01-01 12:00 BC', "
              "DATE '01/02/69', DATE '01/02/70', DATE 'Jan 2 69', DATE '1/2/05', DATE '08-Jan-99'"},
      {"MDY", "SELECT TIMESTAMP '2024-03-15 12:34:56.1234565', TIMESTAMP '2024-03-15 12:34:56.1234575', TIME '12:34.5', "
              "TIMESTAMP '2024-03-15 12:34.5', TIMESTAMP '2024-03-15 1234.5', TIMESTAMP '2024-03-15 123456.25', "
              "TIMESTAMP '2024-03-15 10:00:00.12345678901234567890123', TIME '10:00:00.0000015'"},
      {"MDY", "SELECT DATE '01/02/03', DATE '1 2 2003', DATE '12 jan 2020', TIMESTAMP 'March 15 2024 123456', TIMESTAMP 'March 15 2024 1234'"},
      {"MDY", "SELECT DATE '2024-03-15+05', TIME '040506', TIME '040506-08', TIME '040506+0730', TIME '040506+07:30:00', "
              "TIMESTAMPTZ '2024-03-15 12:00 PST8PDT', TIMESTAMPTZ '2024-03-15 12:00 EST5EDT', TIMESTAMPTZ '2024-03-15 12:00 -15:59', "
              "TIMESTAMPTZ '2024-03-15+05', TIMESTAMPTZ '1999-01-08 040506+07:30:00', TIME '040506.5', TIME '0405', TIME '0405 PM'"},
      {"MDY", "SELECT TIMESTAMPTZ '2024-03-15 12:00 GMT-3', TIMESTAMPTZ '2024-03-15 12:00 GMT+2', TIMESTAMPTZ '2024-03-15 12:00 Etc/GMT-14', "
              "TIMESTAMPTZ '2024-03-15 12:00 America/Port-au-Prince', TIMESTAMPTZ '2024-03-15 12:00+5', TIMESTAMPTZ '2024-03-15 1200+05', "
              "TIMESTAMPTZ 'Mar 15 2024 12:00+05', TIMESTAMPTZ '2024.03.15 12:00 +05', TIMESTAMPTZ '2024-03-15 12:00 -00:30', TIME '1200+05'"},
      {"DMY", "SELECT DATE '01/02/03', DATE '01/02/2003', DATE '2 Jan 2020', DATE 'Jan 2 2020', DATE '08-Jan-99', DATE '1 2 2003'"},
      // A year written first is followed by the month, whatever the order.
      {"DMY", "SELECT DATE '2003/01/02', DATE '2003.1.2', DATE '2003 01 02', TIMESTAMP '2003/01/02 10:00', DATE '2003/01/02 BC', "
              "TIMESTAMPTZ '2003/1/2 10:00+01', s::date, s::timestamp FROM (VALUES ('2003/12/01 10:00')) v(s)"},
      {"YMD", "SELECT DATE '2020 Jan 2', DATE '20 Jan 2', DATE '2003/01/02', DATE '03/01/02', DATE '1999-Jan-08', DATE 'Jan 8 1999', "
              "DATE '8 Jan 1999', DATE '99-Jan-08', TIMESTAMP 'Jan 8 1999 10:00'"},
   };
   for (const Case& c : cases) expectAsPostgres({std::string("SET DateStyle = 'ISO, ") + c.order + "'", c.query});
}

// Year-month-day with hyphens is read as ISO 8601 whatever the date order; the order decides the other forms.
TEST_F(DateTimeQueries, IsoDatesReadTheSameUnderEveryDateOrder) {
   const char* query = "SELECT DATE '2024-03-15', TIMESTAMP '2024-03-15 12:34:56.5', TIMESTAMPTZ '2024-03-15T12:34:56+02', "
                       "DATE '2024-03-15 BC', DATE '02024-3-5', TIMESTAMPTZ '2024-03-15 12:00 Europe/Berlin'";
   for (const char* order : {"ISO, DMY", "ISO, MDY", "ISO, YMD"}) expectAsPostgres({std::string("SET DateStyle = '") + order + "'", query});
   for (const char* order : {"ISO, DMY", "ISO, MDY"})
      expectAsPostgres({std::string("SET DateStyle = '") + order + "'", "SELECT DATE '1/2/2024', DATE '3/4/05', TIMESTAMP '10/12/2024 10:00'"});
}

// Texts of a column cast at run time, in the complete ISO forms and in the forms next to them that are read word by
// word (hhmm, a seventh fraction digit, a zone after a blank, m:s.f), under two date orders, on the VM and as
// machine code.
TEST_F(DateTimeQueries, IsoTextsOfAColumnCastAsPostgresCastsThem) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::string table =
      "CREATE TEMPORARY TABLE texts AS SELECT * FROM (VALUES (1, '2024-03-15T12:34:56.5+05:30'), (2, '2024-03-15 12:34'), "
      "(3, '2024-3-5 7:08:09.000001-08'), (4, '02024-03-15 23:59:59.999999Z'), (5, '2024-03-15 12:34:56+0530'), (6, '2024-03-15 24:00:00'), "
      "(7, '2024-03-15 1234'), (8, '2024-03-15 12:34:56.1234567'), (9, '2024-03-15 12:34 +05'), (10, '2024-03-15t1:2:3-15:59'), "
      "(11, '2024-02-29 12:00:00+12:59:59'), (12, ' 2024-03-15 12:00'), (13, '2024-03-15')) v(k, s)";
   const std::string times = "CREATE TEMPORARY TABLE times AS SELECT * FROM (VALUES (1, '12:34'), (2, '12:34:56.789'), (3, '1:2:3'), "
                             "(4, '24:00:00'), (5, ' 12:34:56+05:30'), (6, '12:00:00-0330'), (7, '12:34.5'), (8, '10:00:00.1234567')) v(k, s)";
   for (const char* order : {"ISO, MDY", "ISO, DMY"}) {
      const std::vector<std::string> statements = {std::string("SET DateStyle = '") + order + "'", table, times,
                                                   "SELECT k, s::timestamp, s::timestamptz, s::date FROM texts ORDER BY k",
                                                   "SELECT k, s::time FROM times ORDER BY k"};
      expectAsPostgres(statements);
      expectAsPostgres(statements, &compiled);
   }
}

// The words for the present read the transaction's time in the session's zone, as now() and current_date do.
TEST_F(DateTimeQueries, WordsForThePresentReadTheTransactionsTime) {
   for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns"})
      expectAsPostgres({std::string("SET TimeZone = '") + zone + "'",
                        "SELECT 'now'::timestamptz = now(), TIMESTAMP 'now' = now()::timestamp, 'today'::date = current_date, "
                        "'tomorrow'::date - 'yesterday'::date, TIMESTAMPTZ 'today' = current_date::timestamptz, "
                        "TIMESTAMP 'today 12:30' = current_date + TIME '12:30', 'yesterday'::timestamp < 'today'::timestamp, "
                        "TIME 'allballs', TIMESTAMPTZ 'epoch', DATE 'epoch', 'EPOCH'::timestamp"});
}

// Julian day numbers, and a year with its day of the year.
TEST_F(DateTimeQueries, JulianDaysAndDaysOfTheYear) {
   expectAsPostgres({"SELECT DATE 'J2451545', DATE 'julian 2451545', DATE 'j 2451545', TIMESTAMP 'J2451545.5', TIMESTAMP 'J2451545 10:00', "
                     "DATE '2023.366', DATE '2024.075', DATE '2024-075', DATE '2024 075', DATE '2024.366'"});
}

// "infinity" and "-infinity" stand for the ends of the range, which the engine writes as dates (PostgreSQL keeps
// special values that print as the words); they compare as the ends do.
TEST_F(DateTimeQueries, InfinityIsTheEndOfTheRange) {
   for (const char* zone : {"America/New_York", "Europe/Berlin"})
      expectAsPostgres({std::string("SET TimeZone = '") + zone + "'",
                        "SELECT TIMESTAMP 'infinity' > TIMESTAMP '294276-12-31 23:59:59', TIMESTAMPTZ '-infinity' <= TIMESTAMPTZ '4713-01-01 00:00 BC UTC', "
                        "DATE 'infinity' >= DATE '294276-12-31', DATE '-infinity' <= DATE '4713-01-01 BC', 'infinity'::timestamptz > now(), "
                        "'-infinity'::timestamptz < now(), TIMESTAMPTZ 'infinity' >= TIMESTAMPTZ '294276-12-31 00:00 UTC'"});
   // The last instant east of UTC is shown on the wall clock of the day after the last day.
   ProgramResult east = psql(nordad->connectionInfo(), {"SET TimeZone = 'Europe/Berlin'", "SELECT TIMESTAMPTZ 'infinity'"});
   EXPECT_EQ(east.err, "");
   EXPECT_EQ(east.out, "294277-01-01 00:59:59.999999+01\n");
   ProgramResult result = psql(nordad->connectionInfo(), {"SELECT TIMESTAMP 'infinity', TIMESTAMPTZ '-infinity', DATE 'infinity', DATE '-Infinity'"});
   EXPECT_EQ(result.err, "");
   EXPECT_EQ(result.out, "294276-12-31 23:59:59.999999|4713-01-01 00:00:00+00 BC|294276-12-31|4713-01-01 BC\n");
}

// A fraction rounded up at its seventh digit carries into the next second, minute, hour and day.
TEST_F(DateTimeQueries, FractionsRoundedUpCarryIntoTheNextSecond) {
   expectAsPostgres({"SELECT TIME '23:59:59.9999999', TIME '12:00:59.9999996', TIMESTAMP '2024-12-31 23:59:59.9999995', "
                     "TIMESTAMPTZ '2024-02-28 23:59:59.99999999+01', TIME '10:00:00.0000004'"});
}

TEST_F(DateTimeQueries, TimestampsWithTimeZoneFollowTheSessionsZone) {
   expectAsPostgres({"SET TimeZone = 'Europe/Berlin'", "SELECT TIMESTAMPTZ '2021-03-28 02:30', TIMESTAMPTZ '2021-10-31 12:00'"});
   expectAsPostgres({"SET TimeZone = 'Asia/Kolkata'", "SELECT TIMESTAMPTZ '2021-01-10 08:00 UTC'"});
   // Zone abbreviations: fixed offsets, and those that stand for their zone's offset of the day (MSK was +04 in 2012).
   expectAsPostgres({"SELECT TIMESTAMPTZ '2024-01-15 12:00 MSK', TIMESTAMPTZ '2012-01-15 12:00 MSK', TIMESTAMPTZ '2024-01-15 12:00 SGT', "
                     "TIMESTAMPTZ '2024-01-15 12:00 ART', TIMESTAMPTZ '2024-01-15 12:00 acwst', TIMESTAMPTZ '2024-01-15 12:00 AFT', "
                     "TIMESTAMPTZ '2024-01-15 12:00 LINT', TIMESTAMPTZ '2024-07-15 12:00 NZST', TIMESTAMPTZ '2024-01-15 12:00 Nst', "
                     "TIMESTAMPTZ '2024-01-15 12:00 WAT', TIMESTAMPTZ '2024-01-15 12:00 YAKT', TIMESTAMP '2024-01-15 12:00 MSK'"});
   // Offsets written in the literal in the last millennia of the range (beyond signed 64-bit microseconds).
   expectAsPostgres({"SET TimeZone = 'Europe/Berlin'", "SELECT TIMESTAMPTZ '294276-12-31 00:00+00', TIMESTAMPTZ '294276-12-31 00:00 UTC', "
                                                        "TIMESTAMPTZ '290000-06-01 12:00-05', TIMESTAMPTZ '294276-12-31 23:59:59.999999+01'"});
   expectAsPostgres({"SET TimeZone = 'America/New_York'", "SELECT TIMESTAMPTZ '2021-07-01 12:00 UTC', '2021-07-01'::date::timestamptz"});
}

// After the zone's listed transitions (2037) its daylight-saving rule decides, and a skipped or repeated wall-clock
// time reads as it does before them: a skipped one in the offset before the jump, a repeated one as the later
// instant. Literals, timestamps cast from a column, and make_timestamp, in the north and the south, with half an
// hour of daylight saving and with Dublin's daylight time behind its standard time.
TEST_F(DateTimeQueries, SkippedAndRepeatedTimesPastTheListedTransitionsReadAsBeforeThem) {
   const std::string table = "CREATE TEMPORARY TABLE walls AS SELECT * FROM (VALUES ('America/New_York', '2021-03-14 02:30'), "
                             "('America/New_York', '2038-03-14 02:30'), ('America/New_York', '2100-11-07 01:30'), "
                             "('Europe/Berlin', '2050-03-27 02:30'), ('Europe/Berlin', '2050-10-30 02:30'), ('Australia/Sydney', '2100-04-04 02:30'), "
                             "('Australia/Sydney', '2100-10-03 02:30'), ('Australia/Lord_Howe', '2050-10-02 02:15'), "
                             "('Australia/Lord_Howe', '2050-04-03 01:45'), ('Europe/Dublin', '2050-03-27 01:30'), ('Europe/Dublin', '2050-10-30 01:30'), "
                             "('Europe/Dublin', '2050-07-01 12:00')) v(z, w)";
   for (const char* zone : {"America/New_York", "Europe/Berlin", "Australia/Sydney", "Australia/Lord_Howe", "Europe/Dublin"}) {
      const std::string set = std::string("SET TimeZone = '") + zone + "'";
      expectAsPostgres({set, table, std::string("SELECT w, w::timestamptz, w::timestamp::timestamptz FROM walls WHERE z = '") + zone + "' ORDER BY 1"});
   }
   expectAsPostgres({"SET TimeZone = 'America/New_York'", "SET IntervalStyle = postgres",
                     "SELECT TIMESTAMPTZ '2038-11-07 01:30', TIMESTAMPTZ '2100-03-14 02:30', make_timestamp(2100, 11, 7, 1, 30, 0)::timestamptz, "
                     "TIMESTAMPTZ '2100-11-07 01:30' - TIMESTAMPTZ '2100-11-07 00:30', TIMESTAMPTZ '2100-03-14 03:30' - TIMESTAMPTZ '2100-03-14 01:30'"});
}

// A time of day reads beside an offset, an abbreviation, a zone of one offset, or any zone once a date is given.
TEST_F(DateTimeQueries, ATimeOfDayTakesTheZonesThatNeedNoDate) {
   expectAsPostgres({"SELECT TIME '10:00 EST', TIME '10:00+02', TIME '10:00 UTC', TIME '10:00 Etc/GMT+5', TIME '10:00 GMT+2', "
                     "TIME '10:00 zulu', TIME '10:00 MSK', TIME '2020-01-01 10:00 America/New_York', "
                     "v::time FROM (VALUES ('2021-06-01 23:59:59.5 Asia/Kolkata'), ('00:00 Etc/UTC')) q(v)"});
}

TEST_F(DateTimeQueries, InvalidLiteralsFailWithTheReadersMessages) {
   struct Case {
      const char* query;
      // PostgreSQL says 22008 for a day its month does not have; the literal reader reports every invalid
      // date field as invalid input.
      const char* error;
   };
   const Case cases[] = {
      {"SELECT DATE '2023-02-29'", "invalid timestamp literal '2023-02-29': Overflowing Date Unit. Parsed with lenient date style MDY."},
      {"SELECT TIME '24:00:01'", "invalid timestamp literal: Overflow of time component"},
      // PostgreSQL: 22008, a field out of range; the reader says invalid input for every hour above 24.
      {"SELECT TIME '25:00'", "invalid timestamp literal: Overflow of time component"},
      {"SELECT TIMESTAMP 'x'", "Invalid string token in timestamp literal 'x'"},
      {"SELECT TIMESTAMP '(2024)'", "cannot tokenize timestamp literal due to invalid format: '(2024)'"},
      {"SELECT DATE '15-Foo-2024'", "Invalid month in timestamp literal 'Foo'"},
      {"SELECT DATE 'Friday 2024-03-15'", "Week day name 'Friday' not supported in timestamp literal 'Friday 2024-03-15'"},
      {"SELECT TIMESTAMP 'y2024 ms3'", "Unexpected dateunit in timestamp literal '3'"},
      {"SELECT DATE '2024 367'", "Encountered 2 years in timestamp literal '367'"},
      // A time with part of a date is no time on the default day (PostgreSQL: 22007 for each).
      {"SELECT TIMESTAMP 'March 2024 12:34'", "invalid timestamp literal 'March 2024 12:34': Found no date fields"},
      {"SELECT v::timestamp FROM (VALUES ('2024-03 12:34')) q(v)", "invalid timestamp literal '2024-03 12:34': Found no date fields"},
      {"SELECT TIMESTAMPTZ 'T12:34'", "Error while parsing iso-time in timestamp literal 'T12:34'"},
      {"SELECT TIMESTAMP 'March 15T12:34 2024'", "Error while parsing iso-time in timestamp literal 'March 15T12:34 2024'"},
      {"SELECT INTERVAL '1 fortnight'", "invalid interval literal '1 fortnight'"},
      // A zone whose offset changes over the year says nothing of a time of day without its date.
      {"SELECT TIME '10:00 America/New_York'", "invalid time literal '10:00 America/New_York': the time zone's offset depends on a date"},
      {"SELECT v::time FROM (VALUES ('10:00 Europe/Berlin')) q(v)",
       "invalid time literal '10:00 Europe/Berlin': the time zone's offset depends on a date"},
      {"SELECT '23:59 PST8PDT'::time", "invalid time literal '23:59 PST8PDT': the time zone's offset depends on a date"},
   };
   for (const Case& c : cases) {
      ProgramResult result = psql(nordad->connectionInfo(), {"\\set VERBOSITY verbose", c.query});
      EXPECT_NE(result.exitCode, 0) << c.query;
      EXPECT_NE(result.err.find("22P02"), std::string::npos) << c.query << ": " << result.err;
      EXPECT_NE(result.err.find(c.error), std::string::npos) << c.query << ": " << result.err;
   }
}

// INTERVAL(p), and SECOND(p) in a field qualifier, round the seconds to p digits, half away from zero; days
// and months stay as they are, and a precision of 6 or more keeps every microsecond.
TEST_F(DateTimeQueries, IntervalPrecisionRoundsTheSeconds) {
   expectAsPostgres({"SET IntervalStyle = 'postgres'",
      "SELECT INTERVAL(0) '1.5 seconds', INTERVAL(2) '1.234', INTERVAL '1.235' SECOND(2), INTERVAL '1 day 1.5' DAY TO SECOND(0), "
      "INTERVAL(1) '-1.25 seconds', INTERVAL '1:02:03.456' HOUR TO SECOND(1), INTERVAL '2:03.5' MINUTE TO SECOND(0), "
      "INTERVAL(0) '1 month 2 days -0.5 seconds', INTERVAL(0) '0.49 seconds', INTERVAL(6) '1.000001', INTERVAL(5) '0.000005', "
      "INTERVAL(9) '1.5 seconds'",
      // Casts round the constants they are given.
      "SELECT '1.234 seconds'::interval(2), CAST('-2.5 seconds' AS interval(0)), (INTERVAL '0.15 seconds')::interval(1), "
      "NULL::interval(2), '1.5'::interval(6)"});
}

// Values that only the running query knows, and columns, would keep their microseconds under INTERVAL(p):
// refused instead (PostgreSQL rounds them).
TEST_F(DateTimeQueries, IntervalPrecisionOfComputedValuesAndColumnsIsRefused) {
   const char* queries[] = {
      "SELECT i::interval(2) FROM (VALUES (INTERVAL '1.234 seconds')) s (i)",
      "SELECT (now() - now())::interval(0)",
      "CREATE TABLE rounded (i interval(3))",
   };
   for (const char* query : queries) {
      ProgramResult result = psql(nordad->connectionInfo(), {"\\set VERBOSITY verbose", query});
      EXPECT_NE(result.exitCode, 0) << query;
      EXPECT_NE(result.err.find("0A000"), std::string::npos) << query << ": " << result.err;
      EXPECT_NE(result.err.find("INTERVAL precision of a"), std::string::npos) << query << ": " << result.err;
   }
}

// A time of day cast to a timestamp lies on 1900-01-01; PostgreSQL has no such cast, so its answer is that date plus
// the time. Into a timestamp with time zone the wall-clock time names an instant of the session's zone, also across a
// constant, a column with a NULL and a comparison.
TEST_F(DateTimeQueries, ATimeOfDayCastToATimestampLiesOnTheFirstDayOf1900) {
   const std::string rows = "(VALUES (TIME '10:30'), (TIME '23:59:59.999999'), (NULL), (TIME '00:00')) v(t)";
   for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
      const std::string setZone = std::string("SET TimeZone = '") + zone + "'";
      const std::vector<std::string> cast = {setZone, "SELECT TIME '10:30'::timestamp, CAST(TIME '00:00:01' AS timestamptz)",
         "SELECT t::timestamp, t::timestamptz, t::timestamp < TIMESTAMP '1900-01-01 12:00', t::timestamptz::text FROM " + rows +
            " ORDER BY t"};
      const std::vector<std::string> added = {setZone, "SELECT DATE '1900-01-01' + TIME '10:30', (DATE '1900-01-01' + TIME '00:00:01')::timestamptz",
         "SELECT DATE '1900-01-01' + t, (DATE '1900-01-01' + t)::timestamptz, DATE '1900-01-01' + t < TIMESTAMP '1900-01-01 12:00', "
         "(DATE '1900-01-01' + t)::timestamptz::text FROM " + rows + " ORDER BY t"};
      ProgramResult expected = psql(postgres->connectionInfo(), added);
      ProgramResult answered = psql(nordad->connectionInfo(), cast);
      ASSERT_EQ(expected.exitCode, 0) << expected.err;
      EXPECT_EQ(answered.err, "") << zone;
      EXPECT_EQ(answered.out, expected.out) << zone;
   }
}

TEST_F(DateTimeQueries, IntervalsInEachOutputStyle) {
   const char* literals = "SELECT INTERVAL '1 year 2 months 3 days 04:05:06', INTERVAL '90' DAY, INTERVAL '1' YEAR, INTERVAL '-1 day +02:03', "
                          "INTERVAL '2 hours ago', INTERVAL '1-2' YEAR TO MONTH, INTERVAL 'P1Y2M3DT4H5M6S', INTERVAL '@ 3 days', "
                          "INTERVAL '-14 months 3 days 1.5 seconds', INTERVAL '-1 year', INTERVAL '-1 month 1 day', INTERVAL '-0.25 seconds', "
                          "INTERVAL '-1 day -02:03:04.000001', INTERVAL '1 day -90 minutes', INTERVAL '-5 months', INTERVAL '0'";
   for (const char* style : {"postgres", "postgres_verbose", "iso_8601"}) expectAsPostgres({std::string("SET IntervalStyle = '") + style + "'", literals});
   // The text of a negative month count reads back as the same interval.
   expectAsPostgres({"SELECT (INTERVAL '-14 months 3 days')::text::interval = INTERVAL '-14 months 3 days', "
                     "(INTERVAL '-25 months')::text::interval = INTERVAL '-25 months'"});
   // So does the verbose text of a negative value ("... ago"), part by part.
   expectAsPostgres({"SET IntervalStyle = 'postgres_verbose'",
                     "SELECT (INTERVAL '-1 day -02:03:04')::text, (INTERVAL '-1 day -02:03:04')::text::interval = INTERVAL '-1 day -02:03:04', "
                     "(INTERVAL '-90 minutes')::text::interval = INTERVAL '-90 minutes', (INTERVAL '3 days -4 hours')::text::interval = INTERVAL '3 days -4 hours'"});
   // Without a setting, the engine writes PostgreSQL's default style; a bare number is a count of seconds.
   ProgramResult result = psql(nordad->connectionInfo(), {"SELECT INTERVAL '1 day 02:03', INTERVAL '5', INTERVAL '0'"});
   EXPECT_EQ(result.err, "");
   EXPECT_EQ(result.out, "1 day 02:03:00|00:00:05|00:00:00\n");
}

TEST_F(DateTimeQueries, ColumnsOfEveryKindRoundTripInTextAndBinary) {
   std::vector<std::string> statements = {
      "CREATE TEMPORARY TABLE moments (a timestamp, b interval, c date, d time, e timestamptz)",
      "INSERT INTO moments VALUES (TIMESTAMP '2020-01-31 10:00', INTERVAL '1 month 2 days 00:00:01', DATE '2024-01-31', TIME '12:30', "
      "TIMESTAMPTZ '2021-03-28 02:30+02'), ('2020-02-29 23:59:59.5', '-1 day', '1998-12-01', '24:00', '2020-01-01 00:00'), "
      "('1000-06-15 BC', '3 years 4 hours', '0044-03-15 BC', '00:00:00.000001', '1970-01-01 00:00 UTC'), (NULL, NULL, NULL, NULL, NULL)",
      "SET IntervalStyle = 'iso_8601'",
      "SELECT * FROM moments ORDER BY c",
      "SELECT c, d FROM moments WHERE c <= DATE '1998-12-01' AND a < TIMESTAMP '2021-01-01' ORDER BY c",
   };
   expectAsPostgres(statements);
}

// The first and last value of each date/time range hold '-infinity' and 'infinity', which go out as PostgreSQL's
// smallest and largest counts; the values next to them go out as themselves. On the VM and as machine code.
TEST_F(DateTimeQueries, BinaryResultsCarryPostgresBytes) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::vector<std::string> setup = {
      "SET TimeZone = 'UTC'", "CREATE TEMPORARY TABLE sent (a timestamp, b interval, c date, d time, e timestamptz)",
      "INSERT INTO sent VALUES (TIMESTAMP '2020-01-31 10:00:00.25', INTERVAL '1 month 2 days 00:00:00.000003', DATE '2024-01-31', "
      "TIME '24:00', TIMESTAMPTZ '2021-03-28 02:30+02'), ('1999-12-31 23:59:59', '-3 years -4 hours', '1000-06-15 BC', '00:00', '1970-01-01 UTC'), "
      // Next to the ends of each range, the infinities, and NULLs.
      "('4713-01-01 00:00:00.000001 BC', '-00:00:00.000001', '4713-01-02 BC', '23:59:59.999999', '294276-12-31 23:59:59.999998+00'), "
      "('294276-12-31 23:59:59.999998', '1000 years 12 days', '294276-12-30', '00:00:00.000001', '4713-01-01 00:00:00.000001 BC UTC'), "
      "('infinity', '1 day', 'infinity', '12:00', '-infinity'), ('-infinity', '-1 day', '-infinity', '13:00', 'infinity'), "
      "(NULL, NULL, NULL, NULL, NULL)"};
   const std::string query = "SELECT a, b, c, d, e FROM sent ORDER BY c";
   std::string expected;
   ASSERT_TRUE(binaryRows(postgres->connectionInfo(), setup, query, expected)) << expected;
   for (const ServedNordad* server : {&*nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      std::string answered;
      ASSERT_TRUE(binaryRows(server->connectionInfo(), setup, query, answered)) << answered;
      EXPECT_EQ(answered, expected);
   }
   // A row of constants is formatted once, outside generated code, into the same bytes.
   const std::string constants = "SELECT TIMESTAMP '294276-12-31 23:59:59.999998', INTERVAL '-3 years -4 hours', DATE '4713-01-02 BC', "
                                 "TIME '24:00', TIMESTAMPTZ '2021-03-28 02:30+02', NULL::date, TIMESTAMP 'infinity', TIMESTAMP '-infinity', "
                                 "DATE 'infinity', DATE '-infinity', TIMESTAMPTZ 'infinity', TIMESTAMPTZ '-infinity'";
   std::string answered;
   expected.clear();
   ASSERT_TRUE(binaryRows(postgres->connectionInfo(), {"SET TimeZone = 'UTC'"}, constants, expected)) << expected;
   ASSERT_TRUE(binaryRows(nordad->connectionInfo(), {"SET TimeZone = 'UTC'"}, constants, answered)) << answered;
   EXPECT_EQ(answered, expected);
}

TEST_F(DateTimeQueries, DateArithmeticAndItsComparisons) {
   const char* queries[] = {
      "SELECT TIMESTAMP '2020-01-31' + INTERVAL '1 month', DATE '2024-01-31' + 2, DATE '2020-03-01' - DATE '2020-02-01'",
      "SELECT 2 + DATE '2024-01-31', DATE '2024-03-01' - 1, DATE '1998-12-01' - INTERVAL '90' DAY, DATE '1994-01-01' + INTERVAL '1' YEAR",
      "SELECT TIMESTAMP '2021-03-31 10:00' - INTERVAL '1 month', TIMESTAMP '2020-02-29' + INTERVAL '1 year', TIME '23:30' + INTERVAL '2 hours'",
      "SELECT TIMESTAMP '2021-01-03 10:00' - TIMESTAMP '2020-12-28 09:30:01', DATE '2020-01-01' + TIME '10:15'",
      "SELECT INTERVAL '1 day' + INTERVAL '2 hours', INTERVAL '1 month' - INTERVAL '1 day', INTERVAL '30 days' / 1.3, INTERVAL '1 month' / 0.75",
      "SELECT INTERVAL '1 month' * 1.5, 2 * INTERVAL '1 day 01:00', INTERVAL '1 day' * 0.5",
   };
   for (const char* query : queries) expectAsPostgres({"SET IntervalStyle = 'iso_8601'", query});
}

TEST_F(DateTimeQueries, FieldsAndTruncation) {
   const char* queries[] = {
      "SELECT EXTRACT(YEAR FROM DATE '1998-12-01'), EXTRACT(DOW FROM DATE '2000-01-01'), date_trunc('week', TIMESTAMP '2021-01-03 10:00')",
      "SELECT EXTRACT(MONTH FROM TIMESTAMP '2021-03-04 05:06:07'), EXTRACT(DAY FROM DATE '2021-03-04'), EXTRACT(HOUR FROM TIMESTAMP '2021-03-04 05:06:07')",
      "SELECT EXTRACT(MINUTE FROM TIMESTAMP '2021-03-04 05:06:07'), EXTRACT(DOY FROM DATE '2020-12-31'), EXTRACT(QUARTER FROM DATE '2020-08-01')",
      "SELECT EXTRACT(WEEK FROM DATE '2021-01-03'), EXTRACT(ISOYEAR FROM DATE '2021-01-03'), EXTRACT(ISODOW FROM DATE '2021-01-03')",
      "SELECT EXTRACT(CENTURY FROM DATE '2000-12-31'), EXTRACT(CENTURY FROM DATE '2001-01-01'), EXTRACT(YEAR FROM DATE '0044-03-15 BC')",
      "SELECT date_trunc('month', TIMESTAMP '2021-03-04 05:06:07'), date_trunc('year', TIMESTAMP '2021-03-04'), date_trunc('hour', TIMESTAMP '2021-03-04 05:06:07')",
      "SELECT date_trunc('quarter', TIMESTAMP '2021-08-04'), date_trunc('decade', TIMESTAMP '2021-08-04'), date_trunc('century', TIMESTAMP '2001-08-04')",
      "SELECT date_trunc('day', TIMESTAMPTZ '2021-03-28 12:00+05'), date_trunc('second', TIMESTAMP '2021-03-04 05:06:07.89')",
   };
   for (const char* query : queries) expectAsPostgres({query});
   // The epoch of a timestamptz is that of its instant, whatever the session's zone.
   expectAsPostgres({"SET TimeZone = 'Asia/Tokyo'", "SELECT EXTRACT(EPOCH FROM TIMESTAMPTZ '2021-01-01 00:00 UTC')::bigint, EXTRACT(HOUR FROM TIMESTAMPTZ '2021-01-01 00:00 UTC')"});
}


TEST_F(DateTimeQueries, DatePredicatesOfTheDecisionSupportQueries) {
   const std::vector<std::string> setup = {
      "CREATE TABLE shipments (k integer, shipped date, ordered date)",
      "INSERT INTO shipments VALUES (1, DATE '1998-09-02', DATE '1993-12-31'), (2, DATE '1998-09-03', DATE '1994-01-01'), "
      "(3, DATE '1998-12-01', DATE '1994-12-31'), (4, DATE '1992-01-02', DATE '1995-01-01'), (5, NULL, NULL)"};
   const char* queries[] = {
      "SELECT k FROM shipments WHERE shipped <= DATE '1998-12-01' - INTERVAL '90' DAY ORDER BY k",
      "SELECT k FROM shipments WHERE ordered >= DATE '1994-01-01' AND ordered < DATE '1994-01-01' + INTERVAL '1' YEAR ORDER BY k",
      "SELECT k FROM shipments WHERE shipped > TIMESTAMP '1998-09-02 12:00' ORDER BY k",
      "SELECT k FROM shipments WHERE shipped < TIMESTAMP '1998-09-02 12:00' ORDER BY k",
      "SELECT k FROM shipments WHERE shipped = TIMESTAMP '1998-09-02 12:00' ORDER BY k",
   };
   for (const char* query : queries) {
      std::vector<std::string> statements = setup;
      statements.push_back(query);
      statements.push_back("DROP TABLE shipments");
      expectAsPostgres(statements);
   }
}


TEST_F(DateTimeQueries, ColumnsRoundTripThroughCopy) {
   // COPY TO writes each value as its text, COPY FROM reads that text back into equal values, in the text
   // and the binary form.
   ScratchDirectory folder;
   const std::string text = (folder.path / "moments.txt").string(), binary = (folder.path / "moments.bin").string();
   const std::vector<std::string> statements = {
      "CREATE TEMPORARY TABLE source (a timestamp, b interval, c date, d time, e timestamptz)",
      "CREATE TEMPORARY TABLE copied (a timestamp, b interval, c date, d time, e timestamptz)",
      "INSERT INTO source VALUES (TIMESTAMP '2020-01-31 10:00:00.25', INTERVAL '1 month 2 days 03:04:05', DATE '2024-01-31', TIME '24:00', "
      "TIMESTAMPTZ '2021-03-28 02:30+02'), ('1000-06-15 BC', '-3 years -4 hours', '0044-03-15 BC', '00:00:00.000001', '1970-01-01 UTC'), "
      "('2024-02-29 23:59:59.999999', '-14 months 3 days -00:00:01.25', '2024-02-29', '12:34:56.5', '2024-02-29 12:00:00.5+05:30'), "
      "(NULL, NULL, NULL, NULL, NULL)",
   };
   // Each interval style's text reads back as the value written.
   for (const char* style : {"iso_8601", "postgres", "postgres_verbose"}) {
      std::vector<std::string> run = statements;
      for (const std::string& statement : {std::string("SET IntervalStyle = '") + style + "'", std::string("COPY source TO STDOUT"),
                                           "\\copy source TO '" + text + "'", "\\copy copied FROM '" + text + "'",
                                           "\\copy source TO '" + binary + "' WITH (FORMAT binary)",
                                           "\\copy copied FROM '" + binary + "' WITH (FORMAT binary)", std::string("SELECT * FROM copied ORDER BY c, a")})
         run.push_back(statement);
      expectAsPostgres(run);
   }
}

std::string littleEndian(uint64_t value, int width) {
   std::string bytes;
   for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}

// The values of one row of the columns (d date, t time, ts timestamp, tz timestamptz, i interval) as the engine
// holds them; the interval's days in the low and its months in the high half of its second word.
struct EngineRow {
   uint64_t date, time, stamp, zoned, micros, daysAndMonths;
   // Each value's bytes in the engine's binary form.
   std::vector<std::string> values() const {
      return {littleEndian(date, 4), littleEndian(time, 8), littleEndian(stamp, 8), littleEndian(zoned, 8),
              littleEndian(micros, 8) + littleEndian(daysAndMonths, 8)};
   }
};

// The engine's binary COPY file of rows of those nullable columns: a zero byte before each value; a last row of
// NULLs, a one byte each.
std::string engineBinaryCopy(const std::vector<EngineRow>& rows) {
   std::string bytes("NRDCPY\0\0\0\0\0\0\0\0\0\0\0\0\0", 19);
   for (const EngineRow& row : rows)
      for (const std::string& value : row.values()) bytes += '\0' + value;
   return bytes + std::string(5, '\1');
}

// The engine's binary COPY form holds each value's own bytes, little-endian; the values at the ends of each
// type's range read as PostgreSQL reads their literals, and bytes outside the range are refused with the
// reader's error instead of being stored (the table keeps no row of the file).
TEST_F(DateTimeQueries, EngineBinaryCopyReadsOnlyValuesWithinTheirRange) {
   ScratchDirectory folder;
   using Row = EngineRow;
   auto file = [&](const std::string& name, const std::vector<Row>& rows) {
      std::string bytes = engineBinaryCopy(rows);
      std::string path = (folder.path / name).string();
      std::ofstream(path, std::ios::binary) << bytes;
      return path;
   };
   const std::string table = "CREATE TEMPORARY TABLE e (d date, t time, ts timestamp, tz timestamptz, i interval)";
   // 1 microsecond less, 2 days more, 3 months less.
   const uint64_t intervalParts = uint64_t{0xFFFFFFFD} << 32 | 2;
   const Row ends[] = {{38, 0, 3283200000000ull, 9435184819199999999ull, ~uint64_t{0}, intervalParts},
                       {109203527, 86400000000ull, 9435184819199999999ull, 210866803200000001ull, 1, 0}};
   const std::string read = file("ends.bin", {ends[0], ends[1]});
   ProgramResult expected = psql(postgres->connectionInfo(),
                                 {"SET IntervalStyle = 'postgres'",
                                  "SELECT DATE '4713-01-01 BC', TIME '00:00', TIMESTAMP '4713-01-01 00:00 BC', "
                                  "TIMESTAMPTZ '294276-12-31 23:59:59.999999+00', INTERVAL '-3 mons 2 days -00:00:00.000001' "
                                  "UNION ALL SELECT DATE '294276-12-31', TIME '24:00', TIMESTAMP '294276-12-31 23:59:59.999999', "
                                  "TIMESTAMPTZ '1970-01-01 00:00:00.000001+00', INTERVAL '00:00:00.000001' "
                                  "UNION ALL SELECT NULL, NULL, NULL, NULL, NULL ORDER BY 1"});
   ProgramResult answered = psql(nordad->connectionInfo(), {"SET IntervalStyle = 'postgres'", table,
                                                            "\\copy e FROM '" + read + "' WITH (FORMAT nordabinary)", "SELECT * FROM e ORDER BY d"});
   ASSERT_EQ(expected.exitCode, 0) << expected.err;
   EXPECT_EQ(answered.err, "");
   EXPECT_EQ(answered.out, expected.out);

   struct Refusal {
      Row row;
      const char* error;
   };
   const Row valid = ends[1];
   const Refusal refusals[] = {
      {{37, valid.time, valid.stamp, valid.zoned, 0, 0}, "22007: julian day 37 is invalid. Give a value between 38 and 109203527."},
      {{0xFFFFFFFF, valid.time, valid.stamp, valid.zoned, 0, 0}, "22007: julian day 4294967295 is invalid. Give a value between 38 and 109203527."},
      {{valid.date, 86400000001ull, valid.stamp, valid.zoned, 0, 0}, "22P03: invalid binary time format"},
      {{valid.date, valid.time, 3283199999999ull, valid.zoned, 0, 0}, "22P03: invalid binary timestamp format"},
      {{valid.date, valid.time, valid.stamp, 9435184819200000000ull, 0, 0}, "22P03: invalid binary timestamp format"},
   };
   for (const Refusal& refusal : refusals) {
      // The refused row comes after a valid one, which the failed COPY does not keep either.
      const std::string path = file("refused.bin", {valid, refusal.row});
      ProgramResult result =
         psql(nordad->connectionInfo(), {"\\set VERBOSITY verbose", table,
                                         "\\copy e FROM '" + path + "' WITH (FORMAT nordabinary)", "SELECT count(*) FROM e"});
      EXPECT_NE(result.err.find(std::string("ERROR:  ") + refusal.error), std::string::npos) << refusal.error << "\n" << result.err;
      EXPECT_EQ(result.out, "0\n") << refusal.error;
   }
}

// The rows of the date/time columns the engine's binary tests write: the ends of each range (the infinities
// stand for them), 24:00, a fraction of each unit, and NULLs; in the order of d, t.
const std::vector<std::string> engineBinarySource = {
   "SET IntervalStyle = 'postgres'", "CREATE TEMPORARY TABLE source (d date, t time, ts timestamp, tz timestamptz, i interval)",
   "INSERT INTO source VALUES (DATE '294276-12-31', TIME '24:00', TIMESTAMP '294276-12-31 23:59:59.999999', "
   "TIMESTAMPTZ '1970-01-01 00:00:00.000001+00', INTERVAL '00:00:00.000001'), (NULL, NULL, NULL, NULL, NULL), "
   "(DATE '4713-01-01 BC', TIME '00:00', TIMESTAMP '4713-01-01 00:00 BC', TIMESTAMPTZ '294276-12-31 23:59:59.999999+00', "
   "INTERVAL '-3 mons 2 days -00:00:00.000001'), (DATE '-infinity', TIME '12:34:56.5', TIMESTAMP 'infinity', TIMESTAMPTZ '-infinity', "
   "INTERVAL '1 year 2 days 03:04:05.000006')"};
const std::vector<EngineRow> engineBinarySourceRows = {
   {38, 0, 3283200000000ull, 9435184819199999999ull, ~uint64_t{0}, uint64_t{0xFFFFFFFD} << 32 | 2},
   {38, 45296500000ull, 9435184819199999999ull, 3283200000000ull, 11045000006ull, uint64_t{12} << 32 | 2},
   {109203527, 86400000000ull, 9435184819199999999ull, 210866803200000001ull, 1, 0}};

std::string hexOf(const std::string& bytes) {
   static const char digits[] = "0123456789abcdef";
   std::string hex;
   for (unsigned char byte : bytes) hex += {digits[byte >> 4], digits[byte & 15]};
   return hex;
}

std::string bigEndian(uint64_t value, int width) {
   std::string bytes;
   for (int i = width; i-- > 0;) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}

std::string fileBytes(const std::string& path) {
   std::ifstream file(path, std::ios::binary);
   return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// PostgreSQL's smallest and largest counts, its infinities, sent as binary parameters read as the infinities, and
// the counts next to them as the values they count, on the VM and as machine code.
TEST_F(DateTimeQueries, BinaryParametersCarryPostgresInfinities) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const uint64_t smallest = uint64_t{1} << 63, largest = smallest - 1;
   // Microseconds and days since 2000-01-01 of the values next to the ends of the ranges.
   const uint64_t secondInstant = static_cast<uint64_t>(-211810204799999999ll), lastButOneInstant = 9223371331199999998ull;
   const uint64_t secondDay = static_cast<uint32_t>(-2451506), lastButOneDay = 106751981;
   const Oid timestampType = 1114, timestamptzType = 1184, dateType = 1082;
   const std::vector<BinaryParameter> parameters = {
      {timestampType, bigEndian(largest, 8)},         {timestampType, bigEndian(smallest, 8)},      {timestamptzType, bigEndian(largest, 8)},
      {timestamptzType, bigEndian(smallest, 8)},      {dateType, bigEndian(0x7FFFFFFF, 4)},          {dateType, bigEndian(0x80000000u, 4)},
      {timestampType, bigEndian(lastButOneInstant, 8)}, {timestamptzType, bigEndian(secondInstant, 8)}, {dateType, bigEndian(lastButOneDay, 4)},
      {dateType, bigEndian(secondDay, 4)}};
   const std::string query = "SELECT $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $1 = TIMESTAMP 'infinity', $2 = TIMESTAMP '-infinity', "
                             "$3 = TIMESTAMPTZ 'infinity', $4 = TIMESTAMPTZ '-infinity', $5 = DATE 'infinity', $6 = DATE '-infinity', "
                             "$7 = TIMESTAMP '294276-12-31 23:59:59.999998', $8 = TIMESTAMPTZ '4713-01-01 00:00:00.000001 BC UTC', "
                             "$9 = DATE '294276-12-30', $10 = DATE '4713-01-02 BC'";
   const std::vector<std::string> setup = {"SET TimeZone = 'UTC'"};
   std::string expected;
   ASSERT_TRUE(binaryRows(postgres->connectionInfo(), setup, query, expected, 1, parameters)) << expected;
   // Every comparison holds: the bytes stand for the values named.
   const std::string allTrue = "01|01|01|01|01|01|01|01|01|01\n";
   ASSERT_GE(expected.size(), allTrue.size()) << expected;
   EXPECT_EQ(expected.substr(expected.size() - allTrue.size()), allTrue) << expected;
   for (const ServedNordad* server : {&*nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      std::string answered;
      ASSERT_TRUE(binaryRows(server->connectionInfo(), setup, query, answered, 1, parameters)) << answered;
      EXPECT_EQ(answered, expected);
   }
}

// Binary COPY writes the infinities as PostgreSQL writes them, byte for byte, and reads a file PostgreSQL wrote
// with them back into the infinities, which it writes out again unchanged; on the VM and as machine code.
TEST_F(DateTimeQueries, InfinitiesCrossBinaryCopyAsPostgresWritesThem) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   ScratchDirectory folder;
   const std::string postgresFile = (folder.path / "postgres.bin").string();
   // The statements of one server, which writes its source table to written, loads PostgreSQL's file and writes
   // what it loaded to back.
   auto statements = [&](const std::string& written, const std::string& back) {
      return std::vector<std::string>{
         "CREATE TEMPORARY TABLE source (k integer, c date, a timestamp, e timestamptz)",
         "CREATE TEMPORARY TABLE copied (k integer, c date, a timestamp, e timestamptz)",
         "INSERT INTO source VALUES (1, 'infinity', 'infinity', '-infinity'), (2, '-infinity', '-infinity', 'infinity'), "
         "(3, '4713-01-02 BC', '294276-12-31 23:59:59.999998', '4713-01-01 00:00:00.000001 BC UTC'), "
         "(4, '2024-02-29', '2000-01-01 00:00', '1970-01-01 UTC'), (5, NULL, NULL, NULL)",
         "\\copy (SELECT * FROM source ORDER BY k) TO '" + written + "' WITH (FORMAT binary)",
         "\\copy copied FROM '" + postgresFile + "' WITH (FORMAT binary)",
         "\\copy (SELECT * FROM copied ORDER BY k) TO '" + back + "' WITH (FORMAT binary)",
         "SELECT k, c = DATE 'infinity', c = DATE '-infinity', a = TIMESTAMP 'infinity', a = TIMESTAMP '-infinity', "
         "e = TIMESTAMPTZ 'infinity', e = TIMESTAMPTZ '-infinity', c = DATE '4713-01-02 BC', a < TIMESTAMP 'infinity' FROM copied ORDER BY k"};
   };
   const std::string postgresBack = (folder.path / "postgres-back.bin").string();
   ProgramResult expected = psql(postgres->connectionInfo(), statements(postgresFile, postgresBack));
   ASSERT_EQ(expected.exitCode, 0) << expected.err;
   const std::string postgresBytes = fileBytes(postgresFile);
   ASSERT_NE(postgresBytes, "");
   for (const ServedNordad* server : {&*nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      const std::string name = server == &compiled ? "compiled" : "vm";
      const std::string written = (folder.path / (name + ".bin")).string(), back = (folder.path / (name + "-back.bin")).string();
      ProgramResult answered = psql(server->connectionInfo(), statements(written, back));
      EXPECT_EQ(answered.err, "");
      EXPECT_EQ(answered.out, expected.out);
      EXPECT_EQ(hexOf(fileBytes(written)), hexOf(postgresBytes));
      EXPECT_EQ(hexOf(fileBytes(back)), hexOf(fileBytes(postgresBack)));
   }
}

// COPY TO in the engine's binary form writes each value's own bytes, little-endian, with the null marks the
// reader expects, and COPY FROM of that form reads the file back into the same values, on the VM (the shared
// server) and as machine code; the values without the infinities come back as PostgreSQL's own binary COPY
// brings them back.
TEST_F(DateTimeQueries, EngineBinaryCopyWritesEachValuesBytesAndReadsThemBack) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   ScratchDirectory folder;
   // PostgreSQL prints the infinities as words, so the row of them stays out of the comparison.
   const std::string postgresPath = (folder.path / "postgres.bin").string();
   std::vector<std::string> postgresStatements(engineBinarySource.begin(), engineBinarySource.end());
   postgresStatements.back() = engineBinarySource.back().substr(0, engineBinarySource.back().find(", (DATE '-infinity'"));
   for (const std::string& statement :
        {std::string("CREATE TEMPORARY TABLE copied (d date, t time, ts timestamp, tz timestamptz, i interval)"),
         "\\copy (SELECT * FROM source ORDER BY d, t) TO '" + postgresPath + "' WITH (FORMAT binary)",
         "\\copy copied FROM '" + postgresPath + "' WITH (FORMAT binary)", std::string("SELECT * FROM copied ORDER BY d, t")})
      postgresStatements.push_back(statement);
   ProgramResult expected = psql(postgres->connectionInfo(), postgresStatements);
   ASSERT_EQ(expected.exitCode, 0) << expected.err;

   for (const ServedNordad* server : {&*nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      const std::string path = (folder.path / (server == &compiled ? "compiled.bin" : "vm.bin")).string();
      std::vector<std::string> statements = engineBinarySource;
      for (const std::string& statement :
           {std::string("CREATE TEMPORARY TABLE copied (d date, t time, ts timestamp, tz timestamptz, i interval)"),
            "\\copy (SELECT * FROM source ORDER BY d, t) TO '" + path + "' WITH (FORMAT nordabinary)",
            "\\copy copied FROM '" + path + "' WITH (FORMAT nordabinary)", std::string("SELECT * FROM source ORDER BY d, t"),
            std::string("\\echo ==="), std::string("SELECT * FROM copied ORDER BY d, t"), std::string("\\echo ==="),
            std::string("SELECT * FROM copied WHERE t <> TIME '12:34:56.5' OR t IS NULL ORDER BY d, t")})
         statements.push_back(statement);
      ProgramResult answered = psql(server->connectionInfo(), statements);
      EXPECT_EQ(answered.err, "");
      std::ifstream file(path, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(hexOf(written), hexOf(engineBinaryCopy(engineBinarySourceRows)));

      const size_t first = answered.out.find("===\n"), second = answered.out.find("===\n", first + 4);
      ASSERT_NE(second, std::string::npos) << answered.out;
      const std::string source = answered.out.substr(0, first), copied = answered.out.substr(first + 4, second - first - 4);
      EXPECT_EQ(copied, source);
      EXPECT_NE(source, "");
      EXPECT_EQ(answered.out.substr(second + 4), expected.out);
   }
}

// A client asking for the engine's binary result format (code 2) receives the same bytes as the engine's binary
// COPY form holds, NULLs as NULLs, from generated code on the VM and as machine code, and for a row of constants
// formatted outside generated code.
TEST_F(DateTimeQueries, EngineBinaryResultsCarryEachValuesOwnBytes) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   // The row as binaryRows shows it, without its line end.
   auto hexRow = [](const EngineRow& row) {
      std::string hex;
      for (const std::string& value : row.values()) hex += (hex.empty() ? "" : "|") + hexOf(value);
      return hex;
   };
   std::string expected;
   for (const EngineRow& row : engineBinarySourceRows) expected += hexRow(row) + "\n";
   expected += "-|-|-|-|-\n";
   for (const ServedNordad* server : {&*nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      std::string answered;
      ASSERT_TRUE(binaryRows(server->connectionInfo(), engineBinarySource, "SELECT d, t, ts, tz, i FROM source ORDER BY d, t", answered, 2))
         << answered;
      EXPECT_EQ(answered, expected);
   }
   std::string answered;
   ASSERT_TRUE(binaryRows(nordad->connectionInfo(), {"SET IntervalStyle = 'postgres'"},
                          "SELECT DATE '294276-12-31', TIME '24:00', TIMESTAMP '294276-12-31 23:59:59.999999', "
                          "TIMESTAMPTZ '1970-01-01 00:00:00.000001+00', INTERVAL '00:00:00.000001', NULL::date",
                          answered, 2))
      << answered;
   EXPECT_EQ(answered, hexRow(engineBinarySourceRows.back()) + "|-\n");
}

// Expressions over columns are computed by generated code, on the VM (the shared server) and as machine code;
// NULLs are among the values of every column, and a BC date among the dates.
const std::vector<std::string> expressionTable = {
   "SET IntervalStyle = 'postgres'",
   "CREATE TEMPORARY TABLE m (k integer, d date, ts timestamp, tz timestamptz, t time, i interval, s text, u text)",
   "INSERT INTO m VALUES (1, DATE '1998-12-01', TIMESTAMP '2020-01-31 10:00', TIMESTAMPTZ '2021-03-28 02:30+02', TIME '12:30', "
   "INTERVAL '2 months 2 days', '2020-05-17', 'month'), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(3, DATE '2000-02-29', TIMESTAMP '1999-12-31 23:59:59.5', TIMESTAMPTZ '1970-01-01 00:00+00', TIME '00:00:01', INTERVAL '-3 hours', "
   "'1994-01-01 BC', 'day'), (4, DATE '2021-01-03', TIMESTAMP '2021-01-03 10:00', TIMESTAMPTZ '2021-10-31 01:30 UTC', "
   "TIME '23:59:59.999999', INTERVAL '2 days 04:00:00', '2021-01-03 10:00', NULL), (5, DATE '0044-03-15 BC', NULL, NULL, NULL, NULL, NULL, 'year'), "
   "(6, DATE '2024-02-29', TIMESTAMP '2024-02-29 23:59:59.123456', TIMESTAMPTZ '2024-02-29 12:00:00.5+00', TIME '10:11:12.5', "
   "INTERVAL '-14 months 3 days -00:00:01.25', '2024-02-29 10:00:00.5', 'quarter')"};

std::vector<std::string> withExpressionTable(std::vector<std::string> statements) {
   statements.insert(statements.begin(), expressionTable.begin(), expressionTable.end());
   return statements;
}

TEST_F(DateTimeQueries, ExpressionsOverColumnsComputeAsPostgresDoes) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::vector<std::vector<std::string>> cases = {
      {"SELECT k, EXTRACT(YEAR FROM d), EXTRACT(MONTH FROM d), EXTRACT(DAY FROM d), EXTRACT(DOW FROM d), EXTRACT(DOY FROM d), "
       "EXTRACT(QUARTER FROM d), EXTRACT(WEEK FROM d), EXTRACT(ISOYEAR FROM d), EXTRACT(CENTURY FROM d), EXTRACT(EPOCH FROM d) FROM m ORDER BY k"},
      {"SELECT k, EXTRACT(HOUR FROM ts), EXTRACT(MINUTE FROM ts), EXTRACT(SECOND FROM ts), EXTRACT(MILLISECONDS FROM ts), "
       "EXTRACT(MICROSECONDS FROM ts), EXTRACT(EPOCH FROM ts), EXTRACT(DECADE FROM ts), EXTRACT(ISODOW FROM ts) FROM m ORDER BY k"},
      {"SELECT k, d + 1, d - 30, 7 + d, d - DATE '2000-01-01', d + INTERVAL '1 month', d - INTERVAL '1 day', d + t, d - t, ts + t, ts - t FROM m ORDER BY k"},
      {"SELECT k, ts + i, ts - i, t + i, t - i, i + i, i - INTERVAL '1 hour', -i, i * 2, 2 * i, i / 4 FROM m ORDER BY k"},
      {"SELECT k, date_trunc('second', ts) - TIMESTAMP '2000-01-01', t - TIME '06:00', ts::date, d::timestamp, s::date, s::timestamp FROM m ORDER BY k"},
      {"SELECT k, d < ts, d = ts, ts >= d, i < INTERVAL '1 day', i = i, t > TIME '12:00' FROM m ORDER BY k"},
      {"SELECT k FROM m WHERE d BETWEEN DATE '1995-01-01' AND DATE '2000-12-31' ORDER BY k"},
      {"SELECT k FROM m WHERE d + 30 > DATE '2000-01-01' OR ts < d ORDER BY k"},
      {"SELECT k, date_part('year', d), date_part('hour', ts), date_part('epoch', ts), date_trunc('month', ts), date_trunc('week', ts), "
       "date_trunc(u, ts) FROM m ORDER BY k"},
      {"SELECT EXTRACT(YEAR FROM d) AS y, count(*) FROM m GROUP BY y ORDER BY y"},
      {"SELECT k, EXTRACT(YEAR FROM i), EXTRACT(MONTH FROM i), EXTRACT(DAY FROM i), EXTRACT(HOUR FROM i), EXTRACT(MINUTE FROM i), "
       "EXTRACT(SECOND FROM i), EXTRACT(EPOCH FROM i), EXTRACT(HOUR FROM t), EXTRACT(SECOND FROM t), EXTRACT(MILLISECONDS FROM t), "
       "date_part('hour', i), date_part(u, i), date_trunc('day', i), date_trunc(u, i), i * k, k * i, t::interval FROM m ORDER BY k"},
      // The zone's offset changes within the rows' days; the BC date is left out, whose local mean time is no case here.
      {"SET TimeZone = 'Europe/Berlin'",
       "SELECT k, EXTRACT(HOUR FROM tz), EXTRACT(DAY FROM tz), EXTRACT(EPOCH FROM tz), EXTRACT(TIMEZONE FROM tz), EXTRACT(TIMEZONE_HOUR FROM tz), "
       "tz::date, tz::timestamp, ts::timestamptz, d::timestamptz, tz + i, tz - i, tz - TIMESTAMPTZ '2021-01-01 00:00+00', date_trunc('day', tz), "
       "date_trunc('month', d), date_part('hour', tz), date_part('epoch', tz), date_trunc('hour', tz), date_trunc(u, tz), tz + t, tz - t "
       "FROM m WHERE k <> 5 ORDER BY k"},
      // A time of day added to or taken from an instant counts as an interval, also across the zone's changes.
      {"SET TimeZone = 'Europe/Berlin'",
       "SELECT TIMESTAMP '2020-01-01 10:00' + TIME '01:30', TIMESTAMP '2020-01-01 10:00' - TIME '24:00', DATE '2020-03-01' - TIME '00:00:01', "
       "TIMESTAMPTZ '2021-03-28 01:30+01' + TIME '01:00', TIMESTAMPTZ '2021-10-31 02:30+02' - TIME '00:30'"},
      // A month that lands in the hour the zone skips moves the days on from the hour after it.
      {"SET TimeZone = 'Europe/Berlin'",
       "SELECT v, v + INTERVAL '1 year -365 days', v - INTERVAL '-1 year 365 days', v + INTERVAL '1 mon 1 day 1 hour' FROM (VALUES "
       "(TIMESTAMPTZ '2021-03-27 02:30+01'), (TIMESTAMPTZ '2021-02-28 02:30+01'), (TIMESTAMPTZ '2021-10-31 02:30+01')) x(v) ORDER BY v",
       "SELECT * FROM generate_series(TIMESTAMPTZ '2021-02-28 02:30+01', TIMESTAMPTZ '2021-06-01 00:00+00', INTERVAL '1 mon 1 day')"},
      // A date or timestamp meets a timestamptz as the instant its wall-clock time names in the session's zone.
      {"SET TimeZone = 'Europe/Berlin'",
       "SELECT k, ts < tz, tz <= ts, d < tz, tz = d, ts::time, tz::time FROM m WHERE k <> 5 ORDER BY k"},
      {"SET TimeZone = 'America/New_York'", "SELECT k FROM m WHERE tz > TIMESTAMP '2021-01-01 00:00' OR tz < DATE '1970-01-01' ORDER BY k"},
      // BETWEEN compares the value with bounds of the other kinds the same way.
      {"SET TimeZone = 'Europe/Berlin'", "SELECT k, ts BETWEEN d AND d + 1, d BETWEEN SYMMETRIC tz AND ts, tz NOT BETWEEN d AND ts, "
                                         "TIMESTAMP '2021-03-28 02:30' BETWEEN tz AND DATE '2021-03-29' FROM m WHERE k <> 5 ORDER BY k"},
      {"SELECT k FROM m WHERE ts BETWEEN d AND DATE '2021-01-04' OR d BETWEEN TIMESTAMP '2024-02-29 00:00:01' AND tz ORDER BY k"},
      // Aggregates and window frames order the latest years, past the signed 64-bit range, after every earlier value.
      {"SELECT min(t), max(t), min(t::timestamptz), max(t::timestamptz), min(t::date), max(t::date), min(k), max(k) "
       "FROM (VALUES (TIMESTAMP '2000-02-29', 2), (TIMESTAMP '293996-02-28 12:00', 1), (TIMESTAMP '1999-12-31 23:59', 3)) v(t, k)"},
      {"SELECT t, max(t) OVER (), min(t) OVER (ORDER BY t ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING), max(t::timestamptz) OVER () "
       "FROM (VALUES (TIMESTAMP '2000-02-29'), (TIMESTAMP '293996-02-28 12:00'), (TIMESTAMP '1999-12-31 23:59')) v(t) ORDER BY t"},
   };
   for (const std::vector<std::string>& statements : cases) {
      expectAsPostgres(withExpressionTable(statements));
      expectAsPostgres(withExpressionTable(statements), &compiled);
   }
}

// Equal intervals need not be one value (1 mon = 30 days = 720 hours), nor equal doubles (-0 = 0): a row found equal
// to a constant or to another row's value keeps its own, in the scan's restriction, a correlated subquery and the
// groups of a join.
TEST_F(DateTimeQueries, ValuesFoundEqualKeepTheirOwnForm) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::vector<std::string> table = {
      "SET IntervalStyle = 'postgres'", "CREATE TEMPORARY TABLE forms (k integer, i interval, d double precision)",
      "INSERT INTO forms VALUES (1, INTERVAL '30 days', '-0'), (2, INTERVAL '720 hours', 0), (3, INTERVAL '1 mon', 1), "
      "(4, INTERVAL '24 hours', 2), (5, NULL, NULL)"};
   const char* cases[] = {
      "SELECT k, i, i::text, to_char(i, 'MM DD HH24') FROM forms WHERE i = INTERVAL '1 mon' ORDER BY k",
      "SELECT k, i FROM forms WHERE i IS NOT DISTINCT FROM INTERVAL '30 days' AND k > 1 ORDER BY k",
      "SELECT i, count(*) FROM forms WHERE i = INTERVAL '1 day' GROUP BY i",
      "SELECT k, d, d::text FROM forms WHERE d = 0 ORDER BY k",
      "SELECT a.k, (SELECT max(b.i::text) FROM forms b WHERE b.i = a.i), (SELECT max(b.d::text) FROM forms b WHERE b.d = a.d) "
      "FROM forms a ORDER BY a.k",
      "SELECT a.k, max(b.i::text), min(b.i::text), max(b.d::text) FROM forms a JOIN forms b ON b.i = a.i AND b.d = a.d GROUP BY a.k ORDER BY a.k",
      "SELECT a.i::text, b.i::text FROM forms a JOIN forms b ON b.i = a.i WHERE a.k = 3 ORDER BY b.k",
   };
   for (const char* query : cases) {
      std::vector<std::string> statements = table;
      statements.push_back(query);
      expectAsPostgres(statements);
      expectAsPostgres(statements, &compiled);
   }
}

// Where a timestamp and a timestamp with time zone must share one type (COALESCE, GREATEST, CASE, set operations,
// VALUES, IN lists, join keys), both become timestamps with time zone, the timestamp read in the session's zone.
TEST_F(DateTimeQueries, TimestampsMeetTimestampsWithTimeZoneInTheZonedType) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const char* zones[] = {"UTC", "Europe/Berlin", "America/St_Johns"};
   const std::vector<std::string> queries = {
      "SELECT k, COALESCE(ts, tz), COALESCE(tz, ts), GREATEST(ts, tz), LEAST(tz, ts, TIMESTAMP '2000-01-01'), NULLIF(tz, ts) FROM m ORDER BY k",
      "SELECT k, CASE WHEN k < 3 THEN ts ELSE tz END, CASE ts WHEN tz THEN 'same' ELSE 'other' END FROM m ORDER BY k",
      "SELECT ts FROM m UNION ALL SELECT tz FROM m ORDER BY 1",
      "SELECT tz FROM m UNION SELECT ts FROM m ORDER BY 1",
      // 02:30 on 28 March 2021 does not exist in Berlin, 01:30 on 31 October 2021 twice.
      "SELECT * FROM (VALUES (TIMESTAMP '2021-03-28 02:30'), (TIMESTAMPTZ '2021-03-28 01:30+00'), (TIMESTAMP '2021-10-31 02:30')) v(x) ORDER BY x",
      "SELECT k FROM m WHERE tz IN (ts, TIMESTAMP '2024-02-29 13:00:00.5', TIMESTAMP '1970-01-01 01:00') ORDER BY k",
      "SELECT a.k, b.k FROM m a JOIN m b ON a.ts = b.tz ORDER BY 1, 2",
      "SELECT a.k, b.x FROM m a JOIN (VALUES (TIMESTAMP '2021-03-28 03:30'), (TIMESTAMP '1970-01-01 00:00')) b(x) ON a.tz = b.x ORDER BY 1",
   };
   for (const char* zone : zones)
      for (const std::string& query : queries) {
         std::vector<std::string> statements = withExpressionTable({"SET TimeZone = '" + std::string(zone) + "'", query});
         expectAsPostgres(statements);
         expectAsPostgres(statements, &compiled);
      }
}

// A table "days" of every day around the edges of the calendar: the first and last days of the range, 1 BC to 1 AD,
// leap and common century years, the turns of ISO years, and a NULL.
std::vector<std::string> calendarEdgeDays() {
   std::vector<std::string> statements = {"CREATE TEMPORARY TABLE days (d date)"};
   for (const char* range : {"'4713-01-01 BC', '4712-03-05 BC'", "'0002-12-20 BC', '0001-01-10'", "'1582-09-25', '1582-10-20'",
                             "'1899-12-25', '1900-03-05'", "'1999-12-25', '2000-03-05'", "'2100-02-20', '2100-03-05'", "'2023-12-25', '2024-03-05'",
                             "'294276-12-01', '294276-12-30'"})
      statements.push_back(std::string("INSERT INTO days SELECT s::date FROM generate_series(timestamp ") +
                           std::string(range).replace(std::string(range).find(", "), 2, ", timestamp ") + ", interval '1 day') AS g(s)");
   // The series' step after its last day would leave the range.
   statements.push_back("INSERT INTO days VALUES (NULL), (DATE '294276-12-31')");
   return statements;
}

// Year, quarter, month and day of every day around the edges of the calendar, on the VM and as machine code.
TEST_F(DateTimeQueries, CalendarFieldsOfDaysAtTheEdgesOfTheCalendar) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   std::vector<std::string> statements = calendarEdgeDays();
   statements.push_back("SELECT d, EXTRACT(YEAR FROM d), EXTRACT(QUARTER FROM d), EXTRACT(MONTH FROM d), EXTRACT(DAY FROM d), "
                        "EXTRACT(YEAR FROM d + TIME '23:59:59.999999'), EXTRACT(DAY FROM d + TIME '23:59'), EXTRACT(MONTH FROM d::timestamptz), "
                        "date_part('year', d), date_part('quarter', d + TIME '12:00'), date_part('month', d::timestamptz), date_part('day', d) "
                        "FROM days ORDER BY d");
   expectAsPostgres(statements);
   expectAsPostgres(statements, &compiled);
}

// The calendar fields that the run time computes from the day number (century, decade, millennium, the days of the
// week and of the year, the ISO week and year) of dates, of timestamps late in their day, and of timestamptz values
// on the wall clock of zones east and west of UTC (local noon, and 20:00 UTC, which is the next day in the east); on
// the VM and as machine code.
TEST_F(DateTimeQueries, CalendarFieldsOfTheDayNumberAtTheEdgesOfTheCalendar) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   auto fields = [](const std::string& value) {
      std::string list;
      for (const char* field : {"CENTURY", "DECADE", "MILLENNIUM", "DOW", "ISODOW", "DOY", "WEEK", "ISOYEAR"})
         list += std::string(", EXTRACT(") + field + " FROM " + value + ")";
      return list;
   };
   std::vector<std::string> statements = calendarEdgeDays();
   statements.push_back("SELECT d" + fields("d") + fields("d + TIME '23:59:59.999999'") + " FROM days ORDER BY d");
   // The zoned values stay within the range of timestamps in both zones.
   for (const char* zone : {"Asia/Tokyo", "America/New_York"}) {
      statements.push_back("SET TimeZone = '" + std::string(zone) + "'");
      statements.push_back("SELECT d" + fields("(d + TIME '12:00')::timestamptz") + fields("to_timestamp(EXTRACT(EPOCH FROM d)::float8 + 72000)") +
                           " FROM days WHERE d IS NULL OR d BETWEEN DATE '0002-12-20 BC' AND DATE '2100-03-05' ORDER BY d");
   }
   expectAsPostgres(statements);
   expectAsPostgres(statements, &compiled);
}

// date_trunc of a timestamptz to a unit within the day keeps the value's offset from UTC, so that a time in the
// first of the two hours the clocks go back through is cut within that hour, never to an instant after it; the
// longer units read the cut wall-clock time in the zone again. On the VM and as machine code, the unit constant
// and from a column.
TEST_F(DateTimeQueries, TruncationWithinTheDayKeepsTheOffsetOfTheRepeatedHour) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::vector<std::string> table = {
      "CREATE TEMPORARY TABLE back (k integer, tz timestamptz, u text)",
      "INSERT INTO back VALUES (1, '2021-10-31 00:30:15.5+00', 'hour'), (2, '2021-10-31 01:30:15.5+00', 'minute'), "
      "(3, '2021-11-07 05:30:15.5+00', 'second'), (4, '2021-11-07 06:30:15.5+00', 'hour'), (5, '2021-04-03 14:45:15.5+00', 'minute'), "
      "(6, '2021-04-03 15:15:15.5+00', 'day'), (7, '2021-03-28 01:30:00+00', 'hour'), (8, NULL, NULL)"};
   for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
      std::vector<std::string> statements = table;
      statements.push_back("SET TimeZone = '" + std::string(zone) + "'");
      statements.push_back("SELECT k, tz, date_trunc('hour', tz), date_trunc('minute', tz), date_trunc('second', tz), date_trunc('milliseconds', tz), "
                           "date_trunc('day', tz), date_trunc(u, tz), date_trunc('hour', tz) <= tz FROM back ORDER BY k");
      for (const ServedNordad* server : {&*nordad, &compiled}) {
         SCOPED_TRACE(std::string(zone) + (server == &compiled ? ", machine code" : ", VM"));
         expectAsPostgres(statements, server);
      }
   }
}

// The epoch of the latest timestamps counts more microseconds than 64 signed bits hold: date_part's double gives
// PostgreSQL's seconds, and EXTRACT's numeric with six places, which cannot hold the count, raises 22003 where
// PostgreSQL's wider numeric answers; never a count wrapped round to a negative one. On the VM and as machine code.
TEST_F(DateTimeQueries, TheEpochOfTheLatestTimestampsNeverWraps) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::vector<std::string> table = {
      "CREATE TEMPORARY TABLE late (k integer, ts timestamp, tz timestamptz)",
      "INSERT INTO late VALUES (1, '262144-01-01', '262144-01-01 00:00+00'), (2, '294247-01-10 04:00:54', '294247-01-10 04:00:54+00'), "
      "(3, '294247-01-10 04:00:55', '294247-01-10 04:00:55+00'), (4, '294276-12-31 23:59:59.999999', '294276-12-31 23:59:59.999999+00'), "
      "(5, '4713-01-01 BC', '4713-01-01 00:00+00 BC'), (6, NULL, NULL)"};
   auto with = [&](const std::string& query) {
      std::vector<std::string> statements = table;
      statements.push_back(query);
      return statements;
   };
   for (const ServedNordad* server : {&*nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      expectAsPostgres(with("SELECT k, date_part('epoch', ts), date_part('epoch', tz), EXTRACT(EPOCH FROM ts::date) FROM late ORDER BY k"), server);
      expectAsPostgres(with("SELECT k, EXTRACT(EPOCH FROM ts), EXTRACT(EPOCH FROM tz) FROM late WHERE k IN (1, 2, 5, 6) ORDER BY k"), server);
      for (const char* query : {"SELECT EXTRACT(EPOCH FROM ts) FROM late WHERE k = 3", "SELECT EXTRACT(EPOCH FROM tz) FROM late WHERE k = 4"}) {
         std::vector<std::string> statements = with(query);
         statements.insert(statements.begin(), "\\set VERBOSITY verbose");
         ProgramResult answered = psql(server->connectionInfo(), statements);
         EXPECT_NE(answered.err.find("ERROR:  22003"), std::string::npos) << query << "\n" << answered.out << answered.err;
      }
   }
}

TEST_F(DateTimeQueries, ExpressionsOverColumnsRaiseAsPostgresDoes) {
   // Results out of range and divisions by zero; a NULL operand gives NULL instead.
   const char* queries[] = {
      "SELECT d + 2147483647 FROM m WHERE k = 1",
      "SELECT i / 0 FROM m WHERE k = 1",
      "SELECT ts + INTERVAL '300000 years' FROM m WHERE k = 1",
      "SELECT d - 2000000000 FROM m WHERE k = 3",
   };
   auto stateOf = [](const std::string& err) {
      size_t at = err.find("ERROR:  ");
      return at == std::string::npos ? std::string("no error: ") + err : err.substr(at + 8, 5);
   };
   for (const char* query : queries) {
      std::vector<std::string> statements = withExpressionTable({"\\set VERBOSITY verbose", query});
      ProgramResult expected = psql(postgres->connectionInfo(), statements);
      ProgramResult answered = psql(nordad->connectionInfo(), statements);
      EXPECT_NE(expected.exitCode, 0) << query;
      EXPECT_EQ(stateOf(answered.err), stateOf(expected.err)) << query << "\n" << answered.err;
   }
   expectAsPostgres(withExpressionTable({"SELECT k, d + 2147483647, i / 0 FROM m WHERE k = 2"}));
}

}
}
