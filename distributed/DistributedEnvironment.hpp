// The cluster side of a server process: state directory, router, compatibility check and the global infrastructure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What a new session needs of the cluster: the resource pool it asked for and what it will hold.
struct RoutingRequest {
   enum class Category : uint32_t { UnownedDatabase = 0, Workspace = 1, Session = 2, OwnedDatabase = 3 };
   enum class AccessMode : uint32_t { Shared = 0, Exclusive = 1 };
   struct Target {
      std::string name;
      Category category = Category::UnownedDatabase;
      AccessMode accessMode = AccessMode::Exclusive;
   };

   std::string resourcePool;
   std::vector<Target> targets;
   // The client does not follow redirects.
   bool disabled = false;
};

// One node a client may be sent to.
struct NodeRecord {
   std::string resourcePool;
   std::string address;
   uint16_t port = 0;
   std::string id;
   double load = 0;
};

// Where a new session belongs.
struct RoutingDecision {
   enum class Method : uint32_t {
      RoutingDisabledByConfig = 0,
      RoutingDisabledByRequest = 1,
      Load = 2,
      LoadAwareRendezvousHashing = 3,
      BoundTarget = 4,
   };

   Method method = Method::RoutingDisabledByConfig;
   // In the router's order.
   std::vector<NodeRecord> targetNodes;
   bool reroute = false;
};

// "routing-disabled-by-config" and the others, as the log writes them.
std::string_view methodName(RoutingDecision::Method method);
std::string_view categoryName(RoutingRequest::Category category);
std::string_view accessModeName(RoutingRequest::AccessMode mode);

// Decides which node serves a new session. Shared by every connection of the server.
class ConnectionRouter {
   public:
   virtual ~ConnectionRouter() = default;
   // Throws norda::RuntimeException when no node can be chosen.
   virtual RoutingDecision route(const RoutingRequest& request) = 0;
   // Whether a connection that was routed here before may stay without being routed again.
   virtual bool acceptsRoutedConnections() const = 0;
   virtual bool isServerSideRoutingEnabled() const = 0;
   // The pool a client gets when it names none.
   virtual std::string getDefaultResourcePool() const = 0;
   // The pool this node belongs to.
   virtual std::string getNodeResourcePool() const = 0;
};

// A server that is no cluster node keeps every session; its one pool has the empty name.
class SingleInstanceRouter final : public ConnectionRouter {
   public:
   RoutingDecision route(const RoutingRequest&) override { return {}; }
   bool acceptsRoutedConnections() const override { return true; }
   bool isServerSideRoutingEnabled() const override { return false; }
   std::string getDefaultResourcePool() const override { return {}; }
   std::string getNodeResourcePool() const override { return {}; }
};

// A service version: what a client and the server agree on for the engine's protocol extensions.
struct ServiceVersion {
   uint32_t major = 0;
   uint32_t minor = 0;
   bool operator==(const ServiceVersion&) const = default;
};

// The range of service versions this node works with.
class CompatibilityCheck {
   public:
   static constexpr uint32_t serviceVersion = 1;
   virtual ~CompatibilityCheck() = default;
   // "min-norda-service-version" and "max-norda-service-version" into the open record.
   virtual void logServiceVersions(logging::Log& log) const;
   // The text of the start-up option "norda_service_version": decimal numbers separated by
   // '.'. Throws norda::RuntimeException for other text and for a version outside the
   // supported range (only 0.0 on a single server).
   virtual ServiceVersion parseServiceVersion(std::string_view text) const;
   // The lowest and the highest version this node speaks.
   virtual std::pair<ServiceVersion, ServiceVersion> getSupportedRange() const { return {}; }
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
