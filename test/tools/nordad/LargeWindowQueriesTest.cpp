// Window functions over inputs large enough for the workers to share them, on nordad against PostgreSQL 15: one
// partition of 1.1 million rows (which several workers walk at once), two partitions of 550000 rows, thousands of
// small partitions, and an ordering key with ties for the functions that treat peers alike; running, sliding and
// peer frames, ranks, row shifts and frame values (their bounds carried from row to row by each worker), alone and
// several over one window; DISTINCT aggregates, which
// PostgreSQL refuses, against its counts of each value in the frame. Each answer folds every row's result into a few
// sums, so that a wrong row shows.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// k is unique; t has ties of five; p makes 3000 partitions of about 367 rows, in which t is unique; v repeats.
const std::vector<std::string> schema = {
   "CREATE TABLE huge AS SELECT i AS k, i % 7 AS v, i / 5 AS t, i % 3000 AS p FROM generate_series(1, 1100000) i",
};

class LargeWindowQueries : public testing::Test {
   protected:
   // DISTINCT over a window is experimental.
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, std::vector<std::string>{"--allow-experimental", "--experimental-holistic-aggregates=true"}); }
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
      {"nth_value(k, 3) OVER (%w ROWS BETWEEN 5 PRECEDING AND 2 FOLLOWING EXCLUDE CURRENT ROW)", uniqueOrders},
      {"last_value(v) OVER (%w RANGE BETWEEN 4 PRECEDING AND 3 FOLLOWING)", uniqueOrders},
      // Peers are treated alike, so ties leave the answers fixed.
      {"count(*) OVER (%w RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)", withTies},
      {"last_value(t) OVER (%w)", withTies},
      {"nth_value(t, 7) OVER (%w RANGE BETWEEN 3 PRECEDING AND 2 FOLLOWING EXCLUDE TIES)", withTies},
      {"rank() OVER (%w)", withTies},
      {"dense_rank() OVER (%w)", withTies},
      {"(percent_rank() OVER (%w) * 1000000000)::bigint", withTies},
      {"(cume_dist() OVER (%w) * 1000000000)::bigint", withTies},
      {"ntile(7) OVER (%w)", uniqueOrders},
   };
   std::vector<std::pair<std::string, std::string>> queries;
   for (const Case& c : cases)
      for (const std::string& window : c.windows) {
         std::string call = c.function;
         call.replace(call.find("%w"), 2, window);
         const std::string query =
            "SELECT count(*), sum(r::numeric), sum((r::bigint % 1000) * (k % 1000))::numeric, min(r), max(r) FROM (SELECT k, " + call + " AS r FROM huge) q";
         queries.emplace_back(query, query);
      }
   servers->expectIndependentAnswersAs(queries);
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
   std::vector<std::pair<std::string, std::string>> queries;
   for (const Case& c : cases)
      for (const std::string& window : c.windows) {
         const std::string query =
            "SELECT count(*), count(a), sum(a::numeric), sum(b::numeric), sum(r::numeric), sum((a::bigint % 1000) * (k % 1000))::numeric, "
            "sum((b::bigint % 1000) * (k % 997))::numeric, min(a), max(b) FROM (SELECT k, " +
            withWindow(c.first, window) + " AS a, " + withWindow(c.second, window) + " AS b, " + withWindow(c.last, window) + " AS r FROM huge) q";
         queries.emplace_back(query, query);
      }
   servers->expectIndependentAnswersAs(queries);
}

