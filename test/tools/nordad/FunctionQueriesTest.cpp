// User-defined SQL functions over psql on nordad against PostgreSQL 15: CREATE [OR REPLACE] FUNCTION
// and DROP FUNCTION with their errors, calls in select lists, over table columns and in WHERE, strict
// functions, functions calling functions, and temporary functions in pg_temp; the function gates of a
// default server; functions surviving a restart.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> functionSettings = {"--allow-experimental", "--experimental-udf-creation=true",
   "--experimental-persisted-udf-creation=true", "--experimental-view-creation=true", "--experimental-persisted-view-creation=true"};

// The functions are declared IMMUTABLE, so that their calls may be inlined and run on several threads (see
// VolatileFunctionsRunWhereverPostgresRunsThem).
struct FunctionQueries : SharedDifferentialServers<FunctionQueries> {
   static inline const std::vector<std::string> serverArguments = functionSettings;
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b integer, s text)",
      "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, NULL, 'z'), (4, 40, NULL)",
      "CREATE FUNCTION add1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x + 1 $$ LANGUAGE sql",
      "CREATE FUNCTION twice(x integer) RETURNS integer IMMUTABLE AS 'SELECT add1(x) + add1(x) - 2' LANGUAGE sql",
      "CREATE FUNCTION positional(integer, integer) RETURNS bigint IMMUTABLE AS $$ SELECT $1 * $2 $$ LANGUAGE sql",
      "CREATE FUNCTION strictsum(x integer, y integer) RETURNS integer STRICT IMMUTABLE AS $$ SELECT coalesce(x, 100) + coalesce(y, 1000) $$ LANGUAGE sql",
      "CREATE FUNCTION lenient(x integer, y integer) RETURNS integer IMMUTABLE AS $$ SELECT coalesce(x, 100) + coalesce(y, 1000) $$ LANGUAGE sql",
      "CREATE FUNCTION absdiff(x integer, y integer) RETURNS integer IMMUTABLE AS $$ SELECT abs(x - y) $$ LANGUAGE sql",
      "CREATE FUNCTION scaled(x integer, factor integer DEFAULT 10, shift integer = 1) RETURNS integer IMMUTABLE AS $$ SELECT x * factor + shift $$ LANGUAGE sql",
      "CREATE FUNCTION greet(s text) RETURNS text IMMUTABLE AS $$ SELECT 'hello ' || s $$ LANGUAGE sql",
   };
};

TEST_F(FunctionQueries, CallsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT add1(41)",
      "SELECT add1(a), twice(a) FROM t ORDER BY a",
      "SELECT a FROM t WHERE add1(b) > 20 ORDER BY a",
      "SELECT sum(add1(a)), max(twice(b)) FROM t",
      "SELECT a, positional(a, b) FROM t ORDER BY a",
      "SELECT a, strictsum(a, b), lenient(a, b) FROM t ORDER BY a",
      "SELECT strictsum(NULL, 1), lenient(NULL, 1), strictsum(1, 2)",
      "SELECT greet(s) FROM t ORDER BY a",
      "SELECT a, absdiff(a, b) FROM t ORDER BY a",
      "SELECT scaled(2), scaled(2, 3), scaled(2, 3, 4)",
      "SELECT scaled(a, b) FROM t ORDER BY a",
      "SELECT add1(add1(1))",
      "SELECT public.add1(1)",
      "SELECT a FROM t GROUP BY a HAVING add1(a) > 3 ORDER BY a",
      "SELECT add1(a) AS n, count(*) FROM t GROUP BY add1(a) ORDER BY n",
      "SELECT add1('x')",
      "SELECT nosuch(1)",
   });
}

