// Scalar expressions at their edges, over constants and table columns, on the VM and as machine code, against
// PostgreSQL 15: the whole quotient div() of numerics, bare NULLs in a COALESCE that is an operand, doubles
// rounded to places they have no digits at or beyond the powers of ten a double holds, the text of doubles
// halfway to a neighbour, LIKE/ILIKE quantified over an ARRAY of patterns, the fields of a time of day, and
// failing values that folding leaves to the rows that compute them.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> edgeSchema = {
   "CREATE TABLE edges (k integer, n numeric(10,2), d double precision, t text, day date)",
   "INSERT INTO edges VALUES (1, -7.50, -2.5, 'abc', '2020-02-29'), (2, 99999999.99, 1e308, 'héllo', '0044-03-15 BC'), "
   "(3, 0.00, 0, '', '2021-12-31'), (4, NULL, NULL, NULL, NULL), (5, 2.25, -1.7976931348623157e308, ' x ', '2000-01-01')",
};

// div() of numerics is the quotient cut toward zero to a whole number (-3 for -7.5 / 2, never -3.0).
const std::vector<std::string> wholeQuotients = {
   "SELECT div(-7.5, 2), div(7.5, 2.5), div(10, 3.3), div(-0.5, 1), div(99.99, 0.01), div(-7.5, -2.5)",
   "SELECT k, div(n, 2), div(n, 0.7), div(n, -3), div(n, 2) + 1, div(7, n) FROM edges WHERE n <> 0 ORDER BY k",
   "SELECT k, div(n, 0.07)::text || '|' FROM edges ORDER BY k",
   "SELECT div(n, 0) FROM edges WHERE k = 1",
   "SELECT div(n, 0.00) FROM edges WHERE k = 3",
   // A numeric without fraction digits, folded and over the table.
   "SELECT pg_typeof(div(-7.5, 2)) AS t1, pg_typeof(div(n, 0.7)) AS t2, pg_typeof(div(9.5, 2)) AS t3 FROM edges WHERE k = 1",
};

// A failing value that folding leaves behind (a CASE whose condition folds, an arm never taken) fails only for
// the rows that compute it: none when the filter passes no row.
const std::vector<std::string> foldedFailures = {
   "SELECT 5 / CASE WHEN k > k THEN k ELSE 0 END FROM edges WHERE k = 10",
   "SELECT k, 5 % CASE WHEN k <> k THEN k ELSE 0 END, 5.0 / CASE WHEN k > k THEN n ELSE 0 END FROM edges WHERE t = 'none'",
   "SELECT 5 / CASE WHEN k > k THEN k ELSE 0 END FROM edges WHERE k = 1",
   "SELECT 1 / 0",
   "SELECT x / 0 FROM (VALUES (1), (2)) v(x)",
};

// Constants that fail where no row computes them: PostgreSQL folds them while it plans and fails; here the value
// is computed for each row that reaches it, so a query whose filter passes no row, or whose rows all take the
// other arm, answers.
const std::vector<std::pair<std::string, std::string>> unreachedConstantFailures = {
   {"SELECT CASE WHEN k > 9 THEN 1 / 0 ELSE k END FROM edges ORDER BY k", "1\n2\n3\n4\n5\n"},
   {"SELECT 5 / 0 FROM edges WHERE k = 10", ""},
   {"SELECT k, 5 / (0 * 1) FROM edges WHERE k > 5", ""},
};

// A bare NULL of COALESCE, GREATEST, LEAST or NULLIF takes the other arguments' type, not the type of the operation
// the shorthand is an operand of.
const std::vector<std::string> bareNullCoalescing = {
   "SELECT k, coalesce(day, NULL) + 1, coalesce(NULL, day) + 1, coalesce(NULL::date, NULL, day) - 1, coalesce(day, NULL, '2020-01-01') + 7 "
   "FROM edges ORDER BY k",
   "SELECT k, coalesce(day::timestamp, NULL) + interval '1 day', coalesce(n, NULL) * 2, coalesce(NULL, t) || '|', coalesce(d, NULL) + 0.5 "
   "FROM edges ORDER BY k",
   "SELECT coalesce(NULL::date, NULL, '2020-01-01') + 1, coalesce(NULL::int, NULL, '5') + 1, coalesce(NULL, NULL::int, '7') * 2",
   "SELECT k, greatest(day, NULL) + 1, least(NULL, day, '2020-06-01') - 1, nullif(day, NULL) + 1, nullif(t, NULL) || '|', greatest(NULL, n) * 2 "
   "FROM edges ORDER BY k",
};

