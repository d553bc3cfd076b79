// LIMIT, OFFSET and DISTINCT ON inside correlated subqueries on nordad against PostgreSQL 15: they count
// the rows of each outer value (the sorted rows are walked group by group), under equality and other
// correlations, with NULL outer values, and in the select list, WHERE, IN, EXISTS, ARRAY(...) and LATERAL; a limit
// without an order over a VALUES list computes only the rows it keeps.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct CorrelatedLimitQueries : SharedDifferentialServers<CorrelatedLimitQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE s (a integer, b integer)",
      "CREATE TABLE u (a integer, c integer)",
      "INSERT INTO s VALUES (1, 10), (2, 20), (2, 21), (3, NULL), (NULL, 50)",
      "INSERT INTO u VALUES (2, 200), (3, 300), (3, 301), (3, 302), (4, 400), (NULL, 500), (2, 201)",
      // Large enough that the subquery's sort is filled by parallel workers.
      "CREATE TABLE big (a integer, c integer)",
      "INSERT INTO big SELECT g % 100, g FROM generate_series(1, 300000) g",
   };
};

TEST_F(CorrelatedLimitQueries, LimitAndOffsetCountPerOuterValue) {
   expectSameAnswers({
      "SELECT a, b, (SELECT c FROM u WHERE u.a = s.a ORDER BY c LIMIT 1) FROM s ORDER BY a, b",
      "SELECT a, b, (SELECT c FROM u WHERE u.a = s.a ORDER BY c DESC LIMIT 1 OFFSET 1) FROM s ORDER BY a, b",
      "SELECT a, b, (SELECT c FROM u WHERE u.a > s.a ORDER BY c LIMIT 1) FROM s ORDER BY a, b",
      "SELECT a, b, (SELECT count(*) FROM (SELECT c FROM u WHERE u.a >= s.a ORDER BY c OFFSET 2) q) FROM s ORDER BY a, b",
      "SELECT a, b FROM s WHERE EXISTS (SELECT 1 FROM u WHERE u.a > s.a LIMIT 1) ORDER BY a, b",
      "SELECT a, b FROM s WHERE b * 10 + 1 IN (SELECT c FROM u WHERE u.a = s.a ORDER BY c DESC LIMIT 2) ORDER BY a, b",
      "SELECT a, b, ARRAY(SELECT c FROM u WHERE u.a >= s.a ORDER BY c DESC LIMIT 2) FROM s ORDER BY a, b",
      "SELECT a, b, (SELECT sum(c) FROM (SELECT c FROM u WHERE u.a = s.a ORDER BY c LIMIT 2) q) FROM s ORDER BY a, b",
      // DISTINCT ON keeps one row per key and outer value.
      "SELECT a, b, (SELECT count(*) FROM (SELECT DISTINCT ON (u.a) u.a, c FROM u WHERE u.a >= s.a ORDER BY u.a, c DESC) q) FROM s "
      "ORDER BY a, b",
      "SELECT a, (SELECT sum(c) FROM (SELECT c FROM big WHERE big.a >= s.a ORDER BY c DESC LIMIT 3 OFFSET 1) q) FROM s ORDER BY a",
      "SELECT count(*), sum(top) FROM (SELECT (SELECT c FROM big x WHERE x.a = y.a ORDER BY c LIMIT 1 OFFSET 5) AS top FROM big y "
      "WHERE y.c % 1000 = 7) q",
      // A LIMIT that no outer value reaches stays one limit for all.
      "SELECT a FROM s WHERE EXISTS (SELECT 1 FROM (SELECT a FROM u ORDER BY c LIMIT 2) v WHERE v.a = s.a) ORDER BY a",
   });
}

