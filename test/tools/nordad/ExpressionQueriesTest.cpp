// Computed expressions on nordad against PostgreSQL 15, over the same small tables: integer and double
// arithmetic with its overflow and division errors, casts between the number types, CASE, COALESCE, NULLIF,
// BETWEEN, IN lists and the three-valued AND, OR and NOT with short-circuiting, in the select list, in WHERE,
// below and above a grouping, in ORDER BY keys, in join conditions and inside aggregates. Each query must answer
// as PostgreSQL does: the same rows, or an error of the same SQL state. The junctions also on a server started with
// short_circuiting off, which keeps only the branches that stop an operand from raising; searched CASEs over the
// constants of one column also on a server that tests each of their conditions in turn.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// The rows hold the extremes of each integer width, zeros, negatives and NULLs.
const std::vector<std::string> schema = {
   "CREATE TABLE t (k integer, a integer, b integer, s smallint, g bigint, d double precision, f boolean)",
   "INSERT INTO t VALUES (1, 1, 2, 3, 10, 1.5, true), (2, -7, 2, -32768, 9223372036854775807, -2.5, false), "
   "(3, 0, NULL, NULL, -1, NULL, NULL), (4, NULL, 5, 100, NULL, 0.0, true), "
   "(5, 2147483647, -1, 32767, -9223372036854775808, 1e300, false), (6, -2147483648, 0, 0, 0, -0.5, NULL)",
   "CREATE TABLE u (k integer, v integer)",
   "INSERT INTO u VALUES (1, 10), (2, 20), (3, 30), (4, NULL), (7, 70)",
   "CREATE TABLE n (k integer, x numeric(10,2), y numeric(6,0), s text, v varchar(5), dt date, ts timestamp)",
   "INSERT INTO n VALUES (1, 1.5, 2, 'b', 'abc', date '2000-01-01', timestamp '2000-01-01 10:00:00'), "
   "(2, -2.25, -3, 'a', 'b', date '2999-12-31', timestamp '2999-12-31 23:00:00'), (3, NULL, 0, NULL, 'zz', NULL, NULL), "
   "(4, 0, NULL, 'c', NULL, date '1999-12-31', timestamp '1999-12-31 00:00:01')",
   "CREATE TABLE tx (k integer, s text, v varchar(12))",
   "INSERT INTO tx VALUES (1, ' 12 ', '-7'), (2, '+40000', '2.5e3'), (3, NULL, 'NaN'), (4, 'abc', '12abc'), (5, '3000000000', ' -0.125')",
};

// One server of each kind with the schema, for all the tests of this file; started by the first of them,
// so that a run of other tests of the program starts none.
DifferentialServers* servers = nullptr;
// The same with a nordad that places no branch for its saving alone.
DifferentialServers* unbranchedServers = nullptr;
// The same with a nordad that decides no searched CASE by a jump table.
DifferentialServers* caseByCaseServers = nullptr;

class ServersEnvironment : public testing::Environment {
   public:
   void TearDown() override {
      delete servers;
      servers = nullptr;
      delete unbranchedServers;
      unbranchedServers = nullptr;
      delete caseByCaseServers;
      caseByCaseServers = nullptr;
   }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ServersEnvironment);

void expectSameAnswers(const std::vector<std::string>& queries) {
   if (!servers) servers = new DifferentialServers(schema);
   servers->expectSameAnswers(queries);
}

// The computed columns are named, since the naming of unnamed ones is not what these tests are about.
TEST(ExpressionQueries, IntegerArithmeticTruncatesAndRaisesOnOverflowAndDivisionByZero) {
   expectSameAnswers({
      "SELECT k, a + 1 AS c1, a - b AS c2, a * 2 AS c3, b * b AS c4 FROM t WHERE k <> 5 AND k <> 6",
      // -7 / 2 is -3, and the remainder keeps the dividend's sign.
      "SELECT k, a / b AS q, a % b AS r FROM t WHERE k <> 6",
      "SELECT k, -a AS c1, -s AS c2, g - 1 AS c3 FROM t WHERE k IN (1, 3, 4)",
      "SELECT k, s + s AS c1, s * 2 AS c2 FROM t WHERE k IN (1, 3, 4)",
      "SELECT a + 1 AS c FROM t WHERE k = 5",
      "SELECT a - 1 AS c FROM t WHERE k = 6",
      "SELECT a * b AS c FROM t WHERE k = 6",
      "SELECT -a AS c FROM t WHERE k = 6",
      "SELECT a / b AS c FROM t WHERE k = 6",
      "SELECT a % b AS c FROM t WHERE k = 6",
      "SELECT a / -1 AS c FROM t WHERE k = 6",
      "SELECT a % -1 AS c FROM t WHERE k = 6",
      "SELECT s + s AS c FROM t WHERE k = 5",
      "SELECT s * s AS c FROM t WHERE k = 2",
      "SELECT g + 1 AS c FROM t WHERE k = 2",
      "SELECT g * 2 AS c FROM t WHERE k = 5",
      "SELECT g - 1 AS c FROM t WHERE k = 5",
      "SELECT g / -1 AS c FROM t WHERE k = 5",
      "SELECT k, g / 3 AS q, g % 3 AS r FROM t WHERE g IS NOT NULL",
      // A NULL operand gives NULL, never an error, whatever the other one holds.
      "SELECT k, a / b AS q, b % a AS r FROM t WHERE k IN (3, 4)",
      "SELECT k, a + s AS c1, s + g AS c2, a * g AS c3 FROM t WHERE k IN (1, 3, 4)",
   });
}

