// The cluster state kept in one text file that every node reaches; each operation locks, reads and rewrites it.
#pragma once

#include "distributed/ClusterConfig.hpp"
#include "distributed/ClusterStateDirectory.hpp"
#include "distributed/SharedClusterFile.hpp"

#include <boost/filesystem/path.hpp>

#include <functional>

namespace norda::distributed {

struct ClusterFileState;

// Nothing of the file is cached; the node's own record is kept in memory as well. There is no
// lease. File errors and the 30-second lock timeout of registration, deregistration, request,
// release, the listings and placements leave as std::system_error; the other operations
// report them as norda::RuntimeException (publishLoad logs and drops them).
class SharedFileClusterStateDirectory final : public ClusterStateDirectory {
   public:
   // Registers this node in the file, replacing a record of the same node id left by an
   // earlier run and the holds of that id. A node id that another running node has is refused
   // (norda::RuntimeException 55000), and so are values the file cannot keep (22023).
   explicit SharedFileClusterStateDirectory(const SharedFileClusterStateDirectoryConfig& config);
   // Takes this node's record out of the file; a failure is logged.
   ~SharedFileClusterStateDirectory() override;

   bool request(const Entity& entry, AccessMode mode) override;
   // Takes this node's holds of the entry away, never another node's; the entry goes when no
   // holder is left. Throws norda::RuntimeException 55000 for an entry nobody holds.
   void release(const Entity& entry) override;
   bool isLeaseValid() override { return true; }
   const std::string& resourcePool() const override { return node.resourcePool; }
   void setStatus(uint8_t status) override;
   uint8_t status() override { return node.status; }
   // Does nothing once a port is known; a port of 0 before that throws norda::RuntimeException 22023.
   void setPort(uint16_t port) override;
   std::string_view migrationStorageProviderName() override { return migrationProvider; }
   // The state is the time-out of the migration in minutes.
   void addMigration(const Entity& key, std::chrono::minutes timeout) override;
   // Sets the ready flag and a new time-out in minutes; the message is not kept in the file.
   void updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
      std::chrono::minutes timeout) override;
   std::vector<MigrationInfo> listMigrations() override;
   std::optional<MigrationInfo> retrieveMigration(const Entity& key) override;
   bool removeMigration(const Entity& key) override;
   void addMigrationDatabase(const Entity& key, const DatabaseId& id) override;
   // The state is the uploaded flag of the first matching database.
   void updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) override;
   std::vector<NodeInfo> listNodes() override;
   std::vector<NodeInfo> listAllNodes() override;
   void publishLoad(double load) override;
   const std::string& nodeId() override { return node.nodeId; }
   const NodeInfo& nodeInfo() override { return node; }
   std::chrono::milliseconds leaseTimeout() override { return std::chrono::milliseconds(0); }
   std::optional<ClusterEntryPlacementInfo> entryPlacement(const Entity& entry) override;

   private:
   // Locked open, read and parse; change returns whether to rewrite.
   void update(const std::function<bool(ClusterFileState&)>& change);
   ClusterFileState read();
   // update, with a system error logged as "cluster-operation-error" and reported with the message.
   void reportingUpdate(const char* operation, const char* message, const std::function<bool(ClusterFileState&)>& change);
   NodeInfo* ownRecord(ClusterFileState& state);

   const boost::filesystem::path filePath;
   const SharedClusterNodeHold nodeHold;
   NodeInfo node;
   const std::string migrationProvider;
};

}
