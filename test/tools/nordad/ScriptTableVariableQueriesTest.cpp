// Table variables of script functions over psql on nordad: tables declared in a body, filled by INSERT,
// changed by UPDATE, emptied by DELETE and read by the body's queries, emptied by their declaration, passed by TABLE(name) to
// table parameters.
// Table-generating functions that build their rows in a table variable are compared with PL/pgSQL
// functions of the same meaning on PostgreSQL 15; the rest is nordad's own language, checked by hand.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> functionSettings = {"--allow-experimental", "--experimental-udf-creation=true",
   "--experimental-persisted-udf-creation=true", "--experimental-udt-creation=true"};

struct ScriptTableVariableQueries : SharedDifferentialServers<ScriptTableVariableQueries> {
   static inline const std::vector<std::string> serverArguments = functionSettings;
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE items (id integer, qty integer, name text)",
      "INSERT INTO items VALUES (1, 5, 'a'), (2, 7, 'b'), (3, NULL, 'c'), (4, 2, NULL), (5, 7, 'bb')",
   };
};

TEST_F(ScriptTableVariableQueries, RowsBuiltInATableVariableMatchPostgres) {
   // nordad's functions gather rows in a table variable and answer from it; PostgreSQL's compute the same directly.
   ASSERT_EQ(answerOf(postgres->connectionInfo(),
                {"CREATE FUNCTION grouped() RETURNS TABLE (qty integer, n bigint, names text) STABLE AS $$ BEGIN RETURN QUERY "
                 "SELECT i.qty, count(*), min(i.name) || max(i.name) FROM items i GROUP BY i.qty; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION series(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ BEGIN RETURN QUERY "
                 "SELECT g, 'x' || repeat('y', g % 4) FROM generate_series(1, n) g; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION joined() RETURNS TABLE (id integer, twice integer) STABLE AS $$ BEGIN RETURN QUERY "
                 "SELECT i.id, i.qty * 2 FROM items i WHERE i.id IN (SELECT j.id FROM items j WHERE j.qty > 4); END $$ LANGUAGE plpgsql"}),
      "");
   ASSERT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE FUNCTION grouped() RETURNS TABLE (qty integer, n bigint, names text) STABLE AS $$ table t (q int, name text); "
                 "insert into t select qty, name from items; yield select q, count(*), min(name) || max(name) from t group by q; "
                 "$$ LANGUAGE nordascript",
                 // The label is built in a variable: each row keeps the text it had when it was inserted.
                 "CREATE FUNCTION series(n integer) RETURNS TABLE (k integer, label text) IMMUTABLE AS $$ table t (k int not null, label text); "
                 "var i int = 1; var s text = ''; while (i <= n) { s = 'x' || repeat('y', i % 4); insert into t values (i, s); i = i + 1; } "
                 "yield select k, label from t; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION joined() RETURNS TABLE (id integer, twice integer) STABLE AS $$ table big (id int); table q (id int, qty int); "
                 "insert into big select id from items where qty > 4; insert into q select id, qty from items; "
                 "yield select id, qty * 2 from q where id in (select id from big); $$ LANGUAGE nordascript"}),
      "");
   expectSameAnswers({
      "SELECT * FROM grouped() ORDER BY qty NULLS FIRST",
      "SELECT * FROM series(6) ORDER BY k",
      "SELECT * FROM series(0)",
      // More rows than any first buffer holds.
      "SELECT count(*), sum(k), max(label), count(DISTINCT label) FROM series(100000)",
      "SELECT * FROM joined() ORDER BY id",
      "SELECT g.qty, g.n, i.id FROM grouped() g JOIN items i ON i.qty = g.qty ORDER BY 3",
   });
}

TEST_F(ScriptTableVariableQueries, TableVariablesHoldTheRowsInsertedIntoThem) {
   expectAnswers({
      {"CREATE FUNCTION filled(n integer) RETURNS bigint IMMUTABLE AS $$ table t (a int, b text); var i int = 1; while (i <= n) { "
       "insert into t values (i, 'x' || i); i = i + 1; } select sum(a) as s, count(b) as c from t; return s * 1000 + c; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT filled(10), filled(1), filled(0) IS NULL", "55010|1001|t\n"},
      {"SELECT id, filled(id) FROM items ORDER BY id", "1|1001\n2|3002\n3|6003\n4|10004\n5|15005\n"},
      // A declaration inside a loop starts each round with an empty table.
      {"CREATE FUNCTION rounds(n integer) RETURNS integer AS $$ var total int = 0; var r int = 0; while (r < n) { table t (a int); "
       "insert into t select g from generate_series(1, r) g; select count(*) as c from t; total = total + c; r = r + 1; } return total; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT rounds(5), rounds(0)", "10|0\n"},
      // A table's name in the body's statements is the variable's, not the catalog table's of the same name.
      {"CREATE FUNCTION shadowing() RETURNS bigint AS $$ table items (id int); insert into items values (100), (200); "
       "select sum(id) as own from items; select sum(id) as stored from public.items; return own * 1000 + stored; $$ LANGUAGE nordascript",
         ""},
      {"SELECT shadowing(), (SELECT count(*) FROM items)", "300015|5\n"},
      // Inserting the table's own rows reads them all first; RETURNING hands the inserted rows on.
      {"CREATE FUNCTION doubling(n integer) RETURNS bigint AS $$ table t (a int); insert into t values (1); var i int = 0; "
       "while (i < n) { insert into t select a + 1 from t; i = i + 1; } var seen bigint = 0; "
       "insert into t values (1000), (2000) returning a { seen = seen + a; } select count(*) as c, sum(a) as s from t; "
       "return seen * 1000000 + c * 1000 + s % 1000; $$ LANGUAGE nordascript",
         ""},
      {"SELECT doubling(3)", "3000010020\n"},
      // Rows are read in a query loop, and a NOT NULL column refuses a NULL.
      {"CREATE FUNCTION looped() RETURNS text AS $$ table t (k int not null, v text); insert into t select id, name from items; "
       "var r text = ''; select k, v from t where k > 1 order by k desc { r = r || k || coalesce(v, '-'); } return r; $$ LANGUAGE nordascript",
         ""},
      {"SELECT looped()", "5bb4-3c2b\n"},
      {"CREATE FUNCTION refused() RETURNS integer AS $$ table t (k int not null); insert into t select qty from items; return 1; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT refused()", "ERROR 23502"},
      // A table variable is no part of the database: an IMMUTABLE function may fill and read one.
      {"CREATE FUNCTION pure(x integer) RETURNS integer IMMUTABLE AS $$ table t (a int); insert into t values (x), (x * 2); "
       "select sum(a) as s from t; return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT pure(7)", "21\n"},
   });
}

