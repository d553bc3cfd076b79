// Results that are stored once and read afterwards, over psql against a live server, each answer the rows
// PostgreSQL 15 gives: an INSERT that reads the table it writes (its rows are stored before the first is written),
// a grouped subquery that two inputs of a join read (computed once and scanned twice), results large enough for
// parallel workers, and a scalar subquery.
#include "test/tools/nordad/PsqlQueries.hpp"

#include <string>

namespace server::test {
namespace {

class SharedResultQueries : public PsqlQueries {
   protected:
   void SetUp() override {
      start({"CREATE TABLE w (a integer, b integer, t text)", "INSERT INTO w VALUES (1, 10, 'x'), (2, NULL, NULL), (NULL, 30, 'zz')",
             "CREATE TABLE u (a integer, c integer)", "INSERT INTO u VALUES (2, 200), (3, 300), (3, 301), (4, 400), (NULL, 500)"});
   }
};

TEST_F(SharedResultQueries, AnInsertReadsItsOwnTableBeforeWritingIt) {
   ProgramResult inserted = psql({"INSERT INTO w SELECT a + 10, b, t FROM w", "INSERT INTO w SELECT a, b + 1, t FROM w WHERE a > 5 OR a IS NULL",
                                  "INSERT INTO w SELECT a, b, t FROM w WHERE a > 100"});
   ASSERT_EQ(inserted.exitCode, 0) << inserted.err;
   expectRows({{"SELECT a, b, t FROM w", {"1|10|x", "2||", "11|10|x", "12||", "|30|zz", "|30|zz", "11|11|x", "12||", "|31|zz", "|31|zz"}}});
}

TEST_F(SharedResultQueries, ARepeatedGroupedSubqueryIsComputedOnceAndReadTwice) {
   expectRows({
      {"SELECT x.a, y.c FROM (SELECT a, count(*) c FROM u GROUP BY a) x, (SELECT a, count(*) c FROM u GROUP BY a) y WHERE x.a = y.a + 1",
       {"3|1", "4|2"}},
      {"SELECT x.a, y.m FROM (SELECT a, max(c) m FROM u GROUP BY a) x JOIN (SELECT a, max(c) m FROM u GROUP BY a) y ON x.a = y.a",
       {"2|200", "3|301", "4|400"}},
   });
}

// 128000 rows, above the estimate from which pipelines run in parallel: each doubling reads the table into a
// temporary result that several workers fill and scan, and the correlated subqueries collect the domain of their
// outer values in a parallel build.
TEST_F(SharedResultQueries, LargeResultsAreStoredAndReadByParallelWorkers) {
   std::string values;
   for (int g = 1; g <= 1000; ++g) values += (g > 1 ? ", (" : "(") + std::to_string(g % 997) + ", " + std::to_string(g) + ")";
   std::vector<std::string> statements{"CREATE TABLE big (k integer, v integer)", "INSERT INTO big VALUES " + values};
   for (int i = 1; i <= 7; ++i) statements.push_back("INSERT INTO big SELECT k, v + " + std::to_string(1000 * i) + " FROM big");
   ProgramResult loaded = psql(statements);
   ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
   expectRows({
      {"SELECT count(*), sum(k), sum(v) FROM big", {"128000|63553536|1856064000"}},
      {"SELECT count(*), sum(m) FROM (SELECT k, (SELECT max(c) FROM u WHERE u.a > big.k % 5) AS m FROM big) x", {"128000|41011200"}},
      {"SELECT count(*), sum(k) FROM big WHERE EXISTS (SELECT u.a FROM u WHERE u.a > big.k % 6 GROUP BY u.a HAVING count(*) > 1)",
       {"64128|31744896"}},
      {"SELECT count(*), sum(n) FROM (SELECT (SELECT count(*) FROM u WHERE u.a >= big.k % 7) n FROM big) x", {"128000|293760"}},
   });
}

TEST_F(SharedResultQueries, AScalarSubqueryYieldsAtMostOneRow) {
   expectRows({{"SELECT (SELECT a FROM u WHERE c = 300)", {"3"}}, {"SELECT (SELECT a FROM u WHERE c > 1000)", {""}}});
   ProgramResult result = psql({"\\set VERBOSITY verbose", "SELECT (SELECT a FROM u WHERE c > 300)"});
   EXPECT_NE(result.err.find("ERROR:  21000"), std::string::npos) << result.err;
}

}
}
