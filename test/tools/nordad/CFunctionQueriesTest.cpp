// C functions over psql on nordad: temporary functions bound to the test library in the extensions
// directory beside the server program (test/tools/nordad/extension), called from queries with every
// supported type, NULLs, strict and not strict; the same queries over SQL functions of the same meaning
// on PostgreSQL 15 give the same rows. The refusals of the language come with their states.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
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
   // In FROM a function of one value gives one row per call; a strict call skipped for a NULL gives NULL.
   "SELECT * FROM pg_temp.cadd(40, 2)",
   "SELECT a, b, c FROM t, pg_temp.cadd(a, b) c ORDER BY a, b",
   "SELECT a, b, c FROM t, pg_temp.nadd(a, b) c ORDER BY a, b",
   "SELECT s, g, w, o FROM t, pg_temp.widen(s, g) w, pg_temp.odd(w) o ORDER BY s, g",
   "SELECT count(*), count(v) FROM generate_series(1, 3000) n, pg_temp.scale(n, NULL) v WHERE v > 100",
};

std::vector<std::string> withFunctions(std::vector<std::string> functions) {
   functions.insert(functions.end(), queries.begin(), queries.end());
   return functions;
}

TEST_F(CFunctionQueries, CallsAnswerAsSqlFunctionsOfTheSameMeaning) {
   // The strict ones have a nullable result: a NULL argument makes the call NULL without calling. The functions
   // of both servers are IMMUTABLE, as their results depend on their arguments alone: a volatile one runs only on its own.
   const std::vector<std::string> nordadSession = withFunctions({
      "CREATE FUNCTION pg_temp.cadd(a integer, b integer) RETURNS integer STRICT IMMUTABLE AS 'testfunctions', 'sadd' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.nadd(a integer, b integer) RETURNS integer IMMUTABLE AS 'testfunctions', 'add' LANGUAGE norda_c",
      // One AS item: the function's name is the symbol's base.
      "CREATE FUNCTION pg_temp.scale(x double precision, n integer) RETURNS double precision NOT NULL IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.widen(a smallint, b bigint) RETURNS bigint STRICT IMMUTABLE AS 'testfunctions', 'swiden' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.odd(v bigint) RETURNS boolean IMMUTABLE AS 'testfunctions', 'odd' LANGUAGE norda_c",
      "CREATE FUNCTION pg_temp.flip(v boolean) RETURNS boolean STRICT IMMUTABLE AS 'sub/../testfunctions', 'sflip' LANGUAGE norda_c",
   });
   const std::vector<std::string> postgresSession = withFunctions({
      "CREATE FUNCTION pg_temp.cadd(a integer, b integer) RETURNS integer AS 'SELECT a + b' LANGUAGE sql IMMUTABLE STRICT",
      "CREATE FUNCTION pg_temp.nadd(a integer, b integer) RETURNS integer AS "
      "'SELECT CASE WHEN a IS NULL AND b IS NULL THEN NULL ELSE coalesce(a, 0) + coalesce(b, 0) END' LANGUAGE sql IMMUTABLE",
      "CREATE FUNCTION pg_temp.scale(x double precision, n integer) RETURNS double precision AS 'SELECT coalesce(x, 1) * coalesce(n, 1)' "
      "LANGUAGE sql IMMUTABLE",
      "CREATE FUNCTION pg_temp.widen(a smallint, b bigint) RETURNS bigint AS 'SELECT a * 1000000000000 + b' LANGUAGE sql IMMUTABLE STRICT",
      "CREATE FUNCTION pg_temp.odd(v bigint) RETURNS boolean AS 'SELECT v % 2 <> 0' LANGUAGE sql IMMUTABLE",
      "CREATE FUNCTION pg_temp.flip(v boolean) RETURNS boolean AS 'SELECT NOT v' LANGUAGE sql IMMUTABLE STRICT",
   });
   const std::string expected = answerOf(postgres->connectionInfo(), postgresSession);
   EXPECT_EQ(answerOf(nordad->connectionInfo(), nordadSession), expected);
   EXPECT_NE(expected.find("2147483600|"), std::string::npos) << expected;
}

