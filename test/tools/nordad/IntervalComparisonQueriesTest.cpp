// Intervals compared by their lengths on nordad against PostgreSQL 15: a month counts as 30 days and a day as 24
// hours, so '1 month' = '30 days' and '1 day' < '36 hours'. Every path that compares or matches intervals is
// taken: the comparison operators on constants (folded at compile time) and on columns, ORDER BY, min and max,
// DISTINCT, GROUP BY, joins and IN on interval keys, IN lists, set operations and window partitions and peers.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// Pairs of intervals whose lengths are equal, near each other or far apart, with parts of mixed signs.
const std::vector<std::pair<std::string, std::string>> pairs = {
   {"1 month", "30 days"},
   {"1 month", "40 days"},
   {"1 day", "24 hours"},
   {"1 day", "36 hours"},
   {"1 day", "25 hours"},
   {"-1 month 31 days", "1 day"},
   {"1 year", "360 days"},
   {"1 year", "365 days"},
   {"0", "-00:00:00.000001"},
   {"1 month -720 hours", "0"},
   {"178000000 years", "-178000000 years"},
   {"2 days -48 hours", "-1 month 30 days"},
   {"1 month 1 day", "31 days 00:00:00.000001"},
   {"-2 months", "-59 days -24:00:00"},
};

std::string quoted(const std::string& interval) { return "interval '" + interval + "'"; }

std::vector<std::string> makeSchema() {
   std::string rows;
   for (size_t i = 0; i < pairs.size(); ++i)
      rows += (i ? ", (" : "(") + std::to_string(i + 1) + ", " + quoted(pairs[i].first) + ", " + quoted(pairs[i].second) + ")";
   return {
      "CREATE TABLE p (k integer, a interval, b interval)",
      "INSERT INTO p VALUES " + rows + ", (" + std::to_string(pairs.size() + 1) + ", NULL, interval '1 day')",
      // 61 lengths of 0 to 60 days, each written four ways: as days, as hours, as months and days, as minutes.
      "CREATE TABLE s (k integer, i interval)",
      "INSERT INTO s SELECT g, CASE g % 4 WHEN 0 THEN (g % 61) * interval '1 day' WHEN 1 THEN (g % 61) * interval '24 hours' "
      "WHEN 2 THEN (g % 61 / 30) * interval '1 month' + (g % 61 % 30) * interval '1 day' ELSE (g % 61) * interval '1440 minutes' END "
      "FROM generate_series(1, 4000) g",
   };
}

// The comparisons of a and b as columns of a select list.
std::string comparisonsOf(const std::string& a, const std::string& b) {
   return a + " = " + b + " AS eq, " + a + " <> " + b + " AS ne, " + a + " < " + b + " AS lt, " + a + " <= " + b + " AS le, " + a + " > " + b +
          " AS gt, " + a + " >= " + b + " AS ge, " + a + " IS NOT DISTINCT FROM " + b + " AS nd";
}

class IntervalComparisonQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(makeSchema());
      servers->runOnBoth("SET IntervalStyle TO postgres");
   }
   static void TearDownTestSuite() { servers.reset(); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> IntervalComparisonQueries::servers;

TEST_F(IntervalComparisonQueries, OperatorsCompareLengthsOfConstantsAndColumns) {
   ASSERT_TRUE(servers->failure().empty()) << servers->failure();
   std::vector<std::string> queries = {"SELECT k, " + comparisonsOf("a", "b") + " FROM p ORDER BY k",
                                       "SELECT k, " + comparisonsOf("b", "a") + " FROM p ORDER BY k"};
   for (const auto& [a, b] : pairs) queries.push_back("SELECT " + comparisonsOf(quoted(a), quoted(b)));
   queries.push_back("SELECT k FROM p WHERE a = interval '30 days' OR b = interval '1 month' ORDER BY k");
   queries.push_back("SELECT k FROM p WHERE a BETWEEN interval '24 hours' AND interval '1 month' ORDER BY k");
   queries.push_back("SELECT k, greatest(a, b) = a AS g, least(a, b) = b AS l FROM p ORDER BY k");
   servers->expectSameAnswers(queries);
}

// Ties of length sort by the second key; min and max are asked for their lengths where ties may meet.
TEST_F(IntervalComparisonQueries, SortsMinAndMaxGoByLength) {
   servers->expectSameAnswers({
      "SELECT k, a FROM p ORDER BY a NULLS FIRST, k",
      "SELECT k, b FROM p ORDER BY b DESC, k",
      "SELECT k, i FROM s WHERE k <= 300 ORDER BY i, k",
      "SELECT min(a) AS lo, max(a) AS hi, min(b) AS lb, max(b) AS hb FROM p",
      "SELECT k % 7 AS g, EXTRACT(epoch FROM min(i)) AS lo, EXTRACT(epoch FROM max(i)) AS hi FROM s WHERE k % 61 > 3 + k % 7 GROUP BY k % 7 ORDER BY g",
      "SELECT k, rank() OVER (ORDER BY i) AS r FROM s WHERE k <= 200 ORDER BY k",
   });
}

// Intervals of one length are one key however their parts divide it; which of them a group shows is not fixed, so
// the groups are told by their rows and lengths.
TEST_F(IntervalComparisonQueries, EqualLengthsAreOneKey) {
   servers->expectSameAnswers({
      "SELECT count(DISTINCT i) AS n FROM s",
      "SELECT count(*) AS n FROM (SELECT DISTINCT i FROM s) d",
      "SELECT count(*) AS n, min(k) AS lo, max(k) AS hi, EXTRACT(epoch FROM min(i)) AS e FROM s GROUP BY i ORDER BY e",
      "SELECT count(*) AS n FROM (SELECT i, k % 3 AS m FROM s GROUP BY i, k % 3) g",
      "SELECT k, count(*) OVER (PARTITION BY i) AS c, row_number() OVER (PARTITION BY i ORDER BY k) AS r FROM s WHERE k <= 250 ORDER BY k",
      "SELECT count(*) AS n FROM (SELECT i FROM s WHERE k % 2 = 0 UNION SELECT i FROM s WHERE k % 2 = 1) u",
      "SELECT count(*) AS n FROM (SELECT i FROM s WHERE k % 4 = 0 INTERSECT SELECT i FROM s WHERE k % 4 = 1) u",
      "SELECT count(*) AS n FROM (SELECT i FROM s WHERE k < 2000 EXCEPT SELECT i FROM s WHERE k % 4 = 3 AND k > 3900) u",
   });
}

TEST_F(IntervalComparisonQueries, JoinsAndMembershipMatchEqualLengths) {
   servers->expectSameAnswers({
      "SELECT count(*) AS n FROM s JOIN s AS t ON s.i = t.i WHERE s.k <= 500",
      "SELECT p.k, count(s.k) AS n FROM p LEFT JOIN s ON s.i = p.b GROUP BY p.k ORDER BY p.k",
      "SELECT p.k, count(s.k) AS n FROM p JOIN s ON s.i = p.a AND s.k % 5 = p.k % 5 GROUP BY p.k ORDER BY p.k",
      "SELECT count(*) AS n FROM s WHERE i IN (SELECT b FROM p)",
      "SELECT count(*) AS n FROM s WHERE i NOT IN (SELECT a FROM p WHERE a IS NOT NULL)",
      "SELECT count(*) AS n FROM s WHERE EXISTS (SELECT 1 FROM p WHERE p.a = s.i)",
      "SELECT count(*) AS n FROM s WHERE i IN (interval '1 month', interval '48 hours', interval '3 days', interval '0', interval '1 mon 1 day')",
      "SELECT count(*) AS n FROM s WHERE i = interval '1 month'",
      "SELECT count(*) AS n FROM s WHERE i < interval '1 month' AND i >= interval '240 hours'",
   });
}

}
}
