// Numeric quotients and remainders on nordad against PostgreSQL 15: constants and numeric(p,s) columns
// divided by integers and by numerics, folded and in generated code, with negative, large, zero and NULL operands. Each answer is
// compared at nordad's result scale (its quotients keep up to sixteen fraction digits, PostgreSQL's at least
// sixteen significant ones), so a quotient cut to its operands' scale shows as a difference.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE n (k integer, a numeric(10,2), b numeric(15,4), i integer, g bigint)",
   "INSERT INTO n VALUES (1, 2.50, 1.0000, 4, 3), (2, -7.25, 0.3000, -2, 7), (3, 12345678.99, -3.1416, 3, 1000000007), "
   "(4, 0.01, 100000.0001, 0, 0), (5, NULL, 2.0000, NULL, NULL), (6, 1.00, NULL, 8, -9), (7, -0.05, -0.0001, 1, 1)",
};

class NumericDivisionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> NumericDivisionQueries::servers;

TEST_F(NumericDivisionQueries, ConstantQuotientsKeepTheirFractionDigits) {
   expectSameAnswers({
      "SELECT '2.50'::numeric / 4 AS q",
      "SELECT 1::numeric / 4 AS q",
      "SELECT 1.0 / 3 AS q1, 2.0 / 3 AS q2, -2.5 / 2 AS q3, 1.0 / 0.3 AS q4, 7.0 / 2 AS q5",
      "SELECT 7::numeric / 2 AS q1, -7.0 / 2 AS q2, 10 / 4.0 AS q3, -1 / 3.0 AS q4, 2 / -0.25 AS q5",
      "SELECT 123456789012.5 / 0.001 AS q1, 0.000001 / 3 AS q2, 99999999.99 / 0.01 AS q3",
      "SELECT 1.5 / 0 AS q",
      "SELECT 1::numeric / 0.00 AS q",
      "SELECT NULL::numeric / 2 AS q1, 2.5 / NULL::integer AS q2",
      // A plain NUMERIC cast keeps the value it casts.
      "SELECT '2.50'::numeric AS v1, 2.50::numeric AS v2, ' -0.125 '::numeric AS v3, 7::numeric AS v4, '1e2'::numeric AS v5",
   });
}

TEST_F(NumericDivisionQueries, RemaindersOfNumericsKeepTheLargerScaleAndTheDividendsSign) {
   expectSameAnswers({
      "SELECT 10.5 % 3 AS r1, -7.5 % 2 AS r2, 7 % 2.5 AS r3, 5.25 % -0.5 AS r4, 1::numeric % 4 AS r5",
      "SELECT 5.5 % 0 AS r",
      "SELECT k, a % 3 AS r1, a % i AS r2, b % a AS r3 FROM n WHERE i <> 0 AND k <> 4",
      "SELECT k, a % i AS r FROM n",
   });
}

TEST_F(NumericDivisionQueries, ColumnQuotientsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT k, a / 4 AS q1, a / 3 AS q2, a / -7 AS q3, b / 3 AS q4 FROM n",
      "SELECT k, a / i AS q1, b / g AS q2 FROM n WHERE i <> 0",
      "SELECT k, a / b AS q1, b / a AS q2, a / 0.3 AS q3, 1 / b AS q4 FROM n WHERE k <> 4",
      "SELECT k, a::numeric / i AS q FROM n WHERE i <> 0",
      "SELECT k FROM n WHERE a / 4 > 0.6",
      "SELECT sum(a) / count(*) AS q1, sum(b) / sum(a) AS q2 FROM n",
      // A zero divisor in any row ends the query; a NULL one gives NULL.
      "SELECT k, a / i AS q FROM n",
      "SELECT k, b / (g - g) AS q FROM n WHERE k = 1",
      "SELECT k, a / i AS q FROM n WHERE k IN (5, 6)",
   });
}

}
}
