// Tests of transactions over several databases: their snapshot, commit, rollback, the write rules and conflicts, savepoints, attaching and the DDL bracket.
#include "rts/transaction/Transaction.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/TransactionControlStatement.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/infra/parallel/ParallelTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace norda {
namespace {

using test::CurrentTransaction;

using test::PrunedOnExit;
using test::TestTable;

// Holds copies of the texts, so they stay valid after the exception is gone. An empty state means
// that nothing was thrown.
struct Failure {
   std::string state;
   std::string message;
   std::string hint;
};

// Catches RuntimeException only; any other exception leaves the function and fails the test.
Failure failureOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return {toString(error.state), error.message.original(), error.hint.original()};
   }
   return {};
}

// Makes the transaction the thread's current one for a scope.
class TransactionTest : public testing::Test {
   protected:
   // Attaches the databases in a fixed order, which gives every transaction of this session the
   // session database at index 0, the first one at 1 and the second at 2.
   TransactionTest() {
      session.attachDatabase(DatabaseAttachment("a", *first, first->getCatalog()));
      session.attachDatabase(DatabaseAttachment("b", *second, second->getCatalog()));
   }
   // A prune job still running reaches the tables, which go first.
   ~TransactionTest() override {
      first->getTransactionManager().clearTransactions();
      second->getTransactionManager().clearTransactions();
   }

   // The prepare calls come before the row is touched, because they are the ones that refuse a
   // write to a second database. When they throw, the stored row is unchanged.
   void insert(Transaction& transaction, TestTable& table, uint64_t row, int32_t value) {
      transaction.prepareUndoLogging(table.database, table.id);
      transaction.prepareInsert(sizeof(value), table.database, table.id);
      VersionRecord* version = transaction.createInsertVersion(table.database, row);
      table.rows.row(row) = {value, true, version};
   }
   void remove(Transaction& transaction, TestTable& table, uint64_t row) {
      transaction.prepareUndoLogging(table.database, table.id);
      auto& stored = table.rows.row(row);
      // The assignment happens only if the call returns, so a conflict leaves the row's version
      // chain as it was.
      stored.newest = transaction.createDeleteVersion(row, stored.newest, table.database, table.id);
   }
   void update(Transaction& transaction, TestTable& table, uint64_t row, int32_t value) {
      static const uint32_t columns[] = {0};
      transaction.prepareUndoLogging(table.database, table.id);
      auto& stored = table.rows.row(row);
      std::byte* redoValues = nullptr;
      VersionRecord* version = transaction.createUpdateVersion(row, stored.newest, sizeof(value), sizeof(value), columns,
         1, table.database, table.id, redoValues);
      // Saves the old value before it is overwritten below. Both the rollback of an update and
      // readers with an older snapshot depend on this copy.
      std::memcpy(reinterpret_cast<std::byte*>(version) + 33, &stored.value, sizeof(value));
      stored.value = value;
      stored.newest = version;
   }
   // Reads with the snapshot that the transaction holds for the table's own database, as ids and
   // commit times are separate in each database. The result is empty when no version of the row is
   // visible to it.
   std::optional<int32_t> read(const Transaction& transaction, TestTable& table, uint64_t row) {
      return table.rows.read(row, transaction.getCommitInfoByDatabase(table.database));
   }

   // Members are destroyed in reverse, so the sessions go first, then the tables, then the
   // databases they belong to.
   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   std::unique_ptr<Database> first = environment.makeDatabase();
   std::unique_ptr<Database> second = environment.makeDatabase();
   TestTable firstTable{*first, 3};
   TestTable secondTable{*second, 3};
   Session session{globals, SessionId{7}};
   // Never attaches anything, unlike the session above.
   Session otherSession{globals, SessionId{8}};
};

TEST_F(TransactionTest, ASessionWithoutAttachmentsSpansItsSessionDatabaseOnly) {
   Transaction transaction(otherSession);
   ASSERT_EQ(transaction.getDatabaseCount(), 1u);
   EXPECT_EQ(&transaction.getDatabase(0), &otherSession.getSessionDatabase());
   EXPECT_TRUE(transaction.getDatabase(0).hasSessionCatalog());
}

