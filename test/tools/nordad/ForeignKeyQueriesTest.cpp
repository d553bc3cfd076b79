// Foreign keys over psql on nordad against PostgreSQL 15: the pg_constraint rows of ASSUMED keys beside those of
// PostgreSQL's checked keys, the referenced table kept while a key references it, the refusals with their SQL
// states (a key into another attached database among them), and the keys and what the referencing tables
// depend on surviving a restart and a kill -9.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct ForeignKeyQueries : SharedDifferentialServers<ForeignKeyQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true"};
   static inline const std::vector<std::string> schema = {"CREATE TABLE n (a integer)"};

   // nordad's statement, ASSUMED where the key is one, answers as PostgreSQL's checked equivalent.
   void expectAnswersAs(const std::vector<std::pair<std::string, std::string>>& pairs) const {
      for (const auto& [statement, equivalent] : pairs)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {equivalent})) << statement;
   }
};

const char* const foreignKeyListing =
   "SELECT c.relname, r.relname, k.contype, k.conkey, k.confkey, k.confupdtype, k.confdeltype FROM pg_constraint k "
   "JOIN pg_class c ON c.oid = k.conrelid JOIN pg_class r ON r.oid = k.confrelid WHERE k.contype = 'f' ORDER BY c.relname, k.conkey";

TEST_F(ForeignKeyQueries, KeysAreListedAndKeepTheirReferencedTables) {
   expectAnswersAs({
      {"CREATE TABLE q (k integer ASSUMED PRIMARY KEY, v text)", "CREATE TABLE q (k integer PRIMARY KEY, v text)"},
      {"CREATE TABLE p (a integer, b text, ASSUMED PRIMARY KEY (a, b))", "CREATE TABLE p (a integer, b text, PRIMARY KEY (a, b))"},
      // Written in the key's order: PostgreSQL keeps the order written, nordad the key's.
      {"CREATE TABLE c (x integer ASSUMED REFERENCES q, y text, z integer, ASSUMED FOREIGN KEY (z, y) REFERENCES p (a, b) MATCH FULL)",
         "CREATE TABLE c (x integer REFERENCES q, y text, z integer, FOREIGN KEY (z, y) REFERENCES p (a, b) MATCH FULL)"},
      {"CREATE TABLE d (x bigint, w integer)", "CREATE TABLE d (x bigint, w integer)"},
      {"ALTER TABLE d ADD ASSUMED FOREIGN KEY (x) REFERENCES public.q (k)", "ALTER TABLE d ADD FOREIGN KEY (x) REFERENCES public.q (k)"},
   });
   expectSameAnswers({
      foreignKeyListing,
      "DROP TABLE q",
      "DROP TABLE p",
      "SELECT count(*) FROM q",
      "INSERT INTO q VALUES (1, 'one')",
      "INSERT INTO c VALUES (1, NULL, NULL)",
      "SELECT x, y, z FROM c",
   });
   // PostgreSQL drops the key with CASCADE; here a table is never dropped for the sake of its key.
   expectAnswers({
      {"DROP TABLE q CASCADE", "ERROR 2BP01"},
      {"SELECT count(*) FROM c", "1\n"},
   });
   expectSameAnswers({
      "DROP TABLE c",
      "DROP TABLE p",
      foreignKeyListing,
      "DROP TABLE d",
      "DROP TABLE q",
   });
}

TEST_F(ForeignKeyQueries, TemporaryAndPermanentTablesReferenceOnlyTheirLike) {
   expectAnswersAs({
      {"CREATE TABLE tq (k integer ASSUMED PRIMARY KEY)", "CREATE TABLE tq (k integer PRIMARY KEY)"},
   });
   const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> sessions = {
      {{"CREATE TEMP TABLE tc (x integer ASSUMED REFERENCES tq)"}, {"CREATE TEMP TABLE tc (x integer REFERENCES tq)"}},
      {{"CREATE TEMP TABLE tk (k integer ASSUMED PRIMARY KEY)", "CREATE TABLE pc (x integer ASSUMED REFERENCES tk)"},
         {"CREATE TEMP TABLE tk (k integer PRIMARY KEY)", "CREATE TABLE pc (x integer REFERENCES tk)"}},
      {{"CREATE TEMP TABLE tk (k integer ASSUMED PRIMARY KEY)", "CREATE TEMP TABLE tt (x integer ASSUMED REFERENCES tk)",
          "INSERT INTO tt VALUES (NULL)", "SELECT count(*) FROM tt"},
         {"CREATE TEMP TABLE tk (k integer PRIMARY KEY)", "CREATE TEMP TABLE tt (x integer REFERENCES tk)", "INSERT INTO tt VALUES (NULL)",
            "SELECT count(*) FROM tt"}},
   };
   for (const auto& [statements, equivalents] : sessions)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answerOf(postgres->connectionInfo(), equivalents)) << statements.back();
   expectSameAnswers({"DROP TABLE tq"});
}

