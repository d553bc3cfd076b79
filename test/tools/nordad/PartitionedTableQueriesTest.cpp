// Tables with a partition key in a database of four partitions, over psql on nordad against the same rows in
// ordinary PostgreSQL 15 tables: rows inserted and copied are found by scans of every partition and by scans
// that a restriction of the key pins to one partition, take part in joins and groupings, move to another
// partition when their key changes (and back when the change is rolled back), are deleted, keep their foreign
// keys in both directions, are looked up in each partition's index and survive a restart; a change of the columns
// is refused as the table cannot migrate them, an added index migrates every partition, a unique key without the
// partition key and a key column that does not compare bytes are refused. The scans run as VM code, as machine
// code and in parallel.
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> partitionedArguments = {"--allow-experimental", "--experimental-table-partitioned=true",
                                                       "--experimental-index-creation=true", "--experimental-storage-options=true"};
const std::vector<std::string> fourPartitions = {"--default-partition-count=4"};

// The tables in nordad's words, partitioned by a column of the key where there is one.
const std::vector<std::string> nordadTables = {
   "CREATE TABLE t (k integer PRIMARY KEY, v text, n integer) WITH (partitionkey = 'k')",
   "CREATE TABLE s (name text, grp integer, w double precision) WITH (partitionkey = 'name')",
   "CREATE TABLE p (a integer PRIMARY KEY, b text)",
   "CREATE TABLE c (id integer, tk integer REFERENCES t (k), pa integer REFERENCES p (a), PRIMARY KEY (id)) WITH (partitionkey = 'id')",
};
const std::vector<std::string> postgresTables = {
   "CREATE TABLE t (k integer PRIMARY KEY, v text, n integer)",
   "CREATE TABLE s (name text, grp integer, w double precision)",
   "CREATE TABLE p (a integer PRIMARY KEY, b text)",
   "CREATE TABLE c (id integer, tk integer REFERENCES t (k), pa integer REFERENCES p (a), PRIMARY KEY (id))",
};
const std::vector<std::string> rows = {
   "INSERT INTO t SELECT g, 'v' || g, g % 7 FROM generate_series(1, 2000) g",
   "INSERT INTO s SELECT 'name' || (g % 300), g % 5, g / 4.0 FROM generate_series(1, 1200) g",
   "INSERT INTO s VALUES (NULL, 9, 1.5), ('', 9, 2.5)",
   "INSERT INTO p VALUES (1, 'one'), (2, 'two'), (3, 'three')",
   "INSERT INTO c SELECT g, g * 3, g % 3 + 1 FROM generate_series(1, 500) g",
   "INSERT INTO c VALUES (501, NULL, NULL), (502, 7, NULL)",
};

// Every partition scanned, one pinned by "=" or IS NOT DISTINCT FROM, keys no row has, restrictions on other
// columns, joins, groupings and a limit.
const std::vector<std::string> readingQueries = {
   "SELECT count(*), sum(k), min(v), max(n) FROM t",
   "SELECT k, v, n FROM t WHERE k = 17",
   "SELECT k, v FROM t WHERE k IS NOT DISTINCT FROM 1999",
   "SELECT k FROM t WHERE k = 0",
   "SELECT k FROM t WHERE k = 2.5",
   "SELECT k, v FROM t WHERE k IN (3, 1000, 1777) ORDER BY k",
   "SELECT k FROM t WHERE k BETWEEN 100 AND 110 ORDER BY k",
   "SELECT count(*) FROM t WHERE n = 3",
   "SELECT n, count(*), sum(k) FROM t GROUP BY n ORDER BY n",
   "SELECT name, grp, w FROM s WHERE name = 'name17' ORDER BY grp, w",
   "SELECT grp, w FROM s WHERE name IS NULL",
   "SELECT grp, w FROM s WHERE name = ''",
   "SELECT name, count(*), sum(w) FROM s GROUP BY name ORDER BY name LIMIT 5",
   "SELECT count(DISTINCT name), count(*) FROM s",
   "SELECT t.k, c.id FROM t JOIN c ON t.k = c.tk WHERE c.id < 20 ORDER BY t.k",
   "SELECT count(*), sum(t.n) FROM t JOIN c ON t.k = c.tk",
   "SELECT p.b, count(*) FROM c JOIN p ON p.a = c.pa GROUP BY p.b ORDER BY p.b",
   "SELECT k FROM t WHERE NOT EXISTS (SELECT 1 FROM c WHERE c.tk = t.k) AND k < 30 ORDER BY k",
   "SELECT (SELECT v FROM t WHERE t.k = c.id) FROM c WHERE c.id IN (4, 8) ORDER BY 1",
   "SELECT count(*) FROM (SELECT k FROM t ORDER BY k LIMIT 10) x",
   // A limit that the first partition's rows use up passes no row of the later ones.
   "SELECT count(*) FROM (SELECT k FROM t LIMIT 7) x",
};

