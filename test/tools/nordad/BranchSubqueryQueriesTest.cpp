// Scalar subqueries that stand in a branch of a CASE, searched or over an operand, in a later argument of COALESCE or a later operand of
// AND and OR, on the VM and as
// machine code against PostgreSQL 15: a subquery that yields several rows for an input row fails only where that
// row takes its branch, as PostgreSQL evaluates a branch only for the rows that reach it.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// c holds two rows for k = 2 and a NULL key; b has keys without partners in c.
const std::vector<std::string> schema = {
   "CREATE TABLE a (id integer, k integer, v text)",
   "INSERT INTO a VALUES (1, 1, 'x'), (2, 1, 'y'), (3, 2, NULL), (4, NULL, 'z'), (5, 3, 'x'), (6, 3, 'x'), (7, NULL, NULL)",
   "CREATE TABLE b (id integer, k integer, m integer)",
   "INSERT INTO b VALUES (10, 1, 5), (11, 1, NULL), (12, 2, 7), (13, 4, 1), (14, NULL, 2)",
   "CREATE TABLE c (k integer, z integer)",
   "INSERT INTO c VALUES (1, 100), (2, 200), (2, 201), (NULL, 300), (5, 500)",
};

template <class Code>
class BranchSubqueryQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(BranchSubqueryQueries, CodeKinds);

TYPED_TEST(BranchSubqueryQueries, ASubqueryInACaseBranchFailsOnlyWhereTheBranchIsTaken) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      // k = 2 has two rows in c, and no row takes a branch for it.
      "SELECT id, CASE WHEN k = 1 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k <> 2 THEN (SELECT z FROM c WHERE c.k = a.k) ELSE 0 END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k = 2 THEN -1 ELSE (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k = 2 THEN -1 WHEN (SELECT z FROM c WHERE c.k = a.k) > 100 THEN 1 ELSE 0 END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN false THEN (SELECT z FROM c) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k + 1 = 2 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN v LIKE 'x%' AND k * 2 = 2 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k IS NULL THEN (SELECT z FROM c WHERE c.k = 2) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k = 1 THEN CASE WHEN v = 'x' THEN (SELECT z FROM c WHERE c.k = a.k) ELSE -2 END WHEN k = 2 THEN -1 END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k = 1 THEN (SELECT z FROM c WHERE c.k = a.k) ELSE (SELECT max(z) FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN EXISTS (SELECT 1 FROM b WHERE b.k = a.k AND b.m = 5) THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k IN (SELECT k FROM b WHERE m = 5) THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id FROM a WHERE CASE WHEN k = 1 THEN (SELECT z FROM c WHERE c.k = a.k) > 0 ELSE false END ORDER BY 1",
      "SELECT k, sum(CASE WHEN k <> 2 THEN (SELECT z FROM c WHERE c.k = a.k) END) FROM a GROUP BY k ORDER BY 1",
      "SELECT k, CASE WHEN k = 1 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a GROUP BY k ORDER BY 1",
      "SELECT a.id, b.id, CASE WHEN b.id IS NULL THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a LEFT JOIN b ON a.k = b.k ORDER BY 1, 2",
      "SELECT CASE WHEN k = 1 THEN (SELECT z FROM c WHERE c.k = a.k) END AS x, count(*) FROM a GROUP BY 1 ORDER BY 1",
      // Conditions over the other side of a join, over the left side of a LATERAL, and over a window function.
      "SELECT a.id, b.id FROM a LEFT JOIN b ON b.m = CASE WHEN a.k = 1 THEN (SELECT z / 20 FROM c WHERE c.k = a.k) END ORDER BY 1, 2",
      "SELECT a.id, b.id FROM a JOIN b ON b.k = a.k AND b.m < CASE WHEN a.k <> 2 THEN (SELECT z FROM c WHERE c.k = a.k) ELSE 10 END ORDER BY 1, 2",
      "SELECT a.id, l.x FROM a, LATERAL (SELECT CASE WHEN a.k = 1 THEN (SELECT z FROM c WHERE c.k = a.k) END AS x) l ORDER BY 1",
      "SELECT id, CASE WHEN row_number() OVER (ORDER BY id) = 1 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      // A row that takes the branch still fails.
      "SELECT id, CASE WHEN k = 2 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k = 1 OR k = 2 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k IS NULL THEN -1 ELSE (SELECT z FROM c) END FROM a ORDER BY 1",
   });
}

