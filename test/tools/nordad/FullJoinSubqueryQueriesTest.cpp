// FULL joins whose ON condition holds a subquery reading both sides, on the VM and as machine code, against
// PostgreSQL 15: beside an equality of the two sides the subquery decides for each pair of rows the equality
// pairs, over NULL keys, keys repeated on both sides and empty sides; without such an equality the join is
// refused with 0A000, as PostgreSQL refuses it; such joins in a subquery correlated with an enclosing query.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE g (k integer, v integer)",
   "CREATE TABLE h (k integer, v integer)",
   "CREATE TABLE s (a integer)",
   "CREATE TABLE e (k integer, v integer)",
   "INSERT INTO g VALUES (1, 1), (2, 2), (2, 5), (3, 3), (NULL, 4), (5, NULL), (6, 6)",
   "INSERT INTO h VALUES (1, 3), (2, 3), (2, 8), (3, 1), (NULL, 9), (5, 5), (7, 7)",
   "INSERT INTO s VALUES (2), (3), (4), (7), (10), (NULL)",
};

template <class Code>
class FullJoinSubqueryQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(FullJoinSubqueryQueries, CodeKinds);

TYPED_TEST(FullJoinSubqueryQueries, ASubqueryReadingBothSidesDecidesForEachPairTheEqualityPairs) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON g.k = h.k AND (SELECT sum(a) FROM s WHERE s.a BETWEEN g.v AND h.v) > 4 "
      "ORDER BY 1, 2, 3, 4",
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON h.k = g.k AND EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v) ORDER BY 1, 2, 3, 4",
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON g.k = h.k AND NOT EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v) ORDER BY 1, 2, 3, 4",
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON g.k = h.k AND g.v + h.v IN (SELECT a FROM s) ORDER BY 1, 2, 3, 4",
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON g.k = h.k AND g.v + h.v NOT IN (SELECT a FROM s WHERE a IS NOT NULL) ORDER BY 1, 2, 3, 4",
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON g.k + 1 = h.k + 1 AND h.v > (SELECT min(a) FROM s WHERE s.a >= g.v) ORDER BY 1, 2, 3, 4",
      // A second subquery reading one side only, and a further condition on one side.
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON g.k = h.k AND g.v IN (SELECT a FROM s) AND EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v) "
      "ORDER BY 1, 2, 3, 4",
      "SELECT g.k, g.v, h.k, h.v FROM g FULL JOIN h ON g.k = h.k AND h.v > 2 AND EXISTS (SELECT 1 FROM s WHERE s.a BETWEEN g.v AND h.v) "
      "ORDER BY 1, 2, 3, 4",
      // Empty sides: every row of the other side stands alone.
      "SELECT e.k, e.v, h.k, h.v FROM e FULL JOIN h ON e.k = h.k AND EXISTS (SELECT 1 FROM s WHERE s.a = e.v + h.v) ORDER BY 1, 2, 3, 4",
      "SELECT g.k, g.v, e.k, e.v FROM g FULL JOIN e ON g.k = e.k AND EXISTS (SELECT 1 FROM s WHERE s.a = g.v + e.v) ORDER BY 1, 2, 3, 4",
      "SELECT count(*) FROM e FULL JOIN e AS f ON e.k = f.k AND EXISTS (SELECT 1 FROM s WHERE s.a = e.v + f.v)",
      // The star, aliases, a derived side, aggregates and filters over the join, and the join nested in another.
      "SELECT * FROM g FULL JOIN h ON g.k = h.k AND EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v) ORDER BY 1, 2, 3, 4",
      "SELECT x.k, y.v FROM g AS x FULL JOIN h AS y ON x.k = y.k AND EXISTS (SELECT 1 FROM s WHERE s.a = x.v + y.v) ORDER BY 1, 2",
      "SELECT d.k, d.w, h.v FROM (SELECT k, v * 2 AS w FROM g WHERE v > 1) d FULL JOIN h ON d.k = h.k "
      "AND (SELECT max(a) FROM s WHERE s.a < d.w + h.v) > 3 ORDER BY 1, 2, 3",
      "SELECT count(*), count(g.k), count(h.k), sum(g.v), sum(h.v) FROM g FULL JOIN h ON g.k = h.k "
      "AND EXISTS (SELECT 1 FROM s WHERE s.a BETWEEN g.v AND h.v)",
      "SELECT coalesce(g.k, h.k) AS k, count(*) FROM g FULL JOIN h ON g.k = h.k AND EXISTS (SELECT 1 FROM s WHERE s.a BETWEEN g.v AND h.v) "
      "WHERE g.k IS NULL OR h.k IS NULL GROUP BY 1 ORDER BY 1, 2",
      "SELECT s.a, g.k, h.k FROM s LEFT JOIN (g FULL JOIN h ON g.k = h.k AND EXISTS (SELECT 1 FROM s AS t WHERE t.a = g.v + h.v)) "
      "ON s.a = coalesce(g.v, h.v) ORDER BY 1, 2, 3",
      "SELECT o.a, (SELECT count(*) FROM g FULL JOIN h ON g.k = h.k AND EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v) "
      "WHERE g.v = o.a OR h.v = o.a) FROM s AS o ORDER BY 1, 2",
   });
}