std::vector<std::string> partitionedArgumentsWith(const std::string& argument) {
   std::vector<std::string> arguments = partitionedArguments;
   arguments.push_back(argument);
   return arguments;
}

// The tables and rows above; a suite adds its server's arguments.
template <class Suite>
struct PartitionedTables : SharedDifferentialServers<Suite> {
   static inline const std::vector<std::string> configureArguments = fourPartitions;
   static inline const std::vector<std::string> nordadPreparation = nordadTables;
   static inline const std::vector<std::string> postgresPreparation = postgresTables;
   static inline const std::vector<std::string> schema = rows;

   // Each list of statements in one session of its own, answered by both servers alike.
   void expectSameSessions(const std::vector<std::vector<std::string>>& sessions) const {
      for (const std::vector<std::string>& statements : sessions)
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), statements), answerOf(this->postgres->connectionInfo(), statements))
            << statements.front() << " ...";
   }
};

struct PartitionedTableQueries : PartitionedTables<PartitionedTableQueries> {
   static inline const std::vector<std::string> serverArguments = partitionedArguments;
};

// The scans' code run by the virtual machine, and as machine code from the first row on.
struct PartitionedTableQueriesInVmCode : PartitionedTables<PartitionedTableQueriesInVmCode> {
   static inline const std::vector<std::string> serverArguments = partitionedArgumentsWith("--initial-compilation-mode=v");
};

struct PartitionedTableQueriesInMachineCode : PartitionedTables<PartitionedTableQueriesInMachineCode> {
   static inline const std::vector<std::string> serverArguments = partitionedArgumentsWith("--initial-compilation-mode=o");
};

// A table large enough for its scans to run in parallel morsels in each partition.
struct LargePartitionedTableQueries : SharedDifferentialServers<LargePartitionedTableQueries> {
   static inline const std::vector<std::string> serverArguments = partitionedArguments;
   static inline const std::vector<std::string> configureArguments = fourPartitions;
   static inline const std::vector<std::string> nordadPreparation = {
      "CREATE TABLE big (k bigint PRIMARY KEY, g integer, x text) WITH (partitionkey = 'k')"};
   static inline const std::vector<std::string> postgresPreparation = {"CREATE TABLE big (k bigint PRIMARY KEY, g integer, x text)"};
   static inline const std::vector<std::string> schema = {
      "INSERT INTO big SELECT g, g % 100, 'x' || (g % 1000) FROM generate_series(1, 400000) g"};
};

TEST_F(PartitionedTableQueries, ScansFindTheRowsOfEveryPartitionOrOfThePinnedOne) { expectSameAnswers(readingQueries); }

TEST_F(PartitionedTableQueriesInVmCode, ScansFindTheRowsOfEveryPartitionOrOfThePinnedOne) { expectSameAnswers(readingQueries); }

TEST_F(PartitionedTableQueriesInMachineCode, ScansFindTheRowsOfEveryPartitionOrOfThePinnedOne) { expectSameAnswers(readingQueries); }

TEST_F(LargePartitionedTableQueries, ParallelScansOfEveryPartitionAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(k), sum(g) FROM big",
      "SELECT g, count(*), min(k), max(k) FROM big GROUP BY g ORDER BY g LIMIT 10",
      "SELECT k, g, x FROM big WHERE k = 123457",
      "SELECT count(*) FROM big WHERE x = 'x7'",
      "SELECT count(*) FROM big a JOIN big b ON a.k = b.k + 1 WHERE a.g = 3",
      "SELECT count(*) FROM (SELECT k FROM big WHERE g = 5 LIMIT 1000) x",
   });
}

