// Tests of the null counts transactions see: their own changes on top of the committed counts at
// their snapshot, commit handing the net change to the catalog under the tables' latches, and
// rollbacks taking it back.
#include "rts/transaction/Transaction.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace norda {
namespace {

using test::TestTable;

constexpr uint32_t countedTable = 3;
constexpr uint32_t uncountedTable = 4;

// The versioned-rows catalog whose table 3 keeps null counts for two columns.
class NullCountingCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   // Undo logs reach the version code while they change versions.
   const RelationCode* findRelationCode(uint32_t) const override {
      if (!exclusiveHeld.load()) ++unlatchedCodeLookups;
      return &test::VersionedRows::code();
   }
   int32_t findRoleId(std::string_view) const override { return 1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
   std::optional<uint64_t> findCommittedNullCount(uint32_t tableId, uint32_t column, uint64_t) const override {
      if (tableId != countedTable || column >= counts.size()) return std::nullopt;
      return counts[column];
   }
   void addCommittedNullCount(uint32_t, uint32_t column, int64_t delta) override {
      if (duringCommit) duringCommit();
      counts[column] += static_cast<uint64_t>(delta);
   }
   // Table 3 has a latch; the waits for it are counted before they block.
   std::unique_ptr<TableLatches> latchTables(LockedSchemaEntries*&, std::span<const QualifiedSchemaObjectId<2>> tables,
      bool exclusive, uint64_t visibility) override {
      if (visibility == TransactionManager::seesEverythingVisibility && beforePruningLatch) beforePruningLatch();
      for (const auto& table : tables)
         if (table.id == countedTable) {
            if (exclusive) exclusiveVisibility = visibility;
            return std::make_unique<HeldLatch>(*this, exclusive);
         }
      return nullptr;
   }

   std::vector<uint64_t> counts{10, 20};
   // Called inside a commit, where its latch is held.
   std::function<void()> duringCommit;
   // Called when a pruning pass latches a record's tables, before it waits.
   std::function<void()> beforePruningLatch;
   std::atomic<int> sharedRequests{0};
   std::atomic<int> exclusiveRequests{0};
   std::atomic<uint64_t> exclusiveVisibility{0};
   std::atomic<bool> exclusiveHeld{false};
   mutable std::atomic<int> unlatchedCodeLookups{0};
   std::shared_mutex latch;

   private:
   class HeldLatch final : public TableLatches {
      public:
      HeldLatch(NullCountingCatalog& catalog, bool exclusive) : catalog(catalog), exclusive(exclusive) {
         (exclusive ? catalog.exclusiveRequests : catalog.sharedRequests).fetch_add(1);
         if (exclusive) {
            catalog.latch.lock();
            catalog.exclusiveHeld = true;
         } else {
            catalog.latch.lock_shared();
         }
      }
      ~HeldLatch() override {
         if (exclusive) {
            catalog.exclusiveHeld = false;
            catalog.latch.unlock();
         } else {
            catalog.latch.unlock_shared();
         }
      }

      private:
      NullCountingCatalog& catalog;
      bool exclusive;
   };
};

constexpr auto deadline = std::chrono::seconds(20);

// Opens once; waiting at it ends at the latest at the deadline.
class Gate {
   public:
   void wait() { opened.wait_for(deadline); }
   void open() {
      if (!isOpen.exchange(true)) promise.set_value();
   }

   private:
   std::promise<void> promise;
   std::shared_future<void> opened = promise.get_future().share();
   std::atomic<bool> isOpen{false};
};

// A thread that is joined on every exit path, after the gate it may wait at is opened.
class GatedThread {
   public:
   GatedThread(Gate& gate, std::function<void()> body) : gate(gate), thread(std::move(body)) {}
   ~GatedThread() { join(); }
   void join() {
      gate.open();
      if (thread.joinable()) thread.join();
   }

   private:
   Gate& gate;
   std::thread thread;
};

std::unique_ptr<DatabaseCatalog> makeNullCountingCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<NullCountingCatalog>();
}

class NullCountTest : public testing::Test {
   protected:
   NullCountTest() { session.attachDatabase(DatabaseAttachment("a", *database, database->getCatalog())); }
   ~NullCountTest() override { database->getTransactionManager().clearTransactions(); }

