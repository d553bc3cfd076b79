// Semantic analysis through psql on a live nordad beside PostgreSQL 15: refusals keep their SQL state, message
// and position as psql shows them; untyped literals, folds that must not drop an error and the calls that
// answer as PostgreSQL's; COLLATION FOR and the korvane calls that analysis builds itself, against PostgreSQL's
// equivalent expressions; and a refused server file, answered 58P01 while the log keeps the reason.
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/ServerLogRecords.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct AnalysisQueries : SharedDifferentialServers<AnalysisQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (k integer, i4 integer, i8 bigint, s smallint, b text, d date, ts timestamp)",
      "INSERT INTO t VALUES (1, 7, 7, 1, 'Hello', date '2020-02-29', timestamp '2020-02-29 10:30:00'), "
      "(2, NULL, NULL, NULL, NULL, NULL, NULL), (3, -1, 9, -2, 'ÄBC', date '1999-12-31', timestamp '1999-12-31 23:59:59')",
   };

   // The statement's refusal as psql reports it verbosely: "STATE: message", and " at N" with the 1-based
   // position psql marks under the statement's first line; the answer itself when it is not refused.
   static std::string refusalOf(const std::string& statement) {
      ScratchDirectory home;
      ProgramResult result = runClient(PSQL_PROGRAM,
         {"-X", "-w", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=verbose", "-c", statement, nordad->connectionInfo()},
         {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, std::chrono::seconds(120));
      if (result.exitCode == 0) return "answered: " + result.out;
      std::istringstream lines(result.err);
      std::string refusal, line;
      while (std::getline(lines, line)) {
         if (line.rfind("ERROR:  ", 0) == 0) {
            refusal = line.substr(8);
         } else if (line.rfind("LINE 1: ", 0) == 0 && !refusal.empty()) {
            std::string caret;
            std::getline(lines, caret);
            refusal += " at " + std::to_string(caret.find('^') - 7);
            break;
         }
      }
      return refusal.empty() ? "failed: " + result.err : refusal;
   }
};

TEST_F(AnalysisQueries, RefusalsNameTheirStateMessageAndPosition) {
   const std::pair<const char*, const char*> cases[] = {
      // Integer literals beyond bigint are numeric, which holds no more than 18 digits here, so they fail as the
      // cast to numeric does (PostgreSQL's numeric holds them); parameter numbers out of range are refused
      // (PostgreSQL has no limit).
      {"SELECT 9223372036854775808", "22003: numeric overflow at 8"},
      {"SELECT $0", "42601: invalid parameter '$0', the first parameter is $1 at 8"},
      {"SELECT $32768", "42601: invalid parameter '$32768', at most 32767 parameters allowed at 8"},
      {"SELECT $1 = $2", "42601: unable to deduce parameter type, use '$x::<type>' to specify the type"},
      {"SELECT 1::numeric(19)", "42601: invalid NUMERIC modifiers '19,0'. Precision must be between 1 and 18. Scale must be >=0."},
      // At the ARRAY node, as PostgreSQL points at it.
      {"SELECT ARRAY[]", "42P18: cannot determine type of empty array at 8"},
      {"SELECT nosuchfn(1)", "42883: function \"nosuchfn\" does not exist at 8"},
      {"SELECT 5 OPERATOR(myschema.+) 3", "42601: unknown operator 'myschema.+'"},
      {"SELECT EXTRACT(fortnight FROM d) FROM t", "42601: unknown extract field 'fortnight' at 8"},
      {"SELECT EXTRACT(hour FROM d) FROM t", "42601: 'hour' requires a time, interval, or timestamp argument"},
      {"SELECT LOCALTIME", "0A000: LOCALTIME not implemented yet"},
      {"SELECT 1 AT TIME ZONE 'utc'", "0A000: AT TIME ZONE not implemented yet"},
      {"SELECT (1, 2) OVERLAPS (3, 4)", "0A000: OVERLAPS not implemented yet"},
      {"SELECT ROW(1, 2)", "0A000: ROW construction not implemented yet"},
      {"WITH a AS (SELECT 1), a AS (SELECT 2) SELECT 1", "42712: duplicate view definition \"a\" at 23"},
      {"SELECT COLLATION FOR (k) FROM t", "42804: collations are not supported by type integer at 8"},
      {"SELECT korvane.normalize_datetime(b) FROM t", "42601: unsupported data types in call to korvane.normalize_datetime at 8"},
      {"SELECT korvane.to_datetime(d, d) FROM t", "42601: unsupported data types in call to korvane.to_datetime at 8"},
      {"COPY t FROM STDIN (FORMAT nosuch)", "42601: format 'nosuch' not recognized"},
      {"COPY t FROM STDIN (NOSUCHOPTION 1)", "42601: unknown option 'nosuchoption' for format 'text'"},
      {"COPY t FROM STDIN (FORMAT csv, DELIMITER ',', DELIMITER ';')", "42601: conflicting or redundant option 'delimiter'"},
      // A line break would end the line it separates, quotes or stands for NULL in.
      {"COPY t FROM STDIN (DELIMITER E'\\n')", "42601: delimiter cannot be newline or carriage return"},
      {"COPY t FROM STDIN (FORMAT csv, QUOTE E'\\r')", "42601: quote cannot be newline or carriage return"},
      {"COPY t FROM STDIN (NULL E'a\\nb')", "42601: NULL string cannot contain a newline or carriage return"},
      // A value holding the delimiter 'n' would be written as "\none" and read back with a line feed.
      {"COPY t TO STDOUT (DELIMITER 'n')", "42601: delimiter cannot be 'n'"},
      // A percentile's fraction written as PostgreSQL's message writes it: six significant digits, NaN and the
      // infinities spelled out (PostgreSQL raises it while it runs, so without a position).
      {"SELECT percentile_cont(1.23456789) WITHIN GROUP (ORDER BY k) FROM t", "22003: percentile value 1.23457 is not between 0 and 1 at 8"},
      {"SELECT percentile_disc(-0.000012345678) WITHIN GROUP (ORDER BY k) FROM t",
       "22003: percentile value -1.23457e-05 is not between 0 and 1 at 8"},
      {"SELECT percentile_cont('NaN'::float8) WITHIN GROUP (ORDER BY k) FROM t", "22003: percentile value NaN is not between 0 and 1 at 8"},
      {"SELECT percentile_disc('Infinity'::float8) WITHIN GROUP (ORDER BY k) FROM t",
       "22003: percentile value Infinity is not between 0 and 1 at 8"},
      {"SELECT percentile_cont('-Infinity'::float8) WITHIN GROUP (ORDER BY k) FROM t",
       "22003: percentile value -Infinity is not between 0 and 1 at 8"},
   };
   for (const auto& [statement, refusal] : cases) EXPECT_EQ(refusalOf(statement), refusal) << statement;
}

// A string of a declared type compares with no number or date, a constant as a column (PostgreSQL refuses both,
// 42883: no such operator); only an untyped literal reads as the other operand's type.
TEST_F(AnalysisQueries, DeclaredStringsAreRefusedBesideOtherTypesAsColumnsAre) {
   const std::pair<const char*, const char*> cases[] = {
      {"SELECT s = b FROM t", "42601: cannot compare 'smallint' and 'text'"},
      {"SELECT 1::smallint = '42'::text", "42601: cannot compare 'smallint not null' and 'text not null'"},
      {"SELECT '42'::text < i4 FROM t", "42601: cannot compare 'text not null' and 'integer'"},
      {"SELECT k FROM t WHERE i8 = text '7'", "42601: cannot compare 'bigint' and 'text not null'"},
      {"SELECT k FROM t WHERE d = '2020-02-29'::varchar", "42601: cannot compare 'date' and 'text not null'"},
      {"SELECT 1 = 'a' || 'b'", "42601: cannot compare 'integer not null' and 'text not null'"},
   };
   for (const auto& [statement, refusal] : cases) {
      EXPECT_EQ(refusalOf(statement), refusal) << statement;
      EXPECT_EQ(answerOf(postgres->connectionInfo(), {statement}), "ERROR 42883") << statement;
   }
   expectSameAnswers({"SELECT 1::smallint = '42', '42' > 1::smallint, '42'::text = '42'", "SELECT k FROM t WHERE s = '1' OR '9' = i8 ORDER BY k"});
}

TEST_F(AnalysisQueries, UntypedLiteralsAndFoldsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT upper(b), length(b), k + 1 FROM t ORDER BY k",
      "SELECT k, d + 1, d - 1 FROM t ORDER BY k",
      "SELECT 2147483647 + 1",
      "SELECT k FROM t WHERE i8 IN ('7', NULL) ORDER BY k",
      "SELECT k, coalesce(i4, '7'), nullif(i4, '7') FROM t ORDER BY k",
      "SELECT 1 IN (NULL), 1 IN (1, NULL), 2 NOT IN (1, NULL)",
      // A NULL does not swallow an operand that raises.
      "SELECT (1/0) IS NULL",
      "SELECT NULL::int + 1/0",
      "SELECT NULL = 1/0",
      "SELECT 1/0 < NULL",
      "SELECT NULL || (1/0)::text",
      "SELECT NULL::int IN (1/0)",
      "SELECT k FROM t WHERE NULL = 1/0",
      // Without an operand that raises, a NULL still decides at once.
      "SELECT NULL = 1, NULL || 'a', NULL::int IN (1, 2), NULL IN (1)",
      "SELECT ARRAY[]",
      "SELECT nosuchfn(1)",
      "SELECT 5 OPERATOR(pg_catalog.+) 3, 5 OPERATOR(pg_catalog.*) 3",
      "SELECT overlay('Txxxxas' placing 'hom' from 2 for 4), overlay('Txxxxas' placing 'hom' from 2)",
      // Constant byte strings are joined by their bytes, as columns are.
      "SELECT 'a'::bytea || 'b'::bytea, '\\x00ff'::bytea || '\\x01'::bytea, length('ab'::bytea || ''::bytea)",
      "SELECT k, b::bytea || '\\x7e'::bytea FROM t ORDER BY k",
      "SELECT COLLATION FOR (k) FROM t",
      "SELECT COLLATION FOR ('a' COLLATE \"C\" || 'b' COLLATE \"POSIX\")",
   });
}