TEST_F(TransactionTest, SpansTheSessionDatabaseFirstThenTheAttachmentsInOrder) {
   Transaction transaction(session);
   ASSERT_EQ(transaction.getDatabaseCount(), 3u);
   EXPECT_EQ(&transaction.getDatabase(0), &session.getSessionDatabase());
   EXPECT_EQ(&transaction.getDatabase(1), first.get());
   EXPECT_EQ(&transaction.getDatabase(2), second.get());
   // There is one signature entry for each database. The DDL conflict test relies on entry 1
   // belonging to the first attachment.
   EXPECT_EQ(transaction.getSignature().size(), 3u);
}

TEST_F(TransactionTest, CommitMakesChangesVisibleAndCountsOnlyDatabasesThatWereWritten) {
   TestTable sessionTable(session.getSessionDatabase(), 3);
   // Declared after the table and before the transactions, so on exit it runs once they are gone
   // but while the table still exists.
   PrunedOnExit pruned(session.getSessionDatabase());
   Transaction writer(session);
   insert(writer, sessionTable, 0, 5);
   insert(writer, firstTable, 0, 7);
   EXPECT_TRUE(writer.dirty());
   writer.commit();
   EXPECT_FALSE(writer.dirty());
   EXPECT_EQ(first->getTransactionManager().getLastCommitTime(), 1u);
   // The second database was attached but not written, so its commit counter does not move.
   EXPECT_EQ(second->getTransactionManager().getLastCommitTime(), 0u);
   // A commit starts the transaction object afresh: it has no id until the next write, shown as 0,
   // and its new snapshot already includes its own commit at time 1.
   CommitInfo after = writer.getCommitInfoByDatabase(*first);
   EXPECT_EQ(after.transactionId, 0u);
   EXPECT_EQ(after.visibility, 1u);
   Transaction reader(session);
   EXPECT_EQ(read(reader, firstTable, 0), 7);
   EXPECT_EQ(read(reader, sessionTable, 0), 5);
}

TEST_F(TransactionTest, ANodeWhoseClusterLeaseRanOutCommitsNothingToItsDatabases) {
   TestTable sessionTable(session.getSessionDatabase(), 3);
   PrunedOnExit pruned(session.getSessionDatabase());
   Transaction writer(session);
   insert(writer, sessionTable, 0, 5);
   insert(writer, firstTable, 0, 7);
   // From here on a commit that would change an attached database is refused.
   globals.leaseValid = false;
   Failure refused = failureOf([&] { writer.commit(); });
   EXPECT_EQ(refused.state, "57P03");
   EXPECT_EQ(refused.message, "Cluster Lease has expired");
   // Drops the refused changes in both databases, so that the next commit of this writer involves
   // the session database alone.
   writer.rollback();
   EXPECT_EQ(first->getTransactionManager().getLastCommitTime(), 0u);
   Transaction reader(session);
   EXPECT_EQ(read(reader, firstTable, 0), std::nullopt);
   // What stays in the session, or changes nothing, still commits.
   insert(writer, sessionTable, 1, 6);
   writer.commit();
   EXPECT_EQ(read(writer, sessionTable, 1), 6);
   Transaction idle(session);
   idle.commit();
   // With the lease back the same change commits.
   globals.leaseValid = true;
   // Row 0 is free again because the rollback removed the first attempt, so exactly the same
   // insert can be repeated.
   insert(writer, firstTable, 0, 7);
   writer.commit();
   Transaction later(session);
   EXPECT_EQ(read(later, firstTable, 0), 7);
}

TEST_F(TransactionTest, SnapshotsAreReportedPerCatalog) {
   Transaction writer(session);
   insert(writer, firstTable, 0, 1);
   writer.commit();
   Transaction transaction(session);
   // Commit times are counted per database: the writer's commit moved the first to 1 and left the
   // second at 0, and the one transaction reports both.
   EXPECT_EQ(transaction.getVisibilityBySchema(first->getCatalog()), 1u);
   EXPECT_EQ(transaction.getVisibilityBySchema(second->getCatalog()), 0u);
   auto all = transaction.getAllCommitInfo();
   ASSERT_EQ(all.size(), 3u);
   // The order is that of the catalog pointers, not that of attaching, so the entries have to be
   // told apart by catalog, as the loop below does.
   EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
   for (const auto& [catalog, info] : all)
      EXPECT_EQ(info.visibility, catalog == &first->getCatalog() ? 1u : 0u);
}

