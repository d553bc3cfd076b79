// Groupings over equi-joins that are planned as group joins answer as PostgreSQL 15 does, on the VM and as machine
// code: inner, left and right outer and anti joins grouped by the unique side's key (or the other side's operand of
// it), every aggregate over either side with partners repeated, NULL and duplicate keys on the other side, left rows
// without partners, empty inputs, keys of different types, and a grouped side large enough for a parallel result
// scan and an other side read in parallel (its workers folding through tables of their own, or straight into the
// entries where their tables fill up within few rows), also under spooling operators with a memory budget small enough
// to spill.
// The shapes that must not become group joins (keys that are not unique, unique keys that may be NULL under an outer
// join, residual predicates, semi joins) are checked in their plans and answers too.
#include "test/tools/nordad/DifferentialServers.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> groupJoinSchema = {
   // a.k is unique; b repeats keys, has NULL keys and keys without a row of a; a has keys without partners.
   "CREATE TABLE a (k integer PRIMARY KEY, x integer, s text)",
   "INSERT INTO a VALUES (1, 5, 'one'), (2, NULL, 'two'), (3, 7, NULL), (4, -2, 'four'), (6, 0, 'six')",
   "CREATE TABLE b (k integer, y integer, z numeric(10, 2), t text)",
   "INSERT INTO b VALUES (1, 10, 1.50, 'p'), (1, 11, 2.25, 'special'), (1, NULL, NULL, NULL), (1, 10, 1.50, 'q'), (2, 20, 3.00, 'r'), "
   "(3, NULL, NULL, 'special x'), (5, 50, 5.00, 's'), (NULL, 60, 6.00, 't'), (NULL, NULL, NULL, 'u')",
   "CREATE TABLE e (k integer PRIMARY KEY, x integer)",
   "CREATE TABLE f (k integer, y integer)",
   // A bigint key joined with b's integer one.
   "CREATE TABLE c (k bigint PRIMARY KEY, x integer)",
   "INSERT INTO c VALUES (1, 1), (2, 2), (9, 9)",
   // A unique key that is NULL twice.
   "CREATE TABLE u (k integer UNIQUE, x integer)",
   "INSERT INTO u VALUES (1, 1), (NULL, 2), (NULL, 3), (7, 4)",
   // Enough groups for a parallel result scan.
   "CREATE TABLE p (k integer PRIMARY KEY, x integer)",
   "INSERT INTO p SELECT i, i % 97 FROM generate_series(1, 150000) i",
   "CREATE TABLE q (k integer, y integer)",
   "INSERT INTO q SELECT i % 160000, i % 13 FROM generate_series(1, 300000) i",
};

