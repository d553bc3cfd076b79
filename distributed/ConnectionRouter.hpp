// Deciding, when a client connects, whether another node should serve it.
#pragma once

#include "distributed/ClusterStateDirectory.hpp"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda::distributed {

// What a new session needs of the cluster: the resource pool it asked for and what it will hold.
struct RoutingRequest {
   using Category = ClusterLockDirectory::EntityType;
   using AccessMode = ClusterLockDirectory::AccessMode;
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
   boost::container::small_vector<ClusterStateDirectory::NodeInfo, 10> targetNodes;
   bool reroute = false;
};

// "routing-disabled-by-config" and the others, as the log writes them.
std::string_view methodName(RoutingDecision::Method method);

// Shared by every connection of the server.
class ConnectionRouter {
   public:
   virtual ~ConnectionRouter() = default;
   // Throws norda::RuntimeException when no node can be chosen.
   virtual RoutingDecision route(const RoutingRequest& request) = 0;
   // Whether this node takes connections that were routed to it before without routing them again.
   virtual bool isNodeActive() const = 0;
   virtual bool isRoutingEnabled() const = 0;
   // The pool a client gets when it names none.
   virtual std::string defaultResourcePool() const = 0;
   // The pool this node belongs to.
   virtual std::string getNodeResourcePool() const = 0;
};

// A server that is no cluster node keeps every session; its one pool has the empty name.
class SingleInstanceRouter final : public ConnectionRouter {
   public:
   RoutingDecision route(const RoutingRequest&) override { return {}; }
   bool isNodeActive() const override { return true; }
   bool isRoutingEnabled() const override { return false; }
   std::string defaultResourcePool() const override { return {}; }
   std::string getNodeResourcePool() const override { return {}; }
};

}
