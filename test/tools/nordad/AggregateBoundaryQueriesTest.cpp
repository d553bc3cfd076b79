// Aggregates at the edges of their ranges and arguments, against PostgreSQL 15 on the VM and as machine code, over
// serial and parallel scans and with the spooling operators: a bigint sum whose running total passes the 64-bit
// range answers whenever the total fits, in any order of the values and however the states merge, and raises
// 22003 only for a total beyond it, while a mean divides the whole total; the variances of integers and numerics
// of every scale keep their deviations from the first value and their squares exactly, so they answer with
// PostgreSQL's digits where their sums or squares leave 64 bits, and 128; count, min and max of a bare NULL read it as a
// NULL text; a quoted default of lag and lead that is no value of the value's type raises the conversion's error;
// array_agg of distinct values lists them in ascending order, NULL last; frame offsets may be parameters of a
// prepared statement, and those of numeric keys, given as parameters or quoted, keep the digits beyond the key's
// scale and reach as far as any two keys lie apart; untyped parameters as nth_value's position and lag's and
// lead's offsets are integers.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// w holds values near both ends of the bigint range whose running totals wrap in either direction; big has
// 200000 rows, enough for a parallel scan, whose totals pass the range in every group and every order.
const std::vector<std::string> schema = {
   "CREATE TABLE w (k integer, g integer, b bigint)",
   "INSERT INTO w VALUES (1, 1, 9223372036854775807), (2, 1, 1), (3, 1, -2), (4, 2, -9223372036854775807), (5, 2, -2), (6, 2, 5), "
   "(7, 3, 9223372036854775807), (8, 3, 9223372036854775807), (9, 3, -9223372036854775807), (10, 3, -9223372036854775807), "
   "(11, 4, 9223372036854775807), (12, 4, 1), (13, 5, NULL), (14, 3, NULL)",
   "CREATE TABLE iv (g integer, i integer, b bigint, x numeric(12,2), y numeric(12,5))",
   "INSERT INTO iv VALUES (1, 2147483647, 9223372036854775807, 9999999999.99, 1.5), (2, 100000, 4000000000, 1.5, 1.00001), "
   "(2, 100002, 4000000003, 2.25, 1.00002), (2, 99999, 4000000001, -1.75, 1.00004), (3, -2147483648, -9223372036854775808, NULL, NULL), "
   "(3, -2147483647, -9223372036854775807, NULL, -2.5), (4, NULL, NULL, NULL, NULL)",
   "CREATE TABLE h (g integer, x integer, d double precision, t text)",
   "INSERT INTO h VALUES (1, NULL, NULL, NULL), (1, 3, 1.5, 'b'), (1, 3, 2.5, 'a'), (2, NULL, NULL, NULL), (3, 5, -1, 'Z'), (3, 7, 0, 'z'), "
   "(3, 7, 0, NULL)",
   "CREATE TABLE av AS SELECT i AS k, i % 3 AS g, 500000000000000 + i AS b FROM generate_series(1, 30000) i",
   // Numerics at scale 9 whose deviations from the first value of a group add up beyond 64 bits: below and above
   // it, one and nine values after it; over 200000 rows in a parallel scan.
   "CREATE TABLE wide (g integer, x numeric(18,9))",
   "INSERT INTO wide VALUES (1, -999999999), (1, 999999999), (1, 999999999), (1, 999999999), (1, 999999999), (1, 999999999), (2, 999999999), (2, -999999999), (2, -999999999), (2, -999999999), (2, -999999999), (2, -999999999), (3, -999999999), (3, 999999999), (3, 999999999), (3, 999999999), (3, 999999999), (3, 999999999), (3, 999999999), (3, 999999999), (3, 999999999), (3, 999999999)",
   "CREATE TABLE widebig AS SELECT i % 5 AS g, (CASE WHEN i % 7 = 0 THEN -999999.5 ELSE 999999.25 END)::numeric(18,9) AS x FROM generate_series(1, 200000) i",
   // Numerics of more than nine decimals, whose squares at their own scale leave 64 bits from the first rows on.
   "CREATE TABLE fine AS SELECT i AS k, i % 4 AS g, (((i * 7919) % 1000) + (i % 997) * 0.000000000013)::numeric(18,12) AS x FROM generate_series(1, 200000) i",
   // Numerics near ±0.91 at scale 17 whose squared deviations add up past 2^130, grouped and in frames.
   "CREATE TABLE near AS SELECT i AS k, i % 3 AS g, (CASE WHEN i % 2 = 0 THEN 0.91 ELSE -0.91 END + (i % 10) * 0.00000000000000001)::numeric(18,17) AS x "
   "FROM generate_series(1, 100000) i",
   "CREATE TABLE tiny (x numeric(18,18))",
   "INSERT INTO tiny VALUES ('0.999999999999999999'), ('-0.999999999999999999'), ('0.5'), ('0.000000000000000001'), (NULL)",
   "CREATE TABLE big AS SELECT i AS k, i % 5 AS g, CASE WHEN i % 2 = 0 THEN 9223372036854775807 - i ELSE -9223372036854775807 + i END AS b "
   "FROM generate_series(1, 200000) i",
};

