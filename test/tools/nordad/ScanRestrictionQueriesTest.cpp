// Scan restrictions through psql: predicates that become restrictions (comparisons, BETWEEN, IS NULL, boolean
// columns and their negation, bounds that merge or contradict) answer as PostgreSQL 15 does, and the scan's
// estimated rows, measured on the table's sample, lie close to the true counts of known distributions.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The estimated rows of the plan's table scan of r.
double estimatedRowsOn(const ServedNordad& server, const std::string& predicate) {
   std::string plan = answerOf(server.connectionInfo(), {"EXPLAIN (COSTS) SELECT * FROM r WHERE " + predicate});
   std::smatch match;
   EXPECT_TRUE(std::regex_search(plan, match, std::regex("card ([0-9.e+]+)"))) << plan;
   return match.empty() ? -1.0 : std::stod(match[1]);
}

struct ScanRestrictionQueries : SharedDifferentialServers<ScanRestrictionQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE r (a integer NOT NULL, b integer, c text, d integer, e boolean)",
      // a: 1..200000 uniform; b: a % 100; c: seven strings; d: NULL on every tenth row; e: true on every fourth.
      "INSERT INTO r SELECT g, g % 100, 'x' || (g % 7), CASE WHEN g % 10 = 0 THEN NULL ELSE g END, g % 4 = 0 "
      "FROM generate_series(1, 200000) g",
      // Values on both sides of the domains of sqrt, ln and the division, over several chunks of the scan; few
      // distinct values, so that predicates on one column become restrictions of the scan.
      "CREATE TABLE q (x double precision, i integer, n numeric(10,2))",
      "INSERT INTO q SELECT g % 101 - 50, g % 7 - 3, (g % 89 - 44) / 4.0 FROM generate_series(1, 20000) g",
      // Numeric columns of few distinct values over several blocks, restricted by constants of other types.
      "CREATE TABLE m (p numeric(15,2) NOT NULL, t numeric(4,1))",
      "INSERT INTO m SELECT g % 50 + 1, CASE WHEN g % 13 = 0 THEN NULL ELSE (g % 11 - 5) / 10.0 END FROM generate_series(1, 150000) g",
   };

   static double estimatedRows(const std::string& predicate) { return estimatedRowsOn(*nordad, predicate); }
};

TEST_F(ScanRestrictionQueries, RestrictedScansAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(a) FROM r WHERE a BETWEEN 1000 AND 2999",
      "SELECT count(*) FROM r WHERE a BETWEEN 3000 AND 1000",
      "SELECT a, b FROM r WHERE a BETWEEN 77 AND 77",
      "SELECT count(*) FROM r WHERE b BETWEEN 10 AND 19 AND a < 5000",
      "SELECT count(*), min(a), max(a) FROM r WHERE d IS NULL",
      "SELECT count(*) FROM r WHERE d IS NULL AND a < 1000",
      "SELECT count(*) FROM r WHERE d IS NULL AND d < 1000",
      "SELECT count(*) FROM r WHERE e",
      "SELECT count(*) FROM r WHERE NOT e",
      "SELECT count(*) FROM r WHERE e AND NOT e",
      "SELECT count(*) FROM r WHERE a < 500 AND a > 300 AND a >= 300 AND a <= 400",
      "SELECT count(*) FROM r WHERE a > 500 AND a < 300",
      "SELECT count(*) FROM r WHERE a >= 300 AND a <= 300",
      "SELECT count(*) FROM r WHERE a > 300 AND a <= 300",
      "SELECT count(*) FROM r WHERE a = 7 AND a < 10",
      "SELECT count(*) FROM r WHERE a = 7 AND a < 5",
      "SELECT count(*) FROM r WHERE 5000 > a AND b = 3",
      "SELECT count(*) FROM r WHERE c BETWEEN 'x2' AND 'x4'",
      "SELECT count(*) FROM r WHERE c > 'x5' AND c <= 'x6'",
      "SELECT count(*) FROM r WHERE a = b",
      "SELECT count(*) FROM r WHERE a <> 5 AND b IS NOT DISTINCT FROM 5",
      "SELECT count(*) FROM r WHERE b = 1000",
      // Double constants at and past the ends of the integer ranges: 2^63 lies above every bigint, NaN above
      // every number, the infinities beyond both ends.
      "SELECT count(*) FROM r WHERE a::bigint > 9223372036854775807::float8",
      "SELECT count(*) FROM r WHERE a::bigint >= -9223372036854775807::float8 AND a < 10",
      "SELECT count(*) FROM r WHERE a < 'NaN'::float8",
      "SELECT count(*) FROM r WHERE a > 'NaN'::float8 OR a = 'NaN'::float8",
      "SELECT count(*) FROM r WHERE a::bigint <= 'NaN'::float8 AND b < 'Infinity'::float8 AND b > '-Infinity'::float8",
      "SELECT count(*) FROM r WHERE a > 'Infinity'::float8 OR b < '-Infinity'::float8",
      // Numeric columns against integers and numerics of other precisions and scales, those the column holds exactly
      // and those it does not (a finer scale, more digits than it has, a bigint).
      "SELECT count(*), sum(p) FROM m WHERE p < 24",
      "SELECT count(*), sum(p) FROM m WHERE p >= 24::smallint AND p <= 30",
      "SELECT count(*), sum(p) FROM m WHERE p BETWEEN 0.05 + 3 AND 0.07 + 9",
      "SELECT count(*), sum(p) FROM m WHERE p > 10.005 AND p < 20.995",
      "SELECT count(*) FROM m WHERE p < 123456789012345::bigint AND p > 49",
      "SELECT count(*) FROM m WHERE p > 99999999999999.5",
      "SELECT count(*), sum(t) FROM m WHERE t BETWEEN -0.2 AND 0.3",
      "SELECT count(*), sum(t) FROM m WHERE t > 0 AND t < 1000",
      "SELECT count(*), sum(p * t) FROM m WHERE t >= -0.25 AND p < 24 AND t <> 0.1",
   });
}

