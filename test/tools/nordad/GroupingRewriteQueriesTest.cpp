// Groupings the optimizer rewrites answer as PostgreSQL 15 does, on the VM and as machine code from the first row:
// groups by a key of the input (a Map instead of the grouping), keys that a key of the input determines, aggregates
// over the grouped values alone (count, sum, variances of groups of one and of many rows, NULL keys), aggregates of
// constants over empty and non-empty inputs, window aggregates over the partition columns and over partitions of
// one row with frames that exclude rows, a HAVING clause that reads no column, and totals over a grouping's input.
#include "test/tools/nordad/DifferentialServers.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> groupingSchema = {
   "CREATE TABLE orders (id integer PRIMARY KEY, name text, amount numeric(10, 2), region integer)",
   "INSERT INTO orders VALUES (1, 'a', 10.50, 1), (2, 'b', NULL, 1), (3, NULL, 7.25, 2), (4, 'd', 3.00, NULL)",
   "CREATE TABLE items (oid integer, qty integer, price double precision)",
   "INSERT INTO items VALUES (1, 2, 1.5), (1, 3, 2.5), (2, NULL, 4.0), (3, 1, NULL), (5, 9, 9.0), (NULL, 4, 1.0)",
   // k repeats, is NULL twice and once alone; e stays empty.
   "CREATE TABLE t (k integer, v integer)",
   "INSERT INTO t VALUES (1, 10), (1, 11), (1, NULL), (2, 20), (NULL, 30), (NULL, NULL), (3, 40), (3, 41)",
   "CREATE TABLE e (k integer, v integer)",
};