TEST(ExpressionQueries, DoubleArithmeticComparesNaNAsAValueAndRaisesOnRangeErrors) {
   expectSameAnswers({
      "SELECT k, d + 1 AS c1, d - 2 AS c2, d * 2 AS c3, d / 4 AS c4, -d AS c5 FROM t WHERE k <> 5",
      "SELECT k, d * a AS c1, d + b AS c2 FROM t WHERE k <> 5",
      "SELECT d * d AS c FROM t WHERE k = 5",
      "SELECT d / 0 AS c FROM t WHERE k = 1",
      "SELECT k, d / a AS c FROM t WHERE k = 3",
      "SELECT d / (d - d) AS c FROM t WHERE k = 1",
      "SELECT k FROM t WHERE d < 0",
      "SELECT k, d = d AS c1, d > 0 AS c2, d <= -1 AS c3 FROM t",
      "SELECT k FROM t WHERE d = 0",
      "SELECT k FROM t WHERE a < d",
   });
}

// Infinite and NaN operands carry through without an error, in folded constants and in generated code.
TEST(ExpressionQueries, DoubleInfinitiesAndNaNCarryThroughArithmetic) {
   expectSameAnswers({
      "SELECT 'Infinity'::float8 + 1 AS c1, - 'Infinity'::float8 AS c2, 'Infinity'::float8 / 2 AS c3, 'NaN'::float8 / 0 AS c4",
      "SELECT '-Infinity'::float8 * 2 AS c1, 'Infinity'::float8 - 'Infinity'::float8 AS c2, 1 / 'Infinity'::float8 AS c3",
      "SELECT k, d + 'Infinity'::float8 AS c1, 'NaN'::float8 / (d - d) AS c2, -('-Infinity'::float8 * d) AS c3 FROM t WHERE k IN (1, 2)",
   });
}

// A NULL test or a NULL operand does not hide the error of the other operand, in constants and over columns.
TEST(ExpressionQueries, NullTestsAndNullOperandsKeepTheErrorsOfTheirOperands) {
   expectSameAnswers({
      "SELECT (1/0) IS NULL AS c",
      "SELECT 'abc'::int4 IS NULL AS c",
      "SELECT (2147483647 + 1) IS NOT NULL AS c",
      "SELECT NULL::int + 1/0 AS c",
      "SELECT 1/0 - NULL::int AS c",
      "SELECT k, (a / b) IS NULL AS c FROM t WHERE k = 6",
      "SELECT k, (a + 1) IS NOT NULL AS c FROM t WHERE k = 5",
      "SELECT k FROM t WHERE (a / b) IS NULL AND k = 6",
      // A count of a value that is never NULL still computes the value.
      "SELECT count(COALESCE(a, 0) / 0) AS c FROM t",
      "SELECT count(COALESCE(a, 1) / COALESCE(b, 1)) AS c FROM t",
      "SELECT count(COALESCE(a, 0) + 1) AS c1, count(COALESCE(b, 0) * 2) AS c2 FROM t WHERE k <> 5",
   });
}

// A condition on a correlated subquery's value is computed for every outer row, also for one the subquery finds
// nothing for: its other operand's error is raised there too.
TEST(ExpressionQueries, ConditionsOnCorrelatedSubqueriesRaiseForRowsTheSubqueryFindsNothingFor) {
   expectSameAnswers({
      "SELECT k FROM t WHERE (SELECT max(v) FROM u WHERE u.k = t.k + 100) >= a / b",
      "SELECT k FROM t WHERE (SELECT max(v) FROM u WHERE u.k = t.k) > a + 1",
      "SELECT k FROM t WHERE (SELECT max(v) FROM u WHERE u.k = t.k) > b * 2",
      "SELECT k FROM t WHERE (SELECT max(v) FROM u WHERE u.k = t.k) < a / b AND b <> 0",
      "SELECT k FROM t WHERE (SELECT min(v) FROM u WHERE u.k = t.k) = b * 5 + 10",
   });
}

// A filter inside a correlated subquery that reads only outer columns keeps the rows it drops from the
// subquery's computations: a division, an overflow or a cast above it raises only for the rows it lets through.
TEST(ExpressionQueries, FiltersOfCorrelatedSubqueriesGuardTheComputationsAboveThem) {
   expectSameAnswers({
      "SELECT k, (SELECT 100 / (k - 2) WHERE k <> 2) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT v / (t.k - 3) FROM u WHERE u.k = t.k AND t.k <> 3) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT 100 / (u.k - 2) FROM u WHERE u.k = t.k AND t.k <> 2) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT 100 / (t.k - 2) FROM u WHERE u.k = 1 AND t.k <> 2) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT x FROM (SELECT 100 / (u.k - 2) AS x FROM u WHERE u.k = t.k) s WHERE t.k <> 2) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT max(v / (t.k - 2)) FROM u WHERE u.k >= t.k AND t.k <> 2) AS c FROM t ORDER BY k",
      "SELECT k FROM t WHERE 0 < (SELECT 10 / a WHERE a <> 0) ORDER BY k",
      "SELECT k, EXISTS (SELECT 1 / (k - 2) WHERE k <> 2) AS e FROM t ORDER BY k",
      "SELECT k, (SELECT a + 1 WHERE a < 2147483647) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT s * 2 WHERE s BETWEEN -100 AND 100) AS c, (SELECT (g / 10)::integer WHERE abs(g) < 100) AS e FROM t ORDER BY k",
      "SELECT k, (SELECT 100 / (k - 2)) AS c FROM t ORDER BY k",
   });
}

