// Lookups in ordered and hashed indexes over psql on nordad, against PostgreSQL 15 holding the same table and
// indexes (its own index kind): restrictions that bind a leading part of a key, or the whole key beside
// restrictions on other columns, find in the index the rows the scan finds; EXPLAIN names the index.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> indexSettings = {"--allow-experimental", "--experimental-index-creation=true"};

// Ten rows per a, b NULL in every thirteenth row, and text keys that share a leading part ('v', 'v3', 'v3x').
const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer, b integer, c text, d double precision)",
   "INSERT INTO t SELECT g / 10, CASE WHEN g % 13 = 0 THEN NULL ELSE g % 10 END, 'v' || (g % 7), g / 1000.0 "
   "FROM generate_series(0, 19999) g",
   "INSERT INTO t VALUES (5, 100, 'v', 0), (5, 101, 'v3x', 0), (NULL, 1, 'v3', 1), (NULL, NULL, NULL, NULL)",
};

// Each server's spelling of the same indexes.
const std::vector<std::string> nordadIndexes = {"CREATE INDEX t_ab ON t USING tree (a, b)", "CREATE INDEX t_ca ON t USING radixtree (c, a)", "CREATE INDEX t_d ON t USING oahash (d)", "ANALYZE t"};
const std::vector<std::string> postgresIndexes = {"CREATE INDEX t_ab ON t (a, b)", "CREATE INDEX t_ca ON t (c, a)", "CREATE INDEX t_d ON t USING hash (d)", "ANALYZE t"};

class IndexLookupQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = new PsqlServerPair(indexSettings, schema, nordadIndexes, postgresIndexes); }
   static void TearDownTestSuite() {
      delete servers;
      servers = nullptr;
   }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static std::string explained(const std::string& query) { return answerOf(servers->nordadServer().connectionInfo(), {"EXPLAIN " + query}); }

   static PsqlServerPair* servers;
};

PsqlServerPair* IndexLookupQueries::servers = nullptr;

TEST_F(IndexLookupQueries, LeadingKeyColumnsFindWhatTheScanFinds) {
   servers->expectSameAnswers({
      {"SELECT a, b, c, d FROM t WHERE a = 5 ORDER BY b, c"},
      {"SELECT a, b, c, d FROM t WHERE a = 0 ORDER BY b, c"},
      {"SELECT a, b, c, d FROM t WHERE a = 1999 ORDER BY b, c"},
      {"SELECT a, b, c, d FROM t WHERE a = 2000 ORDER BY b, c"},
      {"SELECT a, b, c, d FROM t WHERE a = -1 ORDER BY b, c"},
      {"SELECT a, b FROM t WHERE a = NULL"},
      {"SELECT a, b FROM t WHERE a IS NULL ORDER BY b"},
      // Text keys that begin alike are told apart by their whole length.
      {"SELECT a, b, c FROM t WHERE c = 'v' AND a = 5"},
      {"SELECT a, b, c FROM t WHERE c = 'v3' AND a = 5 ORDER BY b"},
      {"SELECT a, b, c FROM t WHERE c = 'v3x' AND a = 5"},
      {"SELECT a, b, c FROM t WHERE c = '' AND a = 5"},
      {"SELECT count(*) FROM t WHERE c = 'v3'"},
      {"SELECT count(*) FROM t WHERE c = 'v'"},
      {"SELECT count(*), min(a) FROM t WHERE c IS NULL"},
      // A constant of another type: compared in the column's type, or no row when none equals it.
      {"SELECT a, b FROM t WHERE a = 5.0 AND b = 3"},
      {"SELECT a, b FROM t WHERE a = 5.5"},
      {"SELECT a, b FROM t WHERE a = 3000000000"},
      {"SELECT a, b FROM t WHERE a = 3000000000 AND b = 1"},
      {"SELECT a, b FROM t WHERE a = 5 AND b = 3000000000"},
   });
}