const std::vector<std::string> groupJoinQueries = {
   // Inner joins grouped by the unique side's key, or by the other side's operand of it.
   "SELECT a.k, count(*), sum(b.y) FROM a JOIN b ON a.k = b.k GROUP BY a.k ORDER BY 1",
   "SELECT b.k, count(*), sum(b.y) FROM a JOIN b ON a.k = b.k GROUP BY b.k ORDER BY 1",
   "SELECT a.k, count(*), sum(b.y) FROM b JOIN a ON b.k = a.k GROUP BY a.k ORDER BY 1",
   // Every aggregate over the other side, DISTINCT ones included.
   "SELECT a.k, count(b.y), sum(b.y), avg(b.y), min(b.y), max(b.y), bit_and(b.y), bit_or(b.y), min(b.t), max(b.t), sum(b.z), avg(b.z) "
   "FROM a JOIN b ON a.k = b.k GROUP BY a.k ORDER BY 1",
   "SELECT a.k, var_pop(b.y), var_samp(b.y), stddev_pop(b.y), stddev_samp(b.y::double precision), var_samp(b.z), stddev_pop(b.z) FROM a JOIN b "
   "ON a.k = b.k "
   "GROUP BY a.k ORDER BY 1",
   "SELECT a.k, count(DISTINCT b.y), sum(DISTINCT b.y), avg(DISTINCT b.z), count(DISTINCT b.t), max(DISTINCT b.t) FROM a JOIN b ON a.k = b.k "
   "GROUP BY a.k ORDER BY 1",
   // An array of the other side's values where a group has one partner, so that the order is fixed.
   "SELECT a.k, array_agg(b.y), array_agg(b.t) FROM a JOIN b ON a.k = b.k WHERE a.k > 1 GROUP BY a.k ORDER BY 1",
   // Aggregates over the grouped side, once per partner.
   "SELECT a.k, sum(a.x), count(a.x), avg(a.x), min(a.s), max(a.x), bit_or(a.x), array_agg(a.x), count(DISTINCT a.x), sum(DISTINCT a.x) "
   "FROM a JOIN b ON a.k = b.k GROUP BY a.k ORDER BY 1",
   "SELECT a.k, var_pop(a.x), var_samp(a.x), stddev_pop(a.x), stddev_samp(a.x), sum(a.x + b.y) FROM a JOIN b ON a.k = b.k GROUP BY a.k ORDER BY 1",
   "SELECT a.k, a.s, count(*), sum(b.y) - sum(a.x) FROM a JOIN b ON a.k = b.k GROUP BY a.k, a.s ORDER BY 1",
   // Outer joins keep the rows without partners: count(*) is 1 there, the other side's aggregates are empty.
   "SELECT a.k, count(*), count(b.y), sum(b.y), min(b.t), sum(a.x), avg(a.x), var_samp(a.x), count(DISTINCT b.y) FROM a LEFT JOIN b ON a.k = b.k "
   "GROUP BY a.k ORDER BY 1",
   "SELECT a.k, count(*), count(b.k), max(b.z) FROM b RIGHT JOIN a ON b.k = a.k GROUP BY a.k ORDER BY 1",
   // The shape of an order count per customer: a filter on the orders in the join condition, then a count of counts.
   "SELECT c_count, count(*) AS custdist FROM (SELECT a.k, count(b.y) AS c_count FROM a LEFT OUTER JOIN b ON a.k = b.k AND b.t NOT LIKE "
   "'%special%' GROUP BY a.k) s GROUP BY c_count ORDER BY custdist DESC, c_count DESC",
   // Anti joins keep one row per row without partner.
   "SELECT a.k, count(*), sum(a.x) FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.k = a.k) GROUP BY a.k ORDER BY 1",
   // A semi join gives each row once, whatever its partners.
   "SELECT a.k, count(*), sum(a.x) FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.k = a.k) GROUP BY a.k ORDER BY 1",
   "SELECT a.k, count(*) FROM a WHERE a.k IN (SELECT b.k FROM b) GROUP BY a.k ORDER BY 1",
   // Empty inputs on either side.
   "SELECT e.k, count(*), sum(b.y) FROM e JOIN b ON e.k = b.k GROUP BY e.k",
   "SELECT a.k, count(*), sum(f.y) FROM a JOIN f ON a.k = f.k GROUP BY a.k",
   "SELECT a.k, count(*), count(f.y), sum(f.y) FROM a LEFT JOIN f ON a.k = f.k GROUP BY a.k ORDER BY 1",
   "SELECT e.k, count(*) FROM e LEFT JOIN f ON e.k = f.k GROUP BY e.k",
   // Keys of different types: the grouping key keeps its own type.
   "SELECT b.k, count(*), sum(c.x) FROM c JOIN b ON c.k = b.k GROUP BY b.k ORDER BY 1",
   "SELECT c.k, count(b.y), sum(b.y) FROM c LEFT JOIN b ON c.k = b.k GROUP BY c.k ORDER BY 1",
   // A unique key that is NULL twice forms one group under an outer join.
   "SELECT u.k, count(*), count(b.y), sum(u.x) FROM u LEFT JOIN b ON u.k = b.k GROUP BY u.k ORDER BY 1",
   "SELECT u.k, count(*), sum(b.y) FROM u JOIN b ON u.k = b.k GROUP BY u.k ORDER BY 1",
   // Keys repeated on both sides, and a residual predicate beside the keys.
   "SELECT b1.k, count(*), sum(b2.y) FROM b b1 JOIN b b2 ON b1.k = b2.k GROUP BY b1.k ORDER BY 1",
   "SELECT a.k, count(*), sum(b.y) FROM a JOIN b ON a.k = b.k AND b.y > a.x GROUP BY a.k ORDER BY 1",
   // Many groups.
   "SELECT count(*), sum(n)::bigint, sum(s)::bigint, max(n), min(m) FROM (SELECT p.k, count(*) AS n, sum(q.y) + sum(p.x) AS s, min(q.y) AS m FROM p "
   "JOIN q ON p.k = q.k GROUP BY p.k) g",
   "SELECT n, count(*) FROM (SELECT p.k, count(q.y) AS n FROM p LEFT JOIN q ON p.k = q.k GROUP BY p.k) g GROUP BY n ORDER BY 1",
   // The right rows of many groups, read in parallel: a worker's small table of groups fills up within few rows,
   // so the worker folds stretches of rows straight into the entries under their slots' lock bits, and between them
   // measures again through its table, combined into the entries whenever it fills up and at the end. Every kind
   // of record is updated in place and merges, for groups listed one by one and over all of them.
   "SELECT p.k, count(*), count(q.y), sum(q.y), avg(q.y), min(q.y), max(q.y::text), var_samp(q.y), bit_or(q.y), sum(q.y::numeric(10, 2)) "
   "FROM p LEFT JOIN q ON p.k = q.k WHERE p.k % 997 = 3 GROUP BY p.k ORDER BY 1",
   "SELECT count(*), sum(n)::bigint, sum(s), sum(a)::numeric(18, 4), min(t), max(t), sum(o)::bigint FROM (SELECT p.k, count(q.y) AS n, sum(q.y::numeric(10, 2)) AS s, "
   "avg(q.y) AS a, max(q.y::text) AS t, bit_or(q.y) AS o FROM p LEFT JOIN q ON p.k = q.k GROUP BY p.k) g",
   // About 150 groups: the workers' tables fill up, but not within few rows, so the workers keep them.
   "SELECT p.k, count(*), sum(q.y), min(q.k), max(q.k::text), avg(q.y)::numeric(18, 4) FROM p JOIN q ON p.k = q.k % 151 + 1 GROUP BY p.k ORDER BY 1",
   // All workers combine into the same few entries at once.
   "SELECT p.k, count(*), sum(q.k), min(q.k), max(q.k), avg(q.k)::numeric(18, 2), max(q.k::text) FROM p JOIN q ON p.k = q.y + 1 GROUP BY p.k ORDER BY 1",
};

