// The number, bitwise and session functions over table columns on nordad against PostgreSQL 15: the values come
// from columns holding NULLs, zeros, negatives and the extremes of each integer width, so that the functions run in
// generated code; the same calls over constants are folded. Each query must answer as PostgreSQL does: the same
// rows, or an error of the same SQL state.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE b (k integer, s smallint, i integer, g bigint, c integer, d double precision, x numeric(10,2))",
   "INSERT INTO b VALUES (1, 5, 12, 10, 2, 0.5, 5.35), (2, -32768, -2147483648, -9223372036854775808, 40, -1.0, -2.25), "
   "(3, NULL, NULL, NULL, NULL, NULL, NULL), (4, 0, 0, 0, 0, 0.0, 0.00), (5, 32767, 2147483647, 9223372036854775807, -1, 1.0, 10.06), "
   "(6, -7, 255, -1, 63, 'Infinity', 3.00)",
};

class NumberFunctionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }
   static void expectRefusals(const std::vector<std::pair<std::string, std::string>>& cases) { servers->expectRefusals(cases); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> NumberFunctionQueries::servers;

// The operators of every integer width, mixed widths at the wider one; a shift count is taken modulo the width the
// shift computes in (32 bits for smallint and integer), as PostgreSQL's processor does.
TEST_F(NumberFunctionQueries, BitwiseOperatorsAndShiftsWorkOnEveryIntegerWidth) {
   expectSameAnswers({
      "SELECT k, i & c AS a, i | c AS o, i # c AS x, ~i AS n FROM b",
      "SELECT k, s & 3 AS a, s | s AS o, s # 1 AS x, ~s AS n, g & 6 AS ga, g | c AS go, ~g AS gn FROM b",
      "SELECT k, i << c AS l, i >> c AS r, g << c AS gl, g >> c AS gr, s << c AS sl, s >> 1 AS sr FROM b",
      "SELECT k, 1 << c AS l, -8 >> c AS r FROM b",
      "SELECT 5 & 3 AS a, 5 | 3 AS o, 5 # 3 AS x, 1 << 4 AS l, 256 >> 2 AS r, ~5 AS n",
      "SELECT 1 << 40 AS a, 1::bigint << 63 AS b, -8 >> 1 AS c, 1 << -1 AS d, 1::smallint << 15 AS e, 1::smallint << 16 AS f",
      "SELECT k FROM b WHERE i & 1 = 1 ORDER BY k",
      "SELECT sum(i & 255) AS s, bit_or(c) AS o FROM b",
   });
   // PostgreSQL has no operator of these types (42883); nordad names the operator's need (42601).
   expectRefusals({{"SELECT 5 & 3.5", "42601"}, {"SELECT d | 1 FROM b", "42601"}, {"SELECT 1 << 2::bigint", "42601"}});
}

// int4larger/int4smaller take integers (a smallint widened) and int8larger/int8smaller bigints, over columns as over
// constants; a NULL argument gives NULL.
TEST_F(NumberFunctionQueries, LargerAndSmallerPickOneOfTwoIntegers) {
   expectSameAnswers({
      "SELECT k, int4larger(i, c) AS a, int4smaller(i, c) AS b, int4larger(s, i) AS c, int8larger(g, c) AS d, int8smaller(g, i) AS e FROM b",
      "SELECT k, int4larger(i, i) AS a, int8smaller(g, -1) AS b, pg_typeof(int4smaller(s, s)) AS t FROM b",
      "SELECT int4larger(3, 5) AS a, int4smaller(3, 5) AS b, int8larger(-9223372036854775807, 1) AS c, int4larger(2, NULL) AS d",
      "SELECT sum(int4larger(i, 0)) AS s, max(int8smaller(g, 0)) AS m FROM b",
   });
   // PostgreSQL knows no such function of these types (42883); nordad names the arguments it needs (42601).
   expectRefusals({{"SELECT int4larger(g, 1) FROM b", "42601"}, {"SELECT int8larger(d, 1) FROM b", "42601"}});
}

// factorial of each integer width up to 20!, over columns and constants; its result is a bigint, so 21! overflows
// (22003) where PostgreSQL's numeric answers, and a negative argument gives 1 where PostgreSQL raises; the references
// are PostgreSQL's answers cast to bigint.
TEST_F(NumberFunctionQueries, FactorialIsTheProductUpToTwentyFactorial) {
   servers->expectAnswersAs({
      {"SELECT n, factorial(n) AS f, factorial(n::smallint) AS s, factorial(n::bigint) AS g FROM generate_series(0, 20) n",
       "SELECT n, factorial(n)::bigint AS f, factorial(n::smallint)::bigint AS s, factorial(n::bigint)::bigint AS g FROM generate_series(0, 20) n"},
      {"SELECT k, factorial(c) AS f FROM b WHERE c BETWEEN 0 AND 20 OR c IS NULL",
       "SELECT k, factorial(c)::bigint AS f FROM b WHERE c BETWEEN 0 AND 20 OR c IS NULL"},
      {"SELECT factorial(NULL) AS a, factorial('4') AS b, factorial(1) AS c", "SELECT factorial(NULL)::bigint AS a, factorial('4')::bigint AS b, 1::bigint AS c"},
      {"SELECT factorial(-3) AS a, factorial(s) AS b FROM b WHERE k = 2", "SELECT 1::bigint AS a, 1::bigint AS b"},
   });
   expectRefusals({{"SELECT factorial(2.5)", "42601"}});
   for (const char* statement : {"SELECT factorial(21)", "SELECT factorial(c) FROM b WHERE c > 20", "SELECT factorial(g) FROM b WHERE k = 5"}) {
      norda::tpch::Outcome outcome = servers->runOnNordad(statement);
      ASSERT_TRUE(outcome.error) << statement;
      EXPECT_EQ(outcome.error->state, "22003") << statement;
   }
}

// round, trunc, ceil and floor of numerics give the places they keep as the result's scale.
TEST_F(NumberFunctionQueries, RoundingNumericsKeepsThePlacesAsItsScale) {
   expectSameAnswers({
      "SELECT k, round(x) AS a, round(x, 1) AS b, trunc(x, 1) AS c, ceil(x) AS e, floor(x) AS f, round(x, 3) AS g FROM b",
      "SELECT round(2.5) AS a, round(2.567, 2) AS b, round(-2.5) AS c, trunc(2.567, 2) AS e, trunc(-2.7) AS f, ceil(1.2) AS g, ceiling(-1.5) AS h",
      "SELECT floor(1.7) AS a, round(9.5) AS b, ceil(0.5) AS c, round(2.5, 5) AS e, round(1234.5, -2) AS f, trunc(1.999, 0) AS g",
      "SELECT round(12.345, 1) AS a, floor(-0.5) AS b, ceil(-0.5) AS c, round(0.5) AS e, round(x, c) AS f FROM b WHERE k = 1",
   });
}

TEST_F(NumberFunctionQueries, SignCeilFloorAndTheTrigonometricFunctionsOfDoubles) {
   expectSameAnswers({
      "SELECT k, sign(i) AS a, sign(s) AS b, sign(g) AS c, sign(d) AS e, sign(x) AS f FROM b",
      "SELECT k, ceil(d) AS a, floor(d) AS b, ceiling(d) AS c FROM b WHERE k <> 6",
      "SELECT k, acos(d) AS a, asin(d) AS b, atan(d) AS c, atan2(d, 2) AS e, atan2(1, d) AS f FROM b",
      "SELECT k, cos(d) AS a, sin(d) AS b, tan(d) AS c, cot(d) AS e FROM b WHERE k <> 6",
      "SELECT k, sin(i) AS a, cos(c) AS b, atan(x) AS e FROM b",
      "SELECT acos(0.5) AS a, asin(0.5) AS b, atan(1) AS c, atan2(1, 2) AS e, cos(0) AS f, cot(1) AS g, sin(1) AS h, tan(1) AS t",
      "SELECT sign(-2) AS a, sign(0) AS b, sign(2.5) AS c, sign(-2.5::float8) AS e, sign(3::bigint) AS f, ceil(1.2::float8) AS g, floor(-1.7::float8) AS h",
      "SELECT cot(0) AS c",
      "SELECT acos(d + 1) AS c FROM b WHERE k = 1",
      "SELECT asin(2)",
      "SELECT sin(d) AS c FROM b WHERE k = 6",
      "SELECT cos('-Infinity'::float8)",
   });
}

// A quoted literal where a number function takes no string reads as the number it takes: a double precision
// where the function has one (abs, sqrt, round without places), else its numeric or integer; beside a column it
// takes the column's reading. A lone literal of trunc, which PostgreSQL cannot choose a reading for, is refused.
TEST_F(NumberFunctionQueries, QuotedLiteralsReadAsTheNumbersTheFunctionTakes) {
   expectSameAnswers({
      "SELECT abs('-2') AS a, pg_typeof(abs('-2')) AS t, sqrt('4') AS b, pg_typeof(sqrt('4')) AS u, cbrt('27') AS c",
      "SELECT round('2.5') AS a, pg_typeof(round('2.5')) AS t, round('2.567', 1) AS b, pg_typeof(round('2.567', 1)) AS u",
      "SELECT trunc('2.567', 2) AS a, ceil('2.1') AS b, floor('-2.9') AS c, sign('-3') AS e, pg_typeof(sign('-3')) AS t",
      "SELECT power('2', 3) AS a, pg_typeof(power('2', 3)) AS t, exp('0') AS b, ln('1') AS c, log('100') AS e, mod('7', 3) AS f",
      "SELECT sin('0') AS a, degrees('0') AS b, width_bucket('5', 0, 10, 5) AS c, atan2('1', 2) AS e",
      "SELECT |/ '16' AS a, ||/ '27' AS b, @ '-2.5' AS c, pg_typeof(@ '-2.5') AS t",
      "SELECT k, mod(i, '5') AS a, round(x, '1') AS b, power(d, '2') AS c, abs(NULL) AS e FROM b ORDER BY k",
      // Beside a number a literal reads as that number's type, beside a numeric as the numeric of its own digits.
      "SELECT k, mod(x, '1.5') AS a, mod('7.25', x) AS b, mod(s, '3') AS c, pg_typeof(mod(s, '3')) AS t, mod(g, '7') AS e FROM b "
      "WHERE x IS DISTINCT FROM 0 ORDER BY k",
      "SELECT mod(1.5, '1.5') AS a, mod('7.25', 2.5) AS b, pg_typeof(mod('7.25', 2.5)) AS t, mod('7', 2::bigint) AS c, "
      "pg_typeof(mod('7', 2::bigint)) AS u, mod(7::smallint, '2') AS e, pg_typeof(mod(7::smallint, '2')) AS v",
      "SELECT mod(x, '1.5x') FROM b",
      "SELECT mod(2.5, '0')",
      "SELECT repeat('ab', '3') AS a, left('abc', '2') AS b, lpad('x', '3', '*') AS c, substr('abc', '2') AS e",
      "SELECT abs('x')",
      "SELECT sqrt('-4')",
      "SELECT mod('7', 0)",
   });
   // PostgreSQL cannot choose between the readings of these literals (42725): numbers or network addresses, a
   // number or an interval, several date/time types.
   expectRefusals({{"SELECT trunc('2.7')", "42601"}, {"SELECT -'5'", "42601"}, {"SELECT date_trunc('day', '2020-01-01 10:00')", "42601"},
      {"SELECT date_part('year', '2020-01-01')", "42601"}});
   // A literal cast to a string is a string, which no number function takes (42883).
   expectRefusals({{"SELECT abs('1'::text)", "42601"}, {"SELECT round('2.5'::varchar)", "42601"}, {"SELECT sqrt(CAST('4' AS text))", "42601"},
      {"SELECT power(2, '3'::text)", "42601"}});
}

// A quoted literal beside a number in a power, a shift or a bitwise operator reads as that number's type, but beside
// an integer in a power as a double, as PostgreSQL's powers take doubles.
TEST_F(NumberFunctionQueries, QuotedLiteralsBesideNumbersInPowersShiftsAndBitwiseOperators) {
   expectSameAnswers({
      "SELECT 2 ^ '3' AS a, pg_typeof(2 ^ '3') AS t, '2' ^ 3 AS b, 2::float8 ^ '0.5' AS c",
      "SELECT 2 ^ '0.5' AS a, '1.5' ^ 2 AS b, pg_typeof('1.5' ^ 2::smallint) AS t, 4::bigint ^ '-0.5' AS c",
      "SELECT 1 << '2' AS a, '8' >> 1 AS b, 5 & '3' AS c, 5 | '3' AS e, 5 # '2' AS f, pg_typeof(5::smallint & '3') AS t",
      "SELECT k, i << '1' AS a, g & '255' AS b, s | '1' AS c, c # '3' AS e, d ^ '2' AS f FROM b WHERE k <> 5 ORDER BY k",
      "SELECT 1 << 'x'",
      "SELECT 5 & '2.5'",
   });
}

// Ascending and descending buckets of integers, numerics and doubles, below and above the range, and the count
// and bound errors (2201G).
TEST_F(NumberFunctionQueries, WidthBucketCountsEqualBucketsBetweenTheBounds) {
   expectSameAnswers({
      "SELECT k, width_bucket(x, 0.024, 10.06, 5) AS a, width_bucket(d, -1, 1, 4) AS e, width_bucket(i, 0, 256, 8) AS f FROM b",
      "SELECT k, width_bucket(x, 10, 0, 4) AS a, width_bucket(g, -100, 100, 10) AS e, width_bucket(c, 0, 64, c) AS f FROM b WHERE k <> 4 AND k <> 5",
      "SELECT width_bucket(5.35, 0.024, 10.06, 5) AS a, width_bucket(5.35::float8, 0.024, 10.06, 5) AS b, width_bucket(-1, 0, 10, 5) AS c, "
      "width_bucket(11, 0, 10, 5) AS e, width_bucket(10, 0, 10, 5) AS f, width_bucket(5, 10, 0, 5) AS g",
      "SELECT width_bucket(NULL::numeric, 0, 10, 5) AS a, width_bucket(1, 0, 10, NULL) AS b",
      "SELECT width_bucket(5, 0, 10, 0)",
      "SELECT width_bucket(5, 1, 1, 3)",
      "SELECT width_bucket(i, 0, 10, c) FROM b WHERE k = 4",
      "SELECT width_bucket(d, 'NaN'::float8, 1, 2) FROM b WHERE k = 1",
      // The bucket past the last one of the largest count is out of the integer range, never wrapped round.
      "SELECT k, width_bucket(i, 0, 1, 2147483646) AS a, width_bucket(d, 2, 3, 2147483647) AS e FROM b WHERE k <> 6",
      "SELECT width_bucket(i, 0, 1, 2147483647) FROM b WHERE k = 5",
      "SELECT width_bucket(x, 0, 1, 2147483647) FROM b WHERE k = 1",
      "SELECT width_bucket(d, 0, 0.5, 2147483647) FROM b WHERE k = 5",
      "SELECT width_bucket(g, 10, 0, 2147483647) FROM b WHERE k = 2",
      "SELECT width_bucket(5, 0, 1, 2147483647)",
   });
}

// Digit positions 9 and 0, the point, groups, the signs and the fill mode, over every number type; a value with more
// integer digits than the pattern has positions prints #.
TEST_F(NumberFunctionQueries, ToCharFormatsNumbersByTheirPattern) {
   expectSameAnswers({
      "SELECT k, to_char(x, '9999.99') AS a, to_char(x, 'FM9999.9') AS b, to_char(x, 'S0000.000') AS c, to_char(x, '99.9MI') AS e FROM b",
      "SELECT k, to_char(i, '9,999,999,999') AS a, to_char(s, '00000') AS b, to_char(g, 'FM9999999999999999999') AS c, to_char(c, 'SG99') AS e FROM b",
      "SELECT k, to_char(d, '9.99') AS a, to_char(d, 'FM990.0') AS b FROM b WHERE k <> 6",
      "SELECT to_char(1.5::numeric, '9.9') AS a, to_char(123.456, '999D99') AS b, to_char(1234567, '9,999,999') AS c, to_char(-12, 'S999') AS e",
      "SELECT to_char(12, 'S999') AS a, to_char(12.5::float8, '999.9') AS b, to_char(42, '000') AS c, to_char(0.5, '9.9') AS e, to_char(-0.5, '9.9') AS f",
      "SELECT to_char(0.5, '0.9') AS a, to_char(0, '999') AS b, to_char(12345, '999') AS c, to_char(1, 'FM9.99') AS e, to_char(1.5, 'FM9.99') AS f",
      "SELECT to_char(-12.5, 'FM999.9') AS a, to_char(-12, '999MI') AS b, to_char(12, '999MI') AS c, to_char(-12, '999S') AS e, to_char(12, 'SG999') AS f",
      "SELECT to_char(1234.5, '\"Total: \"9G999D9') AS a, to_char(-1234.567::float8, '99999.99') AS b, to_char(0.004, '9.99') AS c, to_char(-0.004, '9.99') AS e",
      "SELECT to_char(9.99, '9.9') AS a, to_char(1.0, 'FM9.09') AS b, to_char(1234, 'FM9,999') AS c, to_char(12, 'PL999') AS e, to_char(5, '9 9') AS f",
      "SELECT to_char(NULL::numeric, '9') AS a, to_char(1, NULL) AS b",
      // Outside quotes a backslash escapes a double quote only; before anything else it is written as it is.
      "SELECT k, to_char(i, '\\9 9') AS a, to_char(x, '9\\\\9') AS b, to_char(s, '\\\"9') AS c, to_char(s, '\"\\\"\"9') AS e, to_char(s, '9\\') AS f FROM b",
      // A negative double that rounds to zero keeps its sign, a numeric does not; the groups of a value too wide
      // for its pattern stay between the #s.
      "SELECT k, to_char(d / -1000, '9.99') AS a, to_char(d / -1000, 'FM9.99') AS b, to_char(d / -1000, '0.00') AS c, "
      "to_char(d / -1000, 'S9.99') AS e, to_char(d / -1000, '9.99MI') AS f, to_char(x / -1000, '9.99') AS g FROM b WHERE k <> 6",
      "SELECT k, to_char(g, '9,999.99') AS a, to_char(i, 'FM9G999') AS b, to_char(x * 1000, '0,000') AS c, to_char(d * 12345, '9,999.9') AS e FROM b WHERE k <> 6",
      // The fill mode drops the fraction's zeros also before a sign that follows; a point that ends the pattern
      // is not written.
      "SELECT k, to_char(x, 'FM9999.99MI') AS a, to_char(d / -1000, 'FM9.99MI') AS b, to_char(x, 'FM9999.99S') AS c, to_char(x, '9999.') AS e, "
      "to_char(d, 'FM9.') AS f, to_char(i, 'FM999.99PL') AS g FROM b WHERE k <> 6",
      "SELECT k, to_char(x, '.99') AS a, to_char(d, 'FM.99') AS b, to_char(s, '.9MI') AS c FROM b WHERE k <> 6",
      // A double that is no number writes its name where it fits, up to the point.
      "SELECT k, to_char(d * 0, '9999.99') AS a, to_char(d, '999999999.9') AS b, to_char(-d, 'S999999999.99') AS c, to_char(d, '999.9') AS e, "
      "to_char(d * 0, 'FM9,999.99') AS f, to_char(d * 0, '999MI') AS g FROM b WHERE k = 6",
      // to_char of a constant number in a condition is left to the run time, which formats it, rather than folded.
      "SELECT k FROM b WHERE to_char(3, '999') LIKE ''",
      "SELECT k FROM b WHERE to_char(3, '999') = '   3' AND to_char(2.5, 'FM9.9') LIKE '2%' AND to_char(-1::bigint, 'S9') <> ''",
   });
}

// Scientific notation (EEEE), Roman numerals (RN), the shift V and the currency symbol L over every number type:
// an integer's EEEE rounds as its double (ties to even), a bigint's and a numeric's exactly (half away from zero);
// V multiplies an integer in 32 bits that wrap and a bigint with its range checked; the numeral of a bigint or a
// numeric beyond an integer is refused. Keywords are written in upper or lower case; mixed case is literal text.
TEST_F(NumberFunctionQueries, ToCharWritesScientificRomanShiftedAndCurrencyForms) {
   expectSameAnswers({
      "SELECT k, to_char(x, '9.99EEEE') AS a, to_char(i, '9.9EEEE') AS b, to_char(g, '9.99EEEE') AS c, to_char(d, '9.9EEEE') AS e, "
      "to_char(s, '0.9EEEE') AS f, to_char(x, 'EEEE') AS h FROM b",
      "SELECT to_char(125, '9.9EEEE') AS a, to_char(125::bigint, '9.9EEEE') AS b, to_char(9.99, '9.9EEEE') AS c, to_char(9.99::float8, '9.9EEEE') AS e, "
      "to_char(-0.000123, '99.9EEEE') AS f, to_char(0.0, '9.99eeee') AS g, to_char(-0.0::float8, '9.9EEEE') AS h, "
      "to_char(1234, '\"x\"9,9.9EEEE\"y\"') AS i, to_char(1234, '9.9EEE') AS j, to_char(1e300::float8, '9.9EEEE') AS l, to_char(1234.5, '.99EEEE') AS m, "
      "to_char(1234, 'th9.9EEEEEE') AS n, to_char(1234, 'L9.9EEEE') AS o, to_char('NaN'::float8, '99.99EEEE') AS p",
      "SELECT to_char(1234, 'FM9.9EEEE')",
      "SELECT to_char(1234, 'S9.9EEEE')",
      "SELECT to_char(1234, '9.9EEEEMI')",
      "SELECT to_char(1234, '9.9EEEE9')",
      "SELECT to_char(1234, '9.9EEEEEEEE')",
      "SELECT to_char(1234, 'B9.9EEEE')",
      "SELECT to_char(1234, 'RN9EEEE')",
      "SELECT to_char(1234, '9V9EEEE')",
      "SELECT to_char(1234, 'PL9.9EEEE')",
      "SELECT k, to_char(i, 'RN') AS a, to_char(s, 'FMrn') AS b, to_char(x, 'RN') AS c, to_char(d, 'FMRN') AS e, to_char(c, '\"n=\"FMRN MI,L') AS f, "
      "to_char(c, 'RNMI,GL') AS h FROM b",
      "SELECT k, to_char(g, 'RN') AS a FROM b WHERE k IN (1, 4, 6)",
      "SELECT to_char(g, 'RN') FROM b",
      "SELECT to_char(485, 'RN') AS a, to_char(3999, 'FMRN') AS b, to_char(4000, 'RN') AS c, to_char(2.5, 'RN') AS e, to_char(2.5::float8, 'RN') AS f, "
      "to_char(3.5::float8, 'FMRN') AS g, to_char(1994::bigint, 'FMrn') AS h, to_char(12, 'RNSG\"x\"') AS i, to_char(12, 'RN rn') AS j, "
      "to_char(-5, 'FMRN') AS l, to_char(1e10::float8, 'RN') AS m, to_char(12, '99RN.9th') AS n, to_char(12, 'RNRN') AS o",
      "SELECT to_char(1e10::numeric, 'RN')",
      "SELECT to_char(1e10::bigint, 'RN')",
      "SELECT k, to_char(x, '999V99') AS a, to_char(i, '9V9') AS b, to_char(s, 'S99999V9') AS c, to_char(d, '9V99') AS e, to_char(x, 'FM999V9MI') AS f, "
      "to_char(i, '9999999999V99') AS g FROM b",
      "SELECT to_char(12.4, '99V9') AS a, to_char(12.45, '99V9') AS b, to_char(-12.45, '99V999') AS c, to_char(12, '9V99') AS e, to_char(12.5, '99V') AS f, "
      "to_char(12.5, '9V9V9') AS g, to_char(-0.04, '9V9') AS h, to_char(12.5::float8, '99v9') AS i, to_char(1000000, '9999V99999') AS j, "
      "to_char(1000000::bigint, '9999V99999999999') AS l, to_char(1.5::float8, '9V9999999999999999999999') AS m, to_char(12, 'FM999V99MI') AS n",
      "SELECT to_char(1000000::bigint, '9999V99999999999999')",
      "SELECT to_char(g, '9V9') FROM b",
      "SELECT to_char(12, '9.9V9')",
      "SELECT to_char(12, '9V9.9')",
      "SELECT to_char(-12, 'L99') AS a, to_char(12, 'l999') AS b, to_char(-12, 'FML999') AS c, to_char(-12.5, 'L99.99MI') AS e, to_char(12, 'S L99') AS f, "
      "to_char(-12, '99Mi') AS g, to_char(12, '99Th') AS h, to_char(12, 'Fm99') AS i, to_char(12, 'C99 SP B') AS j, to_char(12, '99tH') AS l, "
      "to_char(-1, 'L9,999') AS m, to_char(12, 'rN') AS n",
      "SELECT k, to_char(x, 'L999D99') AS a, to_char(d, 'FML9.9') AS b, to_char(g, 'L9G999') AS c FROM b",
      // An S among the integer digits or before V's digits leads the number; one among the fraction's ends it.
      "SELECT to_char(-12, '9S9') AS a, to_char(12, '9S9') AS b, to_char(-5, '9V9S') AS c, to_char(-5, '0V99S') AS e, to_char(-1234, '9S99,9') AS f, "
      "to_char(-5, '99S9') AS g, to_char(-1.5, '9.9S9') AS h, to_char(1.5, 'FM9.9S9') AS i, to_char(-1.5, '9.9S9\"x\"') AS j, "
      "to_char(-1.5::float8, '.9S9') AS l, to_char(-12.5, 'FM9S9.9') AS m",
      "SELECT k, to_char(x, '9S99.9') AS a, to_char(x, '99.9S9') AS b, to_char(d, '9.9S9') AS c, to_char(i, '9S9V9') AS e, to_char(x, '999S.9') AS f, "
      "to_char(x, 'FM9S99.9') AS g FROM b",
      // Without fraction digits the text ends at the point, signs and text after it too, but for the #s; a group
      // after the point is written once a digit of the fraction is.
      "SELECT to_char(-5, '9.MI') AS a, to_char(-12, '9.MI') AS b, to_char(5, '9.\"x\"') AS c, to_char(-5, '9.PR') AS e, to_char(5, '9.S') AS f, "
      "to_char(5, '9S.') AS g, to_char(-1e15::float8, '9999999999999999.99MI') AS h, to_char(0.5, '9.9,') AS i, to_char(0.5, '.9,') AS j, "
      "to_char(-12, '9DGMI') AS l, to_char(0, 'FM9.MI') AS m, to_char(-0.001::float8, 'FM9.') AS n",
      "SELECT k, to_char(x, '999.MI') AS a, to_char(d, 'FM9.PL') AS b, to_char(i, '9.9,9') AS c FROM b",
      // A 0 after V is a digit position, only a 9 shifts the value; TH without digit positions or point fails.
      "SELECT to_char(5, 'FMGVB90') AS a, to_char(0.004, ', V00S') AS b, to_char(5, '9V0') AS c, to_char(-12, 'TH') AS e",
      "SELECT to_char(12, 'STH')",
      "SELECT to_char(2.5::float8, 'LGTHPL')",
   });
}

// A double that is no number writes its name in the digit positions, and an ordinal suffix for the name is refused;
// where no suffix is written (a negative value, a point, #s) the name stands alone.
TEST_F(NumberFunctionQueries, ToCharRefusesAnOrdinalSuffixForTheNameOfADouble) {
   expectSameAnswers({
      "SELECT to_char(d * 0, '999th') FROM b WHERE k = 6",
      "SELECT to_char(d, '99999999TH') FROM b WHERE k = 6",
      "SELECT to_char('NaN'::float8, 'FM999TH')",
      "SELECT to_char('Infinity'::float8, 'th99999999')",
      "SELECT k, to_char(d * 0, '999.9th') AS a, to_char(-d, '999999999th') AS b, to_char(d, '999th') AS c, to_char(d * 0, '9th') AS e, "
      "to_char(d, 'FM9999th') AS f FROM b WHERE k IN (1, 6)",
   });
}

// Runs of generated values of every number type under patterns that mix groups, signs, brackets, ordinals, the
// shift, scientific notation and numerals, given as constants and from a column: each value's digits meet each
// pattern's places, in the VM and as machine code.
TEST_F(NumberFunctionQueries, ToCharOfGeneratedValuesUnderMixedPatterns) {
   const std::string patterns = "to_char(x, '999G999D999') AS a, to_char(x, 'FM999,990.0') AS b, to_char(x, '9.99EEEE') AS c, "
                                "to_char(x, '0000.00PR') AS d, to_char(x, 'L9999.9MI') AS e, to_char(x, 'SG0000') AS f, to_char(x, '9999th') AS o, "
                                "to_char(x, 'FM9999V99') AS h";
   std::vector<std::string> queries = {
      "SELECT g, x, " + patterns + ", to_char(x, 'FMRN') AS r FROM (SELECT g, ((g - 100) * 137.0457)::numeric(12,4) AS x FROM generate_series(0, 200) g) s ORDER BY g",
      "SELECT g, x, " + patterns + ", to_char(x, 'FMRN') AS r FROM (SELECT g, (g - 100) * 137.0457::float8 AS x FROM generate_series(0, 200) g) s ORDER BY g",
      "SELECT g, x, " + patterns + ", to_char(x, 'FMRN') AS r FROM (SELECT g, (g - 100) * 37 AS x FROM generate_series(0, 200) g) s ORDER BY g",
      "SELECT g, x, " + patterns + " FROM (SELECT g, (g - 100)::bigint * 3700000000000 AS x FROM generate_series(0, 200) g) s ORDER BY g",
   };
   // Patterns from a column are read per row: every pattern meets every value of each type.
   const std::string fromColumn = "FROM (VALUES ('9999.99'), ('FM9999.99'), ('S9999'), ('9999S'), ('9999MI'), ('9999PR'), ('SG9999'), ('PL9999'), "
                                  "('0000'), ('9,999.9'), ('9G999D99'), ('9.99EEEE'), ('RN'), ('FMRN'), ('rn'), ('99th'), ('FM99TH'), ('999V99'), "
                                  "('L999'), ('\"n=\"999'), ('FM0.0'), ('.99'), ('9.'), ('FM9.'), ('99999999999999999999.99'), (''), ('x'), "
                                  "('9 9 9'), ('FMS9'), ('FM9PR')) a(p), ";
   queries.insert(queries.end(), {
      "SELECT p, to_char(v, p) AS c " + fromColumn + "(VALUES (0::numeric), (1.5), (-1.5), (12.345), (-0.004), (999.995), (1234.5), (-99999.9), "
      "(3999), (0.5)) b(v) ORDER BY p, c",
      "SELECT p, to_char(v, p) AS c " + fromColumn + "(VALUES (0::float8), (1.5), (-1.5), (12.345), (-0.004), (999.995), (1234.5), (-99999.9), "
      "(3999), (0.5), (1e300), ('NaN'), ('-Infinity')) b(v) ORDER BY p, c",
      "SELECT p, to_char(v, p) AS c " + fromColumn + "(VALUES (0), (1), (-1), (12), (-7), (999), (1234), (-99999), (3999), (2147483647), "
      "(-2147483648)) b(v) ORDER BY p, c",
      // A bigint's numeral and shift beyond an integer's range are refused; the other patterns take every bigint.
      "SELECT p, to_char(v, p) AS c " + fromColumn + "(VALUES (0::bigint), (1), (-1), (12), (-7), (999), (1234), (-99999), (3999), "
      "(9223372036854775807), (-9223372036854775808)) b(v) WHERE p NOT IN ('RN', 'FMRN', 'rn', '999V99') ORDER BY p, c",
   });
   expectSameAnswers(queries);
   DifferentialServers compiled({}, {"--initial-compilation-mode=o"});
   compiled.expectSameAnswers(queries);
}

// random() is a new value in [0, 1) for every row and call.
TEST_F(NumberFunctionQueries, RandomGivesAValueBelowOneForEveryRow) {
   expectSameAnswers({
      "SELECT random() >= 0 AND random() < 1 AS c",
      "SELECT count(*) AS n FROM b WHERE random() >= 0 AND random() < 1",
      "SELECT count(DISTINCT r) > 1 AS c FROM (SELECT k, random() AS r FROM b) AS t",
   });
}

// The user names and the session's database and schema; settings read and changed for the session.
TEST_F(NumberFunctionQueries, SessionInformationAndSettings) {
   expectSameAnswers({
      "SELECT current_user = session_user AS a, current_user = user AS b, length(current_user) > 0 AS c",
      "SELECT k FROM b WHERE session_user IS NOT NULL AND k < 3 ORDER BY k",
      "SELECT current_schema = current_schema() AS a, current_catalog = current_database() AS b",
      "SELECT current_schemas(false)::text AS a, array_length(current_schemas(true), 1) > array_length(current_schemas(false), 1) AS b",
      "SELECT current_setting('DateStyle') AS d",
      "SELECT set_config('application_name', 'numbers', false) AS s, current_setting('application_name') AS c",
      "SELECT k, current_setting('application_name') AS c FROM b WHERE k < 3",
      // A NULL name is refused (22004), also where a column makes it NULL for some rows only; a NULL value resets.
      "SELECT set_config(NULL, 'x', false) AS s",
      "SELECT k, set_config(CASE WHEN k > 2 THEN NULL ELSE 'application_name' END, 'v', false) AS s FROM b ORDER BY k",
      "SELECT k, set_config(CASE WHEN k > 9 THEN NULL ELSE 'application_name' END, 'v' || k, false) AS s FROM b ORDER BY k",
      "SELECT k, set_config('application_name', CASE WHEN k = 1 THEN NULL ELSE 'v' END, false) IS NULL AS s FROM b WHERE k < 3 ORDER BY k",
      // With missing_ok true a name that names no setting is NULL; NULL arguments give NULL.
      "SELECT current_setting('no_such.parameter', true) IS NULL AS a, current_setting('DateStyle', true) AS d, "
      "current_setting('DateStyle', false) AS e",
      "SELECT current_setting('no_such_parameter', NULL) IS NULL AS a, current_setting(NULL, true) IS NULL AS b",
      "SELECT k, current_setting(CASE WHEN k % 2 = 0 THEN 'DateStyle' WHEN k = 3 THEN NULL ELSE 'no_such.thing' END, true) AS c FROM b ORDER BY k",
      "SELECT k, current_setting('DateStyle', k > 2) AS c FROM b ORDER BY k",
   });
   // An unknown parameter is 42704 for current_setting, as on PostgreSQL, an unknown global setting 42602, and the session's
   // 42601 for set_config on nordad (PostgreSQL: 42704).
   expectRefusals({{"SELECT current_setting('no_such_parameter')", "42704"}, {"SELECT current_setting('global.no_such_setting')", "42602"},
      {"SELECT current_setting('no_such_parameter', false)", "42704"},
      {"SELECT set_config('no_such_parameter', '1', false)", "42601"},
      // As SET: a parameter fixed at start-up is not changed, and a secret global setting is never shown.
      {"SELECT set_config('server_version', '1', false)", "22023"},
      {"SELECT current_setting('global.default_database_encryption_key')", "42501"},
      // A server setting that is not public is unknown to current_setting, as to SHOW.
      {"SELECT current_setting('global.expose_session_identifier')", "42602"}, {"SHOW global.expose_session_identifier", "42602"}});
   // missing_ok does not make a secret readable (PostgreSQL has no such setting and answers NULL).
   const norda::tpch::Outcome secret = servers->runOnNordad("SELECT current_setting('global.default_database_encryption_key', true)");
   EXPECT_TRUE(secret.error && secret.error->state == "42501");
}

// set_config reads a search path's text as the list of its names, as PostgreSQL does: blanks around the commas,
// quoted names keeping their case and commas, unquoted ones lower-cased; a text that is no such list is refused,
// and a text of blanks leaves no schema to search. The statements run in one session each server.
TEST_F(NumberFunctionQueries, SetConfigReadsASearchPathAsItsListOfNames) {
   expectSameAnswers({
      "SELECT set_config('search_path', 'no_such_schema, public', false) IS NOT NULL AS s",
      "SELECT count(*) AS n, current_schemas(false)::text AS a FROM b",
      "SELECT set_config('search_path', ' \"Odd, Name\" , PUBLIC ', false) IS NOT NULL AS s",
      "SELECT count(*) AS n, current_schemas(false)::text AS a FROM b",
      "SELECT set_config('search_path', 'a b', false)",
      "SELECT set_config('search_path', 'a,,b', false)",
      "SELECT set_config('search_path', '\"a', false)",
      "SELECT count(*) AS n FROM b",
      "SELECT set_config('search_path', '  ', false) IS NOT NULL AS s",
      "SELECT count(*) AS n FROM b",
      "SELECT current_schemas(false)::text AS a",
   });
   servers->runOnBoth("RESET search_path");
}

// What set_config changes in a transaction block goes back with its rollback, as what SET changes does, also when
// a query over rows changes it for each; a commit keeps it.
TEST_F(NumberFunctionQueries, SetConfigGoesBackWithARolledBackBlock) {
   expectSameAnswers({
      // Names that need no quoting: the session shows a name as an identifier (PostgreSQL as it is).
      "SELECT set_config('application_name', 'lark', false) AS s",
      "BEGIN",
      "SELECT set_config('application_name', 'wren', false) AS s",
      "SELECT k, set_config('application_name', 'row' || k, false) AS s FROM b WHERE k < 3 ORDER BY k",
      "SHOW application_name",
      "ROLLBACK",
      "SHOW application_name",
      "BEGIN",
      "SELECT set_config('extra_float_digits', '2', false) AS s",
      "COMMIT",
      "SHOW extra_float_digits",
      "BEGIN",
      "SELECT set_config('search_path', 'pg_catalog', false) AS s",
      "ROLLBACK",
      "SELECT current_schemas(false)::text AS a",
   });
   servers->runOnBoth("RESET application_name");
   servers->runOnBoth("RESET extra_float_digits");
}

// norda_thread_id() is the thread-state slot of the worker that evaluates it, for every row.
TEST_F(NumberFunctionQueries, ThreadIdIsTheSlotOfTheEvaluatingWorker) {
   servers->expectAnswersAs({
      {"SELECT norda_thread_id() >= 0 AS c", "SELECT true AS c"},
      {"SELECT count(*) AS n FROM b WHERE norda_thread_id() >= 0", "SELECT count(*) AS n FROM b"},
   });
   expectRefusals({{"SELECT norda_thread_id(1)", "42601"}});
}

}
}
