// Script functions with embedded SQL over psql on nordad: queries whose rows become variables (one row,
// or a loop over every row with break, continue and return), subqueries in the body's expressions,
// INSERT, UPDATE and DELETE inside loops,
// what the calling transaction sees of them, the refusals of the analysis, and the cancellation of a
// long call. The script language is nordad's own, so most answers are worked out by hand; where a
// function's effect on a table has a common form, the table is compared with PostgreSQL 15 after a
// PL/pgSQL function of the same meaning ran there. Functions that read and are called for the rows of a query
// are STABLE: a volatile one runs only as a single SELECT f(args).
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ScriptEmbeddedSqlQueries : SharedDifferentialServers<ScriptEmbeddedSqlQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE items (id integer, qty integer, name text)",
      "INSERT INTO items VALUES (1, 5, 'a'), (2, 7, 'b'), (3, NULL, 'c'), (4, 2, NULL)",
   };
};

TEST_F(ScriptEmbeddedSqlQueries, QueriesDeliverTheirRowsIntoVariables) {
   expectAnswers({
      // One row: its columns become variables of their names after the statement.
      {"CREATE FUNCTION item_count() RETURNS bigint STABLE AS $$ select count(*) as n from items; return n; $$ LANGUAGE nordascript", ""},
      {"SELECT item_count()", "4\n"},
      {"CREATE FUNCTION qty_of(k integer) RETURNS integer STABLE AS $$ select qty, name from items where id = k; "
       "if (name is null) { return -qty; } return qty; $$ LANGUAGE nordascript",
         ""},
      {"SELECT qty_of(2), qty_of(3) IS NULL, qty_of(4)", "7|t|-2\n"},
      {"SELECT qty_of(9)", "ERROR 21000"},
      {"SELECT qty_of(id) FROM items WHERE id < 3 ORDER BY id", "5\n7\n"},
      {"CREATE FUNCTION qty_above(k integer) RETURNS integer AS $$ select qty from items where id > k; return qty; $$ LANGUAGE nordascript", ""},
      {"SELECT qty_above(3)", "2\n"},
      {"SELECT qty_above(1)", "ERROR 21000"},
      // An else block that returns replaces the error of a query without rows; one that falls through does not.
      {"CREATE FUNCTION qty_or(k integer) RETURNS integer AS $$ select qty from items where id = k else { return -1; } return qty; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT qty_or(1), qty_or(9)", "5|-1\n"},
      {"CREATE FUNCTION qty_or_not(k integer) RETURNS integer AS $$ var z int = 0; select qty from items where id = k else { z = 1; } "
       "return qty; $$ LANGUAGE nordascript",
         ""},
      {"SELECT qty_or_not(1)", "5\n"},
      {"SELECT qty_or_not(9)", "ERROR 21000"},
      // Variables and parameters are read by the query, and win over columns of the same name.
      {"CREATE FUNCTION count_above(k integer) RETURNS bigint STABLE AS $$ var limit_ int = k; select count(*) as n from items where qty > limit_; "
       "return n; $$ LANGUAGE nordascript",
         ""},
      {"SELECT count_above(4), count_above(0), count_above(100)", "2|3|0\n"},
      {"CREATE FUNCTION shadowed(qty integer) RETURNS bigint AS $$ select count(*) as n from items where qty > 3; return n; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT shadowed(10), shadowed(1)", "4|0\n"},
      // A function with a query runs inside another query and inside another function.
      {"CREATE FUNCTION twice_count() RETURNS bigint STABLE AS $$ return item_count() * 2; $$ LANGUAGE nordascript", ""},
      {"SELECT id, twice_count() FROM items WHERE qty_of(id) > 4 ORDER BY id", "1|8\n2|8\n"},
      // Calls from a scan of many rows, whose pipeline may run on several workers.
      {"SELECT sum(count_above(g % 5)) FROM generate_series(1, 20000) g", "48000\n"},
   });
}