// The last value ignoring NULLs carried from row to row, where several workers walk one partition from anywhere in it
// and NULLs run long. Every value grows with the window's order, so PostgreSQL's maximum of the frame is its last
// non-NULL value.
TEST_F(LargeWindowQueries, LastValuesIgnoringNullsAnswerAsTheFramesLastValue) {
   struct Case {
      const char* value;
      const char* frame;
   };
   const Case cases[] = {
      {"CASE WHEN k % 50000 = 0 THEN k END", "ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW"},
      {"CASE WHEN k % 5 = 0 THEN k END", "ROWS BETWEEN 6 PRECEDING AND 1 FOLLOWING"},
      {"CASE WHEN v = 3 THEN k END", "RANGE BETWEEN 12 PRECEDING AND 2 PRECEDING"},
   };
   std::vector<std::pair<std::string, std::string>> queries;
   for (const Case& c : cases)
      for (const char* window : {"ORDER BY k", "PARTITION BY k % 2 ORDER BY k", "PARTITION BY p ORDER BY t"}) {
         const std::string over = std::string(" OVER (") + window + " " + c.frame + ")";
         const std::string fold = "SELECT count(*), count(r), sum(r::numeric), sum((r % 1000) * (k % 1000))::numeric FROM (SELECT k, ";
         queries.emplace_back(fold + "last_value(" + c.value + ") IGNORE NULLS" + over + " AS r FROM huge) q",
                              fold + "max(" + c.value + ")" + over + " AS r FROM huge) q");
      }
   servers->expectIndependentAnswersAs(queries);
}

// The functions that rank a frame's rows by an ordering of their own, where several workers walk one partition from
// anywhere in it, each finding the first frame of its rows afresh: ROWS and RANGE offsets, exclusions, a peer frame.
// v takes the values 0 to 6, so that in PostgreSQL's words the frame's rows before the current row by v (not after
// it) are the frame's counts of each smaller (not larger) value.
TEST_F(LargeWindowQueries, FramesRankedByTheirOwnOrderingAnswerAsCountsOfEachValue) {
   const char* frames[] = {"ROWS BETWEEN 3 PRECEDING AND 2 FOLLOWING", "ROWS BETWEEN 6 PRECEDING AND 1 PRECEDING",
                           "ROWS BETWEEN 4 PRECEDING AND 4 FOLLOWING EXCLUDE CURRENT ROW", "RANGE BETWEEN 12 PRECEDING AND 3 FOLLOWING EXCLUDE GROUP",
                           "RANGE BETWEEN 2 PRECEDING AND 1 FOLLOWING EXCLUDE TIES"};
   // The frame's rows of v against the current row's by comparison (< or <=), summed over the values of v.
   auto counted = [](const std::string& comparison, const std::string& over) {
      std::string sum = "0";
      for (int x = 0; x < 7; ++x)
         sum += " + CASE WHEN " + std::to_string(x) + " " + comparison + " v THEN count(*) FILTER (WHERE v = " + std::to_string(x) + ") " + over + " ELSE 0 END";
      return "(" + sum + ")";
   };
   std::vector<std::pair<std::string, std::string>> queries;
   for (const char* window : {"ORDER BY k", "PARTITION BY p ORDER BY t", "ORDER BY t"})
      for (const char* frame : frames) {
         // Over the ties of t only RANGE frames are fixed.
         if (std::string(window) == "ORDER BY t" && std::string(frame).starts_with("ROWS")) continue;
         const std::string over = std::string("OVER (") + window + " " + frame + ")";
         const std::string fold = "SELECT count(*), count(r), sum(r::numeric), sum((r % 1000) * (k % 1000))::numeric, count(c), sum(c::numeric) FROM (SELECT k, ";
         queries.emplace_back(fold + "holistic_rank(ORDER BY v) " + over + " AS r, holistic_modified_rank(ORDER BY v DESC) " + over + " AS c FROM huge) q",
                              fold + "CASE WHEN count(*) " + over + " > 0 THEN 1 + " + counted("<", over) + " END AS r, CASE WHEN count(*) " + over +
                                 " > 0 THEN " + counted(">=", over) + " END AS c FROM huge) q");
      }
   servers->expectIndependentAnswersAs(queries);
}