// A call that raises does so even where only its NULL-ness is asked for: a to_char pattern that does not read, an
// exponential beyond the doubles, a sine of an infinity, and a string result too long to be held: repeat beyond its
// 16 MB limit, padding and replacement beyond 2^31 bytes (54S01, where PostgreSQL's 1 GB limit raises 54000).
TEST_F(AnalysisQueries, CallsThatRaiseDoSoUnderNullTests) {
   expectSameAnswers({
      "SELECT to_char(1.5, '9.9.9') IS NULL",
      "SELECT k FROM t WHERE to_char(k, 'EEEE9') IS NOT NULL",
      "SELECT exp(1000::float8) IS NULL",
      "SELECT sin(float8 'Infinity') IS NULL, cos(float8 '-Infinity') IS NOT NULL",
      "SELECT tan(float8 'Infinity') IS NULL",
   });
   expectAnswers({
      {"SELECT repeat('ab', 1000000000) IS NULL", "ERROR 54S01"},
      {"SELECT lpad('x', 2147483647, 'é') IS NOT NULL", "ERROR 54S01"},
      {"SELECT k FROM t WHERE rpad(b, 2147483647, 'é') IS NULL", "ERROR 54S01"},
      {"SELECT replace(repeat('a', 16000000), 'a', repeat('b', 200)) IS NULL", "ERROR 54S01"},
   });
}