TEST_F(ScriptEmbeddedSqlQueries, QueryLoopsRunTheirBlockOncePerRow) {
   expectAnswers({
      {"CREATE FUNCTION qty_total() RETURNS integer AS $$ var s int = 0; select qty from items where qty is not null { s = s + qty; } "
       "return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT qty_total()", "14\n"},
      // break ends the iteration only, continue skips the rest of one row, return leaves the function.
      {"CREATE FUNCTION before_three() RETURNS integer AS $$ var last int = 0; select id from items order by id { if (id = 3) { break; } "
       "last = id; } return last * 10; $$ LANGUAGE nordascript",
         ""},
      {"SELECT before_three()", "20\n"},
      {"CREATE FUNCTION without_two() RETURNS integer AS $$ var s int = 0; select id from items { if (id = 2) { continue; } s = s + id; } "
       "return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT without_two()", "8\n"},
      {"CREATE FUNCTION first_over(k integer) RETURNS integer AS $$ select id, qty from items where qty is not null order by id { "
       "if (qty > k) { return id; } } return 0; $$ LANGUAGE nordascript",
         ""},
      {"SELECT first_over(6), first_over(1), first_over(100)", "2|1|0\n"},
      // A return inside a query loop inside a while loop; nested query loops see the outer row's variables.
      {"CREATE FUNCTION hunt() RETURNS integer AS $$ var i int = 0; while (i < 5) { i = i + 1; select id from items order by id { "
       "if (id = i) { continue; } if (id > 2) { return i * 100 + id; } } } return -1; $$ LANGUAGE nordascript",
         ""},
      {"SELECT hunt()", "103\n"},
      {"CREATE FUNCTION pairs() RETURNS integer AS $$ var s int = 0; select id as x from items where id < 3 { select id as y from items "
       "where id < x { s = s + x * 10 + y; } } return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT pairs()", "21\n"},
      // The else block of a loop runs when no row came; the row variables live only inside the block.
      {"CREATE FUNCTION rows_after(k integer) RETURNS integer AS $$ var c int = 0; select id as k from items where id > k { c = c + 1; } "
       "else { c = -1; } return c * 10 + k; $$ LANGUAGE nordascript",
         ""},
      {"SELECT rows_after(2), rows_after(10)", "22|0\n"},
      // Plans of several pipelines: a join with grouping and sorting, a recursive query, a subquery.
      {"CREATE FUNCTION grouped() RETURNS text AS $$ var r text = ''; select i.name, count(*) as c, sum(j.qty) as q from items i "
       "join items j on i.id = j.id group by i.name order by i.name nulls last { r = r || coalesce(name, '-') || ':' || c || ':' || "
       "coalesce(q, 0) || ';'; } return r; $$ LANGUAGE nordascript",
         ""},
      {"SELECT grouped()", "a:1:5;b:1:7;c:1:0;-:1:2;\n"},
      {"CREATE FUNCTION to_ten() RETURNS bigint AS $$ with recursive r(n) as (select 1 union all select n + 1 from r where n < 10) "
       "select sum(n) as s from r; return s; $$ LANGUAGE nordascript",
         ""},
      {"CREATE FUNCTION above_average() RETURNS bigint AS $$ select count(*) as n from items where qty > (select avg(qty) from items); "
       "return n; $$ LANGUAGE nordascript",
         ""},
      {"SELECT to_ten(), above_average()", "55|2\n"},
   });
}

