// Script functions run as generated code over psql on nordad: loops with local variables, branches,
// break and continue, string variables, throw, rollback, strict and NOT NULL results, functions calling
// functions and themselves, call statements, debug_sleep and debug_print, the trace lines of the generated
// code, the stack check that ends a call
// without end, cancellation of long calls, and compiled functions after a restart. The script language is
// nordad's own, so its answers are checked against values worked out by hand; the SQL functions that call
// themselves, and SQL functions run as compiled code, are compared with PostgreSQL 15. Functions called for the
// rows of a query are IMMUTABLE or STABLE: a volatile one runs only as a single SELECT f(args).
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> functionSettings = {"--allow-experimental", "--experimental-udf-creation=true",
   "--experimental-persisted-udf-creation=true"};

struct ScriptFunctionQueries : SharedDifferentialServers<ScriptFunctionQueries> {
   static inline const std::vector<std::string> serverArguments = functionSettings;
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, s text)",
      "INSERT INTO t VALUES (1, 'x'), (2, 'yz'), (3, NULL), (NULL, 'w')",
   };
};

TEST_F(ScriptFunctionQueries, LoopsBranchesAndVariablesGiveTheirResults) {
   expectAnswers({
      {"CREATE FUNCTION sum_to(n integer) RETURNS integer IMMUTABLE AS $$ var s int = 0; var i int = 1; while (i <= n) { s = s + i; i = i + 1; } "
       "return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT sum_to(10), sum_to(0), sum_to(-3)", "55|0|0\n"},
      {"SELECT a, sum_to(a) FROM t ORDER BY a", "1|1\n2|3\n3|6\n|0\n"},
      {"SELECT sum(sum_to(a)) FROM t", "10\n"},
      // The step runs after the body and before every test but the first.
      {"CREATE FUNCTION squares(n integer) RETURNS bigint AS $$ var s bigint = 0; for (var i int = 1; i <= n; i = i + 1) { s = s + i * i; } "
       "return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT squares(3), squares(0)", "14|0\n"},
      // The body of a do-while loop runs once even when its condition never holds.
      {"CREATE FUNCTION runs(n integer) RETURNS integer AS $$ var c int = 0; do { c = c + 1; } while (c < n); return c; $$ LANGUAGE nordascript",
         ""},
      {"SELECT runs(0), runs(4)", "1|4\n"},
      // continue goes on with the post-condition, break leaves without it.
      {"CREATE FUNCTION skips(n integer) RETURNS integer AS $$ var c int = 0; var s int = 0; do { c = c + 1; if (c < 3) { continue; } "
       "if (c > 6) { break; } s = s + c; } while (c < n); return s * 100 + c; $$ LANGUAGE nordascript",
         ""},
      {"SELECT skips(1), skips(5), skips(20)", "1|1205|1807\n"},
      // Odd numbers up to n: continue skips the even ones, break leaves the loop without condition.
      {"CREATE FUNCTION odds(n integer) RETURNS integer AS $$ var i int = 0; var s int = 0; while (true) { i = i + 1; "
       "if (i > n) { break; } if (i % 2 = 0) { continue; } s = s + i; } return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT odds(10), odds(1), odds(0)", "25|1|0\n"},
      // A NULL condition counts as false.
      {"CREATE FUNCTION sign_of(x integer) RETURNS text AS $$ if (x > 0) { return 'plus'; } else if (x < 0) { return 'minus'; } "
       "return 'zero or null'; $$ LANGUAGE nordascript",
         ""},
      {"SELECT sign_of(5), sign_of(-5), sign_of(0), sign_of(NULL)", "plus|minus|zero or null|zero or null\n"},
      // A variable declared without a value is NULL.
      {"CREATE FUNCTION unset(x integer) RETURNS integer AS $$ var y int; if (x > 0) { y = x; } return y; $$ LANGUAGE nordascript", ""},
      {"SELECT unset(3), unset(-3) IS NULL", "3|t\n"},
      {"SELECT squares(2147483647)", "ERROR 22003"},
   });
}

