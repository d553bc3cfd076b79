// Query shapes that applications and their mapping layers write, on the VM and as machine code against
// PostgreSQL 15: pages of sorted rows over ties, keyset pages by row comparisons and rows tested against lists of
// rows (with parameters too), DISTINCT ON, correlated subqueries two levels deep in every
// clause, EXISTS with LIMIT or OFFSET inside, LATERAL joins, chains of outer joins whose conditions read earlier
// tables, WITH queries read several times and recursive ones, set operations with their own ORDER BY and LIMIT,
// VALUES tables under column aliases, GROUP BY by position, alias and expression, and the result columns' names.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Keys with NULLs and ties; b.aid has partners in a for some rows only, c.bid in b likewise.
const std::vector<std::string> schema = {
   "CREATE TABLE a (id integer NOT NULL, g integer, x integer, s text)",
   "INSERT INTO a SELECT i, i % 3, CASE WHEN i % 5 = 0 THEN NULL ELSE i % 4 END, CASE WHEN i % 6 = 0 THEN NULL ELSE chr(97 + i % 3) END "
   "FROM generate_series(1, 20) g(i)",
   "CREATE TABLE b (id integer NOT NULL, aid integer, y integer, s text)",
   "INSERT INTO b SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE i % 12 END, i % 5, CASE WHEN i % 4 = 0 THEN NULL ELSE chr(98 + i % 2) END "
   "FROM generate_series(1, 25) g(i)",
   "CREATE TABLE c (id integer NOT NULL, bid integer, z integer)",
   "INSERT INTO c SELECT i, i % 9, i % 2 FROM generate_series(1, 12) g(i)",
   "CREATE TABLE big (id integer NOT NULL, g integer, x integer)",
   "INSERT INTO big SELECT i, i % 1000, CASE WHEN i % 37 = 0 THEN NULL ELSE i % 500 END FROM generate_series(1, 200000) g(i)",
};

template <class Code>
class ApplicationQueryShapes : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(ApplicationQueryShapes, CodeKinds);

// A page shows only columns that the order decides, so that ties cannot change it.
TYPED_TEST(ApplicationQueryShapes, PagesOfSortedRowsAndDistinctOn) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT g FROM a ORDER BY g LIMIT 7",
      "SELECT g FROM a ORDER BY g DESC LIMIT 4 OFFSET 5",
      "SELECT g, x FROM a ORDER BY g, x NULLS FIRST LIMIT 10 OFFSET 3",
      "SELECT g FROM a ORDER BY g OFFSET 18",
      "SELECT g FROM a ORDER BY g LIMIT 0",
      "SELECT g FROM a ORDER BY g LIMIT ALL OFFSET 19",
      "SELECT id, x FROM a ORDER BY x DESC NULLS LAST, id OFFSET 2 ROWS FETCH FIRST 4 ROWS ONLY",
      "SELECT a.id, count(*) OVER () AS total FROM a ORDER BY a.id LIMIT 5 OFFSET 5",
      "SELECT count(*), sum(g) FROM (SELECT g FROM big ORDER BY g LIMIT 150000 OFFSET 1) q",
      "SELECT g, x FROM big ORDER BY g DESC, x NULLS FIRST LIMIT 7 OFFSET 100000",
      "SELECT DISTINCT ON (g) g, id FROM a ORDER BY g, id DESC",
      "SELECT DISTINCT ON (g, x) g, x, id FROM a ORDER BY g, x, id LIMIT 5",
      "SELECT DISTINCT ON (x) x, s FROM a ORDER BY x NULLS FIRST, s DESC NULLS LAST",
      "SELECT DISTINCT ON (1) g, id FROM a ORDER BY 1, 2 LIMIT 2 OFFSET 1",
      "SELECT DISTINCT ON (a.g) a.g, b.id FROM a JOIN b ON b.aid = a.id ORDER BY a.g, b.id DESC",
      "SELECT count(*), sum(id) FROM (SELECT DISTINCT ON (g) g, id FROM big ORDER BY g, x DESC NULLS LAST, id) q",
   });
}

