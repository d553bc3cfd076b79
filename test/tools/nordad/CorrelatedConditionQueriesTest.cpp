// Correlated subqueries that unnesting meets in less common places, on the VM and as machine code, against
// PostgreSQL 15: count subqueries in join conditions reading both sides, whose empty groups count 0 through a
// group join over the domain; subqueries of a subquery that read the middle query's equated column and the
// enclosing value both; subqueries whose domain holds a column of a constant derived table the outer query folds
// away; and, over tables large enough for parallel execution, groupings that compute nothing above probes of joins
// that carry a domain.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> correlatedSchema = {
   "CREATE TABLE t1 (a integer, b text, c integer)",
   "INSERT INTO t1 VALUES (1, 'x', 10), (2, 'X', 20), (2, 'y', NULL), (3, NULL, 30), (NULL, 'x', 40), (4, 'Y', 10), (1, 'x', 10)",
   "CREATE TABLE t2 (a integer, d text, e integer)",
   "INSERT INTO t2 VALUES (2, 'p', 5), (3, 'q', NULL), (3, 'Q', 7), (5, NULL, 9), (NULL, 'p', 1), (1, 'P', 5)",
   "CREATE TABLE t3 (k integer, s text)",
   "INSERT INTO t3 VALUES (1, 'aa'), (2, 'Aa'), (3, 'b'), (NULL, NULL), (2, 'aa')",
   // Duplicates and NULLs in both columns, enough rows for parallel scans and probes.
   "CREATE TABLE b2 (a integer, e integer)",
   "INSERT INTO b2 SELECT CASE WHEN g % 7 = 0 THEN NULL ELSE (g * 37) % 101 END, CASE WHEN g % 11 = 0 THEN NULL ELSE (g * 53) % 97 END "
   "FROM generate_series(1, 15000) g",
};

// Each query's order is total, so that the answers compare as text.
const std::vector<std::string> joinConditionQueries = {
   "SELECT x.a, y.a FROM t1 x JOIN t2 y ON (SELECT count(*) FROM t3 z WHERE z.k = x.a AND z.k <= y.a) > 0 ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t1 x LEFT JOIN t2 y ON (SELECT count(*) FROM t3 z WHERE z.k = x.a AND z.k <= y.a) > 0 ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t1 x RIGHT JOIN t2 y ON (SELECT count(*) FROM t3 z WHERE z.k = x.a AND z.k <= y.a) > 0 ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t1 x FULL JOIN t2 y ON x.a = y.a AND (SELECT count(*) FROM t3 z WHERE z.k = x.a AND z.k <= y.e) = 0 ORDER BY 1, 2",
   // Counting no row at all, counting a column's values, and a text comparison.
   "SELECT x.a, y.a FROM t1 x JOIN t2 y ON (SELECT count(*) FROM t3 z WHERE z.k = x.a + y.a) = 0 ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t1 x LEFT JOIN t2 y ON x.c > y.e AND (SELECT count(z.s) FROM t3 z WHERE z.k >= x.a AND z.k < y.a) = 1 ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t1 x JOIN t2 y ON (SELECT count(*) FROM t3 z WHERE z.k = x.a AND z.s > y.d) > 0 ORDER BY 1, 2",
   // A count for each side compared, other aggregates beside.
   "SELECT x.a, y.a FROM t1 x JOIN t2 y ON (SELECT count(*) FROM t3 z WHERE z.k = x.a) = (SELECT count(*) FROM t3 z WHERE z.k = y.a) ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t1 x JOIN t2 y ON (SELECT bool_and(z.k > y.a) FROM t3 z WHERE z.k = x.a) ORDER BY 1, 2",
   "SELECT x.a, y.a FROM t1 x JOIN t2 y ON (SELECT min(z.k) FROM t3 z WHERE z.k >= x.a AND z.k <= y.a) IS NULL ORDER BY 1, 2",
   // The condition of a second join reading the first join's rows, a LATERAL subquery, and a join inside a subquery.
   "SELECT x.a, y.a, w.k FROM t1 x JOIN t2 y ON x.a = y.a JOIN t3 w ON (SELECT count(*) FROM t2 z WHERE z.a = w.k AND z.e > x.c - 20) > 0 "
   "ORDER BY 1, 2, 3",
   "SELECT x.a, y.a FROM t1 x JOIN LATERAL (SELECT y.a FROM t2 y WHERE (SELECT count(*) FROM t3 z WHERE z.k = x.a AND z.k = y.a) > 0) y ON true "
   "ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t2 y JOIN t3 z ON (SELECT count(*) FROM t1 w WHERE w.a = z.k AND w.a = y.a AND w.c > x.c) > 0) FROM t1 x "
   "ORDER BY 1, 2",
};

