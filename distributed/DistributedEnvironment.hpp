// The cluster side of a server process: state directory, lock registries, database directory, global infrastructure, router, compatibility check and heartbeat.
#pragma once

#include "distributed/ClusterConfig.hpp"
#include "distributed/ClusterHeartbeat.hpp"
#include "distributed/ClusterStateDirectory.hpp"
#include "distributed/CompatibilityCheck.hpp"
#include "distributed/ConnectionRouter.hpp"
#include "infra/util/Setting.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace norda {
class ClusterLockRegistry;
class DatabaseDirectory;
class ServerInfrastructure;
}

namespace norda::distributed {

// Built once per process from cluster_config.
class DistributedEnvironment {
   public:
   // The limits go to the scheduler (absent: its settings decide). Throws norda::RuntimeException
   // for a PostgreSQL state directory it cannot register with (58000, 57P03), a workspace load scale above the workspace limit
   // (55000), a lease the load heartbeat does not renew in time (22P02), and what building a
   // part throws; the parts built so far are destroyed again.
   DistributedEnvironment(std::optional<unsigned> softLimit, std::optional<unsigned> hardLimit);
   // In the reverse order of building: the heartbeat threads first, the directory last.
   ~DistributedEnvironment();
   DistributedEnvironment(const DistributedEnvironment&) = delete;
   DistributedEnvironment& operator=(const DistributedEnvironment&) = delete;

   ClusterStateDirectory& getClusterStateDirectory() { return *clusterStateDirectory; }
   ClusterLockRegistry& getWorkspaceLocks() { return *workspaceLocks; }
   ClusterLockRegistry& getOwnedDatabaseLocks() { return *ownedDatabaseLocks; }
   DatabaseDirectory& getDatabaseDirectory() { return *databaseDirectory; }
   ServerInfrastructure& getInfrastructure() { return *infrastructure; }
   ConnectionRouter& getConnectionRouter() { return *router; }
   CompatibilityCheck& getCompatibilityCheck() { return *compatibilityCheck; }

   // Replaces the reaction to an expired lease; the server keeps the default. Set it before the
   // network threads start, as the lease check reads it on them.
   void setLeaseExpiredHandler(std::function<void()> handler) { leaseExpiredHandler = std::move(handler); }
   // Runs the handler when one is set; otherwise logs "cluster-lease-expired" (fatal), flushes
   // the log and ends the process at once with exit code 1, so that the node stops serving.
   void handleLeaseExpired();

   private:
   // Publishes node_load_override whenever it is set.
   class LoadOverrideChangeListener final : public SettingBase::SettingListener {
      public:
      // Publishes a value that is set already, then listens.
      explicit LoadOverrideChangeListener(DistributedEnvironment& environment);
      void onChange(SettingBase& setting, SettingBase::State state, InvocationTime time) override;

      private:
      DistributedEnvironment& environment;
   };

   // In the order of building.
   const ClusterConfig config;
   std::unique_ptr<ClusterStateDirectory> clusterStateDirectory;
   std::unique_ptr<ClusterLockRegistry> workspaceLocks;
   std::unique_ptr<ClusterLockRegistry> ownedDatabaseLocks;
   std::unique_ptr<DatabaseDirectory> databaseDirectory;
   std::unique_ptr<ServerInfrastructure> infrastructure;
   std::unique_ptr<ConnectionRouter> router;
   std::function<void()> leaseExpiredHandler;
   std::unique_ptr<CompatibilityCheck> compatibilityCheck;
   std::unique_ptr<LoadOverrideChangeListener> loadOverrideListener;
   // On threads of their own; they end first, before what they use.
   std::unique_ptr<LoadHeartbeat> loadHeartbeat;
   std::unique_ptr<LeaseWatch> leaseWatch;
};

}
