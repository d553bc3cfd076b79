// Tests of the transaction manager: counters and signatures, commit finalizing or chaining, pruning on a scheduler job, clearing, DDL conflicts and tables still in use.
#include "rts/database/TransactionManager.hpp"

#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <shared_mutex>

namespace norda {
namespace {

using test::eventually;
using test::TestTable;
using test::TransactionEnvironment;
using Record = TransactionManager::TransactionInfo;
using State = TransactionManager::PruningInfo::State;

class TransactionManagerTest : public testing::Test {
   protected:
   // A prune job still running reaches the table, which goes first.
   ~TransactionManagerTest() override { manager.clearTransactions(); }

   // Inserts the value as the row through the record, as a statement does.
   void insert(Record& record, TestTable& table, uint64_t row, int32_t value) {
      manager.prepareUndoLogging(record, {&database->getCatalog(), table.id});
      if (!record.transactionId) manager.assignTransactionId(record);
      record.undoLog.prepareInsert(table.id);
      VersionRecord* version = record.undoLog.createInsertVersion(record.transactionId, row);
      table.rows.row(row) = {value, true, version};
   }
   CommitInfo commit(Record& record) {
      CommitInfo info;
      {
         std::shared_lock latch(manager.getLatch());
         info = manager.commitTransaction(nullptr, record, manager.latchModifiedTables(record, noLatches));
      }
      manager.schedulePruneCommittedTransactions();
      return info;
   }
   bool prunedAll() { return manager.getCommittedCount() == 0 && manager.getPruningState() == State::Destructed; }

