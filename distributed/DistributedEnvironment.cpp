// Building the distributed environment from cluster_config, and its reaction to an expired lease.
#include "distributed/DistributedEnvironment.hpp"

#include "distributed/CachingClusterStateDirectory.hpp"
#include "distributed/ClusterHeartbeat.hpp"
#include "distributed/ClusterRouter.hpp"
#include "distributed/ClusterSettings.hpp"
#include "distributed/CompatibilityCheck.hpp"
#include "distributed/ConnectionRouter.hpp"
#include "distributed/PostgresClusterStateDirectory.hpp"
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
#include <functional>
#include <variant>

namespace norda::distributed {

namespace {

// Turns the cluster configuration into the running parts of a server process and ends the process
// when its lease is lost. Each factory picks an implementation by the alternative its
// configuration variant holds. The constructor builds the state directory first, because the lock
// registries, infrastructure, router and cluster compatibility check are given references to it.
// The load heartbeat and the lease watch start last, once all they use exists. A lost lease
// reported by the directory or by the watch ends up in the same handler.
constexpr const char* modulePath = "norda/distributed/DistributedEnvironment";

std::unique_ptr<ClusterStateDirectory> createPostgresDirectory(const PostgresClusterStateDirectoryConfig& postgres,
   std::chrono::milliseconds loadPublishInterval, std::function<void()> onNodeLost) {
   ClusterStateDirectory::NodeInfo node;
   node.resourcePool = postgres.resourcePool;
   node.address = postgres.externalAddress;
   node.port = postgres.externalPort;
   node.version = VersionInfo::get().serverVersion;
   // This build declares no capabilities.
   node.capabilities.emplace();
   // The constructor already connects and registers the node, so this call can block while the
   // database is unreachable and throws when it gives up.
   auto directory = std::make_unique<PostgresClusterStateDirectory>(postgres, std::move(node));
   // Must happen before the directory moves into the caching wrapper. Until it is set, a lost
   // registration takes the directory's own default, which ends the process.
   directory->setNodeLostHandler(std::move(onNodeLost));
   // The router reads the node list for every connection; the load changes once an interval.
   return std::make_unique<CachingClusterStateDirectory>(std::move(directory), loadPublishInterval);
}

// Only the PostgreSQL directory gets onNodeLost; the other two are built without it.
std::unique_ptr<ClusterStateDirectory> createStateDirectory(const ClusterConfig& config, std::function<void()> onNodeLost) {
   const ClusterStateDirectoryChoice& choice = config.clusterStateDirectory;
   if (auto* single = std::get_if<SingleInstanceClusterStateDirectoryConfig>(&choice))
      return std::make_unique<SingleInstanceClusterStateDirectory>(single->resourcePool);
   if (auto* shared = std::get_if<SharedFileClusterStateDirectoryConfig>(&choice))
      return std::make_unique<SharedFileClusterStateDirectory>(*shared);
   // The last alternative is taken without a test: a further kind of directory needs its own
   // branch above, or std::get throws std::bad_variant_access here.
   return createPostgresDirectory(std::get<PostgresClusterStateDirectoryConfig>(choice), config.loadPublishInterval,
      std::move(onNodeLost));
}

std::unique_ptr<ClusterLockRegistry> createWorkspaceLocks(ClusterLockDirectory& directory) {
   uint32_t limit = concurrentWorkspaceLimit.get();
   // An unset load scale follows the limit: with a limit of 8 it is 8, while an explicit 4 stays
   // 4. Taking the setting's default instead could put the scale above a lowered limit, which is
   // refused.
   uint32_t loadScale = concurrentWorkspaceLoadScale.isExplicitlySet() ? concurrentWorkspaceLoadScale.get() : limit;
   return std::make_unique<ClusterLockRegistry>(directory, ClusterLockDirectory::EntityType::Workspace, loadScale, limit);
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

// Follows the kind of state directory, not the router: a clustered directory with the single
// instance router still checks versions against all nodes.
std::unique_ptr<CompatibilityCheck> createCompatibilityCheck(const ClusterStateDirectoryChoice& choice,
   ClusterStateDirectory& directory) {
   if (std::holds_alternative<SingleInstanceClusterStateDirectoryConfig>(choice))
      return std::make_unique<SingleInstanceCompatibilityCheck>();
   return std::make_unique<ClusterCompatibilityCheck>(directory);
}

}

// Members are initialised in the order the class declares them, whatever the order written here,
// so moving a declaration can hand a part a reference to something not yet built.
DistributedEnvironment::DistributedEnvironment(std::optional<unsigned> softLimit, std::optional<unsigned> hardLimit)
   : config(clusterConfig.get()), clusterStateDirectory(createStateDirectory(config, [this] { handleLeaseExpired(); })),
     workspaceLocks(createWorkspaceLocks(*clusterStateDirectory)),
     ownedDatabaseLocks(std::make_unique<ClusterLockRegistry>(*clusterStateDirectory,
        ClusterLockDirectory::EntityType::OwnedDatabase, ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited)),
     databaseDirectory(createDatabaseDirectory(config.databaseDirectory)),
     infrastructure(std::make_unique<ServerInfrastructure>(
        ClusterServices{*clusterStateDirectory, *workspaceLocks, *ownedDatabaseLocks, *databaseDirectory}, hardLimit, softLimit)),
     router(createRouter(config.connectionRouter, *clusterStateDirectory)),
     compatibilityCheck(createCompatibilityCheck(config.clusterStateDirectory, *clusterStateDirectory)),
     loadOverrideListener(std::make_unique<LoadOverrideChangeListener>(*this)) {
   int64_t interval = config.loadPublishInterval.count();
   int64_t leaseTimeout = clusterStateDirectory->leaseTimeout().count();
   // A lease timeout of 0 means no lease and skips the check. It runs before either thread exists,
   // so a refused configuration only has to unwind the parts built above. An interval of 0 is
   // passed on to the check too.
   if (leaseTimeout != 0) checkLeaseRenewal(interval, leaseTimeout);
   // An interval of 0 turns periodic load publishing off.
   if (interval != 0)
      loadHeartbeat = std::make_unique<LoadHeartbeat>(*clusterStateDirectory, infrastructure->getLoadStatistics(),
         config.loadPublishInterval);
   if (leaseTimeout != 0)
      leaseWatch = std::make_unique<LeaseWatch>(*clusterStateDirectory, leaseTimeout, [this] { handleLeaseExpired(); });
}

// Defined here because the header only forward-declares several of the owned types, and
// std::unique_ptr needs them complete to delete them.
DistributedEnvironment::~DistributedEnvironment() = default;

void DistributedEnvironment::handleLeaseExpired() {
   // A handler replaces everything below: when it returns, the process goes on running.
   if (leaseExpiredHandler) {
      leaseExpiredHandler();
      return;
   }
   constexpr const char* message = "Shutting down as the cluster lease has expired.";
   {
      // The inner block ends the record before the logger is flushed, so that the message is part
      // of what gets flushed.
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
   // Written to stderr as well, so the reason shows even when the fatal record is inactive.
   std::fprintf(stderr, "%s\n", message);
   osdep::terminateProcess();
}

DistributedEnvironment::LoadOverrideChangeListener::LoadOverrideChangeListener(DistributedEnvironment& environment)
   : environment(environment) {
   // A value set before this point causes no change event, so it has to be published by hand.
   if (nodeLoadOverride.isExplicitlySet()) environment.clusterStateDirectory->publishLoad(nodeLoadOverride.get());
   // Listening after the change means that get() in onChange already returns the new value.
   nodeLoadOverride.registerListener(*this, InvocationTime::After);
}

void DistributedEnvironment::LoadOverrideChangeListener::onChange(SettingBase&, SettingBase::State state,
   InvocationTime time) {
   // Going back to the default publishes nothing from here.
   if (state == SettingBase::State::ExplicitlySet && time == InvocationTime::After)
      environment.clusterStateDirectory->publishLoad(nodeLoadOverride.get());
}

}
