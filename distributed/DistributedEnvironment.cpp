// Building the distributed environment from cluster_config, and its reaction to an expired lease.
#include "distributed/DistributedEnvironment.hpp"

#include "distributed/ClusterHeartbeat.hpp"
#include "distributed/ClusterRouter.hpp"
#include "distributed/ClusterSettings.hpp"
#include "distributed/CompatibilityCheck.hpp"
#include "distributed/ConnectionRouter.hpp"
#include "distributed/SharedFileClusterStateDirectory.hpp"
#include "distributed/SharedFileDatabaseDirectory.hpp"
#include "distributed/SingleInstanceClusterStateDirectory.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <chrono>
#include <cstdio>
#include <variant>

namespace norda::distributed {

namespace {

constexpr const char* modulePath = "norda/distributed/DistributedEnvironment";

std::unique_ptr<ClusterStateDirectory> createStateDirectory(const ClusterStateDirectoryChoice& choice) {
   if (auto* single = std::get_if<SingleInstanceClusterStateDirectoryConfig>(&choice))
      return std::make_unique<SingleInstanceClusterStateDirectory>(single->resourcePool);
   if (auto* shared = std::get_if<SharedFileClusterStateDirectoryConfig>(&choice))
      return std::make_unique<SharedFileClusterStateDirectory>(*shared);
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath,
      "Invalid `cluster_config` setting value: The cluster state directory of type `postgres` is not supported."));
}

std::unique_ptr<ClusterLockRegistry> createWorkspaceLocks(ClusterLockDirectory& directory) {
   uint32_t limit = concurrentWorkspaceLimit.get();
   uint32_t loadScale = concurrentWorkspaceLoadScale.isExplicitlySet() ? concurrentWorkspaceLoadScale.get() : limit;
   return std::make_unique<ClusterLockRegistry>(directory, ClusterLockDirectory::EntryCategory::Workspace, loadScale, limit);
}

std::unique_ptr<DatabaseDirectory> createDatabaseDirectory(const DatabaseDirectoryChoice& choice) {
   if (auto* shared = std::get_if<SharedFileDatabaseDirectoryConfig>(&choice))
      return std::make_unique<SharedFileDatabaseDirectory>(*shared);
   return std::make_unique<StandaloneDatabaseDirectory>();
}

std::unique_ptr<ConnectionRouter> createRouter(const ConnectionRouterChoice& choice, ClusterStateDirectory& directory) {
   if (auto* cluster = std::get_if<ClusterRouterConfig>(&choice)) return std::make_unique<ClusterRouter>(*cluster, directory);
   return std::make_unique<SingleInstanceRouter>();
}

std::unique_ptr<CompatibilityCheck> createCompatibilityCheck(const ClusterStateDirectoryChoice& choice,
   ClusterStateDirectory& directory) {
   if (std::holds_alternative<SingleInstanceClusterStateDirectoryConfig>(choice))
      return std::make_unique<SingleInstanceCompatibilityCheck>();
   return std::make_unique<ClusterCompatibilityCheck>(directory);
}

}

DistributedEnvironment::DistributedEnvironment(std::optional<unsigned> softLimit, std::optional<unsigned> hardLimit)
   : config(clusterConfig.get()), clusterStateDirectory(createStateDirectory(config.clusterStateDirectory)),
     workspaceLocks(createWorkspaceLocks(*clusterStateDirectory)),
     ownedDatabaseLocks(std::make_unique<ClusterLockRegistry>(*clusterStateDirectory,
        ClusterLockDirectory::EntryCategory::OwnedDatabase, ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited)),
     databaseDirectory(createDatabaseDirectory(config.databaseDirectory)),
     infrastructure(std::make_unique<ServerInfrastructure>(
        ClusterServices{*clusterStateDirectory, *workspaceLocks, *ownedDatabaseLocks, *databaseDirectory}, hardLimit, softLimit)),
     router(createRouter(config.connectionRouter, *clusterStateDirectory)),
     compatibilityCheck(createCompatibilityCheck(config.clusterStateDirectory, *clusterStateDirectory)),
     loadOverrideListener(std::make_unique<LoadOverrideChangeListener>(*this)) {
   Multiplexer& multiplexer = infrastructure->getMultiplexer();
   int64_t interval = config.loadPublishInterval.count();
   if (interval != 0)
      startLoadHeartbeat(multiplexer, *clusterStateDirectory, infrastructure->getLoadStatistics(), config.loadPublishInterval);
   int64_t leaseTimeout = clusterStateDirectory->leaseTimeout();
   if (leaseTimeout == 0) return;
   checkLeaseRenewal(interval, leaseTimeout);
   startLeaseHeartbeat(multiplexer, *clusterStateDirectory, leaseTimeout, [this] { handleLeaseExpired(); });
}

DistributedEnvironment::~DistributedEnvironment() = default;

void DistributedEnvironment::handleLeaseExpired() {
   if (leaseExpiredHandler) {
      leaseExpiredHandler();
      return;
   }
   constexpr const char* message = "Shutting down as the cluster lease has expired.";
   {
      logging::Log log(logging::Level::fatal, "cluster-lease-expired");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue(message);
      }
   }
   // Another node may take this node's databases from now on, so it must stop at once: not
   // through the crash path, whose dump takes up to minutes while the other threads keep
   // serving. Leaving the process closes the listeners and every connection with it.
   logging::flushLogger(std::chrono::seconds(1));
   std::fprintf(stderr, "%s\n", message);
   osdep::terminateProcess();
}

DistributedEnvironment::LoadOverrideChangeListener::LoadOverrideChangeListener(DistributedEnvironment& environment)
   : environment(environment) {
   if (nodeLoadOverride.isExplicitlySet()) environment.clusterStateDirectory->publishLoad(nodeLoadOverride.get());
   nodeLoadOverride.registerListener(*this, InvocationTime::After);
}

void DistributedEnvironment::LoadOverrideChangeListener::onChange(SettingBase&, SettingBase::State state,
   InvocationTime time) {
   if (state == SettingBase::State::ExplicitlySet && time == InvocationTime::After)
      environment.clusterStateDirectory->publishLoad(nodeLoadOverride.get());
}

}
