// Test support for the cluster side: a state directory whose node list and lease validity the test sets, counting its fetches and keeping what is published.
#pragma once

#include "distributed/ClusterStateDirectory.hpp"
#include "distributed/SingleInstanceClusterStateDirectory.hpp"
#include "infra/util/LocalizedString.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace norda::distributed::test {

// Gives the tests a cluster they can script: node builds the records and ListingDirectory serves
// them as a state directory. Tests set its public fields to choose the answers and read its
// counters to learn what was asked. Listing and publishing take the mutex and the lease fields are
// atomic, because heartbeats call in from other threads; the other fields have no such protection.
// Lock requests and migrations go on to a single-instance directory.
inline ClusterStateDirectory::NodeInfo node(std::string id, uint8_t status, NordaServiceVersion min = {},
   NordaServiceVersion max = {}) {
   ClusterStateDirectory::NodeInfo info;
   // Has to come before the next line, which moves from id.
   info.address = "host-" + id;
   info.nodeId = std::move(id);
   info.status = status;
   info.minServiceVersion = min;
   info.maxServiceVersion = max;
   return info;
}

// A single-instance directory whose node listing answers from `nodes`; the rest is the single instance's.
class ListingDirectory final : public ClusterStateDirectory {
   public:
   bool request(const Entity& entry, AccessMode mode) override { return base.request(entry, mode); }
   void release(const Entity& entry) override { base.release(entry); }
   // The count rises before the flag is read, so a check that is already counted can still see a
   // flag changed just afterwards.
   bool isLeaseValid() override {
      ++leaseChecks;
      return leaseValid.load();
   }
   const std::string& resourcePool() const override { return base.resourcePool(); }
   // Changes only what status() returns; the records in nodes and self keep their own status.
   void setStatus(uint8_t value) override { statusSet = value; }
   uint8_t status() override { return statusSet; }
   void setPort(uint16_t) override {}
   std::string_view migrationStorageProviderName() override { return {}; }
   // The single instance refuses this with 0A000, as it belongs to no cluster.
   void addMigration(const Entity& key, std::chrono::minutes timeout) override { base.addMigration(key, timeout); }
   void updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
      std::chrono::minutes timeout) override {
      base.updateMigration(key, std::move(nodeId), ready, timeout);
   }
   std::vector<MigrationInfo> listMigrations() override { return base.listMigrations(); }
   std::optional<MigrationInfo> retrieveMigration(const Entity& key) override { return base.retrieveMigration(key); }
   bool removeMigration(const Entity& key) override { return base.removeMigration(key); }
   void addMigrationDatabase(const Entity& key, const DatabaseId& id) override { base.addMigrationDatabase(key, id); }
   void updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) override {
      base.updateMigrationDatabase(key, id, uploaded);
   }
   // Goes through listAllNodes, so it counts as a fetch and fails when listing is set to fail. It
   // must not lock the mutex itself, because the inner call does and the mutex is not recursive.
   std::vector<NodeInfo> listNodes() override {
      std::vector<NodeInfo> active;
      for (const NodeInfo& node : listAllNodes())
         if (node.status == 1) active.push_back(node);
      return active;
   }
   std::vector<NodeInfo> listAllNodes() override {
      std::lock_guard lock(mutex);
      // Counted before the failure is thrown, so a failed listing is a fetch too.
      ++fetches;
      if (failListing) throw std::runtime_error("listing failed");
      return nodes;
   }
   void publishLoad(double load) override {
      std::lock_guard lock(mutex);
      published.push_back(load);
   }
   // Refers into self, so assigning a new self also changes what an earlier reference shows.
   const std::string& nodeId() override { return self.nodeId; }
   const NodeInfo& nodeInfo() override { return self; }
   std::chrono::milliseconds leaseTimeout() override { return std::chrono::milliseconds(0); }
   // Looks up the name alone: entries of different types with the same name share a placement.
   // Queries that find nothing are counted as well.
   std::optional<ClusterEntryPlacementInfo> entryPlacement(const Entity& entry) override {
      ++placementQueries;
      auto found = placements.find(entry.name);
      if (found == placements.end()) return std::nullopt;
      return found->second;
   }

   // Held while listing and publishing. Tests set nodes and failListing without it, which is sound
   // only while no other thread calls in.
   std::mutex mutex;
   std::vector<NodeInfo> nodes;
   // This node's record.
   NodeInfo self;
   // By entry name.
   std::map<std::string, ClusterEntryPlacementInfo> placements;
   int placementQueries = 0;
   int fetches = 0;
   bool failListing = false;
   uint8_t statusSet = 0;
   // Every load published, in order; under mutex.
   std::vector<double> published;
   // Atomic because a test flips it while a watch thread is reading it.
   std::atomic<bool> leaseValid{true};
   std::atomic<int> leaseChecks{0};

   private:
   SingleInstanceClusterStateDirectory base{"pool"};
};

}
