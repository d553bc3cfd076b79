// WITH RECURSIVE over psql on nordad against PostgreSQL 15: counting sequences, walks down a tree and up to its
// root, the transitive closure of a graph with a cycle (ended by UNION's removal of rows seen before, kept going by
// nothing under UNION ALL with a bound), several WITH queries reading each other, recursive terms that join tables,
// column types the recursive term may not change and NULLs it may add, untyped NULLs of the seed, which are text,
// limits and sorts in the recursive term's subqueries, and the errors of recursive queries that are not of the
// form PostgreSQL accepts.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// A numeric seed whose precision the recursive term's arithmetic widens: the column takes the widest precision
// at the seed's scale, so each step's values keep the scale PostgreSQL shows.
const std::vector<std::string> numericSeeds = {
   "WITH RECURSIVE r(n, x) AS (SELECT 1, 1.5 UNION ALL SELECT n + 1, x * 2 FROM r WHERE n < 4) SELECT n, x FROM r ORDER BY n",
   "WITH RECURSIVE r(x) AS (SELECT 0.25 UNION ALL SELECT x + 1.25 FROM r WHERE x < 5) SELECT x, x * 2 FROM r ORDER BY x",
   "WITH RECURSIVE r(x) AS (SELECT -1.5 UNION ALL SELECT x - 10 FROM r WHERE x > -30) SELECT sum(x), count(*), min(x) FROM r",
   "WITH RECURSIVE r(x) AS (SELECT 99999.5 UNION SELECT x + 100000 FROM r WHERE x < 1000000) SELECT x FROM r ORDER BY x DESC LIMIT 2",
};

// A recursive query reading columns of an enclosing query, in its seed, its recursive term or both: computed for each
// enclosing row, its rows told apart per row under UNION.
const std::vector<std::string> correlatedRecursions = {
   "SELECT v.k, (WITH RECURSIVE r(n) AS (SELECT v.k UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT count(*) "
      "FROM r) FROM (VALUES (1), (2), (2), (NULL), (7)) v(k) ORDER BY 1, 2",
   "SELECT v.k, (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < v.k) SELECT sum(n) "
      "FROM r) FROM (VALUES (1), (3), (3), (NULL)) v(k) ORDER BY 1, 2",
   "SELECT v.k, v.m, r.n FROM (VALUES (1, 3), (2, 5), (1, 3)) v(k, m), LATERAL (WITH RECURSIVE r(n) AS (SELECT "
      "v.k UNION SELECT (n * 2) % v.m FROM r) SELECT n FROM r) r ORDER BY 1, 2, 3",
   "SELECT v.k FROM (VALUES (1), (2), (4), (NULL)) v(k) WHERE EXISTS (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
      "SELECT n * 2 FROM r WHERE n < 3) SELECT 1 FROM r WHERE n = v.k) ORDER BY 1",
   "SELECT v.k, (WITH RECURSIVE r(n, s) AS (SELECT 0, 0 UNION ALL SELECT n + 1, s + w.z FROM r, (VALUES (1), "
      "(2), (3)) w(z) WHERE n < 2 AND w.z <= v.k) SELECT count(*) || ':' || sum(s) FROM r) FROM (VALUES (1), (2), "
      "(5)) v(k) ORDER BY 1",
   "WITH t(id, parent) AS (VALUES (1, NULL::integer), (2, 1), (3, 1), (4, 2), (5, 4)) SELECT x.id, (WITH "
      "RECURSIVE up(id, parent, depth) AS (SELECT x.id, x.parent, 0 UNION ALL SELECT t.id, t.parent, depth + 1 FROM "
      "up JOIN t ON t.id = up.parent) SELECT max(depth) FROM up) FROM t x ORDER BY 1",
   "SELECT v.k, (WITH RECURSIVE r(n) AS (SELECT v.k UNION ALL SELECT n + 1 FROM r WHERE n < 3), s AS (SELECT "
      "count(*) c FROM r) SELECT c FROM s) FROM (VALUES (1), (2)) v(k) ORDER BY 1",
};

