// Lookups in ordered and hashed indexes over psql on nordad, against PostgreSQL 15 holding the same table and
// indexes (its own index kind): restrictions that bind a leading part of a key, or the whole key beside
// restrictions on other columns, find in the index the rows the scan finds; a whole unique key takes the one
// row the snapshot sees; EXPLAIN names the index.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> indexSettings = {"--allow-experimental", "--experimental-index-creation=true",
                                                 "--experimental-storage-options=true", "--experimental-layout-columndynamic=true"};

// Ten rows per a, b NULL in every thirteenth row, and text keys that share a leading part ('v', 'v3', 'v3x').
const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer, b integer, c text, d double precision)",
   "INSERT INTO t SELECT g / 10, CASE WHEN g % 13 = 0 THEN NULL ELSE g % 10 END, 'v' || (g % 7), g / 1000.0 "
   "FROM generate_series(0, 19999) g",
   "INSERT INTO t VALUES (5, 100, 'v', 0), (5, 101, 'v3x', 0), (NULL, 1, 'v3', 1), (NULL, NULL, NULL, NULL)",
};

// Tables with keys: uk's primary key in a tree and its unique w (NULL in every tenth row) in the default kind,
// uh's two-column primary key hashed.
const std::vector<std::string> keyedTables = {
   "INSERT INTO uk SELECT g, 'v' || g, CASE WHEN g % 10 = 0 THEN NULL ELSE g * 2 END FROM generate_series(0, 999) g",
   "INSERT INTO uh SELECT g / 3, 'j' || (g % 3), 'v' || g FROM generate_series(0, 599) g",
   "ANALYZE uk",
   "ANALYZE uh",
};

std::vector<std::string> withKeyedTables(std::vector<std::string> statements, const char* treeKey, const char* hashKey) {
   statements.push_back(std::string("CREATE TABLE uk (k integer PRIMARY KEY, v text, w integer UNIQUE)") + treeKey);
   statements.push_back(std::string("CREATE TABLE uh (k integer, j text, v text, PRIMARY KEY (k, j))") + hashKey);
   statements.insert(statements.end(), keyedTables.begin(), keyedTables.end());
   return statements;
}

// A table of the column layout whose equal keys lie in rows of several chunks (the first holds 65536 rows), with
// deleted rows among them when its index is made.
const std::vector<std::string> spreadTable = {"INSERT INTO tc SELECT g % 997, g, 'w' || g FROM generate_series(0, 139999) g",
                                              "DELETE FROM tc WHERE b % 1000 = 7", "ANALYZE tc"};

std::vector<std::string> withSpreadTable(std::vector<std::string> statements, const char* create, const char* index) {
   statements.push_back(create);
   statements.insert(statements.end(), spreadTable.begin(), spreadTable.end());
   statements.push_back(index);
   return statements;
}

// Each server's spelling of the same indexes.
const std::vector<std::string> nordadIndexes = withSpreadTable(
   withKeyedTables({"CREATE INDEX t_ab ON t USING tree (a, b)", "CREATE INDEX t_ca ON t USING radixtree (c, a)",
                    "CREATE INDEX t_d ON t USING oahash (d)", "ANALYZE t"},
                   " WITH (keyindextype = tree)", " WITH (keyindextype = oahash)"),
   "CREATE TABLE tc (a integer, b integer, c text) WITH (layout = columndynamic)", "CREATE INDEX tc_a ON tc USING tree (a)");
const std::vector<std::string> postgresIndexes = withSpreadTable(
   withKeyedTables({"CREATE INDEX t_ab ON t (a, b)", "CREATE INDEX t_ca ON t (c, a)", "CREATE INDEX t_d ON t USING hash (d)", "ANALYZE t"}, "", ""),
   "CREATE TABLE tc (a integer, b integer, c text)", "CREATE INDEX tc_a ON tc (a)");

class IndexLookupQueries : public PsqlServerPairSuite<IndexLookupQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(indexSettings, schema, nordadIndexes, postgresIndexes); }
};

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

