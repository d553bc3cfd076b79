// Aggregates made with CREATE AGGREGATE over psql on nordad against PostgreSQL 15: calls over a whole table,
// per group, in HAVING and ORDER BY, over empty input and over windows; strict and non-strict transition
// functions, initial states, final functions and text states; correlated subqueries, views and prepared
// statements; sliding window frames with and without a combine function; grouping in parallel with a combine
// function and serially without one; the refusals of calls that do not fit, of a strict start that cannot take the
// first value, and of dropping a function an aggregate uses.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct AggregateDefinitionQueries : SharedDifferentialServers<AggregateDefinitionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true", "--experimental-uda-creation=true", "--experimental-persisted-uda-creation=true",
      "--experimental-view-creation=true", "--experimental-persisted-view-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b integer, s text)",
      "INSERT INTO t VALUES (1, 1, 'x'), (1, 2, 'y'), (2, 3, NULL), (2, NULL, 'z'), (3, NULL, NULL), (4, 5, 'w')",
      // Grows enough for the grouping to run in parallel (with support functions that are not volatile).
      "CREATE TABLE big AS SELECT g % 1000 AS k, g % 7 AS m FROM generate_series(1, 300000) g",
      "CREATE FUNCTION addsq(st integer, v integer) RETURNS integer AS $$ SELECT st + v * v $$ LANGUAGE sql",
      "CREATE FUNCTION strictadd(st integer, v integer) RETURNS integer STRICT IMMUTABLE AS $$ SELECT st + v $$ LANGUAGE sql",
      "CREATE FUNCTION lenientadd(st integer, v integer) RETURNS integer AS $$ SELECT coalesce(st, 0) + coalesce(v, 100) $$ LANGUAGE sql",
      "CREATE FUNCTION cat(st text, v text) RETURNS text AS $$ SELECT st || coalesce(v, '-') $$ LANGUAGE sql",
      "CREATE FUNCTION bracket(st text) RETURNS text AS $$ SELECT '[' || st || ']' $$ LANGUAGE sql",
      "CREATE FUNCTION labelled(st integer) RETURNS text STRICT AS $$ SELECT 'n=' || st $$ LANGUAGE sql",
      // NULL once the sum passes 3.
      "CREATE FUNCTION capped(st integer, v integer) RETURNS integer STRICT IMMUTABLE AS $$ SELECT CASE WHEN st + v > 3 THEN NULL ELSE st + v END $$ LANGUAGE sql",
      "CREATE AGGREGATE sumsq(integer) (sfunc = addsq, stype = integer, initcond = '0')",
      "CREATE AGGREGATE cappedsum(integer) (sfunc = capped, stype = integer)",
      "CREATE AGGREGATE cappedfromzero(integer) (sfunc = capped, stype = integer, initcond = '0')",
      "CREATE AGGREGATE cappedparallel(integer) (sfunc = capped, stype = integer, combinefunc = capped)",
      "CREATE AGGREGATE firstsum(integer) (sfunc = strictadd, stype = integer)",
      "CREATE AGGREGATE fromten(integer) (sfunc = strictadd, stype = integer, initcond = '10')",
      "CREATE AGGREGATE lenient(integer) (sfunc = lenientadd, stype = integer)",
      "CREATE AGGREGATE catall(text) (sfunc = cat, stype = text, finalfunc = bracket, initcond = 'start:')",
      "CREATE AGGREGATE halfsum(integer) (sfunc = strictadd, stype = integer, finalfunc = labelled)",
      "CREATE AGGREGATE parsum(integer) (sfunc = strictadd, stype = integer, combinefunc = strictadd)",
      // Its combine function joins in order, as its transitions do.
      "CREATE FUNCTION joined(st text, v text) RETURNS text STRICT IMMUTABLE AS $$ SELECT st || ',' || v $$ LANGUAGE sql",
      "CREATE AGGREGATE joinall(text) (sfunc = joined, stype = text, combinefunc = joined)",
      // Long enough for frames that span several levels of 32 rows.
      "CREATE TABLE long AS SELECT g AS i, CASE WHEN g % 11 = 0 THEN NULL ELSE g % 17 END AS v, "
      "CASE WHEN g % 7 = 0 THEN NULL ELSE (g * 37 % 101)::text END AS w FROM generate_series(1, 3000) g",
   };
};

