// Tests of how transactions latch catalog entries: the order of latch keys, reuse of the entries
// a scope holds (also from a reference nested inside it), entries never latched, latching several entries together, and conflicts between
// threads.
#include "cts/infra/Schema.hpp"

#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace norda {
namespace {

using test::failureOf;
using Kind = SchemaEntryKind;
using CatalogLatching = test::SchemaTest;

constexpr uint64_t everything = Transaction::seesEverythingVisibility;

TEST(SchemaLatchOrder, SessionCatalogsFirstThenAddressKindAndUnsignedId) {
   Schema a(Schema::NordaScriptSchemaConstructTag{});
   Schema b(Schema::NordaScriptSchemaConstructTag{});
   Schema session(Schema::SessionSchemaConstructTag{});
   const Schema* low = std::less<const Schema*>()(&a, &b) ? &a : &b;
   const Schema* high = low == &a ? &b : &a;
   EXPECT_LT((QualifiedSchemaEntryReference{Kind::Sequence, 9, &session}), (QualifiedSchemaEntryReference{Kind::Namespace, 0, low}));
   EXPECT_LT((QualifiedSchemaEntryReference{Kind::Sequence, 9, low}), (QualifiedSchemaEntryReference{Kind::Namespace, 0, high}));
   EXPECT_LT((QualifiedSchemaEntryReference{Kind::Namespace, 9, low}), (QualifiedSchemaEntryReference{Kind::Table, 0, low}));
   EXPECT_LT((QualifiedSchemaEntryReference{Kind::Table, 1, low}), (QualifiedSchemaEntryReference{Kind::Table, 0x80000000, low}));
}

TEST_F(CatalogLatching, AnEntryOfTheCurrentScopeIsReturnedWithoutTouchingItsLatch) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "t");
   Schema::LatchRequests requests;
   requests.insert({{Kind::Table, id, &catalog()}, LatchMode::Exclusive, everything});
   LatchedEntriesScope scope = Schema::latchSchemaEntries(transaction.latched, requests);
   ASSERT_TRUE(scope.isRegistered());
   EXPECT_EQ(transaction.latched, &scope.getLatches());
   EXPECT_TRUE(Schema::hasLockedSchemaEntry(transaction, {Kind::Table, id, &catalog()}));
   {
      auto again = catalog().getLocked<Relation>(transaction, id);
      EXPECT_TRUE(again.getOwnLatches().empty());
      EXPECT_EQ(again.get(), &catalog().getRelations()[id]);
   }
   // The latch is still held exclusively by the scope.
   EXPECT_FALSE(catalog().getRelations()[id].latch.try_lock_shared());
   // A nested scope inside a non-empty one latches nothing.
   LatchedEntriesScope nested = Schema::latchRelationsForTransactionManagement(transaction.latched, {}, everything);
   EXPECT_FALSE(nested.isRegistered());
}

// An entry reached alone inside a statement's scope installs a map of its own; the entries the statement holds
// stay found through it, not latched again (an exclusive one would wait for this very thread).
TEST_F(CatalogLatching, AnEntryOfAnEnclosingScopeIsFoundInsideANestedReference) {
   Transaction transaction(session);
   SchemaObjectId held = addTable(transaction, "held");
   SchemaObjectId other = addTable(transaction, "other");
   Schema::LatchRequests requests;
   requests.insert({{Kind::Table, held, &catalog()}, LatchMode::Exclusive, everything});
   LatchedEntriesScope scope = Schema::latchSchemaEntries(transaction.latched, requests);
   {
      auto nested = catalog().getLocked<Relation>(transaction, other);
      ASSERT_EQ(transaction.latched, &nested.getOwnLatches());
      // Asserted first: latching it anew would wait for ever.
      ASSERT_TRUE(Schema::hasLockedSchemaEntry(transaction, {Kind::Table, held, &catalog()}));
      auto again = catalog().getLocked<Relation>(transaction, held);
      EXPECT_TRUE(again.getOwnLatches().empty());
      EXPECT_EQ(again.get(), &catalog().getRelations()[held]);
   }
   EXPECT_EQ(transaction.latched, &scope.getLatches());
   EXPECT_FALSE(Schema::hasLockedSchemaEntry(transaction, {Kind::Table, other, &catalog()}));
   EXPECT_FALSE(catalog().getRelations()[held].latch.try_lock_shared());
}

TEST_F(CatalogLatching, AnEntryReachedAloneIsLatchedSharedForTheLifeOfItsReference) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "t");
   Relation& table = catalog().getRelations()[id];
   {
      auto latched = catalog().getLocked<Relation>(transaction, id);
      EXPECT_EQ(transaction.latched, &latched.getOwnLatches());
      EXPECT_FALSE(table.latch.try_lock());
      // Shared: others may read beside it.
      ASSERT_TRUE(table.latch.try_lock_shared());
      table.latch.unlock_shared();
   }
   EXPECT_EQ(transaction.latched, nullptr);
   ASSERT_TRUE(table.latch.try_lock());
   table.latch.unlock();
}

TEST_F(CatalogLatching, AnIdWithBit31IsCheckedButNeverLatchedNorRecorded) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "t") | 0x80000000;
   auto reference = catalog().getLocked<Relation>(transaction, id);
   EXPECT_EQ(transaction.latched, nullptr);
   EXPECT_TRUE(reference.getOwnLatches().empty());
   ASSERT_TRUE(reference->latch.try_lock());
   reference->latch.unlock();
}

