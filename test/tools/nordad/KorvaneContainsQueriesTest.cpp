// korvane.contains() tests of one column that the optimizer combines into one scan of the value, on the VM and as
// machine code: disjunctions and conjunctions of them, and CASE expressions whose branches test them, answer as
// PostgreSQL answers the same tests written with strpos(); NULL values, empty patterns and overlapping patterns.
#include "SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct KorvaneContainsQueries : SharedDifferentialServers<KorvaneContainsQueries> {
   static inline const std::vector<std::string> serverArguments = {};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE s (k integer, t text, v varchar(20))",
      "INSERT INTO s VALUES (1, 'ushers', 'abcde'), (2, 'she sells', 'cd'), (3, 'his hat', NULL), (4, NULL, 'e'), (5, '', ''), "
      "(6, 'a string beyond the inline form with hers', 'xxabxx'), (7, 'hhe', 'dc')",
   };

   // Each query beside the same tests in PostgreSQL's words.
   static inline const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT k FROM s WHERE korvane.contains(t, 'he') OR korvane.contains(t, 'his') OR korvane.contains(t, 'zz') ORDER BY k",
       "SELECT k FROM s WHERE strpos(t, 'he') > 0 OR strpos(t, 'his') > 0 OR strpos(t, 'zz') > 0 ORDER BY k"},
      {"SELECT k, korvane.contains(v, 'ab') OR korvane.contains(v, 'cd') OR (korvane.contains(v, 'd') AND korvane.contains(v, 'c')) AS m "
       "FROM s ORDER BY k",
       "SELECT k, strpos(v, 'ab') > 0 OR strpos(v, 'cd') > 0 OR (strpos(v, 'd') > 0 AND strpos(v, 'c') > 0) AS m FROM s ORDER BY k"},
      {"SELECT k, korvane.contains(t, 'she') AND korvane.contains(t, 'sell') AS m FROM s ORDER BY k",
       "SELECT k, strpos(t, 'she') > 0 AND strpos(t, 'sell') > 0 AS m FROM s ORDER BY k"},
      {"SELECT k, korvane.contains(t, '') OR korvane.contains(t, 'q') AS m FROM s ORDER BY k",
       "SELECT k, strpos(t, '') > 0 OR strpos(t, 'q') > 0 AS m FROM s ORDER BY k"},
      // The first branch that holds wins, also where a later one holds too.
      {"SELECT k, CASE WHEN korvane.contains(t, 'hers') THEN 'hers' WHEN korvane.contains(t, 'he') THEN 'he' "
       "WHEN korvane.contains(t, 'his') AND korvane.contains(t, 'hat') THEN 'his hat' ELSE 'none' END AS c FROM s ORDER BY k",
       "SELECT k, CASE WHEN strpos(t, 'hers') > 0 THEN 'hers' WHEN strpos(t, 'he') > 0 THEN 'he' "
       "WHEN strpos(t, 'his') > 0 AND strpos(t, 'hat') > 0 THEN 'his hat' ELSE 'none' END AS c FROM s ORDER BY k"},
      {"SELECT k, CASE WHEN korvane.contains(v, 'cd') THEN k * 10 WHEN korvane.contains(v, 'ab') OR korvane.contains(v, 'e') THEN k END AS c "
       "FROM s ORDER BY k",
       "SELECT k, CASE WHEN strpos(v, 'cd') > 0 THEN k * 10 WHEN strpos(v, 'ab') > 0 OR strpos(v, 'e') > 0 THEN k END AS c FROM s ORDER BY k"},
   };

   void expectCases(const ServedNordad& server) const {
      for (const auto& [query, equivalent] : cases)
         EXPECT_EQ(answerOf(server.connectionInfo(), {query}), answerOf(postgres->connectionInfo(), {equivalent})) << query;
   }
};

TEST_F(KorvaneContainsQueries, CombinedTestsAnswerAsTheTestsOneByOne) {
   expectCases(*nordad);
}

TEST_F(KorvaneContainsQueries, MachineCodeAnswersAlike) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   ASSERT_EQ(answerOf(compiled.connectionInfo(), schema), "");
   expectCases(compiled);
}

}
}