// A correlated filter keeps the inner rows no outer row finds from the computations above it: u's row 7, which
// no row of t matches, is never divided by zero, in a scalar subquery, a quantified one and a LATERAL join, also
// where the computation reads the outer row (t's row 5 has no partner in u).
TEST(ExpressionQueries, CorrelatedFiltersKeepRowsNoOuterRowFindsFromTheComputationsAboveThem) {
   expectSameAnswers({
      "SELECT k, (SELECT 100 / (u.k - 7) FROM u WHERE u.k = t.k) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT 100 / (t.k - 5) + u.v FROM u WHERE u.k = t.k) AS c FROM t ORDER BY k",
      "SELECT k, (SELECT 100 / (t.k - 5) FROM u WHERE u.k = t.k + 100) AS c FROM t ORDER BY k",
      "SELECT k FROM t WHERE a IN (SELECT 100 / (u.k - 7) FROM u WHERE u.k = t.k * 10) ORDER BY k",
      "SELECT k, b > ALL (SELECT v / (u.k - 7) FROM u WHERE u.k = t.k) AS c FROM t ORDER BY k",
      "SELECT t.k, l.c FROM t LEFT JOIN LATERAL (SELECT v / (u.k - 7) AS c FROM u WHERE u.k = t.k) l ON true ORDER BY 1",
      "SELECT t.k, l.c FROM t, LATERAL (SELECT (u.v * 100000000)::integer AS c FROM u WHERE u.k = t.k AND u.v < 30) l ORDER BY 1",
      // A row the filter lets through still raises.
      "SELECT k, (SELECT 100 / (u.k - 1) FROM u WHERE u.k = t.k) AS c FROM t ORDER BY k",
   });
}

// A correlated subquery in a CASE branch computes nothing for the rows that do not take the branch, also where
// its computation lies below a grouping, a join, a union or a nested subquery, in an EXISTS, an ARRAY() or a
// quantified comparison, in a COALESCE argument after a value that is not NULL, and where a CTE it reads is read outside too.
TEST(ExpressionQueries, CorrelatedSubqueriesInCaseBranchesComputeOnlyForTheRowsThatTakeThem) {
   expectSameAnswers({
      "SELECT k, CASE WHEN b <> 0 THEN (SELECT count(*) FROM u WHERE u.v / t.b > 1) END AS c FROM t ORDER BY k",
      "SELECT k, CASE WHEN b = 0 THEN -1 WHEN b IS NULL THEN -2 ELSE (SELECT sum(u.v / t.b) FROM u) END AS c FROM t ORDER BY k",
      "SELECT k, CASE WHEN b = 0 THEN -1 ELSE (SELECT max(x) FROM (SELECT u.v / t.b AS x FROM u GROUP BY u.v) s) END AS c FROM t ORDER BY k",
      "SELECT k, CASE WHEN b <> 0 THEN (SELECT count(*) FROM u WHERE u.v / t.b > 1 AND EXISTS (SELECT 1 FROM u u2 WHERE u2.k = u.k)) END AS c "
      "FROM t ORDER BY k",
      "SELECT k, CASE WHEN b <> 0 THEN CASE WHEN b > 0 THEN (SELECT min(u.v / t.b) FROM u) ELSE (SELECT max(u.v / t.b) FROM u) END END AS c "
      "FROM t ORDER BY k",
      "SELECT k, CASE WHEN b = 0 THEN false ELSE EXISTS (SELECT 1 FROM u WHERE u.v / t.b = 10) END AS c FROM t ORDER BY k",
      "SELECT k FROM t WHERE CASE WHEN b = 0 THEN false ELSE EXISTS (SELECT 1 FROM u WHERE u.v / t.b = 10) END ORDER BY k",
      "SELECT k, CASE WHEN b <> 0 THEN 10 IN (SELECT u.v / t.b FROM u) END AS c FROM t ORDER BY k",
      "SELECT k, CASE WHEN b <> 0 THEN ARRAY(SELECT u.v / t.b FROM u ORDER BY 1) END AS c FROM t ORDER BY k",
      "SELECT k, CASE WHEN b <> 0 THEN 10 > ALL (SELECT count(*) FROM u WHERE u.v / t.b > 2) END AS c FROM t ORDER BY k",
      "SELECT k, COALESCE(NULLIF(b, 0) * 0 - 1, (SELECT count(*) FROM u WHERE u.v / t.b > 1)) AS c FROM t ORDER BY k",
      "WITH w AS (SELECT k, v FROM u WHERE v IS NOT NULL) SELECT t.k, (SELECT count(*) FROM w) AS all_w, "
      "CASE WHEN t.b <> 0 THEN (SELECT count(*) FROM w WHERE w.v / t.b > 5) END AS c FROM t ORDER BY 1",
      "WITH w AS (SELECT k, v FROM u) SELECT t.k, CASE WHEN t.b <> 0 THEN (SELECT count(*) FROM w WHERE w.v / t.b > 5) END AS c, "
      "(SELECT count(*) FROM w WHERE w.k <= t.k) AS n FROM t ORDER BY 1",
      "SELECT k, CASE WHEN b <> 0 THEN (SELECT count(*) FROM u WHERE u.v / t.b > 1 UNION ALL SELECT 0 FROM u WHERE false) END AS c "
      "FROM t WHERE k <> 1 ORDER BY k",
      "SELECT k, CASE WHEN b <> 0 THEN (SELECT count(*) FROM u, (VALUES (1), (2)) vv(z) WHERE u.v / t.b > z) END AS c FROM t ORDER BY k",
      "SELECT f, CASE WHEN sum(b) <> 0 THEN (SELECT count(*) FROM u WHERE u.v / sum(t.b) > 1) END AS c FROM t GROUP BY f ORDER BY f",
      "SELECT k, CASE WHEN b <> 0 THEN (SELECT count(*) FROM generate_series(1, 3) g(i) WHERE i / t.b > 0) END AS c FROM t ORDER BY k",
      // A row that takes the branch still raises, and a subquery of several rows fails only where it is reached.
      "SELECT k, CASE WHEN b >= 0 THEN (SELECT count(*) FROM u WHERE u.v / t.b > 1) END AS c FROM t ORDER BY k",
      "SELECT k, CASE WHEN k = 1 THEN (SELECT v FROM u) ELSE 0 END AS c FROM t ORDER BY k",
      "SELECT k, CASE WHEN k > 100 THEN (SELECT v FROM u) ELSE 0 END AS c FROM t ORDER BY k",
   });
}

