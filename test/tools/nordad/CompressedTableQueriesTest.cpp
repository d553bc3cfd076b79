// Tables whose blocks are compressed answer as they did before: the counts of restricted scans
// before compression, after a restart that stored the blocks compressed, after changes to
// compressed blocks, after columns are added and dropped, and after kill -9; a full block is
// compressed when its rows are committed.
#include "RestartedDatabase.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::SqlConnection;

// The table t(i, b, d, s) of rows 0 .. rows - 1 and the counts PostgreSQL gives for it.
const char* const createTable = "CREATE TABLE t (i int, b boolean, d int, s text)";
// Both ends are inclusive, as generate_series has them: fill(0, 9999) adds 10000 rows. Every other
// column follows from i, so the expected counts can be worked out by hand: b is true for multiples
// of 3, d runs through 0 to 3, and s takes the 50 values v0 to v49.
std::string fill(long from, long to) {
   return "INSERT INTO t SELECT i, i % 3 = 0, i % 4, 'v' || (i % 50) FROM generate_series(" + std::to_string(from) + ", " +
          std::to_string(to) + ") AS g(i)";
}

// A query that gives one value, and that value as text.
struct Count {
   const char* query;
   const char* expected;
};

// A mismatch does not stop the loop, so one run reports each count that is off; the query and the
// stage in when tell the failures apart.
void expectCounts(SqlConnection& connection, const std::vector<Count>& counts, const char* when) {
   for (const Count& count : counts) EXPECT_EQ(single(connection, count.query), count.expected) << count.query << " " << when;
}

// These hold for exactly the rows of fill(0, 9999), so a test that changes the table must put it
// back before it checks them again. Two rows in each twelve have b and a d of 1 or 2 (i % 12 is 6
// or 9), which gives 2 * 833 = 1666, as the four rows left over add none. The pattern v4% matches
// v4 and v40 to v49, 11 strings. BETWEEN 3 AND 1 is an empty range.
const std::vector<Count> smallTableCounts = {
   {"SELECT count(*) FROM t WHERE d = 2", "2500"},
   {"SELECT count(*) FROM t WHERE d > 1", "5000"},
   {"SELECT count(*) FROM t WHERE b", "3334"},
   {"SELECT count(*) FROM t WHERE d BETWEEN 1 AND 2 AND b", "1666"},
   {"SELECT count(*) FROM t WHERE i >= 9990", "10"},
   {"SELECT count(*) FROM t WHERE d BETWEEN 3 AND 1", "0"},
   {"SELECT count(DISTINCT s) FROM t WHERE s LIKE 'v4%'", "11"},
   {"SELECT s FROM t WHERE i = 4321", "v21"},
   {"SELECT sum(i) FROM t", "49995000"},
};

TEST(CompressedTables, CountsStayTheSameBeforeAndAfterCompressionAndAfterKill) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      run(*connection, createTable);
      run(*connection, fill(0, 9999));
      run(*connection, "ANALYZE t");
      expectCounts(*connection, smallTableCounts, "before compression");
   }
   // The clean shutdown stores the table's only block compressed.
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      expectCounts(*connection, smallTableCounts, "read compressed");
      // Changes to the compressed block: a delete, a re-insert and an update of a string.
      run(*connection, "DELETE FROM t WHERE i = 4321");
      // The same values fill gave this row: 4321 is no multiple of 3, 4321 % 4 is 1 and 4321 % 50
      // is 21. The expected counts therefore still hold, while a delete kept without its insert
      // would show in sum(i) and in the lookup of 4321.
      run(*connection, "INSERT INTO t VALUES (4321, false, 1, 'v21')");
      run(*connection, "UPDATE t SET s = 'w' || s WHERE i = 7");
      EXPECT_EQ(single(*connection, "SELECT s FROM t WHERE i = 7"), "wv7");
      // Puts the original string back, so that the table has its first contents again when the
      // server is killed.
      run(*connection, "UPDATE t SET s = 'v7' WHERE i = 7");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   expectCounts(*connection, smallTableCounts, "after kill -9");
}

