// Parameters whose types the client leaves open (OID 0, as libpq and most drivers send them), in function
// calls and conditions, through libpq on nordad and PostgreSQL 15: a parameter a function takes as a string
// is text, so its trailing spaces count; one it takes as a number is double precision or integer; a CASE
// condition is a truth value; one a subquery selects is text; one leading a COALESCE takes the type of the
// arguments after it, and CASE results that are parameters only are text. The descriptions give those types and the rows
// the values they lead to.
#include "test/tools/nordad/PreparedStatementAnswers.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

using namespace prepared;

struct UntypedParameterQueries : SharedDifferentialServers<UntypedParameterQueries> {
   // The primary key of keyed has an index.
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE words (k integer, s text)",
      "INSERT INTO words VALUES (1, 'a'), (2, 'a '), (3, 'a b'), (4, 'ab')",
      "CREATE TABLE limited (k integer, v varchar(5), c char(3))",
      "INSERT INTO limited VALUES (1, 'abcde', 'ab'), (2, 'abc', 'abc')",
      "CREATE TABLE amounts (k integer, n numeric(10,2))",
      "INSERT INTO amounts VALUES (1, 12.34), (2, -0.5), (3, NULL), (4, 99999999.99)",
      "CREATE TABLE prices (k integer, n numeric(10,2))",
      "INSERT INTO prices VALUES (1, 12.34), (2, 12.35), (3, 99999999.99), (4, NULL), (5, -0.5), (6, -99999999.99)",
      "CREATE TABLE plain (k integer, m numeric)",
      "INSERT INTO plain VALUES (1, 12), (2, -1), (3, 999999999999999999), (4, -999999999999999999), (5, NULL)",
      "CREATE TABLE counts (k integer, i integer, s smallint, b bigint)",
      "INSERT INTO counts VALUES (1, 1, 1, 1), (2, 2, -2, 2), (3, 2147483647, 32767, 9223372036854775806), (4, NULL, NULL, NULL), "
      "(5, -2147483648, -32768, -9223372036854775806), (6, 1000, 1000, 1000), (7, 7, 7, 9223372036854775807), "
      "(8, -7, -7, -9223372036854775808)",
      "CREATE TABLE stored (k integer, i integer, s smallint, b bigint)",
      "CREATE TABLE keyed (k integer PRIMARY KEY, v text)",
      "INSERT INTO keyed SELECT g, 'v' || g FROM generate_series(0, 999) g",
      "ANALYZE keyed",
      "CREATE TABLE marks (k integer, n numeric(10,2), d double precision, t text)",
      "INSERT INTO marks VALUES (1, 1.5, 1, 'a'), (2, 2.25, 2, 'b'), (3, 12.34, 3, 'c')",
      "CREATE TABLE portions (k integer, n numeric(10,2))",
      "INSERT INTO portions VALUES (1, 1.50), (2, -0.25), (3, NULL)",
   };
};