TEST_F(ScriptTableVariableQueries, TableParametersReachTheCallersRows) {
   const std::string doubled =
      "CREATE FUNCTION pg_temp.doubled(p SETOF pg_temp.pair, times integer) RETURNS TABLE (k integer, v text) IMMUTABLE AS $$ "
      "yield select k * times, repeat(v, times) from p; $$ LANGUAGE nordascript";
   // Temporary types and functions live in their session: each case declares them again.
   auto inSession = [&](const std::vector<std::string>& statements) {
      std::vector<std::string> all = {"CREATE TYPE pg_temp.pair AS (k integer, v text)", "CREATE TABLE pg_temp.log (n bigint)",
         "CREATE FUNCTION pg_temp.adds(p SETOF pg_temp.pair) AS $$ insert into p values (99, 'added'); $$ LANGUAGE nordascript", doubled};
      all.insert(all.end(), statements.begin(), statements.end());
      return answerOf(nordad->connectionInfo(), all);
   };
   // A call statement passes its table variable: the callee reads and adds to the caller's rows.
   EXPECT_EQ(inSession({"CREATE FUNCTION pg_temp.measure(p SETOF pg_temp.pair, extra integer) AS $$ insert into pg_temp.log "
                        "select sum(length(v)) + extra from p; $$ LANGUAGE nordascript",
                        "CREATE FUNCTION pg_temp.counts(c SETOF integer) AS $$ insert into pg_temp.log select count(*) * 100 + sum(c) from c; $$ "
                        "LANGUAGE nordascript",
                        "CREATE FUNCTION pg_temp.caller(n integer) RETURNS text AS $$ table p (k int, v text); table c (c int); var i int = 1; "
                        "while (i <= n) { insert into p values (i, repeat('z', i)); insert into c values (i); i = i + 1; } "
                        "pg_temp.adds(TABLE(p)); pg_temp.adds(TABLE(p)); pg_temp.measure(TABLE(p), 1000); pg_temp.counts(TABLE(c)); "
                        "select count(*) as total, max(v) as top, sum(k) as keys from p; return total || ' ' || top || ' ' || keys; $$ "
                        "LANGUAGE nordascript",
                        "SELECT pg_temp.caller(3), pg_temp.caller(0)", "SELECT n FROM pg_temp.log ORDER BY n"}),
      // An empty table parameter: its count is 0 and its sum NULL.
      "5 zzz 204|2 added 198\n306\n1010\n1016\n\n");
   // In FROM of a body's query, a table-generating function reads the variable passed to it.
   EXPECT_EQ(inSession({"CREATE FUNCTION pg_temp.via(n integer) RETURNS text AS $$ table p (k int, v text); "
                        "insert into p select g, chr(96 + g) from generate_series(1, n) g; var r text = ''; "
                        "select k, v from pg_temp.doubled(TABLE(p), 2) order by k desc { r = r || k || v; } "
                        "select count(*) as c, sum(d.k) as s from pg_temp.doubled(TABLE(p), 3) d join p on p.k * 3 = d.k; "
                        "return r || ' ' || c || ' ' || s; $$ LANGUAGE nordascript",
                        "SELECT pg_temp.via(3), pg_temp.via(0)"}),
      "6cc4bb2aa 3 18|\n");
   // A call in an expression passes the variable too: in the body's assignments and conditions, and in its queries.
   EXPECT_EQ(inSession({"CREATE FUNCTION pg_temp.total(p SETOF pg_temp.pair, times integer) RETURNS bigint IMMUTABLE AS $$ "
                        "select sum(k) * times as s from p; return s; $$ LANGUAGE nordascript",
                        "CREATE FUNCTION pg_temp.valued(n integer) RETURNS text AS $$ table p (k int, v text); "
                        "insert into p select g, 'x' from generate_series(1, n) g; var a = pg_temp.total(TABLE(p), 2); "
                        "select pg_temp.total(TABLE(p), k) as b from p where k = n; var c bigint = 0; "
                        "select k from p { c = c + pg_temp.total(TABLE(p), k); } if (pg_temp.total(TABLE(p), 1) > 5) { c = -c; } "
                        "select sum(pg_temp.total(TABLE(p), g % 3)) as many from generate_series(1, 20000) g; "
                        "return a || ' ' || b || ' ' || c || ' ' || many; $$ LANGUAGE nordascript",
                        "SELECT pg_temp.valued(3), pg_temp.valued(1)"}),
      "12 18 -36 120006|2 1 1 20001\n");
   const std::vector<std::pair<std::string, std::string>> refused = {
      // Outside a script a stored table's or a query's rows are copied for the call; items has three columns.
      {"SELECT * FROM pg_temp.doubled(TABLE(items), 1)", "ERROR 42601"},
      {"SELECT * FROM pg_temp.doubled(TABLE(SELECT 1, 'x'), 1)", "1|x\n"},
      {"SELECT * FROM pg_temp.doubled(TABLE(SELECT qty, name FROM items ORDER BY id), 2) ORDER BY 1, 2", "4|\n10|aa\n14|bb\n14|bbbb\n|cc\n"},
      {"CREATE FUNCTION pg_temp.bad() RETURNS integer AS $$ table p (k int, w text); "
       "select count(*) as c from pg_temp.doubled(TABLE(p), 1); return c; $$ LANGUAGE nordascript",
         "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() RETURNS integer AS $$ select count(*) as c from pg_temp.doubled(1, 1); "
       "return c; $$ LANGUAGE nordascript",
         "ERROR 42601"},
      // The caller's columns must be the parameter's, by name and type.
      {"CREATE FUNCTION pg_temp.bad() AS $$ table p (k int, w text); pg_temp.adds(TABLE(p)); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ table p (k int not null, v text); pg_temp.adds(TABLE(p)); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ table p (k bigint, v text); pg_temp.adds(TABLE(p)); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ table p (k int, v text); pg_temp.adds(TABLE(p), 1); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ var p int = 1; pg_temp.adds(p); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ pg_temp.adds(TABLE(items)); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ pg_temp.adds(TABLE(select 1, 'x')); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ table p (k int, v text); pg_temp.missing(TABLE(p)); $$ LANGUAGE nordascript", "ERROR 42601"},
      // A table parameter takes no query's or stored table's rows in a call statement or in an expression:
      // only a script's table variable.
      {"SELECT pg_temp.adds(TABLE(SELECT 1, 'x'))", "ERROR 42601"},
      {"SELECT pg_temp.adds(TABLE(items))", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ debug_print(pg_temp.adds(TABLE(select 1, 'x'))); $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ table p (k int, w text); debug_print(pg_temp.adds(TABLE(p))); $$ LANGUAGE nordascript",
         "ERROR 42601"},
      {"CREATE FUNCTION pg_temp.bad() AS $$ table p (k int, v text); debug_print(pg_temp.adds(1)); $$ LANGUAGE nordascript",
         "ERROR 42601"},
   };
   for (const auto& [statement, answer] : refused) EXPECT_EQ(inSession({statement}), answer) << statement;
}

