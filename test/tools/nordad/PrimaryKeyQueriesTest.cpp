// Primary keys and unique constraints of tables over psql on nordad: against PostgreSQL 15 on tables of the
// default layout (repeated keys, NULLs in unique columns, keys 0 and 1, several columns, text keys, and
// updates and deletes that change which rows hold a key, lookups in key indexes, columns added and dropped); for every key index kind
// and both layouts, the keys kept across a restart and a kill -9; and secondary indexes of every kind.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> indexSettings = {"--allow-experimental", "--experimental-index-creation=true",
   "--experimental-storage-options=true", "--experimental-layout-columndynamic=true"};

const std::vector<std::string> schema = {
   "CREATE TABLE k (a integer PRIMARY KEY, b text)",
   "INSERT INTO k VALUES (0, 'zero'), (1, 'one'), (42, 'answer'), (-1, 'minus')",
   "CREATE TABLE m (a integer, b text, c bigint UNIQUE, PRIMARY KEY (a, b))",
   "INSERT INTO m VALUES (1, 'a', 10), (1, 'b', NULL), (2, 'a', NULL), (2, '', 20)",
   "CREATE TABLE s (t text PRIMARY KEY, d double precision UNIQUE)",
   "INSERT INTO s VALUES ('', 0), ('x', NULL), ('xy', 'NaN'), ('a long text value of more than twelve bytes', -1)",
};

class PrimaryKeyQueries : public PsqlServerPairSuite<PrimaryKeyQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(indexSettings, schema); }
};

TEST_F(PrimaryKeyQueries, RepeatedKeysAreRefusedAndNullsAreNotKeys) {
   servers->expectSameAnswers({
      {"INSERT INTO k VALUES (42, 'again')"},
      {"INSERT INTO k VALUES (0, 'again')"},
      {"INSERT INTO k VALUES (1, 'again')"},
      {"INSERT INTO k VALUES (-2147483648, 'min'), (2147483647, 'max')"},
      {"INSERT INTO k VALUES (-2147483648, 'again')"},
      {"INSERT INTO k VALUES (7, 'a'), (7, 'b')"},
      {"INSERT INTO k VALUES (NULL, 'null')"},
      {"SELECT b FROM k WHERE a = 42"},
      {"SELECT a, b FROM k ORDER BY a"},
      {"INSERT INTO m VALUES (1, 'a', 11)"},
      {"INSERT INTO m VALUES (1, 'c', 10)"},
      {"INSERT INTO m VALUES (1, 'c', NULL), (3, 'a', NULL)"},
      {"INSERT INTO m VALUES (2, '', 21)"},
      {"SELECT a, b, c FROM m ORDER BY a, b"},
      {"INSERT INTO s VALUES ('', 5)"},
      {"INSERT INTO s VALUES ('a long text value of more than twelve bytes', 5)"},
      {"INSERT INTO s VALUES ('z', -0.0)"},
      {"INSERT INTO s VALUES ('z', 'NaN')"},
      {"INSERT INTO s VALUES ('z', NULL), ('zz', NULL)"},
      {"INSERT INTO s VALUES (repeat('long', 400), 1), (repeat('long', 401), 2)"},
      {"INSERT INTO s VALUES (repeat('long', 400), 3)"},
      {"SELECT length(t), d FROM s ORDER BY t"},
   });
}

