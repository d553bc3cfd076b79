// ALTER ... RENAME over psql on nordad against PostgreSQL 15: tables, columns, schemas, sequences and functions
// renamed and read by their new names, with the clashes and reserved names refused as PostgreSQL
// refuses them; the forms and objects that are not renamed; renames under views refused; renames
// surviving a restart and a kill -9.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// Drives rename statements through psql in three independent tests, each judging the text that
// comes back. The first sends one statement list to a pair of servers and needs equal answers, so
// it spells out no expected output. The second runs a table of statements against nordad alone,
// with the expected SQLSTATE or rows written beside each. The third opens one data directory with
// three servers in turn. In all of them the statements share state and run in order: a later one
// relies on the names an earlier one left behind.
const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer, b integer)",
   "INSERT INTO t VALUES (1, 10), (2, 20)",
   "CREATE TABLE u (c integer)",
};

// The sequences, views, hash index, columndynamic layout and functions used below are behind these
// options. The durability test passes none, as it renames only tables, columns and schemas.
const std::vector<std::string> renameSettings = {"--allow-experimental", "--experimental-sequences=true",
   "--experimental-view-creation=true", "--experimental-persisted-view-creation=true", "--experimental-index-creation=true",
   "--experimental-storage-options=true", "--experimental-layout-columndynamic=true", "--experimental-udf-creation=true",
   "--experimental-persisted-udf-creation=true"};

class RenameQueries : public PsqlServerPairSuite<RenameQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(renameSettings, schema); }
};

TEST_F(RenameQueries, RenamedObjectsAnswerByTheirNewNames) {
   // The refused renames matter as much as the accepted ones, because the next statements use the
   // name that should have stayed. Table u exists only to be clashed with, by t2 and later by
   // sequence sq2, since tables and sequences share one namespace. After a becomes x and b becomes
   // y, x + y gives 11 and 22, and the insert listing (y, x) must store x = 3, y = 30.
   servers->expectSameAnswers({
      {"ALTER TABLE t RENAME TO t2"},
      {"SELECT a, b FROM t2 ORDER BY a"},
      {"SELECT count(*) FROM t"},
      {"ALTER TABLE t2 RENAME TO u"},
      {"ALTER TABLE IF EXISTS nosuch RENAME TO v"},
      {"ALTER TABLE t2 RENAME COLUMN a TO x"},
      {"SELECT x, b FROM t2 ORDER BY x"},
      {"ALTER TABLE t2 RENAME COLUMN x TO b"},
      {"ALTER TABLE t2 RENAME COLUMN b TO ctid"},
      {"ALTER TABLE t2 RENAME b TO y"},
      {"SELECT x + y FROM t2 ORDER BY 1"},
      {"INSERT INTO t2 (y, x) VALUES (30, 3)"},
      {"SELECT x, y FROM t2 ORDER BY x"},
      {"CREATE SCHEMA rs"},
      {"CREATE TABLE rs.k (a integer)"},
      {"ALTER SCHEMA rs RENAME TO rs2"},
      {"SELECT count(*) FROM rs2.k"},
      {"SELECT count(*) FROM rs.k"},
      {"ALTER SCHEMA rs2 RENAME TO pg_x"},
      {"ALTER SCHEMA rs2 RENAME TO public"},
      {"CREATE SEQUENCE sq"},
      {"ALTER SEQUENCE sq RENAME TO sq2"},
      {"ALTER SEQUENCE IF EXISTS sq RENAME TO sq3"},
      {"ALTER SEQUENCE sq2 RENAME TO u"},
      {"DROP SEQUENCE sq2"},
      {"ALTER TABLE t2 RENAME TO t"},
      // A function is named with its argument types.
      {"CREATE FUNCTION twice(x integer) RETURNS integer AS 'SELECT x * 2' LANGUAGE sql"},
      {"ALTER FUNCTION twice(integer) RENAME TO doubled"},
      {"SELECT doubled(21)"},
      {"SELECT twice(21)"},
      {"ALTER FUNCTION public.doubled(integer) RENAME TO twice"},
      {"SELECT twice(4)"},
      {"DROP FUNCTION twice(integer)"},
   });
}

