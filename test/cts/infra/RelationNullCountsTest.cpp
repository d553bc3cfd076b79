// Tests of the null-less view of a table's nullable columns: a column with no visible NULL is
// given as not nullable, unique constraints on such columns count as keys, and every snapshot
// sees the NULLs of exactly the commits it sees while others commit, roll back and prune.
#include "cts/infra/Relation.hpp"

#include "rts/database/DatabaseRegistrySettings.hpp"
#include "test/infra/parallel/ParallelTestSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace norda {
namespace {

const Type integer(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);

// Transactions of sessions of their own, each run on a thread of its own with it current. Every
// thread is joined on every path; a wait stuck on a latch ends with its transaction's
// cancellation. Failures are counted.
class ConcurrentTransactions {
   public:
   ConcurrentTransactions(test::TestGlobals& globals, Database& database, uint64_t count, uint64_t firstSessionId) {
      for (uint64_t i = 0; i < count; ++i) {
         sessions.push_back(std::make_unique<Session>(globals, SessionId{firstSessionId + i}));
         sessions.back()->setAuthenticatedUser({"alice", 0, true});
         sessions.back()->attachDatabase(DatabaseAttachment("db", database, database.getCatalog()));
         transactions.push_back(std::make_unique<Transaction>(*sessions.back()));
      }
   }
   ~ConcurrentTransactions() {
      for (auto& transaction : transactions) transaction->setCanceledState(1);
      join();
   }
   ConcurrentTransactions(const ConcurrentTransactions&) = delete;
   ConcurrentTransactions& operator=(const ConcurrentTransactions&) = delete;

   // Runs the body with the transaction, then the end, which runs also after a failure.
   void run(size_t index, std::function<void(Transaction&)> body, std::function<void()> end = {}) {
      threads.emplace_back([this, index, body = std::move(body), end = std::move(end)] {
         Transaction& transaction = *transactions[index];
         TransactionBase::setCurrentTransaction(&transaction);
         try {
            body(transaction);
         } catch (const RuntimeException&) {
            ++failures;
         }
         TransactionBase::setCurrentTransaction(nullptr);
         if (end) end();
      });
   }
   void join() {
      for (auto& thread : threads) thread.join();
      threads.clear();
   }

   std::atomic<uint64_t> failures{0};

   private:
   std::vector<std::unique_ptr<Session>> sessions;
   std::vector<std::unique_ptr<Transaction>> transactions;
   std::vector<std::thread> threads;
};

class RelationNullCounts : public test::SchemaTest {
   protected:
   // Columns id (not null, primary key), a and b (nullable, unique each).
   SchemaObjectId addTable(bool trackNullCounts) {
      std::vector<Column> columns{{"id", integer}, {"a", nullableInteger}, {"b", nullableInteger}};
      Relation::ConstraintSet constraints;
      constraints.primaryKey.attributes = {0};
      constraints.unique.push_back({0, "", false, Relation::ConstraintType::Unique, {1}});
      constraints.unique.push_back({0, "", false, Relation::ConstraintType::Unique, {2}});
      RelationOptions options;
      options.trackNullCounts = trackNullCounts;
      Dependencies none;
      return ddl(transaction, [&] {
         return catalog().addRelation(transaction, Schema::userNamespaceId, "t", 1, columns, constraints, false, options,
            none);
      });
   }
   QualifiedSchemaObjectId<2> ref(SchemaObjectId id) { return {&catalog(), id}; }

   // A table with null counts whose rows are versioned rows at places that never move. The
   // prune job reaches the rows, so it is stopped before they go.
   class VersionedTable {
      public:
      VersionedTable(RelationNullCounts& fixture, uint64_t rowCount)
         : id(fixture.addTable(true)), rows(*fixture.database, id), manager(fixture.database->getTransactionManager()) {
         fixture.catalog().getRelations()[id].code = std::make_unique<RelationCode>(test::VersionedRows::code());
         rows.rows.rows.resize(rowCount);
      }
      ~VersionedTable() { manager.clearTransactions(); }
      VersionedTable(const VersionedTable&) = delete;
      VersionedTable& operator=(const VersionedTable&) = delete;

      SchemaObjectId id;
      test::TestTable rows;

      private:
      TransactionManager& manager;
   };