// Inside a subquery correlated with an enclosing query, each side is stored once for all enclosing rows and read
// several times: a side equating its column with the enclosing value (with two of them, once) carries that value in
// the column, and every reading of a side after the first, already unnested, still pairs only rows of the same
// enclosing row.
TYPED_TEST(FullJoinSubqueryQueries, InASubqueryCorrelatedWithAnEnclosingQueryEachSidePairsTheRowsOfOneEnclosingRow) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT o.a, (SELECT count(*) FROM (SELECT k, v FROM g WHERE g.k = o.a) x FULL JOIN h ON x.k = h.k "
      "AND EXISTS (SELECT 1 FROM s WHERE s.a = x.v + h.v)) FROM s AS o ORDER BY 1, 2",
      "SELECT o.a, (SELECT count(*) FROM h FULL JOIN (SELECT k, v FROM g WHERE g.k = o.a) x ON x.k = h.k "
      "AND h.v IN (SELECT a FROM s WHERE a > x.v)) FROM s AS o ORDER BY 1, 2",
      "SELECT o.k, o.v, (SELECT count(*) FROM (SELECT k, v FROM g WHERE g.k = o.k AND g.k = o.v) x FULL JOIN h ON x.k = h.k "
      "AND EXISTS (SELECT 1 FROM s WHERE s.a = x.v + h.v)) FROM g AS o ORDER BY 1, 2, 3",
      "SELECT o.a, z.* FROM s AS o, LATERAL (SELECT x.k AS xk, x.v AS xv, h.k, h.v FROM (SELECT k, v FROM g WHERE g.k = o.a) x "
      "FULL JOIN h ON x.k = h.k AND h.v IN (SELECT a FROM s WHERE a > x.v)) z ORDER BY 1, 2, 3, 4, 5",
      "SELECT o.a, (SELECT count(*) FROM (SELECT k, v FROM g WHERE g.v > o.a) x FULL JOIN h ON x.k = h.k "
      "AND EXISTS (SELECT 1 FROM s WHERE s.a = x.v + h.v)) FROM s AS o ORDER BY 1, 2",
      "SELECT o.a, (SELECT count(*) FROM (SELECT k, v FROM g WHERE g.k = o.a) x FULL JOIN (SELECT k, v FROM h WHERE h.v >= o.a) y "
      "ON x.k = y.k AND (SELECT max(a) FROM s WHERE s.a < x.v + y.v) > 3) FROM s AS o ORDER BY 1, 2",
      "SELECT o.a FROM s AS o WHERE (SELECT count(*) FROM (SELECT k, v FROM g WHERE g.k = o.a) x FULL JOIN h ON x.k = h.k "
      "AND EXISTS (SELECT 1 FROM s WHERE s.a = x.v + h.v)) > 7 ORDER BY 1",
      "SELECT o.a, (SELECT count(*) FROM h FULL JOIN (SELECT k, v FROM g WHERE g.v > o.a) x ON x.k = h.k "
      "AND NOT EXISTS (SELECT 1 FROM s WHERE s.a = x.v + h.v)) FROM s AS o ORDER BY 1, 2",
      // Both sides one WITH query, and a WITH query read by a side and by the condition's subquery.
      "SELECT o.a, (WITH c AS (SELECT k, v FROM g WHERE g.v > o.a) SELECT count(*) FROM c c1 FULL JOIN c c2 ON c1.k = c2.k "
      "AND EXISTS (SELECT 1 FROM s WHERE s.a = c1.v + c2.v)) FROM s AS o ORDER BY 1, 2",
      "SELECT o.a, (WITH c AS (SELECT o.a AS k, v FROM g WHERE g.k = o.a) SELECT count(*) FROM c c1 FULL JOIN h ON c1.k = h.k "
      "AND h.v IN (SELECT v FROM c c2 WHERE c2.k <> c1.k)) FROM s AS o ORDER BY 1, 2",
   });
}

// Without an equality of the two sides beside it, the subquery would have to be evaluated for every pair.
TYPED_TEST(FullJoinSubqueryQueries, WithoutAnEqualityOfTheSidesTheJoinIsRefused) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT g.k, h.k FROM g FULL JOIN h ON (SELECT count(*) FROM s WHERE s.a BETWEEN g.v AND h.v) > 0",
      "SELECT g.k, h.k FROM g FULL JOIN h ON g.k < h.k AND EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v)",
      "SELECT g.k, h.k FROM g FULL JOIN h ON g.k = h.k OR EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v)",
      "SELECT g.k, h.k FROM g FULL JOIN h ON g.k = 1 AND h.k = 1 AND EXISTS (SELECT 1 FROM s WHERE s.a = g.v + h.v)",
      "SELECT g.k, h.k FROM g FULL JOIN h ON g.k = (SELECT max(a) FROM s WHERE s.a < h.v)",
   });
}

}
}