// HAVING makes a block without GROUP BY one group: one row at most, also for an empty input, and the columns it
// reads must be grouped (nordad names the grouping error 42601, PostgreSQL 42803).
TEST(ExpressionQueries, HavingWithoutGroupByMakesTheBlockOneGroup) {
   expectSameAnswers({
      "SELECT 1 AS c FROM t HAVING true",
      "SELECT 1 AS c FROM t HAVING 1 > 0",
      "SELECT 1 AS c FROM t HAVING false",
      "SELECT 1 AS c FROM t WHERE k > 100 HAVING true",
      "SELECT count(*) AS c FROM t WHERE k > 100 HAVING true",
      "SELECT 2 AS c FROM t WHERE a > 0 HAVING min(a) > 0",
      "SELECT 'x' AS c FROM t HAVING count(*) = 6",
   });
   servers->expectRefusals({{"SELECT k FROM t HAVING k > 1", "42601"}, {"SELECT 1 AS c FROM t HAVING a > 0", "42601"}});
}

// The mean of bigints keeps its fraction (PostgreSQL types it numeric); means round half away from zero.
TEST(ExpressionQueries, AveragesOfBigintsKeepTheirFraction) {
   expectSameAnswers({
      "SELECT avg(g) AS c FROM t WHERE k IN (1, 3)",
      "SELECT avg(g) AS c FROM t WHERE k IN (1, 3, 6)",
      "SELECT avg(-g) AS c FROM t WHERE k IN (1, 3, 4)",
      "SELECT k % 2 AS p, avg(g) AS c FROM t WHERE k IN (1, 3, 4, 6) GROUP BY k % 2",
      "SELECT avg(DISTINCT g) AS c1, avg(g * 3) AS c2 FROM t WHERE k IN (1, 3, 6)",
      "SELECT avg(g) AS c FROM t WHERE k > 100",
      "SELECT avg(a) AS c1, avg(t.s) AS c2, avg(y) AS c3 FROM t, n WHERE t.k = n.k",
   });
}

// A constant outside the column type's range settles the comparison for every value but NULL, which stays NULL.
TEST(ExpressionQueries, ComparisonsWithConstantsOutsideTheTypesRangeKeepNullUnknown) {
   expectSameAnswers({
      "SELECT count(*) AS c FROM t WHERE s < 40000",
      "SELECT count(*) AS c FROM t WHERE s <> 32768",
      "SELECT count(*) AS c FROM t WHERE NOT (s > 40000)",
      "SELECT count(*) AS c FROM t WHERE a <= 2147483648",
      "SELECT count(*) AS c FROM t WHERE a < 1e10",
      "SELECT count(*) AS c FROM t WHERE s > -40000 AND a > -3000000000",
      "SELECT k, s < 40000 AS c1, s = 40000 AS c2, a > 3000000000 AS c3 FROM t",
      // No value equals a constant between two of the type's values.
      "SELECT k, s = 1.5 AS c1, s <> 1.5 AS c2 FROM t",
      "SELECT k FROM t WHERE s <> 1.5",
   });
}

// ORs of ranges and IN lists over one value are looked up in one set of intervals; NULL stays unknown.
TEST(ExpressionQueries, OrsOfRangesOverOneValueAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*) AS c FROM generate_series(1, 100) g WHERE g BETWEEN 3 AND 5 OR g IN (7, 9) OR g BETWEEN 20 AND 30 OR g > 95",
      "SELECT count(*) AS c FROM generate_series(1, 100) g WHERE NOT (g BETWEEN 3 AND 5 OR g BETWEEN 10 AND 12 OR g > 90)",
      "SELECT count(*) AS c FROM generate_series(1, 100) g WHERE g < 3 OR g > 97 OR (g > 40 AND g < 44) OR (g >= 60 AND g < 62)",
      "SELECT k, a BETWEEN -10 AND -5 OR a IN (7, 9) OR a BETWEEN 0 AND 1 OR a > 100 AS c FROM t ORDER BY k",
      "SELECT k FROM t WHERE NOT (a BETWEEN -10 AND -5 OR a IN (7, 9) OR a BETWEEN 0 AND 1 OR a > 100) ORDER BY k",
      "SELECT k FROM t WHERE d BETWEEN -3 AND -2 OR d BETWEEN 1 AND 2 OR d BETWEEN 10 AND 20 ORDER BY k",
      "SELECT k FROM t WHERE a < -5 OR a BETWEEN 0 AND 1 OR a BETWEEN 3 AND 4 OR a > 8 ORDER BY k",
      // Ranges that are all empty hold no value, yet leave a NULL value unknown.
      "SELECT k, (a BETWEEN 4 AND 1 OR a BETWEEN 3 AND 0) AS c FROM t ORDER BY k",
      "SELECT k FROM t WHERE NOT (a BETWEEN 4 AND 1 OR a BETWEEN 3 AND 0) ORDER BY k",
   });
}

TEST(ExpressionQueries, UnaryMinusNegatesNumericValuesOfEveryForm) {
   expectSameAnswers({
      "SELECT k, -x AS c1, -y AS c2, -(x * 2) AS c3, -(-x) AS c4 FROM n",
      "SELECT -7::numeric / 2 AS c1, -(1.5::numeric(4,1)) AS c2, - -2.50 AS c3",
      "SELECT k FROM n WHERE -x > 0",
      "SELECT k, -x AS nx FROM n WHERE x IS NOT NULL ORDER BY nx",
      "SELECT sum(-x) AS c1, min(-y) AS c2 FROM n",
   });
}

