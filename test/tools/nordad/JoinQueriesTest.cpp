// Joins over psql against a live server, each answer the rows PostgreSQL 15 gives (compared as sorted lines, since the
// queries have no order): inner and outer joins with NULL keys, comma joins of three tables with WHERE equalities,
// joins on two key columns, joins without an equality, cross joins counted, outer joins that WHERE makes inner, and
// tables large enough that the build and the probe run in their parallel form.
#include "test/tools/nordad/PsqlQueries.hpp"

#include <string>

namespace server::test {
namespace {

class JoinQueries : public PsqlQueries {
   protected:
   void SetUp() override {
      start({"CREATE TABLE l (k integer)", "CREATE TABLE r (k integer)", "INSERT INTO l VALUES (1), (2), (NULL)",
             "INSERT INTO r VALUES (2), (3), (NULL)", "CREATE TABLE a (x integer, y integer)", "CREATE TABLE b (x integer, z integer)",
             "CREATE TABLE c (z integer, w integer)", "INSERT INTO a VALUES (1, 10), (2, 20), (2, 21), (3, 30), (NULL, 40)",
             "INSERT INTO b VALUES (1, 100), (2, 200), (3, 300), (3, 301), (NULL, 400)",
             "INSERT INTO c VALUES (100, 1), (200, 2), (300, 3), (300, 4), (500, 5)", "CREATE TABLE d (p integer, q integer)",
             "CREATE TABLE e (p integer, q integer)", "INSERT INTO d VALUES (1, 1), (1, 2), (2, 1), (NULL, 1), (2, 2)",
             "INSERT INTO e VALUES (1, 1), (1, 1), (2, 2), (1, NULL), (3, 2)"});
   }
};

TEST_F(JoinQueries, InnerAndOuterJoinsOnKeysWithNulls) {
   expectRows({
      {"SELECT * FROM l JOIN r ON l.k = r.k", {"2|2"}},
      {"SELECT * FROM l, r WHERE l.k = r.k", {"2|2"}},
      {"SELECT * FROM l LEFT JOIN r ON l.k = r.k", {"1|", "2|2", "|"}},
      {"SELECT * FROM l RIGHT JOIN r ON l.k = r.k", {"2|2", "|", "|3"}},
      {"SELECT * FROM l FULL JOIN r ON l.k = r.k", {"1|", "2|2", "|", "|", "|3"}},
      {"SELECT * FROM l JOIN r ON l.k IS NOT DISTINCT FROM r.k", {"2|2", "|"}},
      // A WHERE conjunct that rejects the padded NULLs makes the outer join inner; one on the kept side filters it.
      {"SELECT * FROM l LEFT JOIN r ON l.k = r.k WHERE r.k = 2", {"2|2"}},
      {"SELECT * FROM l FULL JOIN r ON l.k = r.k WHERE l.k = 1", {"1|"}},
   });
}

TEST_F(JoinQueries, CommaJoinsOfThreeTablesAndJoinsOnTwoKeys) {
   expectRows({
      {"SELECT a.y, b.z, c.w FROM a, b, c WHERE a.x = b.x AND b.z = c.z", {"10|100|1", "20|200|2", "21|200|2", "30|300|3", "30|300|4"}},
      {"SELECT a.y, c.w FROM a, b, c WHERE a.x = b.x AND b.z = c.z AND c.w > 2", {"30|3", "30|4"}},
      {"SELECT * FROM d JOIN e ON d.p = e.p AND d.q = e.q", {"1|1|1|1", "1|1|1|1", "2|2|2|2"}},
      {"SELECT * FROM d LEFT JOIN e ON d.p = e.p AND d.q = e.q", {"1|1|1|1", "1|1|1|1", "1|2||", "2|1||", "2|2|2|2", "|1||"}},
      {"SELECT d.p, d.q FROM d, e WHERE d.q = e.q AND d.p < e.p", {"1|2", "1|2", "2|2"}},
   });
}

TEST_F(JoinQueries, JoinsWithoutAnEqualityAndCountedCrossJoins) {
   expectRows({
      {"SELECT a.x, a.y, b.x, b.z FROM a JOIN b ON a.x < b.x",
       {"1|10|2|200", "1|10|3|300", "1|10|3|301", "2|20|3|300", "2|20|3|301", "2|21|3|300", "2|21|3|301"}},
      {"SELECT a.y, b.z FROM a JOIN b ON a.x = b.x AND a.y < b.z", {"10|100", "20|200", "21|200", "30|300", "30|301"}},
      {"SELECT * FROM l LEFT JOIN r ON l.k < r.k", {"1|2", "1|3", "2|3", "|"}},
      {"SELECT * FROM l LEFT JOIN r ON true", {"1|", "1|2", "1|3", "2|", "2|2", "2|3", "|", "|2", "|3"}},
      {"SELECT count(*) FROM a CROSS JOIN b", {"25"}},
      {"SELECT count(*) FROM a, b, c", {"125"}},
   });
}

TEST_F(JoinQueries, LargeTablesBuildAndProbeInTheirParallelForm) {
   // 400 keys, then 160000 rows of them from a cross join: above the row estimate at which scans and the probe run
   // in their parallel form.
   std::string keys;
   for (int i = 0; i < 400; ++i) keys += (i ? ", (" : "(") + std::to_string(i) + ")";
   ProgramResult filled = psql({"CREATE TABLE small (k integer)", "CREATE TABLE big (k integer)", "INSERT INTO small VALUES " + keys,
                                "INSERT INTO small VALUES (NULL)", "INSERT INTO big SELECT s.k FROM small s, small t WHERE t.k >= 0"});
   ASSERT_EQ(filled.exitCode, 0) << filled.err;
   expectRows({
      {"SELECT count(*) FROM big", {"160400"}},
      // The build side is the big table.
      {"SELECT count(*) FROM small s, big b WHERE s.k = b.k", {"160000"}},
      {"SELECT count(*) FROM big b JOIN small s ON b.k = s.k", {"160000"}},
      {"SELECT count(*) FROM small s LEFT JOIN big b ON s.k = b.k", {"160001"}},
      {"SELECT count(*) FROM big b FULL JOIN small s ON b.k = s.k", {"160401"}},
   });
}

}
}
