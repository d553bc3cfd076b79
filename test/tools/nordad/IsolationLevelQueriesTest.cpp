// The isolation level a transaction gets, told truthfully: every transaction reads the snapshot of its start
// (REPEATABLE READ), SHOW says so, and each way of asking for SERIALIZABLE (BEGIN, START TRANSACTION, SET
// TRANSACTION, SET SESSION CHARACTERISTICS, default_transaction_isolation) is answered with a notice that the
// transaction runs as REPEATABLE READ instead of being taken silently.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::string serializableNotice =
   "NOTICE:  SERIALIZABLE is not available: the transaction runs as REPEATABLE READ, which does not detect write skew "
   "between concurrent transactions\n";

class IsolationLevelQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { server = new ServedNordad(); }
   static void TearDownTestSuite() {
      delete server;
      server = nullptr;
   }
   void SetUp() override { ASSERT_TRUE(server->ready()) << server->failure(); }

   inline static ServedNordad* server = nullptr;
};

TEST_F(IsolationLevelQueries, SerializableRequestsAreToldTheyRunAsRepeatableRead) {
   struct Case {
      std::vector<std::string> statements;
      std::string answer;
      std::string notices;
   };
   const std::vector<Case> cases = {
      {{"BEGIN ISOLATION LEVEL SERIALIZABLE", "SHOW transaction_isolation", "COMMIT"}, "repeatable read\n", serializableNotice},
      {{"START TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY", "SELECT current_setting('transaction_isolation')", "COMMIT"},
         "repeatable read\n", serializableNotice},
      {{"BEGIN", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "SHOW TRANSACTION ISOLATION LEVEL", "COMMIT"}, "repeatable read\n",
         serializableNotice},
      {{"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE", "SHOW default_transaction_isolation"},
         "repeatable read\n", serializableNotice},
      {{"SET default_transaction_isolation = 'serializable'", "SHOW default_transaction_isolation"}, "repeatable read\n",
         serializableNotice},
      {{"SET default_transaction_isolation TO ' SERIALIZABLE '", "SHOW transaction_isolation"}, "repeatable read\n", serializableNotice},
      // The levels below are given the stronger one without a word, as PostgreSQL gives READ UNCOMMITTED.
      {{"BEGIN ISOLATION LEVEL REPEATABLE READ", "SHOW transaction_isolation", "COMMIT"}, "repeatable read\n", ""},
      {{"BEGIN ISOLATION LEVEL READ COMMITTED", "SHOW transaction_isolation", "COMMIT"}, "repeatable read\n", ""},
      {{"SET default_transaction_isolation = 'read committed'", "SHOW default_transaction_isolation"}, "repeatable read\n", ""},
      {{"SET default_transaction_isolation = 'snapshot'"}, "ERROR 22023", "ERROR:  invalid configuration parameter value for 'default_transaction_isolation'\n"},
      {{"RESET default_transaction_isolation", "SHOW default_transaction_isolation"}, "repeatable read\n", ""},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(answerOf(server->connectionInfo(), c.statements), c.answer) << c.statements.front();
      EXPECT_EQ(errorLinesOf(server->connectionInfo(), c.statements), c.notices) << c.statements.front();
   }
}

// What SHOW tells holds: a transaction keeps reading the snapshot of its start while another session commits.
TEST_F(IsolationLevelQueries, ATransactionReadsTheSnapshotOfItsStart) {
   ASSERT_EQ(answerOf(server->connectionInfo(), {"CREATE TABLE seen (a integer)", "INSERT INTO seen VALUES (1)"}), "");
   PgConnection reader(server->connectionInfo());
   PgConnection writer(server->connectionInfo());
   ASSERT_EQ(PQstatus(reader.connection), CONNECTION_OK);
   ASSERT_EQ(PQstatus(writer.connection), CONNECTION_OK);
   auto rows = [&](PgConnection& connection, const char* query) {
      PgResult result(PQexec(connection.connection, query));
      return result.status() == PGRES_TUPLES_OK ? std::string(PQgetvalue(result.result, 0, 0)) : "ERROR " + result.sqlstate();
   };
   auto run = [&](PgConnection& connection, const char* statement) {
      PgResult result(PQexec(connection.connection, statement));
      return result.status() == PGRES_COMMAND_OK ? std::string() : "ERROR " + result.sqlstate();
   };
   ASSERT_EQ(run(reader, "BEGIN ISOLATION LEVEL SERIALIZABLE"), "");
   EXPECT_EQ(rows(reader, "SELECT count(*) FROM seen"), "1");
   ASSERT_EQ(run(writer, "INSERT INTO seen VALUES (2)"), "");
   EXPECT_EQ(rows(reader, "SELECT count(*) FROM seen"), "1");
   ASSERT_EQ(run(reader, "COMMIT"), "");
   EXPECT_EQ(rows(reader, "SELECT count(*) FROM seen"), "2");
}

}
}
