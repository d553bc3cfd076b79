// Constants and positions in GROUP BY, ORDER BY and DISTINCT ON on nordad against PostgreSQL 15: a whole number
// (in parentheses or after minus signs too) names a select-list column, a position without a column is 42P10,
// any other constant (a decimal, a string, NULL, a truth value, a number beyond 32 bits) is 42601, and a
// constant made an expression by a cast or a plus sign groups or sorts as one value. A position that names an
// aggregate or a window function is refused as that call in GROUP BY would be.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer, b integer, s text)",
   "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (2, 30, NULL), (NULL, 5, 'x')",
};

class ClauseConstantQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

TEST_F(ClauseConstantQueries, GroupByPositionsAndConstants) {
   expectSameAnswers({
      "SELECT a, count(*) AS n FROM t GROUP BY 1 ORDER BY 1",
      "SELECT a, count(*) AS n FROM t GROUP BY (1) ORDER BY 1",
      "SELECT a, count(*) AS n FROM t GROUP BY - - 1 ORDER BY 1",
      "SELECT a, b + 1 AS c, count(*) AS n FROM t GROUP BY 2, a ORDER BY 1, 2",
      "SELECT a AS k, count(*) AS n FROM t GROUP BY k ORDER BY 1",
      "SELECT a, count(*) AS n FROM t GROUP BY a, 1 ORDER BY 1",
      "SELECT a, sum(b) AS n FROM t GROUP BY 1 HAVING sum(b) > 10 ORDER BY 1",
      // A constant in the select list named by its position groups all rows as one.
      "SELECT 5 AS k, count(*) AS n FROM t GROUP BY 1",
      "SELECT 'x' AS k, count(*) AS n FROM t GROUP BY 1",
      "SELECT 5 AS k, count(*) AS n FROM t WHERE a > 100 GROUP BY 1",
      // Made expressions, constants are grouping values, not positions.
      "SELECT count(*) AS n FROM t GROUP BY +1",
      "SELECT count(*) AS n FROM t GROUP BY 7::integer",
      "SELECT count(*) AS n FROM t GROUP BY 1 + 1",
      "SELECT count(*) AS n FROM t WHERE a > 100 GROUP BY 1 + 1",
      "SELECT a, count(*) AS n FROM t GROUP BY date '2020-01-01', a ORDER BY 1",
      "SELECT a + 1 AS k, count(*) AS n FROM t GROUP BY a + 1 ORDER BY 1",
      // Positions without a column.
      "SELECT a, count(*) FROM t GROUP BY 3",
      "SELECT a FROM t GROUP BY 0",
      "SELECT a FROM t GROUP BY -1",
      "SELECT a FROM t GROUP BY - (2)",
      "SELECT a FROM t GROUP BY a, 2147483647",
      // Constants that are no whole number of 32 bits.
      "SELECT a FROM t GROUP BY 99.99",
      "SELECT a FROM t GROUP BY -1.5",
      "SELECT a FROM t GROUP BY 'a'",
      "SELECT a FROM t GROUP BY NULL",
      "SELECT a FROM t GROUP BY true",
      "SELECT a FROM t GROUP BY 3000000000",
      "SELECT a FROM t GROUP BY -2147483648",
      "SELECT sum(b) FROM t GROUP BY 'a', 5",
      // Positions of calls that cannot group.
      "SELECT a, count(*) FROM t GROUP BY 2",
      "SELECT sum(b) FROM t GROUP BY 1",
      "SELECT row_number() OVER () FROM t GROUP BY 1",
   });
}

TEST_F(ClauseConstantQueries, OrderByPositionsAndConstants) {
   expectSameAnswers({
      "SELECT a, b FROM t ORDER BY 2, 1",
      "SELECT * FROM (SELECT a, b FROM t ORDER BY (2) DESC LIMIT 2) s",
      "SELECT * FROM (SELECT a, b FROM t ORDER BY - - 2 LIMIT 2) s",
      "SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY 2 DESC, 1",
      // Sorted by what the select list does not name, the rows are compared as the ones a LIMIT keeps.
      "SELECT * FROM (SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY count(*), a LIMIT 2) s",
      "SELECT * FROM (SELECT a FROM t GROUP BY a ORDER BY sum(b) DESC LIMIT 2) s",
      "SELECT * FROM (SELECT count(*) AS n FROM t ORDER BY +1) s",
      "SELECT a FROM t UNION SELECT b FROM t ORDER BY 1",
      "SELECT a FROM t ORDER BY 0",
      "SELECT a FROM t ORDER BY 2",
      "SELECT a FROM t ORDER BY -1",
      "SELECT a FROM t ORDER BY 'x'",
      "SELECT a FROM t ORDER BY 1.5",
      "SELECT a FROM t ORDER BY NULL",
      "SELECT a FROM t ORDER BY false",
      "SELECT a FROM t ORDER BY a, 3000000000",
      "SELECT a FROM t UNION SELECT b FROM t ORDER BY 2",
      "SELECT a FROM t UNION SELECT b FROM t ORDER BY 'x'",
      "SELECT count(*) FROM t ORDER BY 2",
   });
}

TEST_F(ClauseConstantQueries, DistinctOnPositionsAndConstants) {
   expectSameAnswers({
      "SELECT DISTINCT ON (1) a, b FROM t ORDER BY 1, 2 DESC",
      // The item of DISTINCT ON and that of ORDER BY name the same column in different words.
      "SELECT * FROM (SELECT DISTINCT ON ((1)) a, b FROM t ORDER BY (1), b) s",
      "SELECT * FROM (SELECT DISTINCT ON (1) a, b FROM t ORDER BY a, b DESC) s",
      "SELECT * FROM (SELECT DISTINCT ON (a) a, b FROM t ORDER BY 1, b DESC) s",
      "SELECT * FROM (SELECT DISTINCT ON (b % 2) a, b % 2 AS m FROM t ORDER BY 2, a) s",
      "SELECT DISTINCT ON (3) a, b FROM t",
      "SELECT DISTINCT ON (0) a FROM t",
      "SELECT DISTINCT ON ('x') a FROM t",
      "SELECT DISTINCT ON (1.5) a FROM t",
   });
}

}
}