// Values of every type with a code pass both ways, NULLs beside them; strings come back longer and shorter
// than the inline form, through the query's memory.
const std::vector<std::string> typedQueries = {
   "SELECT k, s, u, pg_temp.joined(s, u), pg_temp.joined(u, 'and a tail longer than twelve bytes') FROM typed ORDER BY k",
   "SELECT k, m, pg_temp.cents(m), d, pg_temp.nextday(d), ts, pg_temp.later(ts, k * 250000), pg_temp.later(ts, NULL) FROM typed ORDER BY k",
   // Intervals are shown through timestamps: the text forms of the two servers differ.
   "SELECT k, pg_temp.sameiv(iv) = iv, timestamp '2000-01-31 12:00' + pg_temp.sameiv(iv), id, pg_temp.sameid(id), tz, pg_temp.stamp(tz), tm, pg_temp.tick(tm), b, pg_temp.twice(b) "
   "FROM typed ORDER BY k",
   "SELECT count(*) FROM typed WHERE pg_temp.joined(s, s) = s || s",
   "SELECT pg_temp.joined(NULL, NULL) IS NULL, pg_temp.joined('', NULL), length(pg_temp.joined(repeat('x', 5000), 'y'))",
   "SELECT pg_temp.joined(pg_temp.joined(s, 'a'), pg_temp.joined('b', u)) FROM typed ORDER BY k",
};

const std::vector<std::string> typedSchema = {
   "CREATE TABLE typed (k integer, s text, u varchar(40), m numeric(12,2), d date, ts timestamp, iv interval, id uuid, tz timestamptz, "
   "tm time, b bytea)",
   "INSERT INTO typed VALUES (1, 'ab', 'a string of more than twelve bytes', 12.34, '2024-02-28', '2024-01-01 00:00:00', "
   "'1 year 2 days 3 seconds', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '2024-01-01 10:00:00+00', '23:59:59.5', '\\x0102'), "
   "(2, NULL, 'x', -0.05, '1999-12-31', '1970-01-01 12:30:00', '-3 hours', NULL, NULL, NULL, NULL), "
   "(3, '', NULL, NULL, NULL, NULL, NULL, '00000000-0000-0000-0000-000000000001', '1999-06-30 23:00:00+00', '00:00', ''), "
   "(4, 'twelve bytes', '', 99999.99, '0001-01-01', '2200-12-31 23:59:59.999999', '1 month', 'ffffffff-ffff-ffff-ffff-ffffffffffff', "
   "'2038-01-19 03:14:08+00', '12:00:00.000001', '\\xffee')",
   "CREATE TABLE ints (v integer)",
   "INSERT INTO ints SELECT CASE WHEN g % 4 = 0 THEN NULL ELSE g END FROM generate_series(1, 30) g",
};

const std::vector<std::string> typedNordadFunctions = {
   "CREATE FUNCTION pg_temp.joined(a text, b text) RETURNS text IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.cents(x numeric(12,2)) RETURNS bigint STRICT IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.nextday(d date) RETURNS date STRICT IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.later(t timestamp, us bigint) RETURNS timestamp IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.sameiv(v interval) RETURNS interval STRICT IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.sameid(u uuid) RETURNS uuid IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.stamp(z timestamptz) RETURNS timestamptz STRICT IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.tick(t time) RETURNS time STRICT IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.twice(b bytea) RETURNS bytea STRICT IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
};

