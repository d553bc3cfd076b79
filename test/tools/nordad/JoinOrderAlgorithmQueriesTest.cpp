// Joins of three to seven tables, and of more than 64 aliases, answer as PostgreSQL 15 does with every join-ordering
// algorithm the setting "optimizer" names (inner joins in chains, stars and cycles, with filters; regions that hold
// outer, semi, anti, mark and single joins beside inner ones); the setting changes and shows through SET and SHOW,
// and a name it does not know is refused.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const char* const algorithms[] = {"adaptive", "dphyp", "dpsize", "dpsub", "goo", "lindp", "minsel", "quickpick", "quickpick1"};

const char* const queries[] = {
   "SELECT a.v, b.v, c.v FROM a, b, c WHERE a.k = b.k AND b.j = c.j ORDER BY 1, 2, 3",
   "SELECT count(*), sum(a.v + d.v) FROM a JOIN b ON a.k = b.k JOIN c ON b.j = c.j JOIN d ON c.k = d.k",
   // A cycle: a - b - c - a.
   "SELECT a.v, b.v, c.v FROM a, b, c WHERE a.k = b.k AND b.j = c.j AND c.k = a.k ORDER BY 1, 2, 3",
   // A star around b with a filter on each point.
   "SELECT count(*), min(b.v) FROM b, a, c, d WHERE b.k = a.k AND b.j = c.j AND b.k = d.k AND a.v < 40 AND d.v > 2",
   "SELECT a.v, e.v, f.v FROM a, b, c, d, e, f WHERE a.k = b.k AND b.j = c.j AND c.k = d.k AND d.k = e.k AND e.j = f.j "
   "ORDER BY 1, 2, 3",
   // A predicate over three tables and one that is no equality.
   "SELECT a.v, b.v, c.v FROM a, b, c WHERE a.k = b.k AND b.j = c.j AND a.v + b.v > c.v AND a.v < c.v + 25 ORDER BY 1, 2, 3",
   // Inner regions below and beside outer joins.
   "SELECT a.v, b.v, c.v FROM a JOIN b ON a.k = b.k LEFT JOIN c ON b.j = c.j AND c.v > 3 ORDER BY 1, 2, 3",
   "SELECT a.v, x.bv, x.cv FROM a LEFT JOIN (SELECT b.k, b.v bv, c.v cv FROM b JOIN c ON b.j = c.j) x ON a.k = x.k ORDER BY 1, 2, 3",
   "SELECT a.v, d.v, e.v FROM a FULL JOIN d ON a.k = d.k JOIN e ON e.k = d.k ORDER BY 1, 2, 3",
   "SELECT a.v, b.v FROM a JOIN b ON a.k = b.k RIGHT JOIN c ON c.j = b.j JOIN d ON d.k = c.k ORDER BY 1, 2",
   // Semi and anti joins over inner regions.
   "SELECT a.v, b.v FROM a, b WHERE a.k = b.k AND EXISTS (SELECT 1 FROM c, d WHERE c.k = d.k AND c.j = b.j) ORDER BY 1, 2",
   "SELECT a.v, b.v FROM a, b WHERE a.k = b.k AND NOT EXISTS (SELECT 1 FROM c WHERE c.j = b.j AND c.v > 4) ORDER BY 1, 2",
   "SELECT a.v FROM a, e WHERE a.k = e.k AND a.k IN (SELECT d.k FROM d, f WHERE d.k = f.j) ORDER BY 1",
   "SELECT a.v FROM a, b, c WHERE a.k = b.k AND b.j = c.j AND a.k NOT IN (SELECT k FROM d WHERE k IS NOT NULL) ORDER BY 1",
};

