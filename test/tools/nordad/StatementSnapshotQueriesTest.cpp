// Data-modifying statements whose subqueries read the changed table, on the VM and as machine code, against
// PostgreSQL 15: RETURNING lists, SET lists and WHERE conditions, and INSERT sources read the table as it was
// before the statement, never the statement's own rows.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Each test changes tables of its own.
const std::vector<std::string> schema = {
   "CREATE TABLE inserted (k integer, v integer)",
   "INSERT INTO inserted VALUES (1, 10), (2, 20), (3, 30)",
   "CREATE VIEW inserted_view AS SELECT k, v FROM inserted",
   "CREATE TABLE updated (k integer, v integer)",
   "INSERT INTO updated VALUES (1, 10), (2, 20), (3, 30), (4, NULL)",
   "CREATE TABLE deleted (k integer, v integer)",
   "INSERT INTO deleted VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50)",
};

// Each Code argument instantiates its own fixture class, and with it its own static servers, so
// the statements that change tables under VMCode leave the tables of MachineCode alone.
template <class Code>
class StatementSnapshotQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      std::vector<std::string> arguments = Code::arguments();
      // The schema creates inserted_view, so the options for view creation are added here, after
      // the arguments that select the kind of code.
      arguments.insert(arguments.end(), {"--allow-experimental", "--experimental-view-creation=true", "--experimental-persisted-view-creation=true"});
      servers = std::make_unique<DifferentialServers>(schema, arguments);
   }
   static void TearDownTestSuite() { servers.reset(); }

   // Shared by the tests of one Code: built once before the first and reset after the last.
   // Changes therefore outlive a test, which is why no two tests may use the same table.
   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(StatementSnapshotQueries, CodeKinds);

TYPED_TEST(StatementSnapshotQueries, InsertReturningReadsTheTableBeforeTheInsert) {
   // A failure recorded by the servers ends the test here, before any statement is compared.
   ASSERT_EQ(this->servers->failure(), "");
   // The order matters, as each statement starts from the rows its predecessors left. The first
   // counts 3 rows although it adds a fourth; the second then sees a maximum of 40 and a key sum
   // of 1 + 2 + 3 + 4 = 10, without its own rows 5 and 6. The EXISTS for key 7 is false for the
   // same reason.
   this->servers->expectSameChanges({
      "INSERT INTO inserted VALUES (4, 40) RETURNING (SELECT count(*) FROM inserted)",
      "INSERT INTO inserted VALUES (5, 50), (6, 60) RETURNING k, (SELECT max(v) FROM inserted), (SELECT sum(k) FROM inserted)",
      "INSERT INTO inserted VALUES (7, 70) RETURNING EXISTS (SELECT 1 FROM inserted WHERE k = 7)",
      "INSERT INTO inserted VALUES (2, 21) RETURNING k, (SELECT count(*) FROM inserted i WHERE i.k = inserted.k)",
      "INSERT INTO inserted SELECT k + 100, v FROM inserted WHERE k < 3 RETURNING k, (SELECT count(*) FROM inserted)",
      "INSERT INTO inserted SELECT k + 200, v FROM inserted RETURNING k, k IN (SELECT k FROM inserted)",
      // Through a WITH query and a view.
      "INSERT INTO inserted VALUES (8, 80) RETURNING (WITH c AS (SELECT count(*) AS n FROM inserted) SELECT n FROM c)",
      "INSERT INTO inserted VALUES (9, 90) RETURNING k, (SELECT max(k) FROM inserted_view)",
      "INSERT INTO inserted VALUES (10, 100) RETURNING (SELECT count(*) FROM inserted_view w WHERE w.k = inserted.k)",
      "SELECT k, v FROM inserted ORDER BY k, v",
   });
}

TYPED_TEST(StatementSnapshotQueries, UpdateReadsTheTableBeforeTheUpdate) {
   ASSERT_EQ(this->servers->failure(), "");
   // The first statement sets v of key 1 to 11 but returns the old sum, 60. The second reads the
   // maximum 30 once for both rows, giving 31 and 32; seeing its own first change would make the
   // second row 33.
   this->servers->expectSameChanges({
      "UPDATE updated SET v = v + 1 WHERE k = 1 RETURNING k, v, (SELECT sum(v) FROM updated)",
      "UPDATE updated SET v = (SELECT max(v) FROM updated) + k WHERE k < 3 RETURNING k, v",
      "UPDATE updated SET v = 0 WHERE v = (SELECT min(v) FROM updated) RETURNING k, v",
      "UPDATE updated SET v = v * 2 RETURNING k, v, (SELECT v FROM updated u WHERE u.k = updated.k)",
      "UPDATE updated SET k = k + 10 RETURNING k, (SELECT count(*) FROM updated WHERE k > 10)",
      "UPDATE updated SET v = u.v + 1 FROM (SELECT k, v FROM updated) u WHERE u.k = updated.k - 10 AND u.k < 3 "
      "RETURNING updated.k, updated.v, (SELECT sum(v) FROM updated)",
      "SELECT k, v FROM updated ORDER BY k, v",
   });
}

TYPED_TEST(StatementSnapshotQueries, DeleteReturningReadsTheTableBeforeTheDelete) {
   ASSERT_EQ(this->servers->failure(), "");
   // The first statement still counts 5 rows. The second compares with the average of the
   // remaining 20 to 50, which is 35, so keys 4 and 5 go and the smallest key returned is 2. In
   // the third, the row being deleted still finds itself, so EXISTS is true.
   this->servers->expectSameChanges({
      "DELETE FROM deleted WHERE k = 1 RETURNING k, (SELECT count(*) FROM deleted)",
      "DELETE FROM deleted WHERE v > (SELECT avg(v) FROM deleted) RETURNING k, (SELECT min(k) FROM deleted)",
      "DELETE FROM deleted WHERE k = 2 RETURNING EXISTS (SELECT 1 FROM deleted d WHERE d.k = deleted.k)",
      "DELETE FROM deleted USING deleted d WHERE d.k = deleted.k + 1 AND d.k = 4 RETURNING deleted.k, (SELECT count(*) FROM deleted)",
      "SELECT k, v FROM deleted ORDER BY k, v",
   });
}

}
}
