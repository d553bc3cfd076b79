// The cluster state of a server that runs alone: every entry is granted, nothing is published.
#pragma once

#include "distributed/ClusterStateDirectory.hpp"

namespace norda::distributed {

// Holds nothing but the resource pool name. The operations that only a cluster can answer
// (status, node listings, migrations, this node's record, placements) throw
// norda::RuntimeException 0A000; a published load is dropped.
class SingleInstanceClusterStateDirectory final : public ClusterStateDirectory {
   public:
   explicit SingleInstanceClusterStateDirectory(std::string poolName) : poolName(std::move(poolName)) {}

   bool request(const Entity&, AccessMode) override { return true; }
   void release(const Entity&) override {}
   bool isLeaseValid() override { return true; }
   const std::string& resourcePool() const override { return poolName; }
   void setStatus(uint8_t) override {}
   uint8_t status() override;
   void setPort(uint16_t) override {}
   std::string_view migrationStorageProviderName() override { return {}; }
   void addMigration(const Entity& key, std::chrono::minutes timeout) override;
   void updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
      std::chrono::minutes timeout) override;
   std::vector<MigrationInfo> listMigrations() override;
   std::optional<MigrationInfo> retrieveMigration(const Entity& key) override;
   bool removeMigration(const Entity& key) override;
   void addMigrationDatabase(const Entity& key, const DatabaseId& id) override;
   void updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) override;
   std::vector<NodeInfo> listNodes() override;
   std::vector<NodeInfo> listAllNodes() override;
   // There is no cluster to tell.
   void publishLoad(double) override {}
   const std::string& nodeId() override;
   const NodeInfo& nodeInfo() override;
   std::chrono::milliseconds leaseTimeout() override { return std::chrono::milliseconds(0); }
   std::optional<ClusterEntryPlacementInfo> entryPlacement(const Entity& entry) override;

   private:
   const std::string poolName;
};

}