const std::vector<std::string> groupingQueries = {
   // Each group is one row of orders.
   "SELECT id, name, sum(amount), count(*), count(name), avg(amount), min(name), var_pop(amount), var_samp(amount) FROM orders GROUP BY id, name "
   "ORDER BY 1",
   "SELECT id, array_agg(name), stddev_pop(region), stddev_samp(region), bit_or(region), count(DISTINCT name) FROM orders GROUP BY id ORDER BY 1",
   "SELECT o.id, sum(o.amount) FROM orders o WHERE o.region = 1 GROUP BY o.id, o.region ORDER BY 1",
   // The order's columns follow from its key, which the join keeps.
   "SELECT o.id, o.name, o.region, count(*), sum(i.qty) FROM orders o JOIN items i ON i.oid = o.id GROUP BY o.id, o.name, o.region ORDER BY 1",
   "SELECT o.name, count(*) FROM orders o JOIN items i ON i.oid = o.id GROUP BY o.id, o.name ORDER BY 1, 2",
   "SELECT o.id, o.name, count(i.qty) FROM orders o LEFT JOIN items i ON i.oid = o.id GROUP BY o.id, o.name ORDER BY 1",
   // A key computed from another key, by a division that may fail, is computed all the same and raises.
   "SELECT d.k, count(*) FROM (SELECT k FROM t) d GROUP BY d.k, 10 / (d.k - 1)",
   "SELECT d.k, count(*) FROM (SELECT k FROM t) d GROUP BY d.k, 10 / (d.k + 5) ORDER BY 1",
   "SELECT d.k, count(*) FROM (SELECT k, 10 / (k - 1) AS x FROM t) d GROUP BY d.k, d.x",
   // Aggregates over the grouping key alone.
   "SELECT k, sum(k), min(k + 1), max(k * 2), count(k), count(*), count(DISTINCT k), avg(k), sum(DISTINCT k) FROM t GROUP BY k ORDER BY 1",
   "SELECT k, var_samp(k), var_pop(k), stddev_samp(k), stddev_pop(k), var_samp(DISTINCT k), bit_and(k) FROM t GROUP BY k ORDER BY 1",
   "SELECT k, k + 1, sum(v), sum(k + 1) FROM t GROUP BY k, k + 1 ORDER BY 1",
   "SELECT k, sum(k) FROM t GROUP BY k HAVING sum(k) > 1 ORDER BY 1",
   "SELECT k, count(CASE WHEN k > 1 THEN 1 END), sum(CASE WHEN k < 3 THEN k END), max(CASE WHEN k > 1 THEN 'big' ELSE 'small' END) FROM t "
   "GROUP BY k ORDER BY 1",
   "SELECT k, sum(k) FROM e GROUP BY k",
   // Aggregates of constants: one row also for no input, where they are NULL and the counts 0.
   "SELECT sum(1), min(2), max('x'), count(5), avg(4), var_samp(1), var_pop(2), count(DISTINCT 3) FROM e",
   "SELECT sum(1), min(2), max('x'), count(5), avg(4), var_samp(1), var_pop(2), count(DISTINCT 3) FROM t",
   "SELECT sum(1), count(*) FROM t WHERE k > 100",
   // A grouping by a constant has no group for no input.
   "SELECT 'x'::text, count(*), sum(2) FROM e GROUP BY 'x'::text",
   "SELECT 'x'::text, count(*), sum(2) FROM t GROUP BY 'x'::text",
   // The HAVING clause reads no column: it stays above the one group of a grouping without keys.
   "SELECT count(*) FROM e HAVING 1 = 1",
   "SELECT count(*) FROM t HAVING 0 = 1",
   "SELECT count(*) FROM e HAVING 0 = 1",
   // Window aggregates over the partition columns alone, and over partitions of one row, with frames that may hold no row.
   "SELECT k, v, sum(k) OVER (PARTITION BY k), count(k) OVER (PARTITION BY k), var_samp(k) OVER (PARTITION BY k) FROM t ORDER BY k, v",
   "SELECT k, v, min(k) OVER (PARTITION BY k ORDER BY v ROWS BETWEEN 1 PRECEDING AND CURRENT ROW EXCLUDE CURRENT ROW) FROM t ORDER BY k, v",
   "SELECT k, v, sum(k) OVER (PARTITION BY k ORDER BY v ROWS BETWEEN 1 FOLLOWING AND 2 FOLLOWING), count(*) OVER (PARTITION BY k) FROM t "
   "ORDER BY k, v",
   "SELECT id, sum(amount) OVER (PARTITION BY id), count(name) OVER (PARTITION BY id), max(name) OVER (PARTITION BY id) FROM orders ORDER BY 1",
   "SELECT id, count(*) OVER (PARTITION BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW), "
   "sum(amount) OVER (PARTITION BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE GROUP) FROM orders ORDER BY 1",
   "SELECT id, min(amount) OVER (PARTITION BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE TIES) FROM orders ORDER BY 1",
   // A subquery over the grouped table.
   "SELECT o.id, (SELECT sum(t.k) FROM t WHERE t.k = o.id GROUP BY t.k) FROM orders o ORDER BY 1",
   // Totals over the input of a grouping, summed from its groups where the grouping sums the same exact values: in the
   // HAVING clause, which keeps only some groups, and in the select list, over a join, with NULL values and keys.
   "SELECT o.region, sum(i.qty * o.amount) FROM items i JOIN orders o ON o.id = i.oid GROUP BY o.region "
   "HAVING sum(i.qty * o.amount) > (SELECT sum(i.qty * o.amount) * 0.3 FROM items i JOIN orders o ON o.id = i.oid) ORDER BY 1",
   "SELECT i.oid, sum(i.qty * o.amount) FROM items i JOIN orders o ON o.id = i.oid GROUP BY i.oid "
   "HAVING sum(i.qty * o.amount) > (SELECT sum(i.qty * o.amount) * 0.3 FROM items i JOIN orders o ON o.id = i.oid) ORDER BY 2 DESC",
   "SELECT k, sum(v), (SELECT sum(v) FROM t) AS total FROM t GROUP BY k ORDER BY 1",
   "SELECT k, sum(v) FROM t GROUP BY k HAVING sum(v) > (SELECT sum(v) FROM t) / 4 ORDER BY 1",
   "SELECT region, sum(amount), (SELECT sum(amount) FROM orders) FROM orders GROUP BY region ORDER BY 1",
   "SELECT k, sum(v), sum(v * 2), (SELECT sum(v * 2) - sum(v) FROM t) FROM t GROUP BY k ORDER BY 1",
   "SELECT k, sum(v), (SELECT sum(v) FROM t WHERE v IS NULL) FROM t WHERE v IS NULL GROUP BY k ORDER BY 1",
   "SELECT (SELECT sum(v) FROM t WHERE k > 100), (SELECT max(s) FROM (SELECT k, sum(v) AS s FROM t WHERE k > 100 GROUP BY k) g)",
   "SELECT (SELECT sum(v) FROM e), (SELECT max(s) FROM (SELECT k, sum(v) AS s FROM e GROUP BY k) g)",
   // Totals the grouping does not give: over other rows, of values it does not sum, of doubles, counts and distinct sums.
   "SELECT k, sum(v) FROM t GROUP BY k HAVING sum(v) > (SELECT sum(v) FROM t WHERE k > 1) / 3 ORDER BY 1",
   "SELECT k, sum(v) FROM t WHERE k > 1 GROUP BY k HAVING sum(v) > (SELECT sum(v) FROM t) / 5 ORDER BY 1",
   "SELECT k, sum(v), (SELECT sum(v) + sum(k) FROM t) FROM t GROUP BY k ORDER BY 1",
   "SELECT oid, sum(price), (SELECT sum(price) FROM items) FROM items GROUP BY oid ORDER BY 1",
   "SELECT k, sum(v), (SELECT sum(v) + count(*) FROM t) FROM t GROUP BY k ORDER BY 1",
   "SELECT k, sum(DISTINCT v), (SELECT sum(DISTINCT v) FROM t) FROM t GROUP BY k ORDER BY 1",
};

