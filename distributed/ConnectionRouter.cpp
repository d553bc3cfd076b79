// The names of routing decisions in log records.
#include "distributed/ConnectionRouter.hpp"

namespace norda::distributed {

// Gives each routing method a fixed log name, as a view of a string literal that stays valid; a
// number outside the enumerators, possible after a cast, yields "unknown".
std::string_view methodName(RoutingDecision::Method method) {
   switch (method) {
      case RoutingDecision::Method::RoutingDisabledByConfig: return "routing-disabled-by-config";
      case RoutingDecision::Method::RoutingDisabledByRequest: return "routing-disabled-by-request";
      case RoutingDecision::Method::Load: return "load";
      case RoutingDecision::Method::LoadAwareRendezvousHashing: return "load-aware-rendezvous-hashing";
      case RoutingDecision::Method::BoundTarget: return "bound-target";
   }
   return "unknown";
}

}
