// DISTINCT aggregates over window frames, which PostgreSQL refuses: over a small table against PostgreSQL's
// aggregates of each frame's rows picked by a condition, frames of every kind with exclusions, NULLs, ties and
// an empty input; over many partitions of a larger table against a naive count and sum of each frame's distinct
// values. Each through the counting table, the refold that replaces it by setting, and as machine code.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// id numbers the rows from 1 without gaps; g partitions, a has ties and NULLs (1, 1, 2 in partition 1), s strings
// longer than their inline form and NULLs; e is empty. many, large enough for a parallel scan below the window,
// has 401 partitions of about 300 rows; x repeats and has NULLs.
const std::vector<std::string> schema = {
   "CREATE TABLE dw (id integer, g integer, a integer, s text, d double precision)",
   "INSERT INTO dw VALUES (1, 1, 1, 'x', 1.5), (2, 1, 1, 'a string beyond the inline form', 2.5), (3, 1, 2, 'x', NULL), (4, 1, NULL, NULL, 1.5), "
   "(5, 2, 5, 'z', 0.5), (6, 2, 5, 'a string beyond the inline form', 0.5), (7, 2, 7, NULL, NULL), (8, NULL, 1, 'n', 8.0), "
   "(9, NULL, NULL, 'x', 9.5), (10, 3, 100, 'only', 10.0), (11, 2, 7, 'z', 2.0), (12, 1, 20, 'x', 1.5)",
   "CREATE TABLE de (id integer, g integer, a integer)",
   "CREATE TABLE many AS SELECT i AS k, i % 401 AS p, CASE WHEN i % 11 = 0 THEN NULL ELSE (i * 7919) % 23 END AS x FROM generate_series(1, 120000) i",
};

// A window and PostgreSQL's condition that the row o lies in the frame of the row r (rn numbers a partition's
// rows by id).
struct Frame {
   const char* window;
   const char* members;
};

const Frame frames[] = {
   {"PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING", "o.g IS NOT DISTINCT FROM r.g AND o.rn BETWEEN r.rn - 1 AND r.rn + 1"},
   {"PARTITION BY g ORDER BY id", "o.g IS NOT DISTINCT FROM r.g AND o.id <= r.id"},
   {"PARTITION BY g", "o.g IS NOT DISTINCT FROM r.g"},
   {"ORDER BY id ROWS BETWEEN 2 FOLLOWING AND 4 FOLLOWING", "o.id BETWEEN r.id + 2 AND r.id + 4"},
   {"ORDER BY id ROWS BETWEEN 3 PRECEDING AND 1 PRECEDING", "o.id BETWEEN r.id - 3 AND r.id - 1"},
   {"ORDER BY id ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING", "o.id >= r.id"},
   {"ORDER BY id RANGE BETWEEN 2 PRECEDING AND 1 FOLLOWING", "o.id BETWEEN r.id - 2 AND r.id + 1"},
   // Inverted: empty for every row.
   {"ORDER BY id ROWS BETWEEN 2 FOLLOWING AND 1 FOLLOWING", "false"},
   {"ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW", "o.id <> r.id"},
   {"ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE CURRENT ROW", "o.id BETWEEN r.id - 1 AND r.id + 1 AND o.id <> r.id"},
   {"ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE GROUP", "o.a IS DISTINCT FROM r.a"},
   {"ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES",
    "(o.a <= r.a OR r.a IS NULL) AND (o.id = r.id OR o.a IS DISTINCT FROM r.a)"},
};

// The aggregates, called with DISTINCT over the window and over the frame's rows o in PostgreSQL; over g, a
// partition key in some frames, too.
const char* const aggregates[] = {"count({v}a)", "count({v}s)", "sum({v}a)", "avg({v}a)", "min({v}s)", "max({v}a)", "var_pop({v}d)", "bool_and({v}a > 1)",
                                  "count({v}g)"};

std::string substitute(std::string text, const std::string& name, const std::string& by) {
   for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + by.size())) text.replace(at, name.size(), by);
   return text;
}