// No clean stop comes before the kill here, so the blocks are not compressed by a shutdown as in
// the test above. The range 131000 to 131199 crosses 131072, the size of a block. The rows with
// v49 are 49, 99, ... 299999, 6000 of them with a mean of 150024, which sums to 900144000. The
// maximum is v9 because strings compare as text, where v9 sorts after v49.
TEST(CompressedTables, AFullBlockCommittedIsCompressedAndChangesToItSurviveKill) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   // Two full blocks of 131072 rows and part of a third.
   const std::vector<Count> counts = {
      {"SELECT count(*) FROM t", "300000"},
      {"SELECT count(*) FROM t WHERE d = 2", "75000"},
      {"SELECT count(*) FROM t WHERE b", "100000"},
      {"SELECT count(*) FROM t WHERE i BETWEEN 131000 AND 131199", "200"},
      {"SELECT sum(i) FROM t WHERE s = 'v49'", "900144000"},
      {"SELECT max(s) FROM t WHERE i < 262144", "v9"},
   };
   {
      auto connection = database.connect();
      run(*connection, createTable);
      run(*connection, fill(0, 299999));
      expectCounts(*connection, counts, "after the insert");
      // The block sees its own delete at once, and the rollback must bring the row back, or the
      // counts checked below would be one short.
      run(*connection, "BEGIN");
      run(*connection, "DELETE FROM t WHERE i = 5");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "299999");
      run(*connection, "ROLLBACK");
      // Writes a row with the value it already has: the row is changed, but no expected count
      // moves.
      run(*connection, "UPDATE t SET d = d WHERE i = 200000");
      expectCounts(*connection, counts, "after changes");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   expectCounts(*connection, counts, "after kill -9");
   // The recovered table must take new changes too: rows 0 to 9 go, which leaves 299990.
   run(*connection, "DELETE FROM t WHERE i < 10");
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "299990");
}

TEST(CompressedTables, ColumnsAddedAndDroppedOnACompressedTableKeepItsRows) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      run(*connection, createTable);
      run(*connection, fill(0, 9999));
      // Removes the ten rows 1, 1001, ... 9001 before the shutdown stores the block. All ten have
      // d = 1 and s = 'v1', so the 2500 rows with d = 2 stay whole and the 200 rows with v1 become
      // 190.
      run(*connection, "DELETE FROM t WHERE i % 1000 = 1");
   }
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   // Rows stored before the column existed must read as the default 5.
   run(*connection, "ALTER TABLE t ADD COLUMN x int DEFAULT 5");
   // b lies between i and d, so the later checks on d and s also show that the columns behind the
   // dropped one are still found.
   run(*connection, "ALTER TABLE t DROP COLUMN b");
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM t"), "9990");
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM t WHERE x = 5 AND d = 2"), "2500");
   EXPECT_EQ(single(*connection, "SELECT s FROM t WHERE i = 4321"), "v21");
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM t WHERE s = 'v1'"), "190");
}

// Every column type read back from compressed blocks gives the rows it gave from memory: signed
// zeros, NaN and infinities, NULLs, wide numerics, long strings, dates and times.
TEST(CompressedTables, ValuesOfEveryKindReadBackUnchangedFromCompressedBlocks) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   // The order by the unique k makes the two results comparable row by row.
   const std::string query = "SELECT * FROM v ORDER BY k";
   std::vector<norda::tpch::QueryResult::Row> before;
   {
      auto connection = database.connect();
      run(*connection, "CREATE TABLE v (k int, a smallint, b bigint, f double precision, n numeric(12, 2), w numeric(18, 3), "
                       "t text, d date, ts timestamp, flag boolean)");
      // The moduli differ, so NULLs of b (every fifth row) and of t (every fourth) fall on
      // different rows and meet on every twentieth. The special doubles come round every six rows:
      // negative zero, zero, NaN and negative infinity, then two ordinary fractions.
      run(*connection, "INSERT INTO v SELECT k, (k % 7 - 3)::smallint, CASE WHEN k % 5 = 0 THEN NULL ELSE k::bigint * 1000003 END, "
                       "CASE k % 6 WHEN 0 THEN '-0'::float8 WHEN 1 THEN '0'::float8 WHEN 2 THEN 'NaN'::float8 WHEN 3 THEN '-Infinity'::float8 "
                       "ELSE k / 7.0::float8 END, "
                       "k * 1.25, k * 123456789012.345, CASE WHEN k % 4 = 0 THEN NULL ELSE repeat('x', k % 40) || k END, "
                       "DATE '2020-01-01' + k % 400, TIMESTAMP '2001-02-03 04:05:06' + k * INTERVAL '1 minute', k % 3 = 1 "
                       "FROM generate_series(1, 3000) AS g(k)");
      before = rowsOf(*connection, query);
      // Stops the test if the first read is short, as the later comparisons take it as their
      // reference.
      ASSERT_EQ(before.size(), 3000u);
   }
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      EXPECT_EQ(rowsOf(*connection, query), before);
      // Negative zero equals zero, so two rows in each six match: 1000 of 3000.
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM v WHERE f = 0"), "1000");
      // b passes for k above 1000 unless it is NULL, which is 2000 - 400 = 1600 rows. The NULL
      // strings add 250 rows up to 1000 and the 100 multiples of 20 above it, whose b is NULL:
      // 1950 in all.
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM v WHERE b > 1000003000 OR t IS NULL"), "1950");
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   EXPECT_EQ(rowsOf(*connection, query), before);
}

