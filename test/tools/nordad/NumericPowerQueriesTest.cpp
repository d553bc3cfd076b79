// Powers of numerics on nordad against PostgreSQL 15, interpreted and as machine code: with a numeric operand
// and the other a numeric or an integer, power, pow and ^ answer a numeric at the larger of the two scales and 8,
// computed in extended precision and rounded half away from zero (compared with PostgreSQL's exact power rounded
// to that scale); with a double they stay doubles. Zero to a negative power divides by zero, a result beyond 64
// bits at its scale overflows, and the complex root of a negative base is refused as PostgreSQL refuses it
// (2201F), for constants and columns alike.
#include "test/tools/nordad/DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE n (k integer, a numeric(10,2), b numeric(6,3), i integer, g bigint, d double precision)",
   "INSERT INTO n VALUES (1, 2.50, 1.500, 2, 3, 0.5), (2, -2.00, 3.000, -1, 2, 2), (3, 0.00, -1.000, 0, 1, 1), "
   "(4, NULL, 2.000, NULL, NULL, NULL), (5, 1.10, NULL, 3, 10, 3)",
};

// Where PostgreSQL shows more places, its value at nordad's scale.
const std::vector<std::string> atEightPlacesOrMore = {
   "SELECT 2.5 ^ 2 AS p1, power(2.25, 0.5) AS p2, pow(1.5, 3) AS p3, power(2, 3.5) AS p4, 1.05 ^ 100 AS p5, 2.5 ^ -1 AS p6, "
   "power(-2.0, 3) AS p7, power(0.0, 0) AS p8, 9 ^ 0.5 AS p9, 2 ^ -3.0 AS p10, power(99999.5, 2) AS p11, 1.0000000001 ^ 2 AS p12",
   "SELECT k, a ^ b AS p1, power(a, i) AS p2, pow(b, g) AS p3, i ^ b AS p4, power(a, 2) AS p5, power(a * 1000, 3) AS p6 FROM n WHERE k <> 3 "
   "ORDER BY k",
   "SELECT k FROM n WHERE a ^ 2 = 6.25 OR power(b, 3) = 3.375 ORDER BY k",
};

// Where PostgreSQL answers alike: the result types, NULLs, and powers with a double.
const std::vector<std::string> asPostgres = {
   "SELECT pg_typeof(2.5 ^ 2) AS t1, pg_typeof(2 ^ 2.5) AS t2, pg_typeof(power(2::bigint, 0.5)) AS t3, pg_typeof(2 ^ 3) AS t4, "
   "pg_typeof(2.5 ^ 2::float8) AS t5, pg_typeof(2::float8 ^ 2.5) AS t6",
   "SELECT power(NULL::numeric, 2) AS n1, power(2.0, NULL::integer) AS n2, NULL::numeric(5,2) ^ 1.5 AS n3, 2 ^ NULL::numeric AS n4",
   "SELECT 2.5 ^ 2::float8 AS d1, power(2::float8, 0.5) AS d2, pow(1.1, 3::float8) AS d3",
   "SELECT k, a ^ d AS d1, d ^ b AS d2 FROM n ORDER BY k",
   // A negative zero keeps its sign to an odd power, zero to a NaN power is NaN.
   "SELECT k, power(d * -0.0::float8, 3) AS z1, power(-d * 0, 2) AS z2, (d - d) ^ 'NaN'::float8 AS z3, power(-0.0::float8, 3) AS z4 "
   "FROM n ORDER BY k",
   // Past PostgreSQL's own range both overflow.
   "SELECT 10.0 ^ 1000000 AS p",
};

// PostgreSQL names both faults as invalid arguments of the power function.
const std::vector<std::pair<std::string, std::string>> refused = {
   {"SELECT 0 ^ -1.0 AS p", "22012"},
   {"SELECT power(0.00, -2) AS p", "22012"},
   {"SELECT k, a ^ b AS p FROM n ORDER BY k", "22012"},
   {"SELECT power(-8.0, 0.5) AS p", "2201F"},
   {"SELECT (-8) ^ (1.0 / 3) AS p", "2201F"},
   {"SELECT k, a ^ (b / 4) AS p FROM n WHERE k = 2", "2201F"},
   {"SELECT k, power(a, 0.5) AS p FROM n WHERE k = 2", "2201F"},
};

// Answered by PostgreSQL, whose numerics are wider than 64 bits.
const std::vector<std::string> beyondSixtyFourBits = {
   "SELECT 10.0 ^ 18 AS p",
   "SELECT k, power(a, 60) AS p FROM n WHERE k = 1",
   "SELECT k, power(g, 19.0) AS p FROM n WHERE k = 5",
};

template <bool machineCode>
class NumericPowerSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, machineCode ? std::vector<std::string>{"--initial-compilation-mode=o"} : std::vector<std::string>{});
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static void expectOverflows(const std::vector<std::string>& queries) {
      for (const std::string& query : queries) {
         norda::tpch::Outcome outcome = servers->runOnNordad(query);
         ASSERT_TRUE(outcome.error) << query;
         EXPECT_EQ(outcome.error->state, "22003") << query;
      }
   }

   inline static std::unique_ptr<DifferentialServers> servers;
};

using NumericPowerQueries = NumericPowerSuite<false>;
using MachineCodeNumericPowerQueries = NumericPowerSuite<true>;

TEST_F(NumericPowerQueries, PowersWithANumericKeepEightPlacesOrTheLargerScale) { servers->expectSameAnswers(atEightPlacesOrMore); }
TEST_F(MachineCodeNumericPowerQueries, PowersWithANumericKeepEightPlacesOrTheLargerScale) { servers->expectSameAnswers(atEightPlacesOrMore); }
TEST_F(NumericPowerQueries, TypesNullsAndDoublesAnswerAsPostgres) { servers->expectSameAnswers(asPostgres); }
TEST_F(MachineCodeNumericPowerQueries, TypesNullsAndDoublesAnswerAsPostgres) { servers->expectSameAnswers(asPostgres); }
TEST_F(NumericPowerQueries, ZeroToANegativePowerAndComplexRootsAreRefused) { servers->expectRefusals(refused); }
TEST_F(MachineCodeNumericPowerQueries, ZeroToANegativePowerAndComplexRootsAreRefused) { servers->expectRefusals(refused); }
TEST_F(NumericPowerQueries, PowersBeyondSixtyFourBitsOverflow) { expectOverflows(beyondSixtyFourBits); }
TEST_F(MachineCodeNumericPowerQueries, PowersBeyondSixtyFourBitsOverflow) { expectOverflows(beyondSixtyFourBits); }

}
}
