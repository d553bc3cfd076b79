// Subqueries correlated with an enclosing query through a join below them, on the VM and as machine code, against
// PostgreSQL 15: NOT EXISTS, NOT IN, <> ALL and outer joins whose conditions compare a column of the subquery with
// the enclosing query's value. The rows such a join keeps without a partner (or, for NOT IN, with an unknown one)
// carry no value equal to the enclosing one, so unnesting must not take that value from them; and subqueries of a
// subquery that equates its column with the enclosing value.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> nestedSchema = {
   "CREATE TABLE t1 (a integer, b text, c integer)",
   "INSERT INTO t1 VALUES (1, 'x', 10), (2, 'X', 20), (2, 'y', NULL), (3, NULL, 30), (NULL, 'x', 40), (4, 'Y', 10), (1, 'x', 10)",
   "CREATE TABLE t2 (a integer, d text, e integer)",
   "INSERT INTO t2 VALUES (2, 'p', 5), (3, 'q', NULL), (3, 'Q', 7), (5, NULL, 9), (NULL, 'p', 1), (1, 'P', 5)",
   "CREATE TABLE t3 (k integer, s text)",
   "INSERT INTO t3 VALUES (1, 'aa'), (2, 'Aa'), (3, 'b'), (NULL, NULL), (2, 'aa')",
   "CREATE TABLE e (x integer)",
};

// Each query's order is total, so that the answers compare as text.
const std::vector<std::string> nestedQueries = {
   // NOT EXISTS inside a subquery, correlated with both enclosing levels: the anti join keeps the rows
   // without a partner.
   "SELECT x.a, (SELECT count(*) FROM t1 z WHERE NOT EXISTS (SELECT 1 FROM t2 w WHERE w.a = z.a AND w.a = x.a)) FROM t2 x ORDER BY 1, 2",
   "SELECT x.a FROM t2 x WHERE EXISTS (SELECT 1 FROM t1 z WHERE NOT EXISTS (SELECT 1 FROM t2 w WHERE w.a = z.a AND w.a = x.a)) ORDER BY 1",
   "SELECT x.a, y.a FROM (VALUES (2), (NULL)) x(a) LEFT JOIN LATERAL (SELECT z.a FROM t1 z WHERE NOT EXISTS "
   "(SELECT 1 FROM t2 w WHERE w.a = z.a AND w.a = x.a)) y ON true ORDER BY 1, 2",
   "SELECT k FROM t3 x WHERE NOT EXISTS (SELECT 1 FROM t1 z LEFT JOIN t3 w ON w.k = z.c AND w.k = x.k) ORDER BY 1",
   "SELECT a FROM t1 x WHERE NOT EXISTS (SELECT 1 FROM t2 z RIGHT JOIN t3 w ON w.k = z.e AND w.k = x.a) ORDER BY 1",
   // NOT IN and <> ALL of an enclosing value that is NULL: unknown where the subquery has rows, true where
   // it has none.
   "SELECT x.a, (SELECT count(*) FROM t1 z WHERE x.a NOT IN (SELECT w.a FROM t2 w WHERE w.a = z.a)) FROM (VALUES (NULL::integer), (2)) x(a) "
   "ORDER BY 1, 2",
   "SELECT x.a, y.a, y.m FROM (VALUES (NULL::integer), (2)) x(a), LATERAL (SELECT z.a, x.a NOT IN (SELECT w.a FROM t2 w WHERE w.a = z.a) AS m "
   "FROM t1 z) y ORDER BY 1, 2, 3",
   "SELECT x.a, (SELECT count(*) FROM t1 z WHERE (x.a IN (SELECT w.a FROM t2 w WHERE w.a = z.a)) IS NULL) FROM (VALUES (NULL::integer), (2)) "
   "x(a) ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t2 z WHERE x.a <> ALL (SELECT k FROM t3 WHERE t3.k = z.a)) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t2 x, LATERAL (SELECT z.a FROM t1 z WHERE x.a <> ALL (SELECT w.a FROM t2 w WHERE w.a = z.a)) y ORDER BY 1, 2",
   // Outer joins inside the subquery whose condition reads the enclosing value: the kept side's rows come
   // out for every enclosing row.
   "SELECT x.a, (SELECT count(*) FROM t2 z LEFT JOIN t3 w ON w.k = z.a AND w.k = x.a WHERE w.k IS NULL) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, y.e FROM t1 x LEFT JOIN LATERAL (SELECT z.e FROM t2 z LEFT JOIN t3 w ON w.k = z.a AND w.k = x.a WHERE w.k IS NULL) y ON true "
   "ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t2 z FULL JOIN t3 w ON w.k = z.a AND w.k = x.a) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(w.k) FROM t2 z RIGHT JOIN t3 w ON w.k = z.a AND z.a = x.a) FROM t1 x ORDER BY 1, 2",
   // Joins that need a partner on both sides may still take the enclosing value from the compared column.
   "SELECT x.a, (SELECT count(*) FROM t1 z WHERE EXISTS (SELECT 1 FROM t2 w WHERE w.a = z.a AND w.a = x.a)) FROM t2 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t2 z JOIN t3 w ON w.k = z.a AND w.k = x.a) FROM t1 x ORDER BY 1, 2",
};

