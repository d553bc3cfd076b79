// Several window functions over one sorted input against PostgreSQL 15: functions of the same window computed by
// one window operator, windows that differ in ordering or frame, partition values in another order, results of
// strings and aggregates kept from an earlier function, groupings over windows partitioned by the grouping keys
// (folded into the window, or not for a RANK or a DISTINCT aggregate), percentiles and modes of several orderings,
// NULLs and empty inputs, on the VM and as machine code; the same answers with the combination of window operators
// turned off, and the plans that show one window operator where the functions combine.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// id is unique, so that orderings ending in it leave no ties; g partitions, with a NULL partition; a has ties and
// NULLs; s has strings beyond the inline form; e is empty.
const std::vector<std::string> combinedSchema = {
   "CREATE TABLE w (id integer, g integer, a integer, s text, d double precision)",
   "INSERT INTO w VALUES (1, 1, 10, 'x', 1.5), (2, 1, 20, 'a string beyond the inline form', 2.5), (3, 1, 20, 'y', NULL), "
   "(4, 1, NULL, NULL, 4.0), (5, 2, 5, 'z', 0.5), (6, 2, 5, 'x', 1.0), (7, 2, 7, NULL, NULL), (8, NULL, 1, 'n', 8.0), "
   "(9, NULL, NULL, 'another string beyond the inline form', 9.5), (10, 3, 100, 'only', 10.0), (11, 4, NULL, NULL, NULL)",
   "CREATE TABLE e (id integer, g integer, a integer, s text)",
   // Enough rows for several workers to walk the window's partitions; o's partitions hold the runs of the modes.
   "CREATE TABLE big AS SELECT i AS k, i % 7 AS v FROM generate_series(1, 150000) i",
   "CREATE TABLE o (g integer, x integer)",
   "INSERT INTO o VALUES (1, 1), (1, 2), (1, 3), (1, 4), (2, 3), (2, 1), (2, 3), (2, 1), (3, 1), (3, 2), (3, 2), (3, 3), (3, 3), (3, 3), "
   "(4, NULL), (4, NULL), (4, 5), (5, NULL), (5, NULL), (6, 7)",
};