TEST_F(AggregateDefinitionQueries, CallsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT sumsq(b), firstsum(b), fromten(b), lenient(b), halfsum(b) FROM t",
      "SELECT a, sumsq(b), firstsum(b), fromten(b), lenient(b), halfsum(b) FROM t GROUP BY a ORDER BY a",
      // A text state over one row per group: the order of the rows within a group is not given.
      "SELECT a, s, catall(s) FROM t GROUP BY a, s ORDER BY a, s",
      "SELECT a FROM t GROUP BY a HAVING firstsum(b) > 2 ORDER BY firstsum(b) DESC, a",
      "SELECT firstsum(b) + 1, fromten(a) * 2 FROM t WHERE a > 1",
      "SELECT firstsum(a + b), fromten(length(s)) FROM t",
      "SELECT firstsum('7'), fromten(NULL) FROM t",
      "SELECT public.firstsum(b) FROM t",
      // A state a strict function made NULL stays NULL, whatever comes after it.
      "SELECT cappedsum(x), cappedfromzero(x) FROM (VALUES (1), (3), (5)) v(x)",
      "SELECT cappedsum(x), cappedfromzero(x) FROM (VALUES (1), (NULL), (2)) v(x)",
      "SELECT cappedsum(x), cappedfromzero(x) FROM (VALUES (5)) v(x)",
      "SELECT a, cappedsum(b), cappedfromzero(b) FROM t GROUP BY a ORDER BY a",
      // Over no row: the final function of the initial state, or the initial state.
      "SELECT sumsq(b), firstsum(b), fromten(b), catall(s), halfsum(b) FROM t WHERE false",
      "SELECT a, sumsq(b) FROM t WHERE false GROUP BY a",
   });
}

TEST_F(AggregateDefinitionQueries, SubqueriesViewsAndPreparedStatementsAnswerAsPostgres) {
   // A correlated subquery without a matching row answers the aggregate over no row.
   expectSameAnswers({
      "SELECT a, (SELECT firstsum(u.b) FROM t u WHERE u.a = t.a) FROM t ORDER BY a, b",
      "SELECT a, (SELECT fromten(u.b) FROM t u WHERE u.b = t.a), (SELECT catall(u.s) FROM t u WHERE u.a = t.a + 2) FROM t ORDER BY a, b",
      "SELECT a FROM t WHERE b = (SELECT firstsum(u.b) FROM t u WHERE u.a < t.a) ORDER BY a",
      "CREATE VIEW grouped AS SELECT a, firstsum(b) AS total, catall(s) OVER (PARTITION BY a ORDER BY s) AS texts FROM t GROUP BY a, s",
      "SELECT * FROM grouped ORDER BY a, texts",
   });
   // A replaced transition function is the one the next execution calls.
   const std::vector<std::string> replaced = {
      "CREATE FUNCTION scaled(st integer, v integer) RETURNS integer STRICT AS $$ SELECT st + v $$ LANGUAGE sql",
      "CREATE AGGREGATE scaledsum(integer) (sfunc = scaled, stype = integer, initcond = '0')",
      "PREPARE total AS SELECT scaledsum(b) FROM t",
      "EXECUTE total",
      "CREATE OR REPLACE FUNCTION scaled(st integer, v integer) RETURNS integer STRICT AS $$ SELECT st + 10 * v $$ LANGUAGE sql",
      "EXECUTE total",
      "SELECT a, scaledsum(b) FROM t GROUP BY a ORDER BY a",
   };
   EXPECT_EQ(answerOf(nordad->connectionInfo(), replaced), answerOf(postgres->connectionInfo(), replaced));
}

TEST_F(AggregateDefinitionQueries, GroupingWithAndWithoutACombineFunctionAnswersAsPostgres) {
   expectSameAnswers({
      "SELECT parsum(k), firstsum(k), sum(k) FROM big",
      "SELECT m, parsum(k), firstsum(k), sumsq(k % 10) FROM big GROUP BY m ORDER BY m",
      "SELECT k, parsum(m) FROM big WHERE k < 5 GROUP BY k ORDER BY k",
      // Values a part of the rows never sees leave its state unstarted. (A combine that treats a NULL state as
      // empty cannot keep it NULL: its answer would depend on how the rows were split.)
      "SELECT cappedparallel(CASE WHEN k = 1 AND m = 1 THEN 0 END), cappedparallel(CASE WHEN k = 7 THEN 0 END) FROM big",
      "SELECT m, cappedparallel(CASE WHEN k = 1 THEN 0 END) FROM big GROUP BY m ORDER BY m",
   });
}

// A volatile support function may write the database, which a statement does from one thread only: such an
// aggregate groups and walks its windows serially, also with a combine function, and its step runs once per row.
TEST_F(AggregateDefinitionQueries, AWritingStepFunctionGroupsSerially) {
   const std::string connection = nordad->connectionInfo();
   ASSERT_EQ(answerOf(connection,
                {"CREATE TABLE steps (v integer)",
                 "CREATE FUNCTION noting(st integer, v integer) RETURNS integer AS $$ insert into steps values (v); return st + v; $$ "
                 "LANGUAGE nordascript",
                 "CREATE AGGREGATE notedsum(integer) (sfunc = noting, stype = integer, initcond = '0', combinefunc = noting)"}),
      "");
   EXPECT_EQ(answerOf(connection, {"SELECT notedsum(m) = sum(m), count(*) FROM big", "SELECT count(*), sum(v) = (SELECT sum(m) FROM big) FROM steps"}),
      "t|300000\n300000|t\n");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM (SELECT m, notedsum(k) = sum(k) AS same FROM big GROUP BY m) g WHERE same",
                                   "SELECT count(*) FROM steps"}),
      "7\n600000\n");
   // A window walks its partitions on one thread as well.
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM (SELECT notedsum(m) OVER (PARTITION BY k) = sum(m) OVER (PARTITION BY k) AS same "
                                   "FROM big) w WHERE same"}),
      "300000\n");
}

