// Tests of a transaction's redo entries: what its commit writes to the log and when it is synced, what rollback, savepoints and failed commits leave, and DDL records.
#include "rts/transaction/Transaction.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/log/RedoLogFormat.hpp"
#include "test/infra/osdep/syncfault/SyncFailure.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::Bytes;
using test::Entries;

// Fixture with one attached database and table 7, whose rows live in memory while their changes go
// through a transaction. The helpers do by hand what a statement does: prepare undo logging,
// create the version record with its redo entry, then link the record to the row. The tests
// compare the log file's entries with a list built by Entries.
class TransactionRedoTest : public testing::Test {
   protected:
   TransactionRedoTest() { session.attachDatabase(DatabaseAttachment("a", *db.database, db.database->getCatalog())); }

   void insert(Transaction& transaction, uint64_t row, int32_t value) {
      // Held until the helper returns, so it covers both the creation of the version and the
      // change of the row.
      auto rowsLatch = test::latchRows(*db.database);
      transaction.prepareUndoLogging(*db.database, 7);
      std::byte* redo = transaction.prepareInsert(sizeof(value), *db.database, 7);
      std::memcpy(redo, &value, sizeof(value));
      VersionRecord* version = transaction.createInsertVersion(*db.database, row);
      table.rows.row(row) = {value, true, version};
   }
   void update(Transaction& transaction, uint64_t row, int32_t value) {
      auto rowsLatch = test::latchRows(*db.database);
      static const uint32_t columns[] = {0};
      transaction.prepareUndoLogging(*db.database, 7);
      auto& stored = table.rows.row(row);
      std::byte* redo = nullptr;
      // One call makes both halves: the returned version record for undo and, through redo, the
      // space for the new value in the log entry. Passing stored.newest chains the new record in
      // front of the older ones.
      VersionRecord* version = transaction.createUpdateVersion(row, stored.newest, sizeof(value), sizeof(value), columns,
         1, *db.database, 7, redo);
      // The before-image starts 33 bytes into the record, where VersionedRows reads it. It must be
      // copied before stored.value is overwritten, or older readers would get the new value.
      std::memcpy(reinterpret_cast<std::byte*>(version) + 33, &stored.value, sizeof(value));
      std::memcpy(redo, &value, sizeof(value));
      stored.value = value;
      stored.newest = version;
   }
   void remove(Transaction& transaction, uint64_t row) {
      auto rowsLatch = test::latchRows(*db.database);
      transaction.prepareUndoLogging(*db.database, 7);
      auto& stored = table.rows.row(row);
      // The value stays in the row, since readers that do not see the delete still need it; only
      // the newest record tells that the row was removed.
      stored.newest = transaction.createDeleteVersion(row, stored.newest, *db.database, 7);
   }
   // Reads the file afresh on each call and returns the entries of all runs back to back, without
   // what frames a run.
   Bytes logged() {
      return test::payloads(test::readFile(db.logPath()));
   }

   // Declaration order matters: members are built from top to bottom, so the environment exists
   // before globals and db use it, table is bound once db exists, and session comes last.
   // Destruction runs the other way.
   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   test::RedoLogDatabase db{environment};
   test::TestTable& table = db.table(7);
   UUID uuid = test::makeUUID(3);
   Session session{globals, SessionId{7}};
};

// One Transaction object serves four transactions in turn: one rolled back, one without changes
// and two that commit.
TEST_F(TransactionRedoTest, ACommitWritesItsChangesAsOneRunAndRollbackWritesNothing) {
   db.open(uuid);
   Transaction transaction(session);
   insert(transaction, 0, 10);
   insert(transaction, 1, 11);
   transaction.rollback();
   // A transaction that only reads commits nothing.
   transaction.commit();
   EXPECT_TRUE(logged().empty());
   // The rows of the rolled-back inserts are used again, but with 20 and 21 instead of 10 and 11,
   // so a leftover entry would show in the comparison.
   insert(transaction, 0, 20);
   insert(transaction, 1, 21);
   transaction.commit();
   update(transaction, 0, 30);
   remove(transaction, 1);
   transaction.commit();
   // Two runs, each closed by its own commit entry. An info entry names the table once for the
   // entries behind it, so two inserts need one insertInfo; the update's info also lists the
   // changed column.
   EXPECT_EQ(logged(), Entries()
                          .insertInfo(7)
                          .insert(0, 20)
                          .insert(1, 21)
                          .commit()
                          .updateInfo(7, {0})
                          .update(0, 30)
                          .deleteInfo(7)
                          .remove(1)
                          .commit()
                          .bytes);
}

