// Column defaults whose type the column takes only by an explicit cast (a truth value for a number column, a
// number for a truth-value one) over psql on nordad against PostgreSQL 15: CREATE TABLE, ADD COLUMN and SET DEFAULT
// refuse them with the same state, message and hint, in autocommit and inside a block; the defaults that do
// convert fill the rows alike.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {"CREATE TABLE t (a integer, b boolean)", "INSERT INTO t VALUES (1, true)"};

TEST(DefaultTypeQueries, ExplicitOnlyConversionsAreRefusedAsPostgres) {
   PsqlServerPair servers({}, schema);
   ASSERT_EQ(servers.failure(), "");
   const std::vector<std::vector<std::string>> refused = {
      {"CREATE TABLE u (a integer DEFAULT true)"},
      {"CREATE TABLE u (a bigint DEFAULT false)"},
      {"CREATE TABLE u (a smallint NOT NULL DEFAULT (1 < 2))"},
      {"CREATE TABLE u (a numeric(10,2) DEFAULT true)"},
      {"CREATE TABLE u (a double precision DEFAULT false)"},
      {"CREATE TABLE u (b boolean DEFAULT 1)"},
      {"CREATE TABLE u (b boolean DEFAULT 2.5)"},
      {"ALTER TABLE t ADD COLUMN c integer DEFAULT true"},
      {"ALTER TABLE t ALTER COLUMN a SET DEFAULT false"},
      {"ALTER TABLE t ALTER COLUMN b SET DEFAULT 0"},
      // Inside a block the refusal aborts it and leaves nothing.
      {"BEGIN", "CREATE TABLE u (a integer DEFAULT true)"},
      {"BEGIN", "CREATE TABLE v (a integer)", "ALTER TABLE v ALTER COLUMN a SET DEFAULT true"},
   };
   for (const std::vector<std::string>& statements : refused) {
      const std::string expected = errorLinesOf(servers.postgresServer().connectionInfo(), statements);
      EXPECT_NE(expected, "") << statements.back();
      EXPECT_EQ(errorLinesOf(servers.nordadServer().connectionInfo(), statements), expected) << statements.back();
   }
   // Nothing of the refused statements is left.
   servers.expectSameAnswers({{"SELECT count(*) FROM pg_class WHERE relname IN ('u', 'v')"},
      {"SELECT attname, atthasdef FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum"}});
}

TEST(DefaultTypeQueries, ConvertibleDefaultsFillRowsAsPostgres) {
   PsqlServerPair servers({}, schema);
   ASSERT_EQ(servers.failure(), "");
   servers.expectSameAnswers({
      {"CREATE TABLE u (i integer, a integer DEFAULT 2.0, b boolean DEFAULT 'yes', c boolean DEFAULT NULL, d bigint DEFAULT NULL)",
         "INSERT INTO u (i) VALUES (1)", "SELECT * FROM u"},
      {"BEGIN", "ALTER TABLE t ALTER COLUMN b SET DEFAULT (1 > 2)", "ALTER TABLE t ALTER COLUMN a SET DEFAULT 7",
         "INSERT INTO t DEFAULT VALUES", "COMMIT", "SELECT * FROM t ORDER BY a"},
   });
}

}
}
