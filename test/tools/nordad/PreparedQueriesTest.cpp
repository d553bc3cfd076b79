// PREPARE, EXECUTE with parameter values and DEALLOCATE on nordad against PostgreSQL 15: the values are
// converted to the parameters' declared or deduced types, queries and data modifications run with them, and
// wrong values, wrong counts and unknown names answer the same SQL states. The statements of each test run in
// order in one session of each server.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer, b integer NOT NULL, s text, d date, n numeric(8,2))",
   "INSERT INTO t VALUES (1, 10, 'x', date '2020-02-28', 1.50), (2, 20, NULL, NULL, NULL), (NULL, 30, 'z', date '1999-12-31', -2.25)",
   "CREATE TABLE w (k integer, v text)",
   "CREATE TABLE wv (k integer, v varchar(3))",
};

class PreparedQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& statements) { servers->expectSameAnswers(statements); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> PreparedQueries::servers;

TEST_F(PreparedQueries, ValuesTakeTheTypesTheParametersWereGiven) {
   expectSameAnswers({
      "PREPARE inc AS SELECT $1::integer + 1 AS r",
      "EXECUTE inc(3)",
      "EXECUTE inc('41')",
      "EXECUTE inc(NULL)",
      "EXECUTE inc(2.6)",
      "EXECUTE inc(-2147483648)",
      "PREPARE typed(integer, text, date, numeric(8,2)) AS SELECT $1 * 2 AS i, $2 || '!' AS t, $3 + 1 AS d, $4 * 4 AS n",
      "EXECUTE typed(5, 'hi', '2020-02-28', 1)",
      "EXECUTE typed('7', 8, date '1999-12-31', '2.50')",
      "EXECUTE typed(NULL, NULL, NULL, NULL)",
      "EXECUTE typed(1 + 2, upper('ab'), '2000-01-01', 10 * 0.5)",
      // An untyped parameter takes the other operand's type.
      "PREPARE addint AS SELECT $1 + 1 AS r",
      "EXECUTE addint(100000)",
      "PREPARE addto AS SELECT 1.50 + $1 AS r, $1 * 2 AS twice",
      "EXECUTE addto('2.25')",
      "EXECUTE addto(-7)",
      "DEALLOCATE inc",
      "DEALLOCATE typed",
   });
}

TEST_F(PreparedQueries, QueriesOverTablesRunWithEachValue) {
   expectSameAnswers({
      "PREPARE atleast(integer) AS SELECT a, s FROM t WHERE b >= $1",
      "EXECUTE atleast(20)",
      "EXECUTE atleast(0)",
      "EXECUTE atleast(100)",
      "PREPARE named(text, integer) AS SELECT a, b FROM t WHERE s = $1 OR a = $2",
      "EXECUTE named('z', 2)",
      "EXECUTE named(NULL, NULL)",
      "PREPARE since(date) AS SELECT a, d FROM t WHERE d > $1",
      "EXECUTE since('2000-01-01')",
      // No conversion leads from an integer to a date.
      "EXECUTE since(20000101)",
      "DEALLOCATE ALL",
   });
}

TEST_F(PreparedQueries, ModificationsRunWithTheirValues) {
   expectSameAnswers({
      "PREPARE put(integer, text) AS INSERT INTO w VALUES ($1, $2)",
      "EXECUTE put(1, 'one')",
      "EXECUTE put('2', 'two')",
      "EXECUTE put(3, NULL)",
      "SELECT k, v FROM w ORDER BY k",
      "PREPARE copy_from(integer) AS INSERT INTO w SELECT a, s FROM t WHERE b <= $1",
      "EXECUTE copy_from(20)",
      "SELECT k, v FROM w ORDER BY k",
      "DEALLOCATE ALL",
   });
}

// A length declared for a parameter does not cut its values short: the column they fill refuses a value too
// long for it (22001), and a query reads the whole value.
TEST_F(PreparedQueries, DeclaredLengthsLeaveTheColumnToCheckTheValue) {
   expectSameAnswers({
      "CREATE TABLE lens (c char(3), v varchar(3), one char(1))",
      "PREPARE lput(char(3), varchar(3), char) AS INSERT INTO lens VALUES ($1, $2, $3)",
      "EXECUTE lput('ab', 'ab', 'a')",
      "EXECUTE lput('abcd', 'x', 'b')",
      "EXECUTE lput('x', 'abcd', 'c')",
      "EXECUTE lput('x', 'y', 'zz')",
      "EXECUTE lput('abc  ', 'abc  ', 'd ')",
      "SELECT c, v, one, length(v) FROM lens ORDER BY one",
      "PREPARE lset(varchar(2), char) AS UPDATE lens SET v = $1 WHERE one = $2",
      "EXECUTE lset('long', 'a')",
      "EXECUTE lset('ok', 'a')",
      "SELECT c, v, one FROM lens ORDER BY one",
      "PREPARE lread(varchar(2), char(2)) AS SELECT $1 || '|' || $2 AS r, $1 = 'abc' AS same",
      "EXECUTE lread('abc', 'xyz')",
      "DEALLOCATE ALL",
   });
}

// A parameter declared NUMERIC takes its argument's digits, not the whole number a column of that type holds.
TEST_F(PreparedQueries, DeclaredNumericKeepsTheArgumentsDigits) {
   expectSameAnswers({
      "PREPARE nnear(numeric) AS SELECT a FROM t WHERE n BETWEEN $1 - 0.25 AND $1 + 0.25",
      "EXECUTE nnear(1.4)",
      "EXECUTE nnear(-2.3)",
      "EXECUTE nnear(0.4)",
      "PREPARE nscale(numeric) AS SELECT a, n * $1 AS scaled FROM t WHERE n IS NOT NULL",
      "EXECUTE nscale(0.5)",
      "PREPARE nless(numeric) AS SELECT count(*) FROM t WHERE n < $1",
      "EXECUTE nless(1.49)",
      "EXECUTE nless(1.51)",
      // Only tested for NULL, it holds the argument's decimal text, as one a client declares numeric.
      "PREPARE nnull(numeric) AS SELECT $1 IS NULL AS missing",
      "EXECUTE nnull(NULL)",
      "EXECUTE nnull(1.5)",
      // Typed numeric by what it meets, it keeps the places of a value that has more than that.
      "PREPARE nmeet(numeric) AS SELECT $1 + 0.1 AS a, $1 * 1.0 AS b, round($1, 1) AS c, $1 - 0.25 AS d",
      "EXECUTE nmeet(3.456)",
      "EXECUTE nmeet(2.5)",
      "EXECUTE nmeet(-12345678.123456)",
      "EXECUTE nmeet(0.001)",
      "EXECUTE nmeet(123)",
      "EXECUTE nmeet(-7)",
      "EXECUTE nmeet(NULL)",
      // A double argument keeps the digits it prints.
      "EXECUTE nmeet(3.456::float8)",
      "EXECUTE nmeet(CAST(0.125 AS double precision))",
      // A relation named by a value prints as its name.
      "PREPARE nclass(regclass) AS SELECT $1 AS r, $1 = 't'::regclass AS same",
      "EXECUTE nclass('t')",
      "EXECUTE nclass('public.w')",
      "PREPARE nclasstext AS SELECT $1::regclass AS r",
      "EXECUTE nclasstext('wv')",
      "PREPARE nbelow(numeric) AS SELECT count(*) FROM t WHERE n > $1 - 0.5",
      "EXECUTE nbelow(1.9)",
      "EXECUTE nbelow(1.99)",
      "EXECUTE nbelow(2.0000001)",
      "CREATE TABLE nstored (n numeric(10,3))",
      "PREPARE nput(numeric) AS INSERT INTO nstored SELECT $1 + 0.5",
      "EXECUTE nput(1.125)",
      "EXECUTE nput(1.0625)",
      "SELECT n FROM nstored ORDER BY n",
      "DEALLOCATE ALL",
      "DROP TABLE nstored",
   });
}

// A declared type is the parameter's whatever it meets: a numeric beside an integer column or literal compares and
// computes as a numeric (3.5 < 5), an integer beside a numeric stays an integer, and a date or text beside a quoted
// literal stays a date or text.
TEST_F(PreparedQueries, DeclaredTypesAreTheParametersWhateverTheyMeet) {
   expectSameAnswers({
      "CREATE TABLE dt (i integer, b bigint, s text, d date, n numeric(10,2))",
      "INSERT INTO dt VALUES (1, 10, 'a', date '2020-01-01', 1.50), (3, 30, 'c', date '2020-03-01', 3.25), "
      "(5, 50, 'e', date '2020-05-01', 5.00)",
      "PREPARE nlit(numeric) AS SELECT $1 < 5 AS below, $1 + 1 AS next, pg_typeof($1)::text AS ty, $1 BETWEEN 1 AND 4 AS inside, "
      "$1 IN (1, 2, 3) AS listed, 'x' || $1 AS t",
      "EXECUTE nlit(3.5)",
      "EXECUTE nlit(2)",
      "EXECUTE nlit('2.5')",
      "EXECUTE nlit(NULL)",
      "PREPARE nint(numeric) AS SELECT i FROM dt WHERE i < $1",
      "EXECUTE nint(3.5)",
      "EXECUTE nint(3)",
      "PREPARE neq(numeric) AS SELECT i, b FROM dt WHERE i = $1 OR b = $1",
      "EXECUTE neq(3)",
      "EXECUTE neq(3.5)",
      "EXECUTE neq(30.0)",
      "EXECUTE neq(9223372036854775807)",
      "PREPARE nset(numeric) AS UPDATE dt SET i = i + $1 WHERE i = 5 RETURNING i",
      "EXECUTE nset(1.4)",
      "PREPARE nput(numeric, numeric) AS INSERT INTO dt (i, b) VALUES ($1, $2) RETURNING i, b",
      "EXECUTE nput(7.5, 9223372036854775807)",
      "PREPARE ilit(integer) AS SELECT $1 < 5.5 AS below, pg_typeof($1)::text AS ty, $1 || 'x' AS t",
      "EXECUTE ilit(5)",
      "PREPARE inum(integer) AS SELECT n FROM dt WHERE n > $1",
      "EXECUTE inum(3)",
      "PREPARE bint(bigint) AS SELECT i, pg_typeof($1)::text AS ty FROM dt WHERE i <= $1",
      "EXECUTE bint(3)",
      "PREPARE tlit(text) AS SELECT $1 = 'a' AS same, pg_typeof($1)::text AS ty, count(*) AS c FROM dt WHERE s < $1",
      "EXECUTE tlit('c')",
      "PREPARE dcol(date) AS SELECT d, pg_typeof($1)::text AS ty, $1 < '2021-01-01' AS early FROM dt WHERE d > $1",
      "EXECUTE dcol('2020-02-01')",
      "DEALLOCATE ALL",
      "DROP TABLE dt",
   });
}

// A parameter typed numeric by what it meets, declared numeric or not, shows an argument's own places, fewer or more
// than its context's, in what is computed from it, also where each EXECUTE compiles the statement (a LIMIT
// parameter); one stored into a numeric column takes the column's places.
TEST_F(PreparedQueries, NumericParametersShowTheArgumentsPlaces) {
   expectSameAnswers({
      "PREPARE quarter AS SELECT 0.25 * $1 AS q, $1 + 0.1 AS p",
      "EXECUTE quarter(2)",
      "EXECUTE quarter(2.5)",
      "EXECUTE quarter(1.00)",
      "EXECUTE quarter('-3.0')",
      "EXECUTE quarter(NULL)",
      "EXECUTE quarter(1.555)",
      "PREPARE dquarter(numeric) AS SELECT 0.25 * $1 AS q",
      "EXECUTE dquarter(2)",
      "EXECUTE dquarter('2.0')",
      "PREPARE scaled AS SELECT a, n * $1 AS s FROM t WHERE n IS NOT NULL",
      "EXECUTE scaled(2)",
      "EXECUTE scaled(0.5)",
      "PREPARE firstscaled AS SELECT n * $1 AS s FROM t WHERE n IS NOT NULL LIMIT $2",
      "EXECUTE firstscaled(2, 5)",
      "EXECUTE firstscaled(0.125, 9)",
      "CREATE TABLE nkept (k integer, n numeric(10,2))",
      "PREPARE keep AS INSERT INTO nkept VALUES ($1, $2) RETURNING n",
      "EXECUTE keep(1, 7)",
      "EXECUTE keep(2, 0.125)",
      "PREPARE rekeep AS UPDATE nkept SET n = $1 WHERE k = $2 RETURNING n, n * $3",
      "EXECUTE rekeep(9, 1, 2)",
      "SELECT k, n FROM nkept ORDER BY k",
      "DEALLOCATE ALL",
      "DROP TABLE nkept",
   });
}

// An argument that folds to no constant, such as an ARRAY constructor or a volatile call, is computed as the
// EXECUTE runs, also inside a transaction block; one that reads a column or a subquery is refused.
TEST_F(PreparedQueries, ArgumentsThatFoldToNoConstantAreComputed) {
   expectSameAnswers({
      "PREPARE arr(integer[]) AS SELECT $1 AS v, cardinality($1) AS c",
      "EXECUTE arr(ARRAY[1, 2])",
      "EXECUTE arr(ARRAY[NULL, 3])",
      "EXECUTE arr(ARRAY[]::integer[])",
      "EXECUTE arr(array_append(ARRAY[1], 9) || ARRAY[4])",
      "PREPARE texts(text[]) AS SELECT $1 AS v, $1[2] IS NULL AS second_missing",
      "EXECUTE texts(ARRAY['a b', NULL, 'c\"d', ''])",
      "PREPARE num(integer) AS SELECT $1 + 1 AS v",
      "EXECUTE num(floor(random())::integer)",
      "EXECUTE num(length(current_setting('DateStyle')))",
      "EXECUTE num(ARRAY[1])",
      "EXECUTE num(1 / 0)",
   });
   // Names and subqueries found where no query is are 42601 here.
   servers->expectRefusals({{"EXECUTE num(a)", "42601"}, {"EXECUTE num((SELECT 1))", "42601"}});
   expectSameAnswers({
      "BEGIN",
      "EXECUTE arr(ARRAY[5])",
      "INSERT INTO w VALUES (cardinality(ARRAY[5, 6]), 'in block')",
      "PREPARE fromw(integer[]) AS SELECT k, v FROM w WHERE k = ANY($1)",
      "EXECUTE fromw(ARRAY[2, 7])",
      "ROLLBACK",
      "EXECUTE arr(ARRAY[6])",
      "DEALLOCATE ALL",
   });
}

// A parameter nothing else types takes the type of the column its select-list entry fills, as in VALUES: a
// text too long for the column is refused, a text that is no number is refused for a number column.
TEST_F(PreparedQueries, ParametersOfNoTypeTakeTheTypesOfTheColumnsTheyFill) {
   expectSameAnswers({
      "PREPARE fill AS INSERT INTO wv (k, v) SELECT $1, $2",
      "EXECUTE fill(1, 'ab')",
      "EXECUTE fill('2', 'abc')",
      "EXECUTE fill(3, 'abcd')",
      "EXECUTE fill('x', 'a')",
      "EXECUTE fill(NULL, NULL)",
      "PREPARE fill_from AS INSERT INTO wv SELECT $1 + k, $2 FROM wv WHERE k = 1",
      "EXECUTE fill_from(10, 'z')",
      "EXECUTE fill_from(20, 'long')",
      "SELECT k, v FROM wv ORDER BY k",
      "DEALLOCATE ALL",
   });
}

// One prepared statement run many times: each value reaches the code compiled once, strings inline and
// long, NULLs, and the counts of a LIMIT and an OFFSET.
TEST_F(PreparedQueries, ManyExecutionsTakeEachTheirOwnValues) {
   expectSameAnswers({
      "PREPARE pick(integer, text, boolean) AS SELECT a, s, $2 AS given, $3 AND b > 15 AS flag FROM t WHERE b >= $1",
      "EXECUTE pick(10, 'short', true)",
      "EXECUTE pick(20, 'a value longer than twelve bytes', false)",
      "EXECUTE pick(30, NULL, NULL)",
      "EXECUTE pick(NULL, 'x', true)",
      "EXECUTE pick(0, '', true)",
      // Counts of a LIMIT and an OFFSET (the prepared text holds no ORDER BY: it is the EXECUTEs' rows that compare).
      "PREPARE page(integer, integer) AS SELECT count(*) AS n FROM (SELECT b FROM t LIMIT $1 OFFSET $2) AS s",
      "EXECUTE page(1, 0)",
      "EXECUTE page(2, 1)",
      "EXECUTE page(NULL, 2)",
      "EXECUTE page(5, NULL)",
      "PREPARE spell AS SELECT upper($1) || lower($2) AS joined, length($1) AS n",
      "EXECUTE spell('abc', 'DEF')",
      "EXECUTE spell('a text longer than twelve bytes', NULL)",
      "DEALLOCATE ALL",
   });
}

// A prepared statement over a table that changes afterwards reads the table as it is now.
TEST_F(PreparedQueries, ATableChangedAfterPrepareIsReadAsItIsNow) {
   expectSameAnswers({
      "CREATE TABLE later (k integer, v text)",
      "INSERT INTO later VALUES (1, 'a'), (2, 'b')",
      "PREPARE upto(integer) AS SELECT k, v FROM later WHERE k <= $1",
      "EXECUTE upto(1)",
      "ALTER TABLE later ADD COLUMN w integer",
      "INSERT INTO later VALUES (3, 'c', 30)",
      "EXECUTE upto(3)",
      "EXECUTE upto(2)",
      "DEALLOCATE upto",
      "DROP TABLE later",
   });
}

// A statement prepared while a nullable column holds no NULL reads the NULLs stored later as NULLs.
TEST_F(PreparedQueries, NullsStoredAfterPrepareAreReadAsNulls) {
   expectSameAnswers({
      "CREATE TABLE filled (k integer, v text, n numeric(6,2))",
      "INSERT INTO filled VALUES (1, 'b', 1.5), (2, 'a', 2.5)",
      "PREPARE reading(integer) AS SELECT count(v), min(v), max(v), sum(n), count(*) FROM filled WHERE k >= $1",
      "PREPARE rows_of(integer) AS SELECT k, v, n, v IS NULL AS missing FROM filled WHERE k >= $1",
      "PREPARE grouped AS SELECT v, count(*) FROM filled GROUP BY v",
      "EXECUTE reading(1)",
      "EXECUTE rows_of(1)",
      "EXECUTE grouped",
      "INSERT INTO filled VALUES (3, NULL, NULL)",
      "EXECUTE reading(1)",
      "EXECUTE rows_of(2)",
      "EXECUTE grouped",
      "UPDATE filled SET v = NULL WHERE k = 1",
      "EXECUTE reading(1)",
      "EXECUTE grouped",
      "DEALLOCATE ALL",
      "DROP TABLE filled",
   });
}

// A statement whose rows would change their shape after it was prepared (other columns, names or types) is refused
// as long as they would, while one whose rows keep their shape reads the table as it is now.
TEST_F(PreparedQueries, AStatementWhoseRowsWouldChangeTheirShapeIsRefused) {
   expectSameAnswers({
      "CREATE TABLE shaped (k integer, v text)",
      "INSERT INTO shaped VALUES (1, 'a'), (2, 'b')",
      "CREATE TABLE named (k integer)",
      "INSERT INTO named VALUES (7)",
      "PREPARE every AS SELECT * FROM shaped",
      "PREPARE listed AS SELECT k, v FROM shaped",
      "PREPARE returned(integer) AS UPDATE shaped SET v = v WHERE k = $1 RETURNING *",
      "PREPARE counted(integer) AS SELECT count(*) FROM shaped WHERE k >= $1",
      "PREPARE renamed AS SELECT * FROM named",
      "EXECUTE every",
      "EXECUTE returned(1)",
      "ALTER TABLE shaped ADD COLUMN w integer",
      "EXECUTE every",
      "EXECUTE every",
      "EXECUTE returned(1)",
      "EXECUTE listed",
      "EXECUTE counted(2)",
      "ALTER TABLE shaped DROP COLUMN w",
      // The same shape as when it was prepared.
      "EXECUTE every",
      "EXECUTE returned(2)",
      "ALTER TABLE shaped DROP COLUMN v",
      "ALTER TABLE shaped ADD COLUMN v varchar(3)",
      "EXECUTE every",
      "EXECUTE returned(2)",
      "EXECUTE counted(1)",
      "ALTER TABLE named RENAME COLUMN k TO j",
      "EXECUTE renamed",
      // A search path that finds a table of another shape under the name, as long as it does.
      "CREATE SCHEMA elsewhere",
      "CREATE TABLE elsewhere.shaped (z date)",
      "SET search_path = elsewhere, public",
      "EXECUTE every",
      "EXECUTE every",
      "RESET search_path",
      "EXECUTE every",
      "DEALLOCATE ALL",
      "DROP TABLE elsewhere.shaped",
      "DROP SCHEMA elsewhere",
      "DROP TABLE shaped",
      "DROP TABLE named",
   });
}

// Names are resolved along the search path of each execution, as when the statement was analysed anew.
TEST_F(PreparedQueries, ANewSearchPathResolvesTheNamesAnew) {
   expectSameAnswers({
      "CREATE SCHEMA other",
      "CREATE TABLE other.t (a integer, b integer)",
      "INSERT INTO other.t VALUES (7, 70)",
      "PREPARE reading(integer) AS SELECT a FROM t WHERE b >= $1",
      "PREPARE plain AS SELECT count(*) FROM t",
      "EXECUTE reading(20)",
      "SET search_path = other, public",
      "EXECUTE reading(20)",
      "EXECUTE plain",
      "SET search_path = public, other",
      "EXECUTE reading(20)",
      "EXECUTE plain",
      "DEALLOCATE ALL",
      "RESET search_path",
      "DROP TABLE other.t",
      "DROP SCHEMA other",
   });
}

TEST_F(PreparedQueries, WrongValuesCountsAndNamesAreRefused) {
   expectSameAnswers({
      "PREPARE one(integer) AS SELECT $1 AS v",
      // Not a number of the parameter's type.
      "EXECUTE one('abc')",
      "EXECUTE one('1.5')",
      "EXECUTE one(3000000000)",
      // Too many, too few.
      "EXECUTE one(1, 2)",
      "EXECUTE one",
      "EXECUTE missing(1)",
      "EXECUTE missing",
      "DEALLOCATE missing",
      "PREPARE twice AS PREPARE inner_one AS SELECT 1",
      // The name is taken until it is dropped.
      "PREPARE one(integer) AS SELECT $1 + 1 AS v",
      "DEALLOCATE one",
      "EXECUTE one(1)",
      "DEALLOCATE one",
      "PREPARE one(integer) AS SELECT $1 + 1 AS v",
      "EXECUTE one(1)",
      "DEALLOCATE ALL",
      "DEALLOCATE ALL",
      "EXECUTE one(1)",
   });
}

}
}
