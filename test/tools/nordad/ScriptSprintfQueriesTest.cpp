// sprintf in script functions over psql on nordad: text directives compared with PostgreSQL 15's format()
// over the same rows, the numeric conversions, positions, NULLs and length limits against values worked
// out by hand (PostgreSQL has no sprintf), and the refusals with their states.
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
   // format() prints NULL as nothing where sprintf prints NULL, so the rows compared hold no NULL.
   const std::string query = "SELECT a, s, pad(a, s) FROM t WHERE a IS NOT NULL AND s IS NOT NULL ORDER BY a";
   const std::string nordadAnswer = answerOf(nordad->connectionInfo(),
      {"CREATE FUNCTION pad(a integer, s text) RETURNS text AS $$ var r text; sprintf(r, '[%-6s|%6s|%s%%|%2$s]', s, a, a); return r; $$ "
       "LANGUAGE nordascript",
         query, "DROP FUNCTION pad"});
   const std::string postgresAnswer = answerOf(postgres->connectionInfo(),
      {"CREATE FUNCTION pad(a integer, s text) RETURNS text AS $$ SELECT format('[%-6s|%6s|%s%%|%2$s]', s, a, a) $$ LANGUAGE sql", query,
         "DROP FUNCTION pad"});
   EXPECT_EQ(nordadAnswer, postgresAnswer);
   EXPECT_NE(postgresAnswer.find("[x     |     1|1%|1]"), std::string::npos) << postgresAnswer;
}

TEST_F(ScriptSprintfQueries, ConversionsPositionsNullsAndLimitsGiveTheirText) {
   expectAnswers({
      {"CREATE FUNCTION numbers(i integer, b bigint, d double precision) RETURNS text AS $$ var r text; "
       "sprintf(r, '%05d|%-5d|%+d|% d|%x|%X|%o|%.3f|%e|%G|%s|%8.2f', i, i, i, i, b, b, i, d, d, d, i, 3.14159); return r; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT numbers(42, 255, 12345.678)", "00042|42   |+42| 42|ff|FF|52|12345.678|1.234568e+04|12345.678|42|    3.14\n"},
      {"SELECT numbers(-42, -1, -0.5)", "-0042|-42  |-42|-42|ffffffffffffffff|FFFFFFFFFFFFFFFF|1777777777777777777726|-0.500|-5.000000e-01|-0.5|-42|    3.14\n"},
      {"SELECT numbers(NULL, NULL, NULL)", " NULL|NULL |NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|    3.14\n"},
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
      {"SELECT wide('\u00e9'), wide(NULL)", "\u00e9   |   \u00e9||NULL|NULL|\n"},
      {"DROP FUNCTION numbers", ""},
      {"DROP FUNCTION places", ""},
      {"DROP FUNCTION limited", ""},
      {"DROP FUNCTION wide", ""},
   });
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
