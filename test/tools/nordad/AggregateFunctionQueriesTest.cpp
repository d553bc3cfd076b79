// The aggregate functions over every numeric width on the VM and as machine code, against PostgreSQL 15: sums,
// means (of wide whole numerics with four places), extremes, counts, variances and deviations, the boolean and array aggregates and the ordered-set
// aggregates, grouped and over the whole table, over groups that hold NULLs, only NULLs or no row at all; the
// strings those keep from stored rows, arrays of intervals in order, and the bitwise aggregates of every integer
// width and of numerics without decimals. The values are small enough that the sums of squares fit the engine's
// numerics, so every answer is PostgreSQL's.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE a (k integer, grp integer, s smallint, i integer, g bigint, x numeric(10,2), d double precision, b boolean, t text)",
   "INSERT INTO a VALUES (1, 1, 1, 1, 1, 1.25, 0.5, true, 'pear'), (2, 1, 2, 2, 2, -2.50, 1.5, false, 'apple'), "
   "(3, 1, 4, 4, 4, 3.75, 2.5, true, NULL), (4, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(5, 2, NULL, NULL, NULL, NULL, NULL, NULL, 'fig'), (6, 3, -7, 1000, 123456, 99.99, -4.25, true, 'plum'), "
   "(7, 3, 3, -1000, -123455, 0.01, 8.0, true, 'kiwi'), (8, 3, 3, 7, 3, 5.00, 8.0, NULL, 'kiwi'), (9, 4, 5, 5, 5, 5.55, 1.0, false, 'lime')",
   // Words longer than a string's inline bytes (12), whose bytes live outside the value.
   "CREATE TABLE words (k integer, w text)",
   "INSERT INTO words VALUES (1, 'zzzzzzzzzzzzzzzz'), (2, 'abcdefghijklmnop'), (3, 'abcdefghijklmnop'), (4, 'mmmmmmmmmmmmmmmmmmmmmm'), "
   "(5, NULL), (6, 'short')",
   // Spans whose order by months, days and microseconds differs from the order of their bytes.
   "CREATE TABLE spans (k integer, i interval)",
   "INSERT INTO spans VALUES (1, '1 day 02:00:00'), (2, '03:00:00'), (3, NULL), (4, '1 mon'), (5, '-1 day'), (6, '-00:00:01'), (7, '1 mon -2 days')",
   "SET IntervalStyle TO postgres",
   // Single characters (a blank one, one beyond ASCII) and object ids beyond the signed 32-bit range.
   "CREATE TABLE marks (k integer, grp integer, c char(1), o oid)",
   "INSERT INTO marks VALUES (1, 1, 'x', 5), (2, 1, '', 7), (3, 2, 'é', 4294967295), (4, 2, NULL, NULL), (5, 3, 'a', 0), "
   "(6, 3, '~', 2147483648)",
   // Columns that are never NULL beside one that is, in more rows than a serial grouping takes, so that workers'
   // groups merge.
   "CREATE TABLE lines (grp integer NOT NULL, flag char(1) NOT NULL, q numeric(12,2) NOT NULL, p integer NOT NULL, "
   "r double precision NOT NULL, m numeric(12,2))",
   "INSERT INTO lines SELECT i % 4, chr(65 + i % 3), i % 50 + 0.25, i % 1000 - 400, (i % 17) * 0.5, "
   "CASE WHEN i % 5 = 0 THEN NULL ELSE i % 11 END FROM generate_series(1, 150000) i",
   // Negative values, the ends of each range and NULLs for the bitwise aggregates.
   "CREATE TABLE bits (grp integer, s smallint, i integer, g bigint, w numeric(18,0))",
   "INSERT INTO bits VALUES (1, 12, 12, 12, 12), (1, -10, -10, -10, -10), (1, NULL, NULL, NULL, NULL), "
   "(2, 32767, 2147483647, 9223372036854775807, 999999999999999999), (2, -32768, -2147483648, -9223372036854775807, -999999999999999999), "
   "(3, NULL, NULL, NULL, NULL), (4, 7, 7, 7, 7)",
   // Whole numbers of more than 14 digits (a plain numeric is numeric(18,0)), whose means and deviations need
   // places their own type has not; group 3 averages beyond 10^14.
   "CREATE TABLE whole (k integer, grp integer, w numeric(18,0), p numeric(15,0), u numeric)",
   "INSERT INTO whole VALUES (1, 1, 1, 1, 1), (2, 1, 2, 2, 2), (3, 1, 2, 2, NULL), (4, 2, -7, -7, -7), (5, 2, NULL, NULL, 4), "
   "(6, 2, 3, 3, 3), (7, 3, 999999999999999999, 999999999999999, 5), (8, 3, 999999999999999997, 999999999999998, 6), (9, 4, NULL, NULL, NULL)",
};

