// Numbers over psql against a served nordad, each answer compared with the one PostgreSQL 15 gives, or with
// the engine's own where its numeric differs by design (scaled 64-bit integers: quotients keep up to sixteen
// fraction digits, integer text takes parentheses for a negative sign): numeric arithmetic and casts, number
// text, and the order of doubles with NaN above every number, also for max and min.
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace server::test {
namespace {

class NumericQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres = new PostgresCluster();
      nordad = new ServedNordad();
   }
   static void TearDownTestSuite() {
      delete nordad;
      delete postgres;
      nordad = nullptr;
      postgres = nullptr;
   }
   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
   }
   std::string nordadAnswer(const std::vector<std::string>& statements) const { return answerOf(nordad->connectionInfo(), statements); }
   std::string postgresAnswer(const std::vector<std::string>& statements) const { return answerOf(postgres->connectionInfo(), statements); }

   static PostgresCluster* postgres;
   static ServedNordad* nordad;
};

PostgresCluster* NumericQueries::postgres = nullptr;
ServedNordad* NumericQueries::nordad = nullptr;

TEST_F(NumericQueries, ConstantArithmeticAndCastsAnswerAsPostgres) {
   const char* queries[] = {
      "SELECT 0.1::numeric(5,2) + 0.2, '1e2'::numeric(18,2), 1.5 * 2",
      "SELECT 0.1 + 0.2, 1.5 + 1, 2 * 1.5, 0.5 * 0.5, -1.5 * 2",
      "SELECT 1.25 - 2, 100.5 - 0.25, 12.34 * 10",
      "SELECT 5 % -1, -7 % 2",
      "SELECT 1.0 > 0.50, 1.0 = 1.00, 0.5 < 2, 2.5 >= 2.50, 1.5 <> 1.50",
      "SELECT 1.5 / 0",
      "SELECT CAST(100 AS numeric(18,17))",
      "SELECT CAST(12345 AS numeric(3,0))",
      "SELECT CAST(999 AS numeric(3,0)), CAST(1.25 AS numeric(5,1)), CAST(-1.25 AS numeric(5,1)), CAST(2.5 AS numeric(3,0))",
      "SELECT ' 42 '::int, '-2147483648'::int, '2147483648'::int",
      "SELECT '12abc'::int",
      "SELECT ' 1.5e2 '::numeric(10,1), '-0.001'::numeric(10,3), '10e-1'::numeric(10,0)",
      "SELECT '.'::numeric(10,2)",
      "SELECT 'e5'::numeric(10,2)",
      "SELECT 'NaN'::float8, 'Infinity'::float8, '-inf'::float8, '1e5'::float8, ' 2.5 '::float8",
      "SELECT 'abc'::float8",
   };
   for (const char* query : queries) EXPECT_EQ(nordadAnswer({query}), postgresAnswer({query})) << query;
}

TEST_F(NumericQueries, ScaledDecimalsAnswerByTheirScale) {
   // Quotients keep up to sixteen fraction digits within the 18 (PostgreSQL gives at least 16 significant
   // digits), integer text takes thousands groups and parentheses, and a numeric has no NaN.
   struct Case {
      const char* query;
      const char* answer;
   } cases[] = {
      {"SELECT 1.0 / 3, 2.0 / 3, -2.5 / 2, 1.0 / 0.3, 7.0 / 2", "0.3333333333333333|0.6666666666666667|-1.2500000000000000|3.333333333333333|3.5000000000000000\n"},
      // The dividend's integer digits leave the rest of the 17 to the fraction; a plain NUMERIC cast keeps
      // the value's own digits.
      {"SELECT '2.50'::numeric / 4, 1::numeric / 4, 7::numeric / 2, -1 / 3.0", "0.6250000000000000|0.2500000|3.5000000|-0.333333\n"},
      // Text is rounded to the scale, half away from zero, as PostgreSQL rounds it.
      {"SELECT '12.345'::numeric(10,2), '-12.345'::numeric(10,2)", "12.35|-12.35\n"},
      {"SELECT '(5)'::int, '1,234'::int, '1.00'::int", "-5|1234|1\n"},
      {"SELECT '1e19'::numeric(18,0)", "ERROR 22P02"},
      {"SELECT 'NaN'::numeric(10,2)", "ERROR 22P02"},
   };
   for (const Case& c : cases) EXPECT_EQ(nordadAnswer({c.query}), c.answer) << c.query;
}

