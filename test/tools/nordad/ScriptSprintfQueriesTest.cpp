// sprintf in script functions over psql on nordad: text directives and the text of each type's values compared
// with PostgreSQL 15's format() over the same rows, the numeric conversions, positions, NULLs and length limits
// against values worked out by hand (PostgreSQL has no sprintf), and the refusals with their states. The functions
// called for the rows of a table are STABLE, as formatting is: a volatile one runs only as a single SELECT f(args).
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ScriptSprintfQueries : SharedDifferentialServers<ScriptSprintfQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, s text)",
      "INSERT INTO t VALUES (1, 'x'), (22, 'yz'), (-333, 'abcdefg'), (4444, ''), (NULL, 'w'), (5, NULL)",
   };
};

TEST_F(ScriptSprintfQueries, TextDirectivesAnswerAsFormat) {
   // format() prints NULL as nothing where sprintf prints NULL, so the rows compared hold no NULL; a width is also
   // the most characters sprintf takes (format() takes the whole value), so the fields hold every value.
   const std::string query = "SELECT a, s, pad(a, s) FROM t WHERE a IS NOT NULL AND s IS NOT NULL ORDER BY a";
   const std::string nordadAnswer = answerOf(nordad->connectionInfo(),
      {"CREATE FUNCTION pad(a integer, s text) RETURNS text STABLE AS $$ var r text; sprintf(r, '[%-7s|%6s|%s%%|%2$s]', s, a, a); return r; $$ "
       "LANGUAGE nordascript",
         query, "DROP FUNCTION pad"});
   const std::string postgresAnswer = answerOf(postgres->connectionInfo(),
      {"CREATE FUNCTION pad(a integer, s text) RETURNS text STABLE AS $$ SELECT format('[%-7s|%6s|%s%%|%2$s]', s, a, a) $$ LANGUAGE sql", query,
         "DROP FUNCTION pad"});
   EXPECT_EQ(nordadAnswer, postgresAnswer);
   EXPECT_NE(postgresAnswer.find("[x      |     1|1%|1]"), std::string::npos) << postgresAnswer;
}

TEST_F(ScriptSprintfQueries, ConversionsPositionsNullsAndLimitsGiveTheirText) {
   expectAnswers({
      {"CREATE FUNCTION numbers(i integer, b bigint, d double precision) RETURNS text AS $$ var r text; "
       "sprintf(r, '%05d|%-5d|%+d|% d|%x|%X|%o|%.3f|%e|%G|%s|%8.2f', i, i, i, i, b, b, i, d, d, d, i, 3.14159); return r; $$ "
       "LANGUAGE nordascript",
         ""},
      // A double shows its one text whatever the conversion; a bigint shows in decimal; zeros fill in front of the
      // sign and of NULL; a numeric's precision cuts its fraction.
      {"SELECT numbers(42, 255, 12345.678)", "00042|42   |+42| 42|255|255|52|12345.678|12345.678|12345.678|42|    3.14\n"},
      {"SELECT numbers(-42, -1, -0.5)", "00-42|-42  |-42|-42|-1|-1|-52|-0.5|-0.5|-0.5|-42|    3.14\n"},
      {"SELECT numbers(NULL, NULL, NULL)", "0NULL|NULL |NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|    3.14\n"},
      {"CREATE FUNCTION decimals(n numeric(9, 3)) RETURNS text AS $$ var r text; sprintf(r, '%s|%.1f|%.0f|%.5f|%+09.2f|%x', n, n, n, n, n, n); "
       "return r; $$ LANGUAGE nordascript",
         ""},
      {"SELECT decimals(123.456), decimals(-0.005), decimals(7)",
         "123.456|123.4|123|123.45600|00+123.45|123.456|-0.005|-0.0|-0|-0.00500|0000-0.00|-0.005|7.000|7.0|7|7.00000|0000+7.00|7.000\n"},
      // Positions: %n$ sets where the next plain directive goes on; %n% leaves it.
      {"CREATE FUNCTION places(x text, y text, z text) RETURNS text AS $$ var r text; sprintf(r, '%2$s %1$s %s|%3% %1$s|%=7s|%3$.2s|%1$c|%q', "
       "x, y, z); return r; $$ LANGUAGE nordascript",
         ""},
      {"SELECT places('a', 'b', 'cde')", "b a b|cde a|   b   |cd|a|%q\n"},
      // Other types print as their text; the target's length limit cuts the result.
      {"CREATE FUNCTION limited(d date, f boolean) RETURNS text AS $$ var r varchar(12); sprintf(r, '[%12s] %s', d, f); return r; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT limited(date '2024-02-29', true), length(limited(NULL, NULL))", "[  2024-02-2|12\n"},
      {"CREATE FUNCTION wide(s text) RETURNS text AS $$ var r text = 'old'; sprintf(r, '%-4s|%4s|', s, s); return r; $$ LANGUAGE nordascript",
         ""},
      {"SELECT wide('\u00e9'), wide(NULL), wide('abcdef')", "\u00e9   |   \u00e9||NULL|NULL||abcd|abcd|\n"},
      {"DROP FUNCTION numbers", ""},
      {"DROP FUNCTION places", ""},
      {"DROP FUNCTION limited", ""},
      {"DROP FUNCTION wide", ""},
      {"DROP FUNCTION decimals", ""},
   });
}