// The next page after a row's keys, (k1, k2) > (v1, v2): the first pair that differs decides, a NULL in that pair
// makes the answer NULL, and rows equal in every pair satisfy only <=, >= and =. Each pair meets in its own type.
// A row [NOT] IN a list of rows or a subquery of as many columns is equal to one of them field by field.
TYPED_TEST(ApplicationQueryShapes, RowComparisonsAndKeysetPages) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->runOnBoth("PREPARE nextpage(integer, integer) AS SELECT g, id FROM big WHERE (g, id) > ($1, $2) ORDER BY g, id LIMIT 4");
   this->servers->runOnBoth("PREPARE pairs(integer, integer, integer, integer) AS SELECT id FROM a WHERE (g, x) IN (($1, $2), ($3, $4)) ORDER BY id");
   this->servers->expectSameAnswers({
      "SELECT l1, l2, (l1, l2) < (1, 2) AS lt, (l1, l2) <= (1, 2) AS le, (l1, l2) > (1, 2) AS gt, (l1, l2) >= (1, 2) AS ge, "
      "(l1, l2) = (1, 2) AS eq, (l1, l2) <> (1, 2) AS ne, (l1, l2) IS DISTINCT FROM (1, 2) AS d, "
      "ROW(l1, l2) IS NOT DISTINCT FROM ROW(1, NULL) AS nd FROM (VALUES (0, 5), (1, 1), (1, 2), (1, 3), (2, 0), (NULL, 2), (1, NULL), "
      "(NULL, NULL), (0, NULL), (2, NULL)) v(l1, l2) ORDER BY 1, 2",
      "SELECT (1, 2, 3) < (1, 2, 4), (1, 2, 3) <= (1, 2, 3), (1, NULL, 3) < (1, 2, 4), (1, NULL, 3) < (2, 2, 4), (1, 'a', 2.5) > (1, 'a', 2), "
      "ROW(1) < ROW(2), ((1, 2)) >= ((1, 3))",
      "SELECT g, id FROM a WHERE (g, id) > (1, 4) ORDER BY g, id LIMIT 5",
      "SELECT g, x, id FROM a WHERE (g, x, id) <= (1, 2, 10) ORDER BY g, x, id",
      "SELECT id, s FROM a WHERE (s, id) < ('b', 8) ORDER BY s DESC, id DESC",
      "SELECT x, id FROM a WHERE (x, id) >= (2.5, 0) ORDER BY x, id",
      "SELECT a.id, b.id FROM a JOIN b ON (b.aid, b.y) = (a.id, a.x) ORDER BY 1, 2",
      "SELECT a.id, count(b.id) FROM a LEFT JOIN b ON (b.aid, b.s) <> (a.id, a.s) AND b.id < 4 GROUP BY a.id ORDER BY 1",
      "SELECT g, id FROM big WHERE (g, id) > (998, 199000) ORDER BY g, id LIMIT 5",
      "SELECT count(*) FROM big WHERE (g, x) < (10, 5)",
      "EXECUTE nextpage(3, 100003)",
      "EXECUTE nextpage(999, 199999)",
      "EXECUTE nextpage(NULL, 1)",
      "SELECT id, (g, x) IN ((1, 1), (2, NULL)), (g, x) NOT IN ((1, 1), (2, NULL)), (g, s) IN (('0', 'a')) FROM a ORDER BY id",
      "SELECT id FROM a WHERE (g, s) NOT IN ((1, 'b'), (2, 'c'), (0, 'a')) ORDER BY id",
      "EXECUTE pairs(1, 1, 2, 2)",
      "EXECUTE pairs(0, NULL, 2, 3)",
      // Against a subquery's rows: true where one matches, NULL where none does but a NULL field might.
      "SELECT id, (g, x) IN (SELECT y, aid FROM b), (g, s) NOT IN (SELECT y, s FROM b WHERE id < 6) FROM a ORDER BY id",
      "SELECT id FROM a WHERE (g, x) NOT IN (SELECT y, aid % 4 FROM b WHERE aid IS NOT NULL AND s IS NOT NULL) ORDER BY id",
      "SELECT b.id FROM b WHERE (b.aid, b.y) IN (SELECT a.id, max(a.x) FROM a GROUP BY a.id) ORDER BY 1",
      "SELECT a.id FROM a WHERE (a.g, a.id) IN (SELECT c.z, c.bid FROM c WHERE c.id > a.x) ORDER BY 1",
      "SELECT (1, 'a') IN (SELECT 1, 'a'), (1, NULL) IN (SELECT 1, 'a'), (2, NULL) IN (SELECT 1, 'a'), (1, 'b') NOT IN (SELECT 1, NULL), "
      "(1, 'b') NOT IN (SELECT 2, NULL), (1, 2) IN (SELECT 1, 2 WHERE false)",
      "SELECT count(*) FROM big WHERE (g, x) IN (SELECT g, max(x) FROM big GROUP BY g)",
      "SELECT id, (g, x) = ANY (SELECT y, aid FROM b), (g, s) <> ALL (SELECT y, s FROM b WHERE id < 6), (g, x) = SOME (SELECT 1, 1) FROM a ORDER BY id",
   });
   this->servers->expectRefusals({
      {"SELECT (1, 2) = (1, 2, 3)", "42601"},
      {"SELECT id FROM a WHERE (g, x) IN (SELECT y FROM b)", "42601"},
      {"SELECT id FROM a WHERE (g, x) NOT IN (SELECT y, aid, id FROM b)", "42601"},
      {"SELECT g FROM a WHERE (g, x) < (1)", "0A000"},
      {"SELECT (1, 2) IN (1, 2)", "42883"},
   });
}