// A query's rows passed to a script's table parameter sit in a table of the calling query with room for 20 rows
// inline; the callee adds to them past that room and past the first growth, and reads them all back. Those rows are
// not the database's, so the callee may be IMMUTABLE and be read in FROM.
TEST_F(ScriptTableVariableQueries, ACalleeAddsToTheRowsOfACallersQuery) {
   const std::string grown = "CREATE FUNCTION pg_temp.grown(p SETOF integer) RETURNS TABLE (v integer) IMMUTABLE AS $$ "
                             "insert into p select p + 1000 from p; yield select p from p; $$ LANGUAGE nordascript";
   for (const char* count : {"0", "15", "20", "200"}) {
      const std::string rows = std::string("generate_series(1, ") + count + ") g";
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {grown, "SELECT count(*), sum(v), min(v), max(v) FROM pg_temp.grown(TABLE(SELECT g FROM " + rows + "))"}),
                answerOf(postgres->connectionInfo(), {"SELECT count(*), sum(v), min(v), max(v) FROM (SELECT g AS v FROM " + rows +
                                                      " UNION ALL SELECT g + 1000 FROM " + rows + ") q"}))
         << count;
   }
}

TEST_F(ScriptTableVariableQueries, TableDeclarationsAndTheirUsesAreChecked) {
   expectAnswers({
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int default 1); return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int primary key); return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int, like items); return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int not null null); return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad(t integer) RETURNS integer AS $$ table t (a int); return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int); update t set b = 1; return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      // The query of a row block reads the rows as they are when it reaches them, and an update changes them in place.
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int); select a from t { update t set a = a + 1; } return 1; $$ "
       "LANGUAGE nordascript",
         "ERROR 0A000"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int); table u (b int); select a from t join u on a = b { if (a > 1) { "
       "var i int = 0; while (i < 2) { update u set b = 0; i = i + 1; } } } return 1; $$ LANGUAGE nordascript",
         "ERROR 0A000"},
      // A delete moves a variable's last row into the place of a deleted one.
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int); select a from t { delete from t where a = 1; } return 1; $$ "
       "LANGUAGE nordascript",
         "ERROR 0A000"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int); copy t from '/tmp/none.csv'; return 1; $$ LANGUAGE nordascript",
         "ERROR 0A000"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ table t (a int); select ctid from t { return 1; } return 0; $$ LANGUAGE nordascript",
         "ERROR 42601"},
      // Outside its block a table variable is unknown, and so is the table of that name.
      {"CREATE FUNCTION bad() RETURNS bigint AS $$ { table t (a int); } select count(*) as n from t; return n; $$ LANGUAGE nordascript",
         "ERROR 42P01"},
   });
}

