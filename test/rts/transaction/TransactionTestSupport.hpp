// Test support: databases whose tables are versioned integer rows, a process infrastructure whose scheduler runs prune jobs, and sessions over those databases.
#pragma once

#include "infra/util/MemoryTracker.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/TemporaryDatabaseStorage.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"
#include "rts/database/TransactionManager.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/rts/log/VersionedRowsSupport.hpp"
#include "test/rts/database/TransientResourceStandIn.hpp"

#include <stdexcept>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <thread>

namespace norda::test {

// A catalog whose every table has the versioned-rows code; every user name is its role 1. Its tables share one
// latch: commits, rollbacks and pruning passes hold it exclusively, as they hold a server's tables, and a test
// changes rows holding it shared (latchRows), as a statement does, so that a prune job never finalizes the
// versions it is chaining to. Readers of null counts take nothing: no table keeps them.
class VersionedRowsCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   const RelationCode* findRelationCode(uint32_t) const override { return &VersionedRows::code(); }
   int32_t findRoleId(std::string_view) const override { return 1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
   std::unique_ptr<TableLatches> latchTables(LockedSchemaEntries*&, std::span<const QualifiedSchemaObjectId<2>>,
      bool exclusive, uint64_t) override {
      if (!exclusive) return nullptr;
      return std::make_unique<ExclusiveLatch>(latch);
   }

   std::shared_mutex latch;

   private:
   class ExclusiveLatch final : public TableLatches {
      public:
      explicit ExclusiveLatch(std::shared_mutex& latch) : held(latch) {}

      private:
      std::unique_lock<std::shared_mutex> held;
   };
};

// The latch of the database's tables held shared, while a test changes their rows.
inline std::shared_lock<std::shared_mutex> latchRows(Database& database) {
   return std::shared_lock(dynamic_cast<VersionedRowsCatalog&>(database.getCatalog()).latch);
}

inline std::unique_ptr<DatabaseCatalog> makeVersionedRowsCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<VersionedRowsCatalog>();
}

// Storage of session databases that is never read or written.
class UnusedTemporaryStorage final : public TemporaryDatabaseStorage {
   public:
   std::shared_ptr<StorageResource> createTemporaryResource(const std::string&, uint16_t) override {
      // A closed resource: the object store binds it but reads nothing from it.
      return std::make_shared<test::TransientResourceStandIn>(AccessMode::ReadWrite, StorageIdentifier{"sessionDB", "transient"});
   }
};

// One table of a database in its single partition.
struct TestTable {
   TestTable(Database& database, uint32_t id) : database(database), id(id) {
      database.initRelationData(id);
      *database.getPartitionSlot(0, id) = &rows.asPartition();
   }
   ~TestTable() { *database.getPartitionSlot(0, id) = nullptr; }
   TestTable(const TestTable&) = delete;
   TestTable& operator=(const TestTable&) = delete;

   Database& database;
   uint32_t id;
   VersionedRows rows;
};

// Prunes the database's committed records when it leaves its scope, waiting for a prune job that runs: declared
// after a test's own table and before its transactions, so that no job walks undo records of the table once it
// is gone.
struct PrunedOnExit {
   explicit PrunedOnExit(Database& database) : database(database) {}
   ~PrunedOnExit() {
      TransactionManager& manager = database.getTransactionManager();
      std::shared_lock databaseLatch(manager.getLatch());
      manager.pruneCommittedTransactions(nullptr, TransactionManager::PruneMode::Synchronous);
   }
   PrunedOnExit(const PrunedOnExit&) = delete;
   PrunedOnExit& operator=(const PrunedOnExit&) = delete;

   Database& database;
};

// The process infrastructure (its scheduler runs prune jobs) and the catalog maker, for one test.
class TransactionEnvironment {
   // The program's own maker (the real catalog in programs that install it) comes back at the end.
   DatabaseCatalog::Maker previousCatalogMaker;

   public:
   TransactionEnvironment() : previousCatalogMaker(DatabaseCatalog::installMaker(&makeVersionedRowsCatalog)) {}
   ~TransactionEnvironment() { DatabaseCatalog::installMaker(previousCatalogMaker); }
   TransactionEnvironment(const TransactionEnvironment&) = delete;
   TransactionEnvironment& operator=(const TransactionEnvironment&) = delete;

   // A persistent database of one partition without redo log.
   std::unique_ptr<Database> makeDatabase() {
      return std::make_unique<Database>(tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1);
   }

   ServerInfrastructure infrastructure{std::nullopt, std::nullopt};
   LimitingTracker tracker{"transaction-test", 0, nullptr};
   UnusedTemporaryStorage storage;
};

// The infrastructure's services, except that session databases come from the test's storage.
class TestGlobals final : public GlobalInfrastructure {
   public:
   explicit TestGlobals(TransactionEnvironment& environment) : environment(environment) {}
   Scheduler& getScheduler() override { return environment.infrastructure.getScheduler(); }
   AllocationContext createAllocationContext(AllocationProvenance provenance, MemoryTrackerScope scope,
      MemoryLimit limit) override {
      return environment.infrastructure.createAllocationContext(provenance, scope, limit);
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string& prefix, uint64_t size) override {
      return environment.infrastructure.createSpoolingPartition(prefix, size);
   }
   SessionDatabase createSessionDatabase(SessionId sessionId) override {
      return Database::makeSessionDatabase(environment.tracker, environment.storage, sessionId);
   }
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId&, const logging::LogContext&, bool) override {
      throw std::logic_error("no registry in this test");
   }
   bool isClusterLeaseValid() override { return leaseValid; }

   // What the node's cluster lease answers.
   bool leaseValid = true;

   private:
   TransactionEnvironment& environment;
};

// Polls the condition until it holds or the deadline passes; returns whether it held.
inline bool eventually(const std::function<bool()>& condition,
   std::chrono::milliseconds deadline = std::chrono::milliseconds(20000)) {
   auto end = std::chrono::steady_clock::now() + deadline;
   while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return true;
}

}
