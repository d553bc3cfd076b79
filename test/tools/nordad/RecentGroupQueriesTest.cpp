// Groupings whose workers find groups of integer-typed keys without NULL through a small table chosen by the keys'
// bits before the hash table, interpreted and as machine code: runs of one group, groups that share a slot, more
// groups than slots, keys like those of empty slots, negative keys, keys of every width side by side, and Q01's shape
// of two char(1) keys over numeric products answer as PostgreSQL 15 does.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (g integer NOT NULL, f char(1) NOT NULL, s char(1) NOT NULL, b boolean NOT NULL, sm smallint NOT NULL, "
   "bi bigint NOT NULL, p numeric(15,2) NOT NULL, d numeric(15,2) NOT NULL, n integer)",
   "INSERT INTO t SELECT g, substr('ANR', (g / 7) % 3 + 1, 1), CASE WHEN (g / 5) % 4 = 0 THEN 'O' ELSE 'F' END, g % 11 = 0, "
   "(g % 200 - 100)::smallint, (g % 3000) * -3000000000000000, (g % 1000) * 1.5, (g % 11) / 100.0, NULLIF(g % 5, 0) "
   "FROM generate_series(1, 300000) g",
};

const std::vector<std::string> groupings = {
   // Q01's shape: runs of one pair of flags, products of numerics.
   "SELECT f, s, sum(p) AS a, sum(p * (1 - d)) AS b, sum(p * (1 - d) * (1 + d)) AS c, avg(p) AS e, avg(d) AS h, count(*) AS n "
   "FROM t GROUP BY f, s ORDER BY f, s",
   // 3000 groups of a negative bigint and a smallint: far more groups than slots.
   "SELECT sm, bi, count(*) AS n, sum(g) AS a FROM t GROUP BY sm, bi ORDER BY sm, bi",
   // Keys whose bits share slots, one of them a boolean.
   "SELECT b, g % 700 AS k, count(*) AS n, min(g) AS lo, max(g) AS hi FROM t GROUP BY b, k ORDER BY b, k",
   // A key that may be NULL looks its groups up by hash alone, beside one that may not.
   "SELECT n, f, count(*) AS c FROM t GROUP BY n, f ORDER BY n, f",
   "SELECT f, count(*) AS c, sum(p) AS a FROM t WHERE g % 2 = 0 GROUP BY f ORDER BY f",
   // Two negative integer keys: (-1, 0) and (0, -1) are different groups.
   "SELECT g % 3 - 1 AS x, (g / 3) % 3 - 1 AS y, count(*) AS n, sum(p) AS a FROM t GROUP BY x, y ORDER BY x, y",
   // Keys of every width side by side: a smallint, an integer, a bigint and a boolean.
   "SELECT sm, g % 4 - 2 AS k, bi % 7 AS w, b, count(*) AS n FROM t GROUP BY sm, k, w, b ORDER BY sm, k, w, b",
   // Keys of every slot's number with zeros beside them: the words an empty slot holds, had it no other slot's keys.
   "SELECT g % 64 AS k, count(*) AS n, sum(p) AS a FROM t GROUP BY k ORDER BY k",
   "SELECT g % 64 AS k, (g / 64) % 2 AS z, sm % 2 AS w, count(*) AS n FROM t GROUP BY k, z, w ORDER BY k, z, w",
   // More keys than a slot keeps: the hash table alone.
   "SELECT f, s, b, g % 2 AS k, g % 3 AS m, count(*) AS c FROM t GROUP BY f, s, b, k, m ORDER BY f, s, b, k, m",
};

template <bool machineCode>
class RecentGroupSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, machineCode ? std::vector<std::string>{"--initial-compilation-mode=o"} : std::vector<std::string>{});
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using RecentGroupQueries = RecentGroupSuite<false>;
using MachineCodeRecentGroupQueries = RecentGroupSuite<true>;

TEST_F(RecentGroupQueries, GroupsOfIntegerKeysAnswerAsPostgres) { servers->expectSameAnswers(groupings); }
TEST_F(MachineCodeRecentGroupQueries, GroupsOfIntegerKeysAnswerAsPostgres) { servers->expectSameAnswers(groupings); }

}
}
