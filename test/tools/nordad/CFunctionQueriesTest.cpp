// C functions over psql on nordad: temporary functions bound to the test library in the extensions
// directory beside the server program (test/tools/nordad/extension), called from queries with every
// supported type, NULLs, strict and not strict; the same queries over SQL functions of the same meaning
// on PostgreSQL 15 give the same rows. The refusals of the language come with their states.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct CFunctionQueries : SharedDifferentialServers<CFunctionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b integer, x double precision, s smallint, g bigint, f boolean)",
      "INSERT INTO t VALUES (1, 2, 0.5, 3, 10, true), (NULL, 5, NULL, 4, -3, false), (7, NULL, 2.25, NULL, NULL, NULL), "
      "(NULL, NULL, -1, -2, 0, true), (2147483000, 600, 1e10, 32767, 9000000000, false)",
   };
};

// The queries both servers answer, after each has created its functions in the same session.
const std::vector<std::string> queries = {
   "SELECT a, b, pg_temp.cadd(a, b), pg_temp.nadd(a, b) FROM t ORDER BY a, b",
   "SELECT pg_temp.cadd(40, 2), pg_temp.nadd(NULL, 2), pg_temp.nadd(NULL, NULL) IS NULL",
   "SELECT x, a, pg_temp.scale(x, a) FROM t ORDER BY x, a",
   "SELECT s, g, pg_temp.widen(s, g) FROM t ORDER BY s, g",
   "SELECT g, pg_temp.odd(g), f, pg_temp.flip(f) FROM t ORDER BY g, f",
   "SELECT count(*) FROM t WHERE pg_temp.odd(g)",
   "SELECT sum(pg_temp.cadd(n, 1)), max(pg_temp.nadd(n, NULL)) FROM generate_series(1, 100000) n",
   "SELECT pg_temp.flip(pg_temp.odd(pg_temp.widen(1::smallint, pg_temp.cadd(3, 4))))",
};

std::vector<std::string> withFunctions(std::vector<std::string> functions) {
   functions.insert(functions.end(), queries.begin(), queries.end());
   return functions;
}

TEST_F(CFunctionQueries, CallsAnswerAsSqlFunctionsOfTheSameMeaning) {
   const std::vector<std::string> nordadSession = withFunctions({
      "CREATE FUNCTION pg_temp.cadd(a integer, b integer) RETURNS integer NOT NULL STRICT AS 'testfunctions', 'add' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.nadd(a integer, b integer) RETURNS integer AS 'testfunctions', 'add' LANGUAGE norda_c",
      // One AS item: the function's name is the symbol's base.
      "CREATE FUNCTION pg_temp.scale(x double precision, n integer) RETURNS double precision NOT NULL AS 'testfunctions' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.widen(a smallint, b bigint) RETURNS bigint NOT NULL STRICT AS 'testfunctions', 'widen' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.odd(v bigint) RETURNS boolean AS 'testfunctions', 'odd' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.flip(v boolean) RETURNS boolean NOT NULL STRICT AS 'sub/../testfunctions', 'flip' LANGUAGE norda_c",
   });
   const std::vector<std::string> postgresSession = withFunctions({
      "CREATE FUNCTION pg_temp.cadd(a integer, b integer) RETURNS integer AS 'SELECT a + b' LANGUAGE sql STRICT",
      "CREATE FUNCTION pg_temp.nadd(a integer, b integer) RETURNS integer AS "
      "'SELECT CASE WHEN a IS NULL AND b IS NULL THEN NULL ELSE coalesce(a, 0) + coalesce(b, 0) END' LANGUAGE sql",
      "CREATE FUNCTION pg_temp.scale(x double precision, n integer) RETURNS double precision AS 'SELECT coalesce(x, 1) * coalesce(n, 1)' "
      "LANGUAGE sql",
      "CREATE FUNCTION pg_temp.widen(a smallint, b bigint) RETURNS bigint AS 'SELECT a * 1000000000000 + b' LANGUAGE sql STRICT",
      "CREATE FUNCTION pg_temp.odd(v bigint) RETURNS boolean AS 'SELECT v % 2 <> 0' LANGUAGE sql",
      "CREATE FUNCTION pg_temp.flip(v boolean) RETURNS boolean AS 'SELECT NOT v' LANGUAGE sql STRICT",
   });
   const std::string expected = answerOf(postgres->connectionInfo(), postgresSession);
   EXPECT_EQ(answerOf(nordad->connectionInfo(), nordadSession), expected);
   EXPECT_NE(expected.find("2147483600|"), std::string::npos) << expected;
}

TEST_F(CFunctionQueries, DefinitionsThatCannotBeBoundAreRefused) {
   const std::string add = "CREATE FUNCTION pg_temp.f(a integer, b integer) RETURNS integer NOT NULL STRICT AS ";
   expectAnswers({
      {add + "'testfunctions', 'add' LANGUAGE norda_c", ""},
      {add + "'nosuchlibrary', 'add' LANGUAGE norda_c", "ERROR 42P13"},
      {add + "'testfunctions.so', 'add' LANGUAGE norda_c", "ERROR 42P13"},
      {add + "'../extensions/testfunctions', 'add' LANGUAGE norda_c", ""},
      // The symbol spells the signature: a nullable result or another type binds to a name the library lacks.
      {add + "'testfunctions', 'nosuch' LANGUAGE norda_c", "ERROR 42P13"},
      {"CREATE FUNCTION pg_temp.f(a integer, b integer) RETURNS integer STRICT AS 'testfunctions', 'add' LANGUAGE norda_c", "ERROR 42P13"},
      {"CREATE FUNCTION pg_temp.f(a bigint, b integer) RETURNS integer NOT NULL STRICT AS 'testfunctions', 'add' LANGUAGE norda_c",
         "ERROR 42P13"},
      {"CREATE FUNCTION pg_temp.f(a text) RETURNS integer AS 'testfunctions', 'add' LANGUAGE norda_c", "ERROR 42P13"},
      {"CREATE FUNCTION pg_temp.f(a integer) RETURNS numeric AS 'testfunctions', 'add' LANGUAGE norda_c", "ERROR 42P13"},
      {"CREATE FUNCTION pg_temp.f(a integer[]) RETURNS integer AS 'testfunctions', 'add' LANGUAGE norda_c", "ERROR 42P13"},
      {add + "'testfunctions', 'add', 'more' LANGUAGE norda_c", "ERROR 42P13"},
      // Loading native code is for temporary functions of superusers only.
      {"CREATE FUNCTION f(a integer, b integer) RETURNS integer NOT NULL STRICT AS 'testfunctions', 'add' LANGUAGE norda_c", "ERROR 42501"},
      // A function without result binds to the code "v".
      {"CREATE FUNCTION pg_temp.touch(a integer) STRICT AS 'testfunctions' LANGUAGE norda_c", ""},
   });
}

}
}