template <class Code>
class AggregateFunctionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(AggregateFunctionQueries, CodeKinds);

// The variances and deviations of bigints keep their fraction as those of the narrower integers do, in groups,
// over the whole table, with DISTINCT and as window aggregates.
TYPED_TEST(AggregateFunctionQueries, VariancesOfEveryIntegerWidthKeepTheirFraction) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT var_pop(g), var_samp(g), variance(g), stddev_pop(g), stddev_samp(g), stddev(g) FROM a",
      "SELECT grp, var_pop(g), var_samp(g), stddev_pop(g), stddev_samp(g) FROM a GROUP BY grp ORDER BY grp",
      "SELECT grp, var_pop(i), var_samp(s), stddev_pop(s), stddev_samp(i) FROM a GROUP BY grp ORDER BY grp",
      "SELECT grp, var_pop(x), var_samp(x), stddev_samp(x) FROM a GROUP BY grp ORDER BY grp",
      "SELECT var_samp(DISTINCT g), stddev_pop(DISTINCT g), var_pop(DISTINCT s) FROM a",
      "SELECT k, stddev_samp(g) OVER (ORDER BY k), var_pop(g) OVER (PARTITION BY grp) FROM a ORDER BY k",
      "SELECT var_samp(g), stddev(g) FROM a WHERE k > 100",
      "SELECT var_pop(g), stddev_samp(g) FROM a WHERE grp = 2",
   });
}

// The means, variances and deviations of whole numbers wider than 14 digits keep four places, as those of a bigint
// do, where their own type would round them to whole numbers (avg of 1, 2 and 2 is 1.6667, not 2): grouped, over
// the whole table, with DISTINCT, over no row and as window aggregates. Their comparison with PostgreSQL's rounds
// its answers to nordad's scale, so the places are checked as well. A mean beyond 10^14 is past that type's range
// (22003), as a bigint's is.
TYPED_TEST(AggregateFunctionQueries, MeansOfWideWholeNumericsKeepFourPlaces) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT grp, avg(w), avg(p), avg(u), var_samp(w), var_pop(p), stddev_samp(u), stddev_pop(w), avg(DISTINCT w), stddev(DISTINCT p) "
      "FROM whole WHERE grp <> 3 GROUP BY grp ORDER BY grp",
      "SELECT avg(w), avg(p), avg(u), variance(u), stddev(w) FROM whole WHERE grp <> 3",
      "SELECT avg(w), var_pop(p), stddev_samp(u) FROM whole WHERE k > 100",
      "SELECT k, avg(w) OVER (PARTITION BY grp), avg(u) OVER (ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW), "
      "stddev_samp(p) OVER (ORDER BY k) FROM whole WHERE grp <> 3 ORDER BY k",
      "SELECT grp, avg(u), var_samp(u) FROM whole GROUP BY grp ORDER BY grp",
   });
   struct Case {
      const char* query;
      std::vector<std::string> values;
   };
   for (const Case& c : {Case{"SELECT avg(w), avg(p), avg(u), stddev_pop(w), var_samp(u) FROM whole WHERE grp = 1", {"1.6667", "1.6667", "1.5000", "0.4714", "0.5000"}},
                         Case{"SELECT avg(w) OVER () FROM whole WHERE k = 1 OR k = 2 ORDER BY k LIMIT 1", {"1.5000"}}}) {
      norda::tpch::Outcome outcome = this->servers->runOnNordad(c.query);
      ASSERT_TRUE(outcome.ok()) << c.query << ": " << outcome.error->message;
      ASSERT_EQ(outcome.result->rows.size(), 1u) << c.query;
      std::vector<std::string> values;
      for (const auto& value : outcome.result->rows[0]) values.push_back(value.value_or("NULL"));
      EXPECT_EQ(values, c.values) << c.query;
   }
   for (const char* query : {"SELECT avg(w) FROM whole WHERE grp = 3", "SELECT avg(p) FROM whole WHERE grp = 3"}) {
      norda::tpch::Outcome overflow = this->servers->runOnNordad(query);
      ASSERT_TRUE(overflow.error) << query;
      EXPECT_EQ(overflow.error->state, "22003") << query;
   }
}