TEST_F(FunctionQueries, DefinitionsAndDropsAnswerAsPostgres) {
   expectSameAnswers({
      "CREATE FUNCTION d1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 10 $$ LANGUAGE sql",
      "SELECT d1(4)",
      "CREATE FUNCTION d1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 20 $$ LANGUAGE sql",
      "CREATE OR REPLACE FUNCTION d1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 30 $$ LANGUAGE sql",
      "SELECT d1(4)",
      "CREATE FUNCTION d2(x integer) RETURNS integer IMMUTABLE AS $$ SELECT 1 $$ LANGUAGE sql LANGUAGE sql",
      "CREATE FUNCTION d2(x integer) RETURNS integer IMMUTABLE VOLATILE AS $$ SELECT 1 $$ LANGUAGE sql",
      "CREATE FUNCTION d2(x integer) RETURNS integer STRICT CALLED ON NULL INPUT AS $$ SELECT 1 $$ LANGUAGE sql",
      "SELECT d2(1)",
      "DROP FUNCTION d1",
      "SELECT d1(4)",
      "DROP FUNCTION IF EXISTS d1",
      "CREATE FUNCTION inner1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x + 1 $$ LANGUAGE sql",
      "CREATE FUNCTION outer1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT inner1(x) * 2 $$ LANGUAGE sql",
      "CREATE FUNCTION outer2(x integer) RETURNS integer IMMUTABLE AS $$ SELECT outer1(x) + 100 $$ LANGUAGE sql",
      "SELECT outer1(1), outer2(1)",
      "CREATE OR REPLACE FUNCTION inner1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x + 5 $$ LANGUAGE sql",
      "SELECT inner1(1), outer1(1), outer2(1)",
      "CREATE OR REPLACE FUNCTION inner1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x + 7 $$ LANGUAGE sql",
      "SELECT inner1(1), outer1(1), outer2(1)",
      "DROP FUNCTION outer2",
      "DROP FUNCTION outer1",
      "DROP FUNCTION inner1",
      "CREATE FUNCTION d3() RETURNS text COST 10 LEAKPROOF AS $$ SELECT 'three' $$ LANGUAGE sql",
      "SELECT d3()",
      "DROP FUNCTION d3()",
   });
   // A repeated parameter and a missing body or language are syntax errors here (PostgreSQL: 42P13).
   expectAnswers({
      {"CREATE FUNCTION d2(x integer, x integer) RETURNS integer IMMUTABLE AS $$ SELECT 1 $$ LANGUAGE sql", "ERROR 42601"},
      {"CREATE FUNCTION d2(x integer) RETURNS integer LANGUAGE sql", "ERROR 42601"},
      {"CREATE FUNCTION d2(x integer) RETURNS integer AS $$ SELECT 1 $$", "ERROR 42601"},
   });
}

