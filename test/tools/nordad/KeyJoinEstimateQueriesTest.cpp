// A join of a key with a column that refers to it is estimated at the referring rows, however many distinct values
// the referring column's sample suggests; a grouping with a distinct count over such a join, large enough that its
// output runs on the workers, answers as PostgreSQL 15, on the VM and as machine code.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace server::test {
namespace {

// 30000 parts of 20 brands, 10 sizes and 100 kinds; each part has 8 suppliers among 5000, and every 500th supplier
// is excluded. The referring column's sample of 5000 of its 240000 rows sees most part numbers once.
const std::vector<std::string> schema = {
   "CREATE TABLE part (id integer NOT NULL, brand text NOT NULL, size integer NOT NULL, kind integer NOT NULL)",
   "INSERT INTO part SELECT i, 'brand ' || (i % 20), i % 10, (i / 200) % 100 FROM generate_series(1, 30000) i",
   "CREATE TABLE offer (part_id integer NOT NULL, supplier integer NOT NULL)",
   "INSERT INTO offer SELECT i % 30000 + 1, (i * 7 + i / 30000) % 5000 FROM generate_series(0, 239999) i",
   "CREATE TABLE excluded (supplier integer NOT NULL)",
   "INSERT INTO excluded SELECT i * 500 FROM generate_series(0, 9) i",
};

template <class Suite>
class KeyJoinServers : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, Suite::settings());
      if (servers->failure().empty()) key = servers->runOnNordad("ALTER TABLE part ADD ASSUMED PRIMARY KEY (id)");
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override {
      ASSERT_EQ(servers->failure(), "");
      ASSERT_FALSE(key.error) << key.error->describe();
   }
   inline static std::unique_ptr<DifferentialServers> servers;
   inline static norda::tpch::Outcome key;
};

struct KeyJoinEstimateQueries : KeyJoinServers<KeyJoinEstimateQueries> {
   static std::vector<std::string> settings() { return {}; }
};

struct MachineCodeKeyJoinEstimateQueries : KeyJoinServers<MachineCodeKeyJoinEstimateQueries> {
   static std::vector<std::string> settings() { return {"--initial-compilation-mode=o"}; }
};

const std::vector<std::string> queries = {
   "SELECT brand, size, kind, count(DISTINCT supplier) AS suppliers FROM part, offer WHERE id = part_id AND brand <> 'brand 7' "
   "AND size IN (1, 2, 3, 5, 8, 9) AND supplier NOT IN (SELECT supplier FROM excluded) GROUP BY brand, size, kind "
   "ORDER BY suppliers DESC, brand, size, kind",
   "SELECT kind, count(DISTINCT supplier), count(*), min(brand) FROM part JOIN offer ON id = part_id GROUP BY kind ORDER BY kind",
   "SELECT count(*) FROM (SELECT DISTINCT size, supplier FROM part JOIN offer ON id = part_id) d",
};

TEST_F(KeyJoinEstimateQueries, JoinOfAKeyIsEstimatedAtTheReferringRows) {
   norda::tpch::Outcome plan = servers->runOnNordad("EXPLAIN (TERSE) SELECT kind, supplier FROM part JOIN offer ON id = part_id");
   ASSERT_FALSE(plan.error) << plan.error->describe();
   std::string text;
   for (const auto& row : plan.result->rows) text += row[0].value_or("");
   std::smatch join;
   ASSERT_TRUE(std::regex_search(text, join, std::regex(R"("operator":"join","operatorId":[0-9]+,"cardinality":([0-9.e+]+))"))) << text;
   EXPECT_EQ(join[1], "240000") << text;
}

TEST_F(KeyJoinEstimateQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

TEST_F(MachineCodeKeyJoinEstimateQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

}
}