const std::vector<std::string> typedPostgresFunctions = {
   "CREATE FUNCTION pg_temp.joined(a text, b text) RETURNS text AS "
   "'SELECT CASE WHEN a IS NULL AND b IS NULL THEN NULL ELSE coalesce(a, '''') || coalesce(b, '''') END' LANGUAGE sql IMMUTABLE",
   "CREATE FUNCTION pg_temp.cents(x numeric(12,2)) RETURNS bigint AS 'SELECT (x * 100)::bigint' LANGUAGE sql IMMUTABLE STRICT",
   "CREATE FUNCTION pg_temp.nextday(d date) RETURNS date AS 'SELECT d + 1' LANGUAGE sql IMMUTABLE STRICT",
   "CREATE FUNCTION pg_temp.later(t timestamp, us bigint) RETURNS timestamp AS "
   "'SELECT t + coalesce(us, 0) * interval ''1 microsecond''' LANGUAGE sql IMMUTABLE",
   "CREATE FUNCTION pg_temp.sameiv(v interval) RETURNS interval AS 'SELECT v' LANGUAGE sql IMMUTABLE STRICT",
   "CREATE FUNCTION pg_temp.sameid(u uuid) RETURNS uuid AS 'SELECT u' LANGUAGE sql IMMUTABLE",
   "CREATE FUNCTION pg_temp.stamp(z timestamptz) RETURNS timestamptz AS 'SELECT z' LANGUAGE sql IMMUTABLE STRICT",
   "CREATE FUNCTION pg_temp.tick(t time) RETURNS time AS 'SELECT t + interval ''1 second''' LANGUAGE sql IMMUTABLE STRICT",
   "CREATE FUNCTION pg_temp.twice(b bytea) RETURNS bytea AS 'SELECT b || b' LANGUAGE sql IMMUTABLE STRICT",
};

// The rows of a table-generating function leave through its consumer, for a constant argument, per row of
// another table and not at all for NULL, strict or not.
const std::vector<std::string> tableQueries = {
   "SELECT * FROM pg_temp.pairs(5)",
   "SELECT * FROM pg_temp.pairs(0)",
   "SELECT * FROM pg_temp.pairs(NULL)",
   "SELECT * FROM pg_temp.spairs(NULL)",
   "SELECT count(*), sum(i), count(label), min(label) FROM pg_temp.spairs(1000)",
   "SELECT k, count(p.i), sum(p.i), count(p.label) FROM typed, pg_temp.pairs(k * 7) p GROUP BY k ORDER BY k",
   "SELECT k, p.i FROM typed LEFT JOIN LATERAL pg_temp.spairs(CASE WHEN k % 2 = 0 THEN NULL ELSE k END) p ON true ORDER BY k, p.i",
   "SELECT i, label FROM pg_temp.pairs(30) WHERE label IS NULL ORDER BY i DESC LIMIT 3",
   // The rows go on through the rest of the pipeline from inside the call: a grouping, both sides of joins, a
   // second call, and an error raised above the function while it runs.
   "SELECT i % 3, count(*), count(label), sum(i) FROM pg_temp.pairs(1000) GROUP BY 1 ORDER BY 1",
   "SELECT p.i, t.k, t.s FROM pg_temp.pairs(6) p JOIN typed t ON t.k = p.i ORDER BY 1",
   "SELECT t.k, p.label FROM typed t JOIN pg_temp.spairs(3) p ON p.i = t.k - 1 ORDER BY 1",
   "SELECT a.i, b.i, b.label FROM pg_temp.pairs(4) a, pg_temp.spairs(3) b ORDER BY 1, 2",
   "SELECT 10 / (i - 3) FROM pg_temp.pairs(5)",
};

const std::vector<std::string> tableNordadFunctions = {
   "CREATE FUNCTION pg_temp.pairs(n integer) RETURNS TABLE(i integer, label text) IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.spairs(n integer) RETURNS TABLE(i integer, label text) STRICT IMMUTABLE AS 'testfunctions', 'pairs' LANGUAGE norda_c",
};

const std::vector<std::string> tablePostgresFunctions = {
   "CREATE FUNCTION pg_temp.pairs(n integer) RETURNS TABLE(i integer, label text) AS "
   "'SELECT g, CASE WHEN g % 2 = 1 THEN ''odd row number'' END FROM generate_series(1, n) g' LANGUAGE sql IMMUTABLE",
   "CREATE FUNCTION pg_temp.spairs(n integer) RETURNS TABLE(i integer, label text) AS "
   "'SELECT g, CASE WHEN g % 2 = 1 THEN ''odd row number'' END FROM generate_series(1, n) g' LANGUAGE sql IMMUTABLE STRICT",
};