// Arguments are bound by position, then by the parameter's name, then from the defaults; a call that does not fit
// answers 42601 with the binding's own message (PostgreSQL: 42883 "function ... does not exist" for most).
TEST_F(FunctionQueries, NamedArgumentsBindToTheParametersOfTheirName) {
   expectSameAnswers({
      "SELECT scaled(x => 2), scaled(2, shift => 5), scaled(shift => 5, x => 2, factor => 3), scaled(x := 1, factor := 0)",
      "SELECT a, scaled(a, shift => b), lenient(y => a, x => b), strictsum(y => b, x => a) FROM t ORDER BY a",
      "SELECT greet(s => s) FROM t ORDER BY a",
      "SELECT scaled(factor => add1(x => 1), x => 2)",
      "PREPARE byname(integer) AS SELECT scaled(shift => $1, x => 1)",
      "EXECUTE byname(7)",
      "DEALLOCATE byname",
   });
   struct Refusal {
      const char* call;
      const char* message;
   };
   const Refusal refusals[] = {
      {"SELECT scaled(2, x => 3)", "conflict between positional argument 0 and named argument 'x' in call to function \"scaled\""},
      {"SELECT scaled(x => 1, x => 2)", "argument name \"x\" used more than once"},
      {"SELECT scaled(x => 1, 2)", "positional argument cannot follow named argument"},
      {"SELECT scaled(1, nosuch => 2)", "superfluous named parameter 'nosuch' in call to function \"scaled\""},
      // A named argument never binds to a parameter without a name.
      {"SELECT positional(1, 2, x => 3)", "superfluous named parameter 'x' in call to function \"positional\""},
      {"SELECT positional(1, x => 2)", "wrong number of arguments in execution of \"positional\""},
      {"SELECT scaled()", "wrong number of arguments in execution of \"scaled\""},
      {"SELECT scaled(factor => 2)", "wrong number of arguments in execution of \"scaled\""},
      {"SELECT add1(1, 2)", "too many arguments in execution of \"add1\""},
      {"SELECT add1(x => DATE '2020-01-01')", "incorrect type in UDF function call: expected integer, got date"},
      {"SELECT upper(s => 'x')", "named arguments not supported here"},
   };
   PgConnection connection(nordad->connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   for (const Refusal& refusal : refusals) {
      PgResult result(PQexec(connection.connection, refusal.call));
      EXPECT_EQ(result.sqlstate(), "42601") << refusal.call;
      const char* message = PQresultErrorField(result.result, PG_DIAG_MESSAGE_PRIMARY);
      EXPECT_STREQ(message ? message : "", refusal.message) << refusal.call;
   }
}

// An argument list beside the name must be the function's: a function is never dropped through the signature
// of another. Names, lengths and precisions in the list play no part (nor does varchar against text, which are
// one type here).
TEST_F(FunctionQueries, DropFunctionNeedsTheArgumentTypesItWrites) {
   expectSameAnswers({
      "CREATE FUNCTION s1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x $$ LANGUAGE sql",
      "DROP FUNCTION s1(text)",
      "DROP FUNCTION s1()",
      "DROP FUNCTION s1 ( /* none */ )",
      "DROP FUNCTION s1(integer, integer)",
      "DROP FUNCTION s1(bigint)",
      "DROP FUNCTION IF EXISTS s1(text)",
      "SELECT s1(3)",
      "DROP FUNCTION s1(int4)",
      "SELECT s1(3)",
      "CREATE FUNCTION s2(v varchar(5), n numeric(4, 1)) RETURNS text IMMUTABLE AS $$ SELECT v || n $$ LANGUAGE sql",
      "DROP FUNCTION s2(varchar, integer)",
      "DROP FUNCTION s2(varchar, bigint)",
      "DROP FUNCTION s2(name varchar(30), numeric)",
      "SELECT s2('a', 1)",
      "CREATE FUNCTION s3() RETURNS integer IMMUTABLE AS $$ SELECT 3 $$ LANGUAGE sql",
      "DROP FUNCTION s3(integer)",
      "SELECT s3()",
      "DROP FUNCTION s3 -- no list\n ()",
      "SELECT s3()",
   });
}

// A column default that calls a function keeps it: the table depends on it, also for a column added later; CASCADE
// takes the default instead of the table.
TEST_F(FunctionQueries, DefaultsKeepTheFunctionsTheyCall) {
   expectSameAnswers({
      "CREATE FUNCTION dep1() RETURNS integer IMMUTABLE AS $$ SELECT 7 $$ LANGUAGE sql",
      "CREATE FUNCTION dep2(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 2 $$ LANGUAGE sql",
      "CREATE TABLE dt (a integer DEFAULT dep1(), c integer)",
      "ALTER TABLE dt ADD COLUMN b integer DEFAULT dep2(21)",
      "DROP FUNCTION dep1",
      "DROP FUNCTION dep2",
      "INSERT INTO dt (c) VALUES (1)",
      "SELECT a, b, c FROM dt",
      "DROP TABLE dt",
      "DROP FUNCTION dep1",
      "DROP FUNCTION dep2",
   });
   // A temporary table's default may call a function of the database; only what the table's own catalog holds
   // becomes its dependency.
   const std::vector<std::string> temporary = {"CREATE FUNCTION dep4() RETURNS integer IMMUTABLE AS $$ SELECT 4 $$ LANGUAGE sql",
      "CREATE TEMP TABLE tdt (a integer DEFAULT dep4())", "ALTER TABLE tdt ADD COLUMN b integer DEFAULT dep4() + 1",
      "INSERT INTO tdt DEFAULT VALUES", "SELECT a, b FROM tdt", "DROP TABLE tdt", "DROP FUNCTION dep4"};
   EXPECT_EQ(answerOf(nordad->connectionInfo(), temporary), answerOf(postgres->connectionInfo(), temporary));
   // CASCADE takes the defaults that call the function, of every table, and keeps the tables with their rows and
   // their other defaults; a default that calls another function keeps it.
   expectSameAnswers({
      "CREATE FUNCTION dep3() RETURNS integer IMMUTABLE AS $$ SELECT 3 $$ LANGUAGE sql",
      "CREATE FUNCTION dep5() RETURNS integer IMMUTABLE AS $$ SELECT 5 $$ LANGUAGE sql",
      "CREATE TABLE dt3 (a integer DEFAULT dep3(), b integer DEFAULT 2, c integer DEFAULT dep3() + dep5(), d integer DEFAULT dep5())",
      "CREATE TABLE dt4 (k integer, a integer DEFAULT dep3() * 10)",
      "INSERT INTO dt3 (b) VALUES (1)",
      "INSERT INTO dt4 (k) VALUES (1)",
      "CREATE VIEW dv3 AS SELECT dep3() AS r",
      "DROP FUNCTION dep3 CASCADE",
      "INSERT INTO dt3 (b) VALUES (10)",
      "INSERT INTO dt3 DEFAULT VALUES",
      "INSERT INTO dt4 (k) VALUES (2)",
      "SELECT a, b, c, d FROM dt3 ORDER BY b",
      "SELECT k, a FROM dt4 ORDER BY k",
      "SELECT count(*) FROM pg_class WHERE relname = 'dv3'",
      "DROP FUNCTION dep5",
      "DROP FUNCTION dep5 CASCADE",
      "INSERT INTO dt3 (b) VALUES (20)",
      "SELECT a, b, c, d FROM dt3 ORDER BY b",
      "DROP TABLE dt3",
      "DROP TABLE dt4",
   });
   // The same for the functions of a dropped schema.
   expectSameAnswers({
      "CREATE SCHEMA dfs",
      "CREATE FUNCTION dfs.g() RETURNS integer IMMUTABLE AS $$ SELECT 8 $$ LANGUAGE sql",
      "CREATE FUNCTION dfs.h() RETURNS integer IMMUTABLE AS $$ SELECT 9 $$ LANGUAGE sql",
      "CREATE TABLE dft (a integer DEFAULT dfs.g(), b integer, c integer DEFAULT dfs.h() + 1, d integer DEFAULT 4)",
      "CREATE TABLE dfs.inner_table (a integer DEFAULT dfs.g())",
      "CREATE VIEW dfv AS SELECT a, b FROM dft",
      "INSERT INTO dft (b) VALUES (1)",
      "DROP SCHEMA dfs",
      "DROP SCHEMA dfs CASCADE",
      "INSERT INTO dft (b) VALUES (2)",
      "SELECT a, b, c, d FROM dft ORDER BY b",
      "SELECT a, b FROM dfv ORDER BY b",
      "SELECT count(*) FROM pg_namespace WHERE nspname = 'dfs'",
      "DROP VIEW dfv",
      "DROP TABLE dft",
   });
}

// A temporary table records no dependency outside its own catalog, yet a function of the database that its defaults
// call is kept all the same: a DROP is refused naming each such default, and CASCADE takes them (also through DROP
// SCHEMA) while the tables keep their rows and their other defaults. A refusal names what of a table or view uses
// the function.
TEST_F(FunctionQueries, TemporaryTablesKeepTheFunctionsTheirDefaultsCall) {
   const std::vector<std::string> statements = {
      "CREATE FUNCTION tdf() RETURNS integer IMMUTABLE AS $$ SELECT 4 $$ LANGUAGE sql",
      "CREATE TEMP TABLE tdt (a integer DEFAULT tdf(), b integer, c integer DEFAULT tdf() + 1, d integer DEFAULT 9)",
      "CREATE TEMP TABLE tdu (a integer DEFAULT tdf())",
      "INSERT INTO tdt (b) VALUES (1)",
      "DROP FUNCTION tdf",
      "DROP FUNCTION tdf RESTRICT",
      "INSERT INTO tdt (b) VALUES (2)",
      "DROP FUNCTION tdf CASCADE",
      "INSERT INTO tdt (b) VALUES (3)",
      "INSERT INTO tdu DEFAULT VALUES",
      "SELECT a, b, c, d FROM tdt ORDER BY b",
      "SELECT a FROM tdu",
      "CREATE SCHEMA tds",
      "CREATE FUNCTION tds.g() RETURNS integer IMMUTABLE AS $$ SELECT 8 $$ LANGUAGE sql",
      "CREATE TEMP TABLE tdv (a integer DEFAULT tds.g(), b integer)",
      "DROP SCHEMA tds CASCADE",
      "INSERT INTO tdv (b) VALUES (1)",
      "SELECT a, b FROM tdv",
      // A function of the session's own catalog is a recorded dependency, taken the same way.
      "CREATE FUNCTION pg_temp.own() RETURNS integer IMMUTABLE AS $$ SELECT 5 $$ LANGUAGE sql",
      "CREATE TEMP TABLE tdw (a integer DEFAULT pg_temp.own(), b integer)",
      "DROP FUNCTION pg_temp.own CASCADE",
      "INSERT INTO tdw (b) VALUES (1)",
      "SELECT a, b FROM tdw",
      // Tables of the database: each default named, and a view by the function it calls.
      "CREATE FUNCTION tdp() RETURNS integer IMMUTABLE AS $$ SELECT 6 $$ LANGUAGE sql",
      "CREATE TABLE tdpt (a integer DEFAULT tdp(), b integer DEFAULT tdp() * 2)",
      "DROP FUNCTION tdp",
      "CREATE VIEW tdpv AS SELECT tdp() AS x, a FROM tdpt",
      "DROP FUNCTION tdp",
      "CREATE SCHEMA tdq",
      "CREATE FUNCTION tdq.h() RETURNS integer IMMUTABLE AS $$ SELECT 7 $$ LANGUAGE sql",
      "CREATE TABLE tdqt (a integer DEFAULT tdq.h())",
      "DROP SCHEMA tdq",
      "DROP VIEW tdpv",
      "DROP TABLE tdpt",
      "DROP FUNCTION tdp",
      "DROP TABLE tdqt",
      "DROP SCHEMA tdq CASCADE",
   };
   EXPECT_EQ(answersWithDetailsOf(nordad->connectionInfo(), statements), answersWithDetailsOf(postgres->connectionInfo(), statements));
   // Refused for both kinds at once, the drop names every dependant (in an order of its own, PostgreSQL's is that of
   // creation).
   const std::vector<std::string> mixed = {"CREATE FUNCTION tdm() RETURNS integer IMMUTABLE AS $$ SELECT 1 $$ LANGUAGE sql",
      "CREATE TABLE tdmp (a integer DEFAULT tdm())", "CREATE TEMP TABLE tdmt (a integer DEFAULT tdm())", "DROP FUNCTION tdm",
      "DROP TABLE tdmp", "DROP FUNCTION tdm CASCADE"};
   const std::vector<std::string> answers = answersWithDetailsOf(nordad->connectionInfo(), mixed);
   ASSERT_EQ(answers.size(), mixed.size());
   EXPECT_EQ(answers[3], "ERROR 2BP01: default value for column a of table tdmp depends on function tdm()\n"
                         "default value for column a of table tdmt depends on function tdm()");
   EXPECT_EQ(answers[5], "");
}

TEST_F(FunctionQueries, ViewsAndPreparedStatementsCallFunctionsAsPostgres) {
   expectSameAnswers({
      "CREATE FUNCTION vf(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 100 $$ LANGUAGE sql",
      "CREATE VIEW fv AS SELECT a, vf(a) AS scaled FROM t",
      "SELECT * FROM fv ORDER BY a",
      "DROP FUNCTION vf",
      "CREATE OR REPLACE FUNCTION vf(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 1000 $$ LANGUAGE sql",
      "SELECT * FROM fv ORDER BY a",
      "DROP VIEW fv",
      "DROP FUNCTION vf",
      "PREPARE pf(integer) AS SELECT add1($1), greet('p')",
   });
   const std::vector<std::string> prepared = {"PREPARE pf(integer) AS SELECT add1($1), twice($1)", "EXECUTE pf(5)", "EXECUTE pf(NULL)"};
   EXPECT_EQ(answerOf(nordad->connectionInfo(), prepared), answerOf(postgres->connectionInfo(), prepared));
}

TEST_F(FunctionQueries, BodiesOutsideTheSqlFormAreRefused) {
   // The body is one SELECT of an expression; PostgreSQL runs more, nordad refuses it with 0A000. Where
   // the states differ from PostgreSQL's: an unknown language is 42602 (42704 there), an unknown
   // name the analysis's 42601 (42703), OUT parameters 0A000 and a missing function 42601 (42883).
   expectAnswers({
      {"CREATE FUNCTION b1() RETURNS integer AS $$ SELECT 1 $$ LANGUAGE nosuchlanguage", "ERROR 42602"},
      {"CREATE FUNCTION b1() RETURNS integer AS $$ SELECT 1 $$ LANGUAGE 'SQL'", "ERROR 42602"},
      {"CREATE FUNCTION b1() RETURNS integer IMMUTABLE AS $$ SELECT nosuchcolumn $$ LANGUAGE sql", "ERROR 42601"},
      {"CREATE FUNCTION b1(OUT x integer) AS $$ SELECT 1 $$ LANGUAGE sql", "ERROR 0A000"},
      {"CREATE FUNCTION b1() RETURNS integer IMMUTABLE AS $$ SELECT 1 $$ LANGUAGE sql WINDOW", "ERROR 0A000"},
      {"CREATE FUNCTION b1() RETURNS integer SECURITY INVOKER AS $$ SELECT 1 $$ LANGUAGE sql", "ERROR 0A000"},
      {"DROP FUNCTION nosuch", "ERROR 42601"},
      {"CREATE FUNCTION b1() AS $$ SELECT 1 $$ LANGUAGE sql", "ERROR 0A000"},
      {"CREATE FUNCTION b1() RETURNS TABLE (x integer) AS $$ SELECT 1 $$ LANGUAGE sql", "ERROR 0A000"},
      {"CREATE FUNCTION b1() RETURNS integer IMMUTABLE AS $$ SELECT 1 $$ LANGUAGE sql WITH (isStrict)", "ERROR 0A000"},
      {"CREATE FUNCTION b1() RETURNS integer IMMUTABLE AS $$ SELECT a FROM t $$ LANGUAGE sql", "ERROR 0A000"},
      {"CREATE FUNCTION b1() RETURNS integer IMMUTABLE AS $$ SELECT 1; SELECT 2 $$ LANGUAGE sql", "ERROR 42601"},
      {"CREATE FUNCTION b1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT $2 $$ LANGUAGE sql", "ERROR 42P13"},
      {"CREATE FUNCTION b1(x integer) RETURNS date IMMUTABLE AS $$ SELECT x $$ LANGUAGE sql", "ERROR 42601"},
      {"CREATE FUNCTION b1() RETURNS integer IMMUTABLE AS 'SELECT 1', 'SELECT 2' LANGUAGE sql", "ERROR 42P13"},
      {"CREATE FUNCTION b1() RETURNS integer AS $$ SELECT 1 $$ LANGUAGE norda_c", "ERROR 42501"},
      {"SELECT b1()", "ERROR 42883"},
   });
}

TEST_F(FunctionQueries, ScriptFunctionsAreCheckedWhenCreated) {
   // The script language is nordad's own. A script that returns one expression is inlined at its calls;
   // the others run their compiled code.
   expectAnswers({
      {"CREATE FUNCTION s1(x integer) RETURNS integer IMMUTABLE AS $$ return x * 3; $$ LANGUAGE nordascript", ""},
      {"SELECT s1(2), s1(a) FROM t ORDER BY a", "6|3\n6|6\n6|9\n6|12\n"},
      {"CREATE FUNCTION s2(n integer) RETURNS integer IMMUTABLE AS $$ var i int = 0; while (i < n) { i = i + 1; } return i; $$ LANGUAGE nordascript",
         ""},
      {"SELECT s2(3)", "3\n"},
      {"CREATE FUNCTION s3(n integer) RETURNS integer IMMUTABLE AS $$ var i int = 0; while (i < n) { i = i + 1; } $$ LANGUAGE nordascript",
         "ERROR 42P13"},
      {"CREATE FUNCTION s3(n integer) RETURNS integer IMMUTABLE AS $$ break; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION s3(n integer) RETURNS integer IMMUTABLE AS $$ return m; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION s3(n integer) RETURNS integer IMMUTABLE AS $$ return n $$ LANGUAGE nordascript", "ERROR 42601"},
      {"DROP FUNCTION s1", ""},
      {"DROP FUNCTION s2", ""},
   });
}

TEST_F(FunctionQueries, FunctionsCallingEachOtherWithoutEndFailWhenCalled) {
   // A definition that closes a circle through other functions is taken; a call that goes round it
   // without end fails with 54001, and the circle opened again answers.
   expectSameAnswers({
      "CREATE FUNCTION ring1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x $$ LANGUAGE sql",
      "CREATE FUNCTION ring2(x integer) RETURNS integer IMMUTABLE AS $$ SELECT ring1(x) + 1 $$ LANGUAGE sql",
      "CREATE FUNCTION ring3(x integer) RETURNS integer IMMUTABLE AS $$ SELECT ring2(x) + 1 $$ LANGUAGE sql",
      "SELECT ring3(1)",
      "CREATE OR REPLACE FUNCTION ring1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT ring3(x) $$ LANGUAGE sql",
      "SELECT ring3(1)",
      "SELECT ring1(1)",
      "SELECT ring2(a) FROM t",
      "CREATE OR REPLACE FUNCTION ring1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT ring1(x) $$ LANGUAGE sql",
      "SELECT ring3(1)",
      "SELECT ring1(1)",
      "CREATE OR REPLACE FUNCTION ring1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT ring3(x) $$ LANGUAGE sql",
      "CREATE OR REPLACE FUNCTION ring1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x $$ LANGUAGE sql",
      "SELECT ring3(1), ring2(5), ring1(7)",
      "DROP FUNCTION ring3",
      "DROP FUNCTION ring2",
      "DROP FUNCTION ring1",
   });
}

TEST_F(FunctionQueries, TemporaryFunctionsLiveInTheirSession) {
   const std::vector<std::string> session = {
      "CREATE FUNCTION pg_temp.tmp1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x + 1 $$ LANGUAGE sql",
      "SELECT pg_temp.tmp1(41)",
      "SELECT pg_temp.tmp1(a) FROM t ORDER BY a",
      "DROP FUNCTION pg_temp.tmp1",
   };
   EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session));
   // Another session has none; PostgreSQL has no temporary schema there yet (3F000).
   expectAnswers({{"SELECT pg_temp.tmp1(1)", "ERROR 42883"}});
}

