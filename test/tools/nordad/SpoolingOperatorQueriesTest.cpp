// Queries compiled with the operators that spool to temporary storage (SET use_spooling_operators = on) on nordad
// against PostgreSQL 15: ORDER BY over keys of every type with collations, NULL placement, DESC, LIMIT and OFFSET,
// DISTINCT and DISTINCT ON, window functions, WITH queries read twice and recursive ones, the percentiles of the
// spooling window, and GROUP BY with keys of every type, DISTINCT aggregates, HAVING and empty inputs. The memory
// budget is small and the spooling buffer pool at its least, so that the sorts form many runs, merge them in more
// than one pass, groupings spill their groups and split their partitions or group keys of one hash in passes, and the
// temporary storage is really written to its file.
#include "test/tools/nordad/CollidingKeys.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include "rts/runtime/kernel/TupleHash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct SpoolingOperatorQueries : SharedDifferentialServers<SpoolingOperatorQueries> {
   static inline const std::vector<std::string> serverArguments = {"--spooling-operator-default-memory=32768",
                                                                   "--spooling-buffer-manager-size=3145728"};
   // 60000 rows: id unique; g partitions with NULLs; a ties with NULLs; s strings beyond the inline form, some
   // NULL; d, n, dt, ts, b of the other key types; a small table for exact windows.
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (id integer, g integer, a integer, s text, d double precision, n numeric(12, 2), dt date, ts timestamp, b boolean)",
      "INSERT INTO t SELECT i, CASE WHEN i % 11 = 0 THEN NULL ELSE i % 7 END, CASE WHEN i % 13 = 0 THEN NULL ELSE (i * 37) % 101 END, "
      "CASE WHEN i % 17 = 0 THEN NULL ELSE 'row ' || repeat(chr(97 + i % 26), i % 40) || i END, (i * 7919 % 1000) / 8.0, "
      "(i::bigint * 104729 % 100000) * 0.01, DATE '2020-01-01' + i % 1000, TIMESTAMP '2021-06-01 00:00:00' + (i * 7 % 5000) * INTERVAL '1 minute', "
      "i % 3 = 0 FROM generate_series(1, 60000) i",
      "CREATE TABLE w (id integer, g integer, a integer, s text)",
      "INSERT INTO w VALUES (1, 1, 10, 'x'), (2, 1, 20, 'a string beyond the inline form'), (3, 1, 20, 'y'), (4, 1, NULL, NULL), "
      "(5, 2, 5, 'z'), (6, 2, 5, 'x'), (7, 2, 7, NULL), (8, NULL, 1, 'n'), (9, NULL, NULL, 'another string beyond the inline form')",
      // Filled from itself by the test of temporary results.
      "CREATE TABLE c (id integer, s text, d double precision)",
      "INSERT INTO c SELECT id, s, d FROM t WHERE id <= 30000",
      // 3000 distinct keys of one hash, 1 to 5 rows each with NULLs among the values, 3000 more rows of key 0 and
      // rows of a NULL key: more groups of one hash than the budget holds.
      "CREATE TABLE hk (q integer, k bigint)",
      "INSERT INTO hk VALUES " + collidingKeyRows(3000),
      "CREATE TABLE h (k bigint, v integer)",
      "INSERT INTO h SELECT k, CASE WHEN (q + i) % 23 = 0 THEN NULL ELSE (q * 7 + i) % 101 END FROM hk, generate_series(1, 1 + q % 5) i",
      "INSERT INTO h SELECT 0, i % 50 FROM generate_series(1, 3000) i",
      "INSERT INTO h SELECT NULL, i FROM generate_series(1, 40) i",
   };

   // Each query in a session whose queries spool, answered as PostgreSQL answers it.
   void expectSameSpooledAnswers(const std::vector<std::string>& queries) const {
      for (const std::string& query : queries) expectSameSpooledAnswer({query});
   }
   // The statements in one such session.
   void expectSameSpooledAnswer(const std::vector<std::string>& statements) const {
      std::vector<std::string> spooled{"SET use_spooling_operators = on"};
      spooled.insert(spooled.end(), statements.begin(), statements.end());
      EXPECT_EQ(answerOf(nordad->connectionInfo(), spooled), answerOf(postgres->connectionInfo(), statements)) << statements.back();
   }
};