const std::vector<std::pair<std::string, std::string>> tableArgumentCases = {
   {"SELECT * FROM pg_temp.both(TABLE (SELECT NULLIF(g % 7, 0) FROM generate_series(1, 300) g), TABLE (SELECT k FROM typed)) ORDER BY 1, 2",
      "SELECT 1, NULLIF(g % 7, 0) FROM generate_series(1, 300) g UNION ALL SELECT 2, k FROM typed ORDER BY 1, 2"},
   {"SELECT side, count(*), count(v), sum(v) FROM pg_temp.both(TABLE (SELECT k FROM typed WHERE false), TABLE (SELECT g FROM "
    "generate_series(1, 25) g)) GROUP BY side ORDER BY side",
      "SELECT 2, count(*), count(g), sum(g) FROM generate_series(1, 25) g"},
   // The failure comes after the first growth: what was copied is given back with the query.
   {"SELECT * FROM pg_temp.tsum(TABLE (SELECT 10 / (g - 200) FROM generate_series(1, 300) g), 1)",
      "SELECT count(*), sum(10 / (g - 200)) FROM generate_series(1, 300) g"},
   {"SELECT * FROM pg_temp.tsum(TABLE (SELECT 10 / (g - 1) FROM generate_series(1, 5) g), 1)",
      "SELECT count(*), sum(10 / (g - 1)) FROM generate_series(1, 5) g"},
   {"SELECT * FROM pg_temp.tsum(TABLE (SELECT k FROM typed), 3)", "SELECT count(*), sum(k) * 3 FROM typed"},
   {"SELECT * FROM pg_temp.tsum(TABLE (SELECT k FROM typed WHERE false), 3)", "SELECT count(*), sum(k) * 3 FROM typed WHERE false"},
   {"SELECT * FROM pg_temp.tsum(TABLE (SELECT g FROM generate_series(1, 1000) g), 2)", "SELECT count(*), sum(g) * 2 FROM generate_series(1, 1000) g"},
   {"SELECT * FROM pg_temp.tsum(TABLE (SELECT CASE WHEN g % 3 = 0 THEN NULL ELSE g END FROM generate_series(1, 50) g), NULL)",
      "SELECT count(*), sum(CASE WHEN g % 3 = 0 THEN NULL ELSE g END) FROM generate_series(1, 50) g"},
   {"SELECT * FROM pg_temp.tsum(TABLE (SELECT k::smallint FROM typed WHERE k > 1), 1)", "SELECT count(*), sum(k) FROM typed WHERE k > 1"},
   {"SELECT q.*, k FROM pg_temp.tsum(TABLE (SELECT g FROM generate_series(1, 10) g), 4) q, typed ORDER BY k",
      "SELECT 10, 220, k FROM typed ORDER BY k"},
   {"SELECT * FROM pg_temp.echo(TABLE (SELECT k, s FROM typed ORDER BY k)) ORDER BY k", "SELECT k * 2, s FROM typed ORDER BY k"},
   // A stored table passed by its name is copied as the query of all its rows.
   {"SELECT * FROM pg_temp.tsum(TABLE(ints), 2)", "SELECT count(*), sum(v) * 2 FROM ints"},
   {"SELECT e.k, length(e.v) FROM pg_temp.echo(TABLE (SELECT g, repeat('ab', g) FROM generate_series(1, 40) g)) e WHERE e.k % 10 = 0 ORDER BY 1",
      "SELECT g * 2, 2 * g FROM generate_series(1, 40) g WHERE g % 5 = 0 ORDER BY 1"},
   // Every type with a code leaves a function's rows, NULLs beside values (the order in which the rows leave is
   // that of pairs and counted, which make them).
   {"SELECT k, s, m, d, ts, timestamp '2000-01-31 12:00' + iv, id, tz, tm, b, x, g, f, sm FROM pg_temp.echoall(TABLE (SELECT k, s, m, d, ts, "
    "iv, id, tz, tm, b, NULLIF(k, 2)::double precision / 4, NULLIF(k, 3)::bigint * 1000000000000, NULLIF(k, 4) % 2 = 0, "
    "NULLIF(k, 1)::smallint FROM typed)) ORDER BY k DESC",
      "SELECT k, s, m, d, ts, timestamp '2000-01-31 12:00' + iv, id, tz, tm, b, NULLIF(k, 2)::double precision / 4, "
      "NULLIF(k, 3)::bigint * 1000000000000, NULLIF(k, 4) % 2 = 0, NULLIF(k, 1)::smallint FROM typed ORDER BY k DESC"},
};