TEST_F(ScriptEmbeddedSqlQueries, DataChangesBelongToTheCallingTransaction) {
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection,
                {"CREATE TABLE journal (n integer, note text)",
                 "CREATE FUNCTION fill(k integer, note text) RETURNS integer AS $$ var i int = 0; while (i < k) { "
                 "insert into journal values (i, note); i = i + 1; } return i; $$ LANGUAGE nordascript",
                 // The function's own writes are visible to its later statements.
                 "CREATE FUNCTION add_and_count(note text) RETURNS bigint AS $$ insert into journal values (100, note); "
                 "select count(*) as c from journal where n = 100; return c; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION renumber(note_ text) RETURNS bigint AS $$ update journal set n = n + 10 where note = note_; "
                 "delete from journal where n > 11; select count(*) as left_ from journal; return left_; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION fails_after_insert() RETURNS integer AS $$ insert into journal values (7, 'lost'); "
                 "throw '22012'('after the insert'); $$ LANGUAGE nordascript",
                 "CREATE FUNCTION doubled_id(k integer) RETURNS integer AS $$ insert into journal values (k, 'returned') returning n * 2 as d; "
                 "return d; $$ LANGUAGE nordascript"}),
      "");
   EXPECT_EQ(answerOf(connection, {"SELECT fill(3, 'kept')", "SELECT count(*), sum(n) FROM journal"}), "3\n3|3\n");
   EXPECT_EQ(answerOf(connection, {"BEGIN", "SELECT fill(2, 'undone')", "SELECT count(*) FROM journal", "ROLLBACK"}), "2\n5\n");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM journal"}), "3\n");
   EXPECT_EQ(answerOf(connection, {"BEGIN", "SELECT add_and_count('seen')", "SELECT add_and_count('seen')", "COMMIT"}), "1\n2\n");
   // A function that fails after its insert fails the statement, and the insert is gone with it.
   EXPECT_EQ(answerOf(connection, {"SELECT fails_after_insert()"}), "ERROR 22012");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM journal WHERE note = 'lost'"}), "0\n");
   EXPECT_EQ(answerOf(connection, {"SELECT doubled_id(21)"}), "42\n");
   // kept 0, 1, 2 become 10, 11, 12; the two 100s, 21 and 12 are deleted.
   EXPECT_EQ(answerOf(connection, {"SELECT renumber('kept')", "SELECT n, note FROM journal ORDER BY n"}), "2\n10|kept\n11|kept\n");
   // A table a function uses cannot be dropped.
   EXPECT_EQ(answerOf(connection, {"DROP TABLE journal"}), "ERROR 2BP01");
   EXPECT_EQ(answerOf(connection, {"DROP FUNCTION fill", "DROP FUNCTION add_and_count", "DROP FUNCTION renumber", "DROP FUNCTION fails_after_insert",
                                   "DROP FUNCTION doubled_id", "DROP TABLE journal"}),
      "");
}

TEST_F(ScriptEmbeddedSqlQueries, LoopsWritingRowsLeaveTheTablesPostgresLeaves) {
   // The same effect as a PL/pgSQL function on PostgreSQL and as a script function on nordad. The loop's
   // variable is not named like a column: in a script the variable would win, in PL/pgSQL it is ambiguous.
   ASSERT_EQ(answerOf(postgres->connectionInfo(),
                {"CREATE TABLE squares (i integer, v integer)",
                 "CREATE FUNCTION fill_squares(k integer) RETURNS integer AS $$ DECLARE j integer := 1; s integer; BEGIN "
                 "WHILE j <= k LOOP INSERT INTO squares VALUES (j, j * j); j := j + 1; END LOOP; "
                 "UPDATE squares SET v = -v WHERE i % 2 = 0; DELETE FROM squares WHERE i = 3; "
                 "SELECT sum(v) INTO s FROM squares; RETURN s; END $$ LANGUAGE plpgsql"}),
      "");
   ASSERT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE TABLE squares (i integer, v integer)",
                 "CREATE FUNCTION fill_squares(k integer) RETURNS integer AS $$ var j int = 1; while (j <= k) { "
                 "insert into squares values (j, j * j); j = j + 1; } update squares set v = -v where i % 2 = 0; "
                 "delete from squares where i = 3; select sum(v) as s from squares; return s; $$ LANGUAGE nordascript"}),
      "");
   expectSameAnswers({
      "SELECT fill_squares(6)",
      "SELECT * FROM squares ORDER BY i",
      "SELECT fill_squares(2)",
      "SELECT i, count(*), sum(v) FROM squares GROUP BY i ORDER BY i",
   });
}