// An untyped NULL of the seed makes its column text, which the recursive term reads, keeps or replaces by text; a
// recursive term of another type is refused as by PostgreSQL.
const std::vector<std::string> untypedSeedNulls = {
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION ALL SELECT n + 1, m FROM r WHERE n < 3) SELECT n, m IS NULL, pg_typeof(m) FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION ALL SELECT n + 1, coalesce(m, 'z') || n FROM r WHERE n < 4) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION ALL SELECT n + 1, 'x' FROM r WHERE n < 3) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION ALL SELECT n + 1, NULL FROM r WHERE n < 3) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION SELECT n + 1, m FROM r WHERE n < 3) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m, k) AS (SELECT 1, NULL, NULL UNION ALL SELECT n + 1, k, 'k' || n FROM r WHERE n < 4) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (VALUES (1, NULL) UNION ALL SELECT n + 1, m FROM r WHERE n < 3) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (SELECT * FROM (SELECT 1, NULL) s UNION ALL SELECT n + 1, m FROM r WHERE n < 3) SELECT * FROM r ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION ALL SELECT n + 1, m FROM r WHERE n < 3) "
   "SELECT r.n, tree.id FROM r LEFT JOIN tree ON tree.name = r.m ORDER BY 1",
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION ALL SELECT n + 1, 5 FROM r WHERE n < 3) SELECT * FROM r",
   "WITH RECURSIVE r(n, m) AS (SELECT 1, NULL UNION ALL SELECT n + 1, NULL::integer FROM r WHERE n < 3) SELECT * FROM r",
};

struct RecursiveQueries : SharedDifferentialServers<RecursiveQueries> {
   static inline const std::vector<std::string> schema = {
      // A tree: 1 is the root, 2 and 3 its children, 4 and 5 below 2, 6 below 5.
      "CREATE TABLE tree (id integer, parent integer, name text)",
      "INSERT INTO tree VALUES (1, NULL, 'root'), (2, 1, 'a'), (3, 1, 'b'), (4, 2, 'aa'), (5, 2, 'ab'), (6, 5, 'aba')",
      // A graph with the cycle 1 -> 2 -> 3 -> 1 and a tail 3 -> 4 -> 5.
      "CREATE TABLE edge (src integer, dst integer)",
      "INSERT INTO edge VALUES (1, 2), (2, 3), (3, 1), (3, 4), (4, 5)",
      "CREATE TABLE num (c integer)",
      "INSERT INTO num SELECT g FROM generate_series(1, 3000) g",
   };
};

TEST_F(RecursiveQueries, SequencesAnswerAsPostgres) {
   expectSameAnswers({
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r WHERE n < 5) SELECT sum(n), count(*) FROM r",
      "WITH RECURSIVE r AS (SELECT 1 AS n, 1 AS f UNION ALL SELECT n + 1, f * (n + 1) FROM r WHERE n < 10) SELECT n, f FROM r ORDER BY n",
      "WITH RECURSIVE fib(i, a, b) AS (SELECT 1, 0::bigint, 1::bigint UNION ALL SELECT i + 1, b, a + b FROM fib WHERE i < 50) "
      "SELECT i, a FROM fib ORDER BY i",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 30000) SELECT count(*), sum(n), max(n) FROM r",
      // An empty seed runs no step.
      "WITH RECURSIVE r(n) AS (SELECT 1 WHERE false UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT count(*) FROM r",
      // A step that finds nothing ends at once.
      "WITH RECURSIVE r(n) AS (SELECT 7 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r",
      // Duplicates of the seed go under UNION, stay under UNION ALL.
      "WITH RECURSIVE r(n) AS (VALUES (1), (1), (2) UNION SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (VALUES (1), (1) UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r ORDER BY n",
      // A recursive term without a reference to itself is an ordinary set operation.
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT 2) SELECT n FROM r ORDER BY n",
      "WITH RECURSIVE r(n, s) AS (SELECT 1, 'x'::text UNION ALL SELECT n + 1, s || 'y' FROM r WHERE n < 4) SELECT n, s FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT a.n, b.n FROM r a, r b ORDER BY 1, 2",
   });
}