TEST_F(TransactionTest, UncommittedChangesAreSeenOnlyByTheirWriter) {
   Transaction writer(session);
   Transaction reader(session);
   insert(writer, firstTable, 0, 7);
   EXPECT_EQ(read(writer, firstTable, 0), 7);
   EXPECT_FALSE(read(reader, firstTable, 0));
   writer.commit();
   // The reader keeps its snapshot until it restarts.
   EXPECT_FALSE(read(reader, firstTable, 0));
   // The reader has no changes; committing merely ends its snapshot and takes a new one, which
   // includes the writer's commit.
   reader.commit();
   EXPECT_EQ(read(reader, firstTable, 0), 7);
}

// Changes two databases and creates a savepoint, so that one rollback has to restore the value 1
// over the 3, remove the row in the session database, forget the savepoint and give up the
// transaction id.
TEST_F(TransactionTest, RollbackUndoesEveryDatabaseAndBeginsAfresh) {
   Transaction setup(session);
   insert(setup, firstTable, 0, 1);
   setup.commit();
   TestTable sessionTable(session.getSessionDatabase(), 4);
   PrunedOnExit pruned(session.getSessionDatabase());
   Transaction transaction(session);
   insert(transaction, sessionTable, 0, 2);
   update(transaction, firstTable, 0, 3);
   transaction.createSavepoint("s");
   transaction.rollback();
   EXPECT_FALSE(transaction.dirty());
   EXPECT_TRUE(transaction.getSavepoints().empty());
   EXPECT_EQ(read(transaction, firstTable, 0), 1);
   EXPECT_FALSE(read(transaction, sessionTable, 0));
   EXPECT_EQ(transaction.getCommitInfoByDatabase(*first).transactionId, 0u);
}

TEST_F(TransactionTest, DestroyingATransactionRollsBackItsChanges) {
   {
      Transaction transaction(session);
      insert(transaction, firstTable, 0, 1);
   }
   // Looks at the stored row itself rather than reading through a snapshot: the insert must really
   // be undone, not just be invisible to others.
   EXPECT_FALSE(firstTable.rows.rows[0].present);
   EXPECT_EQ(first->getTransactionManager().getLastCommitTime(), 0u);
}

// Writes to the last database only, so the ids found in the two before it cannot come from writes
// of their own.
TEST_F(TransactionTest, TheFirstWriteAssignsIdsInEveryDatabaseAtOnce) {
   Transaction transaction(session);
   insert(transaction, secondTable, 0, 1);
   for (size_t index = 0; index < transaction.getDatabaseCount(); ++index)
      EXPECT_GE(transaction.getCommitInfoByDatabase(transaction.getDatabase(index)).transactionId,
         TransactionManager::firstTransactionId);
}

TEST_F(TransactionTest, OnlyOneDatabaseBesidesTheSessionDatabaseMayHoldChanges) {
   Transaction transaction(session);
   TestTable sessionTable(session.getSessionDatabase(), 3);
   // The session database does not count towards the limit, and a second write to the same
   // attached database is fine. Only the step to another attached database is refused.
   insert(transaction, sessionTable, 0, 1);
   insert(transaction, firstTable, 0, 1);
   insert(transaction, firstTable, 1, 1);
   Failure registering = failureOf([&] { transaction.prepareUndoLogging(*second, 3); });
   EXPECT_EQ(registering.state, "25000");
   EXPECT_EQ(registering.message,
      "The database cannot be modified, as the active transaction has uncommitted changes in another database.");
   EXPECT_EQ(registering.hint,
      "Norda does not support modifying multiple databases in a single transaction block. Please execute COMMIT or "
      "ROLLBACK.");
   // The insert path has a check of its own with a different state and message, so it is tested
   // without going through the undo logging that already refused.
   Failure inserting = failureOf([&] { transaction.prepareInsert(4, *second, 3); });
   EXPECT_EQ(inserting.state, "0A000");
   EXPECT_EQ(inserting.message, "Writing to multiple databases in a transaction is not supported");
   transaction.commit();
   // The limit applies to uncommitted changes, so after the commit the second database can be
   // written. A refusal would throw and fail the test.
   insert(transaction, secondTable, 0, 1);
}

