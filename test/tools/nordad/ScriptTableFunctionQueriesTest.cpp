// Table-generating script functions over psql on nordad: functions that yield rows, called in FROM. Their
// answers are compared with PostgreSQL 15, where PL/pgSQL functions of the same meaning return the same
// rows; the refusals of the analysis and the run-time errors of a call are nordad's own.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> functionSettings = {"--allow-experimental", "--experimental-udf-creation=true",
   "--experimental-persisted-udf-creation=true"};

struct ScriptTableFunctionQueries : SharedDifferentialServers<ScriptTableFunctionQueries> {
   static inline const std::vector<std::string> serverArguments = functionSettings;
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE items (id integer, qty integer, name text)",
      "INSERT INTO items VALUES (1, 5, 'a'), (2, 7, 'b'), (3, NULL, 'c'), (4, 2, NULL)",
   };
};

TEST_F(ScriptTableFunctionQueries, RowsOfFunctionsInFromMatchPostgres) {
   // Each function yields in a loop, from constants, from queries over a table, or once per row of a query. Those
   // that read no table are IMMUTABLE on both servers, those that do STABLE: a volatile call runs only on its own.
   ASSERT_EQ(answerOf(postgres->connectionInfo(),
                {"CREATE FUNCTION numbered(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ BEGIN FOR i IN 1..n LOOP k := i; "
                 "label := i || 'x'; RETURN NEXT; END LOOP; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION growing(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ DECLARE s text := ''; BEGIN "
                 "FOR i IN 1..n LOOP s := s || chr(96 + i); k := i; label := s; RETURN NEXT; END LOOP; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION scaled_items(m integer) RETURNS TABLE (scaled integer, upper_name text) STABLE AS $$ BEGIN "
                 "RETURN QUERY SELECT i.id * 100, upper(i.name) FROM items i WHERE i.id >= m ORDER BY i.id; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION counted_items() RETURNS TABLE (id integer, qty integer) STABLE AS $$ BEGIN "
                 "RETURN QUERY SELECT i.id, i.qty FROM items i WHERE i.qty IS NOT NULL ORDER BY i.id; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION mixed(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ BEGIN "
                 "RETURN QUERY VALUES (n, 'first'::text); RETURN QUERY VALUES (n + 1, NULL::text); "
                 "RETURN QUERY SELECT g * 10, g::text FROM generate_series(1, n) g; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION doubled(n integer) RETURNS TABLE (v integer) STRICT IMMUTABLE AS $$ BEGIN RETURN QUERY SELECT n * 2; END $$ "
                 "LANGUAGE plpgsql",
                 "CREATE FUNCTION squares_of(n integer) RETURNS TABLE (k integer, sq bigint) IMMUTABLE AS $$ BEGIN RETURN QUERY "
                 "SELECT x.k, x.k::bigint * x.k FROM numbered(n) x; END $$ LANGUAGE plpgsql"}),
      "");
   ASSERT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE FUNCTION numbered(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ var i int = 1; while (i <= n) { "
                 "yield select i, i || 'x'; i = i + 1; } $$ LANGUAGE nordascript",
                 "CREATE FUNCTION growing(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ var s text = ''; var i int = 1; "
                 "while (i <= n) { s = s || chr(96 + i); yield values (i, s); i = i + 1; } $$ LANGUAGE nordascript",
                 "CREATE FUNCTION scaled_items(m integer) RETURNS TABLE (scaled integer, upper_name text) STABLE AS $$ "
                 "select id, name from items where id >= m order by id { yield select id * 100, upper(name); } $$ LANGUAGE nordascript",
                 "CREATE FUNCTION counted_items() RETURNS TABLE (id integer, qty integer) STABLE AS $$ "
                 "yield select id, qty from items where qty is not null order by id; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION mixed(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ yield values (n, 'first'); "
                 "yield values (n + 1, null); select g from generate_series(1, n) g { yield select g * 10, g::text; } $$ LANGUAGE nordascript",
                 "CREATE FUNCTION doubled(n integer) RETURNS TABLE (v integer) STRICT IMMUTABLE AS $$ yield select n * 2; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION squares_of(n integer) RETURNS TABLE (k integer, sq bigint) IMMUTABLE AS $$ select k from numbered(n) { "
                 "yield select k, k::bigint * k; } $$ LANGUAGE nordascript"}),
      "");
   expectSameAnswers({
      "SELECT * FROM numbered(3)",
      "SELECT * FROM numbered(0)",
      "SELECT count(*), sum(k), max(label), min(label) FROM numbered(100000)",
      "SELECT label FROM numbered(5) WHERE k % 2 = 1 ORDER BY k DESC",
      "SELECT t.a, t.b FROM numbered(2) AS t(a, b)",
      "SELECT n.k, i.name, i.qty FROM numbered(5) n JOIN items i ON i.id = n.k ORDER BY n.k",
      "SELECT a.k, b.k FROM numbered(2) a, numbered(3) b ORDER BY 1, 2",
      "SELECT (SELECT count(*) FROM numbered(7)), (SELECT max(k) FROM numbered(4))",
      "WITH q AS (SELECT * FROM numbered(3)) SELECT sum(k), max(label) FROM q",
      // Strings built in a variable keep, in each row, the value they had when the row was yielded.
      "SELECT * FROM growing(5)",
      "SELECT * FROM scaled_items(2) ORDER BY 1",
      "SELECT * FROM scaled_items(9)",
      "SELECT * FROM counted_items()",
      "SELECT sum(qty) FROM counted_items()",
      // Calls that read the columns of the items before them run once per row.
      "SELECT i.id, n.k, n.label FROM items i, numbered(i.id) n ORDER BY 1, 2",
      "SELECT i.name, count(*), sum(n.k) FROM items i, LATERAL numbered(i.qty) n WHERE i.qty IS NOT NULL GROUP BY i.name ORDER BY 1",
      "SELECT i.id, n.k FROM items i LEFT JOIN LATERAL numbered(i.id - 2) n ON true ORDER BY 1, 2",
      "SELECT i.id, (SELECT count(*) FROM numbered(i.id)) FROM items i ORDER BY 1",
      "SELECT * FROM mixed(3)",
      "SELECT count(*) FROM mixed(2) WHERE label IS NULL",
      "SELECT * FROM doubled(NULL)",
      "SELECT * FROM doubled(21)",
      "SELECT * FROM squares_of(4)",
      "SELECT sum(sq) FROM squares_of(1000)",
   });
}

