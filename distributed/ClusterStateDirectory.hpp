// This node's view of the state the nodes of a cluster share: nodes, entry locks and migrations.
#pragma once

#include "infra/util/NordaServiceVersion.hpp"
#include "rts/cluster/ClusterLockDirectory.hpp"
#include "rts/cluster/DatabaseId.hpp"

#include <chrono>
#include <cstdint>
#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda::distributed {

class ClusterStateDirectory : public ClusterLockDirectory {
   public:
   // The record of one node.
   struct NodeInfo {
      std::string resourcePool;
      std::string address;
      uint16_t port = 0;
      std::string nodeId;
      // 1 once the node serves.
      uint8_t status = 0;
      double load = 0;
      // The server's version text.
      std::string version;
      NordaServiceVersion minServiceVersion;
      NordaServiceVersion maxServiceVersion;
      // Capability name to the versions that offer it; absent when the listing does not report them.
      std::optional<std::map<std::string, NordaServiceVersionRange>> capabilities;
   };

   struct MigrationDatabase {
      DatabaseId id;
      bool uploaded = false;
   };

   struct MigrationInfo {
      // The entity it moves; one migration per entity.
      Entity entity;
      std::optional<std::string> nodeId;
      bool ready = false;
      // Seconds since 1970.
      uint64_t expirationDate = 0;
      std::vector<MigrationDatabase> databases;
   };

   // Where a lock entry is held.
   struct ClusterEntryPlacementInfo {
      AccessMode accessMode = AccessMode::Shared;
      std::vector<NodeInfo> nodes;
   };

   virtual void setStatus(uint8_t status) = 0;
   virtual uint8_t status() = 0;
   // The port clients reach this node at, once its listeners are open.
   virtual void setPort(uint16_t port) = 0;
   virtual std::string_view migrationStorageProviderName() = 0;
   // A migration of the entry assigned to this node, not ready, expiring after the timeout.
   virtual void addMigration(const Entity& key, std::chrono::minutes timeout) = 0;
   // Assigns the migration to the node (or to none), sets its ready flag and a new expiry; no record, no change.
   virtual void updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
      std::chrono::minutes timeout) = 0;
   virtual std::vector<MigrationInfo> listMigrations() = 0;
   virtual std::optional<MigrationInfo> retrieveMigration(const Entity& key) = 0;
   virtual bool removeMigration(const Entity& key) = 0;
   virtual void addMigrationDatabase(const Entity& key, const DatabaseId& id) = 0;
   virtual void updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) = 0;
   // The nodes with status 1, with their capabilities.
   virtual std::vector<NodeInfo> listNodes() = 0;
   // Every registered node whatever its status, without capabilities.
   virtual std::vector<NodeInfo> listAllNodes() = 0;
   virtual void publishLoad(double load) = 0;
   virtual const std::string& nodeId() = 0;
   virtual const NodeInfo& nodeInfo() = 0;
   // 0 when the directory grants no lease.
   virtual std::chrono::milliseconds leaseTimeout() = 0;
   virtual std::optional<ClusterEntryPlacementInfo> entryPlacement(const Entity& entry) = 0;
};

}
