// Numeric sums that carry into another integer digit, against PostgreSQL 15 on the VM and as machine
// code: the sum of two numeric(4,2) values is a numeric(5,2) that holds 199.98, and a mean, a window mean or
// a sum with more fraction digits scales it up into a wider type, over columns and over constants alike, without
// failing; casts and stores into fewer integer digits, or that round into another digit, still raise 22003.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE c (k integer, x numeric(4,2))",
   "INSERT INTO c VALUES (1, 99.99), (2, 50.00), (3, NULL), (4, -99.99), (5, 0.01)",
};

const std::vector<std::string> carries = {
   "SELECT avg(x + x) AS m FROM c",
   "SELECT avg(99.99 + 99.99) AS m FROM c",
   "SELECT k, avg(1.50 + 99.99) AS m, avg(99.99 + 99.99 + 0.5) AS n FROM c GROUP BY k ORDER BY k",
   "SELECT avg(t.y) AS m FROM (SELECT 99.99 + 99.99 AS y FROM c) t",
   "SELECT k, avg(x + 99.99) OVER (ORDER BY k) AS m FROM c ORDER BY k",
   "SELECT k, (99.99 + 99.99) + 0.0001 AS a, (x + x) + 0.001 AS b FROM c ORDER BY k",
   "SELECT sum(x + x) AS s, sum(99.99 + 99.99) AS t, avg(x - 99.99) AS u FROM c",
};

const std::vector<std::pair<std::string, std::string>> overflows = {
   {"SELECT 99.99::numeric(3,1) AS v", "22003"},
   {"SELECT CAST(x + 0.001 AS numeric(4,3)) AS v FROM c", "22003"},
   {"SELECT CAST(x AS numeric(3,2)) AS v FROM c", "22003"},
   {"SELECT CAST(12345 AS numeric(5,2)) AS v", "22003"},
   // A sum's type has the digit of its carry, so the cast back into its operands' type checks it.
   {"SELECT CAST(x + x AS numeric(4,2)) AS v FROM c", "22003"},
   {"SELECT CAST(x - 0.01 AS numeric(4,2)) AS v FROM c WHERE k = 4", "22003"},
};

// Stores of a carried sum into a column of the operands' precision are checked as PostgreSQL checks them (they
// kept 199.98 in a numeric(4,2) column), and a table made of the sum has the digit for it.
const std::vector<std::string> carriedStores = {
   "CREATE TABLE stored (x numeric(4,2))",
   "INSERT INTO stored SELECT x FROM c WHERE k IN (1, 2)",
   "INSERT INTO stored SELECT x + x FROM c WHERE k = 1",
   "INSERT INTO stored SELECT x + x FROM c WHERE k = 5",
   "UPDATE stored SET x = x + 0.01",
   "UPDATE stored SET x = x - 0.01 WHERE x > 99",
   "SELECT x FROM stored ORDER BY x",
   "CREATE TABLE made AS SELECT x + x AS y, x - 99.99 AS z FROM c",
   "INSERT INTO made VALUES (199.98, -199.98)",
   "SELECT y, z FROM made ORDER BY y, z",
   "DROP TABLE stored",
   "DROP TABLE made",
};

template <bool machineCode>
class NumericCarrySuite : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, machineCode ? MachineCode::arguments() : VMCode::arguments());
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using NumericCarryQueries = NumericCarrySuite<false>;
using MachineCodeNumericCarryQueries = NumericCarrySuite<true>;

TEST_F(NumericCarryQueries, CarriedSumsScaleUpWithoutFailing) { servers->expectSameAnswers(carries); }
TEST_F(MachineCodeNumericCarryQueries, CarriedSumsScaleUpWithoutFailing) { servers->expectSameAnswers(carries); }
TEST_F(NumericCarryQueries, CastsIntoFewerDigitsStillOverflow) { servers->expectRefusals(overflows); }
TEST_F(MachineCodeNumericCarryQueries, CastsIntoFewerDigitsStillOverflow) { servers->expectRefusals(overflows); }
TEST_F(NumericCarryQueries, CarriedSumsStoredIntoNarrowerColumnsOverflow) { servers->expectSameChanges(carriedStores); }
TEST_F(MachineCodeNumericCarryQueries, CarriedSumsStoredIntoNarrowerColumnsOverflow) { servers->expectSameChanges(carriedStores); }

}
}
