// Grouping, DISTINCT ON and windows against PostgreSQL 15, on the VM and as machine code, with the operators first
// chosen and with the spooling operators on a small memory budget, where the sorts form many runs: DISTINCT ON keeps
// the first row of each key also when a window's output arrives in another order than the one DISTINCT ON sorts by;
// the statistics of large integers merge their partial states exactly; of equal doubles or intervals the extremes keep
// the later one; the means of wide whole numerics keep four places; an OFFSET without ORDER BY keeps what SQL
// determines.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// 5000 rows: i unique; g of 7 values; s of 300 values, so that a window ordered by s hands its rows on far from the
// order by i; bo true, false and NULL.
const std::vector<std::string> schema = {
   "CREATE TABLE t AS SELECT i, i % 7 AS g, (i % 300 - 150)::smallint AS s, CASE WHEN i % 9 = 0 THEN NULL ELSE i % 3 = 0 END AS bo "
   "FROM generate_series(1, 5000) i",
   "SET IntervalStyle TO postgres",
};

const std::vector<std::string> distinctOnQueries = {
   "SELECT DISTINCT ON (bo) bo, i, row_number() OVER (PARTITION BY bo ORDER BY s, i) AS w FROM t ORDER BY bo, i",
   "SELECT DISTINCT ON (g) g, i, rank() OVER (PARTITION BY g ORDER BY s DESC) AS w FROM t ORDER BY g, i DESC",
   "SELECT DISTINCT ON (bo, g) bo, g, i, sum(i) OVER (PARTITION BY bo, g ORDER BY s, i) AS w FROM t ORDER BY bo, g, i",
   "SELECT DISTINCT ON (g) g, i, s FROM (SELECT g, i, s FROM t ORDER BY s, i) q ORDER BY g, i",
};

// 0 and -0 are equal, yet print apart: of equal doubles the minimum and the maximum keep the later one read, in a
// group, over the whole input and in a window frame that grows or slides.
const std::vector<std::string> signedZeroQueries = {
   "SELECT min(x), max(x) FROM (VALUES (-0.0::float8), (0.0::float8)) v(x)",
   "SELECT min(x), max(x) FROM (VALUES (0.0::float8), (-0.0::float8)) v(x)",
   "SELECT min(x), max(x) FROM (VALUES (0.0::float8), (-0.0::float8), (1.0), (-1.0), ('NaN'), (-0.0)) v(x)",
   "SELECT g, min(x), max(x) FROM (VALUES (1, -0.0::float8), (1, 0.0::float8), (2, 0.0), (2, -0.0)) v(g, x) GROUP BY g",
   "SELECT i, min(x) OVER (ORDER BY i ROWS UNBOUNDED PRECEDING), max(x) OVER (ORDER BY i ROWS UNBOUNDED PRECEDING), "
   "min(x) OVER (ORDER BY i ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) "
   "FROM (VALUES (1, 0.0::float8), (2, -0.0::float8), (3, 0.0), (4, -0.0)) v(i, x) ORDER BY i",
};

// 1 mon, 30 days and 720 hours are equal, yet print apart: of equal intervals the minimum and the maximum keep the
// later one read, as of equal doubles.
const std::vector<std::string> equalIntervalQueries = {
   "SELECT min(x), max(x) FROM (VALUES (interval '1 mon'), (interval '30 days'), (interval '720 hours')) v(x)",
   "SELECT min(x), max(x) FROM (VALUES (interval '720 hours'), (interval '1 mon'), (interval '30 days')) v(x)",
   "SELECT min(x), max(x) FROM (VALUES (interval '-1 day'), (interval '-24 hours'), (interval '1 mon'), (NULL), (interval '30 days')) v(x)",
   "SELECT g, min(x), max(x) FROM (VALUES (1, interval '1 day'), (1, interval '24 hours'), (2, interval '24 hours'), "
   "(2, interval '1 day')) v(g, x) GROUP BY g",
   "SELECT i, min(x) OVER (ORDER BY i ROWS UNBOUNDED PRECEDING), max(x) OVER (ORDER BY i ROWS UNBOUNDED PRECEDING), "
   "max(x) OVER (ORDER BY i ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) "
   "FROM (VALUES (1, interval '1 day'), (2, interval '24 hours'), (3, interval '1 day'), (4, interval '86400 seconds')) v(i, x) ORDER BY i",
};

// Variances and standard deviations whose squared deviations pass 64 bits (deviations beyond 3.04e9), in groups
// that merge across workers and spooled partitions, over DISTINCT values and in window frames: the standard
// deviation is exact where its variance lies beyond its type. PostgreSQL keeps 16 significant digits of large
// deviations, so they are compared as whole numbers.
const std::vector<std::string> wideDeviationQueries = {
   "SELECT round(stddev_samp(i::bigint * 100000)), round(stddev_pop(i::bigint * 100000)) FROM generate_series(1, 60000) i",
   "SELECT g, round(stddev_samp(i::bigint * 1000000)), round(stddev_pop(i::bigint * -1000000)), round(var_samp(i::bigint * 100), 2) "
   "FROM t GROUP BY g",
   "SELECT bo, round(stddev_samp(DISTINCT i::bigint * 1000000)), round(stddev_pop(DISTINCT s::bigint * 100000000000)) FROM t GROUP BY bo",
   "SELECT round(stddev_samp(x)), round(stddev_pop(x)) FROM (VALUES (3000000000::bigint), (-3000000000::bigint), (1::bigint)) v(x)",
   "SELECT g, round(stddev_samp(x), 6), round(var_pop(x), 6), round(var_samp(x), 6) "
   "FROM (SELECT g, ((i % 500 - 250) / 64.0)::numeric(12,9) AS x FROM t) q GROUP BY g",
   "SELECT i, round(stddev_samp(i::bigint * 1000000) OVER (ORDER BY i ROWS BETWEEN 30 PRECEDING AND CURRENT ROW)), "
   "round(stddev_pop(i::bigint * 1000000) OVER (PARTITION BY g)) FROM t WHERE i % 50 = 0",
};

