// The node-list cache in front of a cluster state directory.
#include "distributed/CachingClusterStateDirectory.hpp"

#include "infra/util/LocalizedString.hpp"

namespace norda::distributed {

CachingClusterStateDirectory::CachingClusterStateDirectory(std::unique_ptr<ClusterStateDirectory> inner,
   std::chrono::milliseconds cacheLifetime)
   : inner(std::move(inner)), cacheLifetime(cacheLifetime) {}

void CachingClusterStateDirectory::setStatus(uint8_t status) {
   inner->setStatus(status);
   // After a refresh that may be running: the next listing must see the new status.
   std::lock_guard lock(cacheMutex);
   cacheValid = false;
}

void CachingClusterStateDirectory::updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
   std::chrono::minutes timeout) {
   inner->updateMigration(key, std::move(nodeId), ready, timeout);
}

std::vector<ClusterStateDirectory::NodeInfo> CachingClusterStateDirectory::listNodes() {
   std::lock_guard lock(cacheMutex);
   refreshIfNeeded();
   return activeNodes;
}

std::vector<ClusterStateDirectory::NodeInfo> CachingClusterStateDirectory::listAllNodes() {
   std::lock_guard lock(cacheMutex);
   refreshIfNeeded();
   return allNodes;
}

void CachingClusterStateDirectory::refreshIfNeeded() {
   Timestamp now = Timestamp::now();
   if (cacheValid && now < cachedAt + cacheLifetime) return;
   // A failed fetch leaves the cache as it was.
   std::vector<NodeInfo> nodes = inner->listAllNodes();
   std::vector<NodeInfo> active;
   for (const NodeInfo& node : nodes)
      if (node.status == 1) active.push_back(node);
   allNodes = std::move(nodes);
   activeNodes = std::move(active);
   cachedAt = now;
   cacheValid = true;
}

}