TEST_F(SpoolingOperatorQueries, OrderByKeysOfEveryTypeAnswerAsPostgres) {
   std::vector<std::string> queries;
   // Every key ordered both ways with both NULL placements, id breaking the ties: all rows in their order, and the
   // first of them with the key's values.
   for (const char* key : {"a", "s", "d", "n", "dt", "ts", "b", "s COLLATE \"C\"", "g, a", "length(s), s"})
      for (const char* direction : {"", " DESC", " NULLS FIRST", " DESC NULLS LAST"}) {
         std::string order = std::string(key) + direction + ", id";
         queries.push_back("SELECT id FROM t ORDER BY " + order);
         queries.push_back("SELECT id, " + std::string(key) + " FROM t ORDER BY " + order + " LIMIT 7");
      }
   expectSameSpooledAnswers(queries);
}

TEST_F(SpoolingOperatorQueries, LimitOffsetAndDistinctAnswerAsPostgres) {
   expectSameSpooledAnswers({
      "SELECT id, s FROM t ORDER BY s DESC, id LIMIT 5 OFFSET 3",
      "SELECT id FROM t ORDER BY a, id OFFSET 59990",
      "SELECT id FROM t ORDER BY a, id LIMIT 10 OFFSET 60000",
      "SELECT id FROM t ORDER BY id OFFSET 59998",
      "SELECT id, s FROM t ORDER BY s NULLS FIRST, id LIMIT 4",
      // A LIMIT of 0 returns nothing, over a sort that still reads its input.
      "SELECT id FROM t ORDER BY id LIMIT 0",
      "SELECT DISTINCT a FROM t ORDER BY a",
      "SELECT DISTINCT a, b FROM t ORDER BY a DESC, b LIMIT 12",
      "SELECT count(*) FROM (SELECT DISTINCT s FROM t) x",
      "SELECT DISTINCT ON (g) g, id, s FROM t ORDER BY g, s DESC NULLS LAST, id",
      "SELECT DISTINCT ON (a) a, id FROM t ORDER BY a NULLS FIRST, id DESC LIMIT 5 OFFSET 2",
      "SELECT DISTINCT ON (g, b) g, b, id FROM t ORDER BY g DESC, b, id",
      // A sort of an empty input, and of one row.
      "SELECT id FROM t WHERE id < 0 ORDER BY s",
      "SELECT id FROM t WHERE id = 5 ORDER BY s",
      // The LIMIT of each group of a correlated subquery.
      "SELECT id, (SELECT max(v) FROM (SELECT u.id AS v FROM w u WHERE u.g = w.g ORDER BY u.id DESC LIMIT 2 OFFSET 1) z) FROM w ORDER BY id",
      // Without keys the first offset and count rows end the input: a select-list sequence ending at the calendar's
      // end answers, and rows past them raise no error. (Which rows the spooling sort keeps of rows it finds equal
      // is its own order, so only their number is compared.)
      "SELECT count(*) FROM (SELECT generate_series(timestamp '294276-12-01', '294276-12-31', '1 day') OFFSET 27 LIMIT 3) x",
      "SELECT count(*) FROM (SELECT id FROM t WHERE 1 / (id - 50000) <> 7 OFFSET 5 LIMIT 10) x",
   });
}

TEST_F(SpoolingOperatorQueries, WindowsAnswerAsPostgres) {
   expectSameSpooledAnswers({
      "SELECT id, row_number() OVER (PARTITION BY g ORDER BY a, id), rank() OVER (PARTITION BY g ORDER BY a) FROM w ORDER BY id",
      "SELECT id, dense_rank() OVER (ORDER BY s NULLS FIRST), percent_rank() OVER (ORDER BY a) FROM w ORDER BY id",
      "SELECT id, sum(a) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) FROM w ORDER BY id",
      "SELECT id, lag(s) OVER (ORDER BY id), lead(a, 2, -1) OVER (PARTITION BY g ORDER BY id) FROM w ORDER BY id",
      "SELECT g, sum(r::bigint * id), count(*) FROM (SELECT id, g, rank() OVER (PARTITION BY g ORDER BY a, s) AS r FROM t) x GROUP BY g ORDER BY g",
   });
}