// A row whose key changes moves to its new key's partition, where scans pinned by the new key find it; a rollback
// brings it back. Other columns change in place, and deleted rows are gone from every partition.
TEST_F(PartitionedTableQueries, UpdatesAndDeletesReachTheRowsOfEveryPartition) {
   expectSameAnswers({
      "UPDATE t SET v = 'changed' WHERE k % 100 = 1",
      "SELECT k, v FROM t WHERE v = 'changed' ORDER BY k",
      "UPDATE t SET k = k + 10000 WHERE k BETWEEN 1601 AND 1610",
      "SELECT k, v, n FROM t WHERE k > 11000 ORDER BY k",
      "SELECT k, v FROM t WHERE k = 11605",
      "SELECT k FROM t WHERE k = 1605",
      // Referenced rows keep their keys.
      "UPDATE t SET k = k + 10000 WHERE k BETWEEN 1001 AND 1010",
      "UPDATE t SET k = 11601 WHERE k = 1700",
   });
   expectSameSessions({{"BEGIN", "UPDATE t SET k = k + 20000 WHERE k BETWEEN 1611 AND 1620", "SELECT count(*) FROM t WHERE k > 20000",
                        "SELECT k, v FROM t WHERE k = 21615", "ROLLBACK"}});
   expectSameAnswers({
      "SELECT k, v FROM t WHERE k = 1615",
      "SELECT count(*) FROM t WHERE k > 20000",
      "UPDATE s SET name = 'moved' || grp WHERE name = 'name5'",
      "SELECT name, grp, w FROM s WHERE name LIKE 'moved%' ORDER BY name, w",
      "SELECT count(*) FROM s WHERE name = 'name5'",
      "DELETE FROM t WHERE k % 3 = 0 AND k > 1500",
      "SELECT count(*), sum(k) FROM t",
      "DELETE FROM s WHERE name = 'name7'",
      "SELECT count(*) FROM s",
      "INSERT INTO t VALUES (17, 'again', 1)",
      "INSERT INTO t VALUES (1500, 'back', 2)",
      "SELECT k, v FROM t WHERE k = 1500",
   });
}

// Rows copied in go to the partitions of their keys; a bulk COPY, which fills the blocks of one partition, is
// refused.
TEST_F(PartitionedTableQueries, CopiedRowsArePlacedByTheirKeys) {
   ScratchDirectory directory;
   const auto data = directory.path / "rows.txt";
   writeFile(data, "5001\tc1\t1\n5002\tc2\t\\N\n5003\tc3\t3\n");
   const std::string copy = "\\copy t FROM '" + data.string() + "'";
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {copy}), answerOf(postgres->connectionInfo(), {copy}));
   expectSameAnswers({
      "SELECT k, v, n FROM t WHERE k > 5000 AND k < 6000 ORDER BY k",
      "SELECT k, v, n FROM t WHERE k = 5002",
   });
   expectAnswers({{"COPY t FROM STDIN WITH (bulk)", "ERROR 0A000"}});
}

// Keys into a partitioned table find the referenced row in its key's partition; a partitioned table's keys find
// theirs in an ordinary one; rows still referenced stay, a referencing key with a NULL needs no row, and a key
// that an UPDATE moves is checked like any.
TEST_F(PartitionedTableQueries, ForeignKeysHoldInBothDirections) {
   expectSameAnswers({
      "INSERT INTO c VALUES (600, 1999, 3)",
      "INSERT INTO c VALUES (601, 999999, 1)",
      "INSERT INTO c VALUES (602, 5, 4)",
      "INSERT INTO c VALUES (603, NULL, 2)",
      "DELETE FROM t WHERE k = 1999",
      "DELETE FROM p WHERE a = 2",
      "DELETE FROM t WHERE k = 1998",
      "SELECT k FROM t WHERE k = 1998",
      "UPDATE c SET tk = 1997 WHERE id = 600",
      "UPDATE c SET tk = 888888 WHERE id = 600",
   });
   // A transaction's own rows: the child it inserted references the parent it inserted, and keeps it.
   expectSameSessions({
      {"BEGIN", "INSERT INTO t VALUES (30001, 'new', 1)", "INSERT INTO c VALUES (604, 30001, 1)", "DELETE FROM t WHERE k = 30001", "COMMIT"},
      {"BEGIN", "INSERT INTO t VALUES (30002, 'new', 1)", "INSERT INTO c VALUES (605, 30002, 1)", "COMMIT"},
   });
   expectSameAnswers({
      "SELECT id, tk, pa FROM c WHERE id >= 600 ORDER BY id",
      "UPDATE t SET k = 40000 WHERE k = 30002",
      "SELECT k FROM t WHERE k >= 30000 ORDER BY k",
   });
}

