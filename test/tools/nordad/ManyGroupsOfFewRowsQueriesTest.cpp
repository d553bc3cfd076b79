// Groupings of few rows into many groups, whose output pipeline runs on the workers: a HAVING against a scalar
// subquery over the same rows, ORDER BY and LIMIT above the groups, a join and a window over them, string keys and
// DISTINCT aggregates, on nordad against PostgreSQL 15, on the VM and as machine code.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace server::test {
namespace {

// 60000 offers of 30000 parts (two suppliers each, of 1000), their costs and quantities; 20 regions of the
// suppliers, of which region 3 is left out by the joins below.
const std::vector<std::string> schema = {
   "CREATE TABLE offer (part integer NOT NULL, supplier integer NOT NULL, quantity integer NOT NULL, cost numeric(15,2) NOT NULL, "
   "label text)",
   "INSERT INTO offer SELECT i % 30000, (i * 7) % 1000, i % 9973 + 1, ((i * 37) % 100000) / 100.0, "
   "CASE WHEN i % 11 = 0 THEN NULL ELSE 'label of part ' || (i % 30000) END FROM generate_series(0, 59999) i",
   "CREATE TABLE supplier (id integer NOT NULL, region integer NOT NULL)",
   "INSERT INTO supplier SELECT i, i % 20 FROM generate_series(0, 999) i",
};

template <class Suite>
class ManyGroupsServers : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Suite::settings()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }
   inline static std::unique_ptr<DifferentialServers> servers;
};

struct ManyGroupsOfFewRowsQueries : ManyGroupsServers<ManyGroupsOfFewRowsQueries> {
   static std::vector<std::string> settings() { return {}; }
};

struct MachineCodeManyGroupsOfFewRowsQueries : ManyGroupsServers<MachineCodeManyGroupsOfFewRowsQueries> {
   static std::vector<std::string> settings() { return {"--initial-compilation-mode=o"}; }
};

const std::vector<std::string> queries = {
   "SELECT part, sum(cost * quantity) AS value FROM offer, supplier WHERE supplier = id AND region <> 3 GROUP BY part "
   "HAVING sum(cost * quantity) > (SELECT sum(cost * quantity) * 0.00005 FROM offer, supplier WHERE supplier = id AND region <> 3) "
   "ORDER BY value DESC, part",
   "SELECT part, count(*), min(supplier), max(cost) FROM offer GROUP BY part ORDER BY part",
   "SELECT part, sum(quantity) AS total FROM offer GROUP BY part ORDER BY total DESC, part LIMIT 25",
   "SELECT label, count(DISTINCT supplier), avg(quantity) FROM offer GROUP BY label ORDER BY label NULLS FIRST",
   "SELECT g.part, g.total, s.region FROM (SELECT part, sum(quantity) AS total, min(supplier) AS first FROM offer GROUP BY part) g "
   "JOIN supplier s ON s.id = g.first WHERE s.region IN (1, 2) ORDER BY g.part",
   "SELECT part, total, rank() OVER (ORDER BY total DESC, part) FROM (SELECT part, sum(quantity) AS total FROM offer GROUP BY part) g "
   "ORDER BY 3 LIMIT 40",
   "SELECT count(*), max(n), min(part) FROM (SELECT part, count(*) AS n FROM offer GROUP BY part HAVING count(*) = 2) g",
};

// The grouping of the first query: few enough rows that their count alone would leave its output serial, and more
// groups than a piece of its partitions.
TEST_F(ManyGroupsOfFewRowsQueries, TheGroupingEstimatesFewRowsAndManyGroups) {
   norda::tpch::Outcome plan = servers->runOnNordad("EXPLAIN (TERSE) SELECT part, sum(quantity) FROM offer GROUP BY part");
   ASSERT_FALSE(plan.error) << plan.error->describe();
   std::string text;
   for (const auto& row : plan.result->rows) text += row[0].value_or("");
   std::smatch grouping;
   ASSERT_TRUE(std::regex_search(text, grouping, std::regex(R"("operator":"groupby","operatorId":[0-9]+,"cardinality":([0-9.e+]+))"))) << text;
   EXPECT_GT(std::stod(grouping[1]), 20000.0) << text;
   EXPECT_LE(std::stod(grouping[1]), 100000.0) << text;
}

TEST_F(ManyGroupsOfFewRowsQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

TEST_F(MachineCodeManyGroupsOfFewRowsQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

}
}