TEST_F(UntypedParameterQueries, StringArgumentsAreTextWithTheirTrailingSpaces) {
   const Case cases[] = {
      {"SELECT length($1), $1 || '|', '|' || $1, upper($1), reverse($1), md5($1)", {}, {{text("ab  ")}, {text(" ")}, {text("")}}},
      {"SELECT char_length($1), octet_length($1), lower($1), trim($1)", {}, {{text(" Ab  ")}}},
      {"SELECT 'a ' LIKE $1, 'a' LIKE $1, $1 LIKE 'a %'", {}, {{text("a ")}, {text("a %")}, {text("a")}}},
      {"SELECT k FROM words WHERE s LIKE $1 ORDER BY k", {}, {{text("a %")}, {text("a_")}, {text("a ")}}},
      {"SELECT replace($1, $2, $3), strpos($1, $2), position($2 IN $1)", {}, {{text("a b "), text(" "), text("_")}}},
      {"SELECT regexp_replace($1, $2, $3)", {}, {{text("a  b "), text(" +"), text("-")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

TEST_F(UntypedParameterQueries, PositionsCountsAndNumbersTakeNumberTypes) {
   const Case cases[] = {
      // substr takes a start and a count, unlike the SIMILAR form of substring with three strings.
      {"SELECT substr($1, $2, $3), substr($1, $2)", {}, {{text("hello"), text("2"), text("3")}, {text("hello"), text("9"), text("1")}}},
      {"SELECT left($1, $2), lpad($1, $2), split_part($1, ',', $2)", {}, {{text("a,b,c"), text("3")}, {text("a,b,c"), text("7")}}},
      {"SELECT abs($1), sqrt($2)", {}, {{text("-70000"), text("2")}, {text("-1.5"), text("6.25")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A value compared with a character column of limited length keeps its length: 'abcdefg' finds no 'abcde', in the
// scan's restriction and in the select list alike, whether the client leaves the type open or sends varchar.
TEST_F(UntypedParameterQueries, ValuesMeetingLimitedCharacterColumnsAreNotCut) {
   const Case cases[] = {
      {"SELECT k FROM limited WHERE v = $1 ORDER BY k", {}, {{text("abcdefg")}, {text("abcde  ")}, {text("abcde")}}},
      {"SELECT k FROM limited WHERE $1 = v ORDER BY k", {1043}, {{text("abcdefg")}, {text("abc")}}},
      {"SELECT k, v = $1, c = $2 FROM limited ORDER BY k", {}, {{text("abcdefg"), text("ab  x")}, {text("abcde"), text("ab  ")}}},
      {"SELECT k FROM limited WHERE c = $1 ORDER BY k", {}, {{text("ab  x")}, {text("ab    ")}, {text("abcd")}}},
      {"SELECT k FROM limited WHERE v IN ($1, $2) ORDER BY k", {25, 25}, {{text("abcdeX"), text("abc")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
   // Left open, the values of an IN list are described as text, where PostgreSQL names them character varying.
   EXPECT_EQ(answersOf(nordad->connectionInfo(), {"SELECT k FROM limited WHERE v IN ($1, $2) ORDER BY k", {}, {{text("abcdeX"), text("abc")}}}),
      (std::vector<std::string>{"parameters 25 25; columns 23", "2"}));
}

// A parameter compared with or assigned to a numeric column is numeric (1700), left open as libpq sends it or
// declared as the JDBC driver sends a BigDecimal, in text or binary: its text is read as a number (an exponent,
// spaces), a stored one with more places than the column keeps is rounded to them, and one that is no number or
// exceeds the column's precision is refused.
TEST_F(UntypedParameterQueries, ParametersMeetingNumericColumnsAreNumeric) {
   const Case cases[] = {
      {"SELECT k FROM amounts WHERE n = $1 ORDER BY k", {},
         {{text("12.34")}, {text("12.3400")}, {text(" 1.234e1 ")}, {text("-.5")}, {text("x")}, {{}}}},
      {"SELECT k FROM amounts WHERE $1 < n ORDER BY k", {1700}, {{text("-1")}, {binaryNumeric({12, 3400}, 0, 0, 2)}, {binaryNumeric({5000}, -1, 0x4000, 1)}}},
      {"SELECT k FROM amounts WHERE n BETWEEN $1 AND $2 OR n IN ($3, $4) ORDER BY k", {}, {{text("0"), text("100"), text("-0.50"), text("99999999.99")}}},
      {"INSERT INTO amounts VALUES ($1, $2) RETURNING k, n", {},
         {{text("10"), text("0.005")}, {text("11"), text("-99999999.994")}, {text("12"), text("123456789")}, {text("13"), text("1e-3")}, {text("14"), text("1,5")}}},
      {"INSERT INTO amounts VALUES ($1, $2) RETURNING k, n", {23, 1700}, {{text("15"), text("7.125")}, {text("16"), binaryNumeric({7, 1250}, 0, 0x4000, 4)}}},
      {"UPDATE amounts SET n = $1 WHERE k = $2 RETURNING k, n", {}, {{text("3.999"), text("10")}, {text("-1e9"), text("11")}, {{}, text("13")}}},
      {"SELECT k, n FROM amounts WHERE k >= 10 ORDER BY k", {}, {{}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A bare parameter beside a number or an integer column takes the type PostgreSQL gives it: integer beside an
// integer, numeric beside a decimal, the column's type in a comparison or an IN list, bigint as a LIMIT or OFFSET.
TEST_F(UntypedParameterQueries, BareParametersTakeTheTypesOfTheirNumberContexts) {
   const Case cases[] = {
      {"SELECT $1 + 1, 2 * $2, $3 - 1.5", {}, {{text("41"), text("-3"), text("2.25")}, {text("2147483647"), text("1"), text("0")}, {text("1.5"), text("1"), text("1")}}},
      {"SELECT k FROM counts WHERE i = $1 OR s = $2 OR b = $3 ORDER BY k", {}, {{text("2"), text("7"), text("9223372036854775807")}, {text("x"), text("1"), text("1")}}},
      {"SELECT k FROM counts WHERE k IN ($1, $2) ORDER BY k", {}, {{text("1"), text("3")}, {text("8"), text("99")}}},
      {"SELECT k FROM counts ORDER BY k LIMIT $1 OFFSET $2", {}, {{text("2"), text("3")}, {text("0"), text("0")}, {text("9223372036854775807"), text("7")}, {{}, text("6")}}},
      {"SELECT k FROM counts WHERE i > $1 AND $2 < s ORDER BY k", {}, {{text("1"), text("0")}, {text("-2147483648"), text("-32768")}}},
      {"SELECT $1 > 2, -$2::integer, abs($3) + 1", {}, {{text("3"), text("4"), text("-5")}}},
      // A power takes double precision values, also beside an integer.
      {"SELECT $1 ^ 2, 2 ^ $2, k ^ $3 FROM counts WHERE k = 2", {}, {{text("1.5"), text("0.5"), text("-1")}, {text("3"), text("x"), text("1")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A numeric parameter (left open or declared, in text or binary) shows the places of its value in what is computed
// from it, fewer or more than its context's and trailing zeros included, at every Bind of one statement (0.25 * 2 is
// 0.50, 1.00 + 0.1 is 1.10); one stored into a numeric column takes the column's places.
TEST_F(UntypedParameterQueries, NumericParametersShowTheirOwnPlacesInWhatIsComputed) {
   const Case cases[] = {
      {"SELECT k, n * $1, 0.25 * $1, n - $1 FROM portions ORDER BY k", {},
         {{text("2")}, {text("2.5")}, {text("0.125")}, {text("2.000")}, {text(" 1e1 ")}, {text("-3")}, {{}}, {text("x")}}},
      {"SELECT n * $1, $1 * 0.25 FROM portions WHERE k = 1", {1700},
         {{text("2")}, {binaryNumeric({2}, 0, 0, 0)}, {binaryNumeric({2, 5000}, 0, 0, 2)}, {binaryNumeric({1}, 0, 0x4000, 3)}, {text("4.5")}}},
      {"SELECT $1 + 0.1, sum(n * $2), max(n) * $2 FROM portions", {}, {{text("1.00"), text("3")}, {text("1"), text("0.5")}, {text("-2"), text("10")}}},
      {"SELECT k FROM portions WHERE n * $1 > 1 ORDER BY k", {}, {{text("1")}, {text("-10")}}},
      {"INSERT INTO portions VALUES ($1, $2) RETURNING k, n", {23, 1700}, {{text("10"), text("3")}, {text("11"), binaryNumeric({3}, 0, 0, 0)}, {text("12"), text("0.125")}}},
      {"INSERT INTO portions VALUES ($1, $2) RETURNING k, n", {}, {{text("13"), text("-7")}, {text("14"), text("1.5")}}},
      {"UPDATE portions SET n = $1 WHERE k = $2 RETURNING k, n, n * $3", {}, {{text("4"), text("10"), text("2")}, {text("0.5"), text("11"), text("1.5")}}},
      {"SELECT k, n FROM portions WHERE k >= 10 ORDER BY k", {}, {{}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A quoted literal or an untyped parameter compared with a numeric column is read with its own digits, not the
// column's precision and scale, and compared exactly: 12.341 matches no 12.34 (12.340 does), and a value with more
// places than the column keeps still compares, as does a literal with more integer digits or more digits than any
// numeric holds.
TEST_F(UntypedParameterQueries, ValuesComparedWithNumericColumnsKeepTheirDigits) {
   const Case cases[] = {
      {"SELECT k FROM prices WHERE n = '12.341'", {}, {{}}},
      {"SELECT k FROM prices WHERE n = '12.340'", {}, {{}}},
      {"SELECT k FROM prices WHERE '12.3400001' <> n ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n < '1234567890123' AND n > '-1234567890123.5' ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n BETWEEN '12.341' AND '12.349'", {}, {{}}},
      {"SELECT k FROM prices WHERE n BETWEEN '12.331' AND ' 1.2341e1 ' ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n IN ('12.341', '12.35', '99999999.991') ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n NOT IN ('12.341', 12.350) ORDER BY k", {}, {{}}},
      {"SELECT k, CASE n WHEN '12.341' THEN 'a' WHEN '12.340' THEN 'b' END FROM prices ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n = 12.341 OR n < 1234567890123.5 AND n > 12.345 ORDER BY k", {}, {{}}},
      // Decimal literals of more digits than a numeric holds, or with an exponent, as psycopg2 writes Decimal values.
      {"SELECT k FROM prices WHERE n = 12.3400000000000000000001 OR n = 1.235e1 ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n < 12.3400000000000000000001 AND n >= -99999999.990000000000000001 ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE 12.349999999999999999999 >= n AND -0.50000000000000000000001 < n ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n <> 12.3500000000000000000 AND n <= 1e30 AND n > -1.5E+30 ORDER BY k", {}, {{}}},
      {"SELECT k, n IS DISTINCT FROM 99999999.990000000000000000001 FROM prices ORDER BY k", {}, {{}}},
      {"SELECT k FROM plain WHERE m = 999999999999999999.0000000001 OR m < -999999999999999998.5 OR m > 11.99999999999999999999 ORDER BY k", {}, {{}}},
      {"SELECT k FROM prices WHERE n = $1 ORDER BY k", {},
         {{text("12.341")}, {text("12.340")}, {text("12.3400000001")}, {text("99999999.99")}, {text("99999999.9900000001")}}},
      {"SELECT k FROM prices WHERE n <> $1 AND n < $2 ORDER BY k", {}, {{text("12.341"), text("99999999.991")}, {text("12.35"), text("100.001")}}},
      {"SELECT k FROM prices WHERE n BETWEEN $1 AND $2 ORDER BY k", {}, {{text("12.341"), text("12.349")}, {text("12.339"), text("99999999.9900000001")}}},
      {"SELECT k FROM prices WHERE n IN ($1, $2) ORDER BY k", {}, {{text("12.341"), text("12.350")}, {text("99999999.991"), text("12.3400")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A bound value with more digits than any numeric holds, more places than the parameter's type keeps, or NaN or an
// infinity, compared once with a numeric column (as JDBC's BigDecimal and libpq's text send it), compares as its exact
// value does, from either side, in every comparison, as a bound of BETWEEN, as an element of IN (numeric beside an
// integer element too) and in a plain NUMERIC column; a parameter that occurs more than once keeps the refusal of its
// type (22003), and a text that is no number its error.
TEST_F(UntypedParameterQueries, WideValuesComparedWithNumericColumnsCompareExactly) {
   const std::vector<Value> wide = {text("1234567890123"), text("-123456789.5"), text("12.3400000000000000000001"), text("12.34999999999999999999"),
      text("-0.500000000000000000000000001"), text(" 1e40 "), text("-1.5E+30"), text("1e-30"), text("NaN"), text("Infinity"), text("-inf"),
      // 10^20 + 0.5 and -(12.34 + 10^-16) in PostgreSQL's binary form, with a declared numeric.
      binaryNumeric({1, 0, 0, 0, 0, 0, 5000}, 5, 0, 1), binaryNumeric({12, 3400, 0, 0, 1}, 0, 0x4000, 16)};
   std::vector<std::vector<Value>> single, pairs;
   for (const Value& value : wide) single.push_back({value});
   for (size_t i = 0; i + 1 < wide.size(); ++i) pairs.push_back({wide[i], wide[i + 1]});
   pairs.push_back({text("12.339999999999999999999"), text("12.3400000000000000001")});
   // A LIMIT parameter makes each Bind compile the statement with its values as constants.
   std::vector<std::vector<Value>> limited;
   for (const Value& value : wide) limited.push_back({value, text("3")});
   const Case cases[] = {
      {"SELECT k FROM prices WHERE n = $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM prices WHERE n <> $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM prices WHERE n < $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM prices WHERE n <= $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM prices WHERE n > $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM prices WHERE n >= $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM prices WHERE $1 > n ORDER BY k", {}, single},
      {"SELECT k FROM prices WHERE $1 <= n ORDER BY k", {}, single},
      {"SELECT k, n IS DISTINCT FROM $1 FROM prices ORDER BY k", {}, single},
      {"SELECT k FROM prices WHERE n BETWEEN $1 AND $2 ORDER BY k", {}, pairs},
      {"SELECT k FROM prices WHERE n NOT BETWEEN $1 AND $2 ORDER BY k", {}, pairs},
      {"SELECT k FROM prices WHERE n > $1 AND n < $2 ORDER BY k", {}, pairs},
      {"SELECT k FROM prices WHERE n IN ($1, $2) ORDER BY k", {}, pairs},
      {"SELECT k FROM prices WHERE n NOT IN ($1, 12.35) ORDER BY k", {}, single},
      {"SELECT k FROM prices WHERE n IN ($1, 7) ORDER BY k", {1700}, single},
      {"SELECT k FROM prices WHERE n IN ($1, 7) OR k NOT IN ($2, 2) ORDER BY k", {1700},
         {{text("12.34"), text("1")}, {text("12.345"), text("4")}, {binaryNumeric({12, 3500}, 0, 0, 2), text("6")}}},
      {"SELECT k FROM plain WHERE m < $1 ORDER BY k", {}, single},
      {"SELECT k FROM prices WHERE n > $1 ORDER BY k LIMIT $2", {1700}, limited},
      {"SELECT k FROM prices WHERE $1 <> n ORDER BY k LIMIT $2", {}, limited},
      {"SELECT k FROM plain WHERE m = $1 OR m >= $2 ORDER BY k", {}, pairs},
      {"SELECT k FROM prices WHERE n = $1 ORDER BY k", {}, {{text("12.x")}, {text("1e")}, {text("")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
   // A parameter that occurs twice takes a numeric type: a value with more digits is compiled in with its own, up to
   // the 18 digits a numeric holds.
   const Case twice{"SELECT k FROM prices WHERE n < $1 OR n = $1 ORDER BY k", {}, {{text("1234567890123")}, {text("12.34")}, {text("0.125")}}};
   EXPECT_EQ(answersOf(nordad->connectionInfo(), twice), answersOf(postgres->connectionInfo(), twice));
   const Case beyond{"SELECT k FROM prices WHERE n < $1 OR n = $1 ORDER BY k", {}, {{text("1234567890123456789")}}};
   EXPECT_EQ(answersOf(nordad->connectionInfo(), beyond), (std::vector<std::string>{"parameters 1700; columns 23", "error 22003"}));
}

// A numeric the client declares (pgjdbc's BigDecimal) compared with a smallint, integer or bigint column compares
// as a numeric, places and digits beyond the column's range included, in text and in binary, also against a bigint
// column's largest and smallest values, from every comparison, in IN lists and in a statement compiled per Bind; an
// undeclared value is read as the column's type, with its errors (1.5 or 3000000000 against an integer: 22P02, 22003).
TEST_F(UntypedParameterQueries, NumericsComparedWithIntegerColumnsCompareAsNumerics) {
   const std::vector<Value> numerics = {text("1.5"), text("-1.5"), text("2"), text("1e3"), text("999.9999999999999999999"), text("2147483648"),
      text("-2147483648.5"), text("32767.5"), text("9223372036854775806.5"), text("-1e30"), text("NaN"), text(" 1 "), text("9223372036854775807"),
      text("9223372036854775807.5"), text("-9223372036854775808"), text("-9223372036854775807.5"), text("-9223372036854775808.5"),
      text("9223372036854775808"), text("1e30"), text("Infinity"), text("-Infinity"), text("7.0"), text("-0.5"),
      // 1.5 and -1000.25 in PostgreSQL's binary form.
      binaryNumeric({1, 5000}, 0, 0, 1), binaryNumeric({1000, 2500}, 0, 0x4000, 2)};
   std::vector<std::vector<Value>> single, pairs, limited;
   for (const Value& value : numerics) single.push_back({value});
   for (size_t i = 0; i + 1 < numerics.size(); ++i) pairs.push_back({numerics[i], numerics[i + 1]});
   for (const Value& value : numerics) limited.push_back({value, text("4")});
   const std::vector<std::vector<Value>> undeclared = {{text("2")}, {text("1.5")}, {text("3000000000")}, {text("x")}, {{}}};
   const Case cases[] = {
      {"SELECT k FROM counts WHERE i = $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE i <> $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE i < $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE $1 <= i ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE s > $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE s >= $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE b = $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE b <> $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE b < $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE b <= $1 ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE $1 < b ORDER BY k", {1700}, single},
      {"SELECT k FROM counts WHERE b >= $1 ORDER BY k", {1700}, single},
      {"SELECT k, i IS DISTINCT FROM $1, b = $2 FROM counts ORDER BY k", {1700, 1700}, pairs},
      {"SELECT k FROM counts WHERE i BETWEEN $1 AND $2 ORDER BY k", {1700, 1700}, pairs},
      {"SELECT k FROM counts WHERE s NOT BETWEEN $1 AND $2 ORDER BY k", {1700, 1700}, pairs},
      {"SELECT k FROM counts WHERE b BETWEEN $1 AND $2 ORDER BY k", {1700, 1700}, pairs},
      {"SELECT k FROM counts WHERE i IN ($1, $2) ORDER BY k", {1700, 1700}, pairs},
      {"SELECT k FROM counts WHERE b NOT IN ($1, $2) ORDER BY k", {1700, 1700}, pairs},
      {"SELECT k FROM counts WHERE b > $1 ORDER BY k LIMIT $2", {1700}, limited},
      {"SELECT k FROM counts WHERE i = $1 ORDER BY k", {}, undeclared},
      {"SELECT k FROM counts WHERE i = $1 ORDER BY k", {}, {{binary(bigEndian(1000, 4))}}},
      {"SELECT k FROM counts WHERE s < $1 ORDER BY k", {}, undeclared},
      {"SELECT k FROM counts WHERE $1 > b ORDER BY k", {}, undeclared},
      {"SELECT k FROM counts WHERE i BETWEEN $1 AND 1000 ORDER BY k", {}, undeclared},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A declared numeric compared with an integer key takes the key's type, so that a whole value is looked up in the key's
// index; a value with places or beyond the key's range still compares as a numeric.
TEST_F(UntypedParameterQueries, DeclaredNumericsLookUpIntegerKeys) {
   const Case lookedUp{"EXPLAIN SELECT v FROM keyed WHERE k = $1", {1700}, {{text("5")}, {binaryNumeric({7}, 0, 0, 0)}}};
   const std::vector<std::string> explained = answersOf(nordad->connectionInfo(), lookedUp);
   ASSERT_EQ(explained.size(), 3u);
   for (size_t i = 1; i < explained.size(); ++i) EXPECT_NE(explained[i].find("unique index keyed_pkey"), std::string::npos) << explained[i];
   const Case c{"SELECT v FROM keyed WHERE k = $1", {1700},
      {{text("5")}, {text("5.0")}, {text("5.5")}, {text("1e30")}, {text("-0")}, {binaryNumeric({7}, 0, 0, 0)}, {binaryNumeric({7, 5000}, 0, 0, 1)}}};
   EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c));
}

// A declared numeric stored into an integer column is rounded half away from zero, as PostgreSQL stores a numeric
// there, in text and in binary; beyond the column's range it is refused (22003), and a text that is no number keeps
// its error.
TEST_F(UntypedParameterQueries, DeclaredNumericsStoredIntoIntegerColumnsAreRounded) {
   const Case cases[] = {
      {"INSERT INTO stored VALUES (1, $1, $2, $3) RETURNING i, s, b", {1700, 1700, 1700},
         {{text("7.5"), text("-2.5"), text("9223372036854775806.5")}, {text("-7.49"), text("32767.4"), text("-9223372036854775808.4")},
            {text("1e3"), text(" 2.50 "), text("0.0000001")}, {binaryNumeric({7, 5000}, 0, 0, 1), binaryNumeric({2, 5000}, 0, 0x4000, 1), {}},
            {text("2147483647.5"), text("1"), text("1")}, {text("1"), text("-32768.5"), text("1")}, {text("1"), text("1"), text("9223372036854775807.5")},
            {text("1e30"), text("1"), text("1")}, {text("1.5x"), text("1"), text("1")}}},
      {"UPDATE stored SET i = $1 WHERE k = 1 AND i = 8 RETURNING i", {1700}, {{text("-0.5")}, {text("4.5")}}},
      {"INSERT INTO stored (k, i) SELECT 2, $1 RETURNING i", {1700}, {{text("11.5")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A row found by comparing a column with a value of a wider type (an integer with a bigint, a numeric(10,2) with a
// numeric of more places) passes on the column's own value, and its other values with their NULLs, also those an
// UPDATE sets.
TEST_F(UntypedParameterQueries, RowsFoundByAWiderValueKeepTheirColumns) {
   const Case cases[] = {
      {"UPDATE marks SET d = $1 WHERE k = $2::bigint RETURNING k, d, t", {}, {{{}, text("1")}, {text("7.5"), text("2")}, {{}, text("9")}}},
      {"UPDATE marks SET n = $1, t = $3 WHERE k = $2::bigint RETURNING k, n, t", {}, {{{}, text("2"), {}}, {text("-3.25"), text("3"), text("z")}}},
      {"SELECT k, n, d FROM marks WHERE n = $1::numeric(18,9) ORDER BY k", {}, {{text("12.34")}, {text("-3.25")}, {text("1.5")}}},
      {"SELECT k, n, t FROM marks WHERE k = $1::bigint AND t IS NOT DISTINCT FROM $2", {}, {{text("3"), text("c")}, {text("1"), {}}}},
      {"SELECT k, n, d, t FROM marks ORDER BY k", {}, {{}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A parameter that a subquery selects, for IN, ANY, ARRAY or a FROM item, is text there, as the column it
// forms is.
TEST_F(UntypedParameterQueries, ParametersSelectedBySubqueriesAreText) {
   const Case cases[] = {
      {"SELECT k FROM words WHERE s IN (SELECT $1) ORDER BY k", {}, {{text("a ")}, {text("ab")}, {{}}}},
      {"SELECT k, s = ANY (SELECT $1 UNION SELECT 'ab') FROM words ORDER BY k", {}, {{text("a")}}},
      {"SELECT k FROM words WHERE s NOT IN (SELECT $1 FROM limited) ORDER BY k", {}, {{text("a b")}}},
      {"SELECT ARRAY(SELECT $1), (SELECT $1) || '|'", {}, {{text("q ")}}},
      {"SELECT x, length(x) FROM (SELECT $1 AS x) q", {}, {{text("ab ")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A test for NULL gives a parameter of no type none: the statement is refused (PostgreSQL: 42P18, or 42P08 where a
// later use types it), unless the client or an earlier use gave it a type.
TEST_F(UntypedParameterQueries, NullTestsGiveNoType) {
   const Case refused[] = {
      {"SELECT $1 IS NULL", {}, {{text("a")}}},
      {"SELECT k FROM words WHERE $1 IS NOT NULL ORDER BY k", {}, {{text("a")}}},
      {"SELECT $1 IS NULL, $1 || '|'", {}, {{text("a ")}}},
      {"SELECT k FROM words WHERE $1 IS NULL OR s = $1 ORDER BY k", {}, {{text("a")}}},
   };
   for (const Case& c : refused) {
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), (std::vector<std::string>{"prepare: error 42601"})) << c.statement;
      EXPECT_EQ(answersOf(postgres->connectionInfo(), c).front().rfind("prepare: error 42P", 0), 0u) << c.statement;
   }
   const Case typed[] = {
      {"SELECT $1 IS NULL", {25}, {{text("a")}, {{}}}},
      {"SELECT $1 IS NOT NULL, $2 IS NULL", {23, 1043}, {{text("5"), {}}, {{}, text("x")}}},
      {"SELECT $1::int IS NULL", {}, {{text("5")}, {{}}}},
      {"SELECT length($1), $1 IS NULL", {}, {{text("ab ")}, {{}}}},
      {"SELECT k FROM words WHERE s = $1 OR $1 IS NULL ORDER BY k", {}, {{text("a")}, {{}}}},
      // Declared numeric, as pgjdbc's setNull(NUMERIC) and setBigDecimal send it, with digits no numeric column holds.
      {"SELECT $1 IS NULL, $2 IS NOT NULL", {1700, 1700},
         {{text("1.5"), {}}, {{}, binaryNumeric({1, 5000}, 0, 0, 1)}, {binaryNumeric({1, 0, 0, 0, 0, 0, 5000}, 5, 0, 1), text("-1e40")}}},
      {"SELECT k FROM prices WHERE (n = $1 OR $2 IS NULL) ORDER BY k", {1700, 1700}, {{{}, {}}, {text("12.34"), text("12.34")}}},
   };
   for (const Case& c : typed)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// The optional filter tools write, col = COALESCE($1, col): a parameter before the typed arguments takes their
// type, one beside string literals or untyped arguments only is text, and a NULL value leaves the later argument.
TEST_F(UntypedParameterQueries, ParametersLeadingCoalesceTakeTheLaterArgumentsType) {
   const Case cases[] = {
      {"SELECT k FROM words WHERE s = COALESCE($1, s) ORDER BY k", {}, {{{}}, {text("a ")}, {text("a")}}},
      {"SELECT k, COALESCE($1, n) + 1 FROM amounts ORDER BY k", {}, {{{}}, {text("2.50")}}},
      {"SELECT k FROM counts WHERE i >= COALESCE($1, $2, 0) ORDER BY k", {}, {{{}, text("1000")}, {text("7"), {}}, {{}, {}}}},
      {"SELECT COALESCE($1, 'none'), COALESCE($1, $2) || '|', NULLIF($2, '')", {}, {{{}, text("")}, {text("x "), text("y")}}},
      {"SELECT COALESCE($1, NULL::date) + 1, COALESCE($2, (SELECT max(n) FROM amounts))", {}, {{text("2024-02-28"), {}}, {{}, text("1.50")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// The keys of a keyset page, (a, b) > ($1, $2), and rows of parameters in an IN list take the types of the fields
// they meet, pair by pair.
TEST_F(UntypedParameterQueries, RowFieldsGiveParametersTheirTypes) {
   const Case cases[] = {
      {"SELECT i, k FROM counts WHERE (i, k) > ($1, $2) ORDER BY i, k LIMIT 3", {}, {{text("2"), text("1")}, {text("2"), text("2")}, {{}, text("1")}}},
      {"SELECT k FROM marks WHERE (t, n) <= ($1, $2) ORDER BY k", {}, {{text("b"), text("2.25")}, {text("b"), text("2.24")}}},
      {"SELECT k FROM words WHERE (k, s) IN (($1, $2), ($3, 'ab')) ORDER BY k", {}, {{text("2"), text("a "), text("4")}, {text("2"), text("a"), {}}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A CASE whose results are parameters and NULLs only is text; beside a typed result a parameter takes its type.
TEST_F(UntypedParameterQueries, CaseResultsOfParametersOnlyAreText) {
   const Case cases[] = {
      {"SELECT k, CASE WHEN k > 2 THEN $1 END FROM words ORDER BY k", {}, {{text("big ")}, {{}}}},
      {"SELECT k, CASE WHEN k > 2 THEN $1 ELSE NULL END, CASE WHEN k > 2 THEN NULL ELSE $2 END FROM words ORDER BY k", {},
         {{text("a"), text("b")}}},
      {"SELECT k, CASE k WHEN 1 THEN $1 WHEN 2 THEN $2 END || '|' FROM words ORDER BY k", {}, {{text("x"), text("y ")}}},
      {"SELECT k, CASE WHEN k > 2 THEN $1 ELSE 0 END FROM words ORDER BY k", {}, {{text("7")}}},
      {"SELECT k FROM words WHERE s = CASE WHEN $1 THEN $2 ELSE s END ORDER BY k", {}, {{text("true"), text("a ")}, {text("false"), text("a")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

TEST_F(UntypedParameterQueries, CaseConditionsAreTruthValues) {
   const Case c{"SELECT CASE WHEN $1 THEN 'yes' ELSE 'no' END, k FROM words WHERE CASE WHEN $1 THEN k < 3 ELSE k > 3 END ORDER BY k", {},
      {{text("true")}, {text("f")}, {{}}, {text("maybe")}}};
   EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c));
}

}
}