// The sums of bigints are numerics in PostgreSQL: those that fit compare as bigints.
const std::vector<std::pair<std::string, std::string>> wrappingSums = {
   {"SELECT g, sum(b), sum(DISTINCT b) FROM w WHERE g <> 4 GROUP BY g ORDER BY g",
    "SELECT g, sum(b)::bigint, sum(DISTINCT b)::bigint FROM w WHERE g <> 4 GROUP BY g ORDER BY g"},
   {"SELECT sum(b) FROM w WHERE g IN (1, 2, 3)", "SELECT sum(b)::bigint FROM w WHERE g IN (1, 2, 3)"},
   {"SELECT k, sum(b) OVER (PARTITION BY g ORDER BY k DESC) FROM w WHERE g IN (1, 2) ORDER BY k",
    "SELECT k, (sum(b) OVER (PARTITION BY g ORDER BY k DESC))::bigint FROM w WHERE g IN (1, 2) ORDER BY k"},
   {"SELECT k, sum(b) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN CURRENT ROW AND 2 FOLLOWING) FROM w WHERE g IN (1, 2) ORDER BY k",
    "SELECT k, (sum(b) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN CURRENT ROW AND 2 FOLLOWING))::bigint FROM w WHERE g IN (1, 2) ORDER BY k"},
   {"SELECT sum(b) FROM big", "SELECT sum(b)::bigint FROM big"},
   {"SELECT g, sum(b) FROM big GROUP BY g ORDER BY g", "SELECT g, sum(b)::bigint FROM big GROUP BY g ORDER BY g"},
   {"SELECT sum(s) FROM (SELECT sum(b) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN 3 PRECEDING AND 3 FOLLOWING) s FROM big) t",
    "SELECT sum(s)::bigint FROM (SELECT (sum(b) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN 3 PRECEDING AND 3 FOLLOWING))::bigint s FROM big) t"},
};

// Standard deviations within the range of values whose deviations add up beyond 64 bits, at PostgreSQL's digits
// rounded to the result's scale.
const std::vector<std::pair<std::string, std::string>> wideDeviations = {
   {"SELECT g, stddev_pop(x), stddev_samp(x) FROM wide GROUP BY g ORDER BY g",
    "SELECT g, round(stddev_pop(x), 9) AS stddev_pop, round(stddev_samp(x), 9) AS stddev_samp FROM wide GROUP BY g ORDER BY g"},
   {"SELECT stddev_pop(x), stddev(x) FROM wide WHERE g = 3", "SELECT round(stddev_pop(x), 9) AS stddev_pop, round(stddev(x), 9) AS stddev FROM wide WHERE g = 3"},
   {"SELECT g, stddev_pop(x), stddev_samp(x) FROM widebig GROUP BY g ORDER BY g",
    "SELECT g, round(stddev_pop(x), 9) AS stddev_pop, round(stddev_samp(x), 9) AS stddev_samp FROM widebig GROUP BY g ORDER BY g"},
   {"SELECT stddev_pop(x), stddev_samp(x) FROM widebig", "SELECT round(stddev_pop(x), 9) AS stddev_pop, round(stddev_samp(x), 9) AS stddev_samp FROM widebig"},
};