TEST_F(ScriptEmbeddedSqlQueries, SubqueriesInExpressionsAnswerAsInPostgres) {
   // Subqueries in declarations, assignments, returns and conditions; a loop's conditions read theirs again
   // each round, also after a continue. PL/pgSQL functions of the same meaning answer on PostgreSQL.
   ASSERT_EQ(answerOf(postgres->connectionInfo(),
                {"CREATE FUNCTION sq_count() RETURNS bigint STABLE AS $$ DECLARE n bigint := (SELECT count(*) FROM items); BEGIN RETURN n; END $$ "
                 "LANGUAGE plpgsql",
                 "CREATE FUNCTION sq_while(k integer) RETURNS text STABLE AS $$ DECLARE r text := ''; i integer := 0; BEGIN "
                 "WHILE (SELECT count(*) FROM items WHERE id > i) > k LOOP r := r || i; i := i + 1; END LOOP; "
                 "IF EXISTS (SELECT 1 FROM items WHERE id = i) THEN r := r || 'e'; END IF; "
                 "RETURN r || (SELECT max(name) FROM items WHERE id <= i); END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION sq_until() RETURNS integer AS $$ DECLARE i integer := 0; s integer := 0; BEGIN LOOP i := i + 1; "
                 "IF i % 2 <> 0 THEN s := s + i; END IF; EXIT WHEN NOT (i < (SELECT max(qty) FROM items)); END LOOP; RETURN i * 100 + s; END $$ "
                 "LANGUAGE plpgsql",
                 "CREATE FUNCTION sq_for() RETURNS integer AS $$ DECLARE i integer := (SELECT min(id) FROM items); j integer; BEGIN "
                 "j := (SELECT max(id) FROM items); WHILE j > (SELECT min(id) FROM items) LOOP i := i * 10 + j; "
                 "j := j - (SELECT min(id) FROM items); END LOOP; RETURN i; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION sq_rows() RETURNS bigint AS $$ DECLARE x bigint := 0; rec record; BEGIN FOR rec IN SELECT id FROM items "
                 "ORDER BY id LOOP x := x * 10 + (SELECT count(*) FROM items i2 WHERE i2.id < rec.id); END LOOP; RETURN x; END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION sq_in(k integer) RETURNS boolean AS $$ BEGIN RETURN k IN (SELECT qty FROM items); END $$ LANGUAGE plpgsql",
                 "CREATE FUNCTION sq_array(k integer) RETURNS integer[] AS $$ BEGIN RETURN array(SELECT id FROM items WHERE id > k ORDER BY id DESC); "
                 "END $$ LANGUAGE plpgsql"}),
      "");
   ASSERT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE FUNCTION sq_count() RETURNS bigint STABLE AS $$ var n = (select count(*) from items); return n; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION sq_while(k integer) RETURNS text STABLE AS $$ var r text = ''; var i int = 0; "
                 "while ((select count(*) from items where id > i) > k) { r = r || i; i = i + 1; } "
                 "if (exists(select 1 from items where id = i)) { r = r || 'e'; } return r || (select max(name) from items where id <= i); $$ "
                 "LANGUAGE nordascript",
                 "CREATE FUNCTION sq_until() RETURNS integer AS $$ var i int = 0; var s int = 0; do { i = i + 1; if (i % 2 = 0) { continue; } "
                 "s = s + i; } while (i < (select max(qty) from items)); return i * 100 + s; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION sq_for() RETURNS integer AS $$ var i int = (select min(id) from items); "
                 "for (var j int = (select max(id) from items); j > (select min(id) from items); j = j - (select min(id) from items)) { "
                 "i = i * 10 + j; } return i; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION sq_rows() RETURNS bigint AS $$ var x bigint = 0; select id from items order by id { "
                 "x = x * 10 + (select count(*) from items i2 where i2.id < id); } return x; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION sq_in(k integer) RETURNS boolean AS $$ return k in (select qty from items); $$ LANGUAGE nordascript",
                 "CREATE FUNCTION sq_array(k integer) RETURNS integer[] AS $$ return array(select id from items where id > k order by id desc); $$ "
                 "LANGUAGE nordascript"}),
      "");
   expectSameAnswers({
      "SELECT sq_count()",
      "SELECT sq_while(0), sq_while(1), sq_while(3), sq_while(4) IS NULL",
      "SELECT sq_until(), sq_for(), sq_rows()",
      // Three-valued IN over a column holding NULL.
      "SELECT sq_in(7), sq_in(3) IS NULL",
      "SELECT sq_array(1), sq_array(9)",
      "SELECT id, sq_while(id) FROM items ORDER BY id",
      // Calls from a scan of many rows, whose pipeline may run on several workers.
      "SELECT sum(sq_count() + length(sq_while(g % 5))) FROM generate_series(1, 20000) g",
   });
   expectAnswers({
      // The arguments of calls, and table variables inside the subquery.
      {"CREATE TABLE sq_log (n bigint)", ""},
      {"CREATE FUNCTION sq_note(x bigint) AS $$ insert into sq_log values (x); $$ LANGUAGE nordascript", ""},
      {"CREATE FUNCTION sq_calls(k integer) RETURNS text AS $$ table tv (v int); insert into tv select id from items; var s text; "
       "sprintf(s, '%d/%d', (select sum(v) from tv where v > k), k); sq_note((select count(*) from tv where v > k)); "
       "sq_note((select min(v) from tv) + k); return s; $$ LANGUAGE nordascript",
         ""},
      {"SELECT sq_calls(1), sq_calls(3)", "9/1|4/3\n"},
      {"SELECT n FROM sq_log ORDER BY n", "1\n2\n3\n4\n"},
      {"CREATE FUNCTION sq_message() RETURNS integer AS $$ throw 'P0001'('rows: ' || (select count(*) from items)); $$ LANGUAGE nordascript",
         ""},
      {"SELECT sq_message()", "ERROR P0001"},
      // A subquery of more than one row fails at run time; a NULL for a variable declared NOT NULL too.
      {"CREATE FUNCTION sq_many() RETURNS integer AS $$ return (select id from items); $$ LANGUAGE nordascript", ""},
      {"SELECT sq_many()", "ERROR 21000"},
      {"CREATE FUNCTION sq_none() RETURNS integer AS $$ var x int not null = (select id from items where id > 10); return x; $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT sq_none()", "ERROR 23502"},
      // Refused when the function is created: two columns, a parameter $n, a read in an IMMUTABLE function.
      {"CREATE FUNCTION bad() RETURNS integer AS $$ var x int = (select id, qty from items); return x; $$ LANGUAGE nordascript",
         "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ var x int = (select $1); return x; $$ LANGUAGE nordascript", "ERROR 42601"},
      // A value needs a type: a subquery's untyped NULL is text, as in PostgreSQL, but a CASE of NULLs alone over a
      // subquery has none, and a call without result gives none.
      {"CREATE FUNCTION sq_untyped() RETURNS text AS $$ var s text = 'x'; s = (select null); debug_print((select null)); "
       "if ((select null)) { return 'true'; } return coalesce(s, 'null') || coalesce((select null), '!'); $$ LANGUAGE nordascript",
         ""},
      {"SELECT sq_untyped()", "null!\n"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ debug_print(case when (select true) then null end); return 1; $$ LANGUAGE nordascript",
         "ERROR 42P18"},
      {"CREATE FUNCTION bad() RETURNS boolean AS $$ if (case when (select true) then null end) { return true; } return false; $$ "
       "LANGUAGE nordascript",
         "ERROR 42P18"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ debug_print(sq_note((select 1))); return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION sq_typed() RETURNS text AS $$ var s text = 'x'; s = (select null::text); return coalesce(s, 'null'); $$ "
       "LANGUAGE nordascript",
         ""},
      {"SELECT sq_typed()", "null\n"},
      {"CREATE FUNCTION bad() RETURNS bigint IMMUTABLE AS $$ return (select count(*) from items); $$ LANGUAGE nordascript", "ERROR 42P13"},
      {"CREATE FUNCTION bad() RETURNS bigint IMMUTABLE AS $$ while ((select count(*) from items) < 0) { } return 1; $$ LANGUAGE nordascript",
         "ERROR 42P13"},
      {"CREATE FUNCTION bad() RETURNS bigint IMMUTABLE AS $$ do { } while ((select count(*) from items) < 0); return 1; $$ LANGUAGE nordascript",
         "ERROR 42P13"},
      {"CREATE FUNCTION bad() RETURNS bigint AS $$ while ((select count(*) from no_such_table) > 0) { } return 1; $$ LANGUAGE nordascript",
         "ERROR 42P01"},
   });
}