// Date ranges that a compressed block's minimum and maximum decide for every row, for none or for some, on a column of
// one date per row and on one with NULLs, count what they counted from memory.
TEST(CompressedTables, DateRangesCountAsFromMemoryWhetherEveryRowNoneOrSomePass) {
   // d runs from 2000-01-01 (k = 0) to 2027-05-18 (k = 9999), so the first five ranges take in all
   // rows or none, and 2000-04-10 to 2000-07-18 is k = 100 to 199. e is NULL on the 1429 multiples
   // of 7, which leaves 8571. A range that covers every value of e must still not count its NULL
   // rows.
   const std::vector<Count> counts = {
      {"SELECT count(*) FROM dt WHERE d >= DATE '2000-01-01'", "10000"},
      {"SELECT count(*) FROM dt WHERE d <= DATE '2027-05-18'", "10000"},
      {"SELECT count(*) FROM dt WHERE d BETWEEN DATE '1999-01-01' AND DATE '2030-01-01'", "10000"},
      {"SELECT count(*) FROM dt WHERE d < DATE '2000-01-01'", "0"},
      {"SELECT count(*) FROM dt WHERE d > DATE '2027-05-18'", "0"},
      {"SELECT count(*) FROM dt WHERE d BETWEEN DATE '2000-04-10' AND DATE '2000-07-18'", "100"},
      {"SELECT count(*) FROM dt WHERE e >= DATE '2000-01-01'", "8571"},
      {"SELECT count(*) FROM dt WHERE e BETWEEN DATE '1999-01-01' AND DATE '2030-01-01' AND k < 5000", "4285"},
      {"SELECT count(e) FROM dt WHERE d >= DATE '2000-01-01'", "8571"},
      {"SELECT max(d) FROM dt WHERE d <= DATE '2030-01-01'", "2027-05-18"},
   };
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      run(*connection, "CREATE TABLE dt (k int, d date, e date)");
      run(*connection, "INSERT INTO dt SELECT k, DATE '2000-01-01' + k, CASE WHEN k % 7 = 0 THEN NULL ELSE DATE '2000-01-01' + k END "
                       "FROM generate_series(0, 9999) AS g(k)");
      expectCounts(*connection, counts, "before compression");
   }
   // The clean shutdown stores the table's only block compressed.
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   expectCounts(*connection, counts, "read compressed");
}

TEST(CompressedTables, RowsInsertedInATransactionAreCountedBeforeItsCommit) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      run(*connection, createTable);
      run(*connection, fill(0, 9999));
      run(*connection, "CREATE TABLE t2 (i int, b boolean, d int, s text)");
      run(*connection, "BEGIN");
      run(*connection, "INSERT INTO t2 SELECT * FROM t");
      // The transaction must find its own rows before they are committed.
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t2"), "10000");
      // A single row after the bulk insert, in the same transaction, so that one commit covers
      // both kinds of insert.
      run(*connection, "INSERT INTO t2 VALUES (-1, false, 0, 'x')");
      run(*connection, "COMMIT");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM t2"), "10001");
   }
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM t2"), "10001");
   // The row with i = -1 has s = 'x', so it adds one to the 200 rows with v3.
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM t2 WHERE i < 0 OR s = 'v3'"), "201");
}

}
}
