// Tables filled by bulk insert (INSERT ... SELECT of many rows, CREATE TABLE AS, COPY FROM) answer as
// PostgreSQL 15 does, also after updates and deletes of the loaded rows and with more string columns than
// the store keeps lengths of; a committed load survives kill -9 and a clean restart, a load rolled back
// (also to a savepoint) or killed before its commit leaves nothing, and a reader that began before the
// load sees the table as it was.
#include "test/tools/nordad/RestartedDatabase.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::SqlConnection;

// Rows that cross block boundaries (131072 rows a block), with NULLs, long strings and numerics.
std::string sourceRows(long from, long to) {
   // The bigint cast is needed because the product outgrows an integer: 299999 * 7919 =
   // 2375692081, above 2147483647. NULLs follow the moduli, so row 0 has neither s nor x, while
   // row 262143 gets 262143 % 30 = 3 letters and reads www262143. A negative i gives repeat a
   // count below one and so no letters.
   return "SELECT i, i % 3 = 0, i % 4, CASE WHEN i % 11 = 0 THEN NULL ELSE repeat('w', i % 30) || i END, i * 0.25, "
          "CASE WHEN i % 13 = 0 THEN NULL ELSE i::bigint * 7919 END FROM generate_series(" +
          std::to_string(from) + ", " + std::to_string(to) + ") AS g(i)";
}

// A table of more string columns than the store keeps the lengths of (64), not null and nullable ones
// alternating, filled with short (inline) and long values and NULLs: its columns' names, and the statements.
constexpr int wideColumns = 70;

// Builds a select list by writing each column's name in place of every @ in the pattern:
// "sum(length(@)), count(@)" begins "sum(length(c0)), count(c0), sum(length(c1)), count(c1)".
std::string wideColumnList(const std::string& each) {
   std::string list;
   for (int k = 0; k < wideColumns; ++k) {
      std::string column = "c" + std::to_string(k);
      std::string item = each;
      // The search starts from the front after each replacement, which ends only because a column
      // name holds no @ itself.
      for (size_t at = item.find('@'); at != std::string::npos; at = item.find('@')) item.replace(at, 1, column);
      list += (k ? ", " : "") + item;
   }
   return list;
}

// Returns the CREATE TABLE first and the INSERT that fills it second; the fixture's schema picks
// them by these positions. Both lists grow in the same loop, so that value k always meets column
// k.
std::vector<std::string> wideSchema() {
   std::string columns = "i int";
   std::string values = "i";
   for (int k = 0; k < wideColumns; ++k) {
      const std::string number = std::to_string(k);
      columns += ", c" + number + (k % 2 ? " text" : " text NOT NULL");
      // Letter and repeat count both depend on the column, so a value read from a neighbouring
      // column shows up as a difference. In row 1, c0 is a1 and c20, with (1 + 20) % 21 = 0
      // repeats, is just 1.
      std::string value = "repeat(chr(" + std::to_string(97 + k % 26) + "), (i + " + number + ") % 21) || i";
      // Only the odd columns may be NULL, as the even ones are declared NOT NULL. Row 6 has NULL
      // in c1, since (6 + 1) % 7 = 0, but a value in c8.
      if (k % 2) value = "CASE WHEN (i + " + number + ") % 7 = 0 THEN NULL ELSE " + value + " END";
      values += ", " + value;
   }
   return {"CREATE TABLE wide (" + columns + ")", "INSERT INTO wide SELECT " + values + " FROM generate_series(1, 3000) AS g(i)"};
}