   // A row change of the table, which is what makes a commit write anything.
   void insert(Transaction& transaction, uint64_t row) {
      transaction.prepareUndoLogging(table.database, table.id);
      transaction.prepareInsert(sizeof(int32_t), table.database, table.id);
      VersionRecord* version = transaction.createInsertVersion(table.database, row);
      table.rows.row(row) = {int32_t(row), true, version};
   }
   QualifiedSchemaObjectId<2> tableRef(uint32_t id) { return {&database->getCatalog(), id}; }
   NullCountingCatalog& catalog() { return static_cast<NullCountingCatalog&>(database->getCatalog()); }

   test::TransactionEnvironment environment;
   bool installed = (DatabaseCatalog::installMaker(&makeNullCountingCatalog), true);
   test::TestGlobals globals{environment};
   std::unique_ptr<Database> database = environment.makeDatabase();
   TestTable table{*database, countedTable};
   Session session{globals, SessionId{7}};
};

TEST_F(NullCountTest, ATableWithoutNullCountsAlwaysShowsOne) {
   Transaction transaction(session);
   EXPECT_EQ(transaction.getVisibleNullCount(tableRef(uncountedTable), 0), 1u);
   transaction.adjustVisibleNullCountRaw(*database, uncountedTable, 0, 3);
   EXPECT_EQ(transaction.getVisibleNullCount(tableRef(uncountedTable), 0), 1u);
   EXPECT_EQ(transaction.getVisibleNullCount(tableRef(countedTable), 2), 1u);
}

TEST_F(NullCountTest, CommitPublishesTheNetChangeAndEarlierSnapshotsKeepTheirCount) {
   Transaction reader(session);
   EXPECT_EQ(reader.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   Transaction earlier(session);
   Transaction writer(session);
   insert(writer, 0);
   writer.adjustVisibleNullCount(tableRef(countedTable), 1, 4);
   writer.adjustVisibleNullCountRaw(*database, countedTable, 1, -1);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, 0);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 1), 23u);
   EXPECT_EQ(reader.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   writer.commit();
   EXPECT_EQ(catalog().counts, (std::vector<uint64_t>{10, 23}));
   // The reader asked before the commit; the earlier one asks now, from its older snapshot.
   EXPECT_EQ(reader.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   EXPECT_EQ(earlier.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 1), 23u);
   Transaction later(session);
   EXPECT_EQ(later.getVisibleNullCount(tableRef(countedTable), 1), 23u);
}

TEST_F(NullCountTest, RollbacksTakeTheirChangesBack) {
   Transaction writer(session);
   insert(writer, 0);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, 2);
   writer.createSavepoint("s");
   insert(writer, 1);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, -5);
   writer.adjustVisibleNullCount(tableRef(countedTable), 1, 1);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 0), 7u);
   writer.rollbackToSavepoint("s");
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 0), 12u);
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 1), 20u);
   writer.commit();
   EXPECT_EQ(catalog().counts, (std::vector<uint64_t>{12, 20}));

   insert(writer, 2);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, 3);
   writer.rollback();
   EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 0), 12u);
   writer.commit();
   EXPECT_EQ(catalog().counts, (std::vector<uint64_t>{12, 20}));
}
TEST_F(NullCountTest, ATransactionBegunInsideACommitSeesItsNullsOnceItIsChained) {
   Transaction writer(session);
   insert(writer, 0);
   writer.adjustVisibleNullCount(tableRef(countedTable), 1, 4);
   std::promise<void> inside;
   Gate gate;
   catalog().duringCommit = [&] {
      inside.set_value();
      gate.wait();
   };
   GatedThread commit(gate, [&] { writer.commit(); });
   ASSERT_EQ(inside.get_future().wait_for(deadline), std::future_status::ready);
   // The commit time is taken: a transaction that begins now reads at it.
   Transaction reader(session);
   ASSERT_EQ(reader.getCommitInfoByDatabase(*database).visibility, database->getTransactionManager().getLastCommitTime());
   std::future<uint64_t> seen =
      std::async(std::launch::async, [&] { return reader.getVisibleNullCount(tableRef(countedTable), 1); });
   ASSERT_TRUE(test::eventually([&] {
      return catalog().sharedRequests.load() > 0 || seen.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
   }));
   commit.join();
   ASSERT_EQ(seen.wait_for(deadline), std::future_status::ready);
   EXPECT_EQ(seen.get(), 24u);
}