// The middle query equates its column with the enclosing value; its own subquery reads both, or the enclosing
// value only, or a level further down.
const std::vector<std::string> twoLevelQueries = {
   "SELECT x.a, (SELECT count(*) FROM t2 y WHERE y.a = x.a AND (SELECT count(*) FROM t3 z WHERE z.k = y.a + x.a) > 0) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT sum(y.e) FROM t2 y WHERE y.a = x.a AND y.e > (SELECT count(*) FROM t3 z WHERE z.k = y.a + x.a)) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT count(*) FROM t2 y WHERE y.a = x.a AND (SELECT count(*) FROM t3 z WHERE z.k = y.a AND (SELECT count(*) FROM t1 w "
   "WHERE w.a = z.k AND w.c >= x.c) > 0) > 0) FROM t1 x ORDER BY 1, 2",
   "SELECT x.a, (SELECT max(y.e) FROM t2 y WHERE y.a = x.a AND (SELECT bool_and(z.k > y.a - x.a) FROM t3 z WHERE z.k >= y.a)) FROM t1 x "
   "ORDER BY 1, 2",
   "SELECT x.a, y.c FROM t1 x LEFT JOIN LATERAL (SELECT count(*) AS c FROM t2 y WHERE y.a = x.a AND (SELECT count(*) FROM t3 z "
   "WHERE z.k = y.a + x.a) > 0) y ON true ORDER BY 1, 2",
   "SELECT a FROM t1 x WHERE EXISTS (SELECT 1 FROM t2 y WHERE y.e = x.a AND EXISTS (SELECT 1 FROM t3 z WHERE z.k = y.a + x.a)) ORDER BY 1",
   "SELECT a FROM t1 x WHERE EXISTS (SELECT 1 FROM t2 y WHERE y.a <= x.a AND EXISTS (SELECT 1 FROM t3 z WHERE z.k = y.e - x.a)) ORDER BY 1",
};

// A filter of the subquery that reads outer columns only stays beside one that can raise, so the domain holds the
// constant column of s, which the outer query no longer reads once the constant is inlined there.
const std::vector<std::string> constantOuterColumnQueries = {
   "SELECT a FROM t1 x, (SELECT 1 AS one) s WHERE EXISTS (SELECT 1 FROM t3 z WHERE z.k = x.a AND CASE x.a WHEN s.one THEN true END) ORDER BY 1",
   "SELECT a FROM t1 x, (SELECT 2 AS two) s WHERE EXISTS (SELECT 1 FROM t3 z WHERE z.k = x.a AND CASE s.two WHEN x.a THEN true END) ORDER BY 1",
   "SELECT a FROM t1 x, (SELECT 1 AS one) s WHERE NOT EXISTS (SELECT 1 FROM t3 z WHERE CASE x.a WHEN s.one THEN true END) ORDER BY 1",
   "SELECT x.a, (SELECT max(z.s) FROM t3 z WHERE z.k = x.a AND CASE x.a WHEN s.one THEN true END) FROM t1 x, (SELECT 1 AS one) s ORDER BY 1, 2",
   "SELECT x.a, s.one FROM t1 x, (SELECT 1 AS one, 2 AS two) s WHERE x.a IN (SELECT z.k FROM t3 z WHERE CASE x.a WHEN s.one THEN true "
   "WHEN s.two THEN true END) ORDER BY 1",
   "SELECT x.a, x.c FROM t1 x, (SELECT 1 AS one) s WHERE EXISTS (SELECT 1 FROM t3 z WHERE z.k = x.a AND x.a + s.one > 2 AND "
   "100 / (z.k - 5) < 100) ORDER BY 1, 2",
};

