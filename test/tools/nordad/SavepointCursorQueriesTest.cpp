// Savepoints and the cursors of a transaction block on nordad against PostgreSQL 15: a ROLLBACK TO SAVEPOINT
// closes the cursors declared after the savepoint (WITH HOLD ones too), so that none hands out rows of the work
// it took back, and keeps those declared before it; RELEASE keeps them all. The statements of each test run in
// order in one session of each server.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE kept (a integer, s text)",
   "INSERT INTO kept VALUES (1, 'one'), (2, 'two'), (3, 'three')",
};

class SavepointCursorQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema, std::vector<std::string>{"--allow-experimental", "--experimental-savepoint=true"});
   }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameChanges(const std::vector<std::string>& statements) { servers->expectSameChanges(statements); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> SavepointCursorQueries::servers;

TEST_F(SavepointCursorQueries, ARollbackToASavepointClosesTheCursorsDeclaredAfterIt) {
   expectSameChanges({
      "BEGIN",
      "DECLARE before CURSOR FOR SELECT a FROM kept ORDER BY a",
      "FETCH 1 FROM before",
      "SAVEPOINT s",
      "INSERT INTO kept VALUES (99, 'gone')",
      "DECLARE after CURSOR FOR SELECT a, s FROM kept ORDER BY a",
      "DECLARE held CURSOR WITH HOLD FOR SELECT a FROM kept ORDER BY a",
      "FETCH 1 FROM after",
      "ROLLBACK TO SAVEPOINT s",
      // Declared before the savepoint: still open, at its position.
      "FETCH ALL FROM before",
      "SELECT a FROM kept ORDER BY a",
      "FETCH ALL FROM after",
      "ROLLBACK",
      "BEGIN",
      "SAVEPOINT s",
      "INSERT INTO kept VALUES (98, 'gone')",
      "DECLARE held CURSOR WITH HOLD FOR SELECT a FROM kept ORDER BY a",
      "ROLLBACK TO s",
      "COMMIT",
      // A WITH HOLD cursor of the rolled-back work does not outlive the commit either.
      "FETCH ALL FROM held",
      "SELECT a FROM kept ORDER BY a",
   });
}

TEST_F(SavepointCursorQueries, NestedSavepointsCloseOnlyTheCursorsOfTheWorkTheyTakeBack) {
   expectSameChanges({
      "BEGIN",
      "SAVEPOINT outer_point",
      "DECLARE first CURSOR FOR SELECT a FROM kept ORDER BY a",
      "SAVEPOINT inner_point",
      "UPDATE kept SET a = a * 10",
      "DECLARE second CURSOR FOR SELECT a FROM kept ORDER BY a",
      "RELEASE SAVEPOINT inner_point",
      "SAVEPOINT last_point",
      "DECLARE third CURSOR FOR SELECT a FROM kept ORDER BY a",
      "ROLLBACK TO SAVEPOINT last_point",
      // The release kept the cursors of its work; the last rollback took only the third.
      "FETCH ALL FROM second",
      "FETCH ALL FROM first",
      "CLOSE ALL",
      "DECLARE fourth CURSOR FOR SELECT a FROM kept ORDER BY a",
      "ROLLBACK TO SAVEPOINT outer_point",
      "SELECT a FROM kept ORDER BY a",
      // Rolled back to again, the savepoint closes the cursors declared since.
      "DECLARE fifth CURSOR FOR SELECT a FROM kept ORDER BY a",
      "ROLLBACK TO SAVEPOINT outer_point",
      "FETCH ALL FROM fifth",
      "ROLLBACK",
   });
}

}
}