const std::vector<std::string> combinedQueries = {
   // One window, many functions.
   "SELECT id, row_number() OVER v, rank() OVER v, dense_rank() OVER v, sum(a) OVER v, lag(s) OVER v, lead(a, 2, -1) OVER v, first_value(s) OVER v, "
   "count(*) OVER v FROM w WINDOW v AS (PARTITION BY g ORDER BY a, id) ORDER BY id",
   "SELECT id, percent_rank() OVER v, cume_dist() OVER v, ntile(2) OVER v, max(s) OVER v, avg(d) OVER v FROM w WINDOW v AS (PARTITION BY g ORDER BY a) "
   "ORDER BY id",
   // The ranking functions over partitions with ties, walked by several workers; sums that ties leave fixed.
   "SELECT v, count(*), sum(r), sum(d), sum(m), sum(n), sum(c), sum(p) FROM (SELECT v, rank() OVER u AS r, dense_rank() OVER u AS d, "
   "row_number() OVER u AS m, ntile(7) OVER u AS n, (cume_dist() OVER u * 1000000000)::bigint AS c, "
   "(percent_rank() OVER u * 1000000000)::bigint AS p FROM big WINDOW u AS (PARTITION BY v ORDER BY k / 10)) q GROUP BY v ORDER BY v",
   // Frames of the same ordering, strings from an earlier function among them.
   "SELECT id, sum(a) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING), "
   "min(s) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE CURRENT ROW), "
   "max(s) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW), "
   "last_value(s) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING) FROM w ORDER BY id",
   "SELECT id, sum(a) OVER (PARTITION BY g ORDER BY a RANGE BETWEEN 5 PRECEDING AND 5 FOLLOWING), "
   "min(id) OVER (PARTITION BY g ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES), "
   "nth_value(a, 2) OVER (PARTITION BY g ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) FROM w ORDER BY id",
   // Windows that differ, and partition values in the other order.
   "SELECT id, sum(a) OVER (PARTITION BY g), count(*) OVER (ORDER BY id), rank() OVER (PARTITION BY g ORDER BY s), "
   "max(d) OVER (PARTITION BY g ORDER BY id ROWS 1 PRECEDING) FROM w ORDER BY id",
   "SELECT id, sum(id) OVER (PARTITION BY g, a), count(*) OVER (PARTITION BY a, g), row_number() OVER (PARTITION BY g ORDER BY id) FROM w ORDER BY id",
   // A function over another's result stays above it.
   "SELECT id, r, sum(r) OVER (PARTITION BY g ORDER BY id) FROM (SELECT id, g, rank() OVER (PARTITION BY g ORDER BY a) AS r FROM w) q ORDER BY id",
   // Groupings over windows partitioned by their keys.
   "SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY a), sum(a), count(*), max(s) FROM w GROUP BY g ORDER BY g",
   "SELECT g, percentile_cont(0.5) WITHIN GROUP (ORDER BY a), percentile_disc(0.5) WITHIN GROUP (ORDER BY a), "
   "percentile_cont(0.25) WITHIN GROUP (ORDER BY d DESC), mode() WITHIN GROUP (ORDER BY a), avg(d) FROM w GROUP BY g ORDER BY g",
   "SELECT g, mode() WITHIN GROUP (ORDER BY s), percentile_disc(0.9) WITHIN GROUP (ORDER BY s), min(id) FROM w GROUP BY g ORDER BY g",
   "SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY a), count(DISTINCT a), sum(DISTINCT id) FROM w GROUP BY g ORDER BY g",
   "SELECT g, a, percentile_cont(0.5) WITHIN GROUP (ORDER BY id) FROM w GROUP BY g, a ORDER BY g, a",
   "SELECT g % 2, percentile_disc(0.5) WITHIN GROUP (ORDER BY a), count(*), max(id) FROM w GROUP BY g % 2 ORDER BY 1",
   "SELECT s, percentile_cont(0.5) WITHIN GROUP (ORDER BY id), count(*) FROM w GROUP BY s ORDER BY s",
   "SELECT g, max(r), count(*) FROM (SELECT g, rank() OVER (PARTITION BY g ORDER BY a) AS r FROM w) q GROUP BY g ORDER BY g",
   "SELECT g, max(t), sum(a) FROM (SELECT g, a, sum(a) OVER (PARTITION BY g) AS t FROM w) q GROUP BY g ORDER BY g",
   "SELECT g, t, count(*) FROM (SELECT g, sum(a) OVER (PARTITION BY g) AS t FROM w) q GROUP BY g, t ORDER BY g",
   // Many rows, walked by several workers; the results of the functions before the last come with the rows.
   "SELECT p, count(*), sum(r), max(l), sum(t) FROM (SELECT k % 500 AS p, row_number() OVER v AS r, lag(k) OVER v AS l, sum(v) OVER v AS t "
   "FROM big WINDOW v AS (PARTITION BY k % 500 ORDER BY k)) q GROUP BY p ORDER BY p",
   "SELECT k % 300, percentile_disc(0.5) WITHIN GROUP (ORDER BY v), percentile_cont(0.9) WITHIN GROUP (ORDER BY k), sum(k) FROM big GROUP BY 1 ORDER BY 1",
   // Percentiles and modes of partitions with ties, NULL keys and one row.
   "SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY x), percentile_disc(0) WITHIN GROUP (ORDER BY x), percentile_disc(1) WITHIN GROUP (ORDER BY x), "
   "percentile_cont(0.5) WITHIN GROUP (ORDER BY x), percentile_cont(0.25) WITHIN GROUP (ORDER BY x), percentile_cont(0.75) WITHIN GROUP (ORDER BY x), "
   "mode() WITHIN GROUP (ORDER BY x), mode() WITHIN GROUP (ORDER BY x DESC), count(x) FROM o GROUP BY g ORDER BY g",
   // Empty inputs.
   "SELECT id, row_number() OVER v, sum(a) OVER v, lag(s) OVER v FROM e WINDOW v AS (PARTITION BY g ORDER BY id)",
   "SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY a), sum(a) FROM e GROUP BY g",
   "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY a), mode() WITHIN GROUP (ORDER BY a), count(*) FROM e",
   "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY a), percentile_disc(0.1) WITHIN GROUP (ORDER BY d), count(*) FROM w",
};

// The window operators of the plan, or why there is no plan.
std::string windowOperatorsOf(const std::string& plan) {
   size_t count = 0;
   for (size_t at = plan.find("window"); at != std::string::npos; at = plan.find("window", at + 1)) ++count;
   return std::to_string(count) + " window operators in\n" + plan;
}