// regproc names a user function as it reads it: unqualified where the search path finds it, else with its schema,
// also through its identifier.
TEST_F(FunctionQueries, RegprocNamesUserFunctions) {
   const std::vector<std::string> session = {
      "CREATE SCHEMA fns",
      "CREATE FUNCTION fns.add1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x + 2 $$ LANGUAGE sql",
      "CREATE FUNCTION fns.only_here(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x $$ LANGUAGE sql",
      "SELECT 'add1'::regproc, 'add1'::regproc::text, 'fns.add1'::regproc, 'fns.add1'::regproc::oid::regproc, 'fns.only_here'::regproc",
      "SELECT 'fns.add1'::regproc = 'add1'::regproc, 'greet'::regproc::oid::regproc::text",
      "SET search_path = fns, public",
      "SELECT 'add1'::regproc::oid = 'fns.add1'::regproc::oid, 'public.add1'::regproc, 'only_here'::regproc",
      "RESET search_path",
      "DROP FUNCTION fns.add1(integer)",
      "DROP FUNCTION fns.only_here(integer)",
      "DROP SCHEMA fns",
   };
   EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session));
}

TEST_F(FunctionQueries, AFunctionThatIsUsedKeepsItsSignature) {
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection, {"CREATE FUNCTION used(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x $$ LANGUAGE sql",
                                   "CREATE FUNCTION user1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT used(x) + 1 $$ LANGUAGE sql"}),
      "");
   EXPECT_EQ(answerOf(connection, {"DROP FUNCTION used"}), "ERROR 2BP01");
   EXPECT_EQ(answerOf(connection, {"CREATE OR REPLACE FUNCTION used(x bigint) RETURNS integer IMMUTABLE AS $$ SELECT 1 $$ LANGUAGE sql"}),
      "ERROR 2BP01");
   EXPECT_EQ(answerOf(connection, {"SELECT user1(1)"}), "2\n");
   EXPECT_EQ(answerOf(connection, {"DROP FUNCTION user1", "DROP FUNCTION used", "SELECT 1"}), "1\n");
}