TYPED_TEST(ApplicationQueryShapes, CorrelatedSubqueriesTwoLevelsDeep) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT id, (SELECT count(*) FROM b WHERE b.aid = a.id AND b.y > (SELECT min(z) FROM c WHERE c.bid = b.id OR c.bid = a.id)) FROM a ORDER BY id",
      "SELECT id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.aid = a.id AND EXISTS (SELECT 1 FROM c WHERE c.bid = b.id AND c.z = a.x)) ORDER BY id",
      "SELECT g, sum(x) FROM a GROUP BY g HAVING EXISTS (SELECT 1 FROM b WHERE b.aid = a.g AND b.y < (SELECT max(z) FROM c WHERE c.id = a.g + b.id)) "
      "ORDER BY g",
      "SELECT id, rank() OVER (ORDER BY (SELECT max(y) FROM b WHERE b.aid = a.id AND b.y < (SELECT count(*) FROM c WHERE c.bid = a.x)) NULLS FIRST, id) AS r "
      "FROM a ORDER BY r",
      "SELECT g, (SELECT count(*) FROM a a2 WHERE a2.g = a.g AND a2.x > (SELECT min(y) FROM b WHERE b.aid = a2.id)) FROM a GROUP BY g ORDER BY 1",
      "SELECT id FROM a WHERE id IN (SELECT aid FROM b WHERE y IN (SELECT z FROM c WHERE c.bid = a.g)) ORDER BY 1",
      "SELECT a.g, count(*) FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.aid = a.id AND b.y = (SELECT max(c.z) FROM c WHERE c.bid = b.id)) "
      "GROUP BY a.g ORDER BY 1",
      "SELECT s, count(*) FROM a GROUP BY s HAVING count(*) > (SELECT count(*) FROM b WHERE b.s = a.s) ORDER BY 1 NULLS FIRST",
      "SELECT id, (SELECT max(y) FROM b WHERE b.aid = a.id) - (SELECT min(y) FROM b WHERE b.aid = a.id) AS spread FROM a "
      "ORDER BY spread NULLS LAST, id LIMIT 5",
      // EXISTS with LIMIT or OFFSET inside: an OFFSET can leave no row.
      "SELECT id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.aid = a.id LIMIT 1) ORDER BY id",
      "SELECT id FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.aid = a.id ORDER BY b.y LIMIT 1 OFFSET 1) ORDER BY id",
      "SELECT id FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.aid = a.id LIMIT 0) ORDER BY id",
      "SELECT id FROM a WHERE EXISTS (SELECT b.y FROM b WHERE b.aid = a.id GROUP BY b.y HAVING count(*) > 1 LIMIT 1) ORDER BY id",
      "SELECT id FROM a WHERE EXISTS (SELECT count(*) FROM b WHERE b.aid = a.id) ORDER BY 1",
      "SELECT count(*) FROM big WHERE EXISTS (SELECT 1 FROM c WHERE c.bid = big.g % 10 AND c.z = 1 LIMIT 1)",
   });
}

