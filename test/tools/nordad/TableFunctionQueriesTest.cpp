// Table functions over psql on nordad against PostgreSQL 15: generate_series over integers, bigint, numeric
// and time stamps with intervals, in FROM with aliases and column aliases, reading earlier FROM items, and in
// the select list; unnest of arrays; the edges of sequences (empty, single, overflowing, NULL, zero steps) and
// the errors of calls no signature takes.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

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
      "SELECT * FROM generate_series(1, 3, 0)",
      "SELECT * FROM generate_series(1, 5) WHERE generate_series % 2 = 1",
   });
}

TEST_F(TableFunctionQueries, NumericAndTimeSequencesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT * FROM generate_series(1.0, 3.0, 0.5)",
      "SELECT * FROM generate_series(0.50, -1.00, -0.25)",
      "SELECT * FROM generate_series(1.0, 2.0, 0.0)",
      "SELECT * FROM generate_series('2020-01-01'::timestamp, '2020-01-03', '1 day')",
      "SELECT * FROM generate_series('2020-01-01 00:00'::timestamp, '2020-01-01 02:00'::timestamp, '40 minutes'::interval)",
      // Months are added one after another: the end of January stays at the 29th from February on.
      "SELECT * FROM generate_series('2020-01-31'::timestamp, '2020-05-01', '1 month')",
      "SELECT * FROM generate_series('2020-03-01'::timestamp, '2020-01-01', '-1 month')",
      "SELECT * FROM generate_series('2020-03-01'::timestamp, '2020-01-01', '1 month')",
      "SELECT * FROM generate_series(timestamptz '2020-01-01 00:00+00', '2020-01-01 01:00+00', '30 minutes')",
      "SELECT * FROM generate_series('2020-01-01'::date, '2020-01-03', '1 day')",
      "SELECT * FROM generate_series('2020-01-01'::timestamp, '2020-01-03', '0 days')",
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
      {"SELECT * FROM generate_series(1, 3) WITH ORDINALITY", "ERROR 0A000"},
      {"SELECT * FROM ROWS FROM (generate_series(1, 3))", "ERROR 0A000"},
      {"SELECT * FROM generate_series(DISTINCT 1, 3)", "ERROR 42601"},
      {"SELECT * FROM sum(1)", "ERROR 42601"},
      // PostgreSQL runs several of them row by row side by side.
      {"SELECT generate_series(1, 2), generate_series(1, 3)", "ERROR 0A000"},
      // The column of sequence is named index.
      {"SELECT s.\"index\" FROM sequence(1, 2) AS s", "1\n2\n"},
   });
}

}
}
