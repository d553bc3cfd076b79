// Square roots, exponentials and logarithms of numerics on nordad against PostgreSQL 15, interpreted and as
// machine code: sqrt, exp, ln and log of a numeric, and log(b, x) of numerics or integers, answer numerics of
// about sixteen significant digits (compared with PostgreSQL's value at nordad's scale); of integers and doubles
// the one-argument forms stay doubles, as does the prefix root of a numeric. Logarithms of zero and of negative
// values (2201E), the root of a negative value (2201F) and the base 1 (22012) are refused as PostgreSQL refuses
// them; a result beyond 64 bits at its scale overflows (22003) where PostgreSQL's wider numerics still answer.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE n (k integer, a numeric(10,2), b numeric(6,3), c numeric(4,4), i integer, d double precision)",
   "INSERT INTO n VALUES (1, 2.50, 1.500, 0.1250, 2, 0.5), (2, 100.00, 8.000, 0.9900, 10, 2), (3, 0.01, 0.125, 0.0001, 1, 1), "
   "(4, NULL, 2.000, NULL, NULL, NULL), (5, 12345678.00, 10.000, 0.5000, 3, 3)",
};

const std::vector<std::string> numerics = {
   "SELECT sqrt(2.0) AS s1, sqrt(0.00) AS s2, exp(1.0) AS e1, exp(0.0) AS e2, exp(-1.5) AS e3, ln(2.0) AS l1, ln(1.0) AS l2, "
   "log(100.0) AS g1, log(0.001) AS g2, log(2.0, 8.0) AS g3, log(2, 8) AS g4, log(10, 1000) AS g5, log(1.5, 2.25) AS g6",
   "SELECT k, sqrt(a) AS s1, sqrt(b) AS s2, sqrt(c) AS s3, ln(a) AS l1, ln(b) AS l2, ln(c) AS l3, log(a) AS g1, log(c) AS g2 FROM n",
   "SELECT k, exp(b) AS e1, exp(c) AS e2, exp(-b) AS e3, log(b, a) AS g1, log(i, a) AS g2, log(a, i) AS g3, log(2, i) AS g4 "
   "FROM n WHERE k <> 3",
   "SELECT k FROM n WHERE ln(a) > 1 AND sqrt(b) < 3 AND log(2, b) >= 1.5 ORDER BY k",
   "SELECT pg_typeof(sqrt(a)) AS t1, pg_typeof(exp(b)) AS t2, pg_typeof(ln(c)) AS t3, pg_typeof(log(a)) AS t4, pg_typeof(log(b, a)) AS t5, "
   "pg_typeof(log(2, 8)) AS t6, pg_typeof(log(i, a)) AS t7 FROM n WHERE k = 1",
   // Of integers and doubles the one-argument forms are doubles; the prefix root takes only doubles.
   "SELECT k, sqrt(i) AS s, exp(i) AS e, ln(i) AS l, log(i) AS g, ln(d) AS m, |/ a AS r, pg_typeof(ln(i)) AS t, pg_typeof(|/ a) AS u "
   "FROM n ORDER BY k",
   "SELECT sqrt(NULL::numeric) AS n1, exp(NULL::numeric(5,2)) AS n2, ln(NULL::numeric) AS n3, log(NULL::numeric, 2.0) AS n4, log(2.0, NULL::numeric) AS n5",
};

const std::vector<std::string> refused = {
   "SELECT ln(0.0)", "SELECT ln(-1.5)", "SELECT log(0.00)", "SELECT log(-2.0)", "SELECT log(0, 2.0)", "SELECT log(2.0, -1)",
   "SELECT log(1, 2.0)", "SELECT log(1.000, 5)", "SELECT sqrt(-2.0)",
   "SELECT k, ln(a - 50) FROM n WHERE k = 1", "SELECT k, sqrt(b - 2) FROM n WHERE k = 1", "SELECT k, log(b - 0.5, a) FROM n WHERE k = 1",
};

// Answered by PostgreSQL, whose numerics are wider than 64 bits.
const std::vector<std::string> beyondSixtyFourBits = {
   "SELECT exp(50.0)",
   "SELECT k, exp(b * 4) FROM n WHERE k = 5",
};

template <bool machineCode>
class NumericLogarithmSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, machineCode ? std::vector<std::string>{"--initial-compilation-mode=o"} : std::vector<std::string>{});
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using NumericLogarithmQueries = NumericLogarithmSuite<false>;
using MachineCodeNumericLogarithmQueries = NumericLogarithmSuite<true>;

TEST_F(NumericLogarithmQueries, RootsExponentialsAndLogarithmsOfNumericsAreNumerics) { servers->expectSameAnswers(numerics); }
TEST_F(MachineCodeNumericLogarithmQueries, RootsExponentialsAndLogarithmsOfNumericsAreNumerics) { servers->expectSameAnswers(numerics); }
TEST_F(NumericLogarithmQueries, ZeroNegativeValuesAndTheBaseOneAreRefused) { servers->expectSameAnswers(refused); }
TEST_F(MachineCodeNumericLogarithmQueries, ZeroNegativeValuesAndTheBaseOneAreRefused) { servers->expectSameAnswers(refused); }

TEST_F(NumericLogarithmQueries, ResultsBeyondSixtyFourBitsOverflow) {
   for (const std::string& query : beyondSixtyFourBits) {
      norda::tpch::Outcome outcome = servers->runOnNordad(query);
      ASSERT_TRUE(outcome.error) << query;
      EXPECT_EQ(outcome.error->state, "22003") << query;
   }
}

}
}