// The plans compare the combination turned on and off at run time.
struct CombinedWindowQueries : SharedDifferentialServers<CombinedWindowQueries> {
   static inline const std::vector<std::string> schema = combinedSchema;
   static inline const std::vector<std::string> serverArguments = {"--enable-runtime-set-settings=true"};
};

struct MachineCodeCombinedWindowQueries : SharedDifferentialServers<MachineCodeCombinedWindowQueries> {
   static inline const std::vector<std::string> schema = combinedSchema;
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
};

struct SeparateWindowQueries : SharedDifferentialServers<SeparateWindowQueries> {
   static inline const std::vector<std::string> schema = combinedSchema;
   static inline const std::vector<std::string> serverArguments = {"--combine-window-operators=false"};
};

TEST_F(CombinedWindowQueries, AnswerAsPostgres) { expectSameAnswers(combinedQueries); }

TEST_F(MachineCodeCombinedWindowQueries, AnswerAsPostgres) { expectSameAnswers(combinedQueries); }

TEST_F(SeparateWindowQueries, AnswerAsPostgres) { expectSameAnswers(combinedQueries); }

// Functions of one window share one window operator when combining, each has its own otherwise; a function over
// another's result, or of another ordering, keeps an operator of its own.
TEST_F(CombinedWindowQueries, PlansShowOneWindowWhereFunctionsCombine) {
   struct Case {
      const char* query;
      size_t combined, separate;
   };
   const Case cases[] = {
      {"SELECT row_number() OVER v, sum(a) OVER v, lag(s) OVER v FROM w WINDOW v AS (PARTITION BY g ORDER BY id)", 1, 3},
      {"SELECT sum(id) OVER (PARTITION BY g, a), count(*) OVER (PARTITION BY a, g) FROM w", 1, 2},
      {"SELECT sum(a) OVER (PARTITION BY g ORDER BY id), sum(a) OVER (PARTITION BY g ORDER BY a) FROM w", 2, 2},
      {"SELECT sum(r) OVER (PARTITION BY g ORDER BY id) FROM (SELECT g, id, rank() OVER (PARTITION BY g ORDER BY id) AS r FROM w) q", 2, 2},
   };
   for (const Case& c : cases) {
      const std::string combined = windowOperatorsOf(answerOf(nordad->connectionInfo(), {std::string("EXPLAIN ") + c.query}));
      EXPECT_EQ(combined.substr(0, combined.find(' ')), std::to_string(c.combined)) << c.query << "\n" << combined;
      const std::string separate = windowOperatorsOf(
         answerOf(nordad->connectionInfo(), {"SET global.combine_window_operators = off", std::string("EXPLAIN ") + c.query,
                                             "RESET global.combine_window_operators"}));
      EXPECT_EQ(separate.substr(0, separate.find(' ')), std::to_string(c.separate)) << c.query << "\n" << separate;
   }
}

// A grouping by the partition values of a window whose functions are constant in their partitions folds into it;
// a ranking function in that window, a DISTINCT aggregate or an aggregate over a window result keeps the grouping.
TEST_F(CombinedWindowQueries, PlansShowTheGroupingsFoldedIntoWindows) {
   struct Case {
      const char* query;
      bool folded;
   };
   const Case cases[] = {
      {"SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY a), sum(a) FROM w GROUP BY g", true},
      {"SELECT g, percentile_cont(0.5) WITHIN GROUP (ORDER BY a), mode() WITHIN GROUP (ORDER BY s) FROM w GROUP BY g", true},
      {"SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY a), count(DISTINCT a) FROM w GROUP BY g", false},
      {"SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY a), max(r) FROM (SELECT g, a, rank() OVER (PARTITION BY g) AS r FROM w) q GROUP BY g",
       false},
      {"SELECT g, max(t) FROM (SELECT g, sum(a) OVER (PARTITION BY g) AS t FROM w) q GROUP BY g", false},
   };
   for (const Case& c : cases) {
      const std::string plan = answerOf(nordad->connectionInfo(), {std::string("EXPLAIN ") + c.query});
      EXPECT_EQ(plan.find("groupby") == std::string::npos, c.folded) << c.query << "\n" << plan;
   }
}

}
}