TEST_F(ScriptSprintfQueries, ValuesOfEachTypeShowTheTextFormatGives) {
   // Each type's own piece: dates, times, timestamps, intervals (in the session's style, set alike on both), bools,
   // doubles, byte strings and strings, in fields of a width and without one.
   const std::string create =
      "CREATE FUNCTION shown(d date, t time, ts timestamp, i interval, b boolean, f double precision, y bytea, s varchar) RETURNS text STABLE AS ";
   const std::string pattern = "'[%s|%12s|%-26s|%s|%3s|%-6s|%s|%s]', d, t, ts, i, b, f, y, s";
   const std::string query = "SELECT shown(d, t, ts, i, b, f, y, s) FROM v ORDER BY d";
   const std::vector<std::string> rows = {
      "SET IntervalStyle = postgres",
      "CREATE TABLE v (d date, t time, ts timestamp, i interval, b boolean, f double precision, y bytea, s varchar)",
      "INSERT INTO v VALUES ('2024-02-29', '13:05:09.25', '2024-02-29 23:59:59.999999', '1 day 02:03:04', true, 0.1, '\\x0102ff', 'a b'), "
      "('1999-12-31', '00:00:00', '1999-12-31 00:00:00', '-3 months', false, -2.5, '\\x', ''), "
      "('2000-01-01', '23:59:59', '2000-01-01 12:00:00.5', '0 seconds', true, 1234.5, '\\x41', 'x')",
   };
   std::vector<std::string> onNordad = rows, onPostgres = rows;
   onNordad.push_back(create + "$$ var r text; sprintf(r, " + pattern + "); return r; $$ LANGUAGE nordascript");
   onPostgres.push_back(create + "$$ SELECT format(" + pattern + ") $$ LANGUAGE sql");
   for (auto* statements : {&onNordad, &onPostgres}) {
      statements->push_back(query);
      statements->push_back("DROP FUNCTION shown");
      statements->push_back("DROP TABLE v");
   }
   const std::string postgresAnswer = answerOf(postgres->connectionInfo(), onPostgres);
   EXPECT_EQ(answerOf(nordad->connectionInfo(), onNordad), postgresAnswer);
   EXPECT_NE(postgresAnswer.find("[2024-02-29| 13:05:09.25|2024-02-29 23:59:59.999999|1 day 02:03:04|  t|0.1   |\\x0102ff|a b]"),
             std::string::npos)
      << postgresAnswer;
}

TEST_F(ScriptSprintfQueries, MisusedSprintfIsRefused) {
   const std::string head = "CREATE FUNCTION bad(x integer, s text) RETURNS text AS $$ var r text; var n int; ";
   const std::string tail = " return r; $$ LANGUAGE nordascript";
   expectAnswers({
      {head + "sprintf(n, '%d', x);" + tail, "ERROR 42601"},
      {head + "sprintf('r', '%d', x);" + tail, "ERROR 42601"},
      {head + "sprintf(nosuch, '%d', x);" + tail, "ERROR 42601"},
      {head + "sprintf();" + tail, "ERROR 42601"},
      {head + "sprintf(r, s, x);" + tail, "ERROR 42601"},
      {head + "sprintf(r);" + tail, "ERROR 42601"},
      {head + "sprintf(r, '%s %s', x);" + tail, "ERROR 42601"},
      {head + "sprintf(r, '%0$s', x);" + tail, "ERROR 42601"},
      // Formatting counts as calling a STABLE function.
      {"CREATE FUNCTION bad(x integer) RETURNS text IMMUTABLE AS $$ var r text; sprintf(r, '%d', x); return r; $$ LANGUAGE nordascript",
         "ERROR 42P13"},
      {"CREATE FUNCTION good(x integer) RETURNS text STABLE AS $$ var r text; sprintf(r, '%d', x); return r; $$ LANGUAGE nordascript", ""},
      {"SELECT good(7)", "7\n"},
      {"DROP FUNCTION good", ""},
   });
}

}
}