// An index added to the table migrates every partition's rows into it; a change of the columns is refused.
TEST_F(PartitionedTableQueries, AnAddedIndexCoversEveryPartitionAndColumnChangesAreRefused) {
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"CREATE INDEX t_n ON t (n)"}), answerOf(postgres->connectionInfo(), {"CREATE INDEX t_n ON t (n)"}));
   expectSameAnswers({
      "SELECT count(*), sum(k) FROM t WHERE n = 4",
      "SELECT k, v FROM t WHERE n = 2 AND k < 40 ORDER BY k",
   });
   expectAnswers({
      {"ALTER TABLE t ADD COLUMN z integer", "ERROR 0A000"},
      {"ALTER TABLE t DROP COLUMN n", "ERROR 0A000"},
      {"ALTER TABLE t DROP COLUMN k", "ERROR 42P16"},
   });
   expectSameAnswers({"SELECT count(*), sum(k), sum(n) FROM t WHERE n = 4"});
}

// A key restricted by "=" or "is" is looked up in the index each partition has of it: in the one partition that a
// restriction of the partition key pins, else in every partition, for constant and correlated keys, also for rows
// that moved partition in the looking transaction.
TEST_F(PartitionedTableQueries, IndexLookupsReadTheIndexOfEveryPartitionOrOfThePinnedOne) {
   const std::vector<std::string> index = {"CREATE INDEX c_tk ON c (tk)"};
   ASSERT_EQ(answerOf(nordad->connectionInfo(), index), answerOf(postgres->connectionInfo(), index));
   // The plans name the index they read.
   for (const auto& [query, used] : std::vector<std::pair<std::string, std::string>>{{"EXPLAIN SELECT v FROM t WHERE k = 17", "unique index t_pkey"},
                                                                                    {"EXPLAIN SELECT id FROM c WHERE tk = 21", "index c_tk"}})
      EXPECT_NE(answerOf(nordad->connectionInfo(), {query}).find(used), std::string::npos) << query;
   expectSameAnswers({
      "SELECT k, v, n FROM t WHERE k = 1999",
      "SELECT k FROM t WHERE k = 4000",
      "SELECT id, pa FROM c WHERE tk = 21",
      "SELECT id FROM c WHERE tk = 22",
      "SELECT id FROM c WHERE tk IS NOT DISTINCT FROM 7 ORDER BY id",
      "SELECT id, tk FROM c WHERE id = 250 AND tk = 750",
      "SELECT t.k, (SELECT count(*) FROM c WHERE c.tk = t.k) FROM t WHERE t.k < 13 ORDER BY 1",
      "SELECT c.id, (SELECT v FROM t WHERE t.k = c.id * 2) FROM c WHERE c.id < 6 ORDER BY 1",
      "SELECT count(*) FROM c JOIN t ON t.k = c.tk WHERE c.tk = 300",
   });
   expectSameSessions({
      {"BEGIN", "UPDATE t SET k = k + 5000 WHERE k = 8", "SELECT k, v FROM t WHERE k = 5008", "SELECT count(*) FROM t WHERE k = 8",
       "UPDATE c SET tk = 5008 WHERE id = 2", "SELECT id FROM c WHERE tk = 5008", "SELECT id FROM c WHERE tk = 6", "ROLLBACK"},
      {"SELECT k, v FROM t WHERE k = 8", "SELECT id FROM c WHERE tk = 6"},
   });
}