// Each aggregate over each frame, or (machine code, whose compilation takes longer) over a few.
std::vector<std::pair<std::string, std::string>> frameQueries(bool allCases) {
   std::vector<std::pair<std::string, std::string>> queries;
   for (const char* aggregate : aggregates)
      for (const Frame& frame : frames) {
         if (!allCases && &frame != &frames[0] && &frame != &frames[5] && &frame != &frames[9]) continue;
         queries.emplace_back("SELECT id, " + substitute(aggregate, "{v}", "DISTINCT ") + " OVER (" + frame.window + ") AS v FROM dw ORDER BY id",
                              "WITH r AS (SELECT *, row_number() OVER (PARTITION BY g ORDER BY id) AS rn FROM dw) SELECT r.id, (SELECT " +
                                 substitute(aggregate, "{v}", "DISTINCT o.") + " FROM r o WHERE " + frame.members + ") AS v FROM r ORDER BY r.id");
      }
   // The average of 1, 1, 2 divides the distinct values' sum by their count; two distinct aggregates of one
   // argument beside one of another, and a sliding count next to a plain aggregate.
   queries.emplace_back("SELECT id, avg(DISTINCT a) OVER (PARTITION BY g) AS v FROM dw WHERE id < 4 ORDER BY id", "SELECT id, (SELECT avg(v) FROM (VALUES (1), (2)) t(v)) AS v FROM dw WHERE id < 4 ORDER BY id");
   queries.emplace_back(
      "SELECT id, count(DISTINCT a) OVER f AS c, sum(DISTINCT a) OVER f AS s, count(DISTINCT s) OVER f AS t, sum(a) OVER f AS u FROM dw "
      "WINDOW f AS (ORDER BY id ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) ORDER BY id",
      "SELECT id, (SELECT count(DISTINCT o.a) FROM dw o WHERE o.id BETWEEN w.id - 2 AND w.id) AS c, (SELECT sum(DISTINCT o.a) FROM dw o WHERE o.id "
      "BETWEEN w.id - 2 AND w.id) AS s, (SELECT count(DISTINCT o.s) FROM dw o WHERE o.id BETWEEN w.id - 2 AND w.id) AS t, sum(a) OVER (ORDER BY id ROWS "
      "BETWEEN 2 PRECEDING AND CURRENT ROW) AS u FROM dw w ORDER BY id");
   // Over grouped rows each partition of the key is one row.
   queries.emplace_back("SELECT g, count(DISTINCT g) OVER (PARTITION BY g) AS c, sum(DISTINCT g) OVER (PARTITION BY g ORDER BY g ROWS 1 PRECEDING) AS s "
                        "FROM dw GROUP BY g ORDER BY g",
                        "SELECT g, count(g) OVER (PARTITION BY g) AS c, sum(g) OVER (PARTITION BY g ORDER BY g ROWS 1 PRECEDING) AS s FROM dw GROUP BY g "
                        "ORDER BY g");
   queries.emplace_back("SELECT id, count(DISTINCT a) OVER (ORDER BY id ROWS 1 PRECEDING) AS c, sum(DISTINCT a) OVER () AS s FROM de",
                        "SELECT id, 0::bigint AS c, 0::bigint AS s FROM de");
   return queries;
}

// Frames over a partition's rows numbered from 0: [begin, end) of row i of n, clamped to the partition; whether
// it spans a share of the partition that grows with it.
struct NaiveFrame {
   const char* window;
   std::function<std::pair<int64_t, int64_t>(int64_t i, int64_t n)> bounds;
   bool unbounded = false;
};

const NaiveFrame naiveFrames[] = {
   // Sliding by one row: one row leaves, one enters.
   {"ROWS BETWEEN 30 PRECEDING AND 30 FOLLOWING", [](int64_t i, int64_t) { return std::pair(i - 30, i + 31); }},
   {"ROWS BETWEEN 5 FOLLOWING AND 40 FOLLOWING", [](int64_t i, int64_t) { return std::pair(i + 5, i + 41); }},
   {"ROWS BETWEEN 200 PRECEDING AND 10 PRECEDING", [](int64_t i, int64_t) { return std::pair(i - 200, i - 9); }},
   // Growing, and shrinking, where left values stay behind in the table until it starts over.
   {"ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW", [](int64_t i, int64_t) { return std::pair(int64_t{0}, i + 1); }, true},
   {"ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING", [](int64_t i, int64_t n) { return std::pair(i, n); }, true},
   {"ROWS BETWEEN 3 FOLLOWING AND 1 FOLLOWING", [](int64_t, int64_t) { return std::pair(int64_t{0}, int64_t{0}); }},
};

// The count and the sum of the distinct values of each row's frame, over every row of many ordered by p and k.
std::vector<std::string> naiveAnswers(const std::vector<std::pair<int64_t, std::optional<int64_t>>>& rows, const NaiveFrame& frame) {
   std::vector<std::string> answers;
   for (size_t partition = 0; partition < rows.size();) {
      size_t end = partition;
      while (end < rows.size() && rows[end].first == rows[partition].first) ++end;
      const int64_t n = static_cast<int64_t>(end - partition);
      for (int64_t i = 0; i < n; ++i) {
         auto [begin, stop] = frame.bounds(i, n);
         std::set<int64_t> distinct;
         for (int64_t j = std::max<int64_t>(begin, 0); j < std::min(stop, n); ++j)
            if (const auto& x = rows[partition + static_cast<size_t>(j)].second) distinct.insert(*x);
         int64_t sum = 0;
         for (int64_t x : distinct) sum += x;
         answers.push_back(std::to_string(distinct.size()) + "|" + (distinct.empty() ? "NULL" : std::to_string(sum)));
      }
      partition = end;
   }
   return answers;
}