// Both skip NULL arguments and are NULL only when every argument is; mixed types compare as their common type.
TEST(ExpressionQueries, GreatestAndLeastOverColumnsPassOverNulls) {
   expectSameAnswers({
      "SELECT k, greatest(a, b) AS c1, least(a, b) AS c2, greatest(a, b, s) AS c3, least(s, b, a) AS c4 FROM t",
      "SELECT k, greatest(a, g) AS c1, least(g, s) AS c2, greatest(d, a) AS c3, least(d, b, 0) AS c4 FROM t",
      "SELECT k, greatest(b, NULL) AS c1, least(NULL, a) AS c2, greatest(a, 3) AS c3, least(-1, b) AS c4 FROM t",
      "SELECT k, greatest(x, y) AS c1, least(x, y, k) AS c2, greatest(x, k) AS c3, least(y, 0.5) AS c4 FROM n",
      "SELECT k, greatest(s, v) AS c1, least(s, v) AS c2, greatest(s, 'b') AS c3, least(s, v, 'aa') AS c4 FROM n",
      "SELECT k, greatest(dt, date '2000-06-01') AS c1, least(ts, timestamp '2000-01-01 12:00:00') AS c2 FROM n",
      "SELECT k, greatest(d, 'NaN'::float8) AS c1, least(d, 'NaN'::float8) AS c2 FROM t",
      // NaN is above every number wherever it stands, in folded constants too.
      "SELECT greatest(1::float8, 'NaN') AS c1, least(1::float8, 'NaN') AS c2, greatest('NaN'::float8, 2, 3) AS c3, "
      "least(3, 'NaN'::float8, 2) AS c4, greatest('Infinity'::float8, 'NaN') AS c5, least('-Infinity'::float8, 'NaN') AS c6",
      "SELECT k FROM t WHERE greatest(a, b) > 1",
      "SELECT k, greatest(a, b) AS m FROM t ORDER BY m, k",
      "SELECT sum(greatest(a, b, 0)) AS c1, max(least(k, b)) AS c2 FROM t WHERE k <> 5",
      "SELECT k, greatest(a + 1, b * 2) AS c FROM t WHERE k <> 5",
   });
}

// LEAST, GREATEST and COALESCE over a character(n) value and a varchar or text one are of character's type where the
// character value comes first, whose values keep their padding: a NULL of the other type in place of a value leaves
// that type, and so the result, as it is. NULLIF and CASE beside them the same way.
TEST(ExpressionQueries, CharacterResultsDoNotDependOnANullArgument) {
   expectSameAnswers({
      "SELECT least('abc'::char(5), NULL::varchar) LIKE '%c' AS c1, least('abc'::char(5), 'zz'::varchar) LIKE '%c' AS c2",
      "SELECT greatest('abc'::char(5), NULL::text) LIKE '%c' AS c1, greatest('abc'::char(5), 'a'::text) LIKE '%c' AS c2, "
      "greatest('abc'::char(5), NULL::varchar, 'a'::text) LIKE '%c' AS c3",
      "SELECT octet_length(least('abc'::char(5), NULL::varchar)) AS c1, octet_length(least('abc'::char(5), 'zz'::varchar)) AS c2, "
      "octet_length(greatest('abc'::char(5), NULL::text)) AS c3",
      "SELECT least('abc'::char(5), NULL::varchar) = 'abc' AS c1, greatest('abc'::char(5), NULL::text) = 'abc  ' AS c2, "
      "least('abc'::char(5), NULL::varchar) IS NULL AS c3",
      "SELECT least('abc'::char(5), NULL::varchar, 'abd'::varchar) LIKE '%c' AS c1, "
      "greatest('abc'::char(5), NULL::varchar, NULL::text) LIKE '%c' AS c2",
      "SELECT least(NULL::char(5), NULL::varchar) IS NULL AS c1, greatest(NULL::varchar, NULL::char(5)) IS NULL AS c2",
      "SELECT least('abc'::char(5), NULL::char(3)) LIKE '%c' AS c1, least('abc'::varchar, NULL::char(5)) LIKE '%c' AS c2",
      "SELECT nullif('abc'::char(5), NULL::varchar) LIKE '%c' AS c1, nullif('abc'::char(5), 'zz'::varchar) LIKE '%c' AS c2",
      "SELECT coalesce('abc'::char(5), NULL::varchar) LIKE '%c' AS c1, coalesce('abc'::char(5), 'zz'::varchar) LIKE '%c' AS c2",
      "SELECT coalesce(NULL::varchar, 'abc'::char(5)) LIKE '%c' AS c1, coalesce('zz'::varchar, 'abc'::char(5)) LIKE '%c' AS c2",
      "SELECT octet_length(coalesce('abc'::char(5), NULL::text)) AS c1, octet_length(coalesce('abc'::char(5), 'zz'::text)) AS c2",
      "SELECT (CASE WHEN true THEN 'abc'::char(5) ELSE NULL::varchar END) LIKE '%c' AS c1, "
      "(CASE WHEN true THEN 'abc'::char(5) ELSE 'zz'::varchar END) LIKE '%c' AS c2",
      "SELECT k, CASE WHEN k = 1 THEN NULL::varchar ELSE 'abc'::char(5) END IS NULL AS c1, "
      "CASE WHEN k = 2 THEN 'abc'::char(5) WHEN k = 3 THEN NULL ELSE 'x'::text END IS NULL AS c2 FROM n ORDER BY k",
   });
}

// Numerics convert to double precision in generated code as in folded constants.
TEST(ExpressionQueries, NumericsBecomeDoublesWhereTheyMeetThem) {
   expectSameAnswers({
      "SELECT k, x::float8 AS c1, y::double precision AS c2, x::float8 / 3 AS c3 FROM n",
      "SELECT k, COALESCE(x, 0.5::float8) AS c1, x + 0.5::float8 AS c2, x * k::float8 AS c3 FROM n",
      "SELECT k FROM n WHERE x::float8 > 1",
   });
}

// div() of integers truncates as their division does (PostgreSQL types it numeric, hence the casts).
TEST(ExpressionQueries, DivOfIntegersTruncatesTowardZero) {
   expectSameAnswers({
      "SELECT k, div(a, b)::integer AS q, div(g, 3)::bigint AS r FROM t WHERE k <> 6",
      "SELECT div(-7, 2)::integer AS c1, div(7, -2)::integer AS c2, div(s, 2)::integer AS c3 FROM t WHERE k = 1",
      "SELECT div(a, b) AS c FROM t WHERE k = 6",
   });
}