// Totals beyond the range, of the whole input or of a window's frame (PostgreSQL's numeric sums answer them).
const std::vector<std::string> overflowingSums = {
   "SELECT sum(b) FROM w WHERE g = 4",
   "SELECT g, sum(b) FROM w GROUP BY g ORDER BY g",
   "SELECT k, sum(b) OVER (ORDER BY k) FROM w WHERE g = 3",
   "SELECT sum(b) FROM big WHERE b > 0",
   "SELECT sum(b), avg(b) FROM av",
};

// Means and variances of integers and numerics with every decimal of PostgreSQL's quotient at the engine's scale:
// means of sums beyond 64 bits, variances of values whose squares leave them, a lone value at the end of the
// range, and states merged from parallel scans.
const std::vector<std::string> meanAndVarianceQueries = {
   "SELECT g, avg(b), avg(-b), avg(DISTINCT b) FROM av GROUP BY g ORDER BY g",
   "SELECT avg(b), avg(b - 1000000000000000) FROM av",
   "SELECT k, avg(b) OVER (ORDER BY k ROWS BETWEEN 20000 PRECEDING AND CURRENT ROW) FROM av WHERE k > 29990 ORDER BY k",
   "SELECT g, avg(b) FROM big GROUP BY g ORDER BY g",
   "SELECT g, var_pop(i), var_samp(i), var_pop(b), var_samp(b), var_pop(x), var_samp(x), var_pop(y), var_samp(y) FROM iv GROUP BY g ORDER BY g",
   "SELECT var_pop(i) FROM iv WHERE g = 1",
   "SELECT var_pop(DISTINCT b % 1000), var_samp(DISTINCT i / 1000) FROM iv",
   "SELECT g, var_samp(k), var_pop(b % 100000), variance(k % 1000) FROM big GROUP BY g ORDER BY g",
   "SELECT var_pop(k), var_samp(b / 100000000000000), var_pop(DISTINCT g), stddev_pop(k), stddev_samp(b / 100000000000000) FROM big",
   "SELECT k, var_samp(k) OVER (ORDER BY k ROWS BETWEEN 2 PRECEDING AND CURRENT ROW), var_pop(k) OVER (PARTITION BY g) FROM big WHERE k < 40 ORDER BY k",
   "SELECT g, var_pop(x), var_samp(x), stddev_pop(x), stddev_samp(x) FROM fine GROUP BY g ORDER BY g",
   "SELECT var_samp(x), stddev(x), var_pop(DISTINCT x), stddev_samp(DISTINCT x) FROM fine",
   "SELECT k, var_samp(x) OVER (ORDER BY k ROWS BETWEEN 5 PRECEDING AND CURRENT ROW), stddev_pop(x) OVER (PARTITION BY g) FROM fine WHERE k < 30 ORDER BY k",
   "SELECT min(s), max(s), count(s) FROM (SELECT var_pop(x) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN 20 PRECEDING AND 20 FOLLOWING) s FROM fine) f",
   "SELECT g, var_pop(x), var_samp(x), stddev_pop(x), stddev_samp(x) FROM near GROUP BY g ORDER BY g",
   "SELECT var_pop(x), var_samp(x), var_pop(DISTINCT x), stddev_samp(DISTINCT x) FROM near",
   "SELECT min(s), max(s), count(s) FROM (SELECT var_samp(x) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN 40000 PRECEDING AND CURRENT ROW) s FROM near) n",
   "SELECT var_pop(x), stddev_pop(x), stddev_samp(x) FROM tiny",
   "SELECT var_pop(x), stddev_pop(x) FROM tiny WHERE x < 0.6",
   "SELECT var_samp(x), stddev_samp(x) FROM tiny WHERE abs(x) > 0.9",
};