// A table-generating function of one column in a select list gives its rows as a built-in set-returning function
// does, alone or side by side with others, the shorter ones padded with NULLs; also once per row of a table, in
// expressions, in another call's arguments and under a LIMIT.
TEST_F(ScriptTableFunctionQueries, SelectListCallsRunSideBySide) {
   ASSERT_EQ(answerOf(postgres->connectionInfo(),
                {"CREATE FUNCTION upto(n integer) RETURNS TABLE (v integer) IMMUTABLE AS $$ BEGIN FOR i IN 1..coalesce(n, 0) LOOP v := i; "
                 "RETURN NEXT; END LOOP; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION names_of(m integer) RETURNS TABLE (name text) STABLE AS $$ BEGIN "
                 "RETURN QUERY SELECT i.name FROM items i WHERE i.id >= m ORDER BY i.id; END $$ LANGUAGE plpgsql"}),
      "");
   ASSERT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE FUNCTION upto(n integer) RETURNS TABLE (v integer) IMMUTABLE AS $$ var i int = 1; while (i <= coalesce(n, 0)) { "
                 "yield values (i); i = i + 1; } $$ LANGUAGE nordascript",
                 "CREATE FUNCTION names_of(m integer) RETURNS TABLE (name text) STABLE AS $$ "
                 "select name from items where id >= m order by id { yield select name; } $$ LANGUAGE nordascript"}),
      "");
   expectSameAnswers({
      "SELECT upto(3)",
      "SELECT upto(3) AS u, generate_series(1, 5) AS g",
      "SELECT upto(4), unnest(ARRAY['x', 'y']), upto(1)",
      "SELECT generate_series(1, 2) g, upto(0) u",
      "SELECT upto(NULL) u, upto(2) w",
      "SELECT upto(3) + 1 AS a, upto(2) * 10 AS b",
      "SELECT upto(generate_series(1, 3)) u, generate_series(1, 2) g ORDER BY 1, 2",
      "SELECT names_of(2) n, upto(2) u, generate_series(1, 4) g",
      "SELECT i.id, upto(i.id) u, generate_series(1, 2) g FROM items i ORDER BY 1, 2, 3",
      "SELECT count(*), count(u), count(g), sum(u) FROM (SELECT upto(3000) u, generate_series(1, 2000) g) s",
      "SELECT upto(5) u, generate_series(1, 10000000000) g LIMIT 3",
   });
}