TEST_F(RecursiveQueries, TreesAnswerAsPostgres) {
   expectSameAnswers({
      // Down from the root with the depth and the path.
      "WITH RECURSIVE sub(id, depth, path) AS (SELECT id, 0, name FROM tree WHERE parent IS NULL "
      "UNION ALL SELECT t.id, s.depth + 1, s.path || '/' || t.name FROM tree t JOIN sub s ON t.parent = s.id) "
      "SELECT id, depth, path FROM sub ORDER BY id",
      // The subtree of one node.
      "WITH RECURSIVE sub AS (SELECT id FROM tree WHERE id = 2 UNION ALL SELECT t.id FROM tree t, sub WHERE t.parent = sub.id) "
      "SELECT id FROM sub ORDER BY id",
      // Up from a leaf to the root.
      "WITH RECURSIVE up(id, parent) AS (SELECT id, parent FROM tree WHERE id = 6 "
      "UNION ALL SELECT t.id, t.parent FROM tree t JOIN up ON t.id = up.parent) SELECT id FROM up ORDER BY id",
      "WITH RECURSIVE sub(id, depth) AS (SELECT id, 0 FROM tree WHERE parent IS NULL "
      "UNION ALL SELECT t.id, depth + 1 FROM sub JOIN tree t ON t.parent = sub.id) SELECT depth, count(*) FROM sub GROUP BY depth ORDER BY depth",
   });
}

TEST_F(RecursiveQueries, TransitiveClosuresAnswerAsPostgres) {
   expectSameAnswers({
      // UNION ends the walk around the cycle: a step that finds only rows seen before adds none.
      "WITH RECURSIVE reach(node) AS (SELECT 1 UNION SELECT e.dst FROM edge e JOIN reach r ON e.src = r.node) SELECT node FROM reach ORDER BY node",
      "WITH RECURSIVE closure(a, b) AS (SELECT src, dst FROM edge UNION SELECT c.a, e.dst FROM closure c JOIN edge e ON c.b = e.src) "
      "SELECT a, b FROM closure ORDER BY a, b",
      "WITH RECURSIVE closure(a, b) AS (SELECT src, dst FROM edge UNION SELECT c.a, e.dst FROM closure c JOIN edge e ON c.b = e.src) "
      "SELECT count(*) FROM closure WHERE a = b",
      // UNION ALL over the cycle keeps going until the bound of the walk's length.
      "WITH RECURSIVE walk(node, steps) AS (SELECT 1, 0 UNION ALL SELECT e.dst, w.steps + 1 FROM walk w JOIN edge e ON e.src = w.node WHERE w.steps < 6) "
      "SELECT steps, node FROM walk ORDER BY steps, node",
      "WITH RECURSIVE reach(node) AS (SELECT 4 UNION SELECT e.dst FROM edge e, reach WHERE e.src = reach.node) SELECT * FROM reach ORDER BY 1",
   });
}

