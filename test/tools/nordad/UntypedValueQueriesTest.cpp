// Values of no type in the select list over psql on nordad against PostgreSQL 15: an untyped NULL, alone or
// among typed columns, from a constant result or from generated code over a table, reaches the client as NULL.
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

}
}