// The counts and means of values that are never NULL read the row count, beside those of a nullable value and
// the DISTINCT ones, which keep their own: in groups merged from workers, over the whole table and over no row.
TYPED_TEST(AggregateFunctionQueries, CountsOfValuesNeverNullAreTheRowCount) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT grp, flag, count(*), count(q), avg(q), sum(q), count(p), avg(p), count(m), avg(m), avg(r), var_pop(p), stddev_samp(q) "
      "FROM lines GROUP BY grp, flag ORDER BY grp, flag",
      "SELECT count(q), count(*), avg(p), count(DISTINCT p), count(m), avg(q), var_samp(p) FROM lines",
      "SELECT grp, count(DISTINCT q), count(q), avg(DISTINCT p), avg(p), count(*) FROM lines GROUP BY grp ORDER BY grp",
      "SELECT flag, count(p), avg(q), count(*) FROM lines WHERE grp = 1 AND p < -390 GROUP BY flag ORDER BY flag",
      "SELECT count(q), avg(q), count(*), count(m) FROM lines WHERE p > 5000",
      "SELECT grp, count(q), avg(p), count(*) FROM lines WHERE p > 5000 GROUP BY grp",
      "SELECT grp, count(q) FROM lines GROUP BY grp ORDER BY grp",
   });
}

// The extremes, the mode and the discrete percentile keep strings read from a sort's or a window's stored
// rows, which are released when the pipeline reading them ends, before the aggregates' results are made.
TYPED_TEST(AggregateFunctionQueries, KeptStringsOutliveTheStoredRowsTheyCameFrom) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT mode() WITHIN GROUP (ORDER BY w), mode() WITHIN GROUP (ORDER BY w DESC) FROM words",
      "SELECT percentile_disc(0.2) WITHIN GROUP (ORDER BY w), percentile_disc(0.9) WITHIN GROUP (ORDER BY w DESC) FROM words",
      "SELECT max(v), min(v) FROM (SELECT w v FROM words ORDER BY w LIMIT 4) z",
      "SELECT max(v), min(v) FROM (SELECT w || '-' || k v FROM words ORDER BY k LIMIT 5) z",
      "SELECT max(v), min(v), count(v) FROM (SELECT first_value(w) OVER (ORDER BY k) v FROM words) z",
      "SELECT max(v), min(v) FROM (SELECT lag(w) OVER (ORDER BY k) v FROM words) z",
      "SELECT k % 2 AS p, max(v), min(v) FROM (SELECT k, lag(w) OVER (ORDER BY k) v FROM words) z GROUP BY p ORDER BY p",
      "SELECT (SELECT max(v) FROM (SELECT max(w) OVER () v FROM words) z)",
   });
}

// The extremes of single characters follow their code points, a blank one below every letter, and those of
// object ids are unsigned: grouped, over the whole table and as window aggregates.
TYPED_TEST(AggregateFunctionQueries, ExtremesOfCharactersAndObjectIds) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT max(c), min(c), max(o), min(o) FROM marks",
      "SELECT grp, max(c), min(c), max(o), min(o) FROM marks GROUP BY grp ORDER BY grp",
      "SELECT k, max(c) OVER (ORDER BY k), min(o) OVER (PARTITION BY grp) FROM marks ORDER BY k",
      "SELECT max(flag), min(flag) FROM lines",
   });
}

