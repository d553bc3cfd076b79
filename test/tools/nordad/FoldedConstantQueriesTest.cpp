// Casts and comparisons of constants that the optimizer folds, in select lists and in conditions over a table,
// on nordad against PostgreSQL 15: the values, the NULLs and the SQL states of failing conversions.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (x integer)",
   "INSERT INTO t VALUES (1), (2)",
};

class FoldedConstantQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

// A call without a compile-time kernel in a condition is left to the generated code.
TEST_F(FoldedConstantQueries, CallsWithoutKernelInConditions) {
   servers->expectSameAnswers({
      "SELECT x FROM t WHERE make_date(2000, 12, 1) IN (date '2000-12-01') ORDER BY x",
      "SELECT x FROM t WHERE make_date(2000, 12, 1) IN (date '2000-12-02') ORDER BY x",
      "SELECT x FROM t WHERE to_timestamp(0) > timestamptz '1960-01-01' ORDER BY x",
      "SELECT x FROM t WHERE to_timestamp(0) < timestamptz '1960-01-01' ORDER BY x",
      "SELECT make_date(2000, 12, 1) IN (date '2000-12-01'), to_timestamp(0) > timestamptz '1960-01-01'",
   });
}

TEST_F(FoldedConstantQueries, Comparisons) {
   servers->expectSameAnswers({
      "SELECT '1 day'::interval = '24 hours'::interval, '1 mon'::interval = '30 days'::interval, '1 mon'::interval < '31 days'::interval",
      "SELECT x FROM t WHERE '1 day'::interval = '24 hours'::interval ORDER BY x",
      "SELECT 1 < 'NaN'::float8, 'NaN'::float8 > 1e308, 'NaN'::float8 = 'NaN'::float8, 2.5 < 'NaN'::float8",
      "SELECT x FROM t WHERE 'NaN'::float8 > 1e308 ORDER BY x",
      "SELECT -1 < 5::oid, 5::oid < -1, -1 = 4294967295::oid",
      "SELECT x FROM t WHERE -1 < 5::oid ORDER BY x",
      "SELECT x FROM t WHERE 5::oid <= -1 AND 7::oid = 7::regclass ORDER BY x",
      "SELECT 4294967295::oid = -1, 3::regtype < 4::oid, 1::smallint = 1::oid, 5::bigint > 4::oid",
      "SELECT 1.5 < 2, 1.50 = 1.5, 2 <= 1.99, NULL::integer < 1, NULL::integer IS NOT DISTINCT FROM NULL",
   });
}

// Between integer bounds an identifier compares as with each bound alone: as unsigned 32-bit numbers, a bigint as the
// identifier it names (22003 beyond them); the symmetric form orders the bounds as identifiers.
TEST_F(FoldedConstantQueries, IdentifiersBetweenIntegerBounds) {
   servers->expectSameAnswers({
      "SELECT 7::oid BETWEEN 5 AND 10, 7::oid BETWEEN -1 AND 10, 4294967295::oid BETWEEN 5 AND -1, 7::oid NOT BETWEEN 5::smallint AND 10::bigint",
      "SELECT 7::oid BETWEEN SYMMETRIC -1 AND 5, 7::oid BETWEEN SYMMETRIC 10 AND 5, 3 BETWEEN 1::oid AND 5, -1 BETWEEN 5::oid AND 4294967295::oid",
      "SELECT 7::regclass BETWEEN 5 AND 10, NULL::oid BETWEEN 1 AND 2, 7::oid BETWEEN NULL AND 10",
      "SELECT x FROM t WHERE x::oid BETWEEN 2 AND -1 ORDER BY x",
      "SELECT x FROM t WHERE x BETWEEN 0::oid AND 1::oid ORDER BY x",
      "SELECT x FROM t WHERE x::oid BETWEEN SYMMETRIC -1 AND 2 ORDER BY x",
      "SELECT x FROM t WHERE x BETWEEN SYMMETRIC 5::oid AND -1 ORDER BY x",
      "SELECT 3 BETWEEN SYMMETRIC 5::oid AND -1, 3 BETWEEN SYMMETRIC -1 AND 1::oid",
      "SELECT x FROM t WHERE x::oid NOT BETWEEN -2 AND -1 ORDER BY x",
      "SELECT 7::oid BETWEEN -1::bigint AND 10",
      "SELECT x FROM t WHERE x::oid BETWEEN 1 AND 4294967296 ORDER BY x",
   });
}

