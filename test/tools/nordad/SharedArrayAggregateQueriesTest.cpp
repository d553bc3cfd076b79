// array_agg results that several readers take from one grouping, interpreted and as machine code, against
// PostgreSQL 15: a WITH query read twice, two equal scalar or ARRAY subqueries and two equal derived tables all
// answer each reader the whole array, for integers and texts, with NULL elements, with and without grouping keys,
// correlated with the enclosing query, and under a spooling budget that the groups exceed.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE v (k integer, x integer, s text)",
   "INSERT INTO v VALUES (1, 10, 'a'), (1, 11, NULL), (1, 12, 'ccc'), (2, 20, 'dd'), (NULL, 30, 'e'), (3, NULL, 'f'), (3, 31, NULL)",
};

const std::vector<std::string> sharedReads = {
   "SELECT (SELECT array_agg(x ORDER BY x) FROM v) AS a, (SELECT array_agg(x ORDER BY x) FROM v) AS b",
   "SELECT array(SELECT s FROM v ORDER BY k, x) AS a, array(SELECT s FROM v ORDER BY k, x) AS b",
   // Without ORDER BY the arrays hold the rows in the order they were inserted, on both servers.
   "WITH w AS (SELECT array_agg(x) AS a FROM v) SELECT * FROM w, w w2",
   "WITH w AS (SELECT array_agg(s) AS a FROM v) SELECT (SELECT a FROM w) AS a, (SELECT a FROM w) AS b, (SELECT a FROM w) AS c",
   "WITH w AS (SELECT k, array_agg(x) AS a, array_agg(s) AS t FROM v GROUP BY k) "
   "SELECT l.k, l.a, r.a, l.t, r.t FROM w l JOIN w r ON l.k IS NOT DISTINCT FROM r.k ORDER BY 1",
   "SELECT * FROM (SELECT k, array_agg(x) AS a FROM v GROUP BY k) l JOIN (SELECT k, array_agg(x) AS a FROM v GROUP BY k) r ON l.k = r.k "
   "ORDER BY 1",
   "WITH w AS (SELECT g % 3 AS m, array_agg(g) AS a, array_agg(g::text) AS t FROM generate_series(1, 3000) g GROUP BY 1) "
   "SELECT count(*), sum(array_length(l.a, 1)), bool_and(l.a = r.a), bool_and(l.t = r.t) FROM w l JOIN w r ON l.m = r.m",
   "WITH w AS (SELECT array_agg(x) AS a FROM v WHERE x > 100) SELECT * FROM w, w w2",
   // Correlated: one grouping per value of the enclosing query, read for both columns.
   "SELECT k, x, (SELECT array_agg(x) FROM v i WHERE i.k = o.k) AS a, (SELECT array_agg(x) FROM v i WHERE i.k = o.k) AS b FROM v o "
   "ORDER BY k, x",
   "SELECT g, (SELECT array_agg(h) FROM generate_series(1, 40) h WHERE h % 7 = g) AS a, "
   "(SELECT array_agg(h::text) FROM generate_series(1, 40) h WHERE h % 7 = g) AS t, "
   "(SELECT array_agg(h) FROM generate_series(1, 40) h WHERE h % 7 = g) AS b FROM generate_series(0, 8) g ORDER BY g",
};

// Under a spooling budget too small for the groups, where a grouping read once spools its groups.
const std::vector<std::string> spooledReads = {
   "WITH w AS (SELECT g % 2000 AS m, array_agg(g) AS a, array_agg(g::text) AS t FROM generate_series(1, 20000) g GROUP BY 1) "
   "SELECT count(*), sum(array_length(l.a, 1)), sum(array_length(r.t, 1)), bool_and(l.a = r.a), bool_and(l.t = r.t) "
   "FROM w l JOIN w r ON l.m = r.m",
   "SELECT count(*), sum(array_length(a, 1)) FROM (SELECT g % 2000 AS m, array_agg(g) AS a FROM generate_series(1, 20000) g GROUP BY 1) s",
};

enum class Mode { Interpreted, MachineCode, Spooled };

std::vector<std::string> argumentsOf(Mode mode) {
   switch (mode) {
      case Mode::Interpreted: return {};
      case Mode::MachineCode: return {"--initial-compilation-mode=o"};
      case Mode::Spooled: return {"--default-use-spooling-operators=true", "--spooling-operator-default-memory=32768", "--spooling-buffer-manager-size=3145728"};
   }
   return {};
}

template <Mode mode>
class SharedArrayAggregateSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, argumentsOf(mode)); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using SharedArrayAggregateQueries = SharedArrayAggregateSuite<Mode::Interpreted>;
using MachineCodeSharedArrayAggregateQueries = SharedArrayAggregateSuite<Mode::MachineCode>;
using SpooledSharedArrayAggregateQueries = SharedArrayAggregateSuite<Mode::Spooled>;

TEST_F(SharedArrayAggregateQueries, EveryReaderOfOneGroupingGetsTheWholeArray) { servers->expectSameAnswers(sharedReads); }
TEST_F(MachineCodeSharedArrayAggregateQueries, EveryReaderOfOneGroupingGetsTheWholeArray) { servers->expectSameAnswers(sharedReads); }
TEST_F(SpooledSharedArrayAggregateQueries, EveryReaderOfOneGroupingGetsTheWholeArray) {
   servers->expectSameAnswers(sharedReads);
   servers->expectSameAnswers(spooledReads);
}

}
}