// Numerics round half away from zero into the integer types, in generated code as in folded constants.
TEST(ExpressionQueries, NumericsBecomeIntegersRoundedAndRangeChecked) {
   expectSameAnswers({
      "SELECT k, x::integer AS c1, x::bigint AS c2, x::smallint AS c3, (x * 100)::integer AS c4, y::integer AS c5 FROM n",
      "SELECT k FROM n WHERE x::integer = 2",
      "SELECT (x * 100000)::smallint AS c FROM n WHERE k = 1",
      "SELECT sum(x::integer) AS c1, max(-x::bigint) AS c2 FROM n",
   });
}

// Text is read by the integer and double inputs: blanks and signs allowed, other text 22P02, values outside
// the type 22003.
TEST(ExpressionQueries, TextBecomesIntegersAndDoublesByTheirInput) {
   expectSameAnswers({
      "SELECT k, s::integer AS c1, s::bigint AS c2 FROM tx WHERE k IN (1, 3)",
      "SELECT k, s::bigint AS c FROM tx WHERE k IN (1, 2, 5)",
      "SELECT s::integer AS c FROM tx WHERE k = 5",
      "SELECT s::smallint AS c FROM tx WHERE k = 2",
      "SELECT s::integer AS c FROM tx WHERE k = 4",
      "SELECT k, v::double precision AS c FROM tx WHERE k IN (1, 2, 3, 5)",
      "SELECT v::double precision AS c FROM tx WHERE k = 4",
      "SELECT v::integer AS c FROM tx WHERE k = 2",
   });
}

// The double precision functions: roots, exp and logarithms, powers and rounding, with their errors.
TEST(ExpressionQueries, DoubleFunctionsComputeAsPostgresDoes) {
   expectSameAnswers({
      "SELECT k, sqrt(abs(d)) AS c1, cbrt(d) AS c2, exp(d / 1e300) AS c3, round(d) AS c4, trunc(d) AS c5 FROM t WHERE k <> 5",
      "SELECT k, ln(d) AS c1, log(d) AS c2, power(d, 2) AS c3, power(2, d) AS c4 FROM t WHERE d > 0 AND k <> 5",
      "SELECT exp(0) AS c1, ln(1) AS c2, sqrt(16) AS c3, power(2.0::float8, 10) AS c4, |/ 25 AS c5, ||/ 27 AS c6",
      "SELECT sqrt(d) AS c FROM t WHERE k = 2",
      "SELECT ln(d) AS c FROM t WHERE k = 4",
      "SELECT log(d) AS c FROM t WHERE k = 2",
      "SELECT exp(d) AS c FROM t WHERE k = 5",
      "SELECT power(d, 0.5) AS c FROM t WHERE k = 2",
      "SELECT power(d - d, -1) AS c FROM t WHERE k = 1",
      // Results beyond the doubles, or too small for them, of finite operands are out of range.
      "SELECT power(d, 2) AS c FROM t WHERE k = 5",
      "SELECT power(d, -2) AS c FROM t WHERE k = 5",
      "SELECT power(2, a) AS c FROM t WHERE k = 5",
      "SELECT power(g, 20) AS c FROM t WHERE k = 2",
      "SELECT k, power(d, 1.01) AS c1, power(10, -k * 60) AS c2 FROM t WHERE k IN (1, 5)",
      // Halves round to the even neighbour.
      "SELECT k, round(d * 3) AS c FROM t WHERE k IN (1, 2, 6) ORDER BY c",
      "SELECT sqrt(-1::float8) AS c",
      "SELECT ln(0::float8) AS c",
   });
}

// The date and time of the transaction: one instant for every row, every call and every form.
TEST(ExpressionQueries, TheCurrentDateAndTimeAreOneInstantForTheStatement) {
   expectSameAnswers({
      "SELECT current_date = current_timestamp::date AS c1, now() = current_timestamp AS c2, current_timestamp::timestamp = now()::timestamp AS c3",
      "SELECT now()::time = current_timestamp::time AS c1, current_time IS NOT NULL AS c2, current_date > date '2020-01-01' AS c3",
      "SELECT k FROM n WHERE dt < current_date",
      "SELECT k, dt > current_date AS c1, ts < now()::timestamp AS c2, ts::date <= current_date AS c3 FROM n",
      "SELECT count(*) AS c FROM t WHERE now() = current_timestamp AND current_date = now()::date",
      "SELECT k, current_date - dt > 0 AS c FROM n",
      "SELECT k, greatest(dt, current_date) = current_date AS c FROM n",
      "SELECT count(DISTINCT now()) AS c1, count(DISTINCT current_timestamp) AS c2 FROM t",
   });
}

TEST(ExpressionQueries, CastsBetweenTheNumberTypesRoundAndCheckTheRange) {
   expectSameAnswers({
      "SELECT k, a::bigint AS c1, s::integer AS c2, a::double precision AS c3, g::double precision AS c4 FROM t",
      "SELECT k, d::integer AS c1, d::bigint AS c2, d::smallint AS c3 FROM t WHERE k <> 5",
      "SELECT k, (d * 3)::integer AS c FROM t WHERE k IN (1, 2, 6)",
      "SELECT k, b::smallint AS c1, g::integer AS c2 FROM t WHERE k IN (1, 3, 4)",
      "SELECT a::smallint AS c FROM t WHERE k = 5",
      "SELECT g::integer AS c FROM t WHERE k = 2",
      "SELECT d::integer AS c FROM t WHERE k = 5",
      "SELECT k, f::integer AS c1, (a = 1)::integer AS c2 FROM t",
   });
}