// Patterns quantified over an ARRAY: each row's text against every pattern, NULL patterns and texts included.
const std::vector<std::string> quantifiedPatterns = {
   "SELECT k, t LIKE ANY (ARRAY['a%', '%x%']), t LIKE ALL (ARRAY['a%', '%c']), t ILIKE ANY (ARRAY['A%', NULL]) FROM edges ORDER BY k",
   "SELECT k, t NOT LIKE ANY (ARRAY['a%']), t NOT ILIKE ALL (ARRAY['A%', 'H%']), t LIKE ANY (ARRAY[t, 'x']) FROM edges ORDER BY k",
   "SELECT k, t LIKE ANY (ARRAY[NULL, 'a%']), t LIKE ALL (ARRAY[NULL, 'a%']), t LIKE ANY (ARRAY['%l%']) FROM edges ORDER BY k",
   "SELECT count(*) FROM edges WHERE t LIKE ANY (ARRAY['%l%', 'ab%'])",
   "SELECT 'abc' LIKE ANY (ARRAY['a%', 'x']), 'a_c' LIKE ALL (ARRAY['a\\_c', 'a%']), 'ABC' ILIKE ALL (ARRAY['a%', '%c'])",
};

// date_part and date_trunc of a time of day, which PostgreSQL answers as of the interval since midnight.
const std::vector<std::string> timesOfDay = {
   "SELECT date_part('hour', time '10:20:30.5'), date_part('minute', time '10:20:30.5'), date_part('second', time '10:20:30.5'), "
   "date_part('milliseconds', time '10:20:30.5'), date_part('microseconds', time '10:20:30.5'), date_part('epoch', time '10:20:30.5')",
   "SELECT to_char(date_trunc('hour', time '10:20:30.5'), 'HH24:MI:SS.US'), to_char(date_trunc('second', time '10:20:30.5'), 'HH24:MI:SS.US'), "
   "extract(epoch from date_trunc('minute', time '23:59:59')), pg_typeof(date_trunc('hour', time '10:20')), pg_typeof(date_part('hour', time '10:20'))",
   "SELECT k, date_part('hour', day::timestamp::time), date_part('epoch', (day + interval '90 minutes')::time), "
   "extract(epoch from date_trunc('minute', (day + interval '1 hour 2 minutes 3 seconds')::time)) FROM edges ORDER BY k",
};

struct ScalarEdgeQueries : SharedDifferentialServers<ScalarEdgeQueries> {
   static inline const std::vector<std::string> schema = edgeSchema;
};

struct MachineCodeScalarEdgeQueries : SharedDifferentialServers<MachineCodeScalarEdgeQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = edgeSchema;
};

// PostgreSQL has no round(double precision, integer): the double keeps its value where it has no digits at the
// places (scaling 1e308 by 100 would give infinity).
const std::vector<std::pair<std::string, std::string>> doublesAtPlaces = {
   {"SELECT k, round(d, 2), trunc(d, 1), round(d, 308), trunc(d, -1) FROM edges ORDER BY k",
    "1|-2.5|-2.5|-2.5|-0\n2|1e+308|1e+308|1e+308|1e+308\n3|0|0|0|0\n4||||\n5|-1.7976931348623157e+308|-1.7976931348623157e+308|"
    "-1.7976931348623157e+308|-1.7976931348623157e+308\n"},
   {"SELECT round(1e308::float8, 2), trunc(-1e300::float8, 5), round(1.2345678901234567e20::float8, 3), round(2.675::float8, 2)",
    "1e+308|-1e+300|1.2345678901234567e+20|2.68\n"},
};

// Places beyond the powers of ten a double holds (10^309 and up, 10^-309 and down), as constants, columns and
// places taken from a column: each double keeps its value or becomes zero, as PostgreSQL's exact numeric rounding
// of the same value says (nordad's zero keeps the sign, which adding 0 drops); never NaN.
const std::vector<std::pair<std::string, std::string>> doublesFarBeyondTheirDigits = {
   {"SELECT k, round(d, 400) + 0, trunc(d, 330) + 0, round(d, -400) + 0, trunc(d, -309) + 0, korvane.round(d, 309) + 0, "
    "korvane.round(d, -309) + 0 FROM edges ORDER BY k",
    "SELECT k, round(d::text::numeric, 400)::float8, trunc(d::text::numeric, 330)::float8, round(d::text::numeric, -400)::float8, "
    "trunc(d::text::numeric, -309)::float8, round(d::text::numeric, 309)::float8, round(d::text::numeric, -309)::float8 FROM edges ORDER BY k"},
   {"SELECT round(1.5::float8, 400), round(-1.5::float8, -400) + 0, trunc(1e308::float8, -309), round(1e-310::float8, 309), "
    "trunc(5e-324::float8, 340)",
    "SELECT round(1.5::numeric, 400)::float8, round(-1.5::numeric, -400)::float8, trunc(1e308::numeric, -309)::float8, "
    "round(1e-310::numeric, 309)::float8, trunc(5e-324::float8::text::numeric, 340)::float8"},
   {"SELECT k, p, round(d, p) + 0, trunc(d, -p) + 0 FROM edges, (VALUES (309), (400), (2147483647)) v(p) ORDER BY k, p",
    "SELECT k, p, round(d::text::numeric, least(p, 1000))::float8, trunc(d::text::numeric, -least(p, 1000))::float8 "
    "FROM edges, (VALUES (309), (400), (2147483647)) v(p) ORDER BY k, p"},
};