// A limit without an order over a VALUES list keeps its first rows as written and never computes the others, so
// that a later row that would divide by zero does not fail the query; a kept row that raises still does.
TEST_F(CorrelatedLimitQueries, LimitsOverValuesListsComputeOnlyTheRowsTheyKeep) {
   expectSameAnswers({
      "SELECT i, (SELECT x FROM (VALUES (1), (10 / i)) v(x) LIMIT 1) FROM generate_series(0, 2) i ORDER BY i",
      "SELECT i, (SELECT x FROM (VALUES (i), (i + 1), (10 / i)) v(x) LIMIT 1 OFFSET 1) FROM generate_series(0, 2) i ORDER BY i",
      "SELECT i, ARRAY(SELECT x FROM (VALUES (i), (i * 2), (10 / i)) v(x) LIMIT 2) FROM generate_series(0, 2) i ORDER BY i",
      "SELECT i, (SELECT count(*) FROM (SELECT x FROM (VALUES (i), (i + 1)) v(x) LIMIT 5) q) FROM generate_series(0, 2) i ORDER BY i",
      "SELECT s.a, l.x FROM s, LATERAL (SELECT x FROM (VALUES (s.b), (100 / (s.a - 2))) v(x) LIMIT 1) l ORDER BY 1, 2",
      "SELECT a, b FROM s WHERE EXISTS (SELECT 1 FROM (VALUES (s.b), (1 / (s.a - 2))) v(x) LIMIT 1) ORDER BY a, b",
      // A set-returning call in the select list makes several rows of each VALUES row before the limit.
      "SELECT generate_series(1, x) FROM (VALUES (3), (4), (2)) v(x) LIMIT 5",
      "SELECT i, ARRAY(SELECT generate_series(1, x) FROM (VALUES (i + 1), (i + 2)) v(x) LIMIT 3) FROM generate_series(0, 2) i ORDER BY i",
      // The row that raises is among those kept.
      "SELECT i, (SELECT x FROM (VALUES (10 / i), (1)) v(x) LIMIT 1) FROM generate_series(0, 2) i ORDER BY i",
      "SELECT i, (SELECT x FROM (VALUES (1), (10 / i)) v(x) LIMIT 1 OFFSET 1) FROM generate_series(0, 2) i ORDER BY i",
   });
}

// LATERAL subqueries that sort and limit the rows of each outer row over inputs large enough that parallel workers
// store them and the groups are cut to their best rows as the input comes: total orders (ties broken by c), ties
// whose answer does not depend on the row kept, offsets, DISTINCT and DISTINCT ON, long strings that the cut
// copies, limits beyond the groups and NULL outer values.
TEST_F(CorrelatedLimitQueries, LateralLimitsKeepTheBestRowsOfEveryOuterRow) {
   expectSameAnswers({
      "SELECT s.a, l.c FROM s, LATERAL (SELECT c FROM big WHERE big.a = s.a ORDER BY c DESC LIMIT 3) l ORDER BY 1, 2",
      "SELECT s.a, l.c FROM s, LATERAL (SELECT c FROM big WHERE big.a >= s.a ORDER BY c % 1000, c LIMIT 4 OFFSET 2) l ORDER BY 1, 2",
      "SELECT y.c, l.c FROM big y, LATERAL (SELECT c FROM big x WHERE x.a = y.a ORDER BY c DESC LIMIT 2) l WHERE y.c % 3000 = 7 ORDER BY 1, 2",
      "SELECT count(*), sum(l.c), min(l.c) FROM big y, LATERAL (SELECT c FROM big x WHERE x.a = y.a % 7 ORDER BY c LIMIT 1 OFFSET 3) l "
      "WHERE y.c % 100 = 0",
      // Ties: every kept row has the same value.
      "SELECT s.a, count(*), min(l.a), max(l.a) FROM s, LATERAL (SELECT a FROM big WHERE big.c > s.b * 1000 ORDER BY a LIMIT 5) l "
      "GROUP BY s.a ORDER BY 1",
      "SELECT s.a, l.m FROM s, LATERAL (SELECT DISTINCT c % 7 AS m FROM big WHERE big.a = s.a ORDER BY 1 DESC LIMIT 3) l ORDER BY 1, 2",
      "SELECT s.a, l.r, l.c FROM s, LATERAL (SELECT DISTINCT ON (c % 5) c % 5 AS r, c FROM big x WHERE x.a = s.a "
      "ORDER BY c % 5, c DESC LIMIT 2) l ORDER BY 1, 2, 3",
      "SELECT s.a, l.t FROM s, LATERAL (SELECT repeat('long string ', 3) || c AS t FROM big WHERE big.a = s.a ORDER BY 1 LIMIT 3) l "
      "ORDER BY 1, 2",
      "SELECT s.a, count(*), sum(l.c) FROM s, LATERAL (SELECT c FROM big WHERE big.a = s.a ORDER BY c LIMIT 100000) l GROUP BY 1 ORDER BY 1",
      "SELECT s.a, l.c FROM s LEFT JOIN LATERAL (SELECT c FROM u WHERE u.a = s.a ORDER BY c DESC LIMIT 1) l ON true ORDER BY 1, 2",
   });
}

}
}