TYPED_TEST(BranchSubqueryQueries, ASubqueryInABranchOfACaseOverAnOperandFailsOnlyWhereTheBranchIsTaken) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT id, CASE k WHEN 1 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE k WHEN 2 THEN -1 ELSE (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE k WHEN 3 THEN 0 WHEN 1 THEN (SELECT z FROM c WHERE c.k = a.k) WHEN 2 THEN -1 END FROM a ORDER BY 1",
      "SELECT id, CASE k + 1 WHEN 2 THEN (SELECT z FROM c WHERE c.k = a.k) ELSE 0 END FROM a ORDER BY 1",
      "SELECT id, CASE v WHEN 'y' THEN (SELECT z FROM c WHERE c.k = a.k + 1) END FROM a ORDER BY 1",
      "SELECT id, CASE 1 WHEN k THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id FROM a WHERE CASE k WHEN 1 THEN (SELECT z FROM c WHERE c.k = a.k) > 0 ELSE false END ORDER BY 1",
      // Operands of a grouping, a window function and a character(n) compared without its trailing blanks.
      "SELECT k, CASE k WHEN 1 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a GROUP BY k ORDER BY 1",
      "SELECT k, CASE count(*) WHEN 2 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a GROUP BY k ORDER BY 1",
      "SELECT id, CASE row_number() OVER (ORDER BY id) WHEN 1 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE CAST(v AS character(3)) WHEN 'x' THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      // A row that takes the branch still fails: k = 2, the ELSE of a NULL operand, and v = 'x' with k + 1 = 2.
      "SELECT id, CASE k WHEN 1 THEN 0 WHEN 2 THEN (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE CAST(NULL AS integer) WHEN 1 THEN 0 ELSE (SELECT z FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      "SELECT id, CASE v WHEN 'x' THEN (SELECT z FROM c WHERE c.k = a.k + 1) END FROM a ORDER BY 1",
   });
}

TYPED_TEST(BranchSubqueryQueries, ASubqueryInALaterCoalesceArgumentFailsOnlyWhereItIsReached) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT id, coalesce(k, (SELECT z FROM c)) FROM a WHERE k IS NOT NULL ORDER BY 1",
      "SELECT id, coalesce(k, (SELECT z FROM c WHERE c.k = 5)) FROM a ORDER BY 1",
      "SELECT id, coalesce(v, (SELECT CAST(m AS text) FROM b WHERE b.k = a.id - 2)) FROM a ORDER BY 1",
      "SELECT id, coalesce((SELECT z FROM c WHERE c.k = a.k AND z <> 201), (SELECT z FROM c WHERE c.k = 5)) FROM a ORDER BY 1",
      // Reached for the rows with k NULL.
      "SELECT id, coalesce(k, (SELECT z FROM c WHERE c.k = 2)) FROM a ORDER BY 1",
   });
}


// Where the CASE is evaluated over other rows than the block's own, the arguments of a set-returning call or a
// block without FROM, its conditions read the rows around it.
TYPED_TEST(BranchSubqueryQueries, ASubqueryInABranchReadingTheRowsAroundFailsOnlyWhereTheBranchIsTaken) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT id, unnest(ARRAY[CASE WHEN k = 2 THEN 0 WHEN v = 'y' THEN -1 ELSE (SELECT z FROM c WHERE c.k = a.k) END, id]) FROM a ORDER BY 1, 2",
      "SELECT id, generate_series(1, CASE WHEN v IS NULL THEN 1 WHEN k = 2 THEN 2 ELSE (SELECT count(*) FROM c WHERE c.k = a.k) END) FROM a ORDER BY 1, 2",
      "SELECT id, x FROM a, unnest(ARRAY[CASE WHEN k = 2 THEN 0 WHEN v = 'y' THEN -1 ELSE (SELECT z FROM c WHERE c.k = a.k) END]) x ORDER BY 1, 2",
      "SELECT id, (SELECT CASE WHEN a.v IS NULL THEN 0 ELSE (SELECT z FROM c WHERE c.k = a.k) END) FROM a WHERE k IS DISTINCT FROM 3 ORDER BY 1",
      "SELECT id, (SELECT CASE WHEN a.v = 'x' OR b.m > 5 THEN 0 ELSE (SELECT z FROM c WHERE c.k = b.k) END FROM b WHERE b.id = a.id + 9) FROM a ORDER BY 1",
      "SELECT k, (SELECT CASE WHEN a.k > 1 THEN count(*) ELSE (SELECT z FROM c WHERE c.k = a.k) END) FROM a GROUP BY k ORDER BY 1",
      "SELECT k, unnest(ARRAY[CASE WHEN k = 2 THEN 0 ELSE (SELECT z FROM c WHERE c.k = a.k) END]) FROM a GROUP BY k ORDER BY 1",
      // Rows that take the branch still fail.
      "SELECT id, unnest(ARRAY[CASE WHEN v = 'y' THEN -1 ELSE (SELECT z FROM c WHERE c.k = a.k) END]) FROM a ORDER BY 1, 2",
      "SELECT id, (SELECT CASE WHEN a.v = 'z' THEN 0 ELSE (SELECT z FROM c WHERE c.k = a.k) END) FROM a ORDER BY 1",
   });
}

