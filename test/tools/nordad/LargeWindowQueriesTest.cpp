// Window functions over inputs large enough for the workers to share them, on nordad against PostgreSQL 15: one
// partition of 1.1 million rows (which several workers walk at once), two partitions of 550000 rows, thousands of
// small partitions, and an ordering key with ties for the functions that treat peers alike; running, sliding and
// peer frames, ranks, row shifts and frame values, alone and several over one window. Each answer folds every row's
// result into a few sums, so that a wrong row shows.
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

// Several functions over one window: those before the last store their results with the rows, on the input's
// workers when it was scanned in parallel, folding their frames into records of their own (running frames carried
// from range to range of one worker, sliding ones, exclusions, RANGE offsets, strings beyond the inline form, NULL
// arguments), beside ranks and values read from other rows; the last one is walked after them.
TEST_F(LargeWindowQueries, FunctionsBeforeTheLastAnswerAsOverSmallInputs) {
   const std::vector<std::string> uniqueOrders = {"ORDER BY k", "PARTITION BY k % 2 ORDER BY k", "PARTITION BY p ORDER BY t"};
   const std::vector<std::string> tiedOrder = {"ORDER BY t"};
   struct Case {
      const char *first, *second, *last;
      const std::vector<std::string>& windows;
   };
   const Case cases[] = {
      {"sum(nullif(v, 3)) OVER (%w ROWS BETWEEN 5 PRECEDING AND 1 PRECEDING)", "count(nullif(v, 3)) OVER (%w ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)",
       "row_number() OVER (%w)", uniqueOrders},
      {"min(k) OVER (%w ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING EXCLUDE CURRENT ROW)", "sum(v) OVER (%w RANGE BETWEEN 10 PRECEDING AND 5 FOLLOWING)",
       "lag(k, 2, -1) OVER (%w)", uniqueOrders},
      {"substr(max('a text longer than the inline form ' || (k % 1000 + 1000)) OVER (%w ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE TIES), 36)::int",
       "sum(v) OVER (%w ROWS BETWEEN 4 PRECEDING AND 3 FOLLOWING EXCLUDE GROUP)", "sum(v) OVER (%w)", uniqueOrders},
      {"dense_rank() OVER (%w)", "nth_value(k, 3) OVER (%w ROWS BETWEEN 5 PRECEDING AND CURRENT ROW)", "first_value(k) OVER (%w)", uniqueOrders},
      // Peers are treated alike, so ties leave the answers fixed.
      {"sum(nullif(v, 3)) OVER (%w RANGE BETWEEN 2 PRECEDING AND 1 FOLLOWING EXCLUDE GROUP)",
       "count(*) OVER (%w RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)", "rank() OVER (%w)", tiedOrder},
   };
   auto withWindow = [](std::string call, const std::string& window) {
      for (size_t at; (at = call.find("%w")) != std::string::npos;) call.replace(at, 2, window);
      return call;
   };
   std::vector<std::string> queries;
   for (const Case& c : cases)
      for (const std::string& window : c.windows)
         queries.push_back("SELECT count(*), count(a), sum(a::numeric), sum(b::numeric), sum(r::numeric), sum((a::bigint % 1000) * (k % 1000))::numeric, "
                           "sum((b::bigint % 1000) * (k % 997))::numeric, min(a), max(b) FROM (SELECT k, " +
                           withWindow(c.first, window) + " AS a, " + withWindow(c.second, window) + " AS b, " + withWindow(c.last, window) +
                           " AS r FROM huge) q");
   servers->expectSameAnswers(queries);
}

}
}