TEST_F(NullCountTest, ACommitTakesItsTimeOnlyOnceNoReaderHoldsItsTables) {
   Transaction writer(session);
   insert(writer, 0);
   writer.adjustVisibleNullCount(tableRef(countedTable), 0, 1);
   TransactionManager& manager = database->getTransactionManager();
   uint64_t before = manager.getLastCommitTime();
   Gate unused;
   std::optional<GatedThread> commit;
   // Released before the commit is joined, on every path.
   std::shared_lock reading(catalog().latch);
   commit.emplace(unused, [&] { writer.commit(); });
   ASSERT_TRUE(test::eventually([&] { return catalog().exclusiveRequests.load() > 0; }));
   EXPECT_EQ(manager.getLastCommitTime(), before);
   Transaction reader(session);
   reading.unlock();
   commit->join();
   EXPECT_EQ(manager.getLastCommitTime(), before + 1);
   EXPECT_EQ(reader.getVisibleNullCount(tableRef(countedTable), 0), 10u);
   Transaction later(session);
   EXPECT_EQ(later.getVisibleNullCount(tableRef(countedTable), 0), 11u);
}

// Rollbacks and pruning change a table's versions only while they hold it exclusively: each
// waits for a reader of the table, and the undo log reaches the table's version code only under
// the latch, seeing everything.
TEST_F(NullCountTest, RollbacksAndPruningChangeVersionsOnlyUnderTheTablesExclusiveLatch) {
   enum class Work { Rollback, RollbackToSavepoint, Pruning };
   TransactionManager& manager = database->getTransactionManager();
   uint64_t row = 0;
   for (Work work : {Work::Rollback, Work::RollbackToSavepoint, Work::Pruning}) {
      SCOPED_TRACE(static_cast<int>(work));
      // An older snapshot keeps the commit from finalizing at once.
      std::optional<Transaction> older;
      if (work == Work::Pruning) older.emplace(session);
      Transaction writer(session);
      if (work == Work::RollbackToSavepoint) writer.createSavepoint("s");
      insert(writer, row++);
      writer.adjustVisibleNullCount(tableRef(countedTable), 0, 1);
      if (work == Work::Pruning) {
         writer.commit();
         ASSERT_EQ(manager.getCommittedCount(), 1u);
      }
      int requests = catalog().exclusiveRequests.load();
      catalog().unlatchedCodeLookups = 0;
      Gate unused;
      std::optional<GatedThread> worker;
      // Released before the worker is joined, on every path.
      std::shared_lock reading(catalog().latch);
      if (work == Work::Pruning) {
         // Ending the older snapshot schedules the prune job as well; either pass waits.
         older.reset();
         worker.emplace(unused, [&] {
            std::shared_lock databaseLatch(manager.getLatch());
            manager.pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
         });
      } else {
         worker.emplace(unused, [&] {
            if (work == Work::Rollback) writer.rollback();
            else writer.rollbackToSavepoint("s");
         });
      }
      ASSERT_TRUE(test::eventually([&] { return catalog().exclusiveRequests.load() > requests; }));
      if (work == Work::Pruning) EXPECT_EQ(manager.getCommittedCount(), 1u);
      else EXPECT_TRUE(writer.dirty());
      reading.unlock();
      worker->join();
      EXPECT_EQ(catalog().unlatchedCodeLookups.load(), 0);
      EXPECT_EQ(catalog().exclusiveVisibility.load(), TransactionManager::seesEverythingVisibility);
      if (work == Work::Pruning) {
         EXPECT_EQ(manager.getCommittedCount(), 0u);
         EXPECT_EQ(catalog().counts[0], 11u);
      } else {
         EXPECT_FALSE(writer.dirty());
         EXPECT_EQ(writer.getVisibleNullCount(tableRef(countedTable), 0), 10u);
      }
   }
}