// Means and deviations of whole numbers wider than 14 digits keep four places in groups that merge across
// workers and spooled partitions, over DISTINCT values and in window frames.
const std::vector<std::string> wholeNumericMeanQueries = {
   "SELECT g, avg(i::numeric(18,0)), stddev_samp(i::numeric(18,0)), var_pop(i::numeric(15,0)), avg(DISTINCT (i % 100)::numeric(16,0)) "
   "FROM t GROUP BY g ORDER BY g",
   "SELECT bo, avg(s::numeric(18,0)), stddev_pop(DISTINCT s::numeric(17,0)) FROM t GROUP BY bo",
   "SELECT i, avg(i::numeric(18,0)) OVER (PARTITION BY g ORDER BY i ROWS BETWEEN 2 PRECEDING AND CURRENT ROW), "
   "var_samp(s::numeric(18,0)) OVER (PARTITION BY g) FROM t WHERE i % 40 < 3 ORDER BY i",
};

// An OFFSET without ORDER BY over a grouping, DISTINCT or a window leaves rows that SQL does not determine (the
// spooling sort hands equal tuples on in its own order); what it determines answers as PostgreSQL does: how many
// rows are left, and every row where an ORDER BY names them.
const std::vector<std::string> offsetQueries = {
   "SELECT count(*) FROM (SELECT g, count(*) FROM t GROUP BY g OFFSET 3) q",
   "SELECT count(*) FROM (SELECT g FROM t GROUP BY g LIMIT 3 OFFSET 5) q",
   "SELECT count(*) FROM (SELECT DISTINCT s FROM t OFFSET 250) q",
   "SELECT count(*) FROM (SELECT i, row_number() OVER (ORDER BY i) FROM t OFFSET 4990) q",
   "SELECT * FROM (SELECT count(*) FROM t) q OFFSET 1",
   "SELECT s, count(*) FROM t GROUP BY s ORDER BY s OFFSET 295",
   "SELECT i, sum(i) OVER (PARTITION BY g ORDER BY i) FROM t ORDER BY i OFFSET 4995",
};

template <class Code>
class GroupingWindowAgreementQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      std::vector<std::string> arguments = Code::arguments();
      arguments.push_back("--spooling-operator-default-memory=32768");
      servers = std::make_unique<DifferentialServers>(schema, arguments);
   }
   static void TearDownTestSuite() { servers.reset(); }

   // The queries as the operators first chosen answer them, then with the spooling operators.
   static void expectSameAnswersWithAndWithoutSpooling(const std::vector<std::string>& queries) {
      for (const char* spooling : {"off", "on"}) {
         SCOPED_TRACE(std::string("use_spooling_operators ") + spooling);
         ASSERT_FALSE(servers->runOnNordad(std::string("SET use_spooling_operators = ") + spooling).error);
         servers->expectSameAnswers(queries);
      }
   }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(GroupingWindowAgreementQueries, CodeKinds);

TYPED_TEST(GroupingWindowAgreementQueries, DistinctOnKeepsOneRowPerKeyOverWindowOutput) {
   ASSERT_EQ(this->servers->failure(), "");
   this->expectSameAnswersWithAndWithoutSpooling(distinctOnQueries);
}

TYPED_TEST(GroupingWindowAgreementQueries, MinimumAndMaximumOfEqualDoublesKeepTheLaterOne) {
   ASSERT_EQ(this->servers->failure(), "");
   this->expectSameAnswersWithAndWithoutSpooling(signedZeroQueries);
}

TYPED_TEST(GroupingWindowAgreementQueries, ExtremesOfEqualIntervalsKeepTheLaterOne) {
   ASSERT_EQ(this->servers->failure(), "");
   this->expectSameAnswersWithAndWithoutSpooling(equalIntervalQueries);
}

TYPED_TEST(GroupingWindowAgreementQueries, DeviationsWhoseSquaresPassSixtyFourBitsAnswer) {
   ASSERT_EQ(this->servers->failure(), "");
   this->expectSameAnswersWithAndWithoutSpooling(wideDeviationQueries);
}

TYPED_TEST(GroupingWindowAgreementQueries, MeansOfWideWholeNumericsKeepFourPlaces) {
   ASSERT_EQ(this->servers->failure(), "");
   this->expectSameAnswersWithAndWithoutSpooling(wholeNumericMeanQueries);
   // The comparison rounds PostgreSQL's means to nordad's scale, so the places themselves are checked: every mean and
   // deviation of the grouping has four.
   norda::tpch::Outcome outcome = this->servers->runOnNordad(wholeNumericMeanQueries[0]);
   ASSERT_TRUE(outcome.ok()) << outcome.error->message;
   ASSERT_EQ(outcome.result->rows.size(), 7u);
   for (const auto& row : outcome.result->rows)
      for (size_t column = 1; column < row.size(); ++column) {
         ASSERT_TRUE(row[column]);
         size_t point = row[column]->find('.');
         EXPECT_TRUE(point != std::string::npos && row[column]->size() - point == 5) << *row[column];
      }
}

TYPED_TEST(GroupingWindowAgreementQueries, OffsetsWithoutOrderLeaveTheDeterminedRows) {
   ASSERT_EQ(this->servers->failure(), "");
   this->expectSameAnswersWithAndWithoutSpooling(offsetQueries);
}

}
}