// PostgreSQL has no max or min of truth values, uuids, byte strings or json (42883), whole tables, groups and windows
// alike, though their values compare.
TYPED_TEST(AggregateFunctionQueries, ExtremesOfTypesWithoutThemAreRefused) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT max(x) FROM (VALUES (true), (false)) v(x)",
      "SELECT min(x > 1) FROM (VALUES (1), (2)) v(x)",
      "SELECT min(x) FROM (VALUES ('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid)) v(x)",
      "SELECT g, max(x) FROM (VALUES (1, '\\x01'::bytea)) v(g, x) GROUP BY g",
      "SELECT max(x) OVER () FROM (VALUES ('\\x01'::bytea)) v(x)",
      "SELECT min(x) FROM (VALUES ('{}'::json)) v(x)",
   });
}

// Arrays of intervals order their elements as the intervals themselves compare, in array_agg's ORDER BY and in
// the comparison and grouping of whole arrays.
TYPED_TEST(AggregateFunctionQueries, ArraysOfIntervalsOrderAsTheirElementsCompare) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT array_agg(i ORDER BY i), array_agg(i ORDER BY i DESC NULLS LAST), min(i), max(i) FROM spans",
      "SELECT k % 2 AS p, array_agg(i ORDER BY i) FROM spans GROUP BY p ORDER BY p",
      "SELECT x.k, y.k, ARRAY[x.i] < ARRAY[y.i], ARRAY[x.i, y.i] >= ARRAY[y.i, x.i] FROM spans x, spans y "
      "WHERE x.i IS NOT NULL AND y.i IS NOT NULL ORDER BY x.k, y.k",
      "SELECT k, ARRAY[i] AS a FROM spans ORDER BY a, k",
   });
}

TYPED_TEST(AggregateFunctionQueries, SumsMeansAndExtremesOfEveryNumericType) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT sum(s), sum(i), sum(x), sum(d), avg(s), avg(i), avg(g), avg(x), avg(d) FROM a",
      "SELECT grp, sum(s), avg(g), avg(x), min(s), max(g), min(x), max(d), count(g), count(*) FROM a GROUP BY grp ORDER BY grp",
      "SELECT sum(DISTINCT s), avg(DISTINCT g), count(DISTINCT x), min(t), max(t) FROM a",
      "SELECT sum(i), avg(g), min(x), max(d), count(s), count(*) FROM a WHERE k > 100",
      "SELECT grp, sum(s), avg(x) FROM a WHERE k > 100 GROUP BY grp",
   });
   // The sum of bigints is a bigint here, a numeric in PostgreSQL.
   this->servers->expectAnswersAs({
      {"SELECT grp, sum(g), sum(DISTINCT g) FROM a GROUP BY grp ORDER BY grp",
       "SELECT grp, sum(g)::bigint, sum(DISTINCT g)::bigint FROM a GROUP BY grp ORDER BY grp"},
      {"SELECT sum(g) FROM a WHERE k > 100", "SELECT sum(g)::bigint FROM a WHERE k > 100"},
   });
   // A bigint sum past the engine's numeric range fails as an overflow, never with a wrapped value.
   norda::tpch::Outcome overflow = this->servers->runOnNordad("SELECT sum(g * 1000000000000000) FROM a");
   ASSERT_TRUE(overflow.error);
   EXPECT_EQ(overflow.error->state, "22003");
}