TEST_F(ScriptFunctionQueries, StringVariablesAndParametersAreTheFunctionsOwn) {
   expectAnswers({
      // Appending in a loop; assigning the parameters changes the call's copies only.
      {"CREATE FUNCTION rep(s text, n integer) RETURNS text IMMUTABLE AS $$ var r text = ''; while (n > 0) { r = r || s; n = n - 1; } "
       "s = '!'; return r || s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT a, rep(s, a), s FROM t ORDER BY a", "1|x!|x\n2|yzyz!|yz\n3||\n|!|w\n"},
      {"SELECT rep('abcdefghijklmnop', 3)", "abcdefghijklmnopabcdefghijklmnopabcdefghijklmnop!\n"},
      // Appending a NULL makes the variable NULL.
      {"CREATE FUNCTION glue(a text, b text) RETURNS text AS $$ var r text = 'start'; r = r || a; r = r || b; return r; $$ LANGUAGE nordascript",
         ""},
      {"SELECT glue('-', '+'), glue(NULL, '+') IS NULL", "start-+|t\n"},
   });
}

TEST_F(ScriptFunctionQueries, ErrorsOfTheBodyReachTheCaller) {
   expectAnswers({
      {"CREATE FUNCTION fails(x integer) RETURNS integer IMMUTABLE AS $$ if (x > 1) { throw '22012'('too big'); } return x; $$ LANGUAGE nordascript",
         ""},
      {"SELECT fails(1)", "1\n"},
      {"SELECT fails(2)", "ERROR 22012"},
      {"SELECT a, fails(a) FROM t ORDER BY a", "ERROR 22012"},
      {"CREATE FUNCTION fails_null(m text) RETURNS integer AS $$ throw 'P0001'(m); $$ LANGUAGE nordascript", ""},
      {"SELECT fails_null(NULL)", "ERROR P0001"},
      // A NULL for a result declared NOT NULL.
      {"CREATE FUNCTION never_null(x integer) RETURNS integer NOT NULL AS $$ return x; $$ LANGUAGE nordascript", ""},
      {"SELECT never_null(4)", "4\n"},
      {"SELECT never_null(NULL)", "ERROR 23502"},
      {"SELECT 1", "1\n"},
   });
}

