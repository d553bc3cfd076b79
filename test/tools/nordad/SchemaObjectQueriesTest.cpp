// Schemas, sequences and indexes over psql on nordad against PostgreSQL 15: CREATE SCHEMA and tables in
// it by qualified name and along search_path, DROP SCHEMA with and without CASCADE, CREATE and DROP
// SEQUENCE with their name clashes; the refusals of what is not supported; CREATE INDEX behind its gate,
// kept up by inserts, dropped several at once; schemas, sequences and indexes surviving a restart and a kill -9.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer NOT NULL, b integer)",
   "INSERT INTO t VALUES (1, 10), (2, 20), (3, NULL)",
};

const std::vector<std::string> sequenceSettings = {"--allow-experimental", "--experimental-sequences=true"};
// Sequences, index creation, and the storage options that give a table the layout that keeps hash indexes.
const std::vector<std::string> indexSettings = {"--allow-experimental", "--experimental-sequences=true",
   "--experimental-index-creation=true", "--experimental-storage-options=true", "--experimental-layout-columndynamic=true"};

class SchemaObjectQueries : public PsqlServerPairSuite<SchemaObjectQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(sequenceSettings, schema); }
};

TEST_F(SchemaObjectQueries, SchemasHoldTablesFoundByQualifiedNameAndSearchPath) {
   servers->expectSameAnswers({
      {"CREATE SCHEMA sc"},
      {"CREATE SCHEMA sc"},
      {"CREATE SCHEMA IF NOT EXISTS sc"},
      {"CREATE TABLE sc.x (a integer)"},
      {"INSERT INTO sc.x VALUES (7), (8)"},
      {"SELECT a FROM sc.x ORDER BY a"},
      {"SELECT count(*) FROM x"},
      {"SET search_path = sc, public", "SELECT a FROM x ORDER BY a"},
      {"SET search_path = sc, public", "SELECT count(*) FROM t"},
      // A new table goes into the first schema of the path.
      {"SET search_path = sc, public", "CREATE TABLE y (b integer)"},
      {"SELECT count(*) FROM sc.y"},
      {"CREATE TABLE sc.t (c integer)"},
      {"SELECT count(*) FROM sc.t"},
      {"SELECT count(*) FROM public.t"},
      {"CREATE SCHEMA pg_x"},
      {"CREATE TABLE nosuch.z (a integer)"},
      {"DROP SCHEMA sc"},
      {"DROP SCHEMA sc CASCADE"},
      {"SELECT count(*) FROM sc.x"},
      {"CREATE SCHEMA sc"},
      {"DROP SCHEMA sc"},
      {"DROP SCHEMA IF EXISTS sc"},
      // CASCADE over names IF EXISTS found none of: nothing to drop, and the server goes on.
      {"DROP SCHEMA IF EXISTS sc CASCADE"},
      {"DROP SCHEMA IF EXISTS sc, nosuch CASCADE"},
      {"SELECT count(*) FROM t"},
   });
}

TEST_F(SchemaObjectQueries, SequencesTakeNamesAsTablesDo) {
   servers->expectSameAnswers({
      {"CREATE SEQUENCE sq"},
      {"CREATE SEQUENCE sq"},
      {"CREATE SEQUENCE IF NOT EXISTS sq"},
      {"CREATE TABLE sq (a integer)"},
      {"CREATE SEQUENCE t"},
      {"CREATE SCHEMA ss"},
      {"CREATE SEQUENCE ss.q"},
      {"DROP SCHEMA ss"},
      {"DROP SEQUENCE ss.q"},
      {"DROP SCHEMA ss"},
      {"DROP SEQUENCE sq"},
      {"DROP SEQUENCE IF EXISTS sq"},
      {"CREATE SEQUENCE sq"},
      {"DROP SEQUENCE sq"},
   });
}

