// Recursive queries whose steps join a grouping or read an aggregating subquery, with materialized results kept
// for reuse between the steps, interpreted, as machine code and with spooling operators, against PostgreSQL 15.
// What a step's join builds filters or feeds its right side (early probes, the domain of a correlated subquery's
// outer values), so those groupings are rebuilt in every step although their results could otherwise be reused.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE v (k integer, x integer, s text)",
   "INSERT INTO v VALUES (1, 10, 'a'), (1, 11, NULL), (1, 12, 'ccc'), (2, 20, 'dd'), (NULL, 30, 'e'), (3, NULL, 'f'), (3, 31, NULL)",
};

const std::vector<std::string> steps = {
   // An uncorrelated grouping joined to the working rows.
   "WITH RECURSIVE r(n, c) AS (SELECT 1, 0::bigint UNION ALL SELECT r.n + 1, g.c FROM r JOIN (SELECT k, count(*) c FROM v GROUP BY k) g "
   "ON g.k = r.n WHERE n < 5) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, a) AS (SELECT 1, ARRAY[0] UNION ALL SELECT r.n + 1, g.a FROM r JOIN (SELECT k, array_agg(x ORDER BY x) a FROM v "
   "GROUP BY k) g ON g.k = r.n WHERE n < 5) SELECT * FROM r ORDER BY 1",
   // Correlated with the working rows.
   "WITH RECURSIVE r(n, c) AS (SELECT 1, 0::bigint UNION ALL SELECT n + 1, (SELECT count(*) FROM v WHERE x > r.n * 5) FROM r WHERE n < 5) "
   "SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, c) AS (SELECT 1, 0::bigint UNION ALL SELECT n + 1, (SELECT max(x) FROM v WHERE x < 40 - r.n * 5) FROM r WHERE n < 5) "
   "SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, a) AS (SELECT 1, (SELECT array_agg(x ORDER BY x) FROM v) UNION ALL "
   "SELECT n + 1, (SELECT array_agg(x ORDER BY x) FROM v WHERE x > r.n * 5) FROM r WHERE n < 5) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, p) AS (SELECT 1, 0::float8 UNION ALL "
   "SELECT n + 1, (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY x) FROM v WHERE x > r.n * 5) FROM r WHERE n < 5) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, c) AS (SELECT 1, 0::bigint UNION ALL SELECT r.n + 1, g.c FROM r LEFT JOIN LATERAL "
   "(SELECT count(*) c FROM v WHERE x > r.n * 5) g ON true WHERE n < 5) SELECT * FROM r ORDER BY 1",
   // Steps that do not read the working rows' values reuse the same result in every step.
   "WITH RECURSIVE r(n, c) AS (SELECT 1, 0::bigint UNION ALL SELECT n + 1, (SELECT count(*) FROM v WHERE x > 15) FROM r WHERE n < 4) "
   "SELECT * FROM r ORDER BY 1",
};

enum class Mode { Interpreted, MachineCode, Spooled };

std::vector<std::string> argumentsOf(Mode mode) {
   std::vector<std::string> arguments = {"--materializing-operator-reuse-results=true"};
   if (mode == Mode::MachineCode) arguments.push_back("--initial-compilation-mode=o");
   if (mode == Mode::Spooled) {
      arguments.push_back("--default-use-spooling-operators=true");
      arguments.push_back("--spooling-operator-default-memory=32768");
   }
   return arguments;
}

template <Mode mode>
class ReusedResultRecursiveSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, argumentsOf(mode)); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using ReusedResultRecursiveQueries = ReusedResultRecursiveSuite<Mode::Interpreted>;
using MachineCodeReusedResultRecursiveQueries = ReusedResultRecursiveSuite<Mode::MachineCode>;
using SpooledReusedResultRecursiveQueries = ReusedResultRecursiveSuite<Mode::Spooled>;

TEST_F(ReusedResultRecursiveQueries, EveryStepRebuildsWhatDependsOnItsRows) { servers->expectSameAnswers(steps); }
TEST_F(MachineCodeReusedResultRecursiveQueries, EveryStepRebuildsWhatDependsOnItsRows) { servers->expectSameAnswers(steps); }
TEST_F(SpooledReusedResultRecursiveQueries, EveryStepRebuildsWhatDependsOnItsRows) { servers->expectSameAnswers(steps); }

}
}
