// Constants and positions in GROUP BY, ORDER BY and DISTINCT ON on nordad against PostgreSQL 15. In GROUP BY
// and ORDER BY only an integer literal as written names a select-list column; nordad refuses a position without
// a column with 42601 (PostgreSQL 42P10) and takes every other constant (-1, (1), 1.5, 'k') as a constant
// expression, a key of one value, where PostgreSQL reads some as positions and refuses the rest. In DISTINCT ON
// a whole number in parentheses or after minus signs is a position too, as in PostgreSQL.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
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
   // nordad refuses each query with 42601 and the message given, whatever PostgreSQL answers.
   static void expectOwnRefusals(const std::vector<std::pair<std::string, std::string>>& queriesAndMessages) {
      for (const auto& [query, message] : queriesAndMessages) {
         norda::tpch::Outcome outcome = servers->runOnNordad(query);
         ASSERT_TRUE(outcome.error) << query;
         EXPECT_EQ(outcome.error->state, "42601") << query;
         EXPECT_EQ(outcome.error->message, message) << query;
      }
   }

   static inline std::unique_ptr<DifferentialServers> servers;
};

TEST_F(ClauseConstantQueries, GroupByPositionsAndConstants) {
   expectSameAnswers({
      "SELECT a, count(*) AS n FROM t GROUP BY 1 ORDER BY 1",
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
      // Refused alike: a constant key does not group the column beside it, a huge literal is no position.
      "SELECT a FROM t GROUP BY 99.99",
      "SELECT a FROM t GROUP BY 'a'",
      "SELECT a FROM t GROUP BY 3000000000",
      "SELECT sum(b) FROM t GROUP BY 'a', 5",
   });
   // Constants other than an integer literal are keys of one value: beside another key they change nothing,
   // alone they make a non-empty input one group and an empty one none. PostgreSQL takes (1) and - - 1 for
   // positions and refuses the others (42P10 or 42601).
   servers->expectAnswersAs({
      {"SELECT a, count(*) AS n FROM t GROUP BY a, 99.99 ORDER BY 1", "SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY 1"},
      {"SELECT a, count(*) AS n FROM t GROUP BY 'k', a ORDER BY 1", "SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY 1"},
      {"SELECT a, count(*) AS n FROM t GROUP BY a, (2) ORDER BY 1", "SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY 1"},
      {"SELECT a, count(*) AS n FROM t GROUP BY a, -1, NULL, true ORDER BY 1", "SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY 1"},
      {"SELECT count(*) AS n FROM t GROUP BY 'k'", "SELECT count(*) AS n FROM t GROUP BY 1 + 1"},
      {"SELECT count(*) AS n FROM t GROUP BY - - 1", "SELECT count(*) AS n FROM t GROUP BY 1 + 1"},
      {"SELECT count(*) AS n FROM t GROUP BY -2147483648, 1.5", "SELECT count(*) AS n FROM t GROUP BY 1 + 1"},
      {"SELECT count(*) AS n FROM t WHERE a > 100 GROUP BY 'k'", "SELECT count(*) AS n FROM t WHERE a > 100 GROUP BY 1 + 1"},
   });
   // Positions without a column: 42601 where PostgreSQL says 42P10; positions of calls that cannot group are
   // refused as those calls in GROUP BY are: 42601 where PostgreSQL says 42803.
   servers->expectRefusals({
      {"SELECT a, count(*) FROM t GROUP BY 3", "42601"},
      {"SELECT a FROM t GROUP BY 0", "42601"},
      {"SELECT a FROM t GROUP BY a, 2147483647", "42601"},
      {"SELECT a, count(*) FROM t GROUP BY 2", "42601"},
      {"SELECT sum(b) FROM t GROUP BY 1", "42601"},
   });
   expectOwnRefusals({
      {"SELECT a, count(*) FROM t GROUP BY 3", "invalid projection column reference"},
      {"SELECT a FROM t GROUP BY 0", "invalid projection column reference"},
      {"SELECT a FROM t GROUP BY a, 2147483647", "invalid projection column reference"},
      {"SELECT a, count(*) FROM t GROUP BY 2", "aggregates are not allowed here"},
   });
   expectSameAnswers({"SELECT row_number() OVER () FROM t GROUP BY 1"});
   // A constant key is the same constant where the query needs one: a frame offset written as the key, with
   // variable keys beside it or alone, and a key that folds to NULL beside it.
   expectSameAnswers({
      "SELECT 1 AS k, a, max(count(*) + a) OVER (ORDER BY a ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) AS n FROM t GROUP BY 1, a ORDER BY a",
      "SELECT 1 AS k, first_value(sum(b)) OVER (ORDER BY NULL::integer - a ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) AS f FROM t GROUP BY 1, NULL::integer - a",
      "SELECT 2 AS k, min(sum(b)) OVER (ORDER BY count(*) ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) AS n FROM t GROUP BY 1",
      "SELECT 2 AS k, min(sum(b)) OVER (ORDER BY count(*) ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) AS n FROM t WHERE a > 100 GROUP BY 1",
      "SELECT 1 AS k, a, count(*) OVER (ORDER BY a RANGE BETWEEN 1 PRECEDING AND 1 FOLLOWING) AS n FROM t GROUP BY 1, a ORDER BY a",
   });
}

