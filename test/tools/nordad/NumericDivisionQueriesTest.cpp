// Numeric quotients and remainders on nordad against PostgreSQL 15: constants and numeric(p,s) columns
// divided by integers and by numerics, folded and in generated code, with negative, large, zero and NULL operands. Each answer is
// compared at nordad's result scale (its quotients keep up to sixteen fraction digits, at least six by a whole
// divisor, PostgreSQL's at least sixteen significant ones), so a quotient cut to its operands' scale shows as a difference.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE n (k integer, a numeric(10,2), b numeric(15,4), i integer, g bigint)",
   "INSERT INTO n VALUES (1, 2.50, 1.0000, 4, 3), (2, -7.25, 0.3000, -2, 7), (3, 12345678.99, -3.1416, 3, 1000000007), "
   "(4, 0.01, 100000.0001, 0, 0), (5, NULL, 2.0000, NULL, NULL), (6, 1.00, NULL, 8, -9), (7, -0.05, -0.0001, 1, 1)",
   // Sums and variances of narrow values, which grow past the digits of the values.
   "CREATE TABLE narrow (g integer, x numeric(3,2), y smallint)",
   "INSERT INTO narrow SELECT i % 2, 9.99, CASE i WHEN 1 THEN 32000 WHEN 2 THEN -32000 WHEN 3 THEN 32000 WHEN 4 THEN -32000 WHEN 5 THEN 0 END "
   "FROM generate_series(1, 1000) i",
   // Sums of a thousand numeric(10,2) values have more integer digits than the nine their type gives them.
   "CREATE TABLE large (g integer, x numeric(10,2))",
   "INSERT INTO large SELECT i % 2, CASE WHEN i % 3 = 0 THEN -99999999.99 ELSE 99999999.99 END FROM generate_series(1, 3000) i",
   "CREATE TABLE money (x numeric(15,2))",
   "INSERT INTO money VALUES (1.25), (3.33), (9.99)",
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

// A quotient of a sum or a variance takes places from the integer digits of its dividend; the sum of a
// numeric(3,2) and the variance of a smallint have more than their values, so their quotients overflowed when
// they were scaled up to places meant for the values' digits.
TEST_F(NumericDivisionQueries, QuotientsOfSumsAndVariancesOfNarrowValuesDoNotOverflow) {
   expectSameAnswers({
      "SELECT sum(x) / 4 AS q1, sum(x) / count(*) AS q2, sum(x) / 4.0 AS q3, sum(x) / 0.5 AS q4, avg(x) AS a FROM narrow",
      "SELECT g, sum(x) / 3 AS q1, sum(x) / sum(x) AS q2, sum(DISTINCT x) / 7 AS q3 FROM narrow GROUP BY g ORDER BY g",
      "SELECT g, sum(x) OVER (PARTITION BY g) / 7 AS q FROM narrow ORDER BY g LIMIT 3",
      "SELECT var_samp(y) / 3 AS v1, var_pop(y) / count(*) AS v2, var_samp(y) AS v3, var_pop(y) AS v4, stddev_samp(y) / 2 AS s FROM narrow",
      "SELECT var_samp(x) / 3 AS v1, var_pop(x) AS v2, stddev(x) AS s FROM narrow",
   });
}

// A sum's value may have more integer digits than its type: its quotient is computed from the exact dividend, so
// that only a quotient that itself does not fit overflows.
TEST_F(NumericDivisionQueries, QuotientsOfSumsBeyondTheirTypesDigitsDoNotOverflow) {
   expectSameAnswers({
      "SELECT sum(x) / 3 AS q1, sum(x) / -7 AS q2, sum(x) / count(*) AS q3, sum(x) / 7.5 AS q4, sum(x) / -0.75 AS q5, avg(x) AS a FROM large "
      "WHERE x > 0",
      "SELECT g, sum(x) / 3 AS q1, sum(x) / 11 AS q2, sum(x) / 2.5 AS q3 FROM large WHERE x > 0 GROUP BY g ORDER BY g",
      "SELECT g, sum(x) / 7 AS q FROM large GROUP BY g ORDER BY g",
      "SELECT sum(x) / 0 AS q FROM large",
   });
}

// The quotients of a numeric(15,2)'s sum keep their places (PostgreSQL's sixteen cut to nordad's scale): at least
// six by a whole divisor.
TEST_F(NumericDivisionQueries, QuotientsOfWideSumsKeepTheirPlaces) {
   const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT sum(x) / 4 FROM money", "3.642500"},
      {"SELECT sum(x) / count(*) FROM money", "4.856667"},
      {"SELECT avg(x) FROM money", "4.8567"},
      {"SELECT sum(x) / 4.0 FROM money", "3.643"},
   };
   for (const auto& [query, expected] : cases) {
      expectSameAnswers({query});
      norda::tpch::Outcome outcome = servers->runOnNordad(query);
      ASSERT_TRUE(outcome.ok() && outcome.result && outcome.result->rows.size() == 1) << query;
      EXPECT_EQ(outcome.result->rows[0][0], std::optional<std::string>(expected)) << query;
   }
}

// A table made of a sum or a variance can hold what it is filled with, and more of the same.
TEST_F(NumericDivisionQueries, TablesOfSumsHoldTheirValues) {
   servers->runOnBoth("CREATE TABLE totals AS SELECT g, sum(x) AS total FROM narrow GROUP BY g UNION ALL SELECT 2, sum(x) FROM narrow");
   servers->runOnBoth("CREATE TABLE spreads AS SELECT var_pop(y) AS spread FROM narrow");
   expectSameAnswers({
      "SELECT g, total FROM totals ORDER BY g",
      "INSERT INTO totals VALUES (3, 99999.99)",
      "INSERT INTO spreads VALUES (1024000000)",
      "SELECT g, total / 4 AS q FROM totals ORDER BY g",
      "SELECT spread, spread / 3 AS s FROM spreads ORDER BY spread",
   });
   servers->runOnBoth("DROP TABLE spreads");
   servers->runOnBoth("DROP TABLE totals");
}

}
}