// The state, message, detail and hint a throw statement raises reach the client: the message as the body made it,
// "No error message provided" for a NULL one, no detail and no hint.
void expectThrownErrors(const ServedNordad& server) {
   ASSERT_EQ(answerOf(server.connectionInfo(), {"CREATE FUNCTION raises(x integer, m text) RETURNS integer IMMUTABLE AS $$ "
                                                "if (x > 1) { throw 'P0001'(m); } if (x > 0) { throw '22012'('too ' || m); } return x; $$ "
                                                "LANGUAGE nordascript"}),
      "");
   struct Case {
      const char* query;
      const char* state;
      const char* message;
   };
   const Case cases[] = {
      {"SELECT raises(1, 'big')", "22012", "too big"},
      {"SELECT raises(2, 'a message longer than the twelve bytes kept inline')", "P0001", "a message longer than the twelve bytes kept inline"},
      {"SELECT raises(2, NULL)", "P0001", "No error message provided"},
      // A NULL message whose concatenation is NULL as well; the first row that raises ends the statement.
      {"SELECT raises(1, NULL)", "22012", "No error message provided"},
      {"SELECT a, raises(a, s) FROM t WHERE a = 2", "P0001", "yz"},
   };
   PgConnection connection(server.connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   for (const Case& c : cases) {
      SCOPED_TRACE(c.query);
      PgResult result(PQexec(connection.connection, c.query));
      EXPECT_EQ(result.status(), PGRES_FATAL_ERROR);
      EXPECT_EQ(result.sqlstate(), c.state);
      EXPECT_EQ(result.message(), c.message);
      EXPECT_EQ(PQresultErrorField(result.result, PG_DIAG_MESSAGE_DETAIL), nullptr);
      EXPECT_EQ(PQresultErrorField(result.result, PG_DIAG_MESSAGE_HINT), nullptr);
   }
   PgResult after(PQexec(connection.connection, "SELECT raises(0, NULL)"));
   ASSERT_EQ(after.status(), PGRES_TUPLES_OK);
   EXPECT_EQ(std::string(PQgetvalue(after.result, 0, 0)), "0");
}

TEST_F(ScriptFunctionQueries, ThrownErrorsCarryTheirStateAndMessage) { expectThrownErrors(*nordad); }

// The same raises from machine code, which the server compiles from the first call.
struct MachineCodeScriptFunctionQueries : SharedDifferentialServers<MachineCodeScriptFunctionQueries> {
   static inline const std::vector<std::string> serverArguments = [] {
      std::vector<std::string> arguments = functionSettings;
      arguments.push_back("--initial-compilation-mode=o");
      return arguments;
   }();
   static inline const std::vector<std::string> schema = ScriptFunctionQueries::schema;
};

TEST_F(MachineCodeScriptFunctionQueries, ThrownErrorsCarryTheirStateAndMessage) { expectThrownErrors(*nordad); }

// A condition reads a variable as the statements before it left it, also where an earlier condition read the same
// variable before an assignment: in the loop head, in the branch of an if, after a string assignment.
void expectConditionsReadAssignedValues(const ServedNordad& server) {
   const std::pair<const char*, const char*> cases[] = {
      {"CREATE FUNCTION upto(n integer) RETURNS text AS $$ var s text = ''; var i int = 0; while (i < n) { s = s || 'ab'; i = i + 1; "
       "if (i > 5) { return s; } } return 'none'; $$ LANGUAGE nordascript",
         ""},
      {"SELECT upto(9), upto(6), upto(5)", "abababababab|abababababab|none\n"},
      {"CREATE FUNCTION beyond(n integer) RETURNS integer AS $$ var i int = 0; var k int = 0; while (i < n) { i = i + 1; "
       "if (i > 5) { k = k + 1; } } return k; $$ LANGUAGE nordascript",
         ""},
      {"SELECT beyond(7), beyond(6), beyond(5)", "2|1|0\n"},
      {"CREATE FUNCTION reset_once(n integer) RETURNS integer AS $$ var x int = n; if (x > 5) { x = 0; if (x > 5) { return 1; } "
       "return 2; } return 3; $$ LANGUAGE nordascript",
         ""},
      {"SELECT reset_once(9), reset_once(1)", "2|3\n"},
   };
   for (const auto& [statement, answer] : cases) EXPECT_EQ(answerOf(server.connectionInfo(), {statement}), answer) << statement;
}

TEST_F(ScriptFunctionQueries, AConditionReadsTheVariablesAsTheStatementsBeforeItLeftThem) { expectConditionsReadAssignedValues(*nordad); }

TEST_F(MachineCodeScriptFunctionQueries, AConditionReadsTheVariablesAsTheStatementsBeforeItLeftThem) {
   expectConditionsReadAssignedValues(*nordad);
}

TEST_F(ScriptFunctionQueries, StrictFunctionsAreNotCalledWithNull) {
   expectAnswers({
      {"CREATE FUNCTION halves(n integer) RETURNS integer IMMUTABLE STRICT AS $$ var c int = 0; while (n > 1) { n = n / 2; c = c + 1; } return c; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT a, halves(a * 8) FROM t ORDER BY a", "1|3\n2|4\n3|4\n|\n"},
      {"SELECT halves(NULL) IS NULL", "t\n"},
   });
}

TEST_F(ScriptFunctionQueries, ARollbackEndsTheStatementAndUndoesTheTransaction) {
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection, {"CREATE TABLE kept (a integer)",
                                   "CREATE FUNCTION undo(x integer) RETURNS integer AS $$ if (x > 0) { rollback; } return x; $$ LANGUAGE nordascript"}),
      "");
   EXPECT_EQ(answerOf(connection, {"SELECT undo(0)"}), "0\n");
   EXPECT_EQ(answerOf(connection, {"BEGIN", "INSERT INTO kept VALUES (1)", "SELECT undo(1)", "COMMIT"}), "ERROR 40000");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM kept"}), "0\n");
   EXPECT_EQ(answerOf(connection, {"DROP FUNCTION undo", "DROP TABLE kept"}), "");
}

