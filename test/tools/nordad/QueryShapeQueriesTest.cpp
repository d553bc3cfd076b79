// Query shapes on the VM and as machine code against PostgreSQL 15: recursive terms that drop each step's repeated
// rows with DISTINCT or a GROUP BY without aggregates, and VALUES lists of a LATERAL that read the columns of the
// left side, over small tables with NULLs and over a table large enough for parallel workers.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (id integer NOT NULL, x integer, y integer, s text)",
   "INSERT INTO t SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE i % 5 END, CASE WHEN i % 4 = 0 THEN NULL ELSE i % 3 END, "
   "CASE WHEN i % 6 = 0 THEN NULL ELSE chr(97 + i % 4) END FROM generate_series(1, 30) g(i)",
   // A graph with cycles and parallel edges.
   "CREATE TABLE edge (src integer NOT NULL, dst integer NOT NULL)",
   "INSERT INTO edge SELECT i, (i * 3 + 1) % 25 FROM generate_series(0, 24) g(i) "
   "UNION ALL SELECT i, (i + 7) % 25 FROM generate_series(0, 24, 3) g(i) UNION ALL SELECT i, (i * 3 + 1) % 25 FROM generate_series(0, 24, 5) g(i)",
   "CREATE TABLE big (id integer NOT NULL, x integer, y integer, s text)",
   "INSERT INTO big SELECT i, CASE WHEN i % 37 = 0 THEN NULL ELSE i % 500 END, CASE WHEN i % 29 = 0 THEN NULL ELSE i % 97 END, "
   "CASE WHEN i % 13 = 0 THEN NULL ELSE 'w' || (i % 300) END FROM generate_series(1, 60000) g(i)",
};

template <class Code>
class QueryShapeQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(QueryShapeQueries, CodeKinds);

// Under UNION ALL a step's repeated rows would multiply in every later step; DISTINCT keeps one of each per step.
TYPED_TEST(QueryShapeQueries, ARecursiveTermMayDropTheRepeatedRowsOfEachStep) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT DISTINCT n + 1 FROM r WHERE n < 5) SELECT * FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5 GROUP BY n) SELECT * FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT DISTINCT n + 1 FROM r WHERE n < 1500) SELECT count(*), sum(n) FROM r",
      "WITH RECURSIVE r(n, d) AS (SELECT 0, 0 UNION ALL SELECT DISTINCT edge.dst, d + 1 FROM r JOIN edge ON edge.src = r.n WHERE d < 8) "
      "SELECT d, count(*), sum(n) FROM r GROUP BY d ORDER BY d",
      "WITH RECURSIVE r(n, d) AS (SELECT 0, 0 UNION ALL SELECT edge.dst, d + 1 FROM r JOIN edge ON edge.src = r.n WHERE d < 8 "
      "GROUP BY edge.dst, d) SELECT d, count(*), sum(n) FROM r GROUP BY d ORDER BY d",
      "WITH RECURSIVE r(n) AS (SELECT 0 UNION SELECT DISTINCT edge.dst FROM r JOIN edge ON edge.src = r.n) SELECT count(*), sum(n) FROM r",
      "WITH RECURSIVE r(x, s, d) AS (SELECT x, s, 0 FROM t WHERE id < 4 UNION ALL SELECT DISTINCT t.y, t.s, d + 1 FROM r JOIN t ON t.x = r.x "
      "WHERE t.y IS NOT NULL AND d < 4) SELECT x, s, d, count(*) FROM r GROUP BY x, s, d ORDER BY 1, 2, 3, 4",
      // An aggregate over the recursive reference stays refused.
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT count(*) FROM r WHERE n < 5) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT max(n) + 1 FROM r WHERE n < 5 GROUP BY n) SELECT * FROM r",
   });
}

// The rows are produced again for each row of the left side, in every shape of VALUES list.
TYPED_TEST(QueryShapeQueries, ALateralValuesListReadsTheLeftSide) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT t.id, l.v FROM t CROSS JOIN LATERAL (VALUES (t.x), (t.y), (t.x + t.y)) l(v) ORDER BY 1, 2",
      "SELECT t.id, l.v FROM t, LATERAL (VALUES (t.x)) l(v) ORDER BY 1, 2",
      "SELECT t.id, l.v, l.w FROM t, LATERAL (VALUES (1, t.s), (2, 'k')) l(v, w) ORDER BY 1, 2, 3",
      "SELECT t.id, l.v FROM t, LATERAL (VALUES (1), (2)) l(v) WHERE t.id < 4 ORDER BY 1, 2",
      "SELECT t.id, l.v FROM t LEFT JOIN LATERAL (VALUES (t.x), (t.y)) l(v) ON l.v > 1 ORDER BY 1, 2",
      "SELECT t.x, count(*), count(l.v), sum(l.v) FROM t, LATERAL (VALUES (t.x * 2), (NULL), (t.y)) l(v) GROUP BY t.x ORDER BY 1",
      "SELECT t.id, l.s FROM t, LATERAL (VALUES (t.s || 'x'), (upper(t.s))) l(s) WHERE t.id < 9 ORDER BY 1, 2",
      "SELECT t.id, l.v FROM t, LATERAL (SELECT * FROM (VALUES (t.x), (t.y)) v(v) WHERE v.v > 0) l ORDER BY 1, 2",
      "SELECT t.id, l.v FROM t, LATERAL (VALUES (t.id / (t.id - 3))) l(v)",
      "SELECT count(*), sum(l.v), count(l.v) FROM big, LATERAL (VALUES (big.x), (big.y), (big.id % 7)) l(v)",
      "SELECT l.v, count(*) FROM big, LATERAL (VALUES (big.x % 10), (big.y % 10)) l(v) GROUP BY l.v ORDER BY 1",
      "SELECT big.s, l.w, count(*) FROM big, LATERAL (VALUES (big.s || '!'), (NULL)) l(w) WHERE big.id % 100 = 3 "
      "GROUP BY big.s, l.w ORDER BY 1, 2",
   });
   // A prepared statement keeps the list in its plan.
   this->servers->runOnBoth("PREPARE lateral_values(integer) AS SELECT t.id, l.v FROM t, LATERAL (VALUES (t.x + $1), (t.y)) l(v) ORDER BY 1, 2");
   this->servers->expectSameAnswers({"EXECUTE lateral_values(1)", "EXECUTE lateral_values(5)"});
}

}
}