TEST_F(TransactionTest, WritingRowsChangedByOthersIsAConflict) {
   Transaction setup(session);
   insert(setup, firstTable, 0, 1);
   insert(setup, firstTable, 1, 1);
   setup.commit();
   // Both transactions start from the same snapshot, with rows 0 and 1 committed. The writer then
   // changes row 0 first, which makes it off limits to the old transaction.
   Transaction old(session);
   Transaction writer(session);
   update(writer, firstTable, 0, 2);
   // An uncommitted change of another transaction.
   Failure uncommitted = failureOf([&] { remove(old, firstTable, 0); });
   EXPECT_EQ(uncommitted.state, "40001");
   EXPECT_EQ(uncommitted.message, "conflict with concurrent transaction");
   writer.commit();
   // A change committed after this transaction began.
   EXPECT_EQ(failureOf([&] { update(old, firstTable, 0, 3); }).state, "40001");
   // Its own changes and those committed before it began are fine.
   remove(old, firstTable, 1);
   insert(old, firstTable, 2, 1);
   remove(old, firstTable, 2);
   EXPECT_FALSE(read(old, firstTable, 2));
}

TEST_F(TransactionTest, OversizedTuplesAreRefused) {
   Transaction transaction(session);
   // The size is 4294967296, one more than the largest number that fits into 32 bits.
   EXPECT_EQ(failureOf([&] { transaction.prepareInsert(uint64_t{1} << 32, *first, 3); }).state, "54S01");
}

// Without a redo log the row's bytes go to memory of the transaction, as large as the latest row asks.
TEST_F(TransactionTest, AnInsertWithoutRedoLogGetsRoomForItsRow) {
   Transaction transaction(session);
   // Grows from 4 to 5000 bytes and then shrinks to 16, so memory sized for an earlier row would
   // be too small in the second round.
   for (uint64_t size : {4, 5000, 16}) {
      SCOPED_TRACE(size);
      transaction.prepareUndoLogging(*first, 3);
      std::byte* row = transaction.prepareInsert(size, *first, 3);
      ASSERT_NE(row, nullptr);
      // Writes the full size, so that a buffer too small for the row shows up, at the latest under
      // a memory checker.
      std::memset(row, 0x5A, size);
      EXPECT_EQ(static_cast<unsigned char>(row[size - 1]), 0x5A);
   }
}

TEST_F(TransactionTest, SavepointsRollBackOnlyWhatFollowedThem) {
   Transaction transaction(session);
   insert(transaction, firstTable, 0, 1);
   transaction.createSavepoint("a");
   insert(transaction, firstTable, 1, 1);
   transaction.createSavepoint("b");
   insert(transaction, firstTable, 2, 1);
   // Reusing the name drops the earlier savepoint and puts the new one at the end. The list is
   // therefore b, a, and rolling back to a now keeps row 2, which was inserted before the new one.
   transaction.createSavepoint("a");
   insert(transaction, firstTable, 3, 1);
   EXPECT_EQ(transaction.getSavepoints(), (std::vector<std::string>{"b", "a"}));
   transaction.rollbackToSavepoint("a");
   EXPECT_TRUE(read(transaction, firstTable, 2));
   EXPECT_FALSE(read(transaction, firstTable, 3));
   insert(transaction, firstTable, 3, 2);
   // Rolling back to a savepoint keeps the savepoint itself, so it can be used again after further
   // changes, here to remove the second insert of row 3.
   transaction.rollbackToSavepoint("a");
   EXPECT_FALSE(read(transaction, firstTable, 3));
   // Undoes row 2, which followed b, but not row 1, which came before it. Savepoints created after
   // b disappear with the changes, which is why rolling back to a fails below.
   transaction.rollbackToSavepoint("b");
   EXPECT_EQ(transaction.getSavepoints(), std::vector<std::string>{"b"});
   EXPECT_TRUE(read(transaction, firstTable, 1));
   EXPECT_FALSE(read(transaction, firstTable, 2));
   Failure missing = failureOf([&] { transaction.rollbackToSavepoint("a"); });
   EXPECT_EQ(missing.state, "3B001");
   EXPECT_EQ(missing.message, "There is no savepoint with the name `a`.");
}

