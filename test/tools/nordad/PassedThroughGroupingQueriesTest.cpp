// Groupings, DISTINCT, distinct aggregates and set operations whose workers meet nearly every key once: their
// tables fold too few rows and pass the rows straight to their partitions, which the merge combines. Many groups,
// NULL keys, text keys and pairs of keys, on nordad against PostgreSQL 15, on the VM and as machine code, with four
// workers so that each meets enough rows to decide.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// k: 200000 keys, each of one or two rows far apart, NULL for every 13th row; t: 150000 text keys in another order;
// v: 1000 values.
const std::vector<std::string> schema = {
   "CREATE TABLE w (k bigint, t text NOT NULL, v integer NOT NULL)",
   "INSERT INTO w SELECT CASE WHEN i % 13 = 0 THEN NULL ELSE (i::bigint * 7919) % 200000 END, 'key ' || ((i::bigint * 104729) % 150000), i % 1000 "
   "FROM generate_series(1, 240000) i",
};

const std::vector<std::string> queries = {
   "SELECT count(*), sum(c)::bigint, min(c), max(c), sum(s)::bigint, count(k) FROM (SELECT k, count(*) AS c, sum(v) AS s FROM w GROUP BY k) g",
   "SELECT k, count(*), sum(v), min(t) FROM w GROUP BY k ORDER BY k NULLS FIRST LIMIT 40",
   "SELECT k, count(*), max(v) FROM w GROUP BY k ORDER BY k DESC NULLS LAST LIMIT 40",
   "SELECT t, count(*), sum(v), max(k) FROM w GROUP BY t ORDER BY t LIMIT 40",
   "SELECT count(*), sum(c)::bigint, sum(length(t)) FROM (SELECT t, count(*) AS c FROM w GROUP BY t) g",
   "SELECT count(*), sum(c)::bigint FROM (SELECT k, t, count(*) AS c FROM w GROUP BY k, t) g",
   "SELECT count(*), count(k), sum(k)::bigint FROM (SELECT DISTINCT k FROM w) d",
   "SELECT count(*), min(t), max(t) FROM (SELECT DISTINCT t FROM w) d",
   "SELECT v % 7, count(DISTINCT k), count(DISTINCT t), count(*) FROM w GROUP BY 1 ORDER BY 1",
   "SELECT count(*) FROM (SELECT k FROM w EXCEPT SELECT k FROM w WHERE v < 500) e",
   "SELECT count(*), count(t) FROM (SELECT t FROM w INTERSECT ALL SELECT t FROM w WHERE v % 2 = 0) x",
   "SELECT count(*) FROM (SELECT k, t FROM w UNION SELECT k, t FROM w WHERE v < 10) u",
};

template <class Suite>
class PassedThroughServers : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Suite::settings()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }
   inline static std::unique_ptr<DifferentialServers> servers;
};

struct PassedThroughGroupingQueries : PassedThroughServers<PassedThroughGroupingQueries> {
   static std::vector<std::string> settings() { return {"--hard-concurrent-query-thread-limit=4"}; }
};

struct MachineCodePassedThroughGroupingQueries : PassedThroughServers<MachineCodePassedThroughGroupingQueries> {
   static std::vector<std::string> settings() { return {"--hard-concurrent-query-thread-limit=4", "--initial-compilation-mode=o"}; }
};

TEST_F(PassedThroughGroupingQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

TEST_F(MachineCodePassedThroughGroupingQueries, AnswerAsPostgres) { servers->expectSameAnswers(queries); }

}
}