// Primary keys need the index creation.
const std::vector<std::string> keySettings = {"--allow-experimental", "--experimental-index-creation=true"};

template <class Suite>
class GroupJoinServers : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(groupJoinSchema, Suite::settings()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }
   inline static std::unique_ptr<DifferentialServers> servers;
};

struct GroupJoinQueries : GroupJoinServers<GroupJoinQueries> {
   static std::vector<std::string> settings() { return keySettings; }
};

struct MachineCodeGroupJoinQueries : GroupJoinServers<MachineCodeGroupJoinQueries> {
   static std::vector<std::string> settings() {
      std::vector<std::string> result = keySettings;
      result.push_back("--initial-compilation-mode=o");
      return result;
   }
};

// Spooling operators with a memory budget small enough that the groups of p spill.
struct SpoolingGroupJoinQueries : GroupJoinServers<SpoolingGroupJoinQueries> {
   static std::vector<std::string> settings() {
      std::vector<std::string> result = keySettings;
      result.insert(result.end(), {"--default-use-spooling-operators=true", "--spooling-operator-default-memory=32768",
                                   "--spooling-buffer-manager-size=3145728"});
      return result;
   }
};

TEST_F(GroupJoinQueries, AnswerAsPostgres) { servers->expectSameAnswers(groupJoinQueries); }

TEST_F(SpoolingGroupJoinQueries, AnswerAsPostgres) { servers->expectSameAnswers(groupJoinQueries); }

TEST_F(MachineCodeGroupJoinQueries, AnswerAsPostgres) { servers->expectSameAnswers(groupJoinQueries); }