// A unique column lets NULLs repeat, so it is no key of the rows that hold them: grouping, DISTINCT, windows, an
// IS NULL under a join, UPDATE ... FROM and DELETE ... USING meet each of those rows, while the column holds
// NULLs, once it holds none (when it is read as not nullable) and when it holds them again. Such rows were
// grouped one by one and an IS NULL joined only one of them.
TEST_F(PrimaryKeyQueries, RepeatedNullsOfAUniqueColumnAreRowsOfTheirOwn) {
   servers->expectSameAnswers({
      {"CREATE TABLE nu (a integer PRIMARY KEY, b integer UNIQUE, c integer)", "CREATE TABLE nv (k integer, w integer)",
         "CREATE TABLE np (x integer, y integer, UNIQUE (x, y))", "INSERT INTO nu VALUES (1, NULL, 1), (2, NULL, 1), (3, 3, 1), (4, NULL, 2)",
         "INSERT INTO nv VALUES (1, 10), (2, 20)", "INSERT INTO np VALUES (1, NULL), (1, NULL), (1, 2)"},
      {"SELECT b, count(*), sum(a) FROM nu GROUP BY b ORDER BY b"},
      {"SELECT b, c, count(*) FROM nu GROUP BY b, c ORDER BY b, c"},
      {"SELECT DISTINCT b FROM nu ORDER BY b"},
      {"SELECT a, count(*) OVER (PARTITION BY b) FROM nu ORDER BY a"},
      {"SELECT x, y, count(*) FROM np GROUP BY x, y ORDER BY x, y"},
      {"SELECT nu.a, nv.w FROM nu JOIN nv ON nv.k = nu.c WHERE nu.b IS NULL ORDER BY nu.a"},
      {"SELECT count(*) FROM nu x JOIN nu y ON x.b IS NOT DISTINCT FROM y.b"},
      {"UPDATE nu SET c = nu.c + nv.w FROM nv WHERE nv.k = nu.c AND nu.b IS NULL", "SELECT * FROM nu ORDER BY a"},
      {"DELETE FROM nu USING nv WHERE nv.k + 10 = nu.c AND nu.b IS NULL", "SELECT * FROM nu ORDER BY a"},
      {"DELETE FROM nu WHERE b IS NULL", "SELECT b, count(*) FROM nu GROUP BY b ORDER BY b"},
      {"INSERT INTO nu VALUES (5, NULL, 0), (6, NULL, 0)", "SELECT b, count(*) FROM nu GROUP BY b ORDER BY b",
         "SELECT nu.a FROM nu JOIN nv ON nv.k = nu.c + 1 WHERE nu.b IS NULL ORDER BY nu.a"},
   });
}

// A join on IS NOT DISTINCT FROM matches a NULL with every NULL of a unique or indexed column, where a lookup
// in the column's index (which the table's size would make the join take) finds none; on the primary key, whose
// column holds no NULL, it stays a lookup.
TEST_F(PrimaryKeyQueries, NullSafeJoinsOnAUniqueColumnMatchEachOfItsNulls) {
   servers->expectSameAnswers({
      {"CREATE TABLE nb (a integer PRIMARY KEY, b integer UNIQUE, c integer)",
         "INSERT INTO nb SELECT g, CASE WHEN g % 10 = 0 THEN NULL ELSE g END, CASE WHEN g % 7 = 0 THEN NULL ELSE g % 100 END "
         "FROM generate_series(1, 3000) g",
         "CREATE INDEX nb_c ON nb (c)"},
      {"SELECT count(*), sum(nb.a) FROM (VALUES (NULL::integer), (5)) v(x) JOIN nb ON nb.c IS NOT DISTINCT FROM v.x"},
      {"SELECT count(*) FROM (VALUES (NULL::integer), (5), (200)) v(x) WHERE EXISTS (SELECT 1 FROM nb WHERE nb.c IS NOT DISTINCT FROM v.x)"},
      {"SELECT count(*), sum(nb.a) FROM (VALUES (NULL::integer), (5), (10)) v(x) JOIN nb ON nb.b IS NOT DISTINCT FROM v.x"},
      {"SELECT v.x, count(nb.a) FROM (VALUES (NULL::integer), (5)) v(x) LEFT JOIN nb ON nb.b IS NOT DISTINCT FROM v.x GROUP BY v.x ORDER BY v.x"},
      {"SELECT count(*) FROM (VALUES (NULL::integer), (7), (20)) v(x) WHERE EXISTS (SELECT 1 FROM nb WHERE nb.b IS NOT DISTINCT FROM v.x)"},
      {"SELECT count(*) FROM (VALUES (NULL::integer), (7), (20)) v(x) WHERE NOT EXISTS (SELECT 1 FROM nb WHERE nb.b IS NOT DISTINCT FROM v.x)"},
      {"SELECT count(*), sum(nb.b) FROM (VALUES (NULL::integer), (5), (10)) v(x) JOIN nb ON nb.a IS NOT DISTINCT FROM v.x"},
   });
}