TEST_F(TransactionTest, ReleasingASavepointKeepsTheLaterOnes) {
   Transaction transaction(session);
   transaction.createSavepoint("a");
   insert(transaction, firstTable, 0, 1);
   transaction.createSavepoint("b");
   insert(transaction, firstTable, 1, 1);
   // Releasing undoes nothing, and the savepoint b created later keeps its own position: rolling
   // back to it removes row 1 but not row 0.
   transaction.releaseSavepoint("a");
   EXPECT_EQ(transaction.getSavepoints(), std::vector<std::string>{"b"});
   transaction.rollbackToSavepoint("b");
   EXPECT_TRUE(read(transaction, firstTable, 0));
   EXPECT_FALSE(read(transaction, firstTable, 1));
   EXPECT_EQ(failureOf([&] { transaction.releaseSavepoint("a"); }).state, "3B001");
}

TEST_F(TransactionTest, AHundredSavepointsFitAndTheNextFailsChangingNothing) {
   Transaction transaction(session);
   for (int n = 0; n < 100; ++n) transaction.createSavepoint("s" + std::to_string(n));
   // The names s0 to s99 fill the limit, so this is number 101.
   Failure failure = failureOf([&] { transaction.createSavepoint("one more"); });
   EXPECT_EQ(failure.state, "54000");
   EXPECT_EQ(failure.message, "A transaction cannot have more than 100 savepoints.");
   EXPECT_EQ(transaction.getSavepoints().size(), 100u);
   // Reusing a name replaces its savepoint.
   transaction.createSavepoint("s0");
   EXPECT_EQ(transaction.getSavepoints().back(), "s0");
   transaction.commit();
   EXPECT_TRUE(transaction.getSavepoints().empty());
}

TEST_F(TransactionTest, AttachingAfterAnotherCommitInAnAttachedDatabaseIsRefused) {
   Transaction transaction(session);
   Transaction other(session);
   insert(other, firstTable, 0, 1);
   // Moves the first database to commit time 1 while the open transaction still reads it at 0. A
   // new database could then no longer be added at the same moment as the snapshots already held.
   other.commit();
   auto third = environment.makeDatabase();
   Failure failure = failureOf([&] { transaction.attach(*third); });
   EXPECT_EQ(failure.state, "40001");
   EXPECT_EQ(failure.message, "Attaching the database failed due to non-serializable data access");
   EXPECT_EQ(transaction.getDatabaseCount(), 3u);
   // The record begun for the failed attachment was given back: pruning is not held up.
   EXPECT_FALSE(third->getTransactionManager().isTableInUse({&third->getCatalog(), 3}));
   // Takes new snapshots that include the other commit, so the same attachment succeeds now.
   transaction.commit();
   transaction.attach(*third);
   EXPECT_EQ(transaction.getDatabaseCount(), 4u);
   // The third database is declared after the transaction and destroyed before it, so the
   // transaction has to let go of it here.
   transaction.detach(*third);
   EXPECT_EQ(transaction.getDatabaseCount(), 3u);
   // Detaching a database that the transaction does not span changes nothing and does not throw.
   transaction.detach(*third);
   EXPECT_EQ(transaction.getDatabaseCount(), 3u);
}

TEST_F(TransactionTest, AttachingWhileCommitsKeepComingFailsAfterTenPasses) {
   std::atomic<bool> stop{false};
   // Advances the commit time without pause, so that the first database rarely looks the same
   // twice while a transaction tries to take its snapshots.
   std::thread committer([&] {
      while (!stop.load()) first->getTransactionManager().nextCommitTime();
   });
   // Stops and joins the thread on every way out of the test. Destroying a thread that is still
   // joinable would end the process.
   struct Stopper {
      std::atomic<bool>& stop;
      std::thread& thread;
      ~Stopper() {
         stop.store(true);
         thread.join();
      }
   } stopper{stop, committer};
   // Some attempts may still find a quiet moment; the rest must fail with the 40001 error.
   for (int attempt = 0; attempt < 50; ++attempt) {
      // Constructing the transaction is what takes the snapshots of all databases, so the failure
      // comes from the constructor and no object remains to clean up.
      Failure failure = failureOf([&] { Transaction transaction(session); });
      if (failure.state.empty()) continue;
      EXPECT_EQ(failure.state, "40001");
      EXPECT_EQ(failure.message,
         "Norda was unable to atomically attach the specified databases to this session due to a high volume of "
         "concurrent modifications.");
   }
}