// Where PostgreSQL names the fault with another state (42P01, 42830, 42804), nordad answers as its key checks
// say; checked keys are refused, since changes of the referenced rows would go unchecked.
TEST_F(ForeignKeyQueries, RefusalsCarryTheirStates) {
   expectAnswers({
      {"CREATE TABLE rq (k integer ASSUMED PRIMARY KEY, v text)", ""},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES nosuch)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES n)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES rq (v))", "ERROR 42601"},
      {"CREATE TABLE r1 (x date ASSUMED REFERENCES rq)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer, y integer, ASSUMED FOREIGN KEY (x, y) REFERENCES rq)", "ERROR 42601"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES rq MATCH PARTIAL)", "ERROR 0A000"},
      {"CREATE TABLE r1 (x integer ASSUMED REFERENCES rq ON DELETE CASCADE)", "ERROR 0A000"},
      {"CREATE TABLE r1 (x integer REFERENCES rq ON DELETE SET NULL)", "ERROR 0A000"},
      {"CREATE TABLE r1 (x integer REFERENCES rq)", "ERROR 0A000"},
      {"ALTER TABLE rq ADD ASSUMED FOREIGN KEY (k) REFERENCES rq", "ERROR 0A000"},
      {"SELECT count(*) FROM pg_class WHERE relname = 'r1'", "0\n"},
   });
   ServedNordad plain;
   ASSERT_TRUE(plain.ready()) << plain.failure();
   // Without index support the checked form stops at the index gate.
   EXPECT_EQ(answerOf(plain.connectionInfo(), {"CREATE TABLE k (a integer ASSUMED PRIMARY KEY)", "CREATE TABLE r (x integer REFERENCES k)"}),
      "ERROR 0A000");
}

TEST(ForeignKeyDatabases, AKeyIntoAnotherDatabaseIsRefused) {
   ScratchDirectory directory;
   ServedNordad nordad(directory.path, {});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string other = "\"" + (directory.path / "other.norda").string() + "\"";
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE DATABASE " + other, "CREATE TABLE k (a integer ASSUMED PRIMARY KEY)"}), "");
   const std::string attach = "ATTACH DATABASE " + other + " AS other";
   // With a second database attached, the main one is named by its path.
   const std::string main = "\"" + nordad.databasePath() + "\".public";
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.k (a integer ASSUMED PRIMARY KEY)",
      "CREATE TABLE " + main + ".c (x integer ASSUMED REFERENCES other.public.k)"}), "ERROR 42P17");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.c (x integer ASSUMED REFERENCES " + main + ".k)"}),
      "ERROR 42P17");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.c (x integer)",
      "ALTER TABLE other.public.c ADD ASSUMED FOREIGN KEY (x) REFERENCES " + main + ".k"}), "ERROR 42P17");
   // Within the attached database a key is taken.
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {attach, "CREATE TABLE other.public.d (x integer ASSUMED REFERENCES other.public.k)",
      "DROP TABLE other.public.k"}), "ERROR 2BP01");
}

TEST(ForeignKeyDurability, KeysAndDependenciesSurviveARestartAndAKill) {
   const std::vector<std::string> settings = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"};
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, settings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE TABLE q (k integer ASSUMED PRIMARY KEY)",
         "CREATE TABLE c (x integer ASSUMED REFERENCES q)", "CREATE TABLE d (x integer)",
         "ALTER TABLE d ADD ASSUMED FOREIGN KEY (x) REFERENCES q",
         "CREATE FUNCTION seven() RETURNS integer AS $$ SELECT 7 $$ LANGUAGE sql",
         "CREATE TABLE e (a integer DEFAULT seven())", "ALTER TABLE d ADD COLUMN b integer DEFAULT seven() + 1"}), "");
      first.kill();
   }
   const std::vector<std::pair<std::string, std::string>> checks = {
      {"DROP TABLE q", "ERROR 2BP01"},
      {"DROP FUNCTION seven", "ERROR 2BP01"},
      {"INSERT INTO d (x) VALUES (1)", ""},
      {"SELECT x, b FROM d", "1|8\n"},
   };
   {
      ServedNordad second(directory.path, settings);
      ASSERT_TRUE(second.ready()) << second.failure();
      for (const auto& [statement, answer] : checks) EXPECT_EQ(answerOf(second.connectionInfo(), {statement}), answer) << statement;
      EXPECT_EQ(answerOf(second.connectionInfo(), {"DELETE FROM d"}), "");
   }
   ServedNordad third(directory.path, settings);
   ASSERT_TRUE(third.ready()) << third.failure();
   for (const auto& [statement, answer] : checks) EXPECT_EQ(answerOf(third.connectionInfo(), {statement}), answer) << statement;
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP TABLE c", "DROP TABLE d", "DROP TABLE e", "DROP FUNCTION seven", "DROP TABLE q"}), "");
}

}
}