// A subquery of one row without FROM, and a quantified one, computes its values only for the rows that take its
// branch: k = 2 is never divided by zero unless its row reaches the division.
TYPED_TEST(BranchSubqueryQueries, AOneRowSubqueryInABranchRaisesOnlyWhereTheBranchIsTaken) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT id, CASE WHEN k <> 2 THEN (SELECT 10 / (a.k - 2)) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k = 2 THEN 0 ELSE (SELECT 10 / (a.k - 2)) END FROM a ORDER BY 1",
      "SELECT id, CASE k WHEN 2 THEN 0 ELSE (SELECT 100 / (a.k - 2) + a.id) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN id > 100 THEN (SELECT 10 / (a.id - a.id)) ELSE 0 END FROM a ORDER BY 1",
      "SELECT id, coalesce(CASE WHEN k = 2 THEN 1 END, (SELECT 10 / (a.k - 2))) FROM a ORDER BY 1",
      "SELECT k, CASE WHEN k > 2 THEN (SELECT 30 / (k - 2)) END FROM a GROUP BY k ORDER BY 1",
      // So does a quantified subquery.
      "SELECT id, CASE WHEN k <> 2 THEN id IN (SELECT 10 / (a.k - 2)) END FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k = 2 THEN false ELSE 3 > ALL (SELECT 10 / (a.k - 2) FROM c WHERE c.k = a.k) END FROM a ORDER BY 1",
      // Rows that take the branch still fail.
      "SELECT id, CASE WHEN k IS NOT NULL THEN (SELECT 10 / (a.k - 2)) END FROM a ORDER BY 1",
      "SELECT id, coalesce(nullif(k, 2), (SELECT 10 / (a.k - 2))) FROM a ORDER BY 1",
      "SELECT id, CASE WHEN k IS NOT NULL THEN id IN (SELECT 10 / (a.k - 2)) END FROM a ORDER BY 1",
   });
}
// A later operand of AND or OR is read only where the ones before leave the answer open, as PostgreSQL reads them
// from left to right: k = 2 is neither divided by zero nor meets its two rows of c where an earlier operand decides.
TYPED_TEST(BranchSubqueryQueries, ASubqueryInALaterAndOrOperandFailsOnlyWhereItIsReached) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT id, k = 2 OR (SELECT z FROM c WHERE c.k = a.k) > 0 FROM a ORDER BY 1",
      "SELECT id, k <> 2 AND (SELECT z FROM c WHERE c.k = a.k) > 0 FROM a ORDER BY 1",
      "SELECT id, k = 2 OR (SELECT 10 / (a.k - 2)) > 0 FROM a ORDER BY 1",
      "SELECT id, k IS NULL OR k = 2 OR (SELECT 10 / (a.k - 2)) > 0 FROM a ORDER BY 1",
      "SELECT id, k IS NOT NULL AND k <> 2 AND (SELECT 10 / (a.k - 2)) > 0 FROM a ORDER BY 1",
      "SELECT id FROM a WHERE k = 2 OR (SELECT z FROM c WHERE c.k = a.k) > 100 ORDER BY 1",
      "SELECT id FROM a WHERE NOT (k <> 2 AND (SELECT 10 / (a.k - 2)) > 0) ORDER BY 1",
      "SELECT id FROM a WHERE v IS NOT NULL AND (k = 2 OR (SELECT 10 / (a.k - 2)) < 100) ORDER BY 1",
      "SELECT id FROM a WHERE k <> 2 AND (SELECT 10 / (a.k - 2)) < 100 ORDER BY 1",
      "SELECT id FROM a WHERE k = 2 OR EXISTS (SELECT 1 FROM c WHERE c.k = a.k AND 10 / (a.k - 2) > 0) ORDER BY 1",
      "SELECT id FROM a WHERE k = 2 OR id IN (SELECT 10 / (a.k - 2)) ORDER BY 1",
      "SELECT k FROM a GROUP BY k HAVING k = 2 OR (SELECT 10 / (a.k - 2)) > 0 ORDER BY 1",
      "SELECT id, CASE WHEN k = 1 OR (SELECT 10 / (a.k - 2)) > 0 THEN 1 END FROM a WHERE k <> 2 OR k IS NULL ORDER BY 1",
      // Where an operand before it leaves the answer open, or the subquery comes first, rows of k = 2 still fail.
      "SELECT id, k = 3 OR (SELECT 10 / (a.k - 2)) > 0 FROM a ORDER BY 1",
      "SELECT id, (SELECT 10 / (a.k - 2)) > 0 OR k = 2 FROM a ORDER BY 1",
      "SELECT id, k <> 3 AND (SELECT z FROM c WHERE c.k = a.k) > 0 FROM a ORDER BY 1",
   });
}
}
}