// A search in a tree of the column layout compares the key with rows of every chunk, each where it lies.
TEST_F(IndexLookupQueries, ATreeSearchComparesWithRowsOfEveryChunk) {
   servers->expectSameAnswers({
      {"SELECT count(*), sum(b), min(c), max(c) FROM tc WHERE a = 5"},
      {"SELECT count(*), sum(b) FROM tc WHERE a = 0"},
      {"SELECT count(*), sum(b) FROM tc WHERE a = 996"},
      {"SELECT b FROM tc WHERE a = 500 AND b > 100000 ORDER BY b"},
      {"BEGIN", "UPDATE tc SET a = 5 WHERE b % 997 = 6 AND b > 130000", "SELECT count(*), sum(b) FROM tc WHERE a = 5", "ROLLBACK"},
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

// "=" on a whole key takes the one row the snapshot sees, though the index also holds the key's deleted and
// replaced rows until they are retired.
TEST_F(IndexLookupQueries, AWholeUniqueKeyFindsTheOneRowTheSnapshotSees) {
   servers->expectSameAnswers({
      {"SELECT k, v, w FROM uk WHERE k = 5"},
      {"SELECT k, v, w FROM uk WHERE k = 1000"},
      {"SELECT k, v FROM uk WHERE w = 10"},
      {"SELECT k FROM uk WHERE w IS NULL ORDER BY k LIMIT 5"},
      {"SELECT count(*) FROM uk WHERE w = NULL"},
      {"SELECT v FROM uk WHERE k = 5 AND w = 10"},
      {"SELECT v FROM uk WHERE k = 5 AND w = 12"},
      {"SELECT v FROM uh WHERE k = 3 AND j = 'j1'"},
      {"SELECT v FROM uh WHERE k = 3 AND j = 'j3'"},
      {"BEGIN", "DELETE FROM uk WHERE k = 5", "SELECT v FROM uk WHERE k = 5", "INSERT INTO uk VALUES (5, 'again', 10)",
       "SELECT v, w FROM uk WHERE k = 5", "DELETE FROM uk WHERE k = 5", "INSERT INTO uk VALUES (5, 'once more', 10)",
       "SELECT v, w FROM uk WHERE k = 5", "SELECT k, v FROM uk WHERE w = 10", "ROLLBACK"},
      {"SELECT v FROM uk WHERE k = 5"},
      {"BEGIN", "UPDATE uk SET k = k + 2000, w = w + 5000 WHERE k < 20", "INSERT INTO uk VALUES (5, 'moved in', 10)",
       "SELECT k, v FROM uk WHERE k = 5", "SELECT k, v FROM uk WHERE k = 2005", "SELECT k, v FROM uk WHERE w = 10",
       "SELECT k, v FROM uk WHERE w = 5010", "UPDATE uk SET v = 'changed' WHERE k = 2005", "SELECT k, v FROM uk WHERE k = 2005", "ROLLBACK"},
      {"BEGIN", "DELETE FROM uh WHERE k = 3", "INSERT INTO uh VALUES (3, 'j1', 'new')", "SELECT v FROM uh WHERE k = 3 AND j = 'j1'",
       "ROLLBACK"},
      {"PREPARE u(integer) AS SELECT v FROM uk WHERE k = $1", "EXECUTE u(5)", "EXECUTE u(NULL)", "EXECUTE u(-1)"},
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
      {"SELECT * FROM uk WHERE k = 5", "unique index uk_pkey"},
      {"SELECT * FROM uk WHERE w = 10 AND v > 'a'", "unique index uk_w_key"},
      {"SELECT * FROM uh WHERE k = 5 AND j = 'j1'", "unique index uh_pkey"},
   };
   for (const Case& c : cases) EXPECT_NE(explained(c.query).find(c.index), std::string::npos) << c.query << "\n" << explained(c.query);
   // A leading key column that holds few distinct values is scanned; a tree is not asked for NULL.
   for (const char* scanned : {"SELECT * FROM t WHERE c = 'v3'", "SELECT * FROM t WHERE a IS NULL", "SELECT * FROM t WHERE b = 3"})
      EXPECT_EQ(explained(scanned).find("index "), std::string::npos) << scanned << "\n" << explained(scanned);
   // Keys that may repeat: a part of a key, a key without its constraint, NULL looked for with "is".
   for (const char* repeated : {"SELECT * FROM t WHERE a = 5 AND b = 3", "SELECT * FROM uk WHERE w IS NULL"})
      EXPECT_EQ(explained(repeated).find("unique index"), std::string::npos) << repeated << "\n" << explained(repeated);
}

}
}

namespace server::test {
namespace {

// 200000 rows, 200 per a, with ties in b (NULL in every eleventh row) and unique d; a tree (a, b, d) and a radix
// tree (c, d). A scan of the whole table runs in parallel.
const std::vector<std::string> orderedSchema = {
   "CREATE TABLE o (a integer NOT NULL, b integer, d integer NOT NULL, c text)",
   "INSERT INTO o SELECT g % 1000, CASE WHEN g % 11 = 0 THEN NULL ELSE (g * 7919) % 50 END, g, 'w' || (g % 500) FROM generate_series(0, 199999) g",
   "CREATE TABLE ok (k integer PRIMARY KEY, w integer)",
   "INSERT INTO ok SELECT g, CASE WHEN g % 10 = 0 THEN NULL ELSE g * 2 END FROM generate_series(0, 999) g",
};
const std::vector<std::string> orderedNordadIndexes = {"CREATE INDEX o_abd ON o USING tree (a, b, d)", "CREATE INDEX o_cd ON o USING radixtree (c, d)",
                                                       "ANALYZE o", "ANALYZE ok"};
const std::vector<std::string> orderedPostgresIndexes = {"CREATE INDEX o_abd ON o (a, b, d)", "CREATE INDEX o_cd ON o (c, d)", "ANALYZE o",
                                                         "ANALYZE ok"};

// An ORDER BY whose keys follow the bound prefix of an index passes the rows of the serial lookup on in the index's
// order; every other ORDER BY sorts. Both answer in PostgreSQL's order.
const std::vector<std::vector<std::string>> orderedQueries = {
   // In index order: the keys after the bound prefix, NULL first, ties among equal b.
   {"SELECT a, b FROM o WHERE a = 7 ORDER BY b NULLS FIRST"},
   {"SELECT b, d FROM o WHERE a = 7 ORDER BY b NULLS FIRST, d"},
   {"SELECT a, b, d FROM o WHERE a = 7 ORDER BY a, b NULLS FIRST, d"},
   {"SELECT d FROM o WHERE a = 7 AND b = 3 ORDER BY d"},
   {"SELECT d FROM o WHERE a = 7 AND b = 3 ORDER BY b, d"},
   {"SELECT d, c FROM o WHERE c = 'w17' ORDER BY d"},
   {"SELECT k, w FROM ok WHERE k = 5 ORDER BY w NULLS FIRST"},
   // Rows that fail a residual are passed over and the walk goes on.
   {"SELECT b, d FROM o WHERE a = 7 AND d > 100000 ORDER BY b NULLS FIRST, d"},
   {"SELECT b, d FROM o WHERE a = 7 AND d % 3 = 0 ORDER BY b NULLS FIRST, d"},
   {"SELECT b, d FROM o WHERE a = 1000 ORDER BY b NULLS FIRST, d"},
   // Sorted: NULL last, descending, a key out of index order, a collation, LIMIT, OFFSET, DISTINCT.
   {"SELECT b, d FROM o WHERE a = 7 ORDER BY b, d"},
   {"SELECT b, d FROM o WHERE a = 7 ORDER BY b DESC NULLS LAST, d DESC"},
   {"SELECT b, d FROM o WHERE a = 7 ORDER BY d"},
   {"SELECT b, d FROM o WHERE a = 7 ORDER BY d, b NULLS FIRST"},
   {"SELECT c, d FROM o WHERE a = 7 AND b = 3 ORDER BY c COLLATE \"C\", d"},
   {"SELECT b, d FROM o WHERE a = 7 ORDER BY b NULLS FIRST, d LIMIT 5"},
   {"SELECT b, d FROM o WHERE a = 7 ORDER BY b NULLS FIRST, d OFFSET 190"},
   {"SELECT DISTINCT b FROM o WHERE a = 7 ORDER BY b NULLS FIRST"},
   // A parallel scan of the whole table, sorted.
   {"SELECT a, b, d FROM o WHERE d % 97 = 0 ORDER BY a, b NULLS FIRST, d"},
   // Rows a transaction changed come as it sees them, in order.
   {"BEGIN", "UPDATE o SET b = 99 WHERE a = 7 AND b = 3", "INSERT INTO o VALUES (7, NULL, 300000, 'x'), (7, -1, 300001, 'y')",
    "DELETE FROM o WHERE a = 7 AND b = 10", "SELECT b, d FROM o WHERE a = 7 ORDER BY b NULLS FIRST, d", "ROLLBACK"},
   {"PREPARE p(integer) AS SELECT b, d FROM o WHERE a = $1 ORDER BY b NULLS FIRST, d", "EXECUTE p(7)", "EXECUTE p(NULL)", "EXECUTE p(-1)",
    "EXECUTE p(999)"},
};

// min or max alone of the column after a bound key prefix: the walk from the prefix's first (last) entry stops at
// the first row the transaction sees and the restrictions keep, NULL passed over; both answer as PostgreSQL does.
const std::vector<std::vector<std::string>> extremeQueries = {
   {"SELECT min(b) FROM o WHERE a = 7"},
   {"SELECT max(b) FROM o WHERE a = 7"},
   {"SELECT min(b), max(b) FROM o WHERE a = 7"},
   {"SELECT min(b) FROM o WHERE a = 7 AND b > 20"},
   {"SELECT max(b), max(b) FROM o WHERE a = 7 AND b < 20"},
   {"SELECT min(d) FROM o WHERE a = 7 AND b = 3"},
   {"SELECT max(b) FROM o WHERE a = 7 AND d > 150000"},
   {"SELECT min(b) FROM o WHERE a = 7 AND d % 2 = 1"},
   {"SELECT max(d) FROM o WHERE c = 'w17'"},
   {"SELECT min(d) FROM o WHERE c = 'w17' AND d > 1000"},
   {"SELECT min(b) FROM o WHERE a = 1000"},
   {"SELECT min(w) FROM ok WHERE k = 10"},
   {"BEGIN", "UPDATE o SET b = NULL WHERE a = 7", "SELECT min(b) FROM o WHERE a = 7", "SELECT max(b) FROM o WHERE a = 7", "ROLLBACK"},
   {"BEGIN", "DELETE FROM o WHERE a = 7 AND (b <= 1 OR b >= 48)", "SELECT min(b) FROM o WHERE a = 7", "SELECT max(b) FROM o WHERE a = 7",
    "INSERT INTO o VALUES (7, -5, 300000, 'x')", "SELECT min(b) FROM o WHERE a = 7", "ROLLBACK"},
   {"PREPARE m(integer) AS SELECT max(b) FROM o WHERE a = $1", "EXECUTE m(7)", "EXECUTE m(NULL)", "EXECUTE m(1000)"},
};

template <class Code>
class OrderedIndexScans : public PsqlServerPairSuite<OrderedIndexScans<Code>> {
   public:
   static PsqlServerPair* makeServers() {
      std::vector<std::string> arguments = indexSettings;
      for (const std::string& argument : Code::arguments()) arguments.push_back(argument);
      return new PsqlServerPair(arguments, orderedSchema, orderedNordadIndexes, orderedPostgresIndexes);
   }
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(OrderedIndexScans, CodeKinds);

TYPED_TEST(OrderedIndexScans, OrderByAnswersInPostgresOrder) { this->servers->expectSameAnswers(orderedQueries); }

TYPED_TEST(OrderedIndexScans, MinOrMaxAloneAnswersInPostgresOrder) { this->servers->expectSameAnswers(extremeQueries); }

// The walk to the least or greatest value reads one row; min and max together read every row of the prefix.
TYPED_TEST(OrderedIndexScans, TheWalkToAnExtremeReadsOneRow) {
   struct Case {
      const char* query;
      std::string scanned;
   };
   const Case cases[] = {
      {"SELECT min(b) FROM o WHERE a = 7", "1"},
      {"SELECT max(d) FROM o WHERE c = 'w17'", "1"},
      {"SELECT min(b), max(b) FROM o WHERE a = 7", "200"},
      {"SELECT min(d) FROM o WHERE a = 7", "200"},
   };
   // The scan's own count is the first after its name: it has no inputs.
   const std::regex count("\"tablescan\"[\\s\\S]*?\"tuplecount\": ([0-9]+)");
   for (const Case& c : cases) {
      std::string plan = answerOf(this->servers->nordadServer().connectionInfo(), {std::string("EXPLAIN ANALYZE VERBOSE ") + c.query});
      std::smatch match;
      ASSERT_TRUE(std::regex_search(plan, match, count)) << c.query << "\n" << plan;
      EXPECT_EQ(match[1].str(), c.scanned) << c.query << "\n" << plan;
   }
}

// A sort that has nothing to do stores no row: its analysed plan holds no memory figure of a sort.
TYPED_TEST(OrderedIndexScans, ASortOfRowsInIndexOrderStoresNothing) {
   struct Case {
      const char* query;
      bool sorted;
   };
   const Case cases[] = {
      {"SELECT b, d FROM o WHERE a = 7 ORDER BY b NULLS FIRST, d", false},
      {"SELECT d FROM o WHERE a = 7 AND b = 3 ORDER BY d", false},
      {"SELECT d, c FROM o WHERE c = 'w17' ORDER BY d", false},
      {"SELECT k, w FROM ok WHERE k = 5 ORDER BY w NULLS FIRST", false},
      {"SELECT b, d FROM o WHERE a = 7 ORDER BY b, d", true},
      {"SELECT b, d FROM o WHERE a = 7 ORDER BY b DESC, d", true},
      {"SELECT b, d FROM o WHERE a = 7 ORDER BY b NULLS FIRST, d LIMIT 5", true},
      {"SELECT b, d FROM o WHERE a = 7 ORDER BY b NULLS FIRST, d OFFSET 3", true},
      {"SELECT b, d FROM o WHERE d < 500 ORDER BY b NULLS FIRST, d", true},
   };
   for (const Case& c : cases) {
      std::string plan = answerOf(this->servers->nordadServer().connectionInfo(), {std::string("EXPLAIN ANALYZE VERBOSE ") + c.query});
      EXPECT_NE(plan.find("\"operator\": \"sort\""), std::string::npos) << c.query << "\n" << plan;
      EXPECT_EQ(plan.find("memory-bytes") != std::string::npos, c.sorted) << c.query << "\n" << plan;
   }
}

}
}
