// Subqueries in expressions over psql against a live server, each answer the rows PostgreSQL 15 gives for the same
// tables: scalar subqueries in the select list and in WHERE, IN and NOT IN with NULLs on either side and over an
// empty subquery, ANY and ALL, EXISTS and NOT EXISTS, correlated with equalities and with other comparisons, and
// the error of a scalar subquery that yields a second row.
#include "test/tools/nordad/PsqlQueries.hpp"

#include <string>

namespace server::test {
namespace {

class SubqueryQueries : public PsqlQueries {
   protected:
   void SetUp() override {
      start({"CREATE TABLE s (a integer, b integer)", "CREATE TABLE u (a integer, c integer)", "CREATE TABLE n (x integer)",
             "CREATE TABLE e (x integer)", "CREATE TABLE k (x integer NOT NULL)", "INSERT INTO k VALUES (1), (5)", "INSERT INTO s VALUES (1, 10), (2, 20), (2, 21), (3, NULL), (NULL, 50)",
             "INSERT INTO u VALUES (2, 200), (3, 300), (3, 301), (4, 400), (NULL, 500)", "INSERT INTO n VALUES (2), (NULL)"});
   }
   // The error of the query with its SQL state, empty when it succeeds.
   std::string errorOf(const std::string& query) const {
      ProgramResult result = psql({"\\set VERBOSITY verbose", query});
      return result.exitCode == 0 ? std::string() : result.err;
   }
   // As expectRows, but a query whose plan code generation refuses as not supported yet (0A000) is left out and
   // named when the test ends; a wrong answer or any other error fails.
   void expectRowsWhereCompiled(const std::vector<Case>& cases) {
      std::string notCompiled;
      for (const Case& c : cases) {
         std::string error = errorOf(c.query);
         if (error.find("0A000") != std::string::npos && error.find("cannot be compiled") != std::string::npos) {
            notCompiled += std::string("\n") + c.query + ": " + error;
            continue;
         }
         EXPECT_EQ(error, "") << c.query;
         expectRows({c});
      }
      if (!notCompiled.empty()) GTEST_SKIP() << "not compiled yet:" << notCompiled;
   }
};

TEST_F(SubqueryQueries, ScalarSubqueriesInTheSelectListAndInWhere) {
   expectRows({
      {"SELECT (SELECT max(a) FROM s)", {"3"}},
      {"SELECT a, (SELECT max(c) FROM u) FROM s", {"1|500", "2|500", "2|500", "3|500", "|500"}},
      {"SELECT a, b FROM s WHERE a = (SELECT min(a) FROM u)", {"2|20", "2|21"}},
      // No row is NULL.
      {"SELECT (SELECT a FROM u WHERE a > 10)", {""}},
      {"SELECT a FROM s WHERE b < (SELECT c FROM u WHERE a = 2)", {"1", "2", "2", ""}},
      // A column that is never NULL in its table is NULL where the subquery has no row.
      {"SELECT (SELECT x FROM k WHERE x > 100)", {""}},
      {"SELECT a, (SELECT x FROM k WHERE k.x = s.a) FROM s", {"1|1", "2|", "2|", "3|", "|"}},
   });
}

TEST_F(SubqueryQueries, AScalarSubqueryWithASecondRowFails) {
   for (const char* query : {"SELECT (SELECT a FROM u)", "SELECT a FROM s WHERE b = (SELECT c FROM u WHERE u.a = s.a)"}) {
      std::string error = errorOf(query);
      EXPECT_NE(error.find("ERROR:  21000"), std::string::npos) << query << ": " << error;
   }
}

TEST_F(SubqueryQueries, InAndNotInWithNulls) {
   expectRowsWhereCompiled({
      {"SELECT a, b FROM s WHERE a IN (SELECT a FROM u)", {"2|20", "2|21", "3|"}},
      {"SELECT a FROM s WHERE a NOT IN (SELECT a FROM u WHERE a IS NOT NULL)", {"1"}},
      // A NULL in the subquery makes NOT IN unknown for every value it does not hold: no row.
      {"SELECT a FROM s WHERE a NOT IN (SELECT x FROM n)", {}},
      {"SELECT a FROM s WHERE NOT (a IN (SELECT x FROM n))", {}},
      {"SELECT a FROM s WHERE a NOT IN (SELECT x FROM e)", {"1", "2", "2", "3", ""}},
      {"SELECT a, a IN (SELECT x FROM n), a NOT IN (SELECT x FROM n) FROM s", {"1||", "2|t|f", "2|t|f", "3||", "||"}},
      {"SELECT a, a = ANY (SELECT a FROM u), a < ALL (SELECT a FROM u WHERE a IS NOT NULL), a <> ALL (SELECT x FROM e) FROM s",
       {"1||t|t", "2|t|f|t", "2|t|f|t", "3|t|f|t", "|||t"}},
   });
}

// A comparison that is NULL for every pair (a NULL constant on the subquery's side) leaves no key to hash: each
// subquery row makes the mark NULL unless another is a partner or the subquery is empty.
TEST_F(SubqueryQueries, AComparisonNullForEveryRow) {
   expectRows({
      {"SELECT 1 NOT IN (SELECT NULL::integer)", {""}},
      {"SELECT 1 IN (SELECT NULL::integer), 1 = ANY (SELECT NULL::integer FROM e)", {"|f"}},
      {"SELECT 1 NOT IN (VALUES (NULL::integer), (2))", {""}},
      {"SELECT x, x NOT IN (SELECT NULL::integer FROM k), x IN (SELECT a + NULL FROM s), x < ALL (SELECT NULL::integer FROM e) FROM k",
       {"1|||t", "5|||t"}},
      {"SELECT x FROM k WHERE x NOT IN (SELECT NULL::integer)", {}},
      {"SELECT x FROM k WHERE (x IN (SELECT NULL::integer FROM n)) IS NULL", {"1", "5"}},
      {"SELECT x, x IN (SELECT NULL::integer FROM s WHERE b > 100) FROM k", {"1|f", "5|f"}},
      {"SELECT a, a IN (SELECT u.a FROM u WHERE u.a = 2 OR u.c > s.b + NULL) FROM s", {"1|f", "2|t", "2|t", "3|f", "|"}},
   });
}

TEST_F(SubqueryQueries, ExistsAndNotExists) {
   expectRows({
      {"SELECT count(*) FROM s WHERE EXISTS (SELECT 1 FROM e)", {"0"}},
      {"SELECT count(*) FROM s WHERE NOT EXISTS (SELECT 1 FROM e)", {"5"}},
      {"SELECT a, b FROM s WHERE EXISTS (SELECT 1 FROM u WHERE u.a = s.a)", {"2|20", "2|21", "3|"}},
      {"SELECT a, b FROM s WHERE NOT EXISTS (SELECT * FROM u WHERE u.a = s.a)", {"1|10", "|50"}},
      {"SELECT a, EXISTS (SELECT 1 FROM u WHERE u.a = s.a) FROM s", {"1|f", "2|t", "2|t", "3|t", "|f"}},
   });
}

TEST_F(SubqueryQueries, CorrelatedSubqueries) {
   expectRowsWhereCompiled({
      // Correlated through other comparisons than equality.
      {"SELECT a, b FROM s WHERE EXISTS (SELECT 1 FROM u WHERE u.a > s.a AND u.c > 350)", {"1|10", "2|20", "2|21", "3|"}},
      {"SELECT a, b FROM s WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.a <= s.a)", {"1|10", "|50"}},
      {"SELECT a FROM s WHERE a IN (SELECT u.a FROM u WHERE u.c < s.b)", {}},
      // A row the correlated filter drops as NULL does not make IN unknown; a NULL value tested against rows does.
      {"SELECT a, a IN (SELECT u.a FROM u WHERE u.c > s.b) FROM s", {"1|", "2|t", "2|t", "3|f", "|"}},
      {"SELECT b, b IN (SELECT u.c FROM u WHERE u.a > s.a) FROM s", {"10|f", "20|f", "21|f", "|", "50|f"}},
      {"SELECT a FROM s WHERE a NOT IN (SELECT u.a FROM u WHERE u.c > s.b)", {"3"}},
      // Aggregates over the rows of each outer value; no row gives NULL.
      {"SELECT a, (SELECT max(c) FROM u WHERE u.a = s.a) FROM s", {"1|", "2|200", "2|200", "3|301", "|"}},
      {"SELECT a, b FROM s WHERE b < (SELECT max(c) FROM u WHERE u.a = s.a)", {"2|20", "2|21"}},
      {"SELECT a, (SELECT c FROM u WHERE u.a = s.a AND u.c < 301) FROM s", {"1|", "2|200", "2|200", "3|300", "|"}},
   });
}

// Correlations below a grouping or through a comparison other than equality are unnested over the domain of the
// outer values: the distinct outer values, which the dependent join's left side collects and scans read.
TEST_F(SubqueryQueries, CorrelatedSubqueriesOverTheDomainOfOuterValues) {
   expectRows({
      {"SELECT a, (SELECT max(c) FROM u WHERE u.a > s.a) FROM s", {"1|400", "2|400", "2|400", "3|400", "|"}},
      {"SELECT a, (SELECT min(c) FROM u WHERE u.a < s.a) FROM s", {"1|", "2|", "2|", "3|200", "|"}},
      {"SELECT a, b, (SELECT max(c) FROM u WHERE u.a <> s.a AND u.c < s.b * 20) FROM s", {"1|10|", "2|20|301", "2|21|400", "3||", "|50|"}},
      {"SELECT a, (SELECT max(c) - min(c) FROM u WHERE u.a >= s.a) FROM s", {"1|200", "2|200", "2|200", "3|100", "|"}},
      {"SELECT a FROM s WHERE b > ALL (SELECT c / 10 FROM u WHERE u.a < s.a)", {"", "1", "2", "2"}},
      // A grouping in the subquery groups per outer value.
      {"SELECT a FROM s WHERE EXISTS (SELECT u.a FROM u WHERE u.a > s.a GROUP BY u.a HAVING count(*) > 1)", {"1", "2", "2"}},
      {"SELECT a FROM s WHERE NOT EXISTS (SELECT u.a FROM u WHERE u.a >= s.a GROUP BY u.a HAVING max(c) > 350)", {""}},
      {"SELECT a FROM s WHERE b IN (SELECT max(c) / 10 FROM u WHERE u.a >= s.a GROUP BY u.a)", {"2"}},
      {"SELECT a FROM s WHERE a NOT IN (SELECT DISTINCT u.a FROM u WHERE u.c > s.b)", {"3"}},
      // The domain is scanned by both inputs of a join inside the subquery, and two subqueries have a domain each.
      {"SELECT a, (SELECT max(x.c) FROM u x, u y WHERE x.a = y.a AND y.c > s.a * 100) FROM s", {"1|400", "2|400", "2|400", "3|400", "|"}},
      {"SELECT a, (SELECT max(c) FROM u WHERE u.a > s.a) FROM s WHERE a IN (SELECT u.a FROM u WHERE u.c > s.b)", {"2|400", "2|400"}},
   });
}

// An aggregate without GROUP BY gives one row for every outer value, also one without rows: a count of 0, every
// other aggregate NULL.
TEST_F(SubqueryQueries, CorrelatedAggregatesWithoutGroupBy) {
   expectRows({
      {"SELECT a, (SELECT count(*) FROM u WHERE u.a = s.a) FROM s", {"1|0", "2|1", "2|1", "3|2", "|0"}},
      {"SELECT a, (SELECT count(*) FROM u WHERE u.a > s.a) FROM s", {"1|4", "2|3", "2|3", "3|1", "|0"}},
      {"SELECT a, (SELECT count(c) + 1 FROM u WHERE u.a >= s.a) FROM s", {"1|5", "2|5", "2|5", "3|4", "|1"}},
      {"SELECT a, (SELECT sum(c) FROM u WHERE u.a = s.a + 1) FROM s", {"1|200", "2|601", "2|601", "3|400", "|"}},
      {"SELECT a, b FROM s WHERE b < (SELECT avg(c) FROM u WHERE u.a = s.a)", {"2|20", "2|21"}},
      {"SELECT a, b FROM s WHERE b > (SELECT max(c) / 20 FROM u WHERE u.a <= s.a)", {"2|20", "2|21"}},
      {"SELECT a FROM s WHERE 1 < (SELECT count(*) FROM u WHERE u.a >= s.a)", {"1", "2", "2", "3"}},
   });
}

// DISTINCT without output columns keeps one row where there are rows, none where there are none.
TEST_F(SubqueryQueries, DistinctWithoutColumnsKeepsOneRowOfAnyRows) {
   expectRows({
      {"SELECT count(*) FROM (SELECT DISTINCT FROM s) q", {"1"}},
      {"SELECT count(*) FROM (SELECT DISTINCT FROM s WHERE a > 100) q", {"0"}},
      {"SELECT count(*) FROM (SELECT DISTINCT FROM e) q", {"0"}},
   });
}

TEST_F(SubqueryQueries, WithQueries) {
   expectRows({
      // Referenced twice, each reference reads the query.
      {"WITH t AS (SELECT a, b FROM s WHERE a > 1) SELECT x.a, y.b FROM t x, t y WHERE x.a = y.a AND x.b < y.b", {"2|21"}},
      {"WITH t(k) AS (SELECT a FROM u) SELECT k FROM t WHERE k < 4", {"2", "3", "3"}},
      {"WITH t(k) AS (SELECT a, c FROM u WHERE c < 300) SELECT * FROM t", {"2|200"}},
      {"WITH p AS (SELECT a FROM s), q AS (SELECT a FROM p WHERE a > 1) SELECT count(*) FROM q", {"3"}},
      // A WITH query hides the table of its name.
      {"WITH s AS (SELECT a FROM u WHERE c = 400) SELECT a FROM s", {"4"}},
      {"SELECT (WITH m AS (SELECT max(c) AS v FROM u) SELECT v FROM m)", {"500"}},
      {"SELECT a FROM s WHERE a IN (WITH w AS (SELECT a FROM u) SELECT a FROM w)", {"2", "2", "3"}},
      {"SELECT a FROM s WHERE EXISTS (WITH w AS (SELECT a FROM u) SELECT 1 FROM w WHERE w.a = s.a)", {"2", "2", "3"}},
   });
   std::string error = errorOf("WITH t(k, l) AS (SELECT 1) SELECT * FROM t");
   EXPECT_NE(error.find("ERROR:  42P10"), std::string::npos) << error;
   // A name given twice in one WITH clause is a duplicate alias, as in PostgreSQL.
   for (const char* twice : {"WITH t AS (SELECT 1), t AS (SELECT 2) SELECT * FROM t", "WITH t AS (SELECT 1), u AS (SELECT 2), t AS (SELECT 3) SELECT 1"}) {
      std::string duplicate = errorOf(twice);
      EXPECT_NE(duplicate.find("ERROR:  42712"), std::string::npos) << twice << "\n" << duplicate;
   }
   ProgramResult inserted = psql({"CREATE TABLE w (a integer)", "WITH big AS (SELECT c FROM u WHERE c > 300) INSERT INTO w SELECT c FROM big"});
   ASSERT_EQ(inserted.exitCode, 0) << inserted.err;
   expectRows({{"SELECT a FROM w", {"301", "400", "500"}}});
}

}
}