TEST_F(SpoolingOperatorQueries, PercentilesAnswerAsPostgres) {
   expectSameSpooledAnswers({
      "SELECT g, percentile_cont(0.5) WITHIN GROUP (ORDER BY a) FROM t GROUP BY g ORDER BY g",
      "SELECT g, percentile_disc(0.25) WITHIN GROUP (ORDER BY s) FROM t GROUP BY g ORDER BY g",
      "SELECT g, percentile_cont(0.9) WITHIN GROUP (ORDER BY d DESC) FROM t GROUP BY g ORDER BY g",
      "SELECT percentile_disc(1) WITHIN GROUP (ORDER BY n), percentile_cont(0) WITHIN GROUP (ORDER BY id) FROM t",
      // Partitions whose values are all NULL, and an empty input.
      "SELECT g, percentile_cont(0.5) WITHIN GROUP (ORDER BY a) FROM w GROUP BY g ORDER BY g",
      "SELECT g, percentile_disc(0.5) WITHIN GROUP (ORDER BY s) FROM w WHERE a IS NULL GROUP BY g ORDER BY g",
      "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY a) FROM w WHERE id < 0",
   });
}

TEST_F(SpoolingOperatorQueries, WithQueriesReadTwiceAnswerAsPostgres) {
   expectSameSpooledAnswers({
      "WITH c AS (SELECT g, count(*) AS k, max(s) AS m FROM t GROUP BY g) SELECT a.g, a.k, b.m FROM c a JOIN c b ON a.g = b.g ORDER BY 1",
      "WITH c AS (SELECT id, s FROM t WHERE id % 100 = 0) SELECT count(*), max(x.s), min(y.s) FROM c x JOIN c y ON x.id = y.id + 100",
      "WITH c AS (SELECT id, s FROM t) SELECT (SELECT count(*) FROM c), (SELECT max(s) FROM c WHERE id < 1000)",
      "WITH c AS (SELECT id FROM t WHERE id < 0) SELECT count(*) FROM c x, c y",
      // Consumers that need no column of the result still see every row.
      "WITH c AS (SELECT id FROM t WHERE id <= 500) SELECT (SELECT count(*) FROM c), (SELECT count(*) FROM c WHERE id > 250)",
   });
}

// A table filled from its own rows reads them into a temporary result first.
TEST_F(SpoolingOperatorQueries, TemporaryResultsAnswerAsPostgres) {
   expectSameSpooledAnswer({"INSERT INTO c SELECT id + 30000, s, d FROM c WHERE id % 3 <> 0", "INSERT INTO c SELECT id, NULL, d * 2 FROM c WHERE id > 50000",
                            "SELECT count(*), count(s), count(DISTINCT id), sum(d), max(s), min(s) FROM c"});
   expectSameSpooledAnswers({"SELECT id, s, d FROM c ORDER BY id DESC, s NULLS FIRST LIMIT 20"});
   // Rows of no column: the temporary result stores empty rows, one per row read.
   expectSameSpooledAnswer({"INSERT INTO c (id) SELECT -1 FROM c", "SELECT count(*), sum(CASE WHEN id = -1 THEN 1 ELSE 0 END) FROM c"});
}

TEST_F(SpoolingOperatorQueries, GroupByKeysOfEveryTypeAnswerAsPostgres) {
   std::vector<std::string> queries;
   // Each key alone: every group's count, a sum and the extremes of a string, and in a second query the number of
   // groups and totals over all of them, which see every group however many there are.
   for (const char* key : {"a", "g", "s", "d", "n", "dt", "ts", "b", "s COLLATE \"C\"", "id::bigint * 3 % 5000", "g, b", "length(s), a",
                          // A computed string key.
                          "lower(s) || g"}) {
      const std::string k(key);
      queries.push_back("SELECT " + k + ", count(*), sum(id), min(s), max(s) FROM t GROUP BY " + k + " ORDER BY " + k + ", 2 LIMIT 40");
      queries.push_back("SELECT count(*), sum(c), sum(m), max(x) FROM (SELECT " + k + ", count(*) AS c, max(id) AS m, min(s) AS x FROM t GROUP BY " + k +
                        ") z");
   }
   // One group per row, and more than 100000 groups.
   queries.push_back("SELECT count(*), sum(k), max(m), min(m) FROM (SELECT id, s, count(*) AS k, max(s) AS m FROM t GROUP BY id, s) x");
   queries.push_back("SELECT count(*), sum(c), min(k), max(k) FROM (SELECT i % 120000 AS k, count(*) AS c FROM generate_series(1, 250000) i GROUP BY 1) x");
   expectSameSpooledAnswers(queries);
}