// A volatile function (the default) runs wherever PostgreSQL runs it: over a table's rows, in WHERE, GROUP BY,
// DISTINCT, subqueries, WITH, set operations, INSERT, UPDATE, DELETE and column defaults, and as a table function
// in FROM; a plan that calls one runs on one thread, as the function may write.
TEST_F(FunctionQueries, VolatileFunctionsRunWhereverPostgresRunsThem) {
   expectSameAnswers({
      "CREATE FUNCTION vol(x integer) RETURNS integer AS $$ SELECT x + 1 $$ LANGUAGE sql",
      "CREATE FUNCTION stab(x integer) RETURNS integer STABLE AS $$ SELECT x + 1 $$ LANGUAGE sql",
      "CREATE TABLE vt (a integer, b integer)",
      "INSERT INTO vt SELECT g, g % 3 FROM generate_series(1, 20) g",
      "SELECT vol(1), vol(2) + 1",
      "SELECT vol(a), stab(a) FROM t ORDER BY a",
      "SELECT a FROM t WHERE vol(a) > 2 ORDER BY a",
      "SELECT vol(b), count(*) FROM vt GROUP BY vol(b) ORDER BY 1",
      "SELECT DISTINCT vol(b) FROM vt ORDER BY 1",
      "SELECT (SELECT vol(1)), a FROM t ORDER BY a",
      "SELECT 1 WHERE EXISTS (SELECT vol(1))",
      "WITH w AS (SELECT vol(a) AS v FROM t) SELECT sum(v) FROM w",
      "SELECT vol(1) UNION ALL SELECT vol(a) FROM t ORDER BY 1",
      "INSERT INTO vt VALUES (vol(100), 0)",
      "INSERT INTO vt SELECT vol(a), 1 FROM t",
      "UPDATE vt SET b = vol(b) WHERE a > 10",
      "DELETE FROM vt WHERE vol(a) = 3",
      "SELECT count(*), sum(a), sum(b) FROM vt",
      "CREATE TABLE vd (a integer DEFAULT vol(1), k integer)",
      "INSERT INTO vd (k) SELECT a FROM t",
      "SELECT a, k FROM vd ORDER BY k",
      "DROP TABLE vd",
      "DROP TABLE vt",
   });
   expectAnswers({
      {"CREATE FUNCTION voltab(n integer) RETURNS TABLE (v integer) AS $$ yield select n; yield select n + 1; $$ LANGUAGE nordascript",
         ""},
      {"CREATE FUNCTION stabtab(n integer) RETURNS TABLE (v integer) STABLE AS $$ yield select n; $$ LANGUAGE nordascript", ""},
      {"SELECT voltab(5)", "5\n6\n"},
      {"SELECT * FROM voltab(1)", "1\n2\n"},
      {"SELECT a, voltab(a) FROM t ORDER BY 1, 2", "1|1\n1|2\n2|2\n2|3\n3|3\n3|4\n4|4\n4|5\n"},
      {"SELECT stab(a), stabtab(a) FROM t ORDER BY a", "2|1\n3|2\n4|3\n5|4\n"},
      {"SELECT * FROM stabtab(7)", "7\n"},
   });
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SELECT count(*), sum(a) FROM t"}), "4|10\n");
   expectSameAnswers({"DROP FUNCTION vol", "DROP FUNCTION stab"});
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"DROP FUNCTION voltab", "DROP FUNCTION stabtab"}), "");
}