// The order of the statements matters: copied and changed are made from src, which must be filled
// by then. The grown table holds two rows before its bulk load, so that load appends to existing
// data. Only changed is modified by the tests here; the others must keep their loaded rows,
// because the tests share the servers.
struct BulkInsertQueries : SharedDifferentialServers<BulkInsertQueries> {
   static inline const std::vector<std::string> schema = {
      wideSchema()[0],
      wideSchema()[1],
      "CREATE TABLE src (i int, b boolean, d int, s text, n numeric(12, 2), x bigint)",
      "INSERT INTO src " + sourceRows(0, 299999),
      "CREATE TABLE copied AS SELECT * FROM src WHERE d <> 3",
      "CREATE TABLE grown (i int, s text)",
      "INSERT INTO grown VALUES (1, 'a'), (2, 'b')",
      "INSERT INTO grown SELECT i, 'z' || repeat('y', i % 20) || i FROM generate_series(3, 200000) AS g(i)",
      "CREATE TABLE changed AS SELECT * FROM src",
   };
};

// The chosen keys lie on both sides of the block boundaries at 131072 and 262144, beside the first
// and last rows. Keys 0 and 11 bring in a NULL s. The join on s as well as i drops rows whose
// string is NULL and would lose more if a string had come back altered.
TEST_F(BulkInsertQueries, LoadedRowsReadBackExactly) {
   expectSameAnswers({
      "SELECT count(*), sum(i), sum(d), count(s), sum(length(s)), sum(n), sum(x), count(x) FROM src",
      "SELECT d, b, count(*), min(s), max(s), sum(x), sum(n) FROM src GROUP BY d, b ORDER BY d, b",
      "SELECT * FROM src WHERE i IN (0, 1, 11, 131071, 131072, 131073, 262143, 262144, 299999) ORDER BY i",
      "SELECT * FROM src ORDER BY i DESC LIMIT 5",
      "SELECT count(*), sum(i), count(s), max(s), sum(x) FROM copied",
      "SELECT d, count(*) FROM copied GROUP BY d ORDER BY d",
      "SELECT count(*) FROM src JOIN copied ON src.i = copied.i AND src.s = copied.s",
      "SELECT count(*), sum(i), min(s), max(s), sum(length(s)) FROM grown",
      "SELECT * FROM grown WHERE i < 5 OR i IN (131071, 131072, 200000) ORDER BY i",
   });
}

// The sums of lengths and the counts check the strings and the NULLs of each column over the whole
// table; the picked rows check contents. Rows 20 and 21 give c0 its longest repeat, 20 letters,
// and its shortest, none.
TEST_F(BulkInsertQueries, RowsOfManyStringColumnsReadBackExactly) {
   expectSameAnswers({
      "SELECT count(*), " + wideColumnList("sum(length(@)), count(@)") + " FROM wide",
      "SELECT * FROM wide WHERE i IN (1, 6, 7, 20, 21, 2999, 3000) ORDER BY i",
   });
}

// The statements build on one another and must run in this order. The update hits 300 rows, the
// delete then takes 131007 from them, and the self-insert doubles the remaining 299, so 598 rows
// end as updated. Row 7007 had NULL in both s and x: it gains a string, while -x stays NULL. Keys
// 131071 and 131072 are asked for although deleted, and must not return, nor 1131072 as a copy.
TEST_F(BulkInsertQueries, UpdatesAndDeletesOfLoadedRows) {
   expectSameAnswers({
      "UPDATE changed SET s = 'updated', x = -x WHERE i % 1000 = 7",
      "DELETE FROM changed WHERE i % 10 = 3 OR i BETWEEN 131000 AND 131199",
      "INSERT INTO changed VALUES (-1, true, 0, 'new', 1.5, 2)",
      // A bulk load that reads the table it fills sees the rows of before the statement only.
      "INSERT INTO changed SELECT i + 1000000, b, d, s, n, x FROM changed WHERE i >= 0",
      "SELECT count(*), sum(i), count(s), sum(x), sum(length(s)) FROM changed",
      "SELECT * FROM changed WHERE i IN (-1, 7, 1007, 131007, 131071, 131072, 262147, 299007, 1131072, 1299999) ORDER BY i",
      "SELECT count(*) FROM changed WHERE s = 'updated'",
   });
}