TEST(RenameStatements, WhatIsNotRenamedIsRefusedWithItsState) {
   ServedNordad nordad(renameSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   // The index is on h, not t, so the view v is what blocks the renames of t below. The check is
   // an ASSERT because the cases mean nothing without these objects.
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE t (a integer, b integer)", "CREATE TABLE h (a integer) WITH (layout = 'columndynamic')",
                                   "CREATE INDEX hi ON h USING hash (a)", "CREATE VIEW v AS SELECT a FROM t", "CREATE SEQUENCE q"}),
      "");
   struct Case {
      const char* statement;
      // Empty for a statement that succeeds and returns no rows, otherwise the rows or "ERROR"
      // with the SQLSTATE.
      const char* answer;
   };
   // Order matters: renaming column b is refused while the view exists, although v reads only a,
   // and the same statement passes once the view, by then called w, is dropped. IF EXISTS forgives
   // a missing name, as for hi after it became hj, but not an object of another kind, as for the
   // view v named as a table.
   const Case cases[] = {
      {"ALTER TYPE x RENAME TO y", "ERROR 0A000"},
      {"ALTER DATABASE d RENAME TO e", "ERROR 0A000"},
      {"ALTER TABLE t RENAME CONSTRAINT k TO l", "ERROR 0A000"},
      {"ALTER TABLE nosuch RENAME TO x", "ERROR 42601"},
      {"ALTER TABLE v RENAME TO x", "ERROR 42601"},
      {"ALTER TABLE IF EXISTS v RENAME TO x", "ERROR 42601"},
      {"ALTER VIEW t RENAME TO x", "ERROR 42601"},
      {"ALTER SEQUENCE t RENAME TO x", "ERROR 42601"},
      {"ALTER INDEX t RENAME TO x", "ERROR 42601"},
      {"ALTER TABLE t RENAME COLUMN nosuch TO x", "ERROR 42601"},
      {"ALTER TABLE t RENAME COLUMN IF EXISTS nosuch TO x", "ERROR 42601"},
      {"ALTER SCHEMA nosuch RENAME TO x", "ERROR 42601"},
      {"ALTER SCHEMA pg_catalog RENAME TO x", "ERROR 42939"},
      // A view keeps its query as text: what it reads keeps its name.
      {"ALTER TABLE t RENAME TO t2", "ERROR 2BP01"},
      {"ALTER TABLE t RENAME COLUMN a TO c", "ERROR 2BP01"},
      {"ALTER TABLE t RENAME COLUMN b TO c", "ERROR 2BP01"},
      {"ALTER VIEW v RENAME TO w", ""},
      {"SELECT count(*) FROM w", "0\n"},
      {"ALTER INDEX hi RENAME TO hj", ""},
      {"ALTER INDEX hi RENAME TO hk", "ERROR 42601"},
      {"ALTER INDEX IF EXISTS hi RENAME TO hk", ""},
      {"DROP INDEX hj", ""},
      {"ALTER SEQUENCE q RENAME TO r", ""},
      {"DROP SEQUENCE r", ""},
      {"DROP VIEW w", ""},
      {"ALTER TABLE t RENAME COLUMN b TO c", ""},
      {"SELECT c FROM t", ""},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, {c.statement}), c.answer) << c.statement;
}

TEST(RenameDurability, RenamesSurviveARestartAndAKill) {
   // Declared before the servers so that it is destroyed after them.
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, {});
      ASSERT_TRUE(first.ready()) << first.failure();
      // The renames build on each other: s.t becomes s.k, its column a becomes b, and the schema
      // move makes it z.k.
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE SCHEMA s", "CREATE TABLE s.t (a integer)", "INSERT INTO s.t VALUES (7)",
                                                   "ALTER TABLE s.t RENAME TO k", "ALTER TABLE s.k RENAME COLUMN a TO b",
                                                   "ALTER SCHEMA s RENAME TO z"}),
         "");
      // No clean stop comes first, so the next server has to recover the renames by itself.
      first.kill();
   }
   {
      ServedNordad second(directory.path, {});
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT b FROM z.k"}), "7\n") << second.output();
      // Renames again on top of the recovered names; the third server must then find the row 7
      // under c.
      EXPECT_EQ(answerOf(second.connectionInfo(), {"ALTER TABLE z.k RENAME COLUMN b TO c"}), "");
   }
   ServedNordad third(directory.path, {});
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT c FROM z.k"}), "7\n") << third.output();
}

}
}