TEST_F(ScriptFunctionQueries, FunctionsCallFunctionsAndThemselves) {
   expectAnswers({
      {"CREATE FUNCTION step2(x integer) RETURNS integer IMMUTABLE AS $$ var r int = 0; while (r < x) { r = r + 2; } return r; $$ "
       "LANGUAGE nordascript",
         ""},
      {"CREATE FUNCTION twice_up(x integer) RETURNS integer IMMUTABLE AS $$ var a int = step2(x); return a + step2(1); $$ LANGUAGE nordascript", ""},
      {"SELECT twice_up(5), twice_up(4)", "8|6\n"},
      // A function calls itself once it replaces a first version of itself.
      {"CREATE FUNCTION depth(n integer) RETURNS integer IMMUTABLE AS $$ return 0; $$ LANGUAGE nordascript", ""},
      {"CREATE OR REPLACE FUNCTION depth(n integer) RETURNS integer IMMUTABLE AS $$ if (n <= 0) { return 0; } return depth(n - 1) + 1; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT depth(5), depth(200)", "5|200\n"},
      {"SELECT a, depth(a) FROM t WHERE a IS NOT NULL ORDER BY a", "1|1\n2|2\n3|3\n"},
      // Without end, the stack check stops it and the server goes on answering.
      {"CREATE FUNCTION endless(n integer) RETURNS integer AS $$ return n; $$ LANGUAGE nordascript", ""},
      {"CREATE OR REPLACE FUNCTION endless(n integer) RETURNS integer AS $$ return endless(n + 1); $$ LANGUAGE nordascript", ""},
      {"SELECT endless(1)", "ERROR 54001"},
      {"SELECT depth(NULL)", "ERROR 54001"},
      {"SELECT depth(3)", "3\n"},
      {"DROP FUNCTION endless", ""},
   });
}

TEST_F(ScriptFunctionQueries, FunctionsCallingEachOtherAnswerAsPostgres) {
   // The circle closes when the first function is replaced by one that calls the second; a call that goes
   // round it without end fails with 54001 on both, and the servers go on answering.
   ASSERT_EQ(answerOf(postgres->connectionInfo(),
                {"CREATE FUNCTION is_odd(n integer) RETURNS boolean IMMUTABLE AS $$ BEGIN RETURN false; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION is_even(n integer) RETURNS boolean IMMUTABLE AS $$ BEGIN IF n = 0 THEN RETURN true; END IF; "
                 "RETURN is_odd(n - 1); END $$ LANGUAGE plpgsql",
                 "CREATE OR REPLACE FUNCTION is_odd(n integer) RETURNS boolean IMMUTABLE AS $$ BEGIN IF n = 0 THEN RETURN false; END IF; "
                 "RETURN is_even(n - 1); END $$ LANGUAGE plpgsql"}),
      "");
   ASSERT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE FUNCTION is_odd(n integer) RETURNS boolean IMMUTABLE AS $$ return false; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION is_even(n integer) RETURNS boolean IMMUTABLE AS $$ if (n = 0) { return true; } return is_odd(n - 1); $$ "
                 "LANGUAGE nordascript",
                 "CREATE OR REPLACE FUNCTION is_odd(n integer) RETURNS boolean IMMUTABLE AS $$ if (n = 0) { return false; } "
                 "return is_even(n - 1); $$ LANGUAGE nordascript"}),
      "");
   expectSameAnswers({
      "SELECT is_even(10), is_odd(10), is_even(7), is_odd(7), is_even(0), is_odd(0)",
      "SELECT a, is_even(a), is_odd(a) FROM t WHERE a IS NOT NULL ORDER BY a",
      "SELECT count(*) FROM generate_series(0, 300) g WHERE is_even(g)",
      "SELECT is_even(-1)",
      "SELECT is_odd(-2)",
      "SELECT is_even(500)",
      // A function outside the circle calls into it.
      "CREATE FUNCTION parity(n integer) RETURNS text AS $$ SELECT CASE WHEN is_even(n) THEN 'even' ELSE 'odd' END $$ LANGUAGE sql",
      "SELECT parity(3), parity(8)",
      // Opening the circle again.
      "CREATE OR REPLACE FUNCTION is_odd(n integer) RETURNS boolean IMMUTABLE AS $$ SELECT n % 2 = 1 $$ LANGUAGE sql",
      "SELECT is_even(-1), is_even(9), parity(4)",
      "DROP FUNCTION parity",
      "DROP FUNCTION is_even",
      "DROP FUNCTION is_odd",
   });
}