TEST_F(RecursiveQueries, SeveralWithQueriesAnswerAsPostgres) {
   expectSameAnswers({
      "WITH RECURSIVE start AS (SELECT 2 AS s), r(n) AS (SELECT s FROM start UNION ALL SELECT n * 2 FROM r WHERE n < 100) "
      "SELECT n FROM r ORDER BY n",
      "WITH RECURSIVE a(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM a WHERE n < 3), b(m) AS (SELECT n * 10 FROM a UNION ALL SELECT m + 1 FROM b WHERE m % 10 < 2) "
      "SELECT m FROM b ORDER BY m",
      "WITH RECURSIVE a(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM a WHERE n < 3), b(n) AS (SELECT 10 UNION ALL SELECT n + 10 FROM b WHERE n < 30) "
      "SELECT a.n, b.n FROM a JOIN b ON b.n = a.n * 10 ORDER BY 1",
      "SELECT (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 10) SELECT sum(n) FROM r)",
      // Subqueries and aggregates of the recursive term that do not read the recursive query are allowed.
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < (SELECT max(id) FROM tree)) SELECT n FROM r ORDER BY n",
      "SELECT id FROM tree WHERE id IN (WITH RECURSIVE sub AS (SELECT 2 AS id UNION ALL SELECT t.id FROM tree t, sub WHERE t.parent = sub.id) "
      "SELECT id FROM sub) ORDER BY id",
   });
}

TEST_F(RecursiveQueries, TypesOfTheSeedStayAsPostgres) {
   expectSameAnswers({
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1::bigint FROM r WHERE n < 3) SELECT n FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT (n + 1)::numeric FROM r WHERE n < 3) SELECT n FROM r ORDER BY n",
      "WITH RECURSIVE r(n, p) AS (SELECT 1, NULL::integer UNION ALL SELECT n + 1, n FROM r WHERE n < 3) SELECT n, p FROM r ORDER BY n",
   });
}

TEST_F(RecursiveQueries, NumericSeedsWidenToTheRecursiveTermsPrecision) {
   expectSameAnswers(numericSeeds);
   // PostgreSQL refuses a numeric(10,2) seed under a recursive term of unbounded numeric; here the seed widens too.
   expectAnswers({{"WITH RECURSIVE r(x) AS (SELECT 1.25::numeric(10,2) UNION ALL SELECT x + 1 FROM r WHERE x < 3) SELECT x FROM r",
                   "1.25\n2.25\n3.25\n"}});
}

TEST_F(RecursiveQueries, UntypedNullsOfTheSeedAreText) { expectSameAnswers(untypedSeedNulls); }

// A LIMIT, ORDER BY or DISTINCT in a subquery of the recursive term applies to each step's rows: its counts start
// anew in every step, and a sequence whose limit ended it early in one step runs in full in the next.
TEST_F(RecursiveQueries, LimitsAndSortsInTheRecursiveTermApplyToEachStep) {
   expectSameAnswers({
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (SELECT n + 1 FROM r WHERE n < 4 LIMIT 1)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (SELECT n + 1 FROM r WHERE n < 4 ORDER BY n)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (VALUES (1), (2) UNION ALL SELECT n + 1 FROM (SELECT n FROM r ORDER BY n DESC LIMIT 1) q WHERE n < 5) "
      "SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (VALUES (1), (1), (1) UNION ALL SELECT n + 1 FROM (SELECT n FROM r LIMIT 2) q WHERE n < 6) "
      "SELECT n, count(*) FROM r GROUP BY n ORDER BY n",
      "WITH RECURSIVE r(n) AS (VALUES (5), (3), (9) UNION ALL SELECT n + 1 FROM (SELECT n FROM r ORDER BY n LIMIT 2) q WHERE n < 12) "
      "SELECT n, count(*) FROM r GROUP BY n ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM (SELECT n FROM r, num LIMIT 2) q WHERE n < 6) "
      "SELECT n, count(*) FROM r GROUP BY n ORDER BY n",
      // Steps of millions of pairs, whose limit the workers of a parallel pipeline share.
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM (SELECT r.n FROM num, r LIMIT 25000) q WHERE n < 4) "
      "SELECT n, count(*) FROM r GROUP BY n ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT q.c FROM (SELECT num.c FROM r JOIN num ON num.c > r.n * 3 ORDER BY num.c LIMIT 3 OFFSET 1) q "
      "WHERE q.c < 2000) SELECT count(*), sum(n) FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM (SELECT DISTINCT n FROM r ORDER BY n LIMIT 5) q WHERE n < 20) "
      "SELECT count(*), sum(n) FROM r",
      "WITH RECURSIVE r(n, s) AS (VALUES (3, 0) UNION ALL SELECT x % 3 + 1, s + 1 FROM "
      "(SELECT r.n AS x, r.s FROM r, generate_series(1, r.n) g LIMIT 3) q WHERE s < 2) SELECT n, s, count(*) FROM r GROUP BY n, s ORDER BY n, s",
   });
}