// Restrictions that bind a key are answered by one lookup in its index.
TEST_F(PrimaryKeyQueries, KeyLookupsFindWhatScansFind) {
   servers->expectSameAnswers({
      {"SELECT b FROM k WHERE a = 42"},
      {"SELECT b FROM k WHERE a = 0"},
      {"SELECT b FROM k WHERE a = 1"},
      {"SELECT b FROM k WHERE a = -1"},
      {"SELECT b FROM k WHERE a = 1000"},
      {"SELECT b FROM k WHERE a = NULL"},
      {"SELECT b FROM k WHERE a = 42 AND b = 'answer'"},
      {"SELECT b FROM k WHERE a = 42 AND b <> 'answer'"},
      {"SELECT a, b FROM k WHERE a = 42 LIMIT 1"},
      {"PREPARE p(integer) AS SELECT b FROM k WHERE a = $1", "EXECUTE p(1)", "EXECUTE p(NULL)", "EXECUTE p(5)"},
      {"SELECT c FROM m WHERE a = 1 AND b = 'a'"},
      {"SELECT c FROM m WHERE b = '' AND a = 2"},
      {"SELECT a, b FROM m WHERE c = 10"},
      {"SELECT a, b FROM m WHERE c IS NULL ORDER BY a, b"},
      {"SELECT d FROM s WHERE t = ''"},
      {"SELECT d FROM s WHERE t = 'a long text value of more than twelve bytes'"},
      {"SELECT t FROM s WHERE d = -0.0"},
      {"SELECT t FROM s WHERE d = 'NaN'"},
      {"SELECT t FROM s WHERE d IS NULL"},
      {"BEGIN", "DELETE FROM k WHERE a = 42", "SELECT b FROM k WHERE a = 42", "INSERT INTO k VALUES (42, 'in a transaction')",
       "SELECT b FROM k WHERE a = 42", "ROLLBACK"},
      {"SELECT b FROM k WHERE a = 42"},
   });
}

// Equal intervals are one key however they divide their length (1 mon, 30 days, 720 hours), and equal doubles
// (-0, 0) too: each index kind finds the row by any of them, answers the row's own value, and refuses a second
// row with an equal key. The radix tree kept the bytes of an interval: it found only that form and took its
// equals as new keys.
TEST_F(PrimaryKeyQueries, EqualKeysOfAnotherFormAreTheSameKey) {
   for (const char* kind : {"", " WITH (keyindextype = hash)", " WITH (keyindextype = oahash)", " WITH (keyindextype = tree)",
                            " WITH (layout = columndynamic, keyindextype = radixtree)"}) {
      const std::string table = "CREATE TABLE ek (i interval PRIMARY KEY, d double precision UNIQUE, v integer)";
      ASSERT_EQ(answerOf(servers->nordadServer().connectionInfo(), {table + kind}), "") << kind;
      ASSERT_EQ(answerOf(servers->postgresServer().connectionInfo(), {table}), "");
      servers->expectSameAnswers({
         {"INSERT INTO ek VALUES (INTERVAL '720 hours', '-0', 1), (INTERVAL '1 day', 1.5, 2)"},
         {"INSERT INTO ek VALUES (INTERVAL '30 days', 7, 3)"},
         {"INSERT INTO ek VALUES (INTERVAL '1 mon', 8, 4)"},
         {"INSERT INTO ek VALUES (INTERVAL '2 days', 0, 5)"},
         {"SET IntervalStyle = 'postgres'", "SELECT i, d, v FROM ek WHERE i = INTERVAL '1 mon'"},
         {"SET IntervalStyle = 'postgres'", "SELECT i, v FROM ek WHERE i = INTERVAL '24:00:00'"},
         {"SET IntervalStyle = 'postgres'", "SELECT i, d, v FROM ek WHERE d = 0"},
         {"SET IntervalStyle = 'postgres'", "SELECT i, d, v FROM ek ORDER BY v"},
         // A reference finds its key in any of its forms, and keeps the key's row.
         {"CREATE TABLE er (r interval REFERENCES ek)", "INSERT INTO er VALUES (INTERVAL '1 mon'), (INTERVAL '86400 seconds')"},
         {"INSERT INTO er VALUES (INTERVAL '2 mons')"},
         {"DELETE FROM ek WHERE v = 1"},
         {"SELECT count(*) FROM er"},
         {"DROP TABLE er", "DROP TABLE ek"},
      });
   }
}

