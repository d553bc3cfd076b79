// Catalog changes inside a block after ROLLBACK TO SAVEPOINT took back the rows a table had been given, over psql on
// nordad against PostgreSQL 15: the table counts as unwritten again, so that ALTER TABLE, CREATE INDEX and RENAME on
// it run, and the block's COMMIT or ROLLBACK leaves what PostgreSQL leaves.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true",
   "--experimental-savepoint=true"};

const std::vector<std::string> schema = {"CREATE TABLE t (a integer, b text)", "INSERT INTO t VALUES (1, 'one'), (2, 'two')"};

const std::string rows = "SELECT * FROM t ORDER BY a";
const std::string columns =
   "SELECT attname, atttypid::regtype FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum";

TEST(SavepointCatalogChanges, TablesWhoseRowsTheSavepointTookBackTakeDdlAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   servers.expectSameAnswers({
      // A committed table: inserted, updated and deleted rows taken back, then changed and given rows of the new layout.
      {"BEGIN", "SAVEPOINT s", "INSERT INTO t VALUES (3, 'three')", "UPDATE t SET b = 'uno' WHERE a = 1", "DELETE FROM t WHERE a = 2",
         "ROLLBACK TO SAVEPOINT s", rows, "ALTER TABLE t ADD COLUMN c integer", "INSERT INTO t VALUES (4, 'four', 40)", rows,
         "COMMIT", rows, columns},
      // The same taken back by the block's ROLLBACK.
      {"BEGIN", "SAVEPOINT s", "DELETE FROM t", "ROLLBACK TO SAVEPOINT s", "ALTER TABLE t RENAME COLUMN b TO label",
         "CREATE INDEX t_a ON t (a)", columns, "ROLLBACK", rows, columns},
      // A table the block made, written and taken back twice, then changed.
      {"BEGIN", "CREATE TABLE n (a integer)", "SAVEPOINT s", "INSERT INTO n VALUES (1)", "ROLLBACK TO SAVEPOINT s",
         "SAVEPOINT s", "INSERT INTO n VALUES (2)", "ROLLBACK TO SAVEPOINT s", "ALTER TABLE n ADD COLUMN b text",
         "INSERT INTO n VALUES (3, 'x')", "COMMIT", "SELECT * FROM n"},
      // A nested savepoint takes back only its own rows: the table written before it stays written.
      {"BEGIN", "SAVEPOINT outer_point", "INSERT INTO t VALUES (5, 'five')", "SAVEPOINT inner_point",
         "INSERT INTO t VALUES (6, 'six')", "ROLLBACK TO SAVEPOINT inner_point", rows, "ROLLBACK TO SAVEPOINT outer_point",
         "ALTER TABLE t ADD COLUMN d integer", "COMMIT", rows, columns},
   });
}

}
}