// A double's NaN and infinities through arithmetic, comparison, order, grouping, aggregates and casts, from a
// column and as constants, and a product or quotient that overflows or underflows (folded or computed); a numeric holds neither, so their text is refused and a cast of them into numeric
// overflows, where PostgreSQL's numeric holds them.
TEST_F(NumericQueries, NotANumberAndInfinitiesAnswerAsPostgres) {
   const std::vector<std::string> schema{"CREATE TABLE specials (k integer, x double precision, n numeric(10,2))",
                                         "INSERT INTO specials VALUES (1, 1, 1.5), (2, 'NaN', 2.25), (3, 'Infinity', NULL), (4, NULL, -3), "
                                         "(5, '-Infinity', 0)"};
   ASSERT_EQ(nordadAnswer(schema), "");
   ASSERT_EQ(postgresAnswer(schema), "");
   const char* queries[] = {
      "SELECT 'NaN'::float8 + 1, 'Infinity'::float8 - 'Infinity'::float8, 'Infinity'::float8 * 0, 1 / 'Infinity'::float8, -'Infinity'::float8",
      "SELECT 'NaN'::float8 = 'NaN'::float8, 'NaN'::float8 > 'Infinity'::float8, 'NaN'::float8 < 1, 'Infinity'::float8 > 1e308, "
      "'-Infinity'::float8 < -1e308",
      "SELECT k, x + n, x * 2, x - x, x / 2 FROM specials ORDER BY k",
      "SELECT k FROM specials WHERE x > 1 ORDER BY k",
      "SELECT k FROM specials WHERE x = 'NaN' OR x < 0 ORDER BY k",
      "SELECT k, x FROM specials ORDER BY x, k",
      "SELECT k, x FROM specials ORDER BY x DESC NULLS LAST, k",
      "SELECT x, count(*) FROM specials GROUP BY x ORDER BY x",
      "SELECT max(x), min(x), sum(x), avg(x), count(x) FROM specials",
      "SELECT max(x), min(x), sum(x), avg(x) FROM specials WHERE k IN (1, 3)",
      "SELECT max(x), min(x), sum(x), avg(x) FROM specials WHERE k IN (1, 2)",
      "SELECT sum(x), avg(x) FROM specials WHERE k IN (3, 5)",
      "SELECT greatest(x, 1), least(x, 1) FROM specials ORDER BY k",
      "SELECT k, n::float8 / 0, x::text FROM specials WHERE k = 5",
      "SELECT 'NaN'::float8::int",
      "SELECT 'Infinity'::float8::int",
      "SELECT '-Infinity'::float8::bigint",
      "SELECT 'NaN'::float8::smallint",
      "SELECT k, x::int FROM specials WHERE k = 2",
      "SELECT k, x::bigint FROM specials WHERE k = 3",
      "SELECT 1e308::float8 * 10",
      "SELECT 1e-200::float8 * 1e-200::float8",
      "SELECT 1e-308::float8 / 1e100",
      "SELECT -5e-324::float8 / 2",
      "SELECT k, x / 1e308 / 1e308 FROM specials WHERE k = 1",
      "SELECT 0::float8 * 1e-200::float8, 0::float8 / 1e300::float8, 5e-324::float8 * 1, 1e-300::float8 * x, x * 1e-320 FROM specials WHERE k = 1",
      "SELECT 'Infinity'::float8::numeric(10,2)",
   };
   for (const char* query : queries) EXPECT_EQ(nordadAnswer({query}), postgresAnswer({query})) << query;
   struct Case {
      const char* query;
      const char* answer;
   } cases[] = {
      {"SELECT 'NaN'::numeric", "ERROR 22P02"},
      {"SELECT 'Infinity'::numeric", "ERROR 22P02"},
      {"SELECT '-Infinity'::numeric(10,2)", "ERROR 22P02"},
      {"SELECT 'NaN'::float8::numeric", "ERROR 22003"},
      {"SELECT 'Infinity'::float8::numeric", "ERROR 22003"},
      {"SELECT k, x::numeric FROM specials WHERE k = 2", "ERROR 22003"},
   };
   for (const Case& c : cases) EXPECT_EQ(nordadAnswer({c.query}), c.answer) << c.query;
}

TEST_F(NumericQueries, TableColumnsCompareAndOrderAsPostgres) {
   const std::vector<std::string> schema{"CREATE TABLE nq (x numeric(15,2), f double precision, i integer)",
                                         "INSERT INTO nq VALUES (1.25, 1, 1), (2.50, 'NaN', 2), (-3.75, 'Infinity', 3), (NULL, NULL, NULL), "
                                         "(0.10, -1.5, -4)"};
   ASSERT_EQ(nordadAnswer(schema), "");
   ASSERT_EQ(postgresAnswer(schema), "");
   const char* queries[] = {
      "SELECT x FROM nq WHERE x > 1.5",
      "SELECT x FROM nq WHERE x = 2.5",
      "SELECT x FROM nq WHERE x > i ORDER BY x",
      "SELECT x, f, i FROM nq ORDER BY x",
      "SELECT f FROM nq ORDER BY f",
      "SELECT max(f), min(f) FROM nq",
      "SELECT max(x), min(x), sum(x), count(x) FROM nq",
   };
   for (const char* query : queries) EXPECT_EQ(nordadAnswer({query}), postgresAnswer({query})) << query;
}

TEST_F(NumericQueries, DoublesIntoIntegersFailJustOutsideTheirRange) {
   const std::vector<std::string> schema{"CREATE TABLE edges (k integer, f double precision)",
                                         "INSERT INTO edges VALUES (1, 2147483647.4), (2, 2147483647.5), (3, -2147483648.5), (4, -2147483648.6), "
                                         "(5, 32766.5), (6, 32767.5), (7, -32768.5), (8, 9223372036854774784), (9, 9223372036854775807), "
                                         "(10, -9223372036854775808)"};
   ASSERT_EQ(nordadAnswer(schema), "");
   ASSERT_EQ(postgresAnswer(schema), "");
   const char* queries[] = {
      "SELECT f::int FROM edges WHERE k = 1", "SELECT f::int FROM edges WHERE k = 2",       "SELECT f::int FROM edges WHERE k = 3",
      "SELECT f::int FROM edges WHERE k = 4", "SELECT f::smallint FROM edges WHERE k = 5",  "SELECT f::smallint FROM edges WHERE k = 6",
      "SELECT f::smallint FROM edges WHERE k = 7", "SELECT f::bigint FROM edges WHERE k = 8", "SELECT f::bigint FROM edges WHERE k = 9",
      "SELECT f::bigint FROM edges WHERE k = 10",
   };
   for (const char* query : queries) EXPECT_EQ(nordadAnswer({query}), postgresAnswer({query})) << query;
}

}
}