// Over the large table: the outer count reads only the inner grouping's row, which then computes nothing; and
// correlated counts whose pairs of rows reach parallel probes.
const std::vector<std::string> parallelQueries = {
   "SELECT count(*) FROM (SELECT count(*) FROM b2 q WHERE q.a = ANY (SELECT r.a FROM b2 r WHERE q.e + 3 >= NULL)) s",
   "SELECT count(*) FROM (SELECT count(*) FROM b2 q WHERE q.a = ANY (SELECT r.a FROM b2 r WHERE q.e + 3 >= 5)) s",
   "SELECT count(*), sum(c) FROM (SELECT q.a, (SELECT count(*) FROM b2 r WHERE r.a = q.a AND r.e > q.e) AS c FROM b2 q) s",
   "SELECT count(*) FROM b2 q LEFT JOIN LATERAL (SELECT count(*) AS c FROM b2 r WHERE r.e = q.e AND r.a < q.a) z ON true WHERE z.c > 10",
   "SELECT count(*) FROM b2 q WHERE EXISTS (SELECT 1 FROM t2 r WHERE r.a = q.a % 6 AND (SELECT count(*) FROM t3 z WHERE z.k = r.a AND "
   "z.k <= q.e % 4) > 0)",
   "SELECT count(*) FROM b2 q LEFT JOIN t2 r ON (SELECT count(*) FROM t3 z WHERE z.k = q.a % 5 AND z.k <= r.a) > 1",
   "SELECT count(*) FROM b2 q FULL JOIN t2 r ON q.a = r.a AND (SELECT count(*) FROM t3 z WHERE z.k = q.e % 5 AND z.k <= r.e) = 0",
   "SELECT count(*) FROM b2 q JOIN b2 r ON q.a = r.e AND (SELECT count(*) FROM t3 z WHERE z.k = q.e % 4 AND z.k <= r.a % 4) > 0",
   "SELECT count(*), sum(c) FROM (SELECT q.a, (SELECT count(*) FROM b2 r WHERE r.a = q.a AND (SELECT count(*) FROM t3 z "
   "WHERE z.k = r.e % 4 + q.a % 2) > 0) AS c FROM b2 q WHERE q.e < 10) s",
   "SELECT count(*) FROM (SELECT max(q.a) FROM b2 q WHERE q.a NOT IN (SELECT r.a FROM b2 r WHERE r.e = q.e AND q.e < 0)) s",
};

struct CorrelatedConditionQueries : SharedDifferentialServers<CorrelatedConditionQueries> {
   static inline const std::vector<std::string> schema = correlatedSchema;
};

TEST_F(CorrelatedConditionQueries, CountsInJoinConditionsAnswerAsPostgres) { expectSameAnswers(joinConditionQueries); }
TEST_F(CorrelatedConditionQueries, SubqueriesOfTheMiddleQueryAnswerAsPostgres) { expectSameAnswers(twoLevelQueries); }
TEST_F(CorrelatedConditionQueries, DomainsOverAFoldedConstantColumnAnswerAsPostgres) { expectSameAnswers(constantOuterColumnQueries); }
TEST_F(CorrelatedConditionQueries, ParallelProbesBelowGroupingsAnswerAsPostgres) { expectSameAnswers(parallelQueries); }

struct MachineCodeCorrelatedConditionQueries : SharedDifferentialServers<MachineCodeCorrelatedConditionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = correlatedSchema;
};

TEST_F(MachineCodeCorrelatedConditionQueries, CountsInJoinConditionsAnswerAsPostgres) { expectSameAnswers(joinConditionQueries); }
TEST_F(MachineCodeCorrelatedConditionQueries, SubqueriesOfTheMiddleQueryAnswerAsPostgres) { expectSameAnswers(twoLevelQueries); }
TEST_F(MachineCodeCorrelatedConditionQueries, DomainsOverAFoldedConstantColumnAnswerAsPostgres) { expectSameAnswers(constantOuterColumnQueries); }
TEST_F(MachineCodeCorrelatedConditionQueries, ParallelProbesBelowGroupingsAnswerAsPostgres) { expectSameAnswers(parallelQueries); }

}
}