// DISTINCT aggregates walked by several workers, each with tables of its own: the counting table of a lone
// COUNT(DISTINCT) (sliding, running and RANGE frames; a worker's next rows may lie anywhere), the refold of each
// frame (beside a second DISTINCT aggregate, with exclusions), as the last function and before another. In
// PostgreSQL's words the distinct values of nullif(v, 3) (0 to 6 but 3, NULL for 3) are those counted in the frame.
TEST_F(LargeWindowQueries, DistinctAggregatesAnswerAsCountsOfEachValue) {
   const std::vector<std::string> uniqueOrders = {"ORDER BY k", "PARTITION BY k % 2 ORDER BY k", "PARTITION BY p ORDER BY t"};
   // Peers of five rows, and of two in each of the small partitions.
   const std::vector<std::string> tiedOrders = {"ORDER BY t", "PARTITION BY p ORDER BY k / 6000"};
   // {count}, {sum}: count(DISTINCT) and sum(DISTINCT) over the frame; %w the window.
   struct Case {
      const char* call;
      const std::vector<std::string>& windows;
   };
   const Case cases[] = {
      {"{count}(%w ROWS BETWEEN 3 PRECEDING AND 2 FOLLOWING)", uniqueOrders},
      {"{count}(%w ROWS UNBOUNDED PRECEDING)", uniqueOrders},
      {"{count}(%w RANGE BETWEEN 10 PRECEDING AND 5 FOLLOWING)", tiedOrders},
      {"{sum}(%w ROWS BETWEEN 5 PRECEDING AND 5 FOLLOWING EXCLUDE CURRENT ROW) + 100 * {count}(%w ROWS BETWEEN 5 PRECEDING AND 5 FOLLOWING EXCLUDE "
       "CURRENT ROW)",
       uniqueOrders},
      {"3000000 * {count}(%w RANGE BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE TIES) + rank() OVER (%w)", tiedOrders},
      {"{sum}(%w RANGE BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE GROUP) + 100 * sum(v) OVER (%w RANGE BETWEEN 2 PRECEDING AND CURRENT ROW)",
       tiedOrders},
   };
   // Each placeholder and the frame in parentheses behind it as nordad's aggregate, or as PostgreSQL's count of the
   // frame's rows of each value, weighted by the value for a sum; either gives 0 over an empty frame.
   auto spelled = [](std::string call, const std::string& window, bool postgres) {
      for (size_t at; (at = call.find("%w")) != std::string::npos;) call.replace(at, 2, window);
      for (const bool sum : {false, true}) {
         const std::string placeholder = sum ? "{sum}" : "{count}";
         for (size_t at; (at = call.find(placeholder)) != std::string::npos;) {
            const size_t open = at + placeholder.size(), close = call.find(')', open);
            const std::string over = " OVER (" + call.substr(open + 1, close - open - 1) + ")";
            std::string by = sum ? "coalesce(sum(DISTINCT nullif(v, 3))" + over + ", 0)" : "count(DISTINCT nullif(v, 3))" + over;
            if (postgres) {
               by.clear();
               for (int x : {0, 1, 2, 4, 5, 6})
                  by += std::string(by.empty() ? "(" : " + ") + (sum ? std::to_string(x) + " * " : "") + "(count(CASE WHEN v = " + std::to_string(x) +
                        " THEN 1 END)" + over + " > 0)::int";
               by += ")";
            }
            call.replace(at, close + 1 - at, by);
         }
      }
      return "SELECT count(*), sum(r::numeric), sum((r::bigint % 100000) * (k % 997))::numeric, min(r::bigint), max(r::bigint) FROM (SELECT k, " + call +
             " AS r FROM huge) q";
   };
   std::vector<std::pair<std::string, std::string>> queries;
   for (const Case& c : cases)
      for (const std::string& window : c.windows) queries.emplace_back(spelled(c.call, window, false), spelled(c.call, window, true));
   servers->expectIndependentAnswersAs(queries);
}

}
}
