// A cluster state directory in front of another that reads the node lists at most once per cache lifetime.
#pragma once

#include "distributed/ClusterStateDirectory.hpp"
#include "infra/osdep/Timestamp.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace norda::distributed {

// Every operation but the listings goes to the inner directory unchanged; a status change
// makes the next listing read again.
class CachingClusterStateDirectory final : public ClusterStateDirectory {
   public:
   CachingClusterStateDirectory(std::unique_ptr<ClusterStateDirectory> inner, std::chrono::milliseconds cacheLifetime);

   bool request(const Entity& entry, AccessMode mode) override { return inner->request(entry, mode); }
   void release(const Entity& entry) override { inner->release(entry); }
   bool isLeaseValid() override { return inner->isLeaseValid(); }
   const std::string& resourcePool() const override { return inner->resourcePool(); }
   void setStatus(uint8_t status) override;
   uint8_t status() override { return inner->status(); }
   void setPort(uint16_t port) override { inner->setPort(port); }
   std::string_view migrationStorageProviderName() override { return inner->migrationStorageProviderName(); }
   void addMigration(const Entity& key, std::chrono::minutes timeout) override { inner->addMigration(key, timeout); }
   void updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
      std::chrono::minutes timeout) override;
   std::vector<MigrationInfo> listMigrations() override { return inner->listMigrations(); }
   std::optional<MigrationInfo> retrieveMigration(const Entity& key) override { return inner->retrieveMigration(key); }
   bool removeMigration(const Entity& key) override { return inner->removeMigration(key); }
   void addMigrationDatabase(const Entity& key, const DatabaseId& id) override { inner->addMigrationDatabase(key, id); }
   void updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) override {
      inner->updateMigrationDatabase(key, id, uploaded);
   }
   std::vector<NodeInfo> listNodes() override;
   std::vector<NodeInfo> listAllNodes() override;
   void publishLoad(double load) override { inner->publishLoad(load); }
   const std::string& nodeId() override { return inner->nodeId(); }
   const NodeInfo& nodeInfo() override { return inner->nodeInfo(); }
   std::chrono::milliseconds leaseTimeout() override { return inner->leaseTimeout(); }
   std::optional<ClusterEntryPlacementInfo> entryPlacement(const Entity& entry) override {
      return inner->entryPlacement(entry);
   }

   private:
   // Fetches both lists when they are older than the lifetime or stale; the caller holds cacheMutex.
   void refreshIfNeeded();

   std::unique_ptr<ClusterStateDirectory> inner;
   std::chrono::milliseconds cacheLifetime;
   std::mutex cacheMutex;
   Timestamp cachedAt;
   bool cacheValid = false;
   std::vector<NodeInfo> allNodes;
   std::vector<NodeInfo> activeNodes;
};

}