TEST(SchemaObjectRefusals, WhatIsNotSupportedIsRefusedWithItsState) {
   ServedNordad nordad(sequenceSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, schema), "");
   struct Case {
      const char* statement;
      const char* answer;
   };
   const Case cases[] = {
      {"CREATE SCHEMA a AUTHORIZATION trusty", "ERROR 0A000"},
      {"CREATE SCHEMA b CREATE TABLE k (a integer)", "ERROR 0A000"},
      // A sequence does not count yet: options it could not honour are refused, not ignored.
      {"CREATE SEQUENCE s START 5", "ERROR 0A000"},
      {"CREATE SEQUENCE s", ""},
      {"ALTER SEQUENCE s RESTART", "ERROR 0A000"},
      {"ALTER SEQUENCE nosuch RESTART", "ERROR 42704"},
      {"ALTER SEQUENCE IF EXISTS nosuch RESTART", ""},
      {"ALTER SEQUENCE t RESTART", "ERROR 42704"},
      {"CREATE TEMP SEQUENCE public.s2", "ERROR 42P16"},
      {"CREATE SCHEMA nodb.s", "ERROR 3D000"},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, {c.statement}), c.answer) << c.statement;
   EXPECT_EQ(answerOf(connection, {"BEGIN", "CREATE SCHEMA inblock"}), "ERROR 25001");
   EXPECT_EQ(answerOf(connection, {"CREATE TABLE inblock.k (a integer)"}), "ERROR 3F000");
}

TEST(SchemaObjectGates, ADefaultServerRefusesSequencesAndIndexes) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, schema), "");
   EXPECT_EQ(answerOf(connection, {"CREATE SEQUENCE s"}), "ERROR 0A000");
   EXPECT_EQ(answerOf(connection, {"CREATE INDEX i ON t (a)"}), "ERROR 0A000");
   EXPECT_EQ(answerOf(connection, {"CREATE TABLE k (a integer PRIMARY KEY)"}), "ERROR 0A000");
   EXPECT_EQ(answerOf(connection, {"CREATE TABLE k (a integer ASSUMED PRIMARY KEY, b integer)"}), "");
   EXPECT_EQ(answerOf(connection, {"CREATE SCHEMA s", "CREATE TABLE s.k (a integer)", "SELECT count(*) FROM s.k"}), "0\n");
}