   // What readers of column a check while writers commit one NULL with each commit.
   struct SnapshotCheck {
      uint64_t start;
      std::atomic<uint64_t> writersLeft;
      std::atomic<uint64_t> mismatches{0};
      std::atomic<uint64_t> snapshots{0};
   };
   // Takes snapshot after snapshot until the writers are done; each asks for the NULLs of column
   // a only after others have committed commitsBeforeAsking times more (or the writers are
   // done), and must see exactly one NULL per commit since the start.
   void checkSnapshots(Transaction& reader, SchemaObjectId id, SnapshotCheck& check, uint64_t commitsBeforeAsking) {
      TransactionManager& manager = database->getTransactionManager();
      bool last = false;
      while (!last && !reader.isCanceled()) {
         last = check.writersLeft.load() == 0;
         uint64_t visibility = reader.getCommitInfoByDatabase(*database).visibility;
         uint64_t until = manager.getLastCommitTime() + commitsBeforeAsking;
         while (!last && check.writersLeft.load() > 0 && manager.getLastCommitTime() < until) std::this_thread::yield();
         if (reader.getVisibleNullCount(ref(id), 1) != visibility - check.start) ++check.mismatches;
         ++check.snapshots;
         // Nothing written: the next snapshot is the newest.
         reader.commit();
      }
   }