// A query passed to a table parameter is copied into rows the function reads: none, fewer and more than
// fit the inline rows and the first growth, NULLs, values converted to the parameter's column type, strings
// read back, two table arguments, a query that fails while it is copied, and the call joined with another
// table. Each nordad query beside a PostgreSQL query of the same rows (PostgreSQL has no table parameters).
std::vector<std::pair<std::string, std::string>> tableArgumentQueries() {
   std::vector<std::pair<std::string, std::string>> queries = tableArgumentCases;
   // Around the 20 inline rows and the first growth to 148, each row's key beside its own string.
   for (const char* count : {"20", "21", "148", "149", "277", "3000"})
      queries.push_back({std::string("SELECT * FROM pg_temp.echo(TABLE (SELECT g, 'v' || g::text FROM generate_series(1, ") + count + ") g)) ORDER BY k",
                         std::string("SELECT g * 2, 'v' || g::text FROM generate_series(1, ") + count + ") g ORDER BY 1"});
   return queries;
}

const std::vector<std::string> tableArgumentFunctions = {
   "CREATE TYPE pg_temp.pair AS (k integer, v text)",
   "CREATE FUNCTION pg_temp.tsum(r SETOF integer, factor integer) RETURNS TABLE(n bigint, total bigint) IMMUTABLE AS 'testfunctions' "
   "LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.both(a SETOF integer, b SETOF integer) RETURNS TABLE(side integer, v integer) IMMUTABLE AS 'testfunctions' "
   "LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.echo(p SETOF pg_temp.pair) RETURNS TABLE(k integer, v text) IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE TYPE pg_temp.everything AS (k integer, s text, m numeric(12,2), d date, ts timestamp, iv interval, id uuid, tz timestamptz, tm time, "
   "b bytea, x double precision, g bigint, f boolean, sm smallint)",
   "CREATE FUNCTION pg_temp.echoall(r SETOF pg_temp.everything) RETURNS TABLE(k integer, s text, m numeric(12,2), d date, ts timestamp, "
   "iv interval, id uuid, tz timestamptz, tm time, b bytea, x double precision, g bigint, f boolean, sm smallint) IMMUTABLE AS 'testfunctions' "
   "LANGUAGE norda_c",
};

// A function that would hand on 10^9 rows stops as soon as the operators above it want no more: counted(n)
// counts the rows its consumer took, which handed() reads afterwards. A function that raises after some rows
// ends the statement unless those above stopped it before. The count lies in the library, not the database, so
// counted may be IMMUTABLE and run in FROM; handed, whose answer changes between calls, stays volatile and
// runs on its own.
struct EarlyStop {
   std::string statement;
   std::string rows;
   // The rows counted() handed on; empty when the statement calls failing().
   std::string handed;
};