TEST_F(PrimaryKeyQueries, UpdatesAndDeletesMoveKeys) {
   servers->expectSameAnswers({
      {"CREATE TABLE u (a integer PRIMARY KEY, b text)", "INSERT INTO u VALUES (1, 'one'), (2, 'two'), (3, 'three')"},
      // A row updated keeps its key, though its old version still holds it until it is retired.
      {"UPDATE u SET b = 'uno' WHERE a = 1"},
      {"UPDATE u SET b = b || '!'"},
      {"UPDATE u SET a = 2 WHERE a = 1"},
      {"UPDATE u SET a = 10 WHERE a = 1"},
      {"INSERT INTO u VALUES (1, 'one again')"},
      {"INSERT INTO u VALUES (10, 'ten')"},
      {"DELETE FROM u WHERE a = 2"},
      {"INSERT INTO u VALUES (2, 'two again')"},
      {"BEGIN", "DELETE FROM u WHERE a = 3", "INSERT INTO u VALUES (3, 'three again')", "COMMIT"},
      {"BEGIN", "DELETE FROM u WHERE a = 3", "ROLLBACK"},
      {"INSERT INTO u VALUES (3, 'three once more')"},
      {"BEGIN", "INSERT INTO u VALUES (4, 'four')", "ROLLBACK"},
      {"INSERT INTO u VALUES (4, 'four')"},
      {"SELECT a, b FROM u ORDER BY a"},
      {"SELECT b FROM u WHERE a = 10"},
      {"DELETE FROM u"},
      {"INSERT INTO u VALUES (1, 'fresh'), (2, 'fresh')"},
      {"SELECT a, b FROM u ORDER BY a"},
   });
}

// ALTER TABLE rewrites the rows of a table for its new columns: each row's key is entered as it is copied, so
// lookups find every row, not the first alone, and repeated keys stay refused, whether a column before the key
// was dropped or one after it added.
TEST_F(PrimaryKeyQueries, ColumnChangesKeepEveryKey) {
   servers->expectSameAnswers({
      {"CREATE TABLE ac (pre integer, id integer PRIMARY KEY, t text UNIQUE, post integer)",
         "INSERT INTO ac SELECT g, g * 10, 't' || g, g FROM generate_series(1, 3000) g",
         "CREATE TABLE am (pre text, a integer, b text, PRIMARY KEY (a, b))",
         "INSERT INTO am VALUES ('x', 1, 'a'), ('y', 1, 'b'), ('z', 2, 'a')"},
      {"ALTER TABLE ac ADD COLUMN z integer DEFAULT 9", "SELECT * FROM ac WHERE id = 20", "SELECT id FROM ac WHERE t = 't2999'"},
      {"ALTER TABLE ac DROP COLUMN pre", "SELECT * FROM ac WHERE id = 30", "SELECT * FROM ac WHERE id = 30000", "SELECT id FROM ac WHERE t = 't7'"},
      {"INSERT INTO ac VALUES (20, 'new', 0, 0)"},
      {"INSERT INTO ac VALUES (5, 't5', 0, 0)"},
      {"INSERT INTO ac VALUES (5, 'five', 0, 0)", "SELECT * FROM ac WHERE id = 5", "SELECT count(*), count(DISTINCT id), sum(z) FROM ac"},
      {"UPDATE ac SET id = 40 WHERE id = 50"},
      {"SELECT count(*) FROM ac x JOIN ac y ON x.id = y.id"},
      {"ALTER TABLE am DROP COLUMN pre", "SELECT * FROM am WHERE a = 1 AND b = 'b'", "SELECT * FROM am WHERE a = 2 AND b = 'a'"},
      {"INSERT INTO am VALUES (2, 'a')"},
      {"INSERT INTO am VALUES (2, 'b')", "SELECT * FROM am ORDER BY a, b"},
   });
}