TEST_F(ScriptFunctionQueries, SqlFunctionsCallingThemselvesAnswerAsPostgres) {
   expectSameAnswers({
      "CREATE FUNCTION tri(n integer) RETURNS integer IMMUTABLE AS $$ SELECT n $$ LANGUAGE sql",
      "CREATE OR REPLACE FUNCTION tri(n integer) RETURNS integer IMMUTABLE AS $$ SELECT CASE WHEN n <= 0 THEN 0 ELSE n + tri(n - 1) END $$ "
      "LANGUAGE sql",
      "SELECT tri(4), tri(0)",
      "SELECT a, tri(a) FROM t ORDER BY a",
      "CREATE FUNCTION spin(n integer) RETURNS integer AS $$ SELECT n $$ LANGUAGE sql",
      "CREATE OR REPLACE FUNCTION spin(n integer) RETURNS integer AS $$ SELECT spin(n + 1) $$ LANGUAGE sql",
      "SELECT spin(1)",
      "SELECT tri(3)",
   });
}

TEST_F(ScriptFunctionQueries, CallStatementsRunTheirFunctions) {
   expectAnswers({
      {"CREATE FUNCTION check_positive(x integer) RETURNS integer AS $$ if (x < 0) { throw '22023'('negative'); } return x; $$ "
       "LANGUAGE nordascript",
         ""},
      {"CREATE FUNCTION checked_double(x integer) RETURNS integer AS $$ check_positive(x); return x * 2; $$ LANGUAGE nordascript", ""},
      {"SELECT checked_double(2), checked_double(0)", "4|0\n"},
      {"SELECT checked_double(-1)", "ERROR 22023"},
      {"CREATE FUNCTION bad(x integer) RETURNS integer AS $$ no_such_function(x); return x; $$ LANGUAGE nordascript", "ERROR 42883"},
      {"CREATE FUNCTION bad(x integer) RETURNS integer AS $$ debug_sleep(); return x; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad(x integer) RETURNS integer AS $$ debug_sleep(1, 2); return x; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad(x integer) RETURNS integer AS $$ debug_sleep(now()); return x; $$ LANGUAGE nordascript", "ERROR 42601"},
      // COPY from the client's stream belongs to the client's own statement; SELECT INTO would create a table.
      {"CREATE FUNCTION bad(x integer) RETURNS integer AS $$ COPY t FROM STDIN; return x; $$ LANGUAGE nordascript", "ERROR 0A000"},
      {"CREATE FUNCTION bad(x integer) RETURNS integer AS $$ var n bigint; SELECT count(*) INTO n FROM t; return x; $$ LANGUAGE nordascript",
         "ERROR 0A000"},
      {"CREATE FUNCTION nap(ms integer) RETURNS integer AS $$ debug_sleep(ms); return ms; $$ LANGUAGE nordascript", ""},
      {"SELECT nap(20), nap(0), nap(-5)", "20|0|-5\n"},
   });
}

TEST_F(ScriptFunctionQueries, DebugPrintWritesALineToTheServersStandardError) {
   expectAnswers({
      {"CREATE FUNCTION show(x integer) RETURNS integer AS $$ debug_print('shown by show', x, x + 1, NULL); return x; $$ LANGUAGE nordascript",
         ""},
      {"SELECT show(7)", "7\n"},
   });
   EXPECT_NE(nordad->output().find("shown by show 7 8 NULL\n"), std::string::npos) << nordad->output();
}