TEST_F(SpoolingOperatorQueries, GroupByAggregatesAnswerAsPostgres) {
   expectSameSpooledAnswers({
      "SELECT g, count(*), count(a), sum(a), min(a), max(a), min(dt), max(ts), sum(n), avg(d) FROM t GROUP BY g ORDER BY g",
      // The array's size does not depend on the order of its values.
      "SELECT g, cardinality(array_agg(a)), cardinality(array_agg(s)), count(s) FROM t GROUP BY g ORDER BY g",
      "SELECT g, array_agg(a ORDER BY a NULLS FIRST), array_agg(s ORDER BY s) FROM w GROUP BY g ORDER BY g",
      // DISTINCT aggregates with keys: several arguments, one argument under two aggregates, strings.
      "SELECT g, count(DISTINCT a), sum(DISTINCT a), count(*), count(DISTINCT s), max(s) FROM t GROUP BY g ORDER BY g",
      "SELECT a, count(DISTINCT g), count(DISTINCT b), sum(DISTINCT id % 10), avg(DISTINCT d) FROM t GROUP BY a ORDER BY a",
      "SELECT count(*), sum(c) FROM (SELECT id % 5000 AS k, count(DISTINCT s) AS c FROM t GROUP BY 1) x",
      // Without keys, one row: DISTINCT values beyond the budget, and plain aggregates.
      "SELECT count(DISTINCT s), count(DISTINCT a), sum(DISTINCT a), count(DISTINCT id), count(*), max(s) FROM t",
      "SELECT count(*), sum(id), min(s), max(d), avg(d), cardinality(array_agg(s)) FROM t",
      // HAVING over aggregates of the group.
      "SELECT g, count(*) FROM t GROUP BY g HAVING count(*) > 8000 ORDER BY g",
      "SELECT a, sum(id) FROM t GROUP BY a HAVING sum(id) % 7 = 0 AND count(DISTINCT g) > 5 ORDER BY a",
      "SELECT count(*) FROM t HAVING count(*) > 100",
      // Empty inputs: one row without keys, none with.
      "SELECT count(*), sum(a), max(s), count(DISTINCT a) FROM t WHERE id < 0",
      "SELECT g, count(*), count(DISTINCT a) FROM t WHERE id < 0 GROUP BY g",
      "SELECT count(*) FROM t WHERE id < 0 HAVING count(*) = 0",
      // A constant key: one group of every row, and none of no row.
      "SELECT 'k', count(*), count(DISTINCT g) FROM t GROUP BY 1",
      "SELECT 'k', count(*) FROM t WHERE id < 0 GROUP BY 1",
   });
}

// Groups that no hash range separates are grouped in passes of as many groups as the budget holds.
TEST_F(SpoolingOperatorQueries, GroupByKeysOfOneHashAnswerAsPostgres) {
   // The premise: the keys really share their hash.
   const uint64_t zero = 0;
   for (uint64_t q : {1, 2, 999, 2999}) {
      const auto key = static_cast<uint64_t>(collidingKey(q));
      EXPECT_EQ(norda::TupleHash::ofWords(&key, 1), norda::TupleHash::ofWords(&zero, 1)) << q;
   }
   expectSameSpooledAnswers({
      "SELECT count(*), sum(c), sum(s), count(s), min(k), max(k), max(m) FROM (SELECT k, count(*) AS c, sum(v) AS s, max(v) AS m FROM h GROUP BY k) x",
      "SELECT k, count(*), count(v), sum(v), min(v) FROM h GROUP BY k ORDER BY k LIMIT 25",
      // The skewed key and the NULL key among the groups.
      "SELECT k, count(*), sum(v) FROM h GROUP BY k ORDER BY count(*) DESC, k LIMIT 3",
      "SELECT k, count(*), sum(v) FROM h GROUP BY k ORDER BY k DESC NULLS FIRST LIMIT 4",
      // A second key column, DISTINCT aggregates, DISTINCT, HAVING.
      "SELECT count(*), sum(c), sum(k % 1000) FROM (SELECT k, v % 3 AS r, count(*) AS c FROM h GROUP BY k, v % 3) x",
      "SELECT count(*), sum(d), max(d), sum(e) FROM (SELECT k, count(DISTINCT v) AS d, sum(DISTINCT v % 7) AS e FROM h GROUP BY k) x",
      "SELECT count(DISTINCT k), count(*) FROM h",
      "SELECT count(*), sum(k % 977) FROM (SELECT DISTINCT k FROM h) x",
      "SELECT count(*), sum(k % 977) FROM (SELECT k FROM h GROUP BY k HAVING count(*) = 3) x",
      // Set operations group whole rows.
      "SELECT count(*), sum(k % 977) FROM (SELECT k FROM h WHERE v % 2 = 0 INTERSECT SELECT k FROM h WHERE v % 3 = 0) x",
      "SELECT count(*), sum(k % 977) FROM (SELECT k FROM h EXCEPT ALL SELECT k FROM hk WHERE q % 4 = 0) x",
      // An error raised while the groups are produced.
      "SELECT k, 1 / (count(*) - 3) FROM h GROUP BY k",
   });
}

