// Tests that a connection's transactions are the engine's transactions over the session database: the database made on first use, COMMIT and ROLLBACK through them, savepoints in them.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include "cts/compiler/Compiler.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/TransactionManager.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"
#include "tools/nordad/ConnectionSettings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Drives a live server through a client socket and, between statements, looks inside the server at
// the one connection's transaction. Each test opens a session, sends queries, compares the
// summarized replies, and checks engine state through the fixture's helpers or the captured log.
// The helpers reach the connection through the server's callback, which hands them a lock, so they
// inspect it only while the callback runs. A test's sessions must be gone at its end, because
// teardown expects the count of open connections to reach zero.
class ConnectionTransaction : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.registry.mode = StartMode::Handshake;
   }
   void TearDown() override { EXPECT_TRUE(server.waitForOpen(0)); }

   // The open transaction of the only connection as the engine's transaction, or null.
   norda::Transaction* openTransaction() {
      // Stays null if the callback never runs, so the check of open below tells a missing
      // connection from an idle one. Callers only compare the returned pointer with null, since
      // the lock is no longer held by then.
      norda::Transaction* found = nullptr;
      bool open = server.withConnection([&](ClientConnection& connection, SerialLock&) {
         norda::TransactionBase* transaction = connection.getCurrentTransaction();
         // The cast of a null pointer is null, so the two differ only when a transaction exists
         // but has another type.
         found = dynamic_cast<norda::Transaction*>(transaction);
         EXPECT_EQ(transaction == nullptr, found == nullptr) << "the connection's transaction is not the engine's";
      });
      EXPECT_TRUE(open);
      return found;
   }
   std::vector<std::string> savepoints() {
      std::vector<std::string> names;
      server.withConnection([&](ClientConnection& connection, SerialLock&) {
         // An empty list means either no transaction or one without savepoints.
         if (connection.getCurrentTransaction()) names = connection.getCurrentTransaction()->getSavepoints();
      });
      return names;
   }

   LiveServer server;
   // Needed for the tests that send several statements in one query, such as "BEGIN; COMMIT".
   norda::test::ScopedSetting<bool> multipart{norda::multipartQueries, true};
};

TEST_F(ConnectionTransaction, ABlockRunsOnTheSessionDatabaseWithTheCatalogsSessionCatalog) {
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   EXPECT_EQ(openTransaction(), nullptr);
   ASSERT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
   ASSERT_NE(openTransaction(), nullptr);
   server.withConnection([&](ClientConnection& connection, SerialLock&) {
      auto& transaction = static_cast<norda::Transaction&>(*connection.getCurrentTransaction());
      norda::Database& database = connection.getSession().getSessionDatabase();
      // A failed ASSERT leaves only this lambda, which is enough to keep getDatabase(0) from
      // running without a database.
      ASSERT_EQ(transaction.getDatabaseCount(), 1u);
      EXPECT_EQ(&transaction.getDatabase(0), &database);
      EXPECT_NE(dynamic_cast<norda::Schema*>(&database.getCatalog()), nullptr);
      EXPECT_EQ(database.getStorageIdentifier().providerName, "transient");
   });
   EXPECT_EQ(summary(session.query("COMMIT")), (Summary{"C:COMMIT", "Z:I"}));
   EXPECT_EQ(openTransaction(), nullptr);
   session.client.close();
}

TEST_F(ConnectionTransaction, CommitAndRollbackEndTheEnginesTransaction) {
   norda::test::ScopedSetting<bool> logged(norda::logTransactions, true);
   norda::test::LogCapture capture;
   {
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      EXPECT_EQ(summary(session.query("BEGIN; COMMIT")), (Summary{"C:BEGIN", "C:COMMIT", "Z:I"}));
      EXPECT_EQ(summary(session.query("BEGIN")), (Summary{"C:BEGIN", "Z:T"}));
      EXPECT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
      // COMMIT of a failed block rolls it back.
      EXPECT_EQ(summary(session.query("BEGIN; SELECT 1 FROM t")), (Summary{"C:BEGIN", "E:42P01", "Z:E"}));
      EXPECT_EQ(summary(session.query("COMMIT")), (Summary{"C:ROLLBACK", "Z:I"}));
      session.client.close();
   }
   // The log is read only after the connection has closed, so that the releases are in it.
   ASSERT_TRUE(server.waitForOpen(0));
   std::map<std::string, int> events;
   for (auto& record : capture.records("transaction-management"))
      ++events[record->findChild("v").findChild("event").readString()];
   // Three blocks ran: the first committed, the second was rolled back, and the third failed and
   // was rolled back by its COMMIT. That gives 1 commit, 2 rollbacks and 3 releases.
   EXPECT_EQ(events["commit"], 1);
   EXPECT_EQ(events["rollback"], 2);
   // Every transaction the connection made was given back.
   EXPECT_EQ(events["release"], 3);
}

TEST_F(ConnectionTransaction, SavepointsLiveInTheEnginesTransaction) {
   norda::test::ScopedSetting<bool> enabled(norda::savepointFeature, true);
   Session session(server.port);
   ASSERT_TRUE(session.ready);
   ASSERT_EQ(summary(session.query("BEGIN; SAVEPOINT a; SAVEPOINT b; SAVEPOINT c")),
      (Summary{"C:BEGIN", "C:SAVEPOINT", "C:SAVEPOINT", "C:SAVEPOINT", "Z:T"}));
   ASSERT_NE(openTransaction(), nullptr);
   EXPECT_EQ(savepoints(), (std::vector<std::string>{"a", "b", "c"}));
   // Rolling back to b drops c, set after it, but keeps b itself.
   EXPECT_EQ(summary(session.query("ROLLBACK TO SAVEPOINT b")), (Summary{"C:ROLLBACK", "Z:T"}));
   EXPECT_EQ(savepoints(), (std::vector<std::string>{"a", "b"}));
   // Only a goes; b, though set later, stays.
   EXPECT_EQ(summary(session.query("RELEASE SAVEPOINT a")), (Summary{"C:RELEASE", "Z:T"}));
   EXPECT_EQ(savepoints(), (std::vector<std::string>{"b"}));
   EXPECT_EQ(summary(session.query("COMMIT")), (Summary{"C:COMMIT", "Z:I"}));
   EXPECT_EQ(openTransaction(), nullptr);
   // The next block starts without savepoints.
   EXPECT_EQ(summary(session.query("BEGIN; RELEASE SAVEPOINT b")), (Summary{"C:BEGIN", "E:3B001", "Z:E"}));
   // The failed RELEASE left the block open in state E, so it still has to be ended.
   EXPECT_EQ(summary(session.query("ROLLBACK")), (Summary{"C:ROLLBACK", "Z:I"}));
   session.client.close();
}

}
}