// The table t of the durability checks and what PostgreSQL counts for its rows 0 .. 299999.
const char* const createLoaded = "CREATE TABLE t (i int, b boolean, d int, s text, n numeric(12, 2), x bigint)";

// One query with a single value as its answer, compared as text. The scale is therefore part of
// the expectation: the sum of n must read 11249962500.00.
struct Count {
   const char* query;
   const char* expected;
};

// The figures follow from sourceRows(0, 299999). There are 27273 multiples of 11 from 0 on, which
// leaves 272727 strings; d = 2 together with b means i % 12 = 6, one row in twelve, or 25000. The
// range 131000 to 131199 spans the first block boundary. Changing sourceRows means working these
// out again.
const std::vector<Count> loadedCounts = {
   {"SELECT count(*) FROM t", "300000"},
   {"SELECT sum(i) FROM t", "44999850000"},
   {"SELECT count(s) FROM t", "272727"},
   {"SELECT count(*) FROM t WHERE d = 2 AND b", "25000"},
   {"SELECT sum(x) FROM t WHERE i BETWEEN 131000 AND 131199", "191024683756"},
   {"SELECT s FROM t WHERE i = 262143", "www262143"},
   {"SELECT sum(n) FROM t", "11249962500.00"},
};

// Uses EXPECT, so one wrong count does not hide the rest; the text in when tells at which stage of
// the test it failed.
void expectCounts(SqlConnection& connection, const std::vector<Count>& counts, const char* when) {
   for (const Count& count : counts) EXPECT_EQ(single(connection, count.query), count.expected) << count.query << " " << when;
}

// Lines in COPY's text format, both ends included: a tab between the columns and \N for NULL. For
// c5, i is 5 + 977 * j; of the 154 such numbers below 150000, 17 are multiples of 9 and NULL
// instead, so 137 rows carry it.
std::string copyRows(long from, long to) {
   std::ostringstream rows;
   for (long i = from; i <= to; ++i) rows << i << '\t' << (i % 9 == 0 ? "\\N" : "c" + std::to_string(i % 977)) << '\n';
   return rows.str();
}

TEST(BulkInsertDurability, ACommittedLoadSurvivesKillAndACleanRestart) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   const std::vector<Count> others = {
      {"SELECT count(*) FROM c", "140000"},
      {"SELECT sum(x) FROM c", "71635639501445"},
      {"SELECT count(*) FROM k", "150000"},
      {"SELECT count(s) FROM k", "133333"},
      {"SELECT sum(i) FROM k WHERE s = 'c5'", "10182002"},
      // Rows inserted one by one count their NULLs after a replay as well.
      {"SELECT count(s) FROM r", "50"},
   };
   {
      // The inner block closes the connection before the server is killed, so that no session is
      // left open on a process that is gone.
      auto connection = database.connect();
      run(*connection, createLoaded);
      run(*connection, "INSERT INTO t " + sourceRows(0, 299999));
      run(*connection, "CREATE TABLE c AS SELECT * FROM t WHERE i < 140000");
      run(*connection, "CREATE TABLE k (i int, s text)");
      // 150000 rows are more than one block of 131072, as are the 140000 of table c, so both loads
      // leave a partly filled last block.
      std::istringstream data(copyRows(0, 149999));
      norda::tpch::Outcome copied = connection->copyIn("COPY k FROM STDIN", data);
      ASSERT_TRUE(copied.ok()) << copied.error->describe();
      run(*connection, "CREATE TABLE r (i int, s text)");
      run(*connection, "INSERT INTO r SELECT i, CASE WHEN i % 2 = 0 THEN NULL ELSE 'x' END FROM generate_series(1, 100) AS g(i)");
      expectCounts(*connection, loadedCounts, "after the load");
      expectCounts(*connection, others, "after the load");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      expectCounts(*connection, loadedCounts, "after kill -9");
      expectCounts(*connection, others, "after kill -9");
   }
   // This stop follows a recovery, so the rows rebuilt after the kill must themselves last through
   // another stop and start.
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   expectCounts(*connection, loadedCounts, "after a clean restart");
   expectCounts(*connection, others, "after a clean restart");
}

