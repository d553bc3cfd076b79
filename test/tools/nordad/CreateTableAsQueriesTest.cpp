// CREATE TABLE AS and SELECT INTO over psql on nordad against PostgreSQL 15: the tables they make
// (column names from the list and the query, nullable columns, text columns of untyped NULLs, rows of
// joins, groups and set operations; literals read in the session's zone), their refusals with their states, IF NOT EXISTS, a failed fill that leaves no table,
// the refusal inside a transaction block, and the tables surviving a restart and a kill -9.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer NOT NULL, b integer, s text)",
   "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, NULL, 'z'), (4, 40, NULL)",
   "CREATE TABLE u (a integer, c integer)",
   "INSERT INTO u VALUES (1, 100), (2, 200), (5, 500)",
};

const std::vector<std::string> selectIntoSettings = {"--enable-select-into=true"};

class CreateTableAsQueries : public PsqlServerPairSuite<CreateTableAsQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(selectIntoSettings, schema); }
};

TEST_F(CreateTableAsQueries, TablesHoldTheRowsOfTheirQueries) {
   servers->expectSameAnswers({
      {"CREATE TABLE s AS SELECT a FROM t"},
      {"SELECT a FROM s ORDER BY a"},
      // An existing table is kept as it is and gets no rows.
      {"CREATE TABLE IF NOT EXISTS s AS SELECT a FROM t"},
      {"SELECT count(*) FROM s"},
      // The list names the first columns; the others keep the query's names.
      {"CREATE TABLE c (x, y) AS SELECT a, b, s FROM t WHERE a > 1"},
      {"SELECT x, y, s FROM c ORDER BY x"},
      {"CREATE TABLE g AS SELECT a % 2 AS p, count(*) AS n, sum(b) AS total FROM t GROUP BY a % 2"},
      {"SELECT p, n, total FROM g ORDER BY p"},
      {"CREATE TABLE j AS SELECT t.a, t.s, u.c FROM t JOIN u ON t.a = u.a"},
      {"SELECT a, s, c FROM j ORDER BY a"},
      {"CREATE TABLE un AS SELECT a FROM t UNION ALL SELECT a FROM u"},
      {"SELECT a, count(*) FROM un GROUP BY a ORDER BY a"},
      {"CREATE TABLE k AS SELECT 'x' AS lit, s || '!' AS m, b * 2 AS d FROM t"},
      {"SELECT lit || m, d FROM k ORDER BY d"},
      {"CREATE TABLE e AS SELECT a FROM t WHERE a > 100"},
      {"SELECT count(*) FROM e"},
      // NOT NULL of the query's column does not carry over.
      {"CREATE TABLE n AS SELECT a FROM t WITH NO DATA"},
      {"SELECT count(*) FROM n"},
      {"INSERT INTO n VALUES (NULL)", "SELECT count(*), count(a) FROM n"},
      {"CREATE TABLE q AS SELECT * FROM (VALUES (1, 'one'), (2, 'two')) AS v (num, word)"},
      {"SELECT num, word FROM q ORDER BY num"},
      {"CREATE TEMP TABLE tt AS SELECT a, b FROM t WHERE b IS NOT NULL", "SELECT a, b FROM tt ORDER BY a"},
   });
}

// A NULL of the select list has no type of its own; its column is text, filled with the NULLs.
TEST_F(CreateTableAsQueries, AnUntypedNullMakesATextColumn) {
   servers->expectSameAnswers({
      {"CREATE TABLE nu AS SELECT NULL AS z"},
      {"CREATE TABLE nm AS SELECT a, NULL AS z, s FROM t WHERE a < 3"},
      {"CREATE TABLE nl (p, q) AS SELECT NULL, NULL FROM t"},
      {"SELECT attname, atttypid::regtype FROM pg_attribute WHERE attrelid = 'nm'::regclass AND attnum > 0 ORDER BY attnum"},
      {"SELECT count(*), count(z) FROM nu"},
      {"SELECT a, z IS NULL, s FROM nm ORDER BY a"},
      {"INSERT INTO nm VALUES (9, 'text now', 'w')", "SELECT a, z, s FROM nm ORDER BY a"},
      {"SELECT count(*), count(p), count(q) FROM nl"},
      {"INSERT INTO nl VALUES ('x', 'y')", "SELECT p || q FROM nl WHERE p IS NOT NULL"},
      // The NULL comes from below the select list.
      {"CREATE TABLE nsub AS SELECT z, a FROM (SELECT NULL AS z, a FROM t) AS q"},
      {"CREATE TABLE nsort AS SELECT NULL AS z, a FROM t ORDER BY a"},
      {"CREATE TABLE ndist AS SELECT DISTINCT NULL AS z"},
      {"CREATE TABLE nwith AS WITH c AS (SELECT NULL AS z) SELECT * FROM c"},
      {"SELECT attname, atttypid::regtype FROM pg_attribute WHERE attrelid = 'nsub'::regclass AND attnum > 0 ORDER BY attnum"},
      {"SELECT count(*), count(z), sum(a) FROM nsub"},
      {"SELECT a, z FROM nsort ORDER BY a"},
      {"SELECT count(*), count(z) FROM ndist"},
      {"INSERT INTO nwith VALUES ('w')", "SELECT z FROM nwith ORDER BY z"},
   });
}

