// The router of a cluster node: to the node that holds what the client wants, else by load within the client's pool.
#pragma once

#include "distributed/ClusterConfig.hpp"
#include "distributed/ConnectionRouter.hpp"

namespace norda::distributed {

class ClusterStateDirectory;

// Changes nothing while routing, so any number of threads may route at once.
class ClusterRouter final : public ConnectionRouter {
   public:
   // The directory outlives the router.
   ClusterRouter(const ClusterRouterConfig& config, ClusterStateDirectory& directory);

   // Throws norda::RuntimeException when the targets are bound in another mode, to different
   // nodes or to another pool, when the pool has no serving node, and when the cluster state
   // is inconsistent; the directory's errors pass through.
   RoutingDecision route(const RoutingRequest& request) override;
   // This node's status in the directory is 1.
   bool isNodeActive() const override;
   bool isRoutingEnabled() const override { return true; }
   std::string defaultResourcePool() const override { return config.defaultResourcePool; }
   std::string getNodeResourcePool() const override;

   private:
   ClusterRouterConfig config;
   ClusterStateDirectory& directory;
};

}