// The synchronous passes of a DDL bracket meet a pass that waits for a table a reader holds:
// they wait for it, and everything ends once the reader lets go.
TEST_F(NullCountTest, ADdlBracketWaitsForAPassThatWaitsForATable) {
   TransactionManager& manager = database->getTransactionManager();
   std::optional<Transaction> older(std::in_place, session);
   Transaction writer(session);
   insert(writer, 0);
   writer.adjustVisibleNullCount(tableRef(countedTable), 1, 2);
   writer.commit();
   Transaction ddl(session);
   int requests = catalog().exclusiveRequests.load();
   Gate unused;
   std::optional<GatedThread> pass;
   std::future<void> bracket;
   // Released before the threads are joined, on every path.
   std::shared_lock reading(catalog().latch);
   older.reset();
   pass.emplace(unused, [&] {
      std::shared_lock databaseLatch(manager.getLatch());
      manager.pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
   });
   ASSERT_TRUE(test::eventually([&] { return catalog().exclusiveRequests.load() > requests; }));
   bracket = std::async(std::launch::async, [&] {
      ddl.beginDdl();
      ddl.endDdl();
   });
   EXPECT_EQ(manager.getCommittedCount(), 1u);
   reading.unlock();
   ASSERT_EQ(bracket.wait_for(deadline), std::future_status::ready);
   bracket.get();
   pass->join();
   EXPECT_EQ(manager.getCommittedCount(), 0u);
   EXPECT_EQ(ddl.getVisibleNullCount(tableRef(countedTable), 1), 22u);
}

// A commit that took its time before a pruned record's commit may chain itself before that
// record while the pass finalizes it: the pass keeps it chained and prunes it next.
TEST_F(NullCountTest, PruningKeepsACommitThatChainsItselfBeforeThePrunedRecord) {
   TransactionManager& manager = database->getTransactionManager();
   TestTable other{*database, uncountedTable};
   std::optional<Transaction> older(std::in_place, session);
   Transaction early(session);
   insert(early, 0);
   early.adjustVisibleNullCount(tableRef(countedTable), 0, 1);
   Transaction late(session);
   late.prepareUndoLogging(*database, uncountedTable);
   late.prepareInsert(sizeof(int32_t), *database, uncountedTable);
   other.rows.row(0) = {0, true, late.createInsertVersion(*database, 0)};
   std::promise<void> earlyInside;
   Gate earlyGate;
   catalog().duringCommit = [&] {
      earlyInside.set_value();
      earlyGate.wait();
   };
   std::promise<void> passInside;
   std::atomic<bool> passEntered{false};
   Gate passGate;
   catalog().beforePruningLatch = [&] {
      if (passEntered.exchange(true)) return;
      passInside.set_value();
      passGate.wait();
   };
   GatedThread earlyCommit(earlyGate, [&] { early.commit(); });
   ASSERT_EQ(earlyInside.get_future().wait_for(deadline), std::future_status::ready);
   // The later commit chains first; the older snapshot keeps it from finalizing at once.
   late.commit();
   ASSERT_EQ(manager.getCommittedCount(), 1u);
   // Ending the older snapshot schedules the prune job as well; whichever pass runs first waits.
   older.reset();
   GatedThread pass(passGate, [&] {
      std::shared_lock databaseLatch(manager.getLatch());
      manager.pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
   });
   ASSERT_EQ(passInside.get_future().wait_for(deadline), std::future_status::ready);
   earlyCommit.join();
   EXPECT_EQ(manager.getCommittedCount(), 2u);
   pass.join();
   EXPECT_EQ(manager.getCommittedCount(), 0u);
   EXPECT_EQ(other.rows.row(0).newest, nullptr);
   EXPECT_EQ(table.rows.row(0).newest, nullptr);
   EXPECT_EQ(catalog().counts[0], 11u);
}

// A pass that fails while it latches a record's tables (a cancelled wait, say) leaves the record
// chained and lets the next pass start, whether it ran synchronously or as the prune job.
TEST_F(NullCountTest, APruningPassThatFailsLetsTheNextOnePrune) {
   TransactionManager& manager = database->getTransactionManager();
   std::optional<Transaction> older(std::in_place, session);
   Transaction writer(session);
   insert(writer, 0);
   writer.commit();
   ASSERT_EQ(manager.getCommittedCount(), 1u);
   std::atomic<bool> failed{false};
   catalog().beforePruningLatch = [&] {
      if (!failed.exchange(true))
         throw RuntimeException(makeSqlstate("57014"), LocalizedString("test", "canceling statement due to user request"));
   };
   // Ending the older snapshot schedules the prune job; the synchronous pass below may be the
   // one that fails instead.
   older.reset();
   auto synchronousPass = [&] {
      std::shared_lock databaseLatch(manager.getLatch());
      manager.pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
   };
   try {
      synchronousPass();
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "57014");
   }
   ASSERT_TRUE(failed.load());
   manager.schedulePruneCommittedTransactions();
   EXPECT_TRUE(test::eventually([&] { return manager.getCommittedCount() == 0; }));
   EXPECT_EQ(table.rows.row(0).newest, nullptr);
}

}
}