TYPED_TEST(ApplicationQueryShapes, LateralAndChainedOuterJoins) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT a.id, l.id, l.y FROM a, LATERAL (SELECT * FROM b WHERE b.aid = a.id ORDER BY b.y DESC, b.id LIMIT 2) l ORDER BY 1, 2",
      "SELECT a.id, l.n FROM a LEFT JOIN LATERAL (SELECT count(*) AS n FROM b WHERE b.aid = a.id) l ON true ORDER BY 1",
      "SELECT a.id, l.y FROM a LEFT JOIN LATERAL (SELECT y FROM b WHERE b.aid = a.id AND b.y > a.x) l ON l.y > 1 ORDER BY 1, 2",
      "SELECT a.id, l2.m FROM a, LATERAL (SELECT max(b.id) AS m FROM b WHERE b.aid = a.g) l, LATERAL (SELECT l.m + c.z AS m FROM c WHERE c.id = a.id) l2 "
      "ORDER BY 1",
      "SELECT a.id, b.id, c.id FROM a LEFT JOIN b ON b.aid = a.id LEFT JOIN c ON c.bid = b.id AND c.z = a.g ORDER BY 1, 2, 3",
      "SELECT a.id, b.id, c.id FROM a LEFT JOIN b ON b.aid = a.id JOIN c ON c.bid = a.id ORDER BY 1, 2, 3",
      "SELECT a.id, b.id, c.id FROM a RIGHT JOIN b ON b.aid = a.id LEFT JOIN c ON c.bid = a.x ORDER BY 1, 2, 3",
      "SELECT a.id, b.id, c.id FROM a FULL JOIN b ON b.aid = a.id FULL JOIN c ON c.bid = coalesce(a.id, b.id) ORDER BY 1, 2, 3",
      "SELECT a.id, b.id, c.id FROM a LEFT JOIN (b JOIN c ON c.bid = b.id) ON b.aid = a.id ORDER BY 1, 2, 3",
      "SELECT a.id, b.id, c.id FROM a LEFT JOIN b ON b.aid = a.id LEFT JOIN c ON c.bid = a.id WHERE c.id IS NULL ORDER BY 1, 2, 3",
      "SELECT a.id, b.id, c.id FROM a JOIN b ON b.aid = a.id RIGHT JOIN c ON c.bid = b.id AND c.z = a.g ORDER BY 1, 2, 3",
      "SELECT count(*), count(b.id), count(c.id) FROM a LEFT JOIN b ON b.aid = a.id LEFT JOIN c ON c.bid = b.aid AND c.id > a.id",
      "SELECT count(*), count(c.id), sum(big.id) FROM big LEFT JOIN c ON c.bid = big.g AND big.x > 100 LEFT JOIN c c2 ON c2.id = c.id + 3",
   });
}