TEST_F(TransactionRedoTest, RollingBackToASavepointDropsTheLaterEntries) {
   db.open(uuid);
   Transaction transaction(session);
   insert(transaction, 0, 1);
   transaction.createSavepoint("s");
   insert(transaction, 1, 2);
   transaction.rollbackToSavepoint("s");
   insert(transaction, 2, 3);
   transaction.commit();
   // insertInfo(7) appears twice because the rollback cuts the entries back to the savepoint, and
   // the next insert names its table anew although it is the same one. Row 1 leaves no trace.
   EXPECT_EQ(logged(), Entries().insertInfo(7).insert(0, 1).insertInfo(7).insert(2, 3).commit().bytes);
}

// A commit returns once its run is on stable storage: one sync of the log per commit when commits come one
// after another, none when the setting that risks losing commits is on.
TEST_F(TransactionRedoTest, EachCommitReturnsOnceItsRunIsSynced) {
   struct Case {
      bool riskLosingCommits;
      int syncs;
   };
   db.open(uuid);
   // Counts on across both cases, so the second one inserts rows 5 to 9 and does not touch the
   // committed rows 0 to 4.
   uint64_t row = 0;
   for (const Case& c : {Case{false, 5}, Case{true, 0}}) {
      SCOPED_TRACE(c.riskLosingCommits ? "risking" : "durable");
      test::ScopedSetting<bool> risk(redoLogRiskLosingCommits, c.riskLosingCommits);
      // Started after open and again for each case, so the expected 5 and 0 cover just the five
      // commits of that case.
      nordaTestCountSyncs("/db.redo");
      Transaction transaction(session);
      for (int commit = 0; commit < 5; ++commit) {
         insert(transaction, row, static_cast<int32_t>(row));
         ++row;
         transaction.commit();
      }
      EXPECT_EQ(nordaTestCountedSyncs(), c.syncs);
      nordaTestCountSyncs("");
   }
}

TEST_F(TransactionRedoTest, ACommitTheLogRefusesCommitsNothing) {
   // The limit equals the size of the file header alone, so even a run with a single insert finds
   // no room behind it.
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit, RedoLogFormat::checkedHeaderSize);
   db.open(uuid);
   Transaction transaction(session);
   insert(transaction, 0, 1);
   try {
      transaction.commit();
      ADD_FAILURE() << "committed";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "53400");
   }
   // The last commit time is still 0, so the refused commit made nothing visible. Its change is
   // still pending: the transaction stays dirty until the caller rolls it back.
   EXPECT_EQ(db.database->getTransactionManager().getLastCommitTime(), 0u);
   EXPECT_TRUE(transaction.dirty());
   transaction.rollback();
   EXPECT_FALSE(transaction.dirty());
   EXPECT_TRUE(logged().empty());
}

TEST_F(TransactionRedoTest, ADdlRecordIsCommittedAtOnceWithACommitEntryOfItsOwn) {
   const std::string record = "{\"operation\": \"createschema\"}";
   db.open(uuid);
   Transaction transaction(session);
   // prepareDDLRecord holds the record for one catalog, and publishDDLRecord for that same catalog
   // writes it. The transaction's own commit is not called in this test, so the commit entries
   // come from publishing.
   transaction.prepareDDLRecord(db.database->getCatalog(), record);
   // Published for another catalog, it stays held.
   transaction.publishDDLRecord(session.getSessionDatabase().getCatalog());
   EXPECT_TRUE(logged().empty());
   transaction.publishDDLRecord(db.database->getCatalog());
   EXPECT_EQ(logged(), Entries().ddl(record).commit().bytes);
   // Once written, the record is gone: a second publish writes nothing.
   transaction.publishDDLRecord(db.database->getCatalog());
   EXPECT_EQ(logged(), Entries().ddl(record).commit().bytes);
   // A record is written by the publish that follows its prepare; one dropped never.
   transaction.prepareDDLRecord(db.database->getCatalog(), "{}");
   transaction.publishDDLRecord(db.database->getCatalog());
   transaction.prepareDDLRecord(db.database->getCatalog(), "{\"dropped\": 1}");
   transaction.dropDDLRecord();
   transaction.publishDDLRecord(db.database->getCatalog());
   EXPECT_EQ(logged(), Entries().ddl(record).commit().ddl("{}").commit().bytes);
   // The session database keeps no redo log: nothing is held or written anywhere.
   transaction.prepareDDLRecord(session.getSessionDatabase().getCatalog(), "{}");
   transaction.publishDDLRecord(session.getSessionDatabase().getCatalog());
   // Publishing for the database as well shows that the record prepared for the session catalog
   // was not kept under another one.
   transaction.publishDDLRecord(db.database->getCatalog());
   EXPECT_EQ(logged(), Entries().ddl(record).commit().ddl("{}").commit().bytes);
}