TEST_F(AnalysisQueries, ParametersOfADeclaredArrayTypeTakeSubscripts) {
   for (const char* execute : {"EXECUTE p('{4,5,6}', 2)", "EXECUTE p('{}', 1)", "EXECUTE p(NULL, 1)", "EXECUTE p('{4,5,6}', NULL)"}) {
      const std::vector<std::string> session = {"PREPARE p(integer[], integer) AS SELECT $1[2], $1[$2], $1[2:3], $1[$2:3]", execute};
      EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session)) << execute;
   }
}

TEST_F(AnalysisQueries, IntegersAreRoundedAndCutAsPostgresDoes) {
   // Without places as double precision values, with places as numerics, in generated code over columns too.
   expectSameAnswers({
      "SELECT k, round(i4), trunc(i4), round(s), trunc(i8), pg_typeof(round(i4)) FROM t ORDER BY k",
      "SELECT k, round(i4, 1), trunc(i4, -1), round(s, -1), round(i8, -1), trunc(i8, -2), pg_typeof(round(i4, 1)) FROM t ORDER BY k",
      "SELECT round(5), round(5, 1), round(15, -1), trunc(15, -1), round(-15, -1), round(25::bigint, -1)",
      // Places the integer lacks are its scale: a bigint too (5.00), and a column of each width.
      "SELECT round(5::bigint, 2), trunc(-7::bigint, 3), round(5::int, 2), round(-5::smallint, 3), pg_typeof(round(5::bigint, 2))",
      "SELECT k, round(i8, 2), trunc(i8, 1), round(i4, 4), trunc(s, 2), round(i8, 0), round(i4, 8) FROM t ORDER BY k",
      "SELECT round(2147483647, 4), round(9999999999999999::bigint, 1), round(-999999999999999::bigint, 3)",
   });
   // The 18 digits of a numeric hold a bigint at two places only below 10^16 (PostgreSQL: 10000000000000000.00).
   expectAnswers({{"SELECT round(10000000000000000::bigint, 2)", "ERROR 22003"}});
}