// Doubles whose shortest decimal lies exactly halfway to a neighbour, which reads back as the double only by rounding
// to an even mantissa: written with the fewest digits that read back as it without that, as a column, a cast to text
// and an array element; beside them doubles whose shortest decimal is not halfway.
const std::vector<std::string> halfwayDoubles = {
   "SELECT 1e23::float8, -1e23::float8, 2e23::float8, 4.999999996e+19::float8, 9007199254740993::float8, 8.589973e9::float8, 1e300::float8, "
   "5e-324::float8, 0.1::float8",
   "SELECT CAST(1e23::float8 AS text), ARRAY[1e23::float8, 123.456::float8], d * 1e-285 FROM edges ORDER BY k",
   // Close to a halfway decimal without being one.
   "SELECT 0.05596853228440948::float8, 4.122999999999998::float8, 6.377000000000002::float8",
   // Quotients by 7 of a few hundred to two thousand, scaled to 1e20, include some of each kind.
   "SELECT i, i::float8 / 7 * 1e20, sqrt(i::float8) * 1e10 FROM generate_series(1, 2000) i ORDER BY i",
};

TEST_F(ScalarEdgeQueries, NumericDivIsTheWholeQuotient) {
   expectSameAnswers(wholeQuotients);
}
TEST_F(ScalarEdgeQueries, BareNullsOfShorthandsTakeTheOtherArgumentsType) { expectSameAnswers(bareNullCoalescing); }
TEST_F(ScalarEdgeQueries, DoublesWithoutDigitsAtThePlacesKeepTheirValue) { expectAnswers(doublesAtPlaces); }
// nordad's statement against PostgreSQL's numeric reference for it.
TEST_F(ScalarEdgeQueries, DoublesRoundedFarBeyondTheirDigitsStayNumbers) {
   for (const auto& [statement, reference] : doublesFarBeyondTheirDigits)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {reference})) << statement;
}
TEST_F(ScalarEdgeQueries, PatternsQuantifiedOverAnArray) { expectSameAnswers(quantifiedPatterns); }
TEST_F(ScalarEdgeQueries, FieldsOfATimeOfDay) { expectSameAnswers(timesOfDay); }
TEST_F(ScalarEdgeQueries, DoublesHalfwayToANeighbourTakeTheDigitsThatReadBackStrictly) { expectSameAnswers(halfwayDoubles); }
TEST_F(ScalarEdgeQueries, FoldedFailuresFailOnlyForRowsThatComputeThem) {
   expectSameAnswers(foldedFailures);
   expectAnswers(unreachedConstantFailures);
}

TEST_F(MachineCodeScalarEdgeQueries, NumericDivIsTheWholeQuotient) {
   expectSameAnswers(wholeQuotients);
}
TEST_F(MachineCodeScalarEdgeQueries, BareNullsOfShorthandsTakeTheOtherArgumentsType) { expectSameAnswers(bareNullCoalescing); }
TEST_F(MachineCodeScalarEdgeQueries, DoublesWithoutDigitsAtThePlacesKeepTheirValue) { expectAnswers(doublesAtPlaces); }
TEST_F(MachineCodeScalarEdgeQueries, DoublesRoundedFarBeyondTheirDigitsStayNumbers) {
   for (const auto& [statement, reference] : doublesFarBeyondTheirDigits)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {reference})) << statement;
}
TEST_F(MachineCodeScalarEdgeQueries, PatternsQuantifiedOverAnArray) { expectSameAnswers(quantifiedPatterns); }
TEST_F(MachineCodeScalarEdgeQueries, FieldsOfATimeOfDay) { expectSameAnswers(timesOfDay); }
TEST_F(MachineCodeScalarEdgeQueries, DoublesHalfwayToANeighbourTakeTheDigitsThatReadBackStrictly) { expectSameAnswers(halfwayDoubles); }
TEST_F(MachineCodeScalarEdgeQueries, FoldedFailuresFailOnlyForRowsThatComputeThem) {
   expectSameAnswers(foldedFailures);
   expectAnswers(unreachedConstantFailures);
}

}
}