TEST_F(SpoolingOperatorQueries, GroupByInsideJoinsAndRecursionsAnswerAsPostgres) {
   expectSameSpooledAnswers({
      "SELECT x.g, x.k, w.s FROM (SELECT g, count(*) AS k FROM t GROUP BY g) x JOIN w ON w.g = x.g ORDER BY 1, 3",
      "SELECT count(*), sum(x.c * y.c) FROM (SELECT a, count(*) AS c FROM t GROUP BY a) x JOIN (SELECT a, count(DISTINCT g) AS c FROM t GROUP BY a) y "
      "ON x.a = y.a",
      "SELECT t.g, count(*), sum(x.m) FROM t JOIN (SELECT a, max(id) AS m FROM t GROUP BY a) x ON x.a = t.a GROUP BY t.g ORDER BY t.g",
      // Shared results: a grouping with keys and one without, each read twice.
      "WITH c AS (SELECT a, count(DISTINCT g) AS k, max(s) AS m FROM t GROUP BY a) SELECT count(*), sum(x.k), max(y.m) FROM c x JOIN c y ON x.a = y.a",
      "WITH c AS (SELECT count(DISTINCT a) AS k, count(*) AS n, max(s) AS m FROM t) SELECT x.k + y.k, x.n, y.m FROM c x, c y",
      // A grouping for each row of a correlated subquery.
      "SELECT id, (SELECT count(DISTINCT u.a) FROM t u WHERE u.g = w.g), (SELECT sum(u.id) FROM t u WHERE u.a = w.a GROUP BY u.a) FROM w ORDER BY id",
      // A grouping read again in every step of the recursion.
      "WITH RECURSIVE r(n, k) AS (SELECT 0, 0::bigint UNION ALL SELECT r.n + 1, x.c FROM r JOIN (SELECT g, count(*) AS c FROM t GROUP BY g) x "
      "ON x.g = r.n WHERE r.n < 6) SELECT * FROM r ORDER BY n",
   });
}

TEST_F(SpoolingOperatorQueries, RecursiveQueriesAnswerAsPostgres) {
   expectSameSpooledAnswers({
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r ORDER BY n",
      // Deeper than a spooling partition has segments.
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3000) SELECT count(*), sum(n), max(n) FROM r",
      "WITH RECURSIVE r(n, s) AS (SELECT 1, 'a string beyond the inline form'::text UNION ALL SELECT n + 1, s || n FROM r WHERE n < 40) "
      "SELECT n, s FROM r ORDER BY n",
      // An empty seed, a first step that finds nothing, duplicates kept under UNION ALL and removed under UNION.
      "WITH RECURSIVE r(n) AS (SELECT 1 WHERE false UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT count(*) FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 7 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (VALUES (1), (1) UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (VALUES (1), (1), (2) UNION SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r ORDER BY n",
      // Steps of many rows, joined with a table.
      "WITH RECURSIVE r(id, depth) AS (SELECT id, 0 FROM t WHERE id <= 2000 UNION ALL SELECT t.id, r.depth + 1 FROM r JOIN t ON t.id = r.id + 2000 "
      "WHERE r.depth < 20) SELECT depth, count(*), sum(id) FROM r GROUP BY depth ORDER BY depth",
      "WITH RECURSIVE walk(node, steps) AS (SELECT g, 0 FROM w WHERE id = 1 UNION ALL SELECT w.g, steps + 1 FROM walk JOIN w ON w.id = walk.node + 4 "
      "WHERE steps < 3) SELECT steps, node FROM walk ORDER BY steps, node",
      // Without end, under a limit that reads the rows one for one: the recursion ends once it has the limit's rows.
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r LIMIT 5",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*), sum(n) FROM (SELECT n FROM r LIMIT 3000) l",
   });
}