const std::vector<std::string> argumentQueries = {
   "SELECT count(NULL), count(DISTINCT NULL), min(NULL), max(NULL)",
   "SELECT g, count(NULL), max(NULL) FROM w GROUP BY g ORDER BY g",
   "SELECT k, count(NULL) OVER (ORDER BY k), min(NULL) OVER () FROM w WHERE g = 1 ORDER BY k",
   "SELECT k, lag(k, 1, 'abc') OVER (ORDER BY k) FROM w",
   "SELECT k, lead(b, 1, '1.5') OVER (ORDER BY k) FROM w WHERE false",
   "SELECT k, lag(k > 1, 1, 'maybe') OVER (ORDER BY k) FROM w",
   "SELECT k, lag(k, 1, '-3') OVER (ORDER BY k) FROM w WHERE g = 1 ORDER BY k",
   // The distinct values of array_agg in ascending order, NULL last.
   "SELECT g, array_agg(DISTINCT x), array_agg(DISTINCT t), array_agg(DISTINCT d) FROM h GROUP BY g ORDER BY g",
   "SELECT array_agg(DISTINCT x), array_agg(DISTINCT x ORDER BY x DESC), array_agg(DISTINCT t) FROM h",
   "SELECT array_agg(DISTINCT g), array_agg(DISTINCT k % 3) FROM big",
   "SELECT array_agg(DISTINCT x) FROM h WHERE false",
};

template <class Code>
class AggregateBoundaryQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   // The sums and variances as the operators first chosen compute them, then with the spooling operators.
   static void expectSums() {
      for (const char* spooling : {"off", "on"}) {
         SCOPED_TRACE(std::string("use_spooling_operators ") + spooling);
         ASSERT_FALSE(servers->runOnNordad(std::string("SET use_spooling_operators = ") + spooling).error);
         servers->expectAnswersAs(wrappingSums);
         servers->expectAnswersAs(wideDeviations);
         servers->expectSameAnswers(meanAndVarianceQueries);
         for (const std::string& query : overflowingSums) {
            norda::tpch::Outcome outcome = servers->runOnNordad(query);
            EXPECT_TRUE(outcome.error && outcome.error->state == "22003") << query;
         }
      }
   }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(AggregateBoundaryQueries, CodeKinds);

TYPED_TEST(AggregateBoundaryQueries, SumsAndVariancesOverflowOnlyWhenTheirResultsDo) {
   ASSERT_EQ(this->servers->failure(), "");
   this->expectSums();
}

TYPED_TEST(AggregateBoundaryQueries, BareNullsQuotedDefaultsAndDistinctArraysAnswerAsPostgres) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers(argumentQueries);
}

// Frame offsets given as parameters of a prepared statement: the statement is compiled with each execution's
// values, which PostgreSQL checks as it does constants (a negative offset 22013, a NULL one 22004).
TYPED_TEST(AggregateBoundaryQueries, FrameOffsetsTakeTheParametersOfEachExecution) {
   ASSERT_EQ(this->servers->failure(), "");
   for (const char* statement :
        {"PREPARE rowsframe(integer, integer) AS SELECT k, sum(k) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN $1 PRECEDING AND $2 FOLLOWING "
         "EXCLUDE CURRENT ROW) FROM big WHERE k < 40 ORDER BY k",
         "PREPARE rangeframe(bigint) AS SELECT k, count(*) OVER (ORDER BY k / 3 RANGE BETWEEN $1 PRECEDING AND CURRENT ROW) FROM big "
         "WHERE k < 20 ORDER BY k",
         "PREPARE dateframe(interval) AS SELECT t, count(*) OVER (ORDER BY t RANGE BETWEEN CURRENT ROW AND $1 FOLLOWING) "
         "FROM (SELECT DATE '2020-01-01' + k AS t FROM big WHERE k < 8) s ORDER BY t",
         "PREPARE untypedframe AS SELECT k, first_value(k) OVER (ORDER BY k ROWS BETWEEN $1 FOLLOWING AND UNBOUNDED FOLLOWING) FROM big "
         "WHERE k < 6 ORDER BY k"})
      this->servers->runOnBoth(statement);
   this->servers->expectSameAnswers({
      "EXECUTE rowsframe(1, 2)",
      "EXECUTE rowsframe(0, 0)",
      "EXECUTE rowsframe(-1, 2)",
      "EXECUTE rowsframe(1, NULL)",
      "EXECUTE rangeframe(1)",
      "EXECUTE rangeframe(0)",
      "EXECUTE rangeframe(-2)",
      "EXECUTE dateframe('2 days')",
      "EXECUTE dateframe(NULL)",
      "EXECUTE untypedframe(2)",
   });
}

