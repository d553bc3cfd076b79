// The cluster side of a server process: state directory, router, compatibility check and the global infrastructure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace norda {
class ServerInfrastructure;
namespace logging {
class Log;
}
}

namespace norda::distributed {

// Where this node publishes its port and status for the other nodes.
class ClusterStateDirectory {
   public:
   virtual ~ClusterStateDirectory() = default;
   virtual void setPort(uint16_t port) = 0;
   virtual void setStatus(int32_t status) = 0;
};

// A server that is not part of a cluster publishes nothing.
class SingleInstanceDirectory final : public ClusterStateDirectory {
   public:
   void setPort(uint16_t) override {}
   void setStatus(int32_t) override {}
};

// Routes new sessions; a single server keeps every session itself.
class ConnectionRouter {};

// The range of service versions this node works with.
class CompatibilityCheck {
   public:
   static constexpr uint32_t serviceVersion = 1;
   virtual ~CompatibilityCheck() = default;
   // "min-norda-service-version" and "max-norda-service-version" into the open record.
   virtual void logServiceVersions(logging::Log& log) const;
};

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