TYPED_TEST(AggregateFunctionQueries, BooleanArrayAndOrderedSetAggregates) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT grp, bool_and(b), bool_or(b), every(b) FROM a GROUP BY grp ORDER BY grp",
      "SELECT bool_and(b), bool_or(b) FROM a WHERE k > 100",
      "SELECT grp, array_agg(i ORDER BY i), array_agg(t ORDER BY t DESC), array_agg(x ORDER BY x NULLS FIRST) FROM a GROUP BY grp ORDER BY grp",
      "SELECT array_agg(DISTINCT s ORDER BY s), array_agg(g ORDER BY g DESC NULLS LAST) FROM a",
      "SELECT array_agg(t) FROM a WHERE k > 100",
      // Keys after the first that repeat the value order equal values only; with DISTINCT every key must be the
      // argument (42P10).
      "SELECT grp, array_agg(x ORDER BY x NULLS FIRST, x DESC), array_agg(DISTINCT t ORDER BY t DESC, t) FROM a GROUP BY grp ORDER BY grp",
      "SELECT array_agg(DISTINCT s ORDER BY k) FROM a",
      "SELECT array_agg(DISTINCT s ORDER BY s, k DESC) FROM a",
      "SELECT grp, percentile_cont(0.5) WITHIN GROUP (ORDER BY g), percentile_disc(0.5) WITHIN GROUP (ORDER BY x), "
      "mode() WITHIN GROUP (ORDER BY t) FROM a GROUP BY grp ORDER BY grp",
      "SELECT percentile_cont(0.25) WITHIN GROUP (ORDER BY d DESC), percentile_disc(0) WITHIN GROUP (ORDER BY s), "
      "percentile_disc(1) WITHIN GROUP (ORDER BY i) FROM a",
      "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY g), mode() WITHIN GROUP (ORDER BY s) FROM a WHERE k > 100",
   });
}

// bit_and and bit_or of every integer width, and of numerics without decimals, which are integers too (PostgreSQL
// takes those only as bigints, so its answers are cast back): grouped, over the whole table, with DISTINCT, over no row and as window
// aggregates; a numeric with decimals is refused.
TYPED_TEST(AggregateFunctionQueries, BitwiseAggregatesOfIntegersAndOfNumericsWithoutDecimals) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT grp, bit_and(s), bit_or(s), bit_and(i), bit_or(i), bit_and(g), bit_or(g) FROM bits GROUP BY grp ORDER BY grp",
      "SELECT bit_and(i), bit_or(DISTINCT g), bit_and(s) FROM bits",
      "SELECT bit_or(i) FROM bits WHERE grp > 10",
   });
   this->servers->expectAnswersAs({
      {"SELECT grp, bit_and(w), bit_or(w), bit_or(DISTINCT w) FROM bits GROUP BY grp ORDER BY grp",
       "SELECT grp, (bit_and(w::bigint))::numeric(18,0) AS bit_and, (bit_or(w::bigint))::numeric(18,0) AS bit_or, "
       "(bit_or(DISTINCT w::bigint))::numeric(18,0) AS bit_or FROM bits GROUP BY grp ORDER BY grp"},
      {"SELECT bit_and(w), bit_or(w) FROM bits",
       "SELECT (bit_and(w::bigint))::numeric(18,0) AS bit_and, (bit_or(w::bigint))::numeric(18,0) AS bit_or FROM bits"},
      {"SELECT bit_and(w) FROM bits WHERE grp > 10", "SELECT (bit_and(w::bigint))::numeric(18,0) AS bit_and FROM bits WHERE grp > 10"},
      {"SELECT grp, w, bit_and(w) OVER (ORDER BY grp, w ROWS BETWEEN 1 PRECEDING AND CURRENT ROW), bit_or(w) OVER (PARTITION BY grp) "
       "FROM bits ORDER BY grp, w",
       "SELECT grp, w, (bit_and(w::bigint) OVER (ORDER BY grp, w ROWS BETWEEN 1 PRECEDING AND CURRENT ROW))::numeric(18,0) AS bit_and, "
       "(bit_or(w::bigint) OVER (PARTITION BY grp))::numeric(18,0) AS bit_or FROM bits ORDER BY grp, w"},
   });
   this->servers->expectRefusals({{"SELECT bit_or(w + 0.5) FROM bits", "42601"}});
}

}
}