// A function that writes, called for 200000 rows of one statement, writes each row once from one thread: over the
// rows, in WHERE, alone and from a script's loop.
TEST_F(FunctionQueries, AWritingFunctionRunsOnceAtATime) {
   const std::string connection = nordad->connectionInfo();
   ASSERT_EQ(answerOf(connection,
                {"CREATE TABLE many AS SELECT g AS a FROM generate_series(1, 200000) g", "CREATE TABLE written (x integer)",
                 "CREATE FUNCTION note(v integer) RETURNS integer AS $$ insert into written values (v); return v; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION note_each(k integer) RETURNS integer AS $$ var n int = 0; "
                 "select a from many where a <= k order by a { n = n + note(a); } return n; $$ LANGUAGE nordascript"}),
      "");
   EXPECT_EQ(answerOf(connection, {"SELECT count(note(a)), sum(note(a) - a) FROM many"}), "200000|0\n");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*), count(DISTINCT x), min(x), max(x) FROM written"}), "400000|200000|1|200000\n");
   EXPECT_EQ(answerOf(connection, {"SELECT a FROM many WHERE note(a) < 0"}), "");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM written"}), "600000\n");
   EXPECT_EQ(answerOf(connection, {"DELETE FROM written", "SELECT note(7)", "SELECT note_each(3)", "SELECT x FROM written ORDER BY x"}),
      "7\n6\n1\n2\n3\n7\n");
   EXPECT_EQ(answerOf(connection, {"DROP FUNCTION note_each", "DROP FUNCTION note", "DROP TABLE written", "DROP TABLE many"}), "");
}