TEST(ExpressionQueries, ConditionalExpressionsChooseTheirResultAndEvaluateNoOtherBranch) {
   expectSameAnswers({
      "SELECT k, CASE WHEN a > 0 THEN 1 WHEN a < 0 THEN -1 ELSE 0 END AS c FROM t",
      "SELECT k, CASE WHEN a > 0 THEN a END AS c FROM t",
      "SELECT k, CASE a WHEN 1 THEN 10 WHEN 0 THEN 20 ELSE 30 END AS c FROM t",
      "SELECT k, CASE b WHEN 2 THEN 'two' WHEN 5 THEN 'five' END AS c FROM t",
      // The division of an unchosen branch is not evaluated.
      "SELECT k, CASE WHEN b = 0 THEN 0 ELSE a / b END AS c FROM t",
      "SELECT k, CASE WHEN b IS NULL THEN -1 WHEN b = 0 THEN 0 ELSE a % b END AS c FROM t",
      "SELECT k, COALESCE(b, a, -1) AS c1, COALESCE(s, 0) AS c2 FROM t",
      "SELECT k, COALESCE(b * 2, a + 0) AS c FROM t WHERE k <> 5",
      "SELECT k, NULLIF(a, 0) AS c1, NULLIF(b, 2) AS c2, NULLIF(a, b) AS c3 FROM t",
      "SELECT k, CASE WHEN f THEN d ELSE 0 END AS c FROM t",
   });
}

// Runs of five and more conditions comparing one column with constants, decided by one jump table, next to runs too
// short for one, NULL constants, a constant listed twice, IS NOT DISTINCT FROM and a condition on another column;
// and the same with every condition tested in turn.
TEST(ExpressionQueries, SearchedCasesOverConstantsOfOneColumnTakeTheFirstConditionThatHolds) {
   const std::vector<std::string> queries = {
      "SELECT k, CASE WHEN k = 1 THEN 'a' WHEN k = 2 THEN 'b' WHEN k = 3 THEN 'c' WHEN k = 4 THEN 'd' WHEN k = 5 THEN 'e' ELSE 'z' END AS c FROM t",
      "SELECT k, CASE WHEN k = 1 THEN 'a' WHEN k = 2 THEN 'b' WHEN k = 3 THEN 'c' WHEN k = 4 THEN 'd' END AS c FROM t",
      "SELECT k, CASE WHEN b = 2 THEN 10 WHEN b = NULL THEN 11 WHEN b = 5 THEN 12 WHEN b = -1 THEN 13 WHEN b = 5 THEN 14 WHEN b = 0 THEN 15 "
      "WHEN b = 7 THEN 16 ELSE -1 END AS c FROM t",
      "SELECT k, CASE WHEN b IS NOT DISTINCT FROM 2 THEN 1 WHEN b IS NOT DISTINCT FROM 5 THEN 2 WHEN b = -1 THEN 3 "
      "WHEN b IS NOT DISTINCT FROM 0 THEN 4 WHEN b = 9 THEN 5 WHEN b IS NULL THEN 6 WHEN a = 1 THEN 7 END AS c FROM t",
      "SELECT k, CASE WHEN s = 3 THEN 1 WHEN s = -32768 THEN 2 WHEN s = 100 THEN 3 WHEN s = 32767 THEN 4 WHEN s = 0 THEN 5 "
      "WHEN k = 3 THEN 6 WHEN s = 7 THEN 7 END AS c1, "
      "CASE WHEN g = 10 THEN 1 WHEN g = -1 THEN 2 WHEN g = 0 THEN 3 WHEN g = 9223372036854775807 THEN 4 WHEN g = -9223372036854775808 THEN 5 END AS c2 "
      "FROM t",
      "SELECT sum(CASE WHEN a = 1 THEN k WHEN a = -7 THEN 2 * k WHEN a = 0 THEN 3 * k WHEN a = 2 THEN 4 * k WHEN a = 2147483647 THEN 5 * k "
      "ELSE 0 END) AS c FROM t",
   };
   expectSameAnswers(queries);
   if (!caseByCaseServers) caseByCaseServers = new DifferentialServers(schema, {"--optimize-searched-case-const-lookup=false"});
   caseByCaseServers->expectSameAnswers(queries);
}

TEST(ExpressionQueries, BetweenInListsAndJunctionsFollowThreeValuedLogic) {
   expectSameAnswers({
      "SELECT k, a BETWEEN 0 AND 5 AS c1, a BETWEEN 5 AND 0 AS c2, a BETWEEN SYMMETRIC 5 AND 0 AS c3 FROM t",
      "SELECT 3 BETWEEN SYMMETRIC NULL AND 5 AS c1, 3 BETWEEN NULL AND 5 AS c2, 6 BETWEEN SYMMETRIC NULL AND 5 AS c3",
      "SELECT k FROM t WHERE a NOT BETWEEN -10 AND 10",
      "SELECT k, a IN (1, 0, -7) AS c1, b IN (2, NULL) AS c2, a NOT IN (1, 2) AS c3, a IN (b, 1) AS c4 FROM t",
      "SELECT k FROM t WHERE b IN (2, 5) AND a IN (1, -7, 0)",
      // A string literal that the other elements' type cannot hold takes the type that holds the tested value too.
      "SELECT k, d IN ('1.5', 2) AS c1, d IN (1.5, 'NaN', 0) AS c2, d NOT IN ('-2.5', 0) AS c3, "
      "g IN ('9223372036854775807', 10) AS c4, s IN ('100', 3.5) AS c5 FROM t",
      "SELECT k, f AND a > 0 AS c1, f OR a > 0 AS c2, NOT f AS c3, NOT (a > 0) AS c4 FROM t",
      "SELECT k, (a > 0 AND b > 0) OR f AS c1, a > 0 AND (b > 0 OR f) AS c2 FROM t",
      // The operands after one that decides are not evaluated.
      "SELECT k FROM t WHERE b <> 0 AND a / b > 0",
      "SELECT k FROM t WHERE b = 0 OR a / b < 0",
      "SELECT k, b IS NULL AS c1, a IS NOT NULL AS c2, f IS TRUE AS c3, f IS NOT FALSE AS c4, f IS UNKNOWN AS c5 FROM t",
   });
}