TEST_F(ScriptFunctionQueries, LongCallsEndWithTheirStatement) {
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection, {"CREATE FUNCTION sleepy(ms integer) RETURNS integer AS $$ debug_sleep(ms); return ms; $$ LANGUAGE nordascript",
                                   "CREATE FUNCTION spinning(x integer) RETURNS integer AS $$ var i bigint = 0; while (x > 0) { i = i + 1; } "
                                   "return x; $$ LANGUAGE nordascript"}),
      "");
   // A sleep and a loop without end are cancelled by the statement's timeout.
   EXPECT_EQ(answerOf(connection, {"SET statement_timeout = '300ms'", "SELECT sleepy(600000)"}), "ERROR 57014");
   EXPECT_EQ(answerOf(connection, {"SET statement_timeout = '300ms'", "SELECT spinning(1)"}), "ERROR 57014");
   EXPECT_EQ(answerOf(connection, {"SELECT spinning(0), sleepy(1)"}), "0|1\n");
}

// With inline_udf_expressions off every call of a SQL function runs its compiled code.
struct CompiledSqlFunctionQueries : SharedDifferentialServers<CompiledSqlFunctionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true", "--inline-udf-expressions=false"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b integer, s text)",
      "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, NULL, 'z'), (4, 40, NULL)",
      "CREATE FUNCTION add1(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x + 1 $$ LANGUAGE sql",
      "CREATE FUNCTION strictsum(x integer, y integer) RETURNS integer IMMUTABLE STRICT AS $$ SELECT coalesce(x, 100) + coalesce(y, 1000) $$ "
      "LANGUAGE sql",
      "CREATE FUNCTION lenient(x integer, y integer) RETURNS integer IMMUTABLE AS $$ SELECT coalesce(x, 100) + coalesce(y, 1000) $$ LANGUAGE sql",
      "CREATE FUNCTION scaled(x integer, factor integer DEFAULT 10, shift integer = 1) RETURNS integer IMMUTABLE AS $$ "
      "SELECT x * factor + shift $$ LANGUAGE sql",
      "CREATE FUNCTION greet(s text) RETURNS text IMMUTABLE AS $$ SELECT 'hello ' || s $$ LANGUAGE sql",
      "CREATE FUNCTION ratio(x integer, y integer) RETURNS double precision IMMUTABLE AS $$ SELECT x::double precision / y $$ LANGUAGE sql",
   };
};

TEST_F(CompiledSqlFunctionQueries, CallsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT add1(41), add1(NULL)",
      "SELECT a, add1(a), add1(add1(a)) FROM t ORDER BY a",
      "SELECT a, strictsum(a, b), lenient(a, b) FROM t ORDER BY a",
      "SELECT strictsum(NULL, 1), lenient(NULL, 1), strictsum(1, 2)",
      "SELECT scaled(2), scaled(2, 3), scaled(2, 3, 4), scaled(a, b) FROM t ORDER BY a",
      "SELECT greet(s), greet(greet(s)) FROM t ORDER BY a",
      "SELECT a FROM t WHERE add1(b) > 20 ORDER BY a",
      "SELECT sum(add1(a)), max(lenient(b, a)) FROM t",
      "SELECT add1(a) AS n, count(*) FROM t GROUP BY add1(a) ORDER BY n",
      "SELECT ratio(a, b) FROM t ORDER BY a",
      "SELECT ratio(1, 0)",
      "SELECT add1(2147483647)",
   });
}

TEST(ScriptFunctionDurability, CompiledFunctionsSurviveARestart) {
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE FUNCTION fib(n integer) RETURNS bigint AS $$ return n; $$ LANGUAGE nordascript",
                    "CREATE OR REPLACE FUNCTION fib(n integer) RETURNS bigint AS $$ if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); $$ "
                    "LANGUAGE nordascript",
                    "CREATE FUNCTION fib_loop(n integer) RETURNS bigint AS $$ var a bigint = 0; var b bigint = 1; var i int = 0; "
                    "while (i < n) { var c bigint = a + b; a = b; b = c; i = i + 1; } return a; $$ LANGUAGE nordascript"}),
         "");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"SELECT fib(15), fib_loop(15), fib_loop(90)"}), "610|610|2880067194370816120\n");
      first.kill();
   }
   ServedNordad second(directory.path, functionSettings);
   ASSERT_TRUE(second.ready()) << second.failure();
   EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT fib(15), fib_loop(15)"}), "610|610\n") << second.output();
}