TEST(IndexStatements, IndexesAreKeptUpAndRefuseWhatTheyCannotBe) {
   ServedNordad nordad(indexSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE h (a integer NOT NULL, b integer) WITH (layout = 'columndynamic')",
                                   "INSERT INTO h VALUES (1, 10), (2, 20), (3, NULL)", "CREATE TABLE v (a integer)"}),
      "");
   struct Case {
      const char* statement;
      const char* answer;
   };
   const Case cases[] = {
      {"CREATE INDEX hi ON h USING hash (a, a)", ""},
      {"CREATE INDEX hi ON h USING hash (b)", "ERROR 42P07"},
      {"CREATE INDEX IF NOT EXISTS hi ON h USING hash (b)", ""},
      {"INSERT INTO h VALUES (4, 40)", ""},
      {"SELECT b FROM h WHERE a = 4", "40\n"},
      {"SELECT count(*) FROM h WHERE a > 1", "3\n"},
      {"CREATE INDEX hb ON h USING hash (b DESC NULLS FIRST)", ""},
      {"CREATE INDEX hc ON h USING hash (b)", "ERROR 42710"},
      {"SELECT a FROM h WHERE b IS NULL", "3\n"},
      {"CREATE UNIQUE INDEX u ON h (a)", "ERROR 0A000"},
      {"CREATE INDEX CONCURRENTLY c ON h (a)", "ERROR 0A000"},
      // Without a name the index is named after its table and columns.
      {"CREATE INDEX ON h (a)", ""},
      {"SELECT indexname FROM pg_indexes WHERE tablename = 'h' AND indexname LIKE 'h%idx'", "h_a_idx\n"},
      {"CREATE INDEX c ON h (a COLLATE \"C\")", "ERROR 0A000"},
      {"CREATE INDEX c ON h (a int4_ops)", "ERROR 0A000"},
      {"CREATE INDEX c ON nosuch (a)", "ERROR 42601"},
      {"CREATE INDEX c ON h USING hash (nosuch)", "ERROR 42703"},
      {"CREATE INDEX c ON h USING hash (a) WITH (indextype = 'hash')", "ERROR 42601"},
      {"CREATE INDEX c ON h USING gist (a)", "ERROR 42602"},
      // The default layout keeps index structures too.
      {"CREATE INDEX c ON v USING hash (a)", ""},
      {"INSERT INTO v VALUES (5), (NULL)", ""},
      {"SELECT count(*) FROM v WHERE a = 5", "1\n"},
      {"CREATE INDEX r ON v (a)", ""},
      {"INSERT INTO v VALUES (5)", ""},
      {"SELECT count(*) FROM v WHERE a = 5", "2\n"},
      {"DROP INDEX hb", ""},
      {"DROP INDEX hb", "ERROR 42704"},
      // Two indexes of one table in one statement: the first drop changes the table the second reaches.
      {"DROP INDEX c, r", ""},
      {"DROP INDEX r", "ERROR 42704"},
      {"DROP INDEX c", "ERROR 42704"},
      {"INSERT INTO v VALUES (5)", ""},
      {"SELECT count(*) FROM v WHERE a = 5", "3\n"},
      // A list with an index that cannot go drops none of them.
      {"CREATE TABLE p (a integer PRIMARY KEY, b integer)", ""},
      {"CREATE INDEX pz ON p (b)", ""},
      {"DROP INDEX pz, p_pkey", "ERROR 2BP01"},
      {"DROP INDEX pz, nosuch", "ERROR 42704"},
      {"DROP INDEX pz", ""},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, {c.statement}), c.answer) << c.statement;
}

TEST(SchemaObjectDurability, SchemasSequencesAndIndexesSurviveARestartAndAKill) {
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, indexSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE SCHEMA kept", "CREATE TABLE kept.h (a integer NOT NULL) WITH (layout = 'columndynamic')",
                      "INSERT INTO kept.h VALUES (1), (2)", "CREATE INDEX hi ON kept.h USING hash (a)", "CREATE SEQUENCE kept.q",
                      "CREATE TABLE kept.w (a integer, b integer)", "CREATE INDEX wa ON kept.w (a)", "CREATE INDEX wb ON kept.w (b)",
                      "DROP INDEX kept.wa, kept.wb", "CREATE TABLE kept.p (a integer PRIMARY KEY, b integer)",
                      "CREATE INDEX pz ON kept.p (b)"}),
         "");
      // Refused as a whole, the drop leaves no record for the replay to stumble over.
      EXPECT_EQ(answerOf(first.connectionInfo(), {"DROP INDEX kept.pz, kept.p_pkey"}), "ERROR 2BP01");
      first.kill();
   }
   {
      ServedNordad second(directory.path, indexSettings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"INSERT INTO kept.h VALUES (3)", "SELECT a FROM kept.h WHERE a = 3"}), "3\n")
         << second.output();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"CREATE SEQUENCE kept.q"}), "ERROR 42P07");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"CREATE INDEX hi ON kept.h USING hash (a)"}), "ERROR 42P07");
      // Replayed, the drop of both indexes leaves their names free as it did live.
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SET search_path = kept", "CREATE INDEX wa ON w (a)", "CREATE INDEX wb ON w (b)"}), "");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"DROP INDEX kept.pz"}), "");
   }
   ServedNordad third(directory.path, indexSettings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP SCHEMA kept"}), "ERROR 2BP01") << third.output();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP INDEX kept.hi", "DROP SEQUENCE kept.q", "SELECT count(*) FROM kept.h"}), "3\n");
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP SCHEMA kept CASCADE", "CREATE SCHEMA kept"}), "");
}

}
}
