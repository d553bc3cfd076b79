// FULL joins on conditions that cannot be hashed as a whole (a disjunction of equalities, a band, an inequality, a
// pair of IS NULL tests), on the VM, as machine code and with spooling operators on a small memory budget: nordad
// answers them where PostgreSQL 15 refuses them with 0A000, and its rows are those PostgreSQL gives for the same join
// written as a left join plus the right rows that no left row matches. A disjunction whose branches share an
// equality of the two sides, written in either order, is joined by hash on that equality.
#include "DifferentialServers.hpp"
#include "GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// l: 4000 rows, k NULL for every 13th row and repeated four times, x and y spread; r: 3000 rows, k NULL for every
// 7th row, a few keys far outside l's.
const std::vector<std::string> schema = {
   "CREATE TABLE l (id integer NOT NULL, k integer, x integer, y integer, q integer NOT NULL)",
   "INSERT INTO l SELECT i, CASE WHEN i % 13 = 0 THEN NULL ELSE i % 1000 END, (i * 31) % 3001, "
   "CASE WHEN i % 9 = 0 THEN NULL ELSE (i * 17) % 4001 END, i % 11 FROM generate_series(1, 4000) i",
   "CREATE TABLE r (id integer NOT NULL, k integer, x integer, y integer, p integer NOT NULL)",
   "INSERT INTO r SELECT i, CASE WHEN i % 7 = 0 THEN NULL WHEN i % 50 = 1 THEN i + 100000 ELSE (i * 3) % 1200 END, "
   "(i * 13) % 3001, (i * 7) % 4001, i % 7 FROM generate_series(1, 3000) i",
};

template <class Code>
class FullJoinConditionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode, SpooledMachineCode>;
TYPED_TEST_SUITE(FullJoinConditionQueries, CodeKinds);

const std::string summary = "count(*), sum(a.id), sum(b.id), count(a.id), count(b.id), sum(a.k), sum(b.k)";

// The full join of l and r on the condition, and the same rows as PostgreSQL computes them without a full join.
std::pair<std::string, std::string> fullJoinAndEquivalent(const std::string& condition) {
   return {"SELECT " + summary + " FROM l a FULL JOIN r b ON " + condition,
           "SELECT count(*), sum(aid), sum(bid), count(aid), count(bid), sum(ak), sum(bk) FROM (SELECT a.id AS aid, a.k AS ak, "
           "b.id AS bid, b.k AS bk FROM l a LEFT JOIN r b ON " + condition + " UNION ALL SELECT NULL, NULL, b.id, b.k FROM r b "
           "WHERE NOT EXISTS (SELECT 1 FROM l a WHERE " + condition + ")) u"};
}

TYPED_TEST(FullJoinConditionQueries, ConditionsPostgresCannotHashAnswerAsTheirEquivalent) {
   std::vector<std::pair<std::string, std::string>> cases;
   for (const char* condition : {
           "a.x = b.x OR a.y = b.y",
           "a.k = b.k OR a.id = b.p",
           "a.k = b.k OR (a.k IS NULL AND b.k IS NULL)",
           "a.k BETWEEN b.k AND b.k + 2 OR a.y = b.id",
           "a.k < b.k AND a.k + 3 > b.k AND a.q = 1",
           "a.y <> b.y AND b.id = 3",
        })
      cases.push_back(fullJoinAndEquivalent(condition));
   this->servers->expectAnswersAs(cases);
}

// PostgreSQL finds no common equality when the branches write it in different orders and refuses the join; the
// factored condition it accepts gives the same rows, and nordad joins by hash on the shared equality.
TYPED_TEST(FullJoinConditionQueries, DisjunctionsSharingAnEqualityAreHashedOnIt) {
   const std::string query = "SELECT " + summary +
                             " FROM l a FULL JOIN r b ON (a.k = b.k AND a.q = 1) OR (b.k = a.k AND (b.p = 2 OR a.y IS NULL))";
   this->servers->expectAnswersAs({
      {query, "SELECT " + summary + " FROM l a FULL JOIN r b ON a.k = b.k AND (a.q = 1 OR b.p = 2 OR a.y IS NULL)"},
   });
   norda::tpch::Outcome plan = this->servers->runOnNordad("EXPLAIN " + query);
   ASSERT_FALSE(plan.error) << plan.error->describe();
   std::string text;
   for (const auto& row : plan.result->rows) text += row[0].value_or("") + "\n";
   EXPECT_NE(text.find("fullouterjoin"), std::string::npos) << text;
   EXPECT_NE(text.find("hash"), std::string::npos) << text;
}

}
}