TEST_F(ClauseConstantQueries, OrderByPositionsAndConstants) {
   expectSameAnswers({
      "SELECT a, b FROM t ORDER BY 2, 1",
      "SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY 2 DESC, 1",
      // Sorted by what the select list does not name, the rows are compared as the ones a LIMIT keeps.
      "SELECT * FROM (SELECT a, count(*) AS n FROM t GROUP BY a ORDER BY count(*), a LIMIT 2) s",
      "SELECT * FROM (SELECT a FROM t GROUP BY a ORDER BY sum(b) DESC LIMIT 2) s",
      "SELECT * FROM (SELECT count(*) AS n FROM t ORDER BY +1) s",
      "SELECT a FROM t UNION SELECT b FROM t ORDER BY 1",
      "SELECT a FROM t ORDER BY a, 3000000000",
   });
   // A constant other than an integer literal sorts nothing; PostgreSQL takes (2) and - - 2 for positions and
   // refuses the others (42P10 or 42601).
   servers->expectAnswersAs({
      {"SELECT a, b FROM t ORDER BY (1) DESC, b", "SELECT a, b FROM t ORDER BY b"},
      {"SELECT a, b FROM t ORDER BY - - 1 DESC, b", "SELECT a, b FROM t ORDER BY b"},
      {"SELECT a, b FROM t ORDER BY -1, 1.5, false, b DESC", "SELECT a, b FROM t ORDER BY b DESC"},
   });
   // Positions without a column: 42601 where PostgreSQL says 42P10.
   servers->expectRefusals({
      {"SELECT a FROM t ORDER BY 0", "42601"},
      {"SELECT a FROM t ORDER BY 2", "42601"},
      {"SELECT a FROM t UNION SELECT b FROM t ORDER BY 2", "42601"},
      {"SELECT count(*) FROM t ORDER BY 2", "42601"},
   });
   expectOwnRefusals({
      {"SELECT a FROM t ORDER BY 0", "invalid column number in order-by"},
      {"SELECT a FROM t ORDER BY a, 2", "invalid column number in order-by"},
      {"SELECT a FROM t ORDER BY 99999999999999999999", "invalid column number in order-by"},
   });
}

TEST_F(ClauseConstantQueries, DistinctOnPositionsAndConstants) {
   expectSameAnswers({
      "SELECT DISTINCT ON (1) a, b FROM t ORDER BY 1, 2 DESC",
      "SELECT * FROM (SELECT DISTINCT ON (1) a, b FROM t) s",
      "SELECT * FROM (SELECT DISTINCT ON ((1)) a, b FROM t) s",
      "SELECT * FROM (SELECT DISTINCT ON (- - 2) a, b % 2 AS m FROM t) s",
      "SELECT DISTINCT ON (3) a, b FROM t",
      "SELECT DISTINCT ON (0) a FROM t",
      "SELECT DISTINCT ON (-1) a FROM t",
      "SELECT DISTINCT ON ('x') a FROM t",
      "SELECT DISTINCT ON (1.5) a FROM t",
   });
   // DISTINCT ON and ORDER BY items must be written alike, and read alike: (1) is a position in DISTINCT ON but
   // a constant in ORDER BY. PostgreSQL matches items that name the same column in different words.
   expectOwnRefusals({
      {"SELECT DISTINCT ON (1) a, b FROM t ORDER BY a, b DESC", "SELECT DISTINCT ON expressions must match initial ORDER BY expressions"},
      {"SELECT DISTINCT ON (a) a, b FROM t ORDER BY 1, b DESC", "SELECT DISTINCT ON expressions must match initial ORDER BY expressions"},
      {"SELECT DISTINCT ON ((1)) a, b FROM t ORDER BY (1), b", "SELECT DISTINCT ON expressions must match initial ORDER BY expressions"},
   });
}

}
}
