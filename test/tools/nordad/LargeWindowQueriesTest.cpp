// Window functions over inputs large enough for the workers to share them, on nordad against PostgreSQL 15: one
// partition of 1.1 million rows (which several workers walk at once), two partitions of 550000 rows, thousands of
// small partitions, and an ordering key with ties for the functions that treat peers alike; running, sliding and
// peer frames, ranks, row shifts and frame values. Each answer folds every row's result into a few sums, so that a
// wrong row shows.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// k is unique; t has ties of five; p makes 3000 partitions of about 367 rows, in which t is unique; v repeats.
const std::vector<std::string> schema = {
   "CREATE TABLE huge AS SELECT i AS k, i % 7 AS v, i / 5 AS t, i % 3000 AS p FROM generate_series(1, 1100000) i",
};

class LargeWindowQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> LargeWindowQueries::servers;

TEST_F(LargeWindowQueries, EveryRowAnswersAsOverSmallInputs) {
   // One partition, two large ones, many small ones; the orderings are unique, so that rows are placed alike.
   const std::vector<std::string> uniqueOrders = {"ORDER BY k", "PARTITION BY k % 2 ORDER BY k", "PARTITION BY p ORDER BY t"};
   std::vector<std::string> withTies = uniqueOrders;
   withTies.push_back("ORDER BY t");
   struct Case {
      const char* function;
      const std::vector<std::string>& windows;
   };
   const Case cases[] = {
      {"sum(v) OVER (%w ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)", uniqueOrders},
      {"sum(v) OVER (%w ROWS BETWEEN 3 PRECEDING AND 2 FOLLOWING)", uniqueOrders},
      {"row_number() OVER (%w)", uniqueOrders},
      {"lag(v, 3, -1) OVER (%w)", uniqueOrders},
      {"first_value(k) OVER (%w ROWS BETWEEN 10 PRECEDING AND CURRENT ROW)", uniqueOrders},
      // Peers are treated alike, so ties leave the answers fixed.
      {"count(*) OVER (%w RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)", withTies},
      {"rank() OVER (%w)", withTies},
      {"dense_rank() OVER (%w)", withTies},
   };
   std::vector<std::string> queries;
   for (const Case& c : cases)
      for (const std::string& window : c.windows) {
         std::string call = c.function;
         call.replace(call.find("%w"), 2, window);
         queries.push_back("SELECT count(*), sum(r::numeric), sum((r::bigint % 1000) * (k % 1000))::numeric, min(r), max(r) FROM (SELECT k, " + call +
                           " AS r FROM huge) q");
      }
   servers->expectSameAnswers(queries);
}

}
}