// Booleans read from text take the words in any case with blanks around them, from integers anything but 0 is true;
// a decided operand of AND or OR wins over a NULL one, two NULLs stay NULL; false orders before true.
TEST(ExpressionQueries, BooleansConvertCompareAndCombineAsPostgresDoes) {
   expectSameAnswers({
      "SELECT ' TRUE '::boolean AS c1, 'oFF'::boolean AS c2, 'yes'::boolean AS c3, 0::boolean AS c4, (-5)::boolean AS c5",
      "SELECT k, a::boolean AS c1, (a::boolean)::integer AS c2, f::text AS c3, (f::text)::boolean AS c4 FROM t",
      "SELECT k, (CASE WHEN k % 2 = 0 THEN ' True ' ELSE 'off' END)::boolean AS c1 FROM t",
      "SELECT false AND NULL AS c1, true AND NULL AS c2, true OR NULL AS c3, false OR NULL AS c4, NULL::boolean AND NULL AS c5, "
      "NULL::boolean OR NULL AS c6",
      "SELECT k, f AND NULL AS c1, f OR NULL AS c2, NOT f AND f AS c3 FROM t",
      "SELECT k, f < true AS c1, f > false AS c2, f <= f AS c3, f BETWEEN false AND true AS c4, f BETWEEN true AND false AS c5 FROM t",
      "SELECT 3 BETWEEN SYMMETRIC 5 AND 1 AS c1, 3 BETWEEN SYMMETRIC 1 AND 5 AS c2, 3 BETWEEN 5 AND 1 AS c3",
      "SELECT k, f FROM t ORDER BY f NULLS FIRST, k",
   });
   servers->expectRefusals({{"SELECT 'maybe'::boolean", "22P02"}, {"SELECT ' tr ue'::boolean", "22P02"}});
}

// An operand that can raise runs only where the ones before it leave the result open, whatever the costs say.
TEST(ExpressionQueries, GuardedOperandsNeverRaiseWithoutShortCircuitingForCosts) {
   if (!unbranchedServers) unbranchedServers = new DifferentialServers(schema, {"--short-circuiting=false"});
   unbranchedServers->expectSameAnswers({
      "SELECT k FROM t WHERE b <> 0 AND a / b > 0",
      "SELECT k FROM t WHERE b = 0 OR a / b < 0",
      "SELECT k, b <> 0 AND a > 0 AND a % b = 0 AS c1, b IS NULL OR b = 0 OR a / b > 1 AS c2 FROM t",
      "SELECT k, b <> 0 AND k > 0 AND s::integer * 1000 / b > 0 AS c FROM t WHERE k <> 5",
      "SELECT k, f AND a > 0 AS c1, (a > 0 AND b > 0) OR f AS c2 FROM t",
      // Written before its test, the division raises.
      "SELECT k FROM t WHERE a / b > 0 AND b <> 0",
      "SELECT count(*) FROM t WHERE k > 0 AND (b = 0 OR 100 / b > 10)",
   });
}

TEST(ExpressionQueries, ComputedColumnsWorkInEveryPlaceOfAQuery) {
   expectSameAnswers({
      "SELECT k FROM t WHERE a + b > 2",
      "SELECT k * 10 + 1 AS key FROM t ORDER BY key DESC",
      "SELECT -k AS nk, a FROM t ORDER BY nk",
      "SELECT k, a, a % 3 AS r FROM t WHERE a IS NOT NULL ORDER BY r, k",
      "SELECT k % 2 AS parity, count(*) AS n, sum(b) AS total FROM t GROUP BY k % 2",
      "SELECT k % 2 AS parity, sum(b) * 2 + 1 AS c1, count(*) - 1 AS c2 FROM t GROUP BY parity",
      "SELECT sum(k * b) AS c1, sum(b + 1) AS c2, max(k - b) AS c3, min(-k) AS c4 FROM t",
      "SELECT count(*) AS n FROM t HAVING sum(k) * 2 > 10",
      "SELECT t.k, u.v FROM t JOIN u ON t.k + 1 = u.k",
      "SELECT t.k, u.v FROM t JOIN u ON t.k = u.k AND u.v > t.k * 15",
      "SELECT t.k, u.v * 2 AS v2 FROM t LEFT JOIN u ON t.k = u.k WHERE COALESCE(u.v, 0) < 25",
      // A condition on the padded side that is not NULL for its NULLs keeps the outer join.
      "SELECT t.k, u.v FROM t RIGHT JOIN u ON t.k = u.k AND u.k > 2 WHERE u.v >= CASE WHEN t.a > 0 THEN u.v ELSE u.v END",
      "SELECT t.k, u.v FROM t RIGHT JOIN u ON t.k = u.k AND u.k > 2 WHERE CASE WHEN t.a > 0 THEN u.v ELSE u.v END > 0",
      "SELECT sum(CASE WHEN f THEN b ELSE 0 END) AS c1, sum(CASE WHEN a > 0 THEN 1 ELSE 0 END) AS c2 FROM t",
   });
}

// Disjunctions of conjunctions of equalities with constants become lookups in a table of constant rows; NULLs in
// the columns leave a row undecided.
TEST(ExpressionQueries, LookupsInTablesOfConstantRowsAreThreeValued) {
   expectSameAnswers({
      "SELECT k FROM t WHERE (a = 1 AND b = 2) OR (a = -7 AND b = 2) OR (a = 0 AND b = 5)",
      "SELECT k, (a = 1 AND b = 2) OR (a = 0 AND b = 5) OR (a = 2147483647 AND b = -1) AS c FROM t",
      "SELECT k, (s = 3 AND f) OR (s = 100 AND f) AS c FROM t",
      "SELECT k FROM t WHERE NOT ((a = 1 AND b = 2) OR (a = -7 AND b = 2))",
   });
}

}
}
