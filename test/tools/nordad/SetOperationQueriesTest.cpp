// UNION, INTERSECT and EXCEPT with and without ALL on nordad against PostgreSQL 15: NULLs equal to each other,
// the multiplicities of the ALL forms, empty operands, the common type of the operands' columns (integer with
// numeric or bigint, text with varchar, string literals and NULLs without a type of their own), chains and
// parenthesised set operations under ORDER BY and LIMIT, set operations inside subqueries and under aggregates,
// set operations whose rows are inserted, and inputs large enough that their pipelines and the result scan run in
// parallel.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace server::test {
namespace {

// l and r share rows in every multiplicity (3 against 2, 1 against 0, 0 against 1) and hold NULLs in every column
// and strings longer than their inline form; s is a third operand, e an empty one.
const std::vector<std::string> schema = {
   "CREATE TABLE l (a integer, b text, n numeric(8, 2), v varchar(20))",
   "INSERT INTO l VALUES (1, 'one', 1.50, 'x'), (1, 'one', 1.50, 'x'), (1, 'one', 1.50, 'x'), (2, 'two', 2.00, 'y'), "
   "(NULL, NULL, NULL, NULL), (NULL, NULL, NULL, NULL), (3, 'a string beyond the inline form', 3.25, 'z'), (4, 'four', NULL, 'w'), "
   "(5, NULL, 5.00, NULL)",
   "CREATE TABLE r (a integer, b text, n numeric(8, 2), v varchar(20))",
   "INSERT INTO r VALUES (1, 'one', 1.50, 'x'), (1, 'one', 1.50, 'x'), (NULL, NULL, NULL, NULL), "
   "(3, 'a string beyond the inline form', 3.25, 'z'), (3, 'a string beyond the inline form', 3.25, 'z'), (6, 'six', 6.75, 'one'), "
   "(5, NULL, 5.00, NULL), (7, 'four', 7.00, 'two')",
   "CREATE TABLE s (a integer, b text)",
   "INSERT INTO s VALUES (1, 'one'), (6, 'six'), (NULL, NULL), (8, 'eight')",
   "CREATE TABLE e (a integer, b text)",
   // Set operations whose rows are inserted.
   "CREATE TABLE lr (a integer, b text)",
   "INSERT INTO lr SELECT a, b FROM l UNION ALL SELECT a, b FROM r EXCEPT ALL SELECT a, b FROM s",
   "INSERT INTO lr SELECT a, b FROM s UNION SELECT 9, 'nine'",
};

// 400 keys, then 160400 rows of them, enough for parallel scans, inputs and result scans.
std::vector<std::string> withLargeTables(std::vector<std::string> statements) {
   std::string keys;
   for (int i = 0; i < 400; ++i) keys += (i ? ", (" : "(") + std::to_string(i) + ", 'k" + std::to_string(i % 37) + "')";
   statements.insert(statements.end(), {"CREATE TABLE small (k integer, t text)", "CREATE TABLE big (k integer, t text)",
                                        "INSERT INTO small VALUES " + keys, "INSERT INTO small VALUES (NULL, NULL)",
                                        "INSERT INTO big SELECT s.k * 1000 + u.k % 500, s.t FROM small s, small u WHERE u.k >= 0"});
   return statements;
}

class SetOperationQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(withLargeTables(schema)); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }
   static void runOnBoth(const std::string& statement) { servers->runOnBoth(statement); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> SetOperationQueries::servers;

TEST_F(SetOperationQueries, EachFormKeepsTheRowsAndMultiplicitiesOfPostgres) {
   std::vector<std::string> queries;
   for (const char* operation : {"UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"}) {
      std::string op = std::string(" ") + operation + " ";
      for (const char* columns : {"a", "a, b", "a, b, n, v", "b"}) {
         std::string select = std::string("SELECT ") + columns;
         queries.push_back(select + " FROM l" + op + select + " FROM r");
         queries.push_back(select + " FROM r" + op + select + " FROM l");
      }
      // An operand that is empty, or whose WHERE leaves nothing, and an operation with itself.
      queries.push_back("SELECT a, b FROM l" + op + "SELECT a, b FROM e");
      queries.push_back("SELECT a, b FROM e" + op + "SELECT a, b FROM l");
      queries.push_back("SELECT a, b FROM l WHERE a > 100" + op + "SELECT a, b FROM r");
      queries.push_back("SELECT a, b FROM l" + op + "SELECT a, b FROM l");
   }
   expectSameAnswers(queries);
}

TEST_F(SetOperationQueries, TheOperandsColumnsTakeTheirCommonType) {
   expectSameAnswers({
      "SELECT a AS c FROM l UNION SELECT n FROM r",
      "SELECT n AS c FROM l INTERSECT SELECT a FROM r",
      "SELECT a AS c FROM l EXCEPT ALL SELECT a::bigint FROM r",
      "SELECT a::smallint AS c FROM l UNION ALL SELECT a FROM r",
      "SELECT a::double precision AS c FROM l UNION SELECT a FROM r",
      "SELECT b AS c FROM l UNION SELECT v FROM r",
      "SELECT v AS c FROM l INTERSECT SELECT v FROM r",
      "SELECT b AS c FROM l EXCEPT SELECT v FROM r",
      "SELECT 1 AS c UNION SELECT 2.5",
      "SELECT 1 AS c UNION ALL SELECT NULL",
      "SELECT NULL AS c UNION SELECT b FROM r",
      "SELECT NULL AS c UNION SELECT NULL",
      // A string literal as written takes the other side's type.
      "SELECT a AS c FROM l UNION SELECT '9'",
      "SELECT '2' AS c INTERSECT SELECT a FROM r",
      "SELECT 'k' AS c, 1 AS d UNION SELECT 'm', 2",
      "SELECT a AS c FROM l UNION SELECT 'nine'",
      // Mismatches are refused.
      "SELECT a AS c FROM l UNION SELECT b FROM r",
      "SELECT a AS c, b FROM l UNION SELECT a FROM r",
   });
}

TEST_F(SetOperationQueries, ChainsAndParenthesesNestUnderOrderByAndLimit) {
   expectSameAnswers({
      "SELECT a FROM l UNION SELECT a FROM r UNION SELECT a FROM s ORDER BY 1",
      "SELECT a FROM l UNION ALL SELECT a FROM r UNION ALL SELECT a FROM s ORDER BY a NULLS FIRST",
      // INTERSECT binds closer than UNION and EXCEPT; the others associate to the left.
      "SELECT a FROM l UNION SELECT a FROM r INTERSECT SELECT a FROM s ORDER BY 1",
      "SELECT a FROM l EXCEPT SELECT a FROM r EXCEPT SELECT a FROM s ORDER BY 1",
      "SELECT a FROM l EXCEPT (SELECT a FROM r UNION SELECT a FROM s) ORDER BY 1",
      "SELECT a FROM l EXCEPT ALL (SELECT a FROM r UNION ALL SELECT a FROM s) ORDER BY 1",
      "(SELECT a FROM l UNION ALL SELECT a FROM r) EXCEPT ALL SELECT a FROM s ORDER BY 1",
      "(SELECT a FROM l INTERSECT ALL SELECT a FROM r) INTERSECT ALL SELECT a FROM l ORDER BY 1",
      "SELECT a, b FROM l UNION SELECT a, b FROM r ORDER BY b DESC NULLS LAST, a LIMIT 4",
      "SELECT a AS x FROM l UNION ALL SELECT a FROM r ORDER BY x DESC LIMIT 3 OFFSET 2",
      "SELECT a FROM l EXCEPT ALL SELECT a FROM r ORDER BY 1 LIMIT 2",
      "(SELECT a FROM l ORDER BY a LIMIT 2) UNION ALL (SELECT a FROM r ORDER BY a DESC NULLS LAST LIMIT 2) ORDER BY 1",
      "SELECT a FROM l UNION ALL (SELECT a FROM r INTERSECT SELECT a FROM s) ORDER BY 1 LIMIT 3",
      "SELECT 1 AS c UNION ALL SELECT 2 UNION ALL SELECT 2.5 ORDER BY 1",
      "SELECT c FROM (VALUES (1), (2), (2)) v (c) UNION ALL SELECT a FROM s ORDER BY 1",
      "SELECT c FROM (VALUES (1), (2), (2)) v (c) EXCEPT ALL SELECT 2 ORDER BY 1",
      "SELECT DISTINCT a FROM l UNION ALL SELECT a FROM s ORDER BY 1",
   });
}

TEST_F(SetOperationQueries, SetOperationsFeedSubqueriesJoinsAndAggregates) {
   expectSameAnswers({
      "SELECT count(*) AS c, count(a) AS d, sum(a) AS e FROM (SELECT a FROM l UNION ALL SELECT a FROM r) u",
      "SELECT a, b FROM lr",
      "SELECT a, count(*) AS c FROM (SELECT a FROM l UNION ALL SELECT a FROM r UNION ALL SELECT a FROM s) u GROUP BY a",
      "SELECT a, count(*) AS c FROM (SELECT a, b FROM l INTERSECT ALL SELECT a, b FROM r) u GROUP BY a",
      "SELECT a FROM s WHERE a IN (SELECT a FROM l UNION SELECT a FROM r)",
      "SELECT a FROM s WHERE a NOT IN (SELECT a FROM l EXCEPT SELECT a FROM r WHERE a IS NOT NULL)",
      "SELECT s.a, u.b FROM s JOIN (SELECT a, b FROM l UNION SELECT a, b FROM r) u ON s.a = u.a",
      "SELECT u.a, s.b FROM (SELECT a FROM l UNION ALL SELECT a FROM r) u LEFT JOIN s ON u.a = s.a",
      "WITH w AS (SELECT a, b FROM l EXCEPT SELECT a, b FROM r) SELECT w.a, w.b, s.b AS c FROM w, s WHERE w.a < s.a",
      "SELECT a FROM (SELECT a FROM l UNION ALL SELECT a FROM r) u WHERE a > 2 LIMIT 100",
      // A LIMIT right above UNION ALL stops its inputs; either side of a join may be a union.
      "SELECT count(*) AS c FROM (SELECT a FROM l UNION ALL SELECT a FROM r LIMIT 3) u",
      "SELECT u.a, s.b FROM s JOIN (SELECT a FROM l UNION ALL SELECT a FROM r UNION ALL SELECT a FROM s) u ON u.a = s.a",
      "SELECT u.a, v.a AS c FROM (SELECT a FROM l UNION ALL SELECT a FROM s) u JOIN (SELECT a FROM r UNION ALL SELECT a FROM s) v ON u.a = v.a",
      "SELECT max(c) AS m FROM (SELECT a, count(*) AS c FROM l GROUP BY a UNION ALL SELECT a, count(*) FROM r GROUP BY a) u",
   });
}

// Values that are equal but print differently (a month and 30 days, 0 and -0, 1.5 and 1.50): UNION, DISTINCT and
// GROUP BY keep the one met first, the first input's before the second's, also once the hash table has flushed its
// entries into partition lists between the two (iv holds 300 keys in days, then the same keys in months).
TEST_F(SetOperationQueries, OfEqualValuesThatPrintDifferentlyTheFirstIsKept) {
   runOnBoth("SET IntervalStyle TO postgres");
   runOnBoth("CREATE TABLE iv (i integer, x interval)");
   runOnBoth("INSERT INTO iv SELECT i, i * interval '30 days' FROM generate_series(1, 300) i");
   runOnBoth("INSERT INTO iv SELECT 1000 + i, i * interval '1 mon' FROM generate_series(1, 300) i");
   expectSameAnswers({
      "SELECT interval '1 mon' AS x UNION SELECT interval '30 days'",
      "SELECT interval '30 days' AS x UNION SELECT interval '1 mon'",
      "SELECT 0.0 AS x UNION SELECT -0.0",
      "SELECT -0.0::float8 AS x UNION SELECT 0.0::float8",
      "SELECT 1.5 AS x UNION SELECT 1.50",
      "SELECT x FROM (VALUES (interval '1 mon'), (interval '30 days')) v (x) UNION SELECT interval '1 day'",
      "SELECT DISTINCT x FROM (VALUES (interval '1 mon'), (interval '30 days')) v (x)",
      "SELECT x, count(*) AS c FROM (VALUES (interval '30 days'), (interval '1 mon')) v (x) GROUP BY x",
      "SELECT x FROM iv WHERE i < 1000 UNION SELECT x FROM iv WHERE i > 1000",
      "SELECT x FROM iv WHERE i > 1000 UNION SELECT x FROM iv WHERE i < 1000",
      "SELECT DISTINCT x FROM iv",
      "SELECT x, count(*) AS c, min(i) AS m FROM iv GROUP BY x",
   });
}

TEST_F(SetOperationQueries, LargeInputsRunInParallelWithTheSameAnswers) {
   expectSameAnswers({
      "SELECT count(*) AS c FROM (SELECT k FROM big UNION ALL SELECT k FROM big) u",
      "SELECT count(*) AS c FROM (SELECT k FROM big UNION ALL SELECT k FROM big LIMIT 10) u",
      "SELECT count(*) AS c, sum(u.k) AS d FROM small s JOIN (SELECT k FROM big UNION ALL SELECT k FROM small) u ON s.k = u.k",
      "SELECT t, count(*) AS c FROM (SELECT t FROM big UNION ALL SELECT t FROM small UNION ALL SELECT t FROM big WHERE k < 100) u GROUP BY t",
      "SELECT count(*) AS c, count(DISTINCT k) AS d FROM (SELECT k FROM big UNION SELECT k + 7 FROM big) u",
      "SELECT count(*) AS c, sum(k) AS d FROM (SELECT k, t FROM big INTERSECT SELECT k, t FROM big WHERE k % 3 = 0) u",
      "SELECT count(*) AS c, sum(k) AS d FROM (SELECT k, t FROM big INTERSECT ALL SELECT k, t FROM big WHERE k % 3 = 0) u",
      "SELECT count(*) AS c, sum(k) AS d FROM (SELECT k FROM big EXCEPT SELECT k FROM big WHERE k % 5 = 0) u",
      "SELECT count(*) AS c, sum(k) AS d FROM (SELECT k FROM big EXCEPT ALL SELECT k FROM big WHERE k % 5 = 0) u",
      "SELECT count(*) AS c FROM (SELECT t FROM big EXCEPT ALL SELECT t FROM small) u",
      "SELECT k, count(*) AS c FROM (SELECT k FROM big INTERSECT ALL SELECT k FROM big WHERE k < 3000) u GROUP BY k ORDER BY k LIMIT 5",
      "SELECT k FROM big UNION SELECT k FROM small ORDER BY 1 DESC NULLS LAST LIMIT 3",
      "SELECT k, t FROM big UNION ALL SELECT k, t FROM small ORDER BY 1 NULLS FIRST, 2 LIMIT 4",
      "SELECT DISTINCT t FROM (SELECT t FROM big UNION ALL SELECT t FROM small) u ORDER BY 1 LIMIT 3",
   });
}

}
}
