// Outer joins whose ON condition holds a subquery, on the VM and as machine code, against PostgreSQL 15: the subquery
// uncorrelated, reading the left side, the right side or both, so that a preserved row never repeats for the values
// the subquery reads; the FULL joins nordad refuses where the subquery reads both sides, and the RIGHT and FULL joins
// whose LATERAL right side reads the left side.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE a (id integer, x integer)",
   "CREATE TABLE b (id bigint, y integer)",
   "CREATE TABLE c (z integer)",
   "INSERT INTO a VALUES (1, 10), (2, 20), (2, 21), (3, NULL), (NULL, 50), (4, 40)",
   "INSERT INTO b VALUES (2, 200), (3, 300), (3, 301), (5, 500), (NULL, 600)",
   "INSERT INTO c VALUES (1), (2), (3), (NULL)",
   // Above 100000 rows the scans and the joins run in parallel.
   "CREATE TABLE big (k integer, v integer)",
   "INSERT INTO big SELECT g, g % 1000 FROM generate_series(1, 120000) g",
};

template <class Code>
class OuterJoinConditionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(OuterJoinConditionQueries, CodeKinds);

TYPED_TEST(OuterJoinConditionQueries, SubqueriesInTheConditionKeepEachPreservedRowOnce) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      // RIGHT joins whose subquery reads the preserved right side or nothing.
      "SELECT a.id, b.id FROM a RIGHT JOIN b ON b.id = a.id AND b.y IN (SELECT z * 100 FROM c) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a RIGHT JOIN b ON b.id = a.id AND EXISTS (SELECT 1 FROM c WHERE c.z = b.id) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a RIGHT JOIN b ON b.id = a.id AND 2 IN (SELECT z FROM c) ORDER BY 1, 2",
      "SELECT * FROM a RIGHT JOIN b ON b.id = a.id AND b.y IN (SELECT z * 100 FROM c) ORDER BY 1, 2, 3, 4",
      // LEFT joins, where the subquery joins the null-supplying right side.
      "SELECT a.id, b.id FROM a LEFT JOIN b ON b.id = a.id AND a.x IN (SELECT z * 10 FROM c) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a LEFT JOIN b ON b.id = a.id AND EXISTS (SELECT 1 FROM c WHERE c.z = b.id AND c.z * 10 <= a.x) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a LEFT JOIN b ON b.id = a.id AND (SELECT count(*) FROM c WHERE c.z <= b.id) > 1 ORDER BY 1, 2",
      // RIGHT joins whose subquery reads the left side, alone or with the right one: it joins the left side, for each
      // right row where it reads both.
      "SELECT a.id, b.id FROM a RIGHT JOIN b ON b.id = a.id AND a.x IN (SELECT z * 10 FROM c) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a RIGHT JOIN b ON b.id = a.id AND (SELECT count(*) FROM c WHERE c.z <= a.id) > 1 ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a RIGHT JOIN b ON b.id = a.id AND EXISTS (SELECT 1 FROM c WHERE c.z = a.id AND c.z <= b.id) ORDER BY 1, 2",
      "SELECT a.id, a.x, b.id FROM a RIGHT JOIN b ON a.x IN (SELECT z * 10 FROM c WHERE c.z < b.id) ORDER BY 1, 2, 3",
      "SELECT a.id, b.id FROM a RIGHT JOIN b ON b.id = a.id AND b.y IN (SELECT z * 100 FROM c) AND a.x NOT IN (SELECT z FROM c WHERE z IS NOT NULL) "
      "ORDER BY 1, 2",
      "SELECT a.id, b.id, (SELECT count(*) FROM c WHERE c.z < b.id) FROM a RIGHT JOIN b ON (SELECT max(z) FROM c WHERE c.z <= a.id) = b.id - 1 "
      "ORDER BY 1, 2",
      // FULL joins whose subquery reads one side or nothing.
      "SELECT a.id, b.id FROM a FULL JOIN b ON b.id = a.id AND b.y IN (SELECT z * 100 FROM c WHERE c.z = b.id) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a FULL JOIN b ON b.id = a.id AND 2 IN (SELECT z FROM c) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a FULL JOIN b ON b.id = a.id AND a.x IN (SELECT z * 10 FROM c) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a FULL JOIN b ON b.id = a.id AND EXISTS (SELECT 1 FROM c WHERE c.z = a.id) AND b.y IN (SELECT z * 100 FROM c) "
      "ORDER BY 1, 2",
      // A nested join keeps its own sides: the inner RIGHT join's subquery reads its left side.
      "SELECT a.id, b.id, c.z FROM c LEFT JOIN (a RIGHT JOIN b ON b.id = a.id AND a.x IN (SELECT z * 10 FROM c)) ON c.z = b.id ORDER BY 1, 2, 3",
      // A LATERAL right side reading the left side is refused in RIGHT and FULL joins, as PostgreSQL does (42P10).
      "SELECT a.id, t.v FROM a RIGHT JOIN LATERAL (SELECT a.x AS v) t ON true",
      "SELECT a.id, t.v FROM a FULL JOIN LATERAL (SELECT b.y AS v FROM b WHERE b.id = a.id) t ON t.v > 250",
      "SELECT a.id, t.v FROM a LEFT JOIN LATERAL (SELECT b.y AS v FROM b WHERE b.id = a.id) t ON t.v > 250 ORDER BY 1, 2",
      // Large inputs: the subquery's domain and the join run in parallel.
      "SELECT count(*), count(b1.k) FROM big b1 RIGHT JOIN big b2 ON b1.k = b2.k AND b2.v IN (SELECT v FROM big WHERE k < 20)",
      "SELECT count(*), count(b2.k), sum(b1.v) FROM big b1 LEFT JOIN big b2 ON b1.k = b2.v AND b1.v IN (SELECT v FROM big WHERE k < 20)",
      "SELECT count(*), count(b1.k) FROM big b1 RIGHT JOIN big b2 ON b1.k = b2.k AND b1.v IN (SELECT v FROM big WHERE k < 20)",
      "SELECT count(*), count(b1.k), count(b2.k) FROM big b1 FULL JOIN big b2 ON b1.k = b2.v AND b1.v IN (SELECT v FROM big WHERE k < 20)",
   });
}