// A string constant of a declared type (a cast, a typed literal) and a NULL written with its type keep their types
// wherever they are compared, in IN lists, CASE, BETWEEN, subqueries, COALESCE, GREATEST and NULLIF as in a
// comparison: only a string literal as written reads as the type of what it meets. Constants, and columns of a
// table, on either side.
TEST_F(FoldedConstantQueries, TypedStringsAndNullsKeepTheirTypes) {
   servers->expectSameAnswers({
      "SELECT 'abc'::char(5) IN ('abc'), 'abc'::char(5) IN ('abc  '), 'abc'::char(5) IN ('abc'::text), 'x'::varchar IN ('x', 'y')",
      "SELECT 'a'::char(3) IN ('a', 'b'::text), 'abc'::char(5) IN (NULL::text, 'abc'), 1 IN (NULL::integer, 2)",
      "SELECT x FROM t WHERE x IN ('1', '3') ORDER BY x",
      "SELECT CASE 'abc'::char(5) WHEN 'abc' THEN 1 ELSE 0 END, CASE WHEN false THEN 1 ELSE '2' END",
      "SELECT x, CASE WHEN x = 1 THEN 'a '::char(3) ELSE 'b'::varchar END || '|' AS v FROM t ORDER BY x",
      "SELECT x, CASE WHEN x = 1 THEN 'a' ELSE NULL::text END AS v FROM t ORDER BY x",
      "SELECT x, 'b'::char(3) BETWEEN 'a' AND 'c', 'b '::text BETWEEN 'b'::char(3) AND 'b', x BETWEEN '1' AND 1.5 FROM t ORDER BY x",
      "SELECT 'a' = NULL::integer",
      "SELECT x, 1 = NULL::integer, 1 = NULL::numeric, x = NULL::bigint FROM t ORDER BY x",
      "SELECT x, COALESCE(x, '7'), GREATEST(x, '2'), NULLIF(x, '1'), COALESCE('a'::char(3), 'b'::text) || '|' FROM t ORDER BY x",
   });
   // PostgreSQL refuses them (42883, 42804 for CASE results), nordad as comparisons without a common type.
   std::vector<std::pair<std::string, std::string>> refused;
   for (const char* statement : {
           "SELECT 1 IN ('1'::text)", "SELECT '1'::text IN (1)", "SELECT 1 IN ('1'::varchar, 2)", "SELECT x FROM t WHERE x IN ('1'::text)",
           "SELECT x FROM t WHERE x IN ('1', '2'::text)", "SELECT x FROM t WHERE x NOT IN (text '1')", "SELECT CASE 1 WHEN '1'::text THEN 1 ELSE 0 END",
           "SELECT CASE x WHEN '1'::char(3) THEN 1 END FROM t", "SELECT CASE WHEN true THEN 1 ELSE '1'::text END",
           "SELECT CASE WHEN x = 1 THEN x ELSE NULL::text END FROM t", "SELECT 5 BETWEEN '1'::text AND '9'", "SELECT 5 BETWEEN '1' AND '9'::varchar",
           "SELECT x FROM t WHERE x BETWEEN '1'::text AND 2", "SELECT x FROM t WHERE x IN (SELECT '1'::text)", "SELECT 1 = (SELECT '1'::text)",
           "SELECT x FROM t WHERE x = NULL::text", "SELECT x = NULL::varchar FROM t", "SELECT x FROM t WHERE NULL::text = x",
           "SELECT x IS DISTINCT FROM NULL::text FROM t", "SELECT 1 = NULL::date", "SELECT NULL::text = NULL::integer", "SELECT x = NULL::bool FROM t",
           "SELECT NULL::text IN (1, 2)", "SELECT x IN (1, NULL::text) FROM t", "SELECT CASE x WHEN NULL::text THEN 1 ELSE 0 END FROM t",
           "SELECT x BETWEEN NULL::text AND NULL FROM t", "SELECT COALESCE('1'::text, 1)", "SELECT COALESCE(x, NULL::text) FROM t",
           "SELECT GREATEST(1, '2'::text)", "SELECT LEAST(x, text '2') FROM t", "SELECT NULLIF(1, '1'::text)", "SELECT NULLIF(x, '1'::varchar) FROM t"})
      refused.emplace_back(statement, "42601");
   servers->expectRefusals(refused);
}

TEST_F(FoldedConstantQueries, Casts) {
   servers->expectSameAnswers({
      "SELECT 32767.4::numeric(6,1)::smallint, (-32768.4)::numeric(6,1)::smallint",
      "SELECT 32767.5::numeric(6,1)::smallint",
      "SELECT '100e-2'::numeric(7,0), '1.5e1'::numeric(7,1)",
      "SELECT ''::int[]",
      "SELECT '1e400'::float8",
      "SELECT '-1e400'::float8",
      "SELECT '0.1'::float8 = 0.1::float8, '2.2250738585072014e-308'::float8 > 0",
      "SELECT 1234567890123456789::bigint::numeric(18,0)",
      "SELECT 12345.678::numeric(8,3)::numeric(5,1)",
      "SELECT x FROM t WHERE 32767.4::numeric(6,1)::smallint = 32767 ORDER BY x",
      "SELECT x FROM t WHERE '1e400'::float8 > 0 ORDER BY x",
      "SELECT date '294276-12-31'::timestamp",
      "SELECT 0.123456789012345678, -0.999999999999999999, 0.999999999999999999::numeric(18,18)::integer, 0.000000000000000001 * 2",
      "SELECT x FROM t WHERE 0.999999999999999999::numeric(18,18)::integer = x ORDER BY x",
   });
}

}
}