struct GroupJoinSessionQueries : SharedDifferentialServers<GroupJoinSessionQueries> {
   static inline const std::vector<std::string> serverArguments = keySettings;
   static inline const std::vector<std::string> schema = groupJoinSchema;

   std::string planOf(const std::string& query, const std::vector<std::string>& before = {}) const {
      std::vector<std::string> statements = before;
      statements.push_back("EXPLAIN " + query);
      return answerOf(nordad->connectionInfo(), statements);
   }
};

// The plan of each shape: a group join where the keys are unique on the grouped side and the join kind allows it.
TEST_F(GroupJoinSessionQueries, PlansShowTheGroupJoinWhereItApplies) {
   struct Case {
      const char* query;
      bool groupJoin;
   };
   const Case cases[] = {
      {"SELECT a.k, count(*), sum(b.y) FROM a JOIN b ON a.k = b.k GROUP BY a.k", true},
      {"SELECT b.k, count(*), sum(b.y) FROM a JOIN b ON a.k = b.k GROUP BY b.k", true},
      {"SELECT a.k, count(b.y) FROM a LEFT JOIN b ON a.k = b.k GROUP BY a.k", true},
      {"SELECT a.k, count(b.k) FROM b RIGHT JOIN a ON b.k = a.k GROUP BY a.k", true},
      {"SELECT b.k, count(*), sum(c.x) FROM c JOIN b ON c.k = b.k GROUP BY b.k", true},
      // The left outer join's NULL keys of b cannot carry a's key out.
      {"SELECT b.k, count(*) FROM a LEFT JOIN b ON a.k = b.k GROUP BY b.k", false},
      {"SELECT u.k, count(*) FROM u LEFT JOIN b ON u.k = b.k GROUP BY u.k", false},
      {"SELECT b1.k, count(*) FROM b b1 JOIN b b2 ON b1.k = b2.k GROUP BY b1.k", false},
      {"SELECT a.k, count(*) FROM a JOIN b ON a.k = b.k AND b.y > a.x GROUP BY a.k", false},
      {"SELECT a.k, count(*) FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.k = a.k) GROUP BY a.k", false},
   };
   for (const Case& c : cases) {
      std::string plan = planOf(c.query);
      EXPECT_EQ(plan.find("groupjoin") != std::string::npos, c.groupJoin) << c.query << "\n" << plan;
   }
}

// An error of a grouping fails the query, and the next query answers: no worker waits for a lock left behind. Most
// keys of q have two rows, far apart in its scan, so by the middle of the scan the workers fold rows straight into
// the entries under the slots' lock bits, where q.k = 150000 divides by zero; the sums overflow once the groups
// are combined; the 13 groups of q.y + 1 stay in the workers' tables, combined under the lock bits at the end.
TEST_F(GroupJoinSessionQueries, AnErrorWhileGroupsFoldOrCombineFailsOnlyTheQuery) {
   struct Case {
      const char* query;
      const char* answer;
   };
   const Case cases[] = {
      {"SELECT p.k, sum(1 / (q.k - 150000)) FROM p JOIN q ON p.k = q.k GROUP BY p.k", "ERROR 22012"},
      {"SELECT p.k, sum(q.y::bigint + 4611686018427387904) FROM p JOIN q ON p.k = q.k GROUP BY p.k", "ERROR 22003"},
      {"SELECT p.k, sum(q.k::bigint * 100000000000000) FROM p JOIN q ON p.k = q.y + 1 GROUP BY p.k", "ERROR 22003"},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {c.query}), c.answer) << c.query;
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SELECT count(*) FROM (SELECT p.k, count(*) FROM p JOIN q ON p.k = q.k GROUP BY p.k) g"}),
                "150000\n")
         << c.query;
   }
}

// Under spooling operators the plan keeps the group join, which the spooling translator runs.
TEST_F(GroupJoinSessionQueries, SpoolingOperatorsKeepTheGroupJoin) {
   std::string plan = planOf("SELECT p.k, count(q.y) FROM p LEFT JOIN q ON p.k = q.k GROUP BY p.k", {"SET use_spooling_operators = on"});
   EXPECT_NE(plan.find("groupjoin"), std::string::npos) << plan;
}

}
}