const std::vector<EarlyStop> earlyStops = {
   {"SELECT * FROM pg_temp.counted(1000000000) LIMIT 3", "1\n2\n3\n", "3\n"},
   {"SELECT * FROM pg_temp.counted(1000000000) OFFSET 2 LIMIT 2", "3\n4\n", "4\n"},
   {"SELECT i FROM pg_temp.counted(1000000000) WHERE i % 1000 = 0 LIMIT 2", "1000\n2000\n", "2000\n"},
   {"SELECT count(*), sum(i) FROM (SELECT i FROM pg_temp.counted(1000000000) LIMIT 5) q", "5|15\n", "5\n"},
   {"SELECT c.i, t.s FROM pg_temp.counted(1000000000) c JOIN typed t ON t.k = c.i LIMIT 2", "1|ab\n2|\n", "2\n"},
   // Without a limit every row is handed on.
   {"SELECT count(*) FROM pg_temp.counted(20000)", "20000\n", "20000\n"},
   {"SELECT * FROM pg_temp.counted(NULL)", "", "0\n"},
   {"SELECT * FROM pg_temp.failing(10, 5)", "ERROR 22012", ""},
   {"SELECT count(*) FROM pg_temp.failing(10, 5)", "ERROR 22012", ""},
   {"SELECT * FROM pg_temp.failing(10, 5) LIMIT 4", "1\n2\n3\n4\n", ""},
   {"SELECT * FROM pg_temp.failing(10, 1) LIMIT 1", "ERROR 22012", ""},
   {"SELECT sum(i) FROM pg_temp.failing(10, 11)", "55\n", ""},
   {"SELECT t.k, f.i FROM typed t, pg_temp.failing(t.k, 3) f ORDER BY 1, 2", "ERROR 22012", ""},
};

const std::vector<std::string> earlyStopFunctions = {
   "CREATE FUNCTION pg_temp.counted(n bigint) RETURNS TABLE(i bigint) IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.handed() RETURNS bigint NOT NULL AS 'testfunctions' LANGUAGE norda_c",
   "CREATE FUNCTION pg_temp.failing(n integer, at integer) RETURNS TABLE(i integer) STRICT IMMUTABLE AS 'testfunctions' LANGUAGE norda_c",
};

std::vector<std::string> session(std::vector<std::string> functions, const std::vector<std::string>& statements) {
   functions.insert(functions.end(), statements.begin(), statements.end());
   return functions;
}

// The same calls in interpreted and in machine code.
template <class Suite>
struct TypedCFunctionSuite : SharedDifferentialServers<Suite> {
   static inline const std::vector<std::string> schema = typedSchema;

   void expectCallsAsPostgres() const {
      for (const auto& [statements, nordadFunctions, postgresFunctions] : {std::tuple{&typedQueries, &typedNordadFunctions, &typedPostgresFunctions},
              std::tuple{&tableQueries, &tableNordadFunctions, &tablePostgresFunctions}})
         for (const std::string& statement : *statements)
            EXPECT_EQ(answerOf(this->nordad->connectionInfo(), session(*nordadFunctions, {statement})),
                      answerOf(this->postgres->connectionInfo(), session(*postgresFunctions, {statement})))
               << statement;
      for (const auto& [statement, reference] : tableArgumentQueries())
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), session(tableArgumentFunctions, {statement})),
                   answerOf(this->postgres->connectionInfo(), {reference}))
            << statement;
   }

   // A script's table variable reaches a C function as it is, not copied: grown past its first storage and with
   // rows deleted (the last row moved into each gap), read in FROM and joined with itself.
   void expectTableVariablesAsTheyAre() const {
      EXPECT_EQ(answerOf(this->nordad->connectionInfo(),
                   {"CREATE FUNCTION pg_temp.tsum(r SETOF integer, factor integer) RETURNS TABLE(n bigint, total bigint) IMMUTABLE AS "
                    "'testfunctions' LANGUAGE norda_c",
                    "CREATE TYPE pg_temp.pair AS (k integer, v text)",
                    "CREATE FUNCTION pg_temp.echo(p SETOF pg_temp.pair) RETURNS TABLE(k integer, v text) IMMUTABLE AS 'testfunctions' "
                    "LANGUAGE norda_c",
                    "CREATE FUNCTION pg_temp.direct(m integer) RETURNS text AS $$ table p (r int); table q (k int, v text); var i int = 1; "
                    "while (i <= m) { insert into p values (i); insert into q values (i, 'v' || i); i = i + 1; } delete from p where r % 10 = 0; "
                    "delete from q where k > 5; select n as c, total as t from pg_temp.tsum(TABLE(p), 2); "
                    "select count(*) as e, sum(e.k) as s, min(e.v) as lo, max(e.v) as hi from pg_temp.echo(TABLE(q)) e join q on q.k * 2 = e.k; "
                    "return c || ' ' || coalesce(t, -1) || ' ' || e || ' ' || coalesce(s, -1) || ' ' || coalesce(lo || hi, '-'); $$ "
                    "LANGUAGE nordascript",
                    "SELECT pg_temp.direct(300), pg_temp.direct(0)"}),
         // 270 rows of 1 to 300 without the tens, their sum 45150 - 4650 = 40500 doubled; echo doubles the keys of 1 to 5.
         "270 81000 5 30 v1v5|0 -1 0 -1 -\n");
   }

   void expectEarlyStops() const {
      for (const EarlyStop& stop : earlyStops) {
         std::vector<std::string> statements = {stop.statement};
         if (!stop.handed.empty()) statements.push_back("SELECT pg_temp.handed()");
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), session(earlyStopFunctions, statements)), stop.rows + stop.handed) << stop.statement;
      }
   }
};