// The restrictions the key does not take are tested on each row the index finds.
TEST_F(IndexLookupQueries, OtherRestrictionsAreTestedOnTheRowsFound) {
   servers->expectSameAnswers({
      {"SELECT a, b FROM t WHERE a = 5 AND b = 3"},
      {"SELECT a, b FROM t WHERE a = 5 AND b > 6 ORDER BY b"},
      {"SELECT a, b FROM t WHERE a = 5 AND b <= 2 ORDER BY b"},
      {"SELECT a, b FROM t WHERE a = 5 AND b BETWEEN 2 AND 4 ORDER BY b"},
      {"SELECT a, b FROM t WHERE a = 5 AND b IS NULL"},
      {"SELECT a, b, c FROM t WHERE a = 5 AND c = 'v3' ORDER BY b"},
      {"SELECT a, b, c FROM t WHERE a = 5 AND c <> 'v3' ORDER BY b"},
      {"SELECT a, b, d FROM t WHERE a = 5 AND d < 0.055 ORDER BY b"},
      {"SELECT a, b, d FROM t WHERE a = 5 AND d < 0.055::double precision ORDER BY b"},
      {"SELECT a, b, c FROM t WHERE a = 5 AND b = 3 AND c > 'v3' ORDER BY b"},
      {"SELECT a, b, c FROM t WHERE a = 5 AND b > 3 AND b < 3"},
      {"SELECT a, b FROM t WHERE a = 5 AND b = 3 AND b = 4"},
      {"SELECT a, b, c FROM t WHERE c = 'v3' AND a = 5 AND b > 5 ORDER BY b"},
      {"SELECT a, b FROM t WHERE a = 5 AND b > 6 AND b + 1 < 10 ORDER BY b"},
      {"SELECT a, b, d FROM t WHERE d = 0 ORDER BY a, b"},
      {"SELECT a, b, d FROM t WHERE d = 0 AND b > 50 ORDER BY b"},
      {"SELECT a, b, c FROM t WHERE a = 5 AND b > 6 ORDER BY b LIMIT 2"},
      {"PREPARE p(integer, integer) AS SELECT a, b FROM t WHERE a = $1 AND b > $2 ORDER BY b", "EXECUTE p(5, 6)", "EXECUTE p(NULL, 6)",
       "EXECUTE p(5, NULL)", "EXECUTE p(7, 0)"},
      {"PREPARE q(text) AS SELECT a, b FROM t WHERE c = $1 AND a = 5 ORDER BY b", "EXECUTE q('v3')", "EXECUTE q('v')", "EXECUTE q(NULL)"},
   });
}

// A double column compares with numeric values in double precision, as PostgreSQL converts them, in scans and
// on the rows a lookup finds.
TEST_F(IndexLookupQueries, DoublesCompareWithNumericValues) {
   servers->expectSameAnswers({
      {"SELECT count(*) FROM t WHERE d < 0.5"},
      {"SELECT count(*) FROM t WHERE d <= 0.5"},
      {"SELECT count(*) FROM t WHERE d > 19.9"},
      {"SELECT count(*) FROM t WHERE d >= 19.999"},
      {"SELECT count(*) FROM t WHERE d < 0.5 AND b > 5"},
      {"SELECT count(*) FROM t WHERE a = 5 AND d <> 0.052"},
      {"SELECT count(*) FROM t WHERE d < 1e300"},
      {"PREPARE n(numeric(4, 2)) AS SELECT count(*) FROM t WHERE d < $1", "EXECUTE n(0.5)", "EXECUTE n(NULL)"},
   });
}

// Rows changed in a transaction are found as the transaction sees them; its rollback brings the old ones back.
TEST_F(IndexLookupQueries, ChangedRowsAreFoundAsTheTransactionSeesThem) {
   servers->expectSameAnswers({
      {"BEGIN", "DELETE FROM t WHERE a = 7 AND b = 1", "UPDATE t SET b = 50 WHERE a = 7 AND b = 2", "INSERT INTO t VALUES (7, 60, 'w', 2)",
       "SELECT a, b, c FROM t WHERE a = 7 ORDER BY b", "SELECT a, b, c FROM t WHERE a = 7 AND b > 5 ORDER BY b", "ROLLBACK"},
      {"SELECT a, b, c FROM t WHERE a = 7 ORDER BY b"},
      {"BEGIN", "UPDATE t SET a = 8 WHERE a = 9 AND b < 3", "SELECT a, b FROM t WHERE a = 8 ORDER BY b", "SELECT a, b FROM t WHERE a = 9 ORDER BY b",
       "ROLLBACK"},
   });
}

TEST_F(IndexLookupQueries, ExplainNamesTheIndexOfTheLookup) {
   struct Case {
      const char* query;
      const char* index;
   };
   const Case cases[] = {
      {"SELECT * FROM t WHERE a = 5", "index t_ab"},
      {"SELECT * FROM t WHERE a = 5 AND b > 3", "index t_ab"},
      {"SELECT * FROM t WHERE a = 5 AND b = 3 AND d < 1", "index t_ab"},
      {"SELECT * FROM t WHERE c = 'v3' AND a = 5", "index t_ca"},
      {"SELECT * FROM t WHERE d = 0.5 AND b > 1", "index t_d"},
   };
   for (const Case& c : cases) EXPECT_NE(explained(c.query).find(c.index), std::string::npos) << c.query << "\n" << explained(c.query);
   // A leading key column that holds few distinct values is scanned; a tree is not asked for NULL.
   for (const char* scanned : {"SELECT * FROM t WHERE c = 'v3'", "SELECT * FROM t WHERE a IS NULL", "SELECT * FROM t WHERE b = 3"})
      EXPECT_EQ(explained(scanned).find("index "), std::string::npos) << scanned << "\n" << explained(scanned);
}

}
}