TEST_F(TransactionTest, DDLAfterDMLIsRefusedAndTheBracketSeesCatalogChanges) {
   Transaction transaction(session);
   insert(transaction, firstTable, 0, 1);
   Failure failure = failureOf([&] { transaction.beginDdl(); });
   EXPECT_EQ(failure.state, "0A000");
   EXPECT_EQ(failure.message, "mixing DDL and DML is currently not supported");
   transaction.rollback();
   transaction.beginDdl();
   // Stands for a catalog change that commits inside the bracket. Ending the bracket has to move
   // the snapshot up to this time, otherwise the transaction would not see the change.
   uint64_t catalogChange = first->getTransactionManager().nextCommitTime();
   transaction.endDdl();
   EXPECT_EQ(transaction.getCommitInfoByDatabase(*first).visibility, catalogChange);
}

TEST_F(TransactionTest, DDLConflictsNameTheWriterInAnAttachedDatabase) {
   Transaction writer(session);
   Transaction ddl(session);
   insert(writer, firstTable, 0, 1);
   // Both tables have the same id and differ only in their catalog, so the result shows that the
   // catalog is part of the comparison.
   auto conflict = ddl.checkForDDLConflict({{&first->getCatalog(), 3}, {&second->getCatalog(), 3}});
   ASSERT_TRUE(conflict);
   EXPECT_EQ(conflict->table.catalog, &first->getCatalog());
   // The reported id must be the writer's id in the first database, which is the one in entry 1 of
   // its signature.
   EXPECT_NE(writer.getSignature()[1].find(".(" + std::to_string(conflict->transactionId) + ")"), std::string::npos);
   // The writer has an id in the second database too, from its first write, but an id alone is not
   // a conflict without a change to the table.
   EXPECT_FALSE(ddl.checkForDDLConflict({{&second->getCatalog(), 3}}));
}

TEST_F(TransactionTest, CommittedVersionsStayWhileAnOlderReaderNeedsThem) {
   {
      // Ends in its own scope, so that it holds no snapshot that could keep versions alive below.
      Transaction setup(session);
      insert(setup, firstTable, 0, 1);
      setup.commit();
   }
   Transaction reader(session);
   Transaction writer(session);
   update(writer, firstTable, 0, 2);
   writer.commit();
   EXPECT_EQ(read(reader, firstTable, 0), 1);
   EXPECT_EQ(read(writer, firstTable, 0), 2);
   // The writer's commit stays on record because the reader began before it and still needs the
   // old value 1.
   EXPECT_EQ(first->getTransactionManager().getCommittedCount(), 1u);
   reader.commit();
   // Versions are pruned in the background once the last older reader has moved on, so the count
   // has to be polled rather than checked at once.
   EXPECT_TRUE(test::eventually([&] { return first->getTransactionManager().getCommittedCount() == 0; }));
   EXPECT_EQ(read(reader, firstTable, 0), 2);
}

TEST_F(TransactionTest, ACommitThatCannotLatchOneDatabaseCommitsNone) {
   // The waiting commit looks for its cancellation at this period.
   test::ScopedSettingText period("mutex_cancellation_callback", "10ms");
   Transaction transaction(session);
   TestTable sessionTable(session.getSessionDatabase(), 3);
   insert(transaction, sessionTable, 0, 1);
   insert(transaction, firstTable, 0, 1);
   Database& sessionDatabase = session.getSessionDatabase();
   std::atomic<bool> latched{false};
   std::atomic<bool> done{false};
   // Holds the latch of the first database in another thread, so the commit below cannot get all
   // the latches it needs and has to wait until it is cancelled.
   std::thread holder([&] {
      first->getLatch().lock();
      latched.store(true);
      // Cancels the waiting commit; gives the latch back at the deadline at the latest.
      test::eventually([&] {
         transaction.setCanceledState(1);
         return done.load();
      });
      first->getLatch().unlock();
   });
   // Lets the holder finish and joins it even when an assertion leaves the test early.
   struct Joiner {
      std::thread& thread;
      std::atomic<bool>& done;
      ~Joiner() {
         done.store(true);
         thread.join();
      }
   } joiner{holder, done};
   // Without this wait the commit might take the latch before the holder does and succeed.
   ASSERT_TRUE(test::eventually([&] { return latched.load(); }));
   Failure failure;
   {
      // Makes the transaction the current one of this thread, so that code waiting on the latch
      // can find it and its cancellation.
      CurrentTransaction current(transaction);
      failure = failureOf([&] { transaction.commit(); });
   }
   done.store(true);
   EXPECT_EQ(failure.state, "57014");
   // The session database was written as well and nobody held its latch, yet its counter has not
   // moved: a commit that fails while latching has taken effect in no database.
   EXPECT_EQ(sessionDatabase.getTransactionManager().getLastCommitTime(), 0u);
   EXPECT_EQ(first->getTransactionManager().getLastCommitTime(), 0u);
   // The changes are still pending after the failed commit, so the caller has to roll them back.
   EXPECT_TRUE(transaction.dirty());
   // Its tables go before it does.
   transaction.rollback();
}

