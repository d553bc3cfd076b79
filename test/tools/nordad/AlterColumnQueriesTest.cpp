// ALTER TABLE ... ALTER COLUMN SET/DROP DEFAULT and SET/DROP NOT NULL over psql on nordad against PostgreSQL 15:
// the rows inserted afterwards, also by statements prepared before, the catalog's read-backs, the refusals
// and their messages; inside a block, also on a committed table, which a ROLLBACK gives back; the change
// survives a kill -9 and a clean restart.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// A checked primary key needs index creation.
const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true"};

// Row 1 holds the NULL in b that makes SET NOT NULL on b fail until the row is deleted; row 2
// satisfies every constraint the tests add. The primary key on a is what makes DROP NOT NULL on a
// a refusal.
const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer PRIMARY KEY, b integer, c text NOT NULL)",
   "INSERT INTO t VALUES (1, NULL, 'x'), (2, 5, 'y')",
};

const std::string rows = "SELECT a, b, c FROM t ORDER BY a";
// The default is read in a scalar subquery, so a column without one still gives a line, with an
// empty middle field: a reads back as "a||t". attnum > 0 leaves out the system columns.
const std::string columns =
   "SELECT a.attname, (SELECT pg_get_expr(d.adbin, d.adrelid) FROM pg_attrdef d WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum), "
   "a.attnotnull FROM pg_attribute a WHERE a.attrelid = (SELECT oid FROM pg_class WHERE relname = 't') AND a.attnum > 0 ORDER BY a.attnum";
// atthasdef is a flag stored apart from the pg_attrdef entry that the query above reads, so a
// default set or dropped has to show in both places.
const std::string attributes =
   "SELECT attname, attnotnull, atthasdef FROM pg_attribute WHERE attrelid = (SELECT oid FROM pg_class WHERE relname = 't') AND attnum > 0 ORDER BY attnum";

TEST(AlterColumnQueries, ChangesReadBackAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   // The groups build on each other, so their order matters. The inserts give b the values 7 (a =
   // 3), 8 (a = 4) and, once the default is dropped, NULL (a = 5). Rows 1 and 5 therefore block
   // SET NOT NULL until the DELETE removes them. The last group pairs a valid action with a
   // refused one in a single statement.
   servers.expectSameAnswers({
      {"ALTER TABLE t ALTER COLUMN b SET DEFAULT 7", "INSERT INTO t (a, c) VALUES (3, 'z')", rows, columns, attributes},
      {"ALTER TABLE t ALTER b SET DEFAULT 8, ALTER c SET DEFAULT 'q'", "INSERT INTO t (a) VALUES (4)", rows},
      {"ALTER TABLE t ALTER COLUMN b DROP DEFAULT, ALTER COLUMN c DROP DEFAULT", "INSERT INTO t (a, c) VALUES (5, 'w')", rows,
         columns, attributes},
      // Existing rows hold a NULL: refused, and nothing changes.
      {"ALTER TABLE t ALTER COLUMN b SET NOT NULL"},
      {columns},
      {"DELETE FROM t WHERE b IS NULL", "ALTER TABLE t ALTER COLUMN b SET NOT NULL", rows, columns, attributes},
      {"INSERT INTO t (a, b, c) VALUES (6, NULL, 'v')"},
      {"ALTER TABLE t ALTER COLUMN c DROP NOT NULL", "INSERT INTO t (a, b) VALUES (7, 1)", rows, columns, attributes},
      // Setting what already holds changes nothing.
      {"ALTER TABLE t ALTER COLUMN c DROP NOT NULL, ALTER b SET NOT NULL", rows, attributes},
      {"ALTER TABLE t ALTER COLUMN a DROP NOT NULL"},
      {"ALTER TABLE t ALTER COLUMN nosuch SET DEFAULT 1"},
      // A default of a type the column does not take.
      {"ALTER TABLE t ALTER COLUMN b SET DEFAULT now()"},
      {"ALTER TABLE nosuch ALTER COLUMN b SET DEFAULT 1"},
      {"ALTER TABLE t ALTER COLUMN b SET DEFAULT 1, ALTER COLUMN a DROP NOT NULL", columns},
   });
}