TEST_F(AnalysisQueries, CallsBuiltAtAnalysisAnswerAsTheirPostgresEquivalents) {
   const std::pair<const char*, const char*> cases[] = {
      // A date is its midnight; a time or interval counts from 1899-12-30.
      {"SELECT k, korvane.normalize_datetime(d), korvane.normalize_datetime(ts) FROM t ORDER BY k", "SELECT k, d + time '00:00', ts FROM t ORDER BY k"},
      {"SELECT korvane.normalize_datetime(time '10:00'), korvane.normalize_datetime(interval '1 day 02:00')",
         "SELECT date '1899-12-30' + time '10:00', date '1899-12-30' + interval '1 day 02:00'"},
      // A date or timestamp leaves the timestamp as it is; a time or interval moves it on by two days.
      {"SELECT k, korvane.to_datetime(ts, d), korvane.to_datetime(ts, ts), korvane.to_datetime(ts, time '01:00') FROM t ORDER BY k",
         "SELECT k, ts, ts, ts + interval '48 hours' FROM t ORDER BY k"},
      {"SELECT k, korvane.icontains(b, 'ELL'), korvane.icontains(b, 'hello'), korvane.icontains(b, 'x') FROM t ORDER BY k",
         "SELECT k, b ILIKE '%ELL%', b ILIKE '%hello%', b ILIKE '%x%' FROM t ORDER BY k"},
   };
   for (const auto& [statement, equivalent] : cases)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {equivalent})) << statement;
   // Where PostgreSQL answers otherwise: COLLATION FOR names the collation unquoted and is NULL without one
   // (PostgreSQL: "C" and "default"); icontains keeps the accents its collation does not ignore.
   expectAnswers({
      {"SELECT COLLATION FOR (b COLLATE \"C\"), COLLATION FOR (b COLLATE \"de\"), COLLATION FOR (b) IS NULL FROM t WHERE k = 1", "C|de|t\n"},
      {"SELECT k, korvane.icontains(b, 'äb'), korvane.icontains(b, 'ab'), korvane.icontains(b COLLATE \"de_AI\", 'ab') FROM t ORDER BY k",
         "1|f|f|f\n2|||\n3|t|f|t\n"},
      {"SELECT korvane.icontains('a' COLLATE \"C\", 'b' COLLATE \"de\")", "ERROR 42P21"},
   });
}

TEST(AnalysisFileRefusals, AreAnsweredAlikeAndLoggedWithTheirReason) {
   ScratchDirectory files;
   const boost::filesystem::path allowed = files.path / "allowed", outside = files.path / "outside";
   boost::filesystem::create_directories(allowed);
   boost::filesystem::create_directories(outside);
   writeFile(allowed / "in.csv", "1\n");
   writeFile(outside / "out.csv", "2\n");
   ServedNordad nordad({"--external-file-whitelist=" + allowed.string()});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   const std::string copy = "CREATE TEMPORARY TABLE lines (l integer)";
   EXPECT_EQ(answerOf(connection, {copy, "COPY lines FROM '" + (allowed / "in.csv").string() + "'", "SELECT l FROM lines"}), "1\n");
   const std::string refusedFile = (outside / "out.csv").string(), missingFile = (files.path / "nofolder" / "in.csv").string();
   EXPECT_EQ(answerOf(connection, {copy, "COPY lines FROM '" + refusedFile + "'"}), "ERROR 58P01");
   EXPECT_EQ(answerOf(connection, {copy, "COPY lines FROM '" + missingFile + "'"}), "ERROR 58P01");
   // The client is told only that the file is refused; the log says why, as a 42501 record naming the file.
   auto recordFor = [&](const std::string& file, const std::string& reason) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
         for (const auto& record : logRecordsOf(nordad, "runtime-exception")) {
            const norda::JSONNode* value = record->tryFindChild("v");
            const norda::JSONNode* named = value ? value->tryFindChild("file") : nullptr;
            if (named && named->readString() == file)
               return value->findChild("error").readString() + " " + value->findChild("msg").readString();
         }
         if (std::chrono::steady_clock::now() > deadline) return std::string("no record for ") + file + " (" + reason + ")";
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
   };
   EXPECT_EQ(recordFor(refusedFile, "outside the list"), "42501 The specified file path is not whitelisted.");
   EXPECT_EQ(recordFor(missingFile, "no such folder"), "42501 The specified file path does not resolve.");
   EXPECT_NE(nordad.output().find("Unable to obtain canonical path for '" + (files.path / "nofolder").string() + "'"), std::string::npos);
}

}
}