// A predicate that raises an error outside its domain runs only on the rows the comparisons before it pass, also
// where those comparisons are left to generated code (values of another type than the column).
TEST_F(ScanRestrictionQueries, PredicatesRunOnlyWhereTheirGuardsPass) {
   expectSameAnswers({
      "SELECT count(*), sum(x) FROM q WHERE x >= 0 AND sqrt(x) > 2",
      "SELECT count(*) FROM q WHERE x > 0 AND x - 1 < 100 AND sqrt(x) > 1",
      "SELECT count(*) FROM q WHERE NOT (x < 0 OR sqrt(x) <= 2)",
      "SELECT count(*) FROM q WHERE x > -1 AND ln(x + 1) > 1",
      "SELECT count(*) FROM q WHERE x > -50 AND 100 / (x + 50) > 3",
      "SELECT count(*) FROM q WHERE i > 0 AND x >= 0 AND sqrt(x) > 1",
      "SELECT count(*) FROM q WHERE n > 0 AND ln(n) > 1",
      "SELECT count(*) FROM q WHERE x >= 0 AND sqrt(x) > 2 OR x < -49",
      "SELECT count(*) FROM (SELECT x FROM q WHERE x >= 0) s WHERE sqrt(x) > 2",
      "SELECT x, count(*) FROM q GROUP BY x HAVING x >= 0 AND sqrt(x) > 6 ORDER BY x",
      "SELECT count(*) FROM q WHERE x BETWEEN -1 AND 1 AND asin(x) > 0",
      // Without a guard the error is raised.
      "SELECT count(*) FROM q WHERE sqrt(x) > 2",
      "SELECT count(*) FROM q WHERE x >= -1 AND sqrt(x) > 2",
   });
}

TEST_F(ScanRestrictionQueries, EstimatedRowsFollowTheSample) {
   struct Case {
      const char* predicate;
      double rows;
   };
   const Case cases[] = {
      {"a < 50000", 49999},
      {"a >= 150000", 50001},
      {"a BETWEEN 20001 AND 60000", 40000},
      {"b = 3", 2000},
      {"b < 10 AND a > 100000", 10000},
      {"d IS NULL", 20000},
      {"e", 50000},
      {"NOT e", 150000},
      {"c = 'x3'", 28571},
   };
   // A sample of 1000 of the 200000 rows: shares of at least a tenth are within a third of the truth.
   for (const Case& c : cases) {
      double estimate = estimatedRows(c.predicate);
      EXPECT_GT(estimate, c.rows * 2 / 3) << c.predicate;
      EXPECT_LT(estimate, c.rows * 4 / 3) << c.predicate;
   }
   // No sampled row qualifies: fewer than one in the sample's thousand.
   EXPECT_LE(estimatedRows("b = 1000"), 200.0);
}

TEST(ScanRestrictionSamples, EstimatesComeFromTheSameSampleAfterARestart) {
   ScratchDirectory directory;
   const std::vector<std::string> predicates = {"a < 30000", "b = 7", "d IS NULL"};
   std::vector<double> before;
   {
      ServedNordad first(directory.path, {});
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE r (a integer NOT NULL, b integer, d integer)",
                                                  "INSERT INTO r SELECT g, g % 50, CASE WHEN g % 5 = 0 THEN NULL ELSE g END FROM generate_series(1, 300000) g"}),
         "");
      for (const std::string& predicate : predicates) before.push_back(estimatedRowsOn(first, predicate));
      EXPECT_TRUE(first.stop(SIGTERM, std::chrono::seconds(60)).has_value()) << first.output();
   }
   ServedNordad second(directory.path, {});
   ASSERT_TRUE(second.ready()) << second.failure();
   for (size_t i = 0; i < predicates.size(); ++i) {
      EXPECT_EQ(estimatedRowsOn(second, predicates[i]), before[i]) << predicates[i] << "\n" << second.output();
      // A table without a sample would be estimated at its default size instead.
      EXPECT_NE(before[i], 2000.0) << predicates[i];
   }
}

}
}