// With unbounded also the frames that grow with the partition, which a refold pays for with every row.
void expectNaiveAnswers(const DifferentialServers& servers, bool unbounded) {
   norda::tpch::Outcome input = servers.runOnNordad("SELECT p, x FROM many ORDER BY p, k");
   ASSERT_TRUE(input.ok()) << input.error->describe();
   std::vector<std::pair<int64_t, std::optional<int64_t>>> rows;
   for (const auto& row : input.result->rows)
      rows.emplace_back(std::stoll(*row[0]), row[1] ? std::optional<int64_t>(std::stoll(*row[1])) : std::nullopt);
   ASSERT_EQ(rows.size(), 120000u);
   for (const NaiveFrame& frame : naiveFrames) {
      if (frame.unbounded && !unbounded) continue;
      const std::string over = std::string(" OVER (PARTITION BY p ORDER BY k ") + frame.window + ")";
      const std::string query = "SELECT count(DISTINCT x)" + over + ", sum(DISTINCT x)" + over + " FROM many ORDER BY p, k";
      norda::tpch::Outcome answer = servers.runOnNordad(query);
      ASSERT_TRUE(answer.ok()) << query << ": " << answer.error->describe();
      const std::vector<std::string> expected = naiveAnswers(rows, frame);
      ASSERT_EQ(answer.result->rows.size(), expected.size()) << query;
      // The first row that differs, if any.
      for (size_t i = 0; i < expected.size(); ++i) {
         const auto& row = answer.result->rows[i];
         const std::string got = row[0].value_or("NULL") + "|" + row[1].value_or("NULL");
         if (got == expected[i]) continue;
         ADD_FAILURE() << query << "\n  row " << i << ": " << got << ", naively " << expected[i];
         break;
      }
   }
}

// The servers of a suite, started with the suite's arguments.
template <class Suite>
class DistinctWindowSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Suite::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

// DISTINCT over a window is experimental.
struct DistinctWindowQueries : DistinctWindowSuite<DistinctWindowQueries> {
   static std::vector<std::string> arguments() { return {"--allow-experimental", "--experimental-holistic-aggregates=true"}; }
};

// A COUNT(DISTINCT) refolds each frame too.
struct RefoldedDistinctWindowQueries : DistinctWindowSuite<RefoldedDistinctWindowQueries> {
   static std::vector<std::string> arguments() {
      return {"--allow-experimental", "--experimental-holistic-aggregates=true", "--incremental-windowed-countd=false"};
   }
};

// As machine code from the first row on.
struct MachineCodeDistinctWindowQueries : DistinctWindowSuite<MachineCodeDistinctWindowQueries> {
   static std::vector<std::string> arguments() {
      return {"--allow-experimental", "--experimental-holistic-aggregates=true", "--initial-compilation-mode=o"};
   }
};

TEST_F(DistinctWindowQueries, AggregatesFoldEachFramesDistinctValues) { servers->expectAnswersAs(frameQueries(true)); }

TEST_F(DistinctWindowQueries, CountsAndSumsOverManyPartitionsAgreeWithANaiveFold) { expectNaiveAnswers(*servers, true); }

TEST_F(DistinctWindowQueries, DistinctOnlyInAggregates) {
   servers->expectRefusals({{"SELECT lag(DISTINCT a) OVER (ORDER BY id) FROM dw", "42601"}, {"SELECT rank(DISTINCT) OVER (ORDER BY id) FROM dw", "42601"}});
}

TEST_F(RefoldedDistinctWindowQueries, AggregatesFoldEachFramesDistinctValues) { servers->expectAnswersAs(frameQueries(true)); }

TEST_F(RefoldedDistinctWindowQueries, CountsAndSumsOverManyPartitionsAgreeWithANaiveFold) { expectNaiveAnswers(*servers, false); }

TEST_F(MachineCodeDistinctWindowQueries, AggregatesFoldEachFramesDistinctValues) { servers->expectAnswersAs(frameQueries(false)); }

TEST_F(MachineCodeDistinctWindowQueries, CountsAndSumsOverManyPartitionsAgreeWithANaiveFold) { expectNaiveAnswers(*servers, true); }

}
}
