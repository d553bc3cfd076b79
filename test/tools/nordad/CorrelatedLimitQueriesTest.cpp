// LIMIT, OFFSET and DISTINCT ON inside correlated subqueries on nordad against PostgreSQL 15: they count
// the rows of each outer value (the sorted rows are walked group by group), under equality and other
// correlations, with NULL outer values, and in the select list, WHERE, IN, EXISTS and ARRAY(...).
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

}
}