TEST(ScriptFunctionDurability, FunctionsCallingEachOtherSurviveARestart) {
   ScratchDirectory directory;
   const std::vector<std::string> calls = {"SELECT down_a(7), down_b(6), down_a(-1) IS NULL"};
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE FUNCTION down_b(n integer) RETURNS integer AS $$ return n; $$ LANGUAGE nordascript",
                    "CREATE FUNCTION down_a(n integer) RETURNS integer AS $$ if (n <= 0) { return 0; } return down_b(n - 1) + 1; $$ "
                    "LANGUAGE nordascript",
                    "CREATE OR REPLACE FUNCTION down_b(n integer) RETURNS integer AS $$ if (n < 0) { return null; } if (n = 0) { return 100; } "
                    "return down_a(n - 1) + 10; $$ LANGUAGE nordascript"}),
         "");
      EXPECT_EQ(answerOf(first.connectionInfo(), calls), "134|133|f\n");
      // A clean stop saves the catalog, so the circle is compiled when it is read again.
      EXPECT_EQ(first.stop(SIGTERM, std::chrono::seconds(60)), 0) << first.output();
   }
   ServedNordad second(directory.path, functionSettings);
   ASSERT_TRUE(second.ready()) << second.failure();
   EXPECT_EQ(answerOf(second.connectionInfo(), calls), "134|133|f\n") << second.output();
   EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT down_a(1000000)"}), "ERROR 54001");
   EXPECT_EQ(answerOf(second.connectionInfo(), {"DROP FUNCTION down_a"}), "ERROR 2BP01");
}

TEST(ScriptFunctionDurability, CallersOfReplacedFunctionsAnswerAfterACrash) {
   // The replay of CREATE OR REPLACE compiles the callers again, as the statement did: a SQL and a script
   // caller of a replaced function, and a circle closed by a replacement, answer as before the crash.
   ScratchDirectory directory;
   const std::vector<std::string> calls = {"SELECT twice_next(2), next_plus(2), down_a(7), down_b(6), down_a(-1) IS NULL"};
   const std::string answer = "24|112|134|133|f\n";
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE FUNCTION next_of(n integer) RETURNS integer AS $$ SELECT n + 1 $$ LANGUAGE sql",
                    "CREATE FUNCTION twice_next(n integer) RETURNS integer AS $$ SELECT next_of(n) * 2 $$ LANGUAGE sql",
                    "CREATE FUNCTION next_plus(n integer) RETURNS integer AS $$ return next_of(n) + 100; $$ LANGUAGE nordascript",
                    "CREATE OR REPLACE FUNCTION next_of(n integer) RETURNS integer AS $$ SELECT n + 10 $$ LANGUAGE sql",
                    "CREATE FUNCTION down_b(n integer) RETURNS integer AS $$ return n; $$ LANGUAGE nordascript",
                    "CREATE FUNCTION down_a(n integer) RETURNS integer AS $$ if (n <= 0) { return 0; } return down_b(n - 1) + 1; $$ "
                    "LANGUAGE nordascript",
                    "CREATE OR REPLACE FUNCTION down_b(n integer) RETURNS integer AS $$ if (n < 0) { return null; } if (n = 0) { return 100; } "
                    "return down_a(n - 1) + 10; $$ LANGUAGE nordascript"}),
         "");
      EXPECT_EQ(answerOf(first.connectionInfo(), calls), answer);
      first.kill();
   }
   {
      ServedNordad second(directory.path, functionSettings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), calls), answer) << second.output();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT down_a(1000000)"}), "ERROR 54001");
      // Replaced once more after the replay, and lost again by a crash.
      EXPECT_EQ(answerOf(second.connectionInfo(),
                   {"CREATE OR REPLACE FUNCTION next_of(n integer) RETURNS integer AS $$ SELECT n + 20 $$ LANGUAGE sql"}),
         "");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT twice_next(2), next_plus(2)"}), "44|122\n");
      second.kill();
   }
   ServedNordad third(directory.path, functionSettings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT twice_next(2), next_plus(2), down_a(7)"}), "44|122|134\n") << third.output();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP FUNCTION next_of"}), "ERROR 2BP01");
}

