// Tests of save_session_db and load_session_db inside a transaction that holds changes: both are
// refused after their path resolved, and nothing is written or detached.
#include "rts/statement/SessionDbStatements.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norda {
namespace {

// Gives each test a session without attachments and a fresh folder for the files that the
// statements name.
class SessionDbStatementsTest : public testing::Test {
   protected:
   SessionDbStatementsTest() {
      session.setAuthenticatedUser({"alice", 10, true});
      boost::filesystem::create_directories(folder);
   }
   ~SessionDbStatementsTest() override {
      // The overload with an error code does not throw, which matters in a destructor, where an
      // exception would end the process.
      boost::system::error_code ignored;
      boost::filesystem::remove_all(folder, ignored);
   }

   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   Session session{globals, SessionId{9}};
   // The random name keeps concurrent test runs out of each other's folders.
   boost::filesystem::path folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
};

TEST_F(SessionDbStatementsTest, ATransactionWithChangesIsRefused) {
   std::string path = (folder / "dirty.db").string();
   struct Case {
      std::unique_ptr<Statement> statement;
      const char* message;
   };
   // Neither statement's file exists. The load is still expected to fail with the transaction
   // error, so that check has to come before any complaint about a missing file.
   Case cases[] = {
      {std::make_unique<SaveSessionDbStatement>(path), "Cannot save a session database from within a dirty transaction."},
      {std::make_unique<LoadSessionDbStatement>(path, true), "Cannot load a session database from within a dirty transaction."},
   };
   for (Case& c : cases) {
      // Each case gets its own transaction and table, so the second does not depend on what the
      // first left behind.
      Transaction transaction(session);
      test::TestTable table(session.getSessionDatabase(), 3);
      transaction.prepareUndoLogging(table.database, table.id);
      transaction.prepareInsert(sizeof(int32_t), table.database, table.id);
      table.rows.row(0) = {5, true, transaction.createInsertVersion(table.database, 0)};
      // Without changes in the transaction the refusal below would not be tested, so the test
      // stops here if the insert did not count.
      ASSERT_TRUE(transaction.dirty());
      ExecutionInputInfo input;
      try {
         c.statement->execute(transaction, input);
         // Reached only when the statement returned normally, which would otherwise pass
         // unnoticed.
         ADD_FAILURE() << "not refused: " << c.message;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "25000");
         EXPECT_EQ(std::string(error.message.original()), c.message);
      }
      // The session database stays attached and nothing was created.
      EXPECT_EQ(&transaction.getDatabase(0), &session.getSessionDatabase());
      EXPECT_FALSE(boost::filesystem::exists(path));
      // The table is declared after the transaction and is destroyed first, so the insert has to
      // be undone while its row still exists.
      transaction.rollback();
   }
}

}
}
