// WITH queries read from several places, on the VM and as machine code, against PostgreSQL 15: every reference
// reads the one result of the query, so a volatile expression in it takes one value for all of them (compared
// through equalities, never by value); references in joins and subqueries, WITH queries reading earlier ones,
// a query read once, one that reads the rows of an enclosing query (volatile ones read twice for each of its rows
// too), and a large result read twice in parallel.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> sharedSchema = {
   "CREATE TABLE data (k integer, v integer)",
   "INSERT INTO data SELECT g, g % 7 FROM generate_series(1, 50) g",
   // Large enough for the stored result to be read by several workers.
   "CREATE TABLE big (k integer, v integer)",
   "INSERT INTO big SELECT g, g % 97 FROM generate_series(1, 150000) g",
};

const std::vector<std::string> volatileQueries = {
   "WITH t AS (SELECT random() r) SELECT t1.r = t2.r FROM t t1, t t2",
   "WITH t AS (SELECT (random() * 1000000)::integer c) SELECT (SELECT c FROM t) = (SELECT c FROM t)",
   "WITH t AS (SELECT random() r) SELECT (SELECT r FROM t) = (SELECT max(r) FROM t), EXISTS (SELECT 1 FROM t a, t b WHERE a.r <> b.r)",
   // One value per row, the same for both readers of the row.
   "WITH t AS (SELECT k, random() r FROM data) SELECT count(*), count(DISTINCT a.r) > 40 FROM t a JOIN t b ON a.k = b.k WHERE a.r = b.r",
   "WITH t AS (SELECT k, random() r FROM data) SELECT count(*) FROM t WHERE r = (SELECT max(r) FROM t)",
   // WITH queries reading earlier ones read the same stored rows.
   "WITH a AS (SELECT random() r), b AS (SELECT r FROM a), c AS (SELECT r FROM a UNION ALL SELECT r FROM b) "
   "SELECT count(*), count(DISTINCT r) FROM c",
   "WITH a AS (SELECT random() r), b AS (SELECT a1.r = a2.r AS same FROM a a1, a a2) SELECT same, (SELECT r FROM a) = (SELECT r FROM a) FROM b",
   // A volatile query reading the row of an enclosing query takes one value for all its readers, for each row.
   "SELECT d.k, x.same FROM data d, LATERAL (WITH c AS (SELECT random() + d.k r) SELECT a.r = b.r AS same FROM c a, c b) x WHERE d.k <= 4 "
   "ORDER BY 1",
   "SELECT d.v, x.n FROM data d, LATERAL (WITH c AS (SELECT random() + d.v r, g FROM generate_series(1, 3) g) SELECT count(*) AS n FROM c a "
   "JOIN c b ON a.g = b.g WHERE a.r = b.r) x WHERE d.k <= 10 ORDER BY 1, 2",
   "SELECT k, (WITH c AS (SELECT random() + d.k r) SELECT (SELECT r FROM c) = (SELECT r FROM c)) FROM data d WHERE k <= 3 ORDER BY k",
   "SELECT d.k, x.n FROM data d, LATERAL (WITH c AS (SELECT random() + d.k r) SELECT count(*) AS n FROM c a, c b, c e WHERE a.r = b.r AND "
   "b.r = e.r) x WHERE d.k <= 3 ORDER BY 1",
   "SELECT count(*) FROM big d, LATERAL (WITH c AS (SELECT random() + d.v r) SELECT a.r = b.r AS same FROM c a, c b) x WHERE x.same",
   // Read once, such a query runs where it is read, also reading columns of two enclosing queries.
   "SELECT d.k, (SELECT count(*) FROM (VALUES (1), (2)) w(j), LATERAL (WITH c AS (SELECT random() + d.k + w.j r) SELECT r FROM c) x "
   "WHERE x.r > d.k) FROM data d WHERE d.k <= 2 ORDER BY 1",
   // A recursive query's rows are computed once for all its readers.
   "WITH RECURSIVE r(n, x) AS (SELECT 1, random() UNION ALL SELECT n + 1, x FROM r WHERE n < 5) "
   "SELECT count(*), bool_and(a.x = b.x) FROM r a JOIN r b ON a.n = b.n",
};