// Composite types describe the columns of a table parameter.
struct TypedCFunctionQueries : TypedCFunctionSuite<TypedCFunctionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true", "--experimental-udt-creation=true"};
};

// Machine code whose modules are verified before they run.
struct MachineCodeTypedCFunctionQueries : TypedCFunctionSuite<MachineCodeTypedCFunctionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true", "--experimental-udt-creation=true", "--initial-compilation-mode=o",
      "--verify-llvm-module=true"};
};

TEST_F(TypedCFunctionQueries, EveryTypeAndTableFunctionsAnswerAsSqlFunctions) { expectCallsAsPostgres(); }
TEST_F(MachineCodeTypedCFunctionQueries, EveryTypeAndTableFunctionsAnswerAsSqlFunctions) { expectCallsAsPostgres(); }
TEST_F(TypedCFunctionQueries, TableFunctionsStopWhenNoMoreRowsAreWanted) { expectEarlyStops(); }
TEST_F(MachineCodeTypedCFunctionQueries, TableFunctionsStopWhenNoMoreRowsAreWanted) { expectEarlyStops(); }
TEST_F(TypedCFunctionQueries, ScriptTableVariablesReachCFunctionsAsTheyAre) { expectTableVariablesAsTheyAre(); }
TEST_F(MachineCodeTypedCFunctionQueries, ScriptTableVariablesReachCFunctionsAsTheyAre) { expectTableVariablesAsTheyAre(); }

// A NULL that the function could not answer, for a NOT NULL result of a strict function, is refused before
// the call; a NULL that cannot occur adds no refusal.
TEST_F(CFunctionQueries, StrictCallsWithoutANullableResultRefuseNull) {
   const std::string create = "CREATE FUNCTION pg_temp.cadd(a integer, b integer) RETURNS integer NOT NULL STRICT IMMUTABLE AS 'testfunctions', "
                              "'add' LANGUAGE norda_c";
   const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT pg_temp.cadd(1, NULL)", "ERROR 23502"},
      {"SELECT pg_temp.cadd(a, b) FROM t WHERE a IS NULL", "ERROR 23502"},
      {"SELECT pg_temp.cadd(a, b) FROM t WHERE a IS NOT NULL AND b IS NOT NULL ORDER BY a", "3\n2147483600\n"},
      {"SELECT count(*) FROM t WHERE b IS NULL AND pg_temp.cadd(a, b) > 0", "ERROR 23502"},
      {"SELECT c FROM t, pg_temp.cadd(a, b) c", "ERROR 23502"},
      {"SELECT c FROM pg_temp.cadd(2, 3) c", "5\n"},
      // Without rows the check never runs.
      {"SELECT pg_temp.cadd(a, b) FROM t WHERE false", ""},
   };
   for (const auto& [statement, answer] : cases) EXPECT_EQ(answerOf(nordad->connectionInfo(), {create, statement}), answer) << statement;
}