// A unique key checks the rows of one partition only, so one without the partition key would let a value into two
// partitions: it is refused with PostgreSQL's state, message and detail for its tables partitioned by hash. One
// holding the partition key is kept, across partitions, as PostgreSQL keeps it in an ordinary table. PostgreSQL's
// partitioned tables are temporary, gone with their session.
TEST_F(PartitionedTableQueries, UniqueKeysWithoutThePartitionKeyAreRefused) {
   struct Case {
      std::vector<std::string> ours, theirs;
   };
   const std::vector<Case> refused = {
      {{"CREATE TABLE u1 (a integer UNIQUE, k integer) WITH (partitionkey = 'k')"},
       {"CREATE TEMP TABLE u1 (a integer UNIQUE, k integer) PARTITION BY HASH (k)"}},
      {{"CREATE TABLE u2 (a integer, b text, k integer PRIMARY KEY, UNIQUE (a, b)) WITH (partitionkey = 'k')"},
       {"CREATE TEMP TABLE u2 (a integer, b text, k integer PRIMARY KEY, UNIQUE (a, b)) PARTITION BY HASH (k)"}},
      {{"ALTER TABLE t ADD ASSUMED UNIQUE (v)"},
       {"CREATE TEMP TABLE t (k integer PRIMARY KEY, v text, n integer) PARTITION BY HASH (k)", "ALTER TABLE t ADD UNIQUE (v)"}},
      {{"ALTER TABLE t ADD ASSUMED UNIQUE (v, n)"},
       {"CREATE TEMP TABLE t (k integer PRIMARY KEY, v text, n integer) PARTITION BY HASH (k)", "ALTER TABLE t ADD UNIQUE (v, n)"}},
   };
   for (const Case& c : refused) {
      EXPECT_EQ(answerOf(nordad->connectionInfo(), c.ours), "ERROR 0A000") << c.ours.front();
      EXPECT_EQ(errorLinesOf(nordad->connectionInfo(), c.ours), errorLinesOf(postgres->connectionInfo(), c.theirs))
         << c.ours.front();
   }
   const std::vector<std::string> kept = {
      "INSERT INTO u3 VALUES (1, 1), (1, 2), (1, 3), (2, 1)",
      "SELECT a, k FROM u3 ORDER BY a, k",
      "SELECT a FROM u3 WHERE k = 2",
   };
   std::vector<std::string> ours = {"CREATE TABLE u3 (a integer, k integer, UNIQUE (a, k)) WITH (partitionkey = 'k')"},
                            theirs = {"CREATE TABLE u3 (a integer, k integer, UNIQUE (a, k))"};
   ours.insert(ours.end(), kept.begin(), kept.end());
   theirs.insert(theirs.end(), kept.begin(), kept.end());
   EXPECT_EQ(answerOf(nordad->connectionInfo(), ours), answerOf(postgres->connectionInfo(), theirs));
   expectSameAnswers({"INSERT INTO u3 VALUES (1, 2)", "INSERT INTO u3 VALUES (3, 3), (3, 3)", "SELECT count(*) FROM u3"});
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"DROP TABLE u3"}), answerOf(postgres->connectionInfo(), {"DROP TABLE u3"}));
   // The rows of t are untouched by the refused keys.
   expectSameAnswers({"SELECT count(*), count(DISTINCT v), sum(n) FROM t"});
}

// Rows are placed by the bytes of their key: a key column whose collation finds other bytes equal is refused, as
// two equal keys could land in two partitions; the byte-wise collations are kept.
TEST_F(PartitionedTableQueries, APartitionKeyComparesBytes) {
   EXPECT_EQ(errorLinesOf(nordad->connectionInfo(), {"CREATE TABLE w (s text COLLATE en PRIMARY KEY) WITH (partitionkey = 's')"}),
      "ERROR:  the partition key column \"s\" cannot have the collation \"en\": a partition key compares bytes\n");
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"CREATE TABLE w (s text COLLATE sv, x integer) WITH (partitionkey = 's')"}), "ERROR 0A000");
   const std::vector<std::string> rows = {
      "INSERT INTO w VALUES ('a', 'x'), ('A', 'y'), ('b', 'z')",
      "SELECT s, x FROM w WHERE s = 'A'",
      "SELECT count(*) FROM w",
   };
   std::vector<std::string> ours = {"CREATE TABLE w (s text COLLATE \"C\" PRIMARY KEY, x text COLLATE en) WITH (partitionkey = 's')"},
                            theirs = {"CREATE TABLE w (s text COLLATE \"C\" PRIMARY KEY, x text)"};
   ours.insert(ours.end(), rows.begin(), rows.end());
   theirs.insert(theirs.end(), rows.begin(), rows.end());
   EXPECT_EQ(answerOf(nordad->connectionInfo(), ours), answerOf(postgres->connectionInfo(), theirs));
   expectSameAnswers({"INSERT INTO w VALUES ('a', 'again')", "DROP TABLE w"});
}