TEST_F(ScriptTableFunctionQueries, CallsRunInsideQueriesAndFunctions) {
   expectAnswers({
      {"CREATE FUNCTION pairs(n integer) RETURNS TABLE (a integer, b integer) IMMUTABLE AS $$ var i int = 0; while (i < n) { i = i + 1; "
       "yield select i, i * i; } $$ LANGUAGE nordascript",
         ""},
      // A script function loops over the rows of a table-generating function, and stops early.
      {"CREATE FUNCTION pair_total(n integer) RETURNS integer IMMUTABLE AS $$ var s int = 0; select a, b from pairs(n) { s = s + b; } return s; $$ "
       "LANGUAGE nordascript",
         ""},
      {"CREATE FUNCTION first_square_over(k integer) RETURNS integer IMMUTABLE AS $$ select a, b from pairs(100) { if (b > k) { return a; } } "
       "return -1; $$ LANGUAGE nordascript",
         ""},
      {"SELECT pair_total(4), first_square_over(50), first_square_over(100000)", "30|8|-1\n"},
      {"SELECT id, pair_total(id) FROM items ORDER BY id", "1|1\n2|5\n3|14\n4|30\n"},
      // A return ends the rows early; a function that yields nothing gives no rows.
      {"CREATE FUNCTION until(n integer) RETURNS TABLE (a integer) IMMUTABLE AS $$ var i int = 0; while (true) { i = i + 1; if (i > n) { return; } "
       "yield values (i); } $$ LANGUAGE nordascript",
         ""},
      {"SELECT sum(a), count(*) FROM until(10)", "55|10\n"},
      {"SELECT count(*) FROM until(0)", "0\n"},
      // A function that never ends by itself ends once the operators above want no more rows, also from the rows
      // of a query it loops over.
      {"CREATE FUNCTION forever() RETURNS TABLE (a integer) IMMUTABLE AS $$ var i int = 0; while (true) { i = i + 1; yield values (i); } $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT * FROM forever() LIMIT 3", "1\n2\n3\n"},
      {"SELECT sum(a) FROM (SELECT a FROM forever() WHERE a % 2 = 0 LIMIT 4) q", "20\n"},
      {"SELECT f.a, i.name FROM forever() f JOIN items i ON i.id = f.a LIMIT 2", "1|a\n2|b\n"},
      {"CREATE FUNCTION looped(n integer) RETURNS TABLE (a integer) IMMUTABLE AS $$ select g from generate_series(1, n) g { yield select g; } "
       "yield values (0); $$ LANGUAGE nordascript",
         ""},
      {"SELECT * FROM looped(100000) LIMIT 2", "1\n2\n"},
      {"SELECT count(*), min(a) FROM looped(1000)", "1001|0\n"},
      // Functions in the FROM clauses of statements that run many times.
      {"SELECT sum(pair_total(g % 4)) FROM generate_series(1, 2000) g", "10000\n"},
   });
}

TEST_F(ScriptTableFunctionQueries, ErrorsOfACallEndItsStatement) {
   expectAnswers({
      {"CREATE FUNCTION required(n integer) RETURNS TABLE (a integer NOT NULL) IMMUTABLE AS $$ yield values (1); yield values (n); $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT * FROM required(2)", "1\n2\n"},
      {"SELECT * FROM required(NULL)", "ERROR 23502"},
      {"CREATE FUNCTION failing(n integer) RETURNS TABLE (a integer) IMMUTABLE AS $$ yield values (1); if (n > 0) { throw '22012'('no more'); } "
       "yield values (2); $$ LANGUAGE nordascript",
         ""},
      {"SELECT count(*) FROM failing(0)", "2\n"},
      {"SELECT count(*) FROM failing(1)", "ERROR 22012"},
      {"SELECT * FROM failing(0) ORDER BY a DESC", "2\n1\n"},
   });
}