// A query whose columns do not fit the table parameter is refused when the statement is analysed (a value
// of another type converts as a value argument's would).
TEST_F(CFunctionQueries, TableArgumentsOfOtherColumnsAreRefused) {
   const std::string create = "CREATE FUNCTION pg_temp.tsum(r SETOF integer, factor integer) RETURNS TABLE(n bigint, total bigint) IMMUTABLE AS "
                              "'testfunctions' LANGUAGE norda_c";
   const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM pg_temp.tsum(TABLE (SELECT a, b FROM t), 1)", "ERROR 42601"},
      {"SELECT * FROM pg_temp.tsum(TABLE (SELECT current_date), 1)", "ERROR 42601"},
      {"SELECT * FROM pg_temp.tsum(TABLE (SELECT ARRAY[a] FROM t), 1)", "ERROR 42601"},
      {"SELECT * FROM pg_temp.tsum(1, 1)", "ERROR 42601"},
      // The copy is made once before the calls: a call that reads the row it joins with cannot use it.
      {"SELECT * FROM t, pg_temp.tsum(TABLE (SELECT a FROM t), t.b) q", "ERROR 0A000"},
      // A value's call takes no query's rows.
      {"SELECT pg_temp.cadd(TABLE (SELECT a FROM t), 1)", "ERROR 42601"},
      {"SELECT n FROM pg_temp.tsum(TABLE (SELECT a FROM t), 1)", "5\n"},
   };
   for (const auto& [statement, answer] : cases)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {create, "CREATE FUNCTION pg_temp.cadd(a integer, b integer) RETURNS integer STRICT IMMUTABLE AS "
                                                           "'testfunctions', 'sadd' LANGUAGE norda_c", statement}), answer) << statement;
}

// Inside a script's query a table argument of a query is copied as well, here from a table variable.
TEST_F(CFunctionQueries, ScriptQueriesPassQueryRowsToTableParameters) {
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE FUNCTION pg_temp.tsum(r SETOF integer, factor integer) RETURNS TABLE(n bigint, total bigint) IMMUTABLE AS 'testfunctions' "
                 "LANGUAGE norda_c",
                   "CREATE FUNCTION pg_temp.s(m integer) RETURNS bigint AS $$ table p (k int); insert into p values (1), (2), (m); "
                   "select total as t from pg_temp.tsum(TABLE(select g from generate_series(1, m) g), 1); "
                   "select total as u from pg_temp.tsum(TABLE(select k from p), 10); return t * 1000 + u; $$ LANGUAGE nordascript",
                   "SELECT pg_temp.s(5), pg_temp.s(0) IS NULL"}),
      // 1 + ... + 5 = 15, (1 + 2 + 5) * 10 = 80; without rows the sum is NULL.
      "15080|t\n");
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

TEST_F(CFunctionQueries, ScriptFunctionsCallCFunctionsAndVoidCallsAnswerNull) {
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE FUNCTION pg_temp.cadd(a integer, b integer) RETURNS integer NOT NULL STRICT AS 'testfunctions', 'add' LANGUAGE norda_c",
                   "CREATE FUNCTION pg_temp.touch(a integer) STRICT AS 'testfunctions' LANGUAGE norda_c",
                   "CREATE FUNCTION pg_temp.total(n integer) RETURNS integer AS $$ var s int = 0; var i int = 0; "
                   "while (i < n) { s = pg_temp.cadd(s, i); pg_temp.touch(i); i = i + 1; } return s; $$ LANGUAGE nordascript",
                   "SELECT pg_temp.total(10), pg_temp.total(0), pg_temp.touch(1) IS NULL, pg_temp.touch(NULL) IS NULL"}),
      "45|0|t|t\n");
}

}
}