// The position of nth_value and the offset of lag and lead given as untyped parameters: integers, as PostgreSQL's
// signatures have them, so a value beyond 32 bits raises 22003; the position is read as the rows are, 0 raising
// 22016 and NULL giving NULL.
TYPED_TEST(AggregateBoundaryQueries, PositionsAndOffsetsTakeIntegerParameters) {
   ASSERT_EQ(this->servers->failure(), "");
   for (const char* statement :
        {"PREPARE nthposition AS SELECT k, nth_value(b, $1) OVER (PARTITION BY g ORDER BY k ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING), "
         "nth_value(k, $1) OVER (ORDER BY k) FROM w ORDER BY k",
         "PREPARE lagoffset AS SELECT k, lag(b, $1) OVER (PARTITION BY g ORDER BY k), lead(k, $1, -1) OVER (ORDER BY k) FROM w ORDER BY k"})
      this->servers->runOnBoth(statement);
   this->servers->expectSameAnswers({
      "EXECUTE nthposition(2)",
      "EXECUTE nthposition(5)",
      "EXECUTE nthposition(0)",
      "EXECUTE nthposition(NULL)",
      "EXECUTE nthposition(99999999999)",
      "EXECUTE lagoffset(2)",
      "EXECUTE lagoffset(NULL)",
      "EXECUTE lagoffset(99999999999)",
   });
}

// The RANGE offsets of a numeric key given as untyped parameters or as quoted texts: 1.95 steps of a key of scale 1
// reach 1.9 back and 2.0 ahead, where a value held to the key's scale would reach 2.0 both ways; and an offset as
// wide as the two extreme keys lie apart, beyond the key's precision, reaches every row.
TYPED_TEST(AggregateBoundaryQueries, NumericFrameOffsetsKeepTheirDigitsBeyondTheKeysScale) {
   ASSERT_EQ(this->servers->failure(), "");
   const std::string keys = "(VALUES (1.0::numeric(6,1)), (3.0), (6.0), (NULL), (-99999.9), (99999.9), (8.1)) t(x)";
   this->servers->runOnBoth("PREPARE numericframe AS SELECT x, count(*) OVER (ORDER BY x RANGE BETWEEN $1 PRECEDING AND $2 FOLLOWING), "
                            "sum(x) OVER (ORDER BY x DESC RANGE BETWEEN $2 PRECEDING AND $1 FOLLOWING) FROM " + keys + " ORDER BY x");
   this->servers->expectSameAnswers({
      "EXECUTE numericframe(1.95, 0.05)",
      "EXECUTE numericframe(2.05, 1.95)",
      "EXECUTE numericframe(2, 2.1)",
      "EXECUTE numericframe(199999.8, 0)",
      "EXECUTE numericframe(0.04, 199999.85)",
      "EXECUTE numericframe(-0.1, 0)",
      "EXECUTE numericframe(NULL, 1)",
      "SELECT x, count(*) OVER (ORDER BY x RANGE BETWEEN '1.95' PRECEDING AND '0.05' FOLLOWING), "
      "min(x) OVER (ORDER BY x DESC RANGE BETWEEN CURRENT ROW AND '199999.8' FOLLOWING) FROM " + keys + " ORDER BY x",
   });
}

// ntile keeps its bucket count in 32 bits: a larger count is refused (PostgreSQL has no ntile of a bigint).
TYPED_TEST(AggregateBoundaryQueries, NtileRefusesBucketCountsBeyondThirtyTwoBits) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectRefusals({{"SELECT ntile(4294967296) OVER (ORDER BY k) FROM w", "42601"},
                                  {"SELECT ntile(9223372036854775807) OVER () FROM w", "42601"}});
}

}
}