TEST(AlterColumnQueries, RefusalsNameTheColumnAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   // Each statement fails for its own reason: the NULL in row 1, the primary key on a, a column
   // that does not exist. None of them changes t, so they can run in any order.
   const std::vector<std::string> refused = {
      "ALTER TABLE t ALTER COLUMN b SET NOT NULL",
      "ALTER TABLE t ALTER COLUMN a DROP NOT NULL",
      "ALTER TABLE t ALTER COLUMN nosuch DROP DEFAULT",
   };
   // The two servers' error lines are compared with each other, so the expected wording is not
   // spelled out here.
   for (const std::string& statement : refused)
      EXPECT_EQ(errorLinesOf(servers.nordadServer().connectionInfo(), {statement}),
         errorLinesOf(servers.postgresServer().connectionInfo(), {statement}))
         << statement;
   // PostgreSQL leaves the rows there NULL when a column the statement adds takes a default after it: refused.
   EXPECT_EQ(answerOf(servers.nordadServer().connectionInfo(), {"ALTER TABLE t ADD COLUMN d integer, ALTER COLUMN d SET DEFAULT 4"}),
      "ERROR 0A000");
}

TEST(AlterColumnQueries, PreparedInsertsSeeTheChangeAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   // PREPARE and EXECUTE share a group because a prepared statement lives only as long as its
   // session. fill names no b, so its rows show the default in force at each execution: NULL for
   // 10, 9 for 11, NULL again for 12. blank is prepared while c still refuses NULL and runs once
   // it accepts it; gap goes the other way, and the DELETE before it clears the NULLs that would
   // stop SET NOT NULL.
   servers.expectSameAnswers({
      {"PREPARE fill (integer) AS INSERT INTO t (a, c) VALUES ($1, 'p')", "EXECUTE fill(10)",
         "ALTER TABLE t ALTER COLUMN b SET DEFAULT 9", "EXECUTE fill(11)", "ALTER TABLE t ALTER COLUMN b DROP DEFAULT",
         "EXECUTE fill(12)", rows},
      {"PREPARE blank (integer) AS INSERT INTO t (a, b, c) VALUES ($1, 1, NULL)", "ALTER TABLE t ALTER COLUMN c DROP NOT NULL",
         "EXECUTE blank(20)", rows},
      {"PREPARE gap (integer) AS INSERT INTO t (a, b, c) VALUES ($1, NULL, 'g')", "DELETE FROM t WHERE b IS NULL",
         "ALTER TABLE t ALTER COLUMN b SET NOT NULL", "EXECUTE gap(30)"},
      {rows},
   });
}

TEST(AlterColumnQueries, InsideABlockAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   // The insert of row 4 after the first rollback on t checks that NOT NULL on c is enforced
   // again, not merely listed in the catalog. In the last block the third of three changes to the
   // default counts, so row 5 gets b = 5.
   servers.expectSameAnswers({
      {"BEGIN", "CREATE TABLE u (a integer, b text)", "ALTER TABLE u ALTER COLUMN a SET DEFAULT 3, ALTER COLUMN a SET NOT NULL",
         "INSERT INTO u (b) VALUES ('k')", "COMMIT", "SELECT a, b FROM u"},
      {"BEGIN", "CREATE TABLE v (a integer NOT NULL)", "ALTER TABLE v ALTER COLUMN a DROP NOT NULL", "ROLLBACK",
         "SELECT count(*) FROM pg_class WHERE relname = 'v'"},
      // A committed table: ROLLBACK gives its columns back as they were, COMMIT keeps the change.
      {"BEGIN", "ALTER TABLE t ALTER COLUMN b SET DEFAULT 1, ALTER COLUMN c DROP NOT NULL", "INSERT INTO t (a) VALUES (3)", rows,
         columns, "ROLLBACK", rows, columns},
      {"INSERT INTO t (a, b, c) VALUES (4, 2, NULL)"},
      {"BEGIN", "ALTER TABLE t ALTER COLUMN c DROP NOT NULL", "ALTER TABLE t ALTER COLUMN c SET NOT NULL, ALTER COLUMN b SET DEFAULT 2",
         columns, "ROLLBACK", columns},
      {"BEGIN", "ALTER TABLE t ALTER COLUMN b SET NOT NULL"},
      {"BEGIN", "ALTER TABLE t ALTER COLUMN b SET DEFAULT 6", "ALTER TABLE t ALTER COLUMN b DROP DEFAULT", "ALTER TABLE t ALTER COLUMN b SET DEFAULT 5",
         "COMMIT", "INSERT INTO t (a, c) VALUES (5, 'p')", rows, columns},
   });
}