   Transaction transaction{session};
};

TEST_F(RelationNullCounts, AColumnWithoutVisibleNullsIsNotNullable) {
   SchemaObjectId id = addTable(true);
   Relation& table = catalog().getRelations()[id];
   table.nullCounts = {0, 0, 4};
   Transaction reader(session);
   EXPECT_FALSE(table.getColumnType(reader, ref(id), 1).isNullable());
   EXPECT_TRUE(table.getColumnType(reader, ref(id), 2).isNullable());
   EXPECT_FALSE(table.getColumnType(reader, ref(id), 0).isNullable());
   using Keys = std::vector<std::vector<uint32_t>>;
   auto keys = table.getKeys(reader, ref(id));
   std::sort(keys.begin(), keys.end());
   EXPECT_EQ(keys, (Keys{{0}, {1}}));
   // The transaction's own NULLs count too.
   reader.adjustVisibleNullCount(ref(id), 1, 1);
   EXPECT_TRUE(table.getColumnType(reader, ref(id), 1).isNullable());
   EXPECT_EQ(table.getKeys(reader, ref(id)).size(), 1u);
}

TEST_F(RelationNullCounts, WithoutNullCountsTypesStayAsDeclared) {
   SchemaObjectId untracked = addTable(false);
   const Relation& table = catalog().getRelations()[untracked];
   Transaction reader(session);
   EXPECT_TRUE(table.getColumnType(reader, ref(untracked), 1).isNullable());
   EXPECT_TRUE(table.getReadType(reader, ref(untracked), 1).isNullable());
   EXPECT_EQ(table.getKeys(reader, ref(untracked)).size(), 1u);
}

TEST_F(RelationNullCounts, ColumnsWithoutVisibleNullsAreReadAsNotNullable) {
   SchemaObjectId id = addTable(true);
   Relation& table = catalog().getRelations()[id];
   table.nullCounts = {0, 0, 2};
   Transaction reader(session);
   EXPECT_EQ(table.getReadType(reader, ref(id), 0), integer);
   EXPECT_EQ(table.getReadType(reader, ref(id), 1), integer);
   EXPECT_EQ(table.getReadType(reader, ref(id), 2), nullableInteger);
   reader.adjustVisibleNullCount(ref(id), 1, 1);
   EXPECT_EQ(table.getReadType(reader, ref(id), 1), nullableInteger) << "the snapshot's count, not the catalog's newest";
   Transaction other(session);
   EXPECT_EQ(table.getReadType(other, ref(id), 1), integer);
   test::ScopedSetting off(optimizeNullLessTypes, false);
   EXPECT_EQ(table.getReadType(other, ref(id), 1), nullableInteger);
}

TEST_F(RelationNullCounts, ADroppedNullabilityOnReadIsLoggedWhenAsked) {
   SchemaObjectId id = addTable(true);
   Relation& table = catalog().getRelations()[id];
   test::LogCapture capture;
   test::ScopedSetting logging(logOptimizeNullLessTypes, true);
   Transaction reader(session);
   table.getReadType(reader, ref(id), 1);
   auto record = capture.only("optimized-nullability");
   const JSONNode* value = record->tryFindChild("v");
   ASSERT_NE(value, nullptr);
   EXPECT_EQ(value->tryFindChild("relation-name")->readString(), "t");
   EXPECT_EQ(value->tryFindChild("attribute-name")->readString(), "a");
}

TEST_F(RelationNullCounts, CommittedChangesReachTheCatalogCount) {
   SchemaObjectId id = addTable(true);
   catalog().addCommittedNullCount(id, 2, 3);
   catalog().addCommittedNullCount(id, 2, -1);
   EXPECT_EQ(catalog().getRelations()[id].nullCounts, (std::vector<uint64_t>{0, 0, 2}));
   EXPECT_TRUE(catalog().isModified());
   EXPECT_EQ(catalog().findCommittedNullCount(id, 2, catalog().getVisibility(transaction)), std::optional<uint64_t>(2));
   EXPECT_EQ(catalog().findCommittedNullCount(id, 3, catalog().getVisibility(transaction)), std::nullopt);
}
// Each writer commits rows one at a time, each with one NULL in column a, while readers begin
// again and again: a snapshot that sees n commits of the test sees n NULLs, never one less
// (a commit whose time it reads but whose count it misses) nor one more.
TEST_F(RelationNullCounts, EverySnapshotSeesTheNullsOfExactlyTheCommitsItSees) {
   constexpr uint64_t writers = 3;
   constexpr uint64_t commitsPerWriter = 150;
   constexpr uint64_t readers = 3;
   // Each writer fills rows of its own.
   VersionedTable versioned(*this, writers * commitsPerWriter);
   SchemaObjectId id = versioned.id;
   test::TestTable& rows = versioned.rows;
   SnapshotCheck check{database->getTransactionManager().getLastCommitTime(), writers};
   ConcurrentTransactions concurrent(globals, *database, writers + readers, 100);
   for (uint64_t w = 0; w < writers; ++w)
      concurrent.run(
         w,
         [&, w](Transaction& writer) {
            for (uint64_t i = 0; i < commitsPerWriter; ++i) {
               uint64_t row = w * commitsPerWriter + i;
               writer.prepareUndoLogging(*database, id);
               writer.prepareInsert(sizeof(int32_t), *database, id);
               VersionRecord* version = writer.createInsertVersion(*database, row);
               rows.rows.row(row) = {static_cast<int32_t>(row), true, version};
               writer.adjustVisibleNullCount(ref(id), 1, 1);
               writer.commit();
            }
         },
         [&] { --check.writersLeft; });
   for (uint64_t r = 0; r < readers; ++r)
      concurrent.run(writers + r, [&](Transaction& reader) { checkSnapshots(reader, id, check, 0); });
   EXPECT_TRUE(test::eventually([&] { return check.writersLeft.load() == 0; }));
   concurrent.join();
   EXPECT_EQ(concurrent.failures.load(), 0u);
   EXPECT_EQ(check.mismatches.load(), 0u) << "of " << check.snapshots.load() << " snapshots";
   Transaction after(session);
   EXPECT_EQ(after.getVisibleNullCount(ref(id), 1), writers * commitsPerWriter);
}

// Writers commit, roll back and roll back to savepoints, each commit with exactly one NULL in
// column a, while a DDL bracket prunes again and again and readers hold their snapshots across
// other commits before they first ask: a snapshot that sees n commits sees n NULLs, so no
// rolled-back NULL ever shows and pruning never drops a commit an older snapshot still subtracts.
TEST_F(RelationNullCounts, RollbacksAndPruningNeverChangeTheNullsASnapshotSees) {
   constexpr uint64_t writers = 3;
   constexpr uint64_t roundsPerWriter = 120;
   constexpr uint64_t readers = 2;
   // Each writer fills rows of its own, two a round.
   VersionedTable versioned(*this, writers * roundsPerWriter * 2);
   SchemaObjectId id = versioned.id;
   test::TestTable& rows = versioned.rows;
   SnapshotCheck check{database->getTransactionManager().getLastCommitTime(), writers};
   std::atomic<uint64_t> brackets{0};
   ConcurrentTransactions concurrent(globals, *database, writers + readers + 1, 200);
   for (uint64_t w = 0; w < writers; ++w)
      concurrent.run(
         w,
         [&, w](Transaction& writer) {
            auto insertWithNull = [&](uint64_t row) {
               writer.prepareUndoLogging(*database, id);
               writer.prepareInsert(sizeof(int32_t), *database, id);
               VersionRecord* version = writer.createInsertVersion(*database, row);
               rows.rows.row(row) = {static_cast<int32_t>(row), true, version};
               writer.adjustVisibleNullCount(ref(id), 1, 1);
            };
            for (uint64_t i = 0; i < roundsPerWriter; ++i) {
               uint64_t row = (w * roundsPerWriter + i) * 2;
               insertWithNull(row);
               switch (i % 3) {
                  case 0: writer.commit(); break;
                  case 1: writer.rollback(); break;
                  default:
                     writer.createSavepoint("s");
                     insertWithNull(row + 1);
                     writer.rollbackToSavepoint("s");
                     writer.commit();
               }
            }
         },
         [&] { --check.writersLeft; });
   // Others commit and prune before each snapshot first asks.
   for (uint64_t r = 0; r < readers; ++r)
      concurrent.run(writers + r, [&](Transaction& reader) { checkSnapshots(reader, id, check, 2); });
   concurrent.run(writers + readers, [&](Transaction& ddl) {
      while (check.writersLeft.load() > 0 && !ddl.isCanceled()) {
         ddl.beginDdl();
         ddl.endDdl();
         ++brackets;
      }
   });
   EXPECT_TRUE(test::eventually([&] { return check.writersLeft.load() == 0; }));
   concurrent.join();
   EXPECT_EQ(concurrent.failures.load(), 0u);
   EXPECT_EQ(check.mismatches.load(), 0u) << "of " << check.snapshots.load() << " snapshots, " << brackets.load() << " brackets";
   Transaction after(session);
   EXPECT_EQ(after.getVisibleNullCount(ref(id), 1), writers * (roundsPerWriter - roundsPerWriter / 3));
   EXPECT_EQ(after.getCommitInfoByDatabase(*database).visibility - check.start, writers * (roundsPerWriter - roundsPerWriter / 3));
}

// A rollback often answers a cancellation: its wait for a reader of its table outlasts that
// cancellation's checks, and the row and its NULL are gone once the reader lets go.
TEST_F(RelationNullCounts, ARollbackOfACancelledTransactionWaitsForTheReadersOfItsTables) {
   test::ScopedSettingText period("mutex_cancellation_callback", "10ms");
   VersionedTable versioned(*this, 1);
   SchemaObjectId id = versioned.id;
   test::TestTable& rows = versioned.rows;
   Transaction writer(session);
   writer.prepareUndoLogging(*database, id);
   writer.prepareInsert(sizeof(int32_t), *database, id);
   rows.rows.row(0) = {0, true, writer.createInsertVersion(*database, 0)};
   writer.adjustVisibleNullCount(ref(id), 1, 1);
   QualifiedSchemaObjectId<2> table = ref(id);
   LockedSchemaEntries* none = nullptr;
   // The reader lets go before the rollback is joined, on every path.
   struct Reader {
      std::unique_ptr<TableLatches> held;
      std::thread rollback;
      ~Reader() {
         held.reset();
         if (rollback.joinable()) rollback.join();
      }
   } reader{catalog().latchTables(none, {&table, 1}, false, Transaction::seesEverythingVisibility), {}};
   writer.setCanceledState(1);
   test::Failure failure;
   reader.rollback = std::thread([&] {
      TransactionBase::setCurrentTransaction(&writer);
      failure = test::failureOf([&] { writer.rollback(); });
      TransactionBase::setCurrentTransaction(nullptr);
   });
   shared_timed_mutex& latch = catalog().getRelations()[id].latch;
   // A zero-length attempt reports the waiters; its own hold is given back at once.
   auto rollbackWaits = [&] {
      shared_timed_mutex::try_lock_state state = latch.try_lock_shared_for(std::chrono::milliseconds(0));
      if (state.acquired) latch.unlock_shared();
      return state.exclusiveWaiters > 0;
   };
   ASSERT_TRUE(test::eventually(rollbackWaits));
   // Several cancellation checks pass while the rollback waits.
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   reader.held.reset();
   reader.rollback.join();
   EXPECT_EQ(failure.state, "");
   EXPECT_FALSE(writer.dirty());
   EXPECT_FALSE(rows.rows.row(0).present);
   EXPECT_EQ(writer.getVisibleNullCount(ref(id), 1), 0u);
}

}
}