// A WITH query inside the recursive term may read the step's rows: in a subquery of FROM or in a WITH clause the
// term itself starts with, referenced once or twice, beside other WITH queries and a nested recursion. Read once in
// such a query and once directly, the reference stands twice and is refused. A query of a clause the body starts
// with may take the recursive query's own name: it hides that name from the rest of the body, while its own body
// still reads the step under it; a name given twice in that clause stays a duplicate.
TEST_F(RecursiveQueries, WithQueriesOfTheRecursiveTermReadTheStep) {
   expectSameAnswers({
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM (WITH w AS (SELECT n FROM r) SELECT * FROM w) s WHERE n < 3) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH w AS (SELECT n FROM r) SELECT n + 1 FROM w WHERE n < 3)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (VALUES (1), (2) UNION ALL (WITH w AS (SELECT n FROM r) SELECT a.n + b.n FROM w a, w b WHERE a.n + b.n < 20)) "
      "SELECT n, count(*) FROM r GROUP BY n ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH w AS (SELECT n FROM r) SELECT n + 1 FROM w WHERE n < 3 UNION ALL "
      "SELECT n + 10 FROM w WHERE n < 3)) SELECT * FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH w AS (SELECT n FROM r), v AS (SELECT n + 1 AS n FROM w) SELECT n FROM v WHERE n < 4)) "
      "SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH RECURSIVE w(m) AS (SELECT n FROM r UNION ALL SELECT m + 1 FROM w WHERE m < 2) "
      "SELECT m + 1 FROM w WHERE m < 3)) SELECT n, count(*) FROM r GROUP BY n ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH w AS (SELECT 5 AS n) SELECT n + 1 FROM r WHERE n < 3)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH w AS (SELECT n FROM r) SELECT w.n + 1 FROM w, r WHERE w.n < 3)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH w AS (SELECT n FROM r) SELECT n + 1 FROM w WHERE n < 3 UNION ALL "
      "SELECT n + 1 FROM r WHERE n < 3)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS ((WITH w AS (SELECT * FROM r) SELECT * FROM w) UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH r AS (SELECT 5 AS n) SELECT n + 1 FROM r)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH r AS (SELECT n + 1 AS n FROM r WHERE n < 3) SELECT n FROM r)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH r AS (SELECT n + 1 AS n FROM r WHERE n < 3), q AS (SELECT n * 10 AS n FROM r) "
      "SELECT n FROM r UNION ALL SELECT n FROM q)) SELECT * FROM r ORDER BY n",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM (WITH r AS (SELECT 5 AS n) SELECT * FROM r) s) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS ((WITH r AS (SELECT 5 AS n) SELECT n FROM r) UNION ALL SELECT n + 1 FROM r WHERE n < 7) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (WITH r AS (SELECT 5 AS n) SELECT n FROM r) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL (WITH r AS (SELECT 5 AS n), r AS (SELECT 6 AS n) SELECT n FROM r)) SELECT * FROM r",
   });
}

