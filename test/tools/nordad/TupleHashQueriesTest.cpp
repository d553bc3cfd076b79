// The tuple hash through SQL, interpreted and as machine code: korvane.hash answers the fixed values that indexes
// keep in their files (written out as PostgreSQL constants), a NULL hashes alike whatever its computation left in
// its data, and groupings and distinct counts over such NULLs answer as PostgreSQL 15 does.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE h (k integer NOT NULL, i integer, b bigint, s text)",
   "INSERT INTO h VALUES (1, NULL, NULL, NULL), (2, 1, 1, 'abc')",
};

const std::vector<std::pair<std::string, std::string>> fixedValues = {
   {"SELECT korvane.hash() AS e", "SELECT 4808534587330265088::bigint AS e"},
   {"SELECT k, korvane.hash(k) AS a, korvane.hash(i) AS b, korvane.hash(b) AS c, korvane.hash(s) AS d FROM h ORDER BY k",
    "SELECT * FROM (VALUES (1, 1270027766570997867::bigint, 8427692176672370392::bigint, 8435731480727574635::bigint, 1270027766570997867::bigint), "
    "(2, -6318053402321243946, 1270027766570997867, 8914097025807145926, 2530183423993470635)) v(k, a, b, c, d)"},
   // A NULL computed from a column holds whatever the arithmetic left in its data.
   {"SELECT count(DISTINCT korvane.hash(NULLIF(g, g) + g)) AS n, min(korvane.hash(NULLIF(g, g) + g)) AS h FROM generate_series(1, 1000) g",
    "SELECT 1::bigint AS n, 8427692176672370392::bigint AS h"},
};

const std::vector<std::string> nullKeys = {
   "SELECT k, count(*) AS n FROM (SELECT NULLIF(g, g) + g AS k FROM generate_series(1, 1000) g) x GROUP BY k",
   "SELECT k, m, count(*) AS n FROM (SELECT NULLIF(g, g) + g AS k, g % 2 AS m FROM generate_series(1, 1000) g) x GROUP BY k, m ORDER BY m",
   "SELECT count(*) AS c FROM (SELECT DISTINCT NULLIF(g, g) + g AS k FROM generate_series(1, 1000) g) x",
   "SELECT x.k, count(*) AS n FROM (SELECT NULLIF(g, g) * 3.5 AS k FROM generate_series(1, 500) g UNION SELECT NULL) x GROUP BY x.k",
};

template <bool machineCode>
class TupleHashSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, machineCode ? std::vector<std::string>{"--initial-compilation-mode=o"} : std::vector<std::string>{});
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using TupleHashQueries = TupleHashSuite<false>;
using MachineCodeTupleHashQueries = TupleHashSuite<true>;

TEST_F(TupleHashQueries, TheHashFunctionAnswersTheFixedValues) { servers->expectAnswersAs(fixedValues); }
TEST_F(MachineCodeTupleHashQueries, TheHashFunctionAnswersTheFixedValues) { servers->expectAnswersAs(fixedValues); }
TEST_F(TupleHashQueries, ComputedNullKeysFormOneGroup) { servers->expectSameAnswers(nullKeys); }
TEST_F(MachineCodeTupleHashQueries, ComputedNullKeysFormOneGroup) { servers->expectSameAnswers(nullKeys); }

}
}