// Set operations group whole rows, NULL equal to NULL; the ALL kinds count the copies of a row in each input.
TEST_F(SpoolingOperatorQueries, SetOperationsAnswerAsPostgres) {
   std::vector<std::string> queries;
   for (const char* kind : {"UNION", "INTERSECT", "EXCEPT", "INTERSECT ALL", "EXCEPT ALL"}) {
      const std::string op = std::string(" ") + kind + " ";
      // Duplicates and NULLs in both inputs; then three inputs, where INTERSECT binds before the others.
      queries.push_back("SELECT count(*), count(x), sum(x), count(y), sum(y) FROM (SELECT g AS x, a % 5 AS y FROM t" + op +
                        "SELECT a % 7, g FROM t WHERE id % 3 = 0) u");
      queries.push_back("SELECT count(*), count(x), sum(x) FROM (SELECT a AS x FROM t WHERE id % 2 = 0" + op + "SELECT a FROM t WHERE id % 3 = 0" + op +
                        "SELECT a + 50 FROM t WHERE id % 5 = 0) u");
      // Strings beyond the inline form and far beyond a page of the budget, in the collation "C", and other types.
      queries.push_back("SELECT count(*), max(length(x)), min(x), max(x) FROM (SELECT repeat(s, 30) AS x FROM t WHERE id % 2 = 0" + op +
                        "SELECT repeat(s, 30) FROM t WHERE id % 5 = 0) u");
      queries.push_back("SELECT count(*), min(x), max(x) FROM (SELECT s COLLATE \"C\" AS x FROM t WHERE id < 40000" + op +
                        "SELECT s FROM t WHERE id > 20000) u");
      queries.push_back("SELECT count(*), sum(n), min(dt), max(ts), sum(d), count(b) FROM (SELECT n, dt, ts, d, b FROM t WHERE id % 4 = 0" + op +
                        "SELECT n, dt, ts, d, b FROM t WHERE id % 6 = 0) u");
      // Empty inputs on either side and on both.
      queries.push_back("SELECT count(*), sum(x) FROM (SELECT a AS x FROM t WHERE id < 0" + op + "SELECT a FROM w) u");
      queries.push_back("SELECT count(*), sum(x) FROM (SELECT a AS x FROM w" + op + "SELECT a FROM t WHERE id < 0) u");
      queries.push_back("SELECT count(*) FROM (SELECT a FROM t WHERE id < 0" + op + "SELECT a FROM w WHERE id < 0) u");
      // The rows themselves in order, and under a LIMIT.
      queries.push_back("SELECT g, a FROM w" + op + "SELECT a, g FROM w ORDER BY 1 NULLS FIRST, 2 NULLS FIRST");
      queries.push_back("SELECT s FROM t WHERE id % 7 = 0" + op + "SELECT s FROM t WHERE id % 11 = 0 ORDER BY 1 DESC NULLS LAST LIMIT 6 OFFSET 2");
      // Inside a WITH query read twice.
      queries.push_back("WITH u AS (SELECT g, b FROM t WHERE id % 3 = 0" + op + "SELECT g, b FROM t WHERE id % 4 = 0) "
                        "SELECT (SELECT count(*) FROM u), (SELECT count(*) FROM u WHERE b), (SELECT sum(g) FROM u)");
   }
   // The copies the ALL kinds keep, value by value.
   queries.push_back("SELECT x, count(*) FROM (SELECT g AS x FROM t WHERE id % 2 = 0 INTERSECT ALL SELECT g FROM t WHERE id % 3 = 0) u GROUP BY x ORDER BY x");
   queries.push_back("SELECT x, count(*) FROM (SELECT g AS x FROM t EXCEPT ALL SELECT g FROM t WHERE id % 3 = 0 EXCEPT ALL SELECT g FROM t WHERE id % 5 = 0) u "
                     "GROUP BY x ORDER BY x");
   queries.push_back("SELECT x, count(*) FROM (SELECT a AS x FROM w INTERSECT ALL SELECT a FROM w INTERSECT ALL SELECT a FROM w WHERE id > 2) u GROUP BY x "
                     "ORDER BY x");
   // NULLs are equal: one NULL row of each.
   queries.push_back("SELECT a, s FROM w WHERE a IS NULL OR s IS NULL INTERSECT SELECT a, s FROM w ORDER BY 1, 2");
   queries.push_back("SELECT s FROM w EXCEPT SELECT s FROM w WHERE s IS NOT NULL");
   // Rows without columns are all equal; strings of other declared lengths.
   queries.push_back("SELECT count(*) FROM (SELECT FROM t UNION SELECT FROM w) u");
   queries.push_back("SELECT count(*) FROM (SELECT FROM t WHERE id < 9 INTERSECT ALL SELECT FROM w WHERE id < 4) u");
   queries.push_back("SELECT count(*) FROM (SELECT FROM w EXCEPT ALL SELECT FROM w WHERE id < 4) u");
   queries.push_back("SELECT x FROM (SELECT 'a'::varchar(5) AS x UNION SELECT 'abc'::varchar(10) UNION SELECT 'a'::varchar(2)) u ORDER BY x");
   // Correlated with the outer row: the operation runs again for every row, from an empty grouping.
   queries.push_back("SELECT id, (SELECT count(*) FROM (SELECT a FROM w x WHERE x.g = w.g UNION SELECT a FROM w y WHERE y.id = w.id) u) FROM w ORDER BY id");
   queries.push_back("SELECT id, (SELECT count(*) FROM (SELECT a FROM w x WHERE x.g = w.g EXCEPT ALL SELECT a FROM w y WHERE y.id <= w.id) u) FROM w "
                     "ORDER BY id");
   // 32 and 33 inputs, each without one value: the inputs a row occurs in take a second word from the 33rd input on.
   for (int inputs : {32, 33})
      for (const char* kind : {" INTERSECT ", " INTERSECT ALL ", " EXCEPT ALL "}) {
         std::string query = "SELECT x, count(*) FROM (";
         for (int i = 0; i < inputs; ++i)
            query += (i ? kind : "") + std::string("SELECT id % 50 AS x FROM t WHERE id <= ") + std::to_string(3000 + 50 * i) +
                     " AND id % 50 <> " + std::to_string((i * 7) % 50);
         queries.push_back(query + ") u GROUP BY x ORDER BY x");
      }
   // Over 100000 distinct rows, far beyond the budget.
   queries.push_back("SELECT count(*), sum(x::bigint) FROM (SELECT id AS x FROM t UNION SELECT id + 60000 FROM t UNION SELECT id * 2 FROM t) u");
   queries.push_back("SELECT count(*), sum(x::bigint) FROM (SELECT id AS x FROM t UNION ALL SELECT id + 60000 FROM t INTERSECT SELECT id * 2 FROM t) u");
   queries.push_back("SELECT count(*), sum(x::bigint) FROM (SELECT id AS x FROM t UNION ALL SELECT id + 60000 FROM t EXCEPT ALL SELECT id * 2 FROM t) u");
   expectSameSpooledAnswers(queries);
}

// With a budget that no row fits, a set operation that groups rows in it fails; one kept in memory would not.
TEST_F(SpoolingOperatorQueries, SetOperationsSpoolUnderTheSessionsBudget) {
   for (const char* kind : {"UNION", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"}) {
      const std::string query = std::string("SELECT count(*) FROM (SELECT repeat(s, 200) FROM w ") + kind + " SELECT s FROM w) u";
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SET use_spooling_operators = on", "SET spooling_operator_default_memory = '1k'", query}),
                "ERROR 54S01")
         << query;
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SET spooling_operator_default_memory = '1k'", query}),
                answerOf(postgres->connectionInfo(), {query}))
         << query;
   }
}

}
}
