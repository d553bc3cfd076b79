// Tests of a database's side of its redo log: saving records the log's sequence number and renews the log, creating and skipping logs.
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
   db.database->save(Database::saveKeepsRedoLog);
   EXPECT_EQ(db.savedSequenceNumber, 4u);
   EXPECT_EQ(test::readFile(db.logPath()), before);
}

TEST_F(DatabaseRedoLogTest, ADatabaseWithoutASaveFunctionCannotBeSaved) {
   db.database->setSaveFunction({});
   try {
      db.database->save();
      ADD_FAILURE() << "saved";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "XX000");
   }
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