const std::vector<std::string> sharedQueries = {
   "WITH t AS (SELECT k, v FROM data WHERE k <= 20) SELECT count(*), sum(a.v * b.v) FROM t a JOIN t b ON a.k = b.k + 1",
   "WITH t AS (SELECT v, count(*) AS c FROM data GROUP BY v) SELECT a.v, a.c, b.c FROM t a LEFT JOIN t b ON b.v = a.v + 1 ORDER BY a.v",
   // References in subqueries, correlated with the main query or not.
   "WITH t AS (SELECT k, v FROM data WHERE k <= 20) SELECT k, (SELECT count(*) FROM t WHERE t.k < d.k), "
   "EXISTS (SELECT 1 FROM t WHERE t.v = d.v AND t.k > d.k) FROM data d WHERE k <= 8 ORDER BY k",
   "WITH t AS (SELECT k, v FROM data WHERE v = 3) SELECT k FROM data WHERE k IN (SELECT k + 1 FROM t) AND k NOT IN (SELECT k FROM t) ORDER BY k",
   "WITH t AS (SELECT max(k) AS m FROM data) SELECT (SELECT m FROM t), count(*) FROM data WHERE k > (SELECT m FROM t) - 5",
   // WITH queries reading earlier ones.
   "WITH a AS (SELECT k, v FROM data WHERE k <= 10), b AS (SELECT k, v + 1 AS w FROM a), c AS (SELECT a.k, a.v, b.w FROM a JOIN b ON a.k = b.k) "
   "SELECT k, v, w FROM c ORDER BY k",
   "WITH a(x) AS (SELECT k FROM data WHERE k <= 5) SELECT * FROM (WITH b AS (SELECT x * 10 AS y FROM a) SELECT y FROM b UNION ALL SELECT x FROM a) s "
   "ORDER BY 1",
   // A WITH query read once.
   "WITH t AS (SELECT k, v FROM data WHERE k > 45) SELECT k, v FROM t ORDER BY k",
   "WITH t(a, b) AS (SELECT k, v FROM data ORDER BY k DESC LIMIT 3) SELECT a, b FROM t ORDER BY a",
   // WITH queries that read the rows of an enclosing query, read once or twice for each of them.
   "SELECT d.k, x.s FROM data d, LATERAL (WITH c AS (SELECT d.k * 2 AS s) SELECT s FROM c) x WHERE d.k <= 3 ORDER BY 1",
   "SELECT k, (WITH c AS (SELECT v FROM data e WHERE e.k = d.k + 1) SELECT count(*) FROM c c1, c c2) FROM data d WHERE k >= 48 ORDER BY k",
   // A query naming one value twice, read twice: the second name reads the same column.
   "WITH t AS (SELECT k, k AS j, v FROM data WHERE k <= 6) SELECT a.k, a.j, b.k, b.j FROM t a JOIN t b ON a.k = b.j - 1 ORDER BY 1",
   "WITH t AS (SELECT v, v AS w, count(*) AS c FROM data GROUP BY v) SELECT a.w, b.v, a.c + b.c FROM t a, t b WHERE a.v = b.w ORDER BY 1",
   "WITH t AS (SELECT k, k AS j FROM data) SELECT * FROM t a JOIN t b ON a.j = b.k WHERE a.k > 47 ORDER BY 1",
   // A large result read twice.
   "WITH t AS (SELECT k, v * 2 AS w FROM big) SELECT count(*), sum(a.w), sum(b.w) FROM t a JOIN t b ON a.k = b.k",
   "WITH t AS (SELECT k, v FROM big WHERE v < 50) SELECT (SELECT count(*) FROM t), (SELECT sum(k) FROM t WHERE v = 7)",
   "WITH t AS (SELECT k, random() r FROM big) SELECT count(*) FROM t a JOIN t b ON a.k = b.k WHERE a.r = b.r",
};

struct SharedWithQueries : SharedDifferentialServers<SharedWithQueries> {
   static inline const std::vector<std::string> schema = sharedSchema;
};

TEST_F(SharedWithQueries, VolatileExpressionsTakeOneValue) { expectSameAnswers(volatileQueries); }
TEST_F(SharedWithQueries, ReferencesAnswerAsPostgres) { expectSameAnswers(sharedQueries); }

// A volatile query read twice that reads columns of two enclosing queries is refused (PostgreSQL answers).
TEST_F(SharedWithQueries, VolatileReadsOfTwoEnclosingQueriesAreRefused) {
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SELECT d.k, (SELECT count(*) FROM (VALUES (1), (2)) w(j), LATERAL (WITH c AS (SELECT "
                                                 "random() + d.k + w.j r) SELECT a.r = b.r s FROM c a, c b) x WHERE x.s) FROM data d WHERE d.k <= 2"}),
      "ERROR 0A000");
}

struct MachineCodeSharedWithQueries : SharedDifferentialServers<MachineCodeSharedWithQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = sharedSchema;
};

TEST_F(MachineCodeSharedWithQueries, VolatileExpressionsTakeOneValue) { expectSameAnswers(volatileQueries); }
TEST_F(MachineCodeSharedWithQueries, ReferencesAnswerAsPostgres) { expectSameAnswers(sharedQueries); }

}
}