TEST_F(CreateTableAsQueries, RefusalsAnswerAsPostgres) {
   servers->expectSameAnswers({
      {"CREATE TABLE t AS SELECT 1 AS a"},
      {"CREATE TABLE r1 (x, y, z) AS SELECT a, b FROM t"},
      {"CREATE TABLE r2 AS SELECT 1 AS a, 2 AS a"},
      {"CREATE TABLE r3 (x, x) AS SELECT 1, 2"},
      {"CREATE TABLE r4 AS SELECT a AS ctid FROM t"},
      {"CREATE TABLE r5 (xmin) AS SELECT 1"},
      {"CREATE TABLE r6 AS SELECT * FROM nosuch"},
      {"CREATE TABLE r8 (a) AS SELECT 1 ON COMMIT DROP"},
      {"SELECT count(*) FROM r1"},
   });
}

TEST_F(CreateTableAsQueries, AFailedFillLeavesNoTable) {
   servers->expectSameAnswers({
      {"CREATE TABLE f AS SELECT 1 / (a - 2) AS x FROM t"},
      {"SELECT count(*) FROM f"},
      {"CREATE TABLE f (a integer)"},
      {"SELECT count(*) FROM f"},
   });
}

TEST_F(CreateTableAsQueries, SelectIntoCreatesTablesWhenEnabled) {
   servers->expectSameAnswers({
      {"SELECT a, b * 2 AS d INTO si FROM t WHERE a < 3"},
      {"SELECT a, d FROM si ORDER BY a"},
      {"SELECT a, s INTO TABLE st FROM t ORDER BY a LIMIT 2"},
      {"SELECT a, s FROM st ORDER BY a"},
      {"SELECT count(*) AS n INTO TEMP stt FROM u", "SELECT n FROM stt"},
      {"SELECT 1 AS a INTO t"},
   });
}

// Literals whose value depends on the session's zone fold while the statement compiles: the zone must be
// the session's there too, on and across the changes of daylight-saving time.
TEST_F(CreateTableAsQueries, LiteralsReadInTheSessionsZone) {
   servers->expectSameAnswers({
      {"SET TimeZone = 'America/New_York'",
         "CREATE TABLE z AS SELECT timestamptz '2024-03-10 02:30' AS skipped, timestamptz '2024-11-03 01:30' AS repeated, "
         "date '2024-03-10'::timestamptz AS midnight, timestamptz '2024-03-10 23:30'::date AS day, "
         "timestamp '2024-11-03 01:30' = timestamptz '2024-11-03 06:30Z' AS same"},
      {"SET TimeZone = 'UTC'", "SELECT * FROM z"},
      {"SET TimeZone = 'Europe/Berlin'", "SELECT timestamptz '2024-03-31 02:30' AS t INTO zi", "SELECT t FROM zi"},
   });
}

TEST(CreateTableAsGates, ADefaultServerRefusesSelectIntoAndABlockTakesCreateTableAsBack) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   EXPECT_EQ(answerOf(connection, {"CREATE TABLE t (a integer)", "INSERT INTO t VALUES (1), (2)"}), "");
   EXPECT_EQ(answerOf(connection, {"SELECT a INTO s FROM t"}), "ERROR 0A000");
   // Inside a block the table is the block's: its ROLLBACK takes it back, a session that ends leaves nothing.
   EXPECT_EQ(answerOf(connection, {"BEGIN", "CREATE TABLE s AS SELECT a FROM t", "SELECT sum(a) FROM s", "ROLLBACK"}), "3\n");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM s"}), "ERROR 42P01");
   EXPECT_EQ(answerOf(connection, {"BEGIN", "CREATE TABLE s AS SELECT a FROM t"}), "");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM s"}), "ERROR 42P01");
   EXPECT_EQ(answerOf(connection, {"CREATE TABLE s AS SELECT a FROM t", "SELECT sum(a) FROM s"}), "3\n");
}

TEST(CreateTableAsDurability, TablesSurviveARestartAndAKill) {
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, {});
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), schema), "");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE kept (x, y) AS SELECT a, s FROM t WHERE a < 3"}), "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, {});
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT x, y FROM kept ORDER BY x"}), "1|x\n2|y\n") << second.output();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"CREATE TABLE more AS SELECT x * 10 AS z FROM kept"}), "");
   }
   ServedNordad third(directory.path, {});
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT z FROM more ORDER BY z"}), "10\n20\n") << third.output();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT count(*) FROM kept"}), "2\n");
}

}
}