// Regions whose searches order outer, semi, anti, mark and single joins together with inner ones, over NULLs.
const char* const mixedKindQueries[] = {
   // No predicate joins a and b: only their product keeps the rows of c without partner.
   "SELECT c.v, a.v, b.v FROM c LEFT JOIN (a JOIN b ON a.k = 1) ON c.j = b.j ORDER BY 1, 2, 3",
   "SELECT count(*), sum(a.v), sum(b.v), sum(c.v), sum(d.v) FROM a LEFT JOIN b ON a.k = b.k LEFT JOIN c ON b.j = c.j LEFT JOIN d ON c.k = d.k",
   // A filter above that keeps the padded rows: the outer join stays.
   "SELECT a.v, b.v, c.v FROM a LEFT JOIN (b JOIN c ON b.j = c.j) ON a.k = b.k WHERE c.v IS NULL OR c.v > 3 ORDER BY 1, 2, 3",
   // Conditions above that reject the padded rows: the outer joins become inner or one-sided.
   "SELECT a.v, b.v, e.v FROM a LEFT JOIN b ON a.k = b.k JOIN e ON e.k = b.k WHERE e.j = 1 ORDER BY 1, 2, 3",
   "SELECT a.v, d.v, f.v FROM a FULL JOIN d ON a.k = d.k LEFT JOIN f ON f.j = d.k WHERE a.v > 10 ORDER BY 1, 2, 3",
   "SELECT a.v, b.v, c.v FROM a RIGHT JOIN b ON a.k = b.k RIGHT JOIN c ON c.j = b.j ORDER BY 1, 2, 3",
   "SELECT count(*), sum(a.v), sum(d.v), sum(e.v) FROM a FULL JOIN d ON a.k = d.k FULL JOIN e ON e.k = d.k AND e.j = 1",
   "SELECT a.v, b.v FROM a JOIN b ON a.k = b.k JOIN e ON e.k = a.k WHERE EXISTS (SELECT 1 FROM c WHERE c.j = b.j) "
   "AND NOT EXISTS (SELECT 1 FROM d WHERE d.k = e.j) ORDER BY 1, 2",
   "SELECT a.v, c.v FROM a LEFT JOIN c ON a.k = c.k WHERE EXISTS (SELECT 1 FROM b WHERE b.k = a.k AND b.j = 1) ORDER BY 1, 2",
   // An anti join on a column of the padded side.
   "SELECT b.v, d.v FROM b LEFT JOIN d ON b.k = d.k WHERE NOT EXISTS (SELECT 1 FROM c WHERE c.k = d.k) ORDER BY 1, 2",
   // Mark joins: IN under OR and in the select list, NOT IN over a NULL.
   "SELECT a.v FROM a, b WHERE a.k = b.k AND (a.v IN (SELECT v FROM d) OR b.j = 2) ORDER BY 1",
   "SELECT a.v, a.k IN (SELECT d.k FROM d JOIN f ON d.k = f.j) FROM a JOIN b ON a.k = b.k ORDER BY 1, 2",
   "SELECT a.v FROM a JOIN e ON a.k = e.k WHERE a.k NOT IN (SELECT d.k FROM d) ORDER BY 1",
   // Single joins: scalar subqueries, correlated and not.
   "SELECT a.v, (SELECT f.v FROM f WHERE f.j = a.k AND f.v > 2) FROM a JOIN b ON a.k = b.k ORDER BY 1, 2",
   "SELECT a.v, b.v FROM a JOIN b ON a.k = b.k JOIN c ON c.j = b.j WHERE b.v > (SELECT max(v) FROM f) ORDER BY 1, 2",
   "SELECT count(*), sum(a.v), sum(c.v), count(e.v), min(u.v), sum(f.v) FROM a JOIN b ON a.k = b.k LEFT JOIN c ON b.j = c.j "
   "JOIN d ON d.k = a.k LEFT JOIN e ON e.k = d.k AND e.j = 0 JOIN f ON f.j = b.j RIGHT JOIN u ON u.k = a.k",
};

