// Tests of a database's side of its redo log: saving records the log's sequence number and renews the log (or keeps it when the save fails), creating and skipping logs.
#include "rts/database/Database.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

class DatabaseRedoLogTest : public testing::Test {
   protected:
   void commitOneDelete() {
      auto buffer = RedoLogBuffer::create();
      buffer->logDelete(1, 7);
      buffer->commit(db.log());
   }

   test::TransactionEnvironment environment;
   test::RedoLogDatabase db{environment};
   UUID uuid = test::makeUUID(21);
};

TEST_F(DatabaseRedoLogTest, ASaveRecordsTheLogsNumberAndStartsTheNextLog) {
   db.database->setRedoFileSequenceNumber(4);
   db.open(uuid);
   commitOneDelete();
   db.database->save();
   EXPECT_EQ(db.saves, 1);
   // The saved file holds everything of log 5, which is stale from now on.
   EXPECT_EQ(db.savedSequenceNumber, 5u);
   EXPECT_EQ(db.database->getRedoFileSequenceNumber(), 5u);
   EXPECT_EQ(test::readFile(db.logPath()), test::checkedHeader(uuid, 6));
}

TEST_F(DatabaseRedoLogTest, ASaveThatKeepsTheLogRecordsTheFilesOwnNumber) {
   db.database->setRedoFileSequenceNumber(4);
   db.open(uuid);
   commitOneDelete();
   test::Bytes before = test::readFile(db.logPath());
   db.database->save({.keepRedoLog = true});
   EXPECT_EQ(db.savedSequenceNumber, 4u);
   EXPECT_EQ(test::readFile(db.logPath()), before);
}

// A save that cannot write the file keeps the redo log whole: its runs are all there is of the commits.
TEST_F(DatabaseRedoLogTest, ASaveWithoutAFileFailsAndKeepsTheLog) {
   Database unbound(environment.tracker, "alice", DatabaseAccessMode::ReadWrite, false, 1);
   unbound.setRedoFileSequenceNumber(4);
   unbound.openOrCreateRedoLog(db.logPath(), false, uuid);
   auto buffer = RedoLogBuffer::create();
   buffer->logDelete(1, 7);
   buffer->commit(*unbound.getRedoLog());
   test::Bytes before = test::readFile(db.logPath());
   try {
      unbound.save();
      ADD_FAILURE() << "saved";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "58030");
      EXPECT_EQ(std::string(e.message.original()), "unable to save database: no database specified");
   }
   EXPECT_EQ(test::readFile(db.logPath()), before);
   EXPECT_EQ(unbound.getRedoFileSequenceNumber(), 4u);
   unbound.getTransactionManager().clearTransactions();
}

TEST_F(DatabaseRedoLogTest, CreatingReplacesAnyFileAndSkippingOrHavingNoLogLeavesThePathAlone) {
   test::writeFile(db.logPath(), {1, 2, 3});
   db.database->createRedoLog(db.logPath(), uuid);
   EXPECT_EQ(test::readFile(db.logPath()), test::checkedHeader(uuid, 1));

   test::RedoLogDatabase skipped(environment);
   skipped.database->openOrCreateRedoLog(skipped.logPath(), true, uuid);
   EXPECT_FALSE(boost::filesystem::exists(skipped.logPath()));

   test::TemporaryDirectory directory;
   Database withoutLog(environment.tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1);
   EXPECT_EQ(withoutLog.getRedoLog(), nullptr);
   withoutLog.openOrCreateRedoLog((directory.path / "db.redo").string(), false, uuid);
   withoutLog.createRedoLog((directory.path / "db.redo").string(), uuid);
   EXPECT_FALSE(boost::filesystem::exists(directory.path / "db.redo"));
   Database readOnly(environment.tracker, "alice", DatabaseAccessMode::ReadOnly, false, 1);
   EXPECT_EQ(readOnly.getRedoLog(), nullptr);
}

}
}