// Primary keys need the index creation.
const std::vector<std::string> keySettings = {"--allow-experimental", "--experimental-index-creation=true"};

// The servers of a suite: nordad with the settings given.
template <class Suite>
class GroupingServers : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(groupingSchema, Suite::settings()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }
   inline static std::unique_ptr<DifferentialServers> servers;
};

struct GroupingRewriteQueries : GroupingServers<GroupingRewriteQueries> {
   static std::vector<std::string> settings() { return keySettings; }
};

struct MachineCodeGroupingRewriteQueries : GroupingServers<MachineCodeGroupingRewriteQueries> {
   static std::vector<std::string> settings() {
      std::vector<std::string> result = keySettings;
      result.push_back("--initial-compilation-mode=o");
      return result;
   }
};

TEST_F(GroupingRewriteQueries, AnswerAsPostgres) { servers->expectSameAnswers(groupingQueries); }

TEST_F(MachineCodeGroupingRewriteQueries, AnswerAsPostgres) { servers->expectSameAnswers(groupingQueries); }

struct GroupingSessionQueries : SharedDifferentialServers<GroupingSessionQueries> {
   static inline const std::vector<std::string> serverArguments = keySettings;
   static inline const std::vector<std::string> schema = groupingSchema;
};

// The plans of the rewritten groupings: a key of the input leaves no grouping, aggregates over the key move above it.
TEST_F(GroupingSessionQueries, PlansShowTheRewrites) {
   std::string byKey = answerOf(nordad->connectionInfo(), {"EXPLAIN SELECT id, name, sum(amount) FROM orders GROUP BY id, name"});
   EXPECT_EQ(byKey.find("groupby"), std::string::npos) << byKey;
   std::string overKey = answerOf(nordad->connectionInfo(), {"EXPLAIN SELECT k, sum(k), count(k) FROM t GROUP BY k"});
   std::string::size_type map = overKey.find("map("), groupBy = overKey.find("groupby(");
   EXPECT_TRUE(map != std::string::npos && groupBy != std::string::npos && map < groupBy) << overKey;
}

// A total over the input of a grouping that sums the same values reads the grouping's sums, so the tables are scanned
// once; a total over other rows or of doubles scans them itself.
TEST_F(GroupingSessionQueries, ATotalOverAGroupingsInputReadsItsSums) {
   const auto scans = [&](const std::string& query) {
      std::string plan = answerOf(nordad->connectionInfo(), {"EXPLAIN " + query});
      size_t count = 0;
      for (size_t at = plan.find("tablescan("); at != std::string::npos; at = plan.find("tablescan(", at + 1)) ++count;
      return count;
   };
   const std::string join = " FROM items i JOIN orders o ON o.id = i.oid";
   EXPECT_EQ(scans("SELECT o.region, sum(i.qty * o.amount)" + join + " GROUP BY o.region HAVING sum(i.qty * o.amount) > (SELECT sum(i.qty * o.amount) * 0.3" +
                   join + ")"),
             2u);
   EXPECT_EQ(scans("SELECT o.region, sum(i.qty * o.amount)" + join + " GROUP BY o.region HAVING sum(i.qty * o.amount) > (SELECT sum(i.qty * o.amount) * 0.3" +
                   join + " WHERE i.qty > 1)"),
             4u);
   EXPECT_EQ(scans("SELECT k, sum(v), (SELECT sum(v) FROM t) FROM t GROUP BY k"), 1u);
   EXPECT_EQ(scans("SELECT oid, sum(price), (SELECT sum(price) FROM items) FROM items GROUP BY oid"), 2u);
}

// The condition on a parameter alone stays above the grouping without keys, whose one row it filters.
TEST_F(GroupingSessionQueries, AConditionOnAParameterFiltersTheOneGroup) {
   const std::vector<std::string> session = {"PREPARE h(integer) AS SELECT count(*) FROM t HAVING $1 = 1", "EXECUTE h(0)", "EXECUTE h(1)", "EXECUTE h(0)"};
   EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session));
   EXPECT_EQ(answerOf(nordad->connectionInfo(), session), "8\n");
}

// A scalar subquery whose value nobody reads still fails on a second row, where PostgreSQL, which never computes
// it, counts; one over a key of its table cannot fail and is dropped.
TEST_F(GroupingSessionQueries, AnUnreadScalarSubqueryStillRefusesASecondRow) {
   expectSameAnswers({"SELECT count(*) FROM (SELECT i.oid, (SELECT o.name FROM orders o WHERE o.id = i.oid) AS n FROM items i) s"});
   expectAnswers({{"SELECT count(*) FROM (SELECT k, (SELECT v FROM t t2 WHERE t2.k = t.k) AS x FROM t) s", "ERROR 21000"}});
}

}
}