// The updates and deletes run on the VM and as machine code.
template <class Code>
struct ScriptTableVariableChanges : SharedDifferentialServers<ScriptTableVariableChanges<Code>> {
   static inline const std::vector<std::string> serverArguments = [] {
      std::vector<std::string> arguments = functionSettings;
      for (const std::string& argument : Code::arguments()) arguments.push_back(argument);
      return arguments;
   }();
   static inline const std::vector<std::string> schema = ScriptTableVariableQueries::schema;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(ScriptTableVariableChanges, CodeKinds);

// A function that fills a copy of items, changes it and answers its rows: in a table variable on nordad, in a
// temporary table of a PL/pgSQL function on PostgreSQL, with the same statement text. nordad's is STABLE, so that a
// query may read its rows: it reads items and writes only its own variable. PostgreSQL's stays VOLATILE, as it makes
// a table.
struct ChangingFunction {
   std::string signature;
   std::string columns;
   std::string fill;
   std::string change;
};

void addFunctions(const std::vector<ChangingFunction>& functions, std::vector<std::string>& postgresFunctions, std::vector<std::string>& nordadFunctions) {
   for (const ChangingFunction& f : functions) {
      postgresFunctions.push_back("CREATE FUNCTION " + f.signature + " AS $$ #variable_conflict use_column\nBEGIN CREATE TEMPORARY TABLE v (" +
                                  f.columns + "); insert into v " + f.fill + "; " + f.change + " RETURN QUERY SELECT * FROM v; DROP TABLE v; END $$ "
                                  "LANGUAGE plpgsql");
      nordadFunctions.push_back("CREATE FUNCTION " + f.signature + " STABLE AS $$ table v (" + f.columns + "); insert into v " + f.fill + "; " +
                                f.change + " yield select * from v; $$ LANGUAGE nordascript");
   }
}

// A function that changes a copy of items in n rounds of the loop variable i from 0, answering its rows.
void addRoundsFunction(const std::string& signature, const std::string& round, std::vector<std::string>& postgresFunctions,
                       std::vector<std::string>& nordadFunctions) {
   postgresFunctions.push_back("CREATE FUNCTION " + signature + " AS $$ #variable_conflict use_column\nBEGIN CREATE TEMPORARY TABLE v "
                               "(id int, qty int, name text); insert into v select * from items; FOR i IN 0 .. n - 1 LOOP " + round +
                               " END LOOP; RETURN QUERY SELECT * FROM v; DROP TABLE v; END $$ LANGUAGE plpgsql");
   nordadFunctions.push_back("CREATE FUNCTION " + signature + " STABLE AS $$ table v (id int, qty int, name text); insert into v select * from "
                             "items; var i int = 0; while (i < n) { " + round + " i = i + 1; } yield select * from v; $$ LANGUAGE nordascript");
}

TYPED_TEST(ScriptTableVariableChanges, UpdatesMatchPostgres) {
   const std::vector<ChangingFunction> functions = {
      {"upd_bumped(k integer) RETURNS TABLE (id integer, qty integer, name text)", "id int, qty int, name text", "select * from items",
         "update v set qty = qty + k, name = name || '!' where id % 2 = 1;"},
      // Every new value reads the row as it was.
      {"upd_swapped() RETURNS TABLE (id integer, qty integer)", "id int, qty int", "select id, qty from items", "update v set qty = id, id = qty;"},
      {"upd_selfread() RETURNS TABLE (id integer, qty integer)", "id int, qty int", "select id, qty from items",
         "update v set qty = (select max(w.qty) from v w) - qty where qty < (select avg(w.qty) from v w);"},
      {"upd_joined() RETURNS TABLE (id integer, name text)", "id int, name text", "select id, name from items",
         "update v set name = i.name || coalesce(v.name, '-') from items i where i.id = v.id + 1;"},
      // Values take the column's type: numeric rounds into integer, text is checked against the length.
      {"upd_converted() RETURNS TABLE (id integer, qty integer, name varchar(3))", "id int, qty int, name varchar(3)",
         "select id, qty, 'n' from items", "update v set qty = id * 1.6, name = id::text || 'x' where id < 3;"},
      {"upd_toolong() RETURNS TABLE (id integer, name varchar(3))", "id int, name varchar(3)", "select id, name from items",
         "update v set name = 'abcdef' where id = 2;"},
      {"upd_notnull() RETURNS TABLE (id integer, qty integer)", "id int, qty int not null", "select id, coalesce(qty, 0) from items",
         "update v set qty = nullif(id, 4);"},
      {"upd_nothing() RETURNS TABLE (id integer, qty integer)", "id int, qty int", "select id, qty from items where id > 100",
         "update v set qty = 1;"},
   };
   // The updates of a loop's rounds: each round changes rows an earlier one changed, with strings of its own.
   const std::string rounds = "upd_rounds(n integer) RETURNS TABLE (id integer, qty integer, name text)";
   const std::string roundUpdate = "update v set name = coalesce(name, '') || i, qty = qty + 1 where id > i;";
   std::vector<std::string> postgresFunctions, nordadFunctions;
   addFunctions(functions, postgresFunctions, nordadFunctions);
   addRoundsFunction(rounds, roundUpdate, postgresFunctions, nordadFunctions);
   // An update in the row block of a query over another variable: each row's update is seen by what follows it.
   postgresFunctions.push_back("CREATE FUNCTION upd_perrow() RETURNS text AS $$ DECLARE r text := ''; rec record; BEGIN CREATE TEMPORARY TABLE v "
                               "(id int, n int); CREATE TEMPORARY TABLE w (k int); insert into v values (1, 0), (2, 0), (3, 0); "
                               "insert into w values (1), (2), (3); FOR rec IN SELECT k FROM w ORDER BY k LOOP update v set n = n + rec.k "
                               "where id <= rec.k; r := r || (SELECT sum(n) FROM v) || ' '; END LOOP; DROP TABLE v; DROP TABLE w; RETURN r; END $$ "
                               "LANGUAGE plpgsql");
   nordadFunctions.push_back("CREATE FUNCTION upd_perrow() RETURNS text AS $$ table v (id int, n int); table w (k int); insert into v values "
                             "(1, 0), (2, 0), (3, 0); insert into w values (1), (2), (3); var r text = ''; select k from w { update v set n = n + k "
                             "where id <= k; select sum(n) as s from v; r = r || s || ' '; } return r; $$ LANGUAGE nordascript");
   ASSERT_EQ(answerOf(this->postgres->connectionInfo(), postgresFunctions), "");
   ASSERT_EQ(answerOf(this->nordad->connectionInfo(), nordadFunctions), "");
   this->expectSameAnswers({
      "SELECT * FROM upd_bumped(10) ORDER BY id",
      "SELECT * FROM upd_bumped(NULL) ORDER BY id",
      "SELECT * FROM upd_swapped() ORDER BY id NULLS FIRST, qty",
      "SELECT * FROM upd_selfread() ORDER BY id",
      "SELECT * FROM upd_joined() ORDER BY id",
      "SELECT * FROM upd_converted() ORDER BY id",
      "SELECT * FROM upd_toolong()",
      "SELECT * FROM upd_notnull()",
      "SELECT * FROM upd_nothing()",
      "SELECT * FROM upd_rounds(0) ORDER BY id",
      "SELECT * FROM upd_rounds(4) ORDER BY id",
      "SELECT count(*), sum(qty), max(length(name)), min(name) FROM upd_rounds(300)",
      "SELECT upd_perrow()",
   });
   // nordad's own forms: RETURNING hands each changed row, with its new values, to the statement's block.
   this->expectAnswers({
      {"CREATE FUNCTION upd_returning() RETURNS text AS $$ table v (id int, name text); insert into v select id, name from items; "
       "var r text = ''; update v set name = coalesce(name, '-') || id where id > 2 returning id, name { r = r || id || ':' || name || ' '; } "
       "select count(*) as c, max(name) as m from v; return r || c || ' ' || m; $$ LANGUAGE nordascript",
         ""},
      {"SELECT upd_returning()", "3:c3 4:-4 5:bb5 5 c3\n"},
   });
}

TYPED_TEST(ScriptTableVariableChanges, DeletesMatchPostgres) {
   const std::vector<ChangingFunction> functions = {
      {"del_where(k integer) RETURNS TABLE (id integer, qty integer, name text)", "id int, qty int, name text", "select * from items",
         "delete from v where id % 2 = 1 or qty > k;"},
      {"del_all() RETURNS TABLE (id integer, name text)", "id int, name text", "select id, name from items", "delete from v;"},
      {"del_nothing() RETURNS TABLE (id integer, name text)", "id int, name text", "select id, name from items", "delete from v where id > 100;"},
      {"del_empty() RETURNS TABLE (id integer)", "id int", "select id from items where id > 100", "delete from v;"},
      // The subqueries read the rows as they were before the first one goes.
      {"del_selfread() RETURNS TABLE (id integer, qty integer)", "id int, qty int", "select id, qty from items",
         "delete from v where qty < (select avg(w.qty) from v w) or id = (select max(w.id) from v w);"},
      {"del_in() RETURNS TABLE (id integer, name text)", "id int, name text", "select id, name from items",
         "delete from v where id in (select i.id from items i where i.name is null or i.qty = 7);"},
      // Rows matched by several rows of USING go once.
      {"del_using() RETURNS TABLE (id integer, qty integer)", "id int, qty int", "select id, qty from items",
         "delete from v using items i where i.qty = v.qty;"},
      {"del_usingnone() RETURNS TABLE (id integer, qty integer)", "id int, qty int", "select id, qty from items",
         "delete from v using items i where i.id = v.id + 100;"},
   };
   // Each round deletes rows, some of them inserted by an earlier round, and inserts one.
   const std::string rounds = "del_rounds(n integer) RETURNS TABLE (id integer, qty integer, name text)";
   const std::string roundChange = "delete from v where id % 3 = i % 3 and id > i; insert into v values (i + 100, i, 'r' || i);";
   // Many rows: every third one goes.
   const std::string many = "del_many(n integer) RETURNS TABLE (remaining bigint, total bigint, top text)";
   std::vector<std::string> postgresFunctions, nordadFunctions;
   addFunctions(functions, postgresFunctions, nordadFunctions);
   addRoundsFunction(rounds, roundChange, postgresFunctions, nordadFunctions);
   postgresFunctions.push_back("CREATE FUNCTION " + many + " AS $$ #variable_conflict use_column\nBEGIN CREATE TEMPORARY TABLE v (k int, label text); "
                               "insert into v select g, 'x' || g::text from generate_series(1, n) g; delete from v where k % 3 = 0; "
                               "RETURN QUERY SELECT count(*), sum(k), max(label) FROM v; DROP TABLE v; END $$ LANGUAGE plpgsql");
   nordadFunctions.push_back("CREATE FUNCTION " + many + " IMMUTABLE AS $$ table v (k int, label text); insert into v select g, 'x' || g::text from "
                             "generate_series(1, n) g; delete from v where k % 3 = 0; yield select count(*), sum(k), max(label) from v; $$ "
                             "LANGUAGE nordascript");
   // A delete in the row block of a query over another variable: what follows it in the block sees the rows gone.
   postgresFunctions.push_back("CREATE FUNCTION del_perrow() RETURNS text AS $$ DECLARE r text := ''; rec record; BEGIN CREATE TEMPORARY TABLE v "
                               "(id int, n int); CREATE TEMPORARY TABLE w (k int); insert into v select g, g * 10 from generate_series(1, 6) g; "
                               "insert into w values (2), (5), (9); FOR rec IN SELECT k FROM w ORDER BY k LOOP delete from v where id <= rec.k; "
                               "r := r || (SELECT count(*) FROM v) || '/' || coalesce((SELECT sum(n) FROM v), 0) || ' '; END LOOP; "
                               "DROP TABLE v; DROP TABLE w; RETURN r; END $$ LANGUAGE plpgsql");
   nordadFunctions.push_back("CREATE FUNCTION del_perrow() RETURNS text AS $$ table v (id int, n int); table w (k int); insert into v select g, "
                             "g * 10 from generate_series(1, 6) g; insert into w values (2), (5), (9); var r text = ''; select k from w order by k { "
                             "delete from v where id <= k; select count(*) as c, coalesce(sum(n), 0) as s from v; r = r || c || '/' || s || ' '; } "
                             "return r; $$ LANGUAGE nordascript");
   // RETURNING hands each deleted row on; the sums do not depend on the order.
   postgresFunctions.push_back("CREATE FUNCTION del_returning() RETURNS text AS $$ DECLARE total int := 0; names text := ''; rec record; BEGIN "
                               "CREATE TEMPORARY TABLE v (id int, name text); insert into v select id, name from items; FOR rec IN delete from v "
                               "where id > 2 returning id, name LOOP total := total + rec.id; names := names || coalesce(rec.name, '-'); END LOOP; "
                               "RETURN total || ' ' || length(names) || ' ' || (SELECT count(*) FROM v) || ' ' || (SELECT max(name) FROM v); "
                               "DROP TABLE v; END $$ LANGUAGE plpgsql");
   nordadFunctions.push_back("CREATE FUNCTION del_returning() RETURNS text AS $$ table v (id int, name text); insert into v select id, name from "
                             "items; var total int = 0; var names text = ''; delete from v where id > 2 returning id, name { total = total + id; "
                             "names = names || coalesce(name, '-'); } select count(*) as c, max(name) as m from v; "
                             "return total || ' ' || length(names) || ' ' || c || ' ' || m; $$ LANGUAGE nordascript");
   ASSERT_EQ(answerOf(this->postgres->connectionInfo(), postgresFunctions), "");
   ASSERT_EQ(answerOf(this->nordad->connectionInfo(), nordadFunctions), "");
   this->expectSameAnswers({
      "SELECT * FROM del_where(6) ORDER BY id",
      "SELECT * FROM del_where(NULL) ORDER BY id",
      "SELECT * FROM del_all()",
      "SELECT * FROM del_nothing() ORDER BY id",
      "SELECT * FROM del_empty()",
      "SELECT * FROM del_selfread() ORDER BY id",
      "SELECT * FROM del_in() ORDER BY id",
      "SELECT * FROM del_using() ORDER BY id",
      "SELECT * FROM del_usingnone() ORDER BY id",
      "SELECT * FROM del_rounds(0) ORDER BY id",
      "SELECT * FROM del_rounds(7) ORDER BY id",
      "SELECT * FROM del_many(100000)",
      "SELECT del_perrow()",
      "SELECT del_returning()",
   });
   // nordad's own order: the last row moves into a deleted row's place, and RETURNING goes from the last deleted row back.
   this->expectAnswers({
      {"CREATE FUNCTION del_order() RETURNS text AS $$ table v (x text); insert into v values ('a'), ('b'), ('c'), ('d'); var r text = ''; "
       "delete from v where x in ('b', 'd') returning x { r = r || x; } r = r || ' '; select x from v { r = r || x; } return r; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT del_order()", "db ac\n"},
      {"CREATE FUNCTION del_moved() RETURNS text AS $$ table v (x text); insert into v values ('a'), ('b'), ('c'), ('d'); "
       "var r text = ''; delete from v where x = 'b'; select x from v { r = r || x; } return r; $$ LANGUAGE nordascript",
         ""},
      {"SELECT del_moved()", "adc\n"},
   });
}

TYPED_TEST(ScriptTableVariableChanges, InsertsDeletesScansAndJoinsTogetherMatchPostgres) {
   const std::vector<ChangingFunction> functions = {
      // A scan of the table that feeds an insert into it reads only the rows it had when the statement began.
      {"mix_doubled() RETURNS TABLE (id integer, qty integer, name text)", "id int, qty int, name text", "select * from items",
         "insert into v select id + 10, qty, name from v; insert into v select id + 100, qty, coalesce(name, 'n') from v where qty is null;"},
      // Joined with the stored table, then the rows with NULLs go.
      {"mix_joined() RETURNS TABLE (id integer, qty integer, name text)", "id int, qty int, name text", "select * from items",
         "insert into v select i.id + 10, v.qty, i.name from items i join v on i.qty = v.qty where i.id <> v.id; "
         "delete from v where name is null or qty is null;"},
      // A delete that reads the table joined with the stored one, and an insert that reads what the delete left.
      {"mix_deljoined() RETURNS TABLE (id integer, name text)", "id int, name text", "select id, name from items",
         "delete from v using items i where i.id = v.id and (i.qty is null or i.qty > 6); insert into v select id * 2, name || '+' from v;"},
      {"mix_notnull() RETURNS TABLE (id integer, name text)", "id int not null, name text", "select id, name from items",
         "insert into v select qty, name from items;"},
      // A subquery over the table that an insert into it reads counts the rows from before the insert.
      {"mix_counted() RETURNS TABLE (id integer, qty bigint)", "id int, qty bigint", "select id, qty from items",
         "insert into v select id + 10, (select count(*) from v) + (select count(*) from v w where w.qty is null) from v where id < 3;"},
   };
   std::vector<std::string> postgresFunctions, nordadFunctions;
   addFunctions(functions, postgresFunctions, nordadFunctions);
   // Each round appends what it reads of the table, joined with the stored one, and deletes a share of it, NULLs included.
   addRoundsFunction("mix_rounds(n integer) RETURNS TABLE (id integer, qty integer, name text)",
                     "insert into v select v.id + 10 * (i + 1), s.qty, v.name from v join items s on s.id = v.id where v.id < 10 and "
                     "s.qty is distinct from i; delete from v where (qty is null and id > 10) or id % 4 = i % 4 or name is null;",
                     postgresFunctions, nordadFunctions);
   // The table's rows answered joined with the stored table, and counted in a query of its own.
   postgresFunctions.push_back("CREATE FUNCTION mix_answer(k integer) RETURNS TABLE (id integer, qty integer, cnt bigint) AS $$ "
                               "#variable_conflict use_column\nBEGIN CREATE TEMPORARY TABLE v (id int, n int); insert into v select g % 7, "
                               "nullif(g % 3, 0) from generate_series(1, k) g; delete from v where n = 2; RETURN QUERY SELECT i.id, i.qty, "
                               "(SELECT count(*) FROM v w WHERE w.id = i.id) FROM items i LEFT JOIN v ON v.id = i.id AND v.n IS NULL GROUP BY "
                               "i.id, i.qty; DROP TABLE v; END $$ LANGUAGE plpgsql");
   nordadFunctions.push_back("CREATE FUNCTION mix_answer(k integer) RETURNS TABLE (id integer, qty integer, cnt bigint) STABLE AS $$ "
                             "table v (id int, n int); insert into v select g % 7, nullif(g % 3, 0) from generate_series(1, k) g; "
                             "delete from v where n = 2; yield select i.id, i.qty, (select count(*) from v w where w.id = i.id) from items i "
                             "left join v on v.id = i.id and v.n is null group by i.id, i.qty; $$ LANGUAGE nordascript");
   // Predicates on the table's columns, NULLs among the values and the bounds, each answered by a function of its own
   // called with the bounds lo and hi, which the scan learns only when it runs. Every comparison kind a scan tests on
   // its rows is reached: equality, "is" with NULL and a value, each bound alone, the four kinds of range, bounds
   // that are NULL, constant false, and text ranges in byte order and under a linguistic collation (where 'Ab' and
   // 'B' sort among the lower-case names).
   struct Filter {
      std::string postgres, nordad, arguments;
   };
   const std::vector<Filter> filters = {
      {"qty = 3000000000", "", "1, 2"},
      {"qty between NULL and 7", "", "1, 2"},
      {"qty < 7", "", "1, 2"},
      {"qty >= 5 and qty <= 7", "", "1, 2"},
      {"qty is not distinct from NULL", "", "1, 2"},
      {"qty is not distinct from 7", "", "1, 2"},
      {"qty = 7 and name > 'b'", "", "1, 2"},
      {"name >= 'b' and name < 'c'", "", "1, 2"},
      {"false", "", "1, 2"},
      {"qty in (2, 5) or name is null", "", "1, 2"},
      {"id > 2 and id < 5", "", "1, 2"},
      {"qty = lo", "", "7, 0"},
      {"qty = lo", "", "NULL, 0"},
      {"qty is not distinct from lo", "", "NULL, 0"},
      {"qty is not distinct from lo", "", "3, 0"},
      {"qty <= lo", "", "5, 0"},
      {"qty > lo", "", "3, 0"},
      {"qty < lo", "", "NULL, 0"},
      {"qty >= lo and qty <= hi", "", "3, 7"},
      {"qty > lo and qty <= hi", "", "5, 7"},
      {"qty >= lo and qty < hi", "", "2, 7"},
      {"qty > lo and qty < hi", "", "2, 7"},
      {"qty > lo and qty < hi", "", "2, NULL"},
      {"qty between lo and hi", "", "NULL, 7"},
      {"id > lo and id < hi and qty > hi", "", "1, 6"},
      {"name >= 'a' and name < 'b'", "", "1, 2"},
      {"name >= 'a' COLLATE \"en-x-icu\" and name < 'b' COLLATE \"en-x-icu\"", "name >= 'a' COLLATE \"en\" and name < 'b' COLLATE \"en\"", "1, 2"},
      {"name > 'B' COLLATE \"en-x-icu\"", "name > 'B' COLLATE \"en\"", "1, 2"},
      {"name = 'b' COLLATE \"en-x-icu\" or name = 'Ab'", "name = 'b' COLLATE \"en\" or name = 'Ab'", "1, 2"},
   };
   std::vector<std::string> filtered;
   for (size_t i = 0; i < filters.size(); ++i) {
      const std::string name = "mix_filter" + std::to_string(i);
      const std::string head = "CREATE FUNCTION " + name + "(lo integer, hi integer) RETURNS TABLE (id integer, qty integer, name text) ";
      const std::string rows = "insert into v select * from items; insert into v values (6, 3, 'B'), (7, NULL, 'Ab'); ";
      postgresFunctions.push_back(head + "AS $$ #variable_conflict use_column\nBEGIN CREATE TEMPORARY TABLE v (id int, qty int, name text); " + rows +
                                  "RETURN QUERY SELECT * FROM v WHERE " + filters[i].postgres + "; DROP TABLE v; END $$ LANGUAGE plpgsql");
      nordadFunctions.push_back(head + "STABLE AS $$ table v (id int, qty int, name text); " + rows + "yield select * from v where " +
                                (filters[i].nordad.empty() ? filters[i].postgres : filters[i].nordad) + "; $$ LANGUAGE nordascript");
      filtered.push_back("SELECT * FROM " + name + "(" + filters[i].arguments + ") ORDER BY id");
   }
   ASSERT_EQ(answerOf(this->postgres->connectionInfo(), postgresFunctions), "");
   ASSERT_EQ(answerOf(this->nordad->connectionInfo(), nordadFunctions), "");
   this->expectSameAnswers(filtered);
   this->expectSameAnswers({
      "SELECT * FROM mix_doubled() ORDER BY id",
      "SELECT * FROM mix_joined() ORDER BY id",
      "SELECT * FROM mix_deljoined() ORDER BY id",
      "SELECT * FROM mix_notnull()",
      "SELECT * FROM mix_counted() ORDER BY id",
      "SELECT * FROM mix_rounds(0) ORDER BY id",
      "SELECT * FROM mix_rounds(9) ORDER BY id",
      "SELECT * FROM mix_answer(0) ORDER BY id",
      "SELECT * FROM mix_answer(40) ORDER BY id",
      "SELECT count(*), sum(id), max(cnt) FROM mix_answer(50000)",
   });
}

TEST(ScriptTableVariableDurability, FunctionsWithTableVariablesSurviveACrash) {
   ScratchDirectory directory;
   const std::vector<std::string> calls = {"SELECT ranked(4), (SELECT count(*) FROM evens(6)), summed(5)"};
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE FUNCTION ranked(n integer) RETURNS bigint AS $$ table t (a int); insert into t select g * g from generate_series(1, n) g; "
                    "select sum(a) as s from t; return s; $$ LANGUAGE nordascript",
                    "CREATE FUNCTION evens(n integer) RETURNS TABLE (e integer) IMMUTABLE AS $$ table t (e int); var i int = 0; while (i <= n) { "
                    "insert into t values (i); i = i + 2; } yield select e from t; $$ LANGUAGE nordascript",
                    // A table parameter, passed from a query of another function.
                    "CREATE FUNCTION tripled(c SETOF integer) RETURNS TABLE (v integer) IMMUTABLE AS $$ yield select c * 3 from c; $$ "
                    "LANGUAGE nordascript",
                    "CREATE FUNCTION summed(n integer) RETURNS bigint AS $$ table c (c int); insert into c select g from generate_series(1, n) g; "
                    "select sum(v) as s from tripled(TABLE(c)); return s; $$ LANGUAGE nordascript"}),
         "");
      EXPECT_EQ(answerOf(first.connectionInfo(), calls), "30|4|45\n");
      first.kill();
   }
   ServedNordad second(directory.path, functionSettings);
   ASSERT_TRUE(second.ready()) << second.failure();
   EXPECT_EQ(answerOf(second.connectionInfo(), calls), "30|4|45\n") << second.output();
}

}
}