// A commit of another session takes the room the record was checked against: its write then fails and
// leaves nothing of itself in the log or in the transaction, and the process goes on.
TEST_F(TransactionRedoTest, ADdlRecordWhoseWriteFailsLeavesNothingBehind) {
   const std::string record = "{\"operation\": \"createschema\"}";
   // Payload of the record's run: the header of the DDL entry, its text and the commit entry.
   const uint64_t recordRun = RedoLogFormat::ddlHeaderSize + record.size() + RedoLogFormat::commitSize;
   // Room for the record's run and 10 bytes more. The writer's payload below takes 23 bytes (5 for
   // the insertInfo, 17 for the insert, 1 for the commit), so it fits while the log has no runs,
   // but leaves too little for the record.
   test::ScopedSetting<unsigned long long> limit(redoLogSizeLimit,
      RedoLogFormat::checkedHeaderSize + RedoLogFormat::runHeaderSize + recordRun + RedoLogFormat::runTrailerSize + 10);
   test::ScopedFatalEnding fatal;
   db.open(uuid);
   Session other{globals, SessionId{8}};
   other.attachDatabase(DatabaseAttachment("a", *db.database, db.database->getCatalog()));
   const Bytes inserted = Entries().insertInfo(7).insert(0, 1).commit().bytes;
   {
      Transaction ddl(session);
      // The order is the point of the test: the record is checked while the log still has room,
      // and only then does the writer use that room up.
      ddl.prepareDDLRecord(db.database->getCatalog(), record);
      {
         Transaction writer(other);
         insert(writer, 0, 1);
         writer.commit();
      }
      ASSERT_EQ(logged(), inserted);
      try {
         ddl.publishDDLRecord(db.database->getCatalog());
         ADD_FAILURE() << "published";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "53400");
      }
      EXPECT_EQ(logged(), inserted);
      EXPECT_FALSE(ddl.dirty());
      // Nothing is held any more: a second publish writes nothing.
      ddl.publishDDLRecord(db.database->getCatalog());
      EXPECT_EQ(logged(), inserted);
   }
}

// Each of 4 threads commits 200 transactions of 20 inserts into a table of its own, with ids 20 to
// 23, and stores its thread number as the value. The bytes alone then tell whether a run mixes
// threads.
TEST_F(TransactionRedoTest, ConcurrentCommitsKeepEachRunContiguous) {
   constexpr uint32_t threads = 4;
   constexpr uint32_t commits = 200;
   constexpr uint32_t rowsPerCommit = 20;
   db.open(uuid);
   std::vector<std::unique_ptr<Session>> sessions;
   std::vector<test::VersionedRows*> tables;
   for (uint32_t t = 0; t < threads; ++t) {
      sessions.push_back(std::make_unique<Session>(globals, SessionId{100 + t}));
      sessions.back()->attachDatabase(DatabaseAttachment("a", *db.database, db.database->getCatalog()));
      tables.push_back(&db.table(20 + t).rows);
      // Other threads' commits finalize versions of this table: its rows must not move while they do.
      tables.back()->rows.resize(uint64_t{commits} * rowsPerCommit);
   }
   {
      // A jthread joins in its destructor, so the end of this scope waits for all workers. Only
      // then is the log complete and read.
      std::vector<std::jthread> workers;
      for (uint32_t t = 0; t < threads; ++t)
         workers.emplace_back([&, t] {
            Database& database = *db.database;
            auto& rows = *tables[t];
            Transaction transaction(*sessions[t]);
            for (uint32_t commit = 0; commit < commits; ++commit) {
               transaction.prepareUndoLogging(database, 20 + t);
               for (uint32_t i = 0; i < rowsPerCommit; ++i) {
                  uint64_t row = uint64_t{commit} * rowsPerCommit + i;
                  auto value = static_cast<int32_t>(t);
                  std::memcpy(transaction.prepareInsert(sizeof(value), database, 20 + t), &value, sizeof(value));
                  rows.row(row) = {value, true, transaction.createInsertVersion(database, row)};
               }
               transaction.commit();
            }
         });
   }
   // Every run: the InsertInfo of its thread's table, that thread's inserts, its commit entry.
   Bytes bytes = logged();
   size_t at = 0, runs = 0;
   while (at < bytes.size()) {
      // An insert info is 5 bytes: the type 1 and a relation id of 4 bytes.
      ASSERT_EQ(bytes[at], 1u) << "at " << at;
      uint32_t relation;
      std::memcpy(&relation, &bytes[at + 1], sizeof(relation));
      at += 5;
      // An insert is 17 bytes: the type 2 first and the value in the last 4, from offset 13. A
      // whole run therefore has 5 + 20 * 17 + 1 = 346 bytes of entries.
      for (uint32_t i = 0; i < rowsPerCommit; ++i, at += 17) {
         ASSERT_EQ(bytes[at], 2u) << "at " << at;
         int32_t value;
         std::memcpy(&value, &bytes[at + 13], sizeof(value));
         // Thread 3 writes the value 3 into table 23, so value + 20 must give the relation of the
         // run's info entry.
         EXPECT_EQ(static_cast<uint32_t>(value) + 20, relation);
      }
      ASSERT_EQ(bytes[at++], 8u);
      ++runs;
   }
   EXPECT_EQ(runs, threads * commits);
}

}
}
