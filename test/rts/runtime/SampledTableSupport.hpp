// Test support for sampling: a database of four partitions in a session of its owner, whose table 5 has the
// partitions and deleted rows a test gives it.
#pragma once

#include "test/rts/runtime/QueryTestSupport.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/runtime/sampling/TableSample.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace norda::test {

// A catalog whose role 1 "alice" owns the database; its tables' partitions are the test's, in the row layout.
class SampledCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   int32_t findRoleId(std::string_view name) const override { return name == owner.name ? 1 : -1; }
   const RoleEntry* findRole(int32_t roleId, const TransactionBase*) const override { return roleId == 1 ? &owner : nullptr; }
   std::optional<SampledTable> findSampledTable(uint32_t tableId, uint64_t, LockedSchemaEntries*&) override {
      SampledTable table;
      table.tableId = tableId;
      table.blockPartitions = false;
      return table;
   }

   static std::unique_ptr<DatabaseCatalog> make(DatabaseCatalog::Kind, const std::string&) {
      return std::make_unique<SampledCatalog>();
   }

   private:
   RoleEntry owner{"alice", 10, true, false, {}};
};

// Installs the sampled catalog's maker while the database is made, and puts the program's back afterwards.
class SampledCatalogMaker {
   public:
   SampledCatalogMaker() : previous(DatabaseCatalog::installMaker(&SampledCatalog::make)) {}
   ~SampledCatalogMaker() { DatabaseCatalog::installMaker(previous); }
   SampledCatalogMaker(const SampledCatalogMaker&) = delete;
   SampledCatalogMaker& operator=(const SampledCatalogMaker&) = delete;

   private:
   DatabaseCatalog::Maker previous;
};

struct SampledTable {
   static constexpr uint32_t tableId = 5;

   SampledTable() { database->initRelationData(tableId); }
   ~SampledTable() {
      for (uint32_t p = 0; p < database->getPartitionCount(); ++p) *database->getPartitionSlot(p, tableId) = nullptr;
   }
   SampledTable(const SampledTable&) = delete;
   SampledTable& operator=(const SampledTable&) = delete;

   // The table's partition p holds rows tuples: a row-layout object with only its size and deleted set, which is
   // what sampling reads of it.
   DataPartition& addPartition(uint32_t p, uint64_t rows) {
      partitions.push_back(std::make_unique<DataPartition>());
      partitions.back()->size = rows;
      *database->getPartitionSlot(p, tableId) = slotOf(*partitions.back());
      return *partitions.back();
   }
   // Deletes the partition's tuples first to last.
   void erase(DataPartition& partition, uint64_t first, uint64_t last) {
      deleted.push_back(std::make_unique<MatchCollector>(region));
      for (uint64_t v = first; v <= last; ++v) deleted.back()->insert(v);
      partition.deleted = deleted.back().get();
   }
   // The partition as the database's slots and the sampling callbacks hold it.
   static Partition* slotOf(DataPartition& partition) { return reinterpret_cast<Partition*>(&partition); }
   // The top bits of the tuple ids of partition p.
   uint64_t prefixOf(uint32_t p) const { return uint64_t{p} << (64 - database->getPartitionBits()); }

   FakeGlobalInfrastructure infrastructure{4, 3};
   LimitingTracker tracker{"sampled-table", 0, nullptr};
   UnlimitedMemoryRegion region;
   std::vector<std::unique_ptr<MatchCollector>> deleted;
   std::vector<std::unique_ptr<DataPartition>> partitions;
   std::unique_ptr<Database> database = makeDatabase();
   Session session{infrastructure, *database, database->getCatalog()};
   TransactionBase transaction{&session};
   SmallQueryResources resources{transaction};

   private:
   std::unique_ptr<Database> makeDatabase() {
      SampledCatalogMaker maker;
      return std::make_unique<Database>(tracker, "alice", DatabaseAccessMode::ReadWrite, true, 4);
   }
};

}