TEST(BulkInsertDurability, ARolledBackLoadAndOneKilledBeforeCommitLeaveNothing) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      run(*connection, createLoaded);
      // Ten committed rows with negative keys come first, so that the undone loads have something
      // to leave intact: an empty table afterwards would be as wrong as a full one.
      run(*connection, "INSERT INTO t " + sourceRows(-10, -1));
      run(*connection, "BEGIN");
      run(*connection, "INSERT INTO t " + sourceRows(0, 299999));
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "300010");
      run(*connection, "ROLLBACK");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "10");
      // Key 7 also belongs to the load just rolled back, where its string was wwwwwww7. Reading
      // 'after' at the end shows that this row, and not a leftover of the load, is found.
      run(*connection, "INSERT INTO t VALUES (7, true, 1, 'after', 2.5, 3)");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "11");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "11");
      run(*connection, "BEGIN");
      run(*connection, "INSERT INTO t " + sourceRows(0, 299999));
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "300011");
      // The process dies with the load uncommitted.
      database.kill();
   }
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "11");
   EXPECT_EQ(single(*connection, "SELECT s FROM t WHERE i = 7"), "after");
}

// A load rolled back to a savepoint goes; what came before the savepoint and after it stays.
TEST(BulkInsertDurability, ALoadRolledBackToASavepointGoesAndTheRestOfItsTransactionStays) {
   // Both options are given at the start of the server, as this test needs the SAVEPOINT
   // statement.
   RestartedDatabase database({"--allow-experimental", "--experimental-savepoint=true"});
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      run(*connection, createLoaded);
      run(*connection, "BEGIN");
      run(*connection, "INSERT INTO t VALUES (8, true, 1, 'before', 2.5, 3)");
      run(*connection, "SAVEPOINT s");
      run(*connection, "INSERT INTO t " + sourceRows(0, 299999));
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "300001");
      // This undoes the load but keeps the transaction open, so that row 9 can still join row 8
      // and both are committed together.
      run(*connection, "ROLLBACK TO SAVEPOINT s");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "1");
      run(*connection, "INSERT INTO t VALUES (9, true, 1, 'after', 2.5, 3)");
      run(*connection, "COMMIT");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "2");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   EXPECT_EQ(rowsOf(*connection, "SELECT s FROM t ORDER BY i"), (std::vector<norda::tpch::QueryResult::Row>{{"before"}, {"after"}}));
}

TEST(BulkInsertDurability, TheLoadingTransactionSeesItsRowsAndAnEarlierReaderTheOldTable) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   auto loader = database.connect();
   auto reader = database.connect();
   run(*loader, createLoaded);
   run(*loader, "INSERT INTO t " + sourceRows(-10, -1));
   run(*reader, "BEGIN");
   // The reader counts inside its open transaction before the load begins; the later counts of 10
   // are measured against this one.
   EXPECT_EQ(single(*reader, "SELECT count(*) FROM t"), "10");
   run(*loader, "BEGIN");
   run(*loader, "INSERT INTO t " + sourceRows(0, 299999));
   EXPECT_EQ(single(*loader, "SELECT count(*) FROM t"), "300010");
   // A single row added after the load in the same transaction must be kept beside the loaded
   // ones: 10 + 300000 + 1 = 300011.
   run(*loader, "INSERT INTO t VALUES (300000, false, 0, 'last', 0, 0)");
   EXPECT_EQ(single(*reader, "SELECT count(*) FROM t"), "10");
   run(*loader, "COMMIT");
   EXPECT_EQ(single(*loader, "SELECT count(*) FROM t"), "300011");
   // The reader's snapshot is older than the load.
   EXPECT_EQ(single(*reader, "SELECT count(*) FROM t"), "10");
   // Ending the transaction gives up the old snapshot, so the next count sees the committed load.
   run(*reader, "COMMIT");
   EXPECT_EQ(single(*reader, "SELECT count(*) FROM t"), "300011");
}

