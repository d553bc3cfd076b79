// ALTER TABLE ADD COLUMN over psql on nordad against PostgreSQL 15: a NOT NULL column without a default is
// refused (23502), also on an empty table, one with a default holds it in every row (also a default that calls
// functions), also after a restart and after a kill -9 of the server.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer NOT NULL)",
   "INSERT INTO t VALUES (1), (2), (3)",
};

TEST(AlterTableQueries, AddedColumnsHoldTheirDefaultsAsPostgres) {
   PsqlServerPair servers({}, schema);
   ASSERT_EQ(servers.failure(), "");
   servers.expectSameAnswers({
      {"ALTER TABLE t ADD COLUMN b integer NOT NULL"},
      {"ALTER TABLE t ADD COLUMN b integer NOT NULL DEFAULT 0", "SELECT a, b FROM t ORDER BY a"},
      {"ALTER TABLE t ADD COLUMN c text DEFAULT 'x', ADD COLUMN d bigint", "SELECT a, b, c, d FROM t ORDER BY a"},
      {"INSERT INTO t (a) VALUES (4)", "SELECT a, b, c, d FROM t ORDER BY a"},
      {"ALTER TABLE t DROP COLUMN c", "SELECT * FROM t ORDER BY a"},
      // Defaults whose functions read the session's settings as they are evaluated.
      {"ALTER TABLE t ADD COLUMN e text DEFAULT upper('x') || lower('Y'), ADD COLUMN f text DEFAULT initcap('ab cd')",
         "SELECT a, e, f FROM t ORDER BY a"},
      {"ALTER TABLE t ADD COLUMN b integer"},
      {"ALTER TABLE nosuch ADD COLUMN b integer"},
      {"ALTER TABLE IF EXISTS nosuch ADD COLUMN b integer", "SELECT count(*) FROM t"},
   });
   // The refusal does not look at the rows, so an empty table refuses it too (PostgreSQL takes it there).
   EXPECT_EQ(answerOf(servers.nordadServer().connectionInfo(), {"CREATE TABLE e (a integer)", "ALTER TABLE e ADD COLUMN b integer NOT NULL"}),
      "ERROR 23502");
}

TEST(AlterTableDurability, AnAddedColumnKeepsItsValuesAfterAKillAndARestart) {
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, {});
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), schema), "");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"ALTER TABLE t ADD COLUMN b integer NOT NULL"}), "ERROR 23502");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"ALTER TABLE t ADD COLUMN b integer NOT NULL DEFAULT 0", "SELECT b FROM t ORDER BY a"}),
         "0\n0\n0\n");
      // Its replay evaluates the default again, with functions that read the session's settings.
      EXPECT_EQ(answerOf(first.connectionInfo(), {"ALTER TABLE t ADD COLUMN c text DEFAULT upper('x')"}), "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, {});
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT a, b, c FROM t ORDER BY a"}), "1|0|X\n2|0|X\n3|0|X\n") << second.output();
   }
   ServedNordad third(directory.path, {});
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT a, b, c FROM t ORDER BY a"}), "1|0|X\n2|0|X\n3|0|X\n") << third.output();
}

}
}