// A RIGHT join whose subquery reads both sides is evaluated for each right row, over a large left side; PostgreSQL
// takes too long for a comparison here, so the counts are checked against what the data gives: b1 is b2's row, and
// the subquery finds the row of key v (whose value is v) for every v but 0.
TYPED_TEST(OuterJoinConditionQueries, LargeRightJoinWithASubqueryReadingBothSides) {
   ASSERT_EQ(this->servers->failure(), "");
   const norda::tpch::Outcome outcome = this->servers->runOnNordad(
      "SELECT count(*), count(b1.k) FROM big b1 RIGHT JOIN (SELECT * FROM big WHERE k % 10 = 0) b2 ON b1.k = b2.k "
      "AND EXISTS (SELECT 1 FROM big b3 WHERE b3.k = b1.v AND b3.v <= b2.v)");
   ASSERT_FALSE(outcome.error) << outcome.error->describe();
   ASSERT_TRUE(outcome.result);
   EXPECT_EQ(outcome.result->rows, (std::vector<norda::tpch::QueryResult::Row>{{"12000", "11880"}}));
}

// Joined to either side, a subquery reading both would repeat the rows of the other, which a FULL join keeps: beside an
// equality of the sides the join is answered, else refused (0A000), as PostgreSQL does.
TYPED_TEST(OuterJoinConditionQueries, FullJoinsWithASubqueryReadingBothSidesNeedAnEqualityOfTheSides) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT a.id, b.id FROM a FULL JOIN b ON b.id = a.id AND EXISTS (SELECT 1 FROM c WHERE c.z = a.id AND c.z < b.id) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a FULL JOIN b ON b.id = a.id AND EXISTS (SELECT 1 FROM c WHERE c.z = a.id AND c.z <= b.id) ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a FULL JOIN b ON a.x IN (SELECT z * 10 FROM c WHERE c.z < b.id)",
      "SELECT a.id, b.id FROM a FULL JOIN b ON (SELECT max(z) FROM c WHERE c.z <= a.id) IN (SELECT z FROM c WHERE c.z = b.id)",
   });
}

}
}