// A function's compiled code assumes the nullability of the columns it reads: a change of it is refused while
// one depends on the table, a change of a default is not.
TEST(AlterColumnQueries, FunctionsReadingTheTableKeepItsNullability) {
   // nordascript functions have no PostgreSQL counterpart, so this test runs nordad alone and
   // spells out its answers.
   ServedNordad nordad({"--allow-experimental", "--experimental-index-creation=true", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string& connection = nordad.connectionInfo();
   EXPECT_EQ(answerOf(connection, schema), "");
   // blanks() adds up a over the rows whose c is NULL, which gives 0 as long as c is NOT NULL.
   EXPECT_EQ(answerOf(connection, {"CREATE FUNCTION blanks() RETURNS integer AS $$ var n int = 0; select a from t where c is null "
                                   "{ n = n + a; } return n; $$ LANGUAGE nordascript"}),
      "");
   // 2BP01 is the SQLSTATE for objects that still depend on the one being changed.
   EXPECT_EQ(answerOf(connection, {"ALTER TABLE t ALTER COLUMN c DROP NOT NULL"}), "ERROR 2BP01");
   EXPECT_EQ(answerOf(connection, {"ALTER TABLE t ALTER COLUMN b SET DEFAULT 4", "INSERT INTO t (a, c) VALUES (3, 'z')", "SELECT blanks()", rows}),
      "0\n1||x\n2|5|y\n3|4|z\n");
   // With the function gone the same ALTER passes, and row 4 can hold a NULL in c.
   EXPECT_EQ(answerOf(connection, {"DROP FUNCTION blanks", "ALTER TABLE t ALTER COLUMN c DROP NOT NULL", "INSERT INTO t VALUES (4, 1, NULL)",
                                   "SELECT a FROM t WHERE c IS NULL"}),
      "4\n");
}

TEST(AlterColumnDurability, TheChangeHoldsAfterAKillAndARestart) {
   // The DELETE has to precede the last change, since row 1 holds a NULL in b.
   const std::vector<std::string> changes = {
      "ALTER TABLE t ALTER COLUMN b SET DEFAULT 6",
      "ALTER TABLE t ALTER COLUMN c DROP NOT NULL",
      "DELETE FROM t WHERE a = 1",
      "ALTER TABLE t ALTER COLUMN b SET NOT NULL",
   };
   // The insert names only a, so it succeeds with 3|6| only if both the default of b and the
   // dropped NOT NULL of c were recovered.
   const std::vector<std::string> readBack = {"INSERT INTO t (a) VALUES (3)", rows, columns};
   const std::string expected = "2|5|y\n3|6|\na||t\nb|6|t\nc||f\n";
   // Declared before the servers, so it outlives them all; the inner scopes end each server before
   // the next one opens the same directory.
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, settings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), schema), "");
      EXPECT_EQ(answerOf(first.connectionInfo(), changes), "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, settings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), readBack), expected) << second.output();
      // The first insert stays although the second is refused: row 4 appears in the third server's
      // answer with b = 6 from the default, and row 5 does not.
      EXPECT_EQ(answerOf(second.connectionInfo(), {"INSERT INTO t (a, c) VALUES (4, 'n')", "INSERT INTO t (a, b) VALUES (5, NULL)"}),
         "ERROR 23502");
   }
   ServedNordad third(directory.path, settings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT a, b, c FROM t ORDER BY a", columns}), "2|5|y\n3|6|\n4|6|n\na||t\nb|6|t\nc||f\n")
      << third.output();
}

}
}