TEST(FunctionGates, AServerWithDefaultSettingsRefusesFunctions) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE FUNCTION f() RETURNS integer AS $$ SELECT 1 $$ LANGUAGE sql"}), "ERROR 0A000");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE FUNCTION pg_temp.f() RETURNS integer AS $$ SELECT 1 $$ LANGUAGE sql"}),
      "ERROR 0A000");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT f()"}), "ERROR 42883");
}

TEST(FunctionGates, TemporaryFunctionsNeedOnlyTheCreationGate) {
   ServedNordad nordad({"--allow-experimental", "--experimental-udf-creation=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE FUNCTION f() RETURNS integer AS $$ SELECT 1 $$ LANGUAGE sql"}), "ERROR 0A000");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE FUNCTION pg_temp.f(x integer) RETURNS integer AS $$ SELECT x + 1 $$ LANGUAGE sql",
                                                "SELECT pg_temp.f(41)"}),
      "42\n");
}

TEST(FunctionDurability, FunctionsSurviveARestartAndAKill) {
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE FUNCTION kept(x integer) RETURNS integer AS $$ SELECT x * 3 $$ LANGUAGE sql",
                                                  "CREATE FUNCTION caller(x integer) RETURNS integer AS $$ SELECT kept(x) + 1 $$ LANGUAGE sql"}),
         "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, functionSettings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT kept(2), caller(2)"}), "6|7\n") << second.output();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"CREATE OR REPLACE FUNCTION kept(x integer) RETURNS integer AS $$ SELECT x * 4 $$ LANGUAGE sql"}),
         "");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT kept(2), caller(2)"}), "8|9\n");
   }
   ServedNordad third(directory.path, functionSettings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT kept(2), caller(2)"}), "8|9\n") << third.output();
}

}
}
