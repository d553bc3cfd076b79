// ALTER TABLE ... DROP CONSTRAINT over psql on nordad against PostgreSQL 15: primary keys, unique constraints
// and foreign keys go with their indexes and checks, the catalog's read-backs follow, a primary key that foreign
// keys need goes only with CASCADE, and the change survives a kill -9 and a clean restart.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// Checked keys need index creation.
const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true"};

const std::vector<std::string> schema = {
   "CREATE TABLE p (id integer PRIMARY KEY, code text UNIQUE, v integer)",
   "INSERT INTO p VALUES (1, 'a', 10), (2, 'b', 20)",
   "CREATE TABLE c (id integer PRIMARY KEY, p integer REFERENCES p, n integer)",
   "INSERT INTO c VALUES (1, 1, 5)",
   "CREATE TABLE tree (id integer PRIMARY KEY, parent integer REFERENCES tree)",
   "INSERT INTO tree VALUES (1, NULL), (2, 1)",
};

// Foreign keys are named otherwise than by PostgreSQL: they are listed by their kind only.
const std::string constraints =
   "SELECT r.relname, c.contype, CASE WHEN c.contype = 'f' THEN '' ELSE c.conname END, c.conkey FROM pg_constraint c "
   "JOIN pg_class r ON r.oid = c.conrelid WHERE r.relname IN ('p', 'c', 'tree') ORDER BY 1, 2, 3";
const std::string indexes = "SELECT tablename, indexname FROM pg_indexes WHERE tablename IN ('p', 'c', 'tree') ORDER BY 1, 2";
const std::string rows = "SELECT * FROM p ORDER BY id, code, v";

// The name nordad or PostgreSQL gives the foreign key of table c, dropped by it.
const std::string dropForeignKeyOfC =
   "SELECT conname AS key FROM pg_constraint WHERE contype = 'f' AND conrelid = (SELECT oid FROM pg_class WHERE relname = 'c') \\gset\n"
   "ALTER TABLE c DROP CONSTRAINT :\"key\";\n";

TEST(DropConstraintQueries, DropsReadBackAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   servers.expectSameAnswers({
      {constraints, indexes},
      {"ALTER TABLE p DROP CONSTRAINT p_code_key", "INSERT INTO p VALUES (3, 'a', 30)", "SELECT * FROM p WHERE code = 'a' ORDER BY id",
         constraints, indexes},
      // Foreign keys need the primary key they reference.
      {"ALTER TABLE p DROP CONSTRAINT p_pkey"},
      {"ALTER TABLE tree DROP CONSTRAINT tree_pkey"},
      {"ALTER TABLE p DROP CONSTRAINT nosuch"},
      {"ALTER TABLE p DROP CONSTRAINT p_code_key"},
      {"ALTER TABLE p DROP CONSTRAINT IF EXISTS nosuch, DROP CONSTRAINT IF EXISTS p_code_key", constraints},
      {"ALTER TABLE nosuch DROP CONSTRAINT p_pkey"},
      {"ALTER TABLE c DROP CONSTRAINT c_pkey, DROP CONSTRAINT c_pkey"},
      {"INSERT INTO c VALUES (2, 99, 1)"},
      {"ALTER TABLE c DROP CONSTRAINT c_pkey", "INSERT INTO c VALUES (1, 2, 6)", "SELECT * FROM c ORDER BY id, p", constraints, indexes},
   });
   servers.expectSameScriptAnswer(dropForeignKeyOfC + "INSERT INTO c VALUES (2, 99, 1);\nSELECT * FROM c ORDER BY id, p;\n" +
      constraints + ";\n");
   servers.expectSameAnswers({
      {"ALTER TABLE tree DROP CONSTRAINT tree_pkey CASCADE", "INSERT INTO tree VALUES (1, 7)", "SELECT * FROM tree ORDER BY 1, 2",
         constraints, indexes},
   });
}

// A primary key goes with CASCADE together with the foreign keys of other tables that reference it; their rows then
// reference nothing.
TEST(DropConstraintQueries, CascadeTakesTheKeysThatReferenceThePrimaryKeyAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   servers.expectSameAnswers({
      {"PREPARE put (integer) AS INSERT INTO c VALUES ($1, 42, 0)", "ALTER TABLE p DROP CONSTRAINT p_pkey CASCADE",
         "EXECUTE put(7)", "INSERT INTO p VALUES (1, 'c', 30)", "DELETE FROM p WHERE id = 2", rows,
         "SELECT * FROM c ORDER BY id", constraints, indexes},
      {"ALTER TABLE p DROP CONSTRAINT p_pkey"},
   });
}

TEST(DropConstraintDurability, TheDropsHoldAfterAKillAndARestart) {
   const std::vector<std::string> drops = {
      "ALTER TABLE p DROP CONSTRAINT p_code_key",
      "ALTER TABLE p DROP CONSTRAINT p_pkey CASCADE",
      "INSERT INTO c VALUES (2, 99, 1)",
      "ALTER TABLE tree DROP CONSTRAINT tree_fkey_0",
   };
   const std::vector<std::string> readBack = {"INSERT INTO p VALUES (1, 'a', 0)", "INSERT INTO tree VALUES (3, 9)", rows,
      "SELECT * FROM c ORDER BY id", constraints, indexes};
   const std::string expected =
      "1|a|0\n1|a|10\n2|b|20\n1|1|5\n2|99|1\nc|p|c_pkey|{1}\ntree|p|tree_pkey|{1}\nc|c_pkey\ntree|tree_pkey\n";
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, settings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), schema), "");
      EXPECT_EQ(answerOf(first.connectionInfo(), drops), "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, settings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), readBack), expected) << second.output();
   }
   ServedNordad third(directory.path, settings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {rows, constraints}), "1|a|0\n1|a|10\n2|b|20\nc|p|c_pkey|{1}\ntree|p|tree_pkey|{1}\n")
      << third.output();
}

}
}