// Every key index kind of both layouts finds its keys and refuses repeated ones, after a restart and after
// a kill -9 as before.
TEST(PrimaryKeyDurability, EveryKeyIndexKindKeepsItsKeysAcrossRestarts) {
   const char* const options[] = {
      "",
      " WITH (keyindextype = hash)",
      " WITH (keyindextype = radixtree)",
      " WITH (layout = columndynamic, keyindextype = radixtree)",
      " WITH (layout = columndynamic, keyindextype = hash)",
      " WITH (keyindextype = oahash)",
      " WITH (layout = columndynamic, keyindextype = oahash)",
      " WITH (keyindextype = tree)",
      " WITH (layout = columndynamic, keyindextype = tree)",
   };
   ScratchDirectory directory;
   for (size_t i = 0; i < std::size(options); ++i) {
      const std::string table = "k" + std::to_string(i);
      {
         ServedNordad first(directory.path, indexSettings);
         ASSERT_TRUE(first.ready()) << first.failure();
         const std::string connection = first.connectionInfo();
         EXPECT_EQ(answerOf(connection, {"CREATE TABLE " + table + " (a integer PRIMARY KEY, b text)" + options[i],
                                         "INSERT INTO " + table + " SELECT g, 'v' || g FROM generate_series(0, 999) g"}),
            "")
            << options[i];
         EXPECT_EQ(answerOf(connection, {"INSERT INTO " + table + " VALUES (1, 'again')"}), "ERROR 23505") << options[i];
         EXPECT_EQ(answerOf(connection, {"DELETE FROM " + table + " WHERE a = 7", "UPDATE " + table + " SET b = 'new' WHERE a = 8"}), "")
            << options[i];
         first.kill();
      }
      for (int restart = 0; restart < 2; ++restart) {
         ServedNordad again(directory.path, indexSettings);
         ASSERT_TRUE(again.ready()) << again.failure();
         const std::string connection = again.connectionInfo();
         EXPECT_EQ(answerOf(connection, {"SELECT b FROM " + table + " WHERE a = 42"}), "v42\n") << options[i];
         EXPECT_NE(answerOf(connection, {"EXPLAIN SELECT b FROM " + table + " WHERE a = 42"}).find("index " + table + "_pkey"), std::string::npos)
            << options[i];
         EXPECT_EQ(answerOf(connection, {"SELECT b FROM " + table + " WHERE a = 8"}), "new\n") << options[i];
         EXPECT_EQ(answerOf(connection, {"INSERT INTO " + table + " VALUES (0, 'again')"}), "ERROR 23505") << options[i];
         EXPECT_EQ(answerOf(connection, {"INSERT INTO " + table + " VALUES (8, 'again')"}), "ERROR 23505") << options[i];
         EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM " + table + " WHERE a = 7"}), restart ? "1\n" : "0\n") << options[i];
         if (!restart) {
            EXPECT_EQ(answerOf(connection, {"INSERT INTO " + table + " VALUES (7, 'back')"}), "") << options[i];
         }
      }
   }
}

// Indexes of every kind added to a filled table of the default layout are filled from its rows, kept up by
// inserts and updates, and looked up.
TEST(SecondaryIndexes, EveryKindIsFilledKeptAndLookedUp) {
   ServedNordad nordad(indexSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE ci (a integer, b text)", "INSERT INTO ci SELECT g, 'v' || g FROM generate_series(1, 2000) g"}),
      "");
   struct Case {
      const char* statement;
      const char* answer;
   };
   const Case cases[] = {
      {"CREATE INDEX ci_a ON ci USING tree (a)", ""},
      {"CREATE INDEX ci_b ON ci USING radixtree (b)", ""},
      {"CREATE INDEX ci_ab ON ci USING oahash (a, b)", ""},
      {"SELECT b FROM ci WHERE a = 5", "v5\n"},
      {"SELECT a FROM ci WHERE b = 'v7'", "7\n"},
      {"SELECT a FROM ci WHERE a = 9 AND b = 'v9'", "9\n"},
      {"INSERT INTO ci VALUES (5, 'again'), (NULL, 'none')", ""},
      {"UPDATE ci SET a = 5 WHERE b = 'v6'", ""},
      {"SELECT b FROM ci WHERE a = 5 ORDER BY b", "again\nv5\nv6\n"},
      {"SELECT count(*) FROM ci WHERE a = 6", "0\n"},
      {"SELECT a FROM ci WHERE b = 'none'", "\n"},
      {"DELETE FROM ci WHERE b = 'v5'", ""},
      {"SELECT b FROM ci WHERE a = 5 ORDER BY b", "again\nv6\n"},
      {"SELECT count(*) FROM ci WHERE a = 5 AND b = 'v5'", "0\n"},
      {"DROP INDEX ci_a", ""},
      {"SELECT b FROM ci WHERE a = 5 ORDER BY b", "again\nv6\n"},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, {c.statement}), c.answer) << c.statement;
   for (const char* lookup : {"SELECT * FROM ci WHERE b = 'v7'", "SELECT * FROM ci WHERE a = 9 AND b = 'v9'"})
      EXPECT_NE(answerOf(connection, {std::string("EXPLAIN ") + lookup}).find("index ci_"), std::string::npos) << lookup;
}

}
}
