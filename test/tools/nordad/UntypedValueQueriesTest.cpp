// Values of no type in the select list over psql on nordad against PostgreSQL 15: an untyped NULL, alone or
// among typed columns, from a constant result or from generated code over a table, reaches the client as NULL;
// one that a subquery in FROM, a VALUES list, a WITH query or a value subquery yields is text in the query
// around it, on the VM and as machine code.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct UntypedValueQueries : SharedDifferentialServers<UntypedValueQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (k integer, f boolean, s text)",
      "INSERT INTO t VALUES (1, true, 'x'), (2, false, NULL), (3, NULL, 'z')",
   };
};

TEST_F(UntypedValueQueries, UntypedNullsReachTheClientAsNull) {
   expectSameAnswers({
      "SELECT NULL",
      "SELECT NULL AS a, 1 AS b",
      "SELECT k, NULL FROM t ORDER BY k",
      "SELECT NULL AS a, s FROM t WHERE k > 1 ORDER BY k",
      "SELECT k, CASE WHEN f THEN NULL END AS c1, COALESCE(NULL, NULL) AS c2, NULLIF(NULL, NULL) AS c3 FROM t ORDER BY k",
      "SELECT count(*), NULL FROM t",
   });
}


// Each of these answers in PostgreSQL because the NULL column is text there: grouped, compared with text, joined
// with a text column, concatenated, aggregated, set against text and searched by IN; a column of another type
// refuses it.
const std::vector<std::string> nullColumnsOfQueriesBelow = {
   "SELECT x, count(*) FROM (SELECT NULL AS x FROM t) q GROUP BY x",
   "SELECT pg_typeof(x), x IS NULL FROM (VALUES (NULL), (NULL)) q(x)",
   "SELECT x || 'a', pg_typeof(x) FROM (SELECT NULL AS x) q",
   "SELECT x FROM (SELECT NULL AS x ORDER BY 1) q WHERE x = 'a'",
   "SELECT coalesce(z, 'd'), k FROM (SELECT k, NULL AS z FROM t ORDER BY k LIMIT 2) q ORDER BY k",
   "SELECT x FROM (SELECT NULL AS x) q UNION SELECT 'b' ORDER BY 1",
   "SELECT t.k, n.z FROM t LEFT JOIN (SELECT NULL AS z) n ON t.s = n.z ORDER BY 1",
   "SELECT * FROM (SELECT NULL AS x) a FULL JOIN (SELECT 'q'::text AS x) b USING (x) ORDER BY 1",
   "SELECT x, l.y FROM (SELECT NULL AS x) q, LATERAL (SELECT q.x || '!' AS y) l",
   "WITH w AS (SELECT NULL AS x) SELECT x || 'a', pg_typeof(x) FROM w",
   "WITH w AS (SELECT NULL AS x), v AS (SELECT x FROM w) SELECT x || 'q', pg_typeof(x) FROM v",
   "WITH w AS (SELECT NULL AS x FROM t) SELECT array_agg(x), max(x), count(x), count(*) FROM w",
   "WITH w AS (SELECT NULL AS x) SELECT * FROM w a JOIN w b USING (x)",
   "SELECT z FROM (SELECT NULL AS z) q UNION ALL SELECT 1",
   "SELECT k, s IN (SELECT NULL), s = ANY (SELECT NULL UNION SELECT 'x') FROM t ORDER BY k",
   "SELECT k, NOT (s IN (SELECT NULL FROM t)) FROM t ORDER BY k",
   "SELECT (SELECT NULL) || 'x', pg_typeof((SELECT NULL))",
   "SELECT ARRAY(SELECT NULL), ARRAY(SELECT NULL FROM t)",
};

TEST_F(UntypedValueQueries, NullColumnsOfQueriesBelowAreText) { expectSameAnswers(nullColumnsOfQueriesBelow); }

struct MachineCodeUntypedValueQueries : SharedDifferentialServers<MachineCodeUntypedValueQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o", "--adaptive-compilation=false"};
   static inline const std::vector<std::string> schema = UntypedValueQueries::schema;
};

TEST_F(MachineCodeUntypedValueQueries, NullColumnsOfQueriesBelowAreText) { expectSameAnswers(nullColumnsOfQueriesBelow); }

}
}