TEST(ScriptFunctionDurability, TheColumnsOfTablesThatFunctionsReadStayUntilTheFunctionsGo) {
   // The compiled code reads columns by position, so ADD and DROP COLUMN wait for the functions to go, as
   // for views (PostgreSQL takes them and fails or changes the next call).
   ScratchDirectory directory;
   const std::vector<std::string> calls = {"SELECT total(), twice()"};
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE TABLE t (a integer, b text)", "INSERT INTO t VALUES (1, 'x'), (2, 'y')",
                    "CREATE FUNCTION total() RETURNS integer STABLE AS $$ var s int = 0; SELECT a FROM t { s = s + a; } return s; $$ "
                    "LANGUAGE nordascript",
                    "CREATE FUNCTION twice() RETURNS integer STABLE AS $$ return total() * 2; $$ LANGUAGE nordascript"}),
         "");
      EXPECT_EQ(answerOf(first.connectionInfo(), calls), "3|6\n");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"ALTER TABLE t DROP COLUMN b"}), "ERROR 2BP01");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"ALTER TABLE t ADD COLUMN c integer"}), "ERROR 2BP01");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"INSERT INTO t VALUES (4, 'z')"}), "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, functionSettings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), calls), "7|14\n") << second.output();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"DROP FUNCTION twice", "DROP FUNCTION total", "ALTER TABLE t DROP COLUMN a",
                                                   "CREATE FUNCTION total() RETURNS integer STABLE AS $$ var s int = 0; "
                                                   "SELECT length(b) AS n FROM t { s = s + n; } return s; $$ LANGUAGE nordascript"}),
         "");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT total()"}), "3\n");
      second.kill();
   }
   ServedNordad third(directory.path, functionSettings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT total(), count(*) FROM t"}), "3|3\n") << third.output();
}

TEST(TracedScriptFunctions, GeneratedCodePrintsTheTraceLinesOfItsLevel) {
   // Variables: n 0, tv 1, s 2, i 3, c 4. The table's address is taken where it is emptied, filled, read
   // and released.
   const std::vector<std::string> statements = {
      "CREATE FUNCTION traced(n integer) RETURNS text AS $$ table tv (v int); var s text = ''; var i int; i = 0; while (true) { "
      "insert into tv values (i); s = s || i; i = i + 1; if (i = n) { break; } } sprintf(s, '%s:%d', s, i); "
      "select count(*) as c from tv; return s || c; $$ LANGUAGE nordascript",
      "SELECT traced(2)"};
   const std::string everyLine = "accessTable 1\nassignVar 2 \ninitializeVariable 3 NULL\nassignVar 3 0\n"
                                 "loop head\nloop head condition t\nloop body\naccessTable 1\nappendString 2\naccessVariable 2\nassignVar 3 1\nif f\n"
                                 "loop head\nloop head condition t\nloop body\naccessTable 1\nappendString 2\naccessVariable 2\nassignVar 3 2\nif t\n"
                                 "break\nsprintf\naccessTable 1\nreturn 01:22\naccessTable 1\n";
   const struct {
      const char* level;
      std::string lines;
      const char* absent;
   } cases[] = {
      {"0", "", "\nreturn 01:22\n"},
      {"1", "\nreturn 01:22\n", "\nassignVar 3 0\n"},
      {"3", everyLine, nullptr},
   };
   for (const auto& [level, lines, absent] : cases) {
      std::vector<std::string> arguments = functionSettings;
      arguments.push_back(std::string("--codegen-trace-level=") + level);
      ServedNordad nordad(arguments);
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      EXPECT_EQ(answerOf(nordad.connectionInfo(), statements), "01:22\n") << level;
      const std::string output = nordad.output();
      EXPECT_NE(output.find(lines), std::string::npos) << level << "\n" << output;
      if (absent) {
         EXPECT_EQ(output.find(absent), std::string::npos) << level << "\n" << output;
      }
   }
}

}
}