TEST_F(CatalogLatching, TheAllSeeingVisibilityFindsADroppedEntry) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "t");
   ddl(transaction, [&] { catalog().dropRelation(transaction, id); });
   LockedSchemaEntries* none = nullptr;
   EXPECT_EQ(failureOf([&] { Schema::getLockedSchemaEntry(none, {Kind::Table, id, &catalog()}, everything); }).state, "");
   test::Failure gone = failureOf([&] { catalog().getLocked<Relation>(transaction, id); });
   EXPECT_EQ(gone.state, "40001");
   EXPECT_EQ(transaction.latched, nullptr);
   // A slot never made is as gone.
   EXPECT_EQ(failureOf([&] { catalog().getLocked<Relation>(transaction, 50); }).state, "40001");
}

TEST_F(CatalogLatching, AnEmptyTableSetOutsideAScopeIsRegistered) {
   LockedSchemaEntries* slot = nullptr;
   {
      LatchedEntriesScope scope = Schema::latchRelationsForTransactionManagement(slot, {}, everything);
      EXPECT_TRUE(scope.isRegistered());
      EXPECT_EQ(slot, &scope.getLatches());
      EXPECT_TRUE(scope.getLatches().empty());
   }
   EXPECT_EQ(slot, nullptr);
}

TEST_F(CatalogLatching, TransactionManagementWaitsForAStatementReadingTheTable) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "t");
   std::future<void> done;
   {
      auto reader = catalog().getLocked<Relation>(transaction, id);
      done = std::async(std::launch::async, [&] {
         LockedSchemaEntries* slot = nullptr;
         Schema::TableIds tables;
         tables.insert({&catalog(), id});
         LatchedEntriesScope scope = Schema::latchRelationsForTransactionManagement(slot, tables, everything);
      });
      // The manager cannot latch while the reader holds the table.
      EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
   }
   ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
   done.get();
}

TEST_F(CatalogLatching, SeveralEntriesAreLatchedInReferenceOrderByConcurrentStatements) {
   Transaction transaction(session);
   SchemaObjectId a = addTable(transaction, "a");
   SchemaObjectId b = addTable(transaction, "b");
   std::atomic<bool> failed{false};
   auto run = [&](bool reversed) {
      for (int i = 0; i < 200; ++i) {
         LockedSchemaEntries* slot = nullptr;
         Schema::TableIds tables;
         // Given in either order, taken in one.
         tables.insert({&catalog(), reversed ? b : a});
         tables.insert({&catalog(), reversed ? a : b});
         LatchedEntriesScope scope = Schema::latchRelationsForTransactionManagement(slot, tables, everything);
         if (scope.getLatches().size() != 2) failed = true;
      }
   };
   auto first = std::async(std::launch::async, run, false);
   auto second = std::async(std::launch::async, run, true);
   ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
   ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
   EXPECT_FALSE(failed);
}
TEST_F(CatalogLatching, TablesLatchedForTheTransactionManagerInEitherMode) {
   Transaction transaction(session);
   SchemaObjectId id = addTable(transaction, "t");
   Relation& table = catalog().getRelations()[id];
   QualifiedSchemaObjectId<2> ref{&catalog(), id};
   LockedSchemaEntries* none = nullptr;
   struct Case {
      bool exclusive;
      bool othersMayRead;
   };
   for (Case c : {Case{true, false}, Case{false, true}}) {
      {
         std::unique_ptr<TableLatches> held = catalog().latchTables(none, {&ref, 1}, c.exclusive, everything);
         EXPECT_FALSE(table.latch.try_lock()) << c.exclusive;
         bool read = table.latch.try_lock_shared();
         if (read) table.latch.unlock_shared();
         EXPECT_EQ(read, c.othersMayRead) << c.exclusive;
         EXPECT_EQ(none, nullptr) << "the latches are the caller's, not a statement's";
      }
      ASSERT_TRUE(table.latch.try_lock()) << c.exclusive;
      table.latch.unlock();
   }
}

TEST_F(CatalogLatching, TablesTheStatementHoldsAreNotLatchedAgainAndInvisibleOnesFail) {
   Transaction transaction(session);
   SchemaObjectId held = addTable(transaction, "held");
   SchemaObjectId other = addTable(transaction, "other");
   SchemaObjectId dropped = addTable(transaction, "dropped");
   ddl(transaction, [&] { catalog().dropRelation(transaction, dropped); });
   auto statement = catalog().getLocked<Relation>(transaction, held);
   std::vector<QualifiedSchemaObjectId<2>> tables{{&catalog(), held}, {&catalog(), other}};
   {
      // Shared beside the statement's own shared latch would pass too; exclusive shows the reuse.
      std::unique_ptr<TableLatches> latches = catalog().latchTables(transaction.latched, tables, true, everything);
      EXPECT_FALSE(catalog().getRelations()[other].latch.try_lock_shared());
      ASSERT_TRUE(catalog().getRelations()[held].latch.try_lock_shared());
      catalog().getRelations()[held].latch.unlock_shared();
   }
   tables.push_back({&catalog(), dropped});
   uint64_t visibility = catalog().getVisibility(transaction);
   EXPECT_EQ(failureOf([&] { catalog().latchTables(transaction.latched, tables, true, visibility); }).state, "40001");
   ASSERT_TRUE(catalog().getRelations()[other].latch.try_lock());
   catalog().getRelations()[other].latch.unlock();
}

}
}