// A subquery equating its column with the enclosing value reads that column for it, also in a subquery of its
// own that reads only the enclosing value: that inner subquery is then correlated with the middle one and is
// unnested in turn.
const std::vector<std::string> equatedQueries = {
   "SELECT x.a, (SELECT max(y.a) FROM t1 y WHERE y.a = x.a AND EXISTS (SELECT 1 FROM t2 z WHERE z.e = x.a)) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT max(y.c) FROM t1 y WHERE y.a = x.a AND EXISTS (SELECT 1 FROM t2 z WHERE z.a = x.a)) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t1 y WHERE y.a = x.a AND NOT EXISTS (SELECT 1 FROM t2 z WHERE z.a = x.a)) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t1 y WHERE y.a = x.a AND x.a NOT IN (SELECT z.e FROM t2 z WHERE z.a <> x.a)) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t1 y WHERE y.a = x.a AND (SELECT max(z.e) FROM t2 z WHERE z.a = x.a) > 4) FROM t1 x ORDER BY 1, 2",
   "SELECT x.k, (SELECT count(*) FROM t3 y WHERE y.k = x.k AND EXISTS (SELECT 1 FROM t2 p JOIN t2 q ON q.e = p.e AND q.a = y.k WHERE p.a = x.k)) "
   "FROM t3 x ORDER BY 1, 2",
   "SELECT k FROM t3 x WHERE EXISTS (SELECT 1 FROM t1 y WHERE y.a = x.k AND EXISTS (SELECT 1 FROM t2 z WHERE z.a = x.k AND z.e > 4)) ORDER BY 1",
};

// A subquery unnested once whose inner subquery then reads the middle subquery's column for the enclosing value: the
// inner join, which has its domain already, keeps reading the enclosing value and is unnested with the outer one.
const std::vector<std::string> twiceCorrelatedQueries = {
   "SELECT x.k, (SELECT count(*) FROM t3 y WHERE y.k = x.k AND (SELECT count(*) FROM t2 p WHERE p.e = x.k AND p.a = y.k) > 0) FROM t3 x "
   "ORDER BY 1, 2",
   "SELECT x.k FROM t3 x WHERE (SELECT count(*) FROM t3 y WHERE y.k = x.k AND (SELECT count(*) FROM t2 p WHERE p.e = x.k AND p.a = ALL "
   "(SELECT r.e FROM t2 r WHERE r.e = y.k)) > 0) = 0 ORDER BY 1",
};

// The outer values of a nested-loop outer join's rows without a partner, which it reports when its input ends,
// reach the domain of the subquery above before that domain is complete: an empty right side, enough rows.
const std::vector<std::string> lateRowQueries = {
   "SELECT count(*) FROM generate_series(1, 100) x(a) LEFT JOIN e y ON true WHERE (SELECT count(*) FROM t2 v WHERE v.a = x.a) > 0",
   "SELECT x.a FROM generate_series(1, 100) x(a) LEFT JOIN e y ON true WHERE (SELECT count(*) FROM t2 v WHERE v.a = x.a) > 1 ORDER BY 1",
   "SELECT count(*) FROM generate_series(1, 100) x(a) LEFT JOIN LATERAL (SELECT z.c FROM t1 z WHERE EXISTS (SELECT 1 FROM e w WHERE w.x = z.c)) y "
   "ON true WHERE (SELECT count(*) FROM t2 v WHERE v.a = x.a % 4) > 1",
};