TEST_F(TransactionTest, TransactionControlStatementsReachTheDatabasesSavepoints) {
   using Kind = TransactionControlStatement::Kind;
   // Runs the statement object itself, so the test covers the way from each kind of statement to
   // the matching call of the transaction.
   auto run = [](Transaction& transaction, Kind kind, const std::string& name = {}) {
      ExecutionInputInfo input;
      TransactionControlStatement(kind, 0, name).execute(transaction, input);
   };
   Transaction transaction(session);
   insert(transaction, firstTable, 0, 1);
   run(transaction, Kind::Savepoint, "s");
   insert(transaction, firstTable, 1, 1);
   run(transaction, Kind::RollbackToSavepoint, "s");
   EXPECT_TRUE(read(transaction, firstTable, 0));
   EXPECT_FALSE(read(transaction, firstTable, 1));
   // The savepoint is still there after rolling back to it, so it can be released; row 0 stays
   // pending until the commit.
   run(transaction, Kind::ReleaseSavepoint, "s");
   EXPECT_TRUE(transaction.getSavepoints().empty());
   run(transaction, Kind::Commit);
   EXPECT_EQ(first->getTransactionManager().getLastCommitTime(), 1u);
   // Overwrites the committed 1 in the new transaction that the commit started; the rollback
   // brings the 1 back.
   update(transaction, firstTable, 0, 2);
   run(transaction, Kind::Rollback);
   EXPECT_EQ(read(transaction, firstTable, 0), 1);
}

TEST_F(TransactionTest, LifeCycleEventsAreLoggedOnlyWhileLogTransactionsIsOn) {
   test::LogCapture capture;
   {
      Transaction quiet(session);
      quiet.commit();
   }
   // Checked before the setting goes on, so the records read later come from the second
   // transaction alone.
   EXPECT_TRUE(capture.records("transaction-management").empty());
   test::ScopedSetting<bool> on(logTransactions, true);
   {
      Transaction transaction(session);
      insert(transaction, firstTable, 0, 1);
   }
   std::vector<std::string> events;
   for (auto& record : capture.records("transaction-management")) {
      const JSONNode& value = record->findChild("v");
      // Keeps only the records that name a transaction and ignores the rest of the component's
      // messages.
      if (value.tryFindChild("transaction")) events.push_back(value.findChild("event").readString());
   }
   // Constructing gives the first two events and the insert the third. The others come from the
   // destructor, which rolls back the uncommitted insert and then detaches the session database
   // and both attachments, hence three times.
   std::vector<std::string> expected{"attach-all", "begin", "assign-transaction-id", "rollback", "reset-release",
      "reset-create", "release", "detach", "detach", "detach"};
   EXPECT_EQ(events, expected);
}

TEST_F(TransactionTest, TheCurrentTransactionIsFoundThroughTheThread) {
   // Nothing has set a current transaction on this thread yet: the plain getter reports that with
   // null, the requiring one with an error.
   EXPECT_EQ(Transaction::getCurrentTransaction(), nullptr);
   EXPECT_EQ(failureOf([] { Transaction::requireCurrentTransaction(); }).state, "25P01");
   Transaction transaction(session);
   // Constructing a transaction does not make it current; this scope object does.
   CurrentTransaction current(transaction);
   EXPECT_EQ(&Transaction::requireCurrentTransaction(), &transaction);
}

}
}