// An index walk runs in one partition after the other, each in its own key order: a sort over it still sorts, and
// the least or greatest value of a key prefix is the least or greatest of the partitions' first rows.
TEST_F(PartitionedTableQueries, OrderedIndexWalksOfEveryPartitionKeepTheQuerysOrder) {
   const std::vector<std::string> rows = {"INSERT INTO o SELECT i, i % 200, (i * 7919) % 1000 FROM generate_series(1, 4000) i",
                                          "INSERT INTO o VALUES (4001, 5, NULL), (4002, 5, NULL)"};
   std::vector<std::string> ours = {"CREATE TABLE o (id integer PRIMARY KEY, g integer, x integer) WITH (partitionkey = 'id')",
                                    "CREATE INDEX o_gx ON o USING tree (g, x)"},
                            theirs = {"CREATE TABLE o (id integer PRIMARY KEY, g integer, x integer)", "CREATE INDEX o_gx ON o (g, x)"};
   ours.insert(ours.end(), rows.begin(), rows.end());
   theirs.insert(theirs.end(), rows.begin(), rows.end());
   ASSERT_EQ(answerOf(nordad->connectionInfo(), ours), answerOf(postgres->connectionInfo(), theirs));
   EXPECT_NE(answerOf(nordad->connectionInfo(), {"EXPLAIN SELECT x FROM o WHERE g = 5 ORDER BY x NULLS FIRST"}).find("index o_gx"),
             std::string::npos);
   expectSameAnswers({
      "SELECT x FROM o WHERE g = 5 ORDER BY x NULLS FIRST",
      "SELECT x FROM o WHERE g = 7 ORDER BY g, x NULLS FIRST",
      "SELECT x, id FROM o WHERE g = 5 ORDER BY x NULLS FIRST, id",
      "SELECT min(x) FROM o WHERE g = 5",
      "SELECT max(x) FROM o WHERE g = 5",
      "SELECT min(x), max(x) FROM o WHERE g = 300",
      "DROP TABLE o",
   });
}

// The rows of every partition, the moved ones among them, are saved and read back when the server restarts on the
// same database, after an orderly shutdown and after a kill -9 (replayed from the redo log); they stay in their
// partitions: scans pinned by their keys find them.
TEST(PartitionedTableRestart, TheRowsOfEveryPartitionSurviveARestart) {
   for (bool killed : {false, true}) {
      SCOPED_TRACE(killed ? "killed" : "shut down");
      ScratchDirectory directory;
      const std::string database = (directory.path / "main.norda").string();
      ProgramResult configured = runNordad(directory, {"--default-partition-count=4", "configure", "--database", database, "--init-user", "harness",
                                                       "--no-password"});
      ASSERT_EQ(configured.exitCode, 0) << configured.err;
      const std::vector<std::string> reads = {"SELECT count(*), sum(k), min(v), max(v) FROM r", "SELECT k, v FROM r WHERE k = 1005",
                                              "SELECT k, v FROM r WHERE k = 77"};
      std::string before;
      {
         ServedNordad nordad(directory.path, partitionedArguments);
         ASSERT_TRUE(nordad.ready()) << nordad.failure();
         ASSERT_EQ(answerOf(nordad.connectionInfo(), {"CREATE TABLE r (k integer PRIMARY KEY, v text) WITH (partitionkey = 'k')",
                                                      "INSERT INTO r SELECT g, 'r' || g FROM generate_series(1, 100) g",
                                                      "UPDATE r SET k = k + 1000 WHERE k <= 10", "DELETE FROM r WHERE k = 50"}),
                   "");
         before = answerOf(nordad.connectionInfo(), reads);
         if (killed) nordad.kill();
      }
      EXPECT_EQ(before, "99|15000|r1|r99\n1005|r5\n77|r77\n");
      ServedNordad nordad(directory.path, partitionedArguments);
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      EXPECT_EQ(answerOf(nordad.connectionInfo(), reads), before);
   }
}

}
}