// Joins inside a subquery whose condition alone reads the enclosing value, neither side: the side whose rows the
// join returns takes the enclosing values, and the other side's rows are read once, not once per value. Among
// them a NULL-aware IN of each of thousands of values, whose subquery holds a NULL.
const std::vector<std::string> conditionOnlyQueries = {
   "SELECT x.a, x.c, unnest(ARRAY[(x.a IN (SELECT w.a FROM t2 w))::int, x.c]) AS v FROM t1 x ORDER BY 1, 2, 3",
   "SELECT x.a, x.c, unnest(ARRAY[(x.c NOT IN (SELECT w.e FROM t2 w))::int, x.a]) AS v FROM t1 x ORDER BY 1, 2, 3",
   "SELECT count(*), sum(v), count(v) FROM (SELECT unnest(ARRAY[(i IN (SELECT w.a FROM t2 w))::int, i, (i % 7 NOT IN (SELECT w.e FROM t2 w))::int]) v "
   "FROM generate_series(1, 4000) i) s",
   "SELECT x.a, y.d, y.s FROM t1 x, LATERAL (SELECT z.d, w.s FROM t2 z JOIN t3 w ON w.k = x.a) y ORDER BY 1, 2, 3",
   "SELECT x.a, y.d, y.s FROM t1 x, LATERAL (SELECT z.d, w.s FROM t2 z LEFT JOIN t3 w ON w.k = x.a AND z.e > 4) y ORDER BY 1, 2, 3",
   "SELECT x.a, y.d, y.s FROM t1 x, LATERAL (SELECT z.d, w.s FROM t2 z RIGHT JOIN t3 w ON z.a = x.a) y ORDER BY 1, 2, 3",
   "SELECT x.a, x.b FROM t1 x WHERE EXISTS (SELECT 1 FROM t2 z JOIN t3 w ON w.k = x.c / 10) ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t2 z LEFT JOIN t3 w ON w.k = x.a) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t2 z WHERE NOT EXISTS (SELECT 1 FROM t3 w WHERE w.k = x.a)) FROM t1 x ORDER BY 1, 2",
};

struct NestedCorrelationQueries : SharedDifferentialServers<NestedCorrelationQueries> {
   static inline const std::vector<std::string> schema = nestedSchema;
};

TEST_F(NestedCorrelationQueries, KeptRowsOfJoinsBelowASubqueryAnswerAsPostgres) { expectSameAnswers(nestedQueries); }
TEST_F(NestedCorrelationQueries, SubqueriesOfTheEquatedValueAnswerAsPostgres) { expectSameAnswers(equatedQueries); }
TEST_F(NestedCorrelationQueries, RowsAJoinReportsAtItsEndReachTheDomain) { expectSameAnswers(lateRowQueries); }
TEST_F(NestedCorrelationQueries, SubqueriesUnnestedTwiceAnswerAsPostgres) { expectSameAnswers(twiceCorrelatedQueries); }
TEST_F(NestedCorrelationQueries, JoinsCorrelatedInTheirConditionAloneAnswerAsPostgres) { expectSameAnswers(conditionOnlyQueries); }

struct MachineCodeNestedCorrelationQueries : SharedDifferentialServers<MachineCodeNestedCorrelationQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = nestedSchema;
};

TEST_F(MachineCodeNestedCorrelationQueries, KeptRowsOfJoinsBelowASubqueryAnswerAsPostgres) { expectSameAnswers(nestedQueries); }
TEST_F(MachineCodeNestedCorrelationQueries, SubqueriesOfTheEquatedValueAnswerAsPostgres) { expectSameAnswers(equatedQueries); }
TEST_F(MachineCodeNestedCorrelationQueries, RowsAJoinReportsAtItsEndReachTheDomain) { expectSameAnswers(lateRowQueries); }
TEST_F(MachineCodeNestedCorrelationQueries, SubqueriesUnnestedTwiceAnswerAsPostgres) { expectSameAnswers(twiceCorrelatedQueries); }
TEST_F(MachineCodeNestedCorrelationQueries, JoinsCorrelatedInTheirConditionAloneAnswerAsPostgres) { expectSameAnswers(conditionOnlyQueries); }

}
}