TEST_F(RecursiveQueries, InvalidRecursionFailsAsPostgres) {
   // A self-reference in a body that is not a UNION is a syntax fault of the whole WITH query (42601, without a
   // position) where PostgreSQL answers 42P19, also under INTERSECT and EXCEPT.
   expectAnswers({
      {"WITH RECURSIVE r AS (SELECT * FROM r) SELECT * FROM r", "ERROR 42601"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 FROM (SELECT n FROM r) q) SELECT * FROM r", "ERROR 42601"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 INTERSECT SELECT n + 1 FROM r) SELECT * FROM r", "ERROR 42601"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 EXCEPT SELECT n + 1 FROM r) SELECT * FROM r", "ERROR 42601"},
   });
   expectSameAnswers({
      "WITH RECURSIVE r(n) AS (SELECT n FROM r UNION ALL SELECT 1) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT r.n + 1 FROM r, r AS s WHERE r.n < 3) SELECT * FROM r",
      "WITH RECURSIVE r(a, b) AS (SELECT 1 UNION ALL SELECT a + 1 FROM r WHERE a < 3) SELECT * FROM r",
      "WITH RECURSIVE r(a, b, c) AS (SELECT 1, 2 UNION ALL SELECT a + 1, b FROM r WHERE a < 3) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT 'x'::text FROM r) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT max(n) + 1 FROM r WHERE n < 5) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT r.n + 1 FROM tree LEFT JOIN r ON r.n = tree.id WHERE r.n < 5) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT id FROM tree WHERE id IN (SELECT n + 1 FROM r)) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3 ORDER BY 1 LIMIT 1) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3 LIMIT 5) SELECT * FROM r",
      // Without RECURSIVE the name is looked up among the tables.
      "WITH r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT * FROM r",
   });
}

TEST_F(RecursiveQueries, CorrelatedRecursionsAnswerAsPostgres) {
   expectSameAnswers(correlatedRecursions);
   // For each of many enclosing rows, and walking up the tree from each node.
   expectSameAnswers({
      "SELECT count(*), sum(x) FROM num, LATERAL (WITH RECURSIVE r(n) AS (SELECT num.c UNION ALL SELECT n + 1 FROM r "
      "WHERE n < num.c + num.c % 4) SELECT max(n) x FROM r) q",
      "SELECT t.name, (WITH RECURSIVE up(id, parent, path) AS (SELECT t.id, t.parent, t.name UNION ALL SELECT tree.id, "
      "tree.parent, up.path || '<' || tree.name FROM up JOIN tree ON tree.id = up.parent) SELECT max(path) FROM up) FROM tree t ORDER BY 1",
   });
   // Columns of two enclosing queries are refused (PostgreSQL answers).
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {"SELECT v.k, (SELECT (WITH RECURSIVE r(n) AS (SELECT v.k + w.j UNION ALL SELECT n + 1 FROM r WHERE n < 4) "
      "SELECT count(*) FROM r) FROM (VALUES (1)) w(j)) FROM (VALUES (0), (2)) v(k) ORDER BY 1"}),
      "ERROR 0A000");
}

TEST_F(RecursiveQueries, AnEndlessRecursionEndsAtTheStatementTimeout) {
   // UNION ALL over a cycle never stops adding rows; the time limit cancels it between two steps.
   const std::vector<std::string> statements = {"SET statement_timeout = 300",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n FROM r) SELECT count(*) FROM r"};
   EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), "ERROR 57014");
   EXPECT_EQ(answerOf(postgres->connectionInfo(), statements), "ERROR 57014");
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SELECT 1"}), "1\n");
}

struct MachineCodeRecursiveQueries : SharedDifferentialServers<MachineCodeRecursiveQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = {"CREATE TABLE tree (id integer, name text)"};
};

TEST_F(MachineCodeRecursiveQueries, NumericSeedsWidenToTheRecursiveTermsPrecision) { expectSameAnswers(numericSeeds); }
TEST_F(MachineCodeRecursiveQueries, CorrelatedRecursionsAnswerAsPostgres) { expectSameAnswers(correlatedRecursions); }
TEST_F(MachineCodeRecursiveQueries, UntypedNullsOfTheSeedAreText) { expectSameAnswers(untypedSeedNulls); }

}
}