struct JoinOrderAlgorithmQueries : SharedDifferentialServers<JoinOrderAlgorithmQueries> {
   static inline const std::vector<std::string> serverArguments = {"--enable-runtime-set-settings=true"};
   // Tables of different sizes and key spreads, so that the order of the joins matters to every search, with NULL
   // keys.
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE a (k integer, v integer)",
      "INSERT INTO a SELECT g % 7, g FROM generate_series(1, 60) g",
      "INSERT INTO a VALUES (NULL, 100)",
      "CREATE TABLE b (k integer, j integer, v integer)",
      "INSERT INTO b SELECT g % 5, g % 3, g FROM generate_series(1, 20) g",
      "INSERT INTO b VALUES (NULL, 1, 50), (1, NULL, 51)",
      "CREATE TABLE c (j integer, k integer, v integer)",
      "INSERT INTO c VALUES (0, 1, 1), (1, 2, 2), (2, 3, 3), (1, 4, 4), (NULL, 1, 5), (2, NULL, 6)",
      "CREATE TABLE d (k integer, v integer)",
      "INSERT INTO d SELECT g % 4, g FROM generate_series(1, 8) g",
      "INSERT INTO d VALUES (NULL, 9)",
      "CREATE TABLE e (k integer, j integer, v integer)",
      "INSERT INTO e SELECT g % 6, g % 2, g FROM generate_series(1, 30) g",
      "CREATE TABLE f (j integer, v integer)",
      "INSERT INTO f VALUES (0, 1), (1, 2), (1, 3), (3, 4)",
      "CREATE TABLE u (k integer, j integer, v integer)",
      "INSERT INTO u SELECT g, g, 10 * g FROM generate_series(1, 10) g",
   };

   void TearDown() override { answerOf(nordad->connectionInfo(), {"RESET global.optimizer"}); }
};

TEST_F(JoinOrderAlgorithmQueries, EveryAlgorithmAnswersAsPostgreSQL) {
   for (const char* query : queries) {
      std::string expected = answerOf(postgres->connectionInfo(), {query});
      for (const char* algorithm : algorithms)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {std::string("SET global.optimizer = '") + algorithm + "'", query}), expected)
            << algorithm << ": " << query;
   }
}

TEST_F(JoinOrderAlgorithmQueries, RegionsOfOuterSemiAntiMarkAndSingleJoinsAnswerAsPostgreSQLWithEveryAlgorithm) {
   for (const char* query : mixedKindQueries) {
      std::string expected = answerOf(postgres->connectionInfo(), {query});
      ASSERT_EQ(expected.find("ERROR"), std::string::npos) << query << ": " << expected;
      for (const char* algorithm : algorithms)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {std::string("SET global.optimizer = '") + algorithm + "'", query}), expected)
            << algorithm << ": " << query;
   }
}

// A chain of n aliases of u, each joined to the next on different columns (so that no equalities are implied
// between others), closed into a cycle when asked.
std::string chainOf(unsigned n, bool cycle) {
   std::string from, where;
   for (unsigned i = 0; i < n; ++i) {
      from += (i ? ", u t" : "u t") + std::to_string(i);
      if (i) where += (i > 1 ? " AND t" : "t") + std::to_string(i - 1) + ".k = t" + std::to_string(i) + ".j";
   }
   if (cycle) where += " AND t" + std::to_string(n - 1) + ".k = t0.j";
   return "SELECT count(*), sum(t" + std::to_string(n - 1) + ".v) FROM " + from + " WHERE " + where + " AND t0.k < 5";
}

TEST_F(JoinOrderAlgorithmQueries, RegionsOfMoreThanSixtyFourRelationsAreOrderedByEveryAlgorithm) {
   for (const std::string& query : {chainOf(64, false), chainOf(65, false), chainOf(70, true)}) {
      std::string expected = answerOf(postgres->connectionInfo(), {query});
      for (const char* algorithm : algorithms)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {std::string("SET global.optimizer = '") + algorithm + "'", query}), expected)
            << algorithm << ": " << query;
   }
}

TEST_F(JoinOrderAlgorithmQueries, TheAlgorithmIsSetAndShownByName) {
   const std::string& server = nordad->connectionInfo();
   EXPECT_EQ(answerOf(server, {"SHOW global.optimizer"}), "adaptive\n");
   EXPECT_EQ(answerOf(server, {"SET global.optimizer = 'quickpick1'", "SHOW global.optimizer"}), "quickpick1\n");
   // Names match exactly; a refused name leaves the setting as it was.
   EXPECT_EQ(answerOf(server, {"SET global.optimizer = 'DPhyp'"}), "ERROR 22023");
   EXPECT_EQ(answerOf(server, {"SET global.optimizer = ' dphyp'"}), "ERROR 22023");
   EXPECT_EQ(answerOf(server, {"SHOW global.optimizer"}), "quickpick1\n");
   EXPECT_EQ(answerOf(server, {"RESET global.optimizer", "SHOW global.optimizer"}), "adaptive\n");
   EXPECT_EQ(answerOf(server, {"SET global.log_join_plan = true", "SHOW global.log_join_plan", "RESET global.log_join_plan"}), "1\n");
}

}
}