TEST_F(ScriptTableFunctionQueries, FormsThatBreakARuleAreRefused) {
   expectAnswers({
      {"CREATE FUNCTION rows3() RETURNS TABLE (a integer, b text) IMMUTABLE AS $$ yield values (1, 'x'); $$ LANGUAGE nordascript", ""},
      // yield belongs to table-generating functions and gives as many columns as they declare.
      {"CREATE FUNCTION bad() RETURNS integer AS $$ yield values (1); return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS TABLE (a integer, b integer) AS $$ yield values (1); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS TABLE (a integer) AS $$ yield select id, qty from items; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS TABLE (a integer) AS $$ return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS TABLE (a date) AS $$ yield values (true); $$ LANGUAGE nordascript", "ERROR 42601"},
      // The rows of a table function reading a table need a STABLE function, which needs a STABLE or VOLATILE caller;
      // a VOLATILE one needs a VOLATILE caller, whose statement selects the call alone (the only place it may run).
      {"CREATE FUNCTION bad() RETURNS TABLE (a integer) IMMUTABLE AS $$ yield select id from items; $$ LANGUAGE nordascript", "ERROR 42P13"},
      {"CREATE FUNCTION stored() RETURNS TABLE (a integer) STABLE AS $$ yield select id from items; $$ LANGUAGE nordascript", ""},
      {"CREATE FUNCTION bad() RETURNS integer IMMUTABLE AS $$ select a from stored() { return a; } return 0; $$ LANGUAGE nordascript",
         "ERROR 42P13"},
      {"CREATE FUNCTION changing() RETURNS TABLE (a integer) AS $$ yield values (1); $$ LANGUAGE nordascript", ""},
      {"CREATE FUNCTION bad() RETURNS integer STABLE AS $$ select changing() as a; return a; $$ LANGUAGE nordascript", "ERROR 42P13"},
      {"CREATE FUNCTION good() RETURNS integer AS $$ select changing() as a; return a; $$ LANGUAGE nordascript", ""},
      {"SELECT good()", "1\n"},
      // Outside FROM a table-generating function gives one column (PostgreSQL makes a record of several); in FROM it
      // may read the items before it.
      {"SELECT rows3()", "ERROR 42601"},
      {"SELECT i.id, r.a FROM items i, rows3() r ORDER BY 1", "1|1\n2|1\n3|1\n4|1\n"},
      {"CREATE FUNCTION plus(n integer) RETURNS TABLE (a integer) IMMUTABLE AS $$ yield values (n + 1); $$ LANGUAGE nordascript", ""},
      {"SELECT i.id, p.a FROM items i, plus(i.id) p ORDER BY 1", "1|2\n2|3\n3|4\n4|5\n"},
      // A function of one value in FROM gives one row, its value.
      {"CREATE FUNCTION one() RETURNS integer IMMUTABLE AS $$ return 1; $$ LANGUAGE nordascript", ""},
      {"SELECT * FROM one()", "1\n"},
      {"SELECT i.id, o FROM items i, one() o WHERE i.id < 3 ORDER BY 1", "1|1\n2|1\n"},
      {"SELECT * FROM no_such_function()", "ERROR 42883"},
      {"SELECT * FROM plus('x')", "ERROR 22P02"},
      // Arguments that do not fit the parameters are the binding's 42601 (PostgreSQL: 42883).
      {"SELECT * FROM plus(1, 2)", "ERROR 42601"},
      {"SELECT * FROM plus(n => 2)", "3\n"},
   });
}

TEST(ScriptTableFunctionDurability, TableFunctionsSurviveARestart) {
   ScratchDirectory directory;
   const std::vector<std::string> calls = {"SELECT sum(a), count(*), max(b) FROM evens(10)"};
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE FUNCTION evens(n integer) RETURNS TABLE (a integer, b text) IMMUTABLE AS $$ select g from generate_series(1, n) g "
                    "where g % 2 = 0 { yield select g, concat('e', g); } $$ LANGUAGE nordascript"}),
         "");
      EXPECT_EQ(answerOf(first.connectionInfo(), calls), "30|5|e8\n");
      first.kill();
   }
   ServedNordad second(directory.path, functionSettings);
   ASSERT_TRUE(second.ready()) << second.failure();
   EXPECT_EQ(answerOf(second.connectionInfo(), calls), "30|5|e8\n") << second.output();
}

}
}