// A load into a table with a primary key feeds its index; a repeated key fails the whole load (23505), which
// leaves the table and its index as they were.
TEST(BulkInsertDurability, ALoadWithARepeatedKeyFailsWholeAndTheIndexFindsEveryLoadedRow) {
   RestartedDatabase database({"--allow-experimental", "--experimental-index-creation=true"});
   ASSERT_TRUE(database.start());
   const std::vector<Count> counts = {
      {"SELECT count(*) FROM p", "400000"},
      {"SELECT max(a) FROM p", "400000"},
      {"SELECT b FROM p WHERE a = 300000", "z"},
      {"SELECT b FROM p WHERE a = 150000", "x150000"},
   };
   {
      auto connection = database.connect();
      run(*connection, "CREATE TABLE p (a int PRIMARY KEY, b text)");
      run(*connection, "INSERT INTO p SELECT i, 'x' || i FROM generate_series(1, 200000) AS g(i)");
      // Only the eleven keys 199990 to 200000 repeat; the 200000 after them are new and must
      // vanish with the failed statement.
      norda::tpch::Outcome repeated =
         connection->run("INSERT INTO p SELECT i, 'y' FROM generate_series(199990, 400000) AS g(i)", statementDeadline);
      // The assertion has to come before the next line, which reads an error that exists only when
      // the statement failed.
      ASSERT_FALSE(repeated.ok());
      EXPECT_EQ(repeated.error->state, "23505");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM p"), "200000");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM p WHERE b = 'y'"), "0");
      // Loads the new keys of the failed attempt again. Had the index kept any of them, this
      // statement would be refused.
      run(*connection, "INSERT INTO p SELECT i, 'z' FROM generate_series(200001, 400000) AS g(i)");
      expectCounts(*connection, counts, "after the loads");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   expectCounts(*connection, counts, "after kill -9");
   // The index must still know the loaded keys after the recovery, not just the table its rows.
   norda::tpch::Outcome repeated = connection->run("INSERT INTO p VALUES (300000, 'again')", statementDeadline);
   ASSERT_FALSE(repeated.ok());
   EXPECT_EQ(repeated.error->state, "23505");
}

TEST(BulkInsertDurability, ChangesToLoadedRowsSurviveKill) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   // 300000 rows less 200, less 1, less 1 make 299798. The keys 5, 100005 and 200005 are updated.
   // The keys 130000 to 132000 sum to 262131000, and the deleted ones among them to 26219900,
   // which leaves 235911100. The largest key falls to 299998 because the last loaded row is
   // deleted.
   const std::vector<Count> counts = {
      {"SELECT count(*) FROM t", "299798"},
      {"SELECT count(*) FROM t WHERE s = 'u'", "3"},
      {"SELECT sum(i) FROM t WHERE i BETWEEN 130000 AND 132000", "235911100"},
      {"SELECT max(i) FROM t", "299998"},
   };
   {
      auto connection = database.connect();
      run(*connection, createLoaded);
      run(*connection, "INSERT INTO t " + sourceRows(0, 299999));
      run(*connection, "UPDATE t SET s = 'u' WHERE i % 100000 = 5");
      run(*connection, "DELETE FROM t WHERE i BETWEEN 131000 AND 131199");
      run(*connection, "DELETE FROM t WHERE i = 1");
      run(*connection, "DELETE FROM t WHERE i = 299999");
      expectCounts(*connection, counts, "after the changes");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   expectCounts(*connection, counts, "after kill -9");
}

}
}