TEST_F(ScriptEmbeddedSqlQueries, StatementsBreakingARuleAreRefused) {
   expectAnswers({
      // Writes need a VOLATILE function, reads of tables a STABLE one; a query of constants needs neither.
      {"CREATE FUNCTION bad() RETURNS integer STABLE AS $$ insert into items values (9, 9, 'x'); return 1; $$ LANGUAGE nordascript",
         "ERROR 42P13"},
      {"CREATE FUNCTION bad() RETURNS bigint IMMUTABLE AS $$ select count(*) as n from items; return n; $$ LANGUAGE nordascript",
         "ERROR 42P13"},
      {"CREATE FUNCTION constant_row() RETURNS integer IMMUTABLE AS $$ select 6 * 7 as x; return x; $$ LANGUAGE nordascript", ""},
      {"SELECT constant_row()", "42\n"},
      {"CREATE FUNCTION bad() RETURNS bigint STABLE AS $$ select count(*) as n from items where id = $1; return n; $$ LANGUAGE nordascript",
         "ERROR 42601"},
      // A one-row query's columns are declared after it, and must not shadow a variable.
      {"CREATE FUNCTION bad(id integer) RETURNS integer AS $$ select id from items where qty = 5; return id; $$ LANGUAGE nordascript",
         "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ insert into items values (9, 9, 'x') { } return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ delete from items where id = 9 else { } return 1; $$ LANGUAGE nordascript", "ERROR 42601"},
      // break belongs to the row block, not to the else block.
      {"CREATE FUNCTION bad() RETURNS integer AS $$ select id from items where id = 9 { } else { break; } return 1; $$ LANGUAGE nordascript",
         "ERROR 42601"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ select x from no_such_table; return x; $$ LANGUAGE nordascript", "ERROR 42P01"},
      {"CREATE FUNCTION bad() RETURNS integer AS $$ copy items to stdout; return 1; $$ LANGUAGE nordascript", "ERROR 0A000"},
      {"SELECT count(*) FROM items", "4\n"},
   });
}

TEST_F(ScriptEmbeddedSqlQueries, LongCallsWithQueriesEndWithTheirStatement) {
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection,
                {"CREATE FUNCTION counting_forever() RETURNS bigint AS $$ var s bigint = 0; while (true) { select count(*) as n from items; "
                 "s = s + n; } return s; $$ LANGUAGE nordascript",
                 "CREATE FUNCTION slow_rows() RETURNS bigint AS $$ var s bigint = 0; select g from generate_series(1, 1000000) g { var i int = 0; "
                 "while (i < 100000) { i = i + 1; } s = s + g; } return s; $$ LANGUAGE nordascript"}),
      "");
   EXPECT_EQ(answerOf(connection, {"SET statement_timeout = '300ms'", "SELECT counting_forever()"}), "ERROR 57014");
   EXPECT_EQ(answerOf(connection, {"SET statement_timeout = '300ms'", "SELECT slow_rows()"}), "ERROR 57014");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM items"}), "4\n");
   EXPECT_EQ(answerOf(connection, {"DROP FUNCTION counting_forever", "DROP FUNCTION slow_rows"}), "");
}

}
}