   TransactionEnvironment environment;
   std::unique_ptr<Database> database = environment.makeDatabase();
   TransactionManager& manager = database->getTransactionManager();
   TestTable table{*database, 3};
   LockedSchemaEntries* noLatches = nullptr;
};

TEST_F(TransactionManagerTest, HandsOutTransactionIdsFromTheTopOfTheLowerHalf) {
   Record& first = manager.beginTransaction();
   Record& second = manager.beginTransaction();
   EXPECT_EQ(manager.assignTransactionId(first), 0x7FFFFFFFFFFFFFFFu);
   EXPECT_EQ(manager.assignTransactionId(second), 0x8000000000000000u);
   EXPECT_EQ(manager.getLastCommitTime(), 0u);
   EXPECT_EQ(manager.nextCommitTime(), 1u);
   EXPECT_EQ(manager.nextCommitTime(), 2u);
   manager.releaseTransaction(first);
   manager.releaseTransaction(second);
}

// What was compiled at a snapshot tells a later commit of rows from a catalog change by this time.
TEST_F(TransactionManagerTest, TheLastCatalogChangeTimeMovesWithCatalogChangesOnly) {
   EXPECT_EQ(manager.getLastCatalogChangeTime(), 0u);
   EXPECT_EQ(manager.nextCommitTime(), 1u);
   EXPECT_EQ(manager.getLastCatalogChangeTime(), 1u);
   Record& writer = manager.beginTransaction();
   insert(writer, table, 0, 7);
   EXPECT_EQ(commit(writer).transactionId, 2u);
   EXPECT_EQ(manager.getLastCommitTime(), 2u);
   EXPECT_EQ(manager.getLastCatalogChangeTime(), 1u);
   Record& reader = manager.beginTransaction();
   EXPECT_EQ(reader.visibility, 2u);
   EXPECT_EQ(manager.nextCommitTime(), 3u);
   EXPECT_EQ(manager.getLastCatalogChangeTime(), 3u);
   manager.releaseTransaction(reader);
}

TEST_F(TransactionManagerTest, SignaturesNameManagerRecordVisibilityAndId) {
   struct Case {
      uint64_t visibility;
      uint64_t transactionId;
      const char* suffix;
   };
   const Case cases[] = {
      {12, 0, "@12"},
      {12, 0x7FFFFFFFFFFFFFFF, "@12.(0)"},
      {12, 0x7FFFFFFFFFFFFFFFu + 2, "@12.(2)"},
      {13, 13, "@13.13"},
      {~uint64_t{0}, 0, "@*"},
   };
   Record& record = manager.beginTransaction();
   char prefix[64];
   std::snprintf(prefix, sizeof(prefix), "0x%016" PRIxPTR "/0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(&manager),
      reinterpret_cast<uintptr_t>(&record));
   for (const Case& c : cases) {
      record.visibility = c.visibility;
      record.transactionId = c.transactionId;
      EXPECT_EQ(manager.getSignature(record), std::string(prefix) + c.suffix);
   }
   record.transactionId = 0;
   manager.releaseTransaction(record);
}

TEST_F(TransactionManagerTest, ACommitAloneFinalizesAtOnceAndReclaimsItsRecord) {
   Record& writer = manager.beginTransaction();
   insert(writer, table, 0, 7);
   CommitInfo info = commit(writer);
   EXPECT_EQ(info.transactionId, 1u);
   EXPECT_EQ(info.visibility, 0u);
   EXPECT_EQ(manager.getLastCommitTime(), 1u);
   EXPECT_EQ(manager.getCommittedCount(), 0u);
   EXPECT_EQ(table.rows.rows[0].newest, nullptr);
   EXPECT_EQ(table.rows.read(0, {0, 0}), 7);
}

TEST_F(TransactionManagerTest, ACommitBesideAnOlderReaderStaysChainedUntilTheReaderEnds) {
   Record& reader = manager.beginTransaction();
   Record& writer = manager.beginTransaction();
   insert(writer, table, 0, 7);
   commit(writer);
   // The older reader may still need the old versions: they are stamped, not finalized.
   EXPECT_EQ(manager.getCommittedCount(), 1u);
   ASSERT_NE(table.rows.rows[0].newest, nullptr);
   EXPECT_EQ(uint64_t{table.rows.rows[0].newest->stamp}, 1u);
   EXPECT_FALSE(table.rows.read(0, reader.getCommitInfo()));
   EXPECT_EQ(manager.getPruningState(), State::Destructed);
   Record& later = manager.beginTransaction();
   EXPECT_EQ(table.rows.read(0, later.getCommitInfo()), 7);
   manager.releaseTransaction(reader);
   EXPECT_TRUE(eventually([&] { return prunedAll(); }));
   EXPECT_EQ(table.rows.rows[0].newest, nullptr);
   manager.releaseTransaction(later);
}

TEST_F(TransactionManagerTest, ACommitOverlappingAChainedOneIsNotFinalizedAtOnce) {
   Record& reader = manager.beginTransaction();
   Record& first = manager.beginTransaction();
   insert(first, table, 0, 1);
   commit(first);
   Record& second = manager.beginTransaction();
   insert(second, table, 1, 2);
   manager.releaseTransaction(reader);
   // The first commit may still be waiting for its prune job; the second shares its table.
   commit(second);
   EXPECT_TRUE(eventually([&] { return prunedAll(); }));
   EXPECT_EQ(table.rows.rows[0].newest, nullptr);
   EXPECT_EQ(table.rows.rows[1].newest, nullptr);
}

TEST_F(TransactionManagerTest, ManyCommitsBesideAReaderArePrunedByOneJobAfterIt) {
   Record& reader = manager.beginTransaction();
   for (uint64_t row = 0; row < 20; ++row) {
      Record& writer = manager.beginTransaction();
      insert(writer, table, row, static_cast<int32_t>(row));
      commit(writer);
   }
   EXPECT_EQ(manager.getCommittedCount(), 20u);
   manager.releaseTransaction(reader);
   EXPECT_TRUE(eventually([&] { return prunedAll(); }));
   for (uint64_t row = 0; row < 20; ++row) EXPECT_EQ(table.rows.rows[row].newest, nullptr) << row;
}

TEST_F(TransactionManagerTest, ASynchronousPassPrunesWhatNoActiveRecordNeeds) {
   Record& reader = manager.beginTransaction();
   Record& writer = manager.beginTransaction();
   insert(writer, table, 0, 1);
   {
      std::shared_lock latch(manager.getLatch());
      manager.commitTransaction(nullptr, writer, manager.latchModifiedTables(writer, noLatches));
      manager.pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
   }
   EXPECT_EQ(manager.getCommittedCount(), 1u);
   manager.restartTransaction(reader);
   EXPECT_TRUE(eventually([&] { return prunedAll(); }));
   manager.releaseTransaction(reader);
}

// A commit that no pass finalized (its job stopped before it ran, or none was scheduled) is finalized when the
// records are cleared: the rows keep no pointer into the freed undo log, which a partition's destruction walks.
TEST_F(TransactionManagerTest, ClearingFinalizesTheCommitsNoPassFinalizedBeforeFreeingThem) {
   Record& reader = manager.beginTransaction();
   Record& writer = manager.beginTransaction();
   insert(writer, table, 0, 7);
   commit(writer);
   ASSERT_NE(table.rows.rows[0].newest, nullptr);
   // The reader ends through a commit of nothing, which schedules no job: the writer's record waits for a pass.
   {
      std::shared_lock latch(manager.getLatch());
      manager.commitTransaction(nullptr, reader, manager.latchModifiedTables(reader, noLatches));
   }
   EXPECT_EQ(manager.getCommittedCount(), 1u);
   EXPECT_EQ(manager.getPruningState(), State::Destructed);
   manager.clearTransactions();
   EXPECT_EQ(manager.getCommittedCount(), 0u);
   EXPECT_EQ(table.rows.rows[0].newest, nullptr);
   EXPECT_EQ(table.rows.read(0, {0, 0}), 7);
}

TEST_F(TransactionManagerTest, DDLConflictNamesTheOldestActiveWriterOfTheTables) {
   Record& older = manager.beginTransaction();
   Record& newer = manager.beginTransaction();
   TestTable other(*database, 4);
   insert(older, other, 0, 1);
   insert(newer, table, 0, 1);
   insert(newer, other, 1, 1);
   TransactionManager::TableSet tables{{&database->getCatalog(), 3}, {&database->getCatalog(), 4}};
   auto conflict = manager.checkForDDLConflict(tables);
   ASSERT_TRUE(conflict);
   EXPECT_EQ(conflict->table.id, 4u);
   // Named by its id, as the log records' signatures show it.
   EXPECT_EQ(conflict->transactionId, older.transactionId - TransactionManager::firstTransactionId);
   EXPECT_NE(manager.getSignature(older).find(".(" + std::to_string(conflict->transactionId) + ")"), std::string::npos);
   EXPECT_FALSE(manager.checkForDDLConflict({{&database->getCatalog(), 5}}));
   std::shared_lock latch(manager.getLatch());
   manager.rollback(older, noLatches, UndoLog::wholeLog());
   manager.rollback(newer, noLatches, UndoLog::wholeLog());
   latch.unlock();
   manager.releaseTransaction(older);
   manager.releaseTransaction(newer);
}

TEST_F(TransactionManagerTest, ATableStaysInUseWhileActiveOrCommittedRecordsHoldIt) {
   QualifiedSchemaObjectId<2> id{&database->getCatalog(), table.id};
   Record& reader = manager.beginTransaction();
   Record& writer = manager.beginTransaction();
   EXPECT_FALSE(manager.isTableInUse(id));
   insert(writer, table, 0, 1);
   EXPECT_TRUE(manager.isTableInUse(id));
   commit(writer);
   // Committed but not yet pruned: its undo records still name the table.
   EXPECT_TRUE(manager.isTableInUse(id));
   manager.releaseTransaction(reader);
   EXPECT_TRUE(eventually([&] { return prunedAll(); }));
   EXPECT_FALSE(manager.isTableInUse(id));
}

TEST_F(TransactionManagerTest, RollbackUndoesTheRecordsChanges) {
   Record& writer = manager.beginTransaction();
   insert(writer, table, 0, 1);
   manager.rollback(writer, noLatches, UndoLog::wholeLog());
   EXPECT_TRUE(writer.undoLog.isEmpty());
   EXPECT_FALSE(table.rows.read(0, writer.getCommitInfo()));
   manager.releaseTransaction(writer);
}

}
}
