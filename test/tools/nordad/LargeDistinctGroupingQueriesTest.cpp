// DISTINCT aggregates of groupings over inputs large enough for the workers to share them, on nordad against
// PostgreSQL 15, on the VM, as machine code and under spooling operators that spill: group keys of strings beyond
// the inline form, nullable or not, keys computed by string functions, and counts, sums and averages of distinct
// values (integers and strings, NULL or not), one or more per grouping.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// s is a string of 20 bytes or more with 150 values; n is s with every seventh value NULL; v repeats 50 values
// within each value of s, w 7.
const std::vector<std::string> schema = {
   "CREATE TABLE many (s text NOT NULL, n text, v integer NOT NULL, w integer)",
   "INSERT INTO many SELECT 'group number ' || lpad((i % 150)::text, 8, '0'), CASE WHEN i % 7 = 0 THEN NULL ELSE 'nullable key ' || (i % 150) END, "
   "(i / 150) % 50 + 1, i % 7 FROM generate_series(1, 300000) i",
};

const std::vector<std::string> queries = {
   "SELECT s, count(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT n, count(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT substr(s, 1, 3), count(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT substr(s, 10, 12), count(DISTINCT v), sum(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT coalesce(substr(n, 1, 3), 'z'), count(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT s, sum(DISTINCT v), avg(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT n, count(DISTINCT v), sum(DISTINCT w), count(*) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT s, w, count(DISTINCT v), avg(DISTINCT v) FROM many GROUP BY 1, 2 ORDER BY 1, 2",
   "SELECT left(s, 3), count(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   // Keys whose expressions may give NULL though their columns may not, or the other way round.
   "SELECT substr(n, 1, 15), count(DISTINCT v), avg(DISTINCT w), count(DISTINCT w) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT split_part(s, ' ', 3), lpad(n, 16, '-'), count(DISTINCT v), sum(DISTINCT v) FROM many GROUP BY 1, 2 ORDER BY 1, 2",
   "SELECT substr(s, 1, 3), w, count(DISTINCT v), sum(DISTINCT v), avg(DISTINCT v) FROM many GROUP BY 1, 2 ORDER BY 1, 2",
   // Thousands of groups, whose pairs fill every partition.
   "SELECT s, v, count(DISTINCT w), sum(DISTINCT w), count(*) FROM many GROUP BY 1, 2 ORDER BY 1, 2",
   // Distinct values that are strings, in or out of line, or that may be NULL.
   "SELECT v, count(DISTINCT n), count(DISTINCT s), count(DISTINCT substr(s, 14)) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT s, count(DISTINCT nullif(w, 3)), sum(DISTINCT nullif(v, 1)), count(DISTINCT n) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT w, n, count(DISTINCT lower(s)), avg(DISTINCT CASE WHEN v > 25 THEN v END) FROM many GROUP BY 1, 2 ORDER BY 1, 2",
   // Values equal to their group's key, and pairs that are other pairs swapped.
   "SELECT v, count(DISTINCT v), count(DISTINCT (v + w) % 50 + 1), sum(DISTINCT v) FROM many GROUP BY 1 ORDER BY 1",
   "SELECT s, count(DISTINCT s), count(DISTINCT n) FROM many GROUP BY 1 ORDER BY 1",
};

template <class Suite>
class LargeDistinctServers : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Suite::settings()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }
   inline static std::unique_ptr<DifferentialServers> servers;
};

struct LargeDistinctGroupingQueries : LargeDistinctServers<LargeDistinctGroupingQueries> {
   static std::vector<std::string> settings() { return {}; }
};

struct MachineCodeLargeDistinctGroupingQueries : LargeDistinctServers<MachineCodeLargeDistinctGroupingQueries> {
   static std::vector<std::string> settings() { return {"--initial-compilation-mode=o"}; }
};

// Spooling operators with a memory budget small enough that the groups and distinct pairs spill.
struct SpoolingLargeDistinctGroupingQueries : LargeDistinctServers<SpoolingLargeDistinctGroupingQueries> {
   static std::vector<std::string> settings() {
      return {"--default-use-spooling-operators=true", "--spooling-operator-default-memory=32768", "--spooling-buffer-manager-size=3145728"};
   }
};

TEST_F(LargeDistinctGroupingQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

TEST_F(MachineCodeLargeDistinctGroupingQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

TEST_F(SpoolingLargeDistinctGroupingQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

}
}