TEST_F(AggregateDefinitionQueries, WindowCallsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT a, b, sumsq(b) OVER (PARTITION BY a) FROM t ORDER BY a, b",
      "SELECT a, b, firstsum(b) OVER (ORDER BY a, b) FROM t ORDER BY a, b",
      "SELECT a, b, fromten(b) OVER (ORDER BY a, b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM t ORDER BY a, b",
      "SELECT a, s, catall(s) OVER (PARTITION BY a ORDER BY s) FROM t ORDER BY a, s",
      "SELECT a, halfsum(b) OVER w, lenient(b) OVER w FROM t WINDOW w AS (ORDER BY a, b ROWS UNBOUNDED PRECEDING) ORDER BY a, b",
   });
}

TEST_F(AggregateDefinitionQueries, SlidingWindowCallsAnswerAsPostgres) {
   // Aggregates with a combine function fold sliding frames from partial states, in row order; the others row by
   // row, also beside a frame exclusion.
   std::vector<std::string> queries;
   for (const char* call : {"joinall(w)", "parsum(v)", "firstsum(v)", "catall(w)"})
      for (const char* frame : {"ROWS BETWEEN 70 PRECEDING AND 40 FOLLOWING", "ROWS BETWEEN 1100 PRECEDING AND 1 PRECEDING EXCLUDE CURRENT ROW",
                                "ROWS BETWEEN 2 FOLLOWING AND 1500 FOLLOWING", "ROWS BETWEEN 40 PRECEDING AND 40 FOLLOWING EXCLUDE CURRENT ROW"})
         queries.push_back(std::string("SELECT i, ") + call + " OVER (ORDER BY i " + frame + ") FROM long WHERE i % 29 = 0 OR i > 2990 ORDER BY i");
   queries.push_back("SELECT i, joinall(w) OVER (PARTITION BY i % 3 ORDER BY i RANGE BETWEEN 5 PRECEDING AND 100 FOLLOWING EXCLUDE CURRENT ROW) "
                     "FROM long ORDER BY i");
   expectSameAnswers(queries);
}

TEST_F(AggregateDefinitionQueries, CallsThatDoNotFitAreRefused) {
   // PostgreSQL runs DISTINCT calls, finds no aggregate for arguments of other types or counts (42883), and
   // answers the misplaced calls with 42803; nordad's misplaced built-in aggregates are 42601 as well.
   expectAnswers({
      {"SELECT firstsum(DISTINCT b) FROM t", "ERROR 0A000"},
      {"SELECT firstsum(current_date) FROM t", "ERROR 42601"},
      {"SELECT firstsum(a, b) FROM t", "ERROR 42601"},
      {"SELECT firstsum() FROM t", "ERROR 42601"},
      {"SELECT firstsum(DISTINCT b) OVER () FROM t", "ERROR 0A000"},
      {"SELECT firstsum(current_date) OVER () FROM t", "ERROR 42601"},
      {"SELECT firstsum(b) FROM t GROUP BY firstsum(b)", "ERROR 42601"},
      {"SELECT a FROM t WHERE firstsum(b) > 1", "ERROR 42601"},
      {"SELECT firstsum(firstsum(b)) FROM t", "ERROR 42601"},
   });
}

TEST_F(AggregateDefinitionQueries, DefinitionsAndDropsAnswerAsPostgres) {
   expectSameAnswers({
      // The first value cannot be the state of a strict transition function over another type.
      "CREATE FUNCTION widening(st bigint, v integer) RETURNS bigint STRICT AS $$ SELECT st + v $$ LANGUAGE sql",
      "CREATE AGGREGATE widesum(integer) (sfunc = widening, stype = bigint)",
      "CREATE AGGREGATE widesum(integer) (sfunc = widening, stype = bigint, initcond = '0')",
      "SELECT widesum(b) FROM t",
      "CREATE FUNCTION lenientwidening(st bigint, v integer) RETURNS bigint AS $$ SELECT coalesce(st, 0) + coalesce(v, 0) $$ LANGUAGE sql",
      "CREATE AGGREGATE lenientwide(integer) (sfunc = lenientwidening, stype = bigint)",
      "SELECT lenientwide(b), lenientwide(b) OVER () FROM t GROUP BY b ORDER BY b",
      "DROP FUNCTION strictadd",
      "DROP FUNCTION bracket",
      "SELECT firstsum(b), catall(s) FROM t",
   });
}

}
}