// A set operation's columns are named by its first branch; ORDER BY reads those names or positions.
TYPED_TEST(ApplicationQueryShapes, WithQueriesSetOperationsAndValuesTables) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "WITH w AS (SELECT g, count(*) AS n FROM a GROUP BY g) SELECT w1.g, w1.n, w2.n FROM w w1 JOIN w w2 ON w2.g = (w1.g + 1) % 3 ORDER BY 1",
      "WITH w AS (SELECT id, x FROM a WHERE x IS NOT NULL) SELECT (SELECT count(*) FROM w), (SELECT max(x) FROM w), count(*) FROM w "
      "WHERE x > (SELECT avg(x) FROM w)",
      "WITH w AS (SELECT id FROM a), v AS (SELECT id FROM w WHERE id > 10) SELECT count(*) FROM w LEFT JOIN v USING (id) WHERE v.id IS NULL",
      "WITH w(k, m) AS (SELECT g, max(id) FROM a GROUP BY g) SELECT * FROM w ORDER BY k",
      "WITH RECURSIVE r(id, path) AS (SELECT id, id::text FROM c WHERE id = 1 UNION ALL SELECT c.id, r.path || '>' || c.id FROM r JOIN c ON c.bid = r.id "
      "WHERE c.id <> r.id) SELECT * FROM r ORDER BY 1, 2",
      "WITH RECURSIVE r(n) AS (VALUES (1) UNION SELECT (n * 2) % 17 FROM r) SELECT n FROM r ORDER BY n",
      "WITH RECURSIVE r(a, b) AS (SELECT 0, 1 UNION ALL SELECT b, a + b FROM r WHERE b < 100) SELECT a FROM r ORDER BY a",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3), q AS (SELECT n * 10 AS m FROM r) "
      "SELECT * FROM r JOIN q ON q.m = r.n * 10 ORDER BY 1",
      "SELECT id AS k, s FROM a WHERE id < 3 UNION SELECT id, s FROM b WHERE id < 5 ORDER BY k DESC LIMIT 3",
      "SELECT g FROM a UNION SELECT y FROM b ORDER BY 1 LIMIT 4 OFFSET 1",
      "SELECT x, s FROM a EXCEPT SELECT y, s FROM b ORDER BY 1 NULLS FIRST, 2 NULLS FIRST",
      "SELECT g FROM a INTERSECT ALL SELECT y FROM b ORDER BY 1",
      "(SELECT id FROM a ORDER BY id DESC LIMIT 2) UNION ALL (SELECT id FROM b ORDER BY id LIMIT 2) ORDER BY 1",
      "SELECT x FROM a UNION SELECT y FROM b INTERSECT SELECT z FROM c ORDER BY 1",
      "SELECT 1 AS a, 2 AS b UNION ALL SELECT 3, 4 AS c ORDER BY b",
      "SELECT * FROM (SELECT id FROM a ORDER BY id LIMIT 3) q UNION ALL SELECT * FROM (SELECT id FROM b ORDER BY id DESC LIMIT 2) r ORDER BY 1",
      "SELECT count(*) FROM (SELECT x FROM big UNION SELECT g FROM big) q",
      "SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, NULL)) AS v(k, s) ORDER BY k DESC",
      "SELECT v.k * 2, v.s FROM (VALUES (1, 'a'), (2, 'b')) v(k, s) WHERE v.k > 1",
      "SELECT id, g, x, s, name FROM a JOIN (VALUES (1, 'one'), (2, 'two')) v(id, name) USING (id) ORDER BY 1",
      "SELECT g AS grp, count(*) FROM a GROUP BY grp ORDER BY grp",
      "SELECT g % 2 AS m, count(*) FROM a GROUP BY m, g ORDER BY 1, 2",
      "SELECT x IS NULL, count(*) FROM a GROUP BY 1 ORDER BY 1",
      "SELECT g * 2, count(*) FROM a GROUP BY g ORDER BY 1 DESC",
      "SELECT upper(s), count(*) FROM a GROUP BY upper(s) ORDER BY 1 NULLS FIRST",
      "SELECT s, count(*) FROM a GROUP BY 1 ORDER BY 2 DESC, 1 DESC NULLS LAST",
   });
}

// The names psql shows: ?column? for operators and constants, the function's or the type's name, the column's
// through casts.
TYPED_TEST(ApplicationQueryShapes, ResultColumnNames) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT 1, 1 + 1, -1, 'a', 'a'::text, 1::bigint, CAST(2 AS numeric), NULL, true",
      "SELECT -x, (x), a.x, x AS \"X\", +x, x::int, CAST(x AS bigint), x::numeric(5,2), coalesce(x, 1), nullif(x, 2), greatest(x, 1), least(1, x) "
      "FROM a WHERE id = 1",
      "SELECT CASE WHEN x = 1 THEN 1 END, ARRAY[x], EXISTS (SELECT 1), (SELECT 1), (SELECT max(y) FROM b), row_number() OVER () FROM a WHERE id = 1",
      "SELECT count(*), count(x), sum(x), min(x), max(x), every(x > 0) FROM a",
      "SELECT extract(year FROM date '2020-01-02'), substring('abc' FROM 2), position('b' IN 'abc'), upper(s), length(s) FROM a WHERE id = 1",
      "SELECT x IS NULL, x BETWEEN 1 AND 2, x IN (1), s LIKE 'a%', x::text, s::varchar(2), date '2020-01-01', timestamp '2020-01-01 10:00' "
      "FROM a WHERE id = 1",
      "SELECT a.*, b.* FROM a, b WHERE a.id = 1 AND b.id = 1",
      "SELECT * FROM (SELECT count(*), max(id) FROM a) t",
      "SELECT id + 0 AS id, id FROM a WHERE id = 1",
   });
}

}
}
