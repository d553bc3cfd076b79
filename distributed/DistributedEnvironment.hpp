// The cluster side of a server process: state directory, router, compatibility check and the global infrastructure.
#pragma once

#include "distributed/ClusterStateDirectory.hpp"
#include "distributed/CompatibilityCheck.hpp"
#include "distributed/ConnectionRouter.hpp"

#include <memory>
#include <optional>

namespace norda {
class ServerInfrastructure;
}

namespace norda::distributed {

// Only the single-instance configuration exists so far.
class DistributedEnvironment {
   public:
   // The limits go to the scheduler (absent: its settings decide). Throws what building the
   // global infrastructure throws.
   DistributedEnvironment(std::optional<unsigned> softLimit, std::optional<unsigned> hardLimit);
   // Router and check first, then the global infrastructure, then the directory.
   ~DistributedEnvironment();
   DistributedEnvironment(const DistributedEnvironment&) = delete;
   DistributedEnvironment& operator=(const DistributedEnvironment&) = delete;

   ClusterStateDirectory& getClusterStateDirectory() { return *directory; }
   ConnectionRouter& getConnectionRouter() { return *router; }
   CompatibilityCheck& getCompatibilityCheck() { return *compatibilityCheck; }
   ServerInfrastructure& getInfrastructure() { return *infrastructure; }

   private:
   std::unique_ptr<ClusterStateDirectory> directory;
   std::unique_ptr<ServerInfrastructure> infrastructure;
   std::unique_ptr<ConnectionRouter> router;
   std::unique_ptr<CompatibilityCheck> compatibilityCheck;
};

}
