// Keys of tables of the default layout changed in transaction blocks with savepoints, on nordad against
// PostgreSQL 15: the lookups by key and the scans of later statements see each change, a rollback to a savepoint
// gives back the keys its work took and takes away those it added, so that either can be taken again, and a
// repeated key fails the block with nothing of it kept. The statements of each test run in order in one session
// of each server.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Each test changes tables of its own.
const std::vector<std::string> schema = {
   "CREATE TABLE moved (a integer PRIMARY KEY, b text)",
   "INSERT INTO moved VALUES (1, 'a'), (2, 'b'), (3, 'c')",
   "CREATE TABLE paired (x integer UNIQUE, y integer)",
   "CREATE TABLE relabelled (a integer PRIMARY KEY, b text)",
   "INSERT INTO relabelled VALUES (1, 'a'), (2, 'b'), (3, 'c')",
};

class SavepointKeyQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(
         schema, std::vector<std::string>{"--allow-experimental", "--experimental-index-creation=true", "--experimental-savepoint=true"});
   }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameChanges(const std::vector<std::string>& statements) { servers->expectSameChanges(statements); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

TEST_F(SavepointKeyQueries, ARollbackToASavepointGivesBackTheKeysItsWorkTook) {
   expectSameChanges({
      "BEGIN",
      "SAVEPOINT s1",
      "INSERT INTO moved VALUES (4, 'd')",
      "UPDATE moved SET a = 5 WHERE a = 4",
      "SAVEPOINT s2",
      "UPDATE moved SET a = 4 WHERE a = 5",
      "DELETE FROM moved WHERE a = 1",
      "INSERT INTO moved VALUES (1, 'new one')",
      "SELECT * FROM moved ORDER BY a",
      "SELECT * FROM moved WHERE a = 1",
      "SELECT * FROM moved WHERE a = 5",
      "ROLLBACK TO SAVEPOINT s2",
      "SELECT * FROM moved ORDER BY a",
      "SELECT * FROM moved WHERE a = 1",
      "SELECT * FROM moved WHERE a = 4",
      "SELECT * FROM moved WHERE a = 5",
      // The key the rolled-back work held is free again.
      "INSERT INTO moved VALUES (4, 'four')",
      "UPDATE moved SET a = a + 10 WHERE a >= 4 RETURNING *",
      "SAVEPOINT s3",
      "DELETE FROM moved",
      "INSERT INTO moved SELECT g, 'g' || g FROM generate_series(1, 5) g",
      "ROLLBACK TO s3",
      "SELECT * FROM moved ORDER BY a",
      "SELECT * FROM moved WHERE a = 14",
      // A key the rollback gave back is taken: the block fails and keeps nothing.
      "INSERT INTO moved VALUES (14, 'again')",
      "RELEASE SAVEPOINT s3",
      "COMMIT",
      "SELECT * FROM moved ORDER BY a",
      "SELECT * FROM moved WHERE a = 5",
   });
}

TEST_F(SavepointKeyQueries, UniqueKeysShiftedInsideASavepointComeBackAfterItsRollback) {
   expectSameChanges({
      "BEGIN",
      "INSERT INTO paired VALUES (1, 1), (2, 2)",
      "SAVEPOINT a",
      "UPDATE paired SET x = x + 10",
      // The old keys are free while the shifted rows hold the new ones.
      "INSERT INTO paired VALUES (1, 100)",
      "SELECT * FROM paired WHERE x = 1",
      "ROLLBACK TO SAVEPOINT a",
      "INSERT INTO paired VALUES (3, 3), (NULL, 4), (NULL, 5)",
      "SELECT * FROM paired ORDER BY x, y",
      "SELECT * FROM paired WHERE x = 11",
      "SELECT * FROM paired WHERE x = 1",
      "UPDATE paired SET y = -y WHERE x = 1",
      "ROLLBACK TO SAVEPOINT a",
      "SELECT * FROM paired ORDER BY x, y",
      "COMMIT",
      "SELECT * FROM paired ORDER BY x, y",
      "UPDATE paired SET x = 11 WHERE x = 1 RETURNING *",
      "SELECT * FROM paired WHERE x = 11",
   });
}

// Nested savepoints undo each its own changes of the same rows; the block's ROLLBACK undoes them all.
TEST_F(SavepointKeyQueries, NestedSavepointsUndoTheirOwnChangesOfTheSameRows) {
   expectSameChanges({
      "BEGIN",
      "UPDATE relabelled SET b = 'x'",
      "SAVEPOINT a",
      "UPDATE relabelled SET b = 'y' WHERE a = 2",
      "SAVEPOINT b",
      "UPDATE relabelled SET b = 'z' WHERE a = 2",
      "DELETE FROM relabelled WHERE a = 3",
      "ROLLBACK TO a",
      "SELECT * FROM relabelled ORDER BY a",
      "SELECT b FROM relabelled WHERE a = 3",
      "UPDATE relabelled SET b = 'w' WHERE a = 3",
      "ROLLBACK TO a",
      "SELECT * FROM relabelled ORDER BY a",
      "ROLLBACK",
      "SELECT * FROM relabelled ORDER BY a",
   });
}

}
}
