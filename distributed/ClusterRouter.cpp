// Routing by exclusive holds, weighted draws by spare load and load-aware rendezvous hashing.
#include "distributed/ClusterRouter.hpp"

#include "distributed/ClusterStateDirectory.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <tuple>

namespace norda::distributed {

namespace {

// Picks the nodes a connection may go to. An exclusive hold on a requested target decides alone;
// otherwise the serving nodes of the pool are ordered, by weighted random draws when the request
// names no targets and by rendezvous hashing when it does. Both orders use one load threshold
// computed in route, and the first node of the result determines whether the connection is
// rerouted. The only state kept between calls is the random engine of each thread.
constexpr const char* modulePath = "norda/distributed/ClusterRouter";
// Caps the list of alternatives from both selection methods.
constexpr size_t maxTargets = 10;
// Draws that miss every candidate in a row before the choice stops: rounding misses now and
// then, but weights that cannot be met (negative tuning values) would miss for ever.
constexpr int maxMissedDraws = 100;

using NodeInfo = ClusterStateDirectory::NodeInfo;
using Category = ClusterLockDirectory::EntityType;

[[noreturn]] void throwRoutingError(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// Each routing thread draws from its own engine, seeded with the router's seed.
std::mt19937& engineFor(uint32_t seed) {
   thread_local std::mt19937 engine;
   thread_local std::optional<uint32_t> seededWith;
   // Reseeds only when the seed differs from the one last used on this thread; seeding on every
   // call would repeat the same draws for each request.
   if (seededWith != seed) {
      engine.seed(seed);
      seededWith = seed;
   }
   return engine;
}

// Joins two 32-bit outputs into one 64-bit number and divides by 2^64. A high half of 2^31 with a
// low half of 0 gives 0.5. Rounding to double can make the largest values exactly 1.
double drawUnit(std::mt19937& engine) {
   uint64_t low = engine(), high = engine();
   return static_cast<double>(low + (high << 32)) / 18446744073709551616.0;
}

uint64_t hashText(const std::string& text) { return hashBytes(text.data(), text.size(), 0); }

// The nodes in order of their weighted draws; nodes with more spare load come first more often.
std::vector<NodeInfo> chooseByLoad(std::vector<NodeInfo> candidates, const ClusterRouterConfig& config, std::mt19937& engine) {
   double topLoad = 0;
   for (const NodeInfo& node : candidates) topLoad = std::max(topLoad, node.load);
   std::vector<double> weights;
   double total = 0;
   for (const NodeInfo& node : candidates) {
      // The weight grows with the distance to the highest load, and the base weight keeps the most
      // loaded node in the draw. For loads 0.2 and 0.8 with loadWeight 10 and baseWeight 1 the
      // weights are 7 and 1, so the first node leads in about seven of eight draws.
      weights.push_back((topLoad - node.load) * config.loadWeight + config.baseWeight);
      total += weights.back();
   }
   std::vector<NodeInfo> chosen;
   for (int missed = 0; !candidates.empty() && chosen.size() < maxTargets && missed < maxMissedDraws;) {
      // Walks the running sum until it reaches the goal. With weights 7 and 1, a draw of 0.5 gives
      // goal 4 and picks index 0, while 0.9 gives 7.2 and picks index 1.
      double goal = drawUnit(engine) * total, sum = 0;
      size_t i = 0;
      for (; i < candidates.size(); ++i) {
         sum += weights[i];
         if (sum >= goal) break;
      }
      if (i == candidates.size()) {
         ++missed;
         continue;
      }
      missed = 0;
      chosen.push_back(std::move(candidates[i]));
      // Drawing is without replacement: the weight leaves the total, then both vectors drop the
      // same index so that they stay aligned.
      total -= weights[i];
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
      weights.erase(weights.begin() + static_cast<std::ptrdiff_t>(i));
   }
   return chosen;
}

// The same order on every node for the same key and nodes: not overloaded first, then by score.
std::vector<NodeInfo> chooseByRendezvous(std::vector<NodeInfo> nodes, const RoutingRequest& request, double threshold) {
   // Requires at least one target; route calls this only when there is one. The first workspace is
   // the key if there is any, so requests for the same workspace agree whatever else they list;
   // otherwise the first target is the key.
   const RoutingRequest::Target* keyTarget = &request.targets.front();
   for (const auto& target : request.targets) {
      if (target.category != Category::Workspace) continue;
      keyTarget = &target;
      break;
   }
   uint64_t key = hashText(keyTarget->name) * 0xc6a4a7935bd1e995ull;
   auto rank = [&](const NodeInfo& node) {
      uint64_t mixed = hashText(node.nodeId) ^ key;
      unsigned char bytes[8];
      // Bytes are laid out lowest first by shifting, so the hash input does not depend on the
      // machine's byte order.
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
      // Tuples compare from left to right and false sorts before true, so overloaded nodes go last
      // without being removed. The node id settles equal hashes, and make_tuple turns the cref
      // into a plain reference, avoiding a string copy.
      return std::make_tuple(node.load > threshold, hashBytes(bytes, sizeof bytes, 0), std::cref(node.nodeId));
   };
   std::sort(nodes.begin(), nodes.end(), [&](const NodeInfo& a, const NodeInfo& b) { return rank(a) < rank(b); });
   if (nodes.size() > maxTargets) nodes.resize(maxTargets);
   return nodes;
}

}

ClusterRouter::ClusterRouter(const ClusterRouterConfig& config, ClusterStateDirectory& directory)
   : config(config), directory(directory) {}

bool ClusterRouter::isNodeActive() const { return directory.status() == 1; }

std::string ClusterRouter::getNodeResourcePool() const { return directory.resourcePool(); }

RoutingDecision ClusterRouter::route(const RoutingRequest& request) {
   RoutingDecision decision;
   // Returns before the directory is asked anything, with no target nodes.
   if (request.disabled) {
      decision.method = RoutingDecision::Method::RoutingDisabledByRequest;
      return decision;
   }
   std::mt19937& engine = engineFor(config.randomSeed);
   bool poolNamed = !request.resourcePool.empty();
   const std::string& pool = poolNamed ? request.resourcePool : config.defaultResourcePool;

   std::optional<NodeInfo> bound;
   for (const auto& target : request.targets) {
      // Unowned databases are not looked up and so never bind the request.
      if (target.category == Category::UnownedDatabase) continue;
      auto placement = directory.entryPlacement({target.name, target.category});
      if (!placement) continue;
      // Checked for shared holds too, before they are skipped below, so a shared hold still
      // rejects an exclusive request.
      if (placement->accessMode != target.accessMode)
         throwRoutingError(makeSqlstate("55000"), LocalizedString(modulePath,
            "The connection router could not route to target {0}, as the requested access mode {1} is incompatible to the access "
            "mode {2} with which that target is bound to a node.",
            target.name, static_cast<uint32_t>(target.accessMode), static_cast<uint32_t>(placement->accessMode)));
      if (placement->accessMode != ClusterLockDirectory::AccessMode::Exclusive || placement->nodes.empty()) continue;
      const NodeInfo& holder = placement->nodes.front();
      // The first exclusive holder sets the node, and every later exclusive hold must name the
      // same node id.
      if (!bound)
         bound = holder;
      else if (bound->nodeId != holder.nodeId)
         throwRoutingError(makeSqlstate("08S01"), LocalizedString(modulePath,
            "The connection router could not satisfy the routing request for the given set of targets, as the targets are bound "
            "exclusively to different nodes."));
   }

   if (bound) {
      // A hold never overrides the pool, even one that came from the default; poolNamed selects
      // only the wording of the error.
      if (bound->resourcePool != pool) {
         if (poolNamed)
            throwRoutingError(makeSqlstate("08S01"), LocalizedString(modulePath,
               "The connection router could not determine the target node for this connection. The requested resource pool was "
               "'{0}', but an object was requested that is currently bound exclusively to a node in resource pool '{1}'.",
               pool, bound->resourcePool));
         throwRoutingError(makeSqlstate("08S01"), LocalizedString(modulePath,
            "The connection router could not determine the target node for this connection. The request did not specify a "
            "resource pool and fell back to the default resource pool '{0}'. However, an object was requested that is currently "
            "bound exclusively to a node in resource pool '{1}'.",
            pool, bound->resourcePool));
      }
      const NodeInfo& self = directory.nodeInfo();
      // A different id at this node's own address and port would send the connection back to where
      // it already is, so the request fails instead of being forwarded.
      if (bound->nodeId != self.nodeId && bound->resourcePool == self.resourcePool && bound->address == self.address &&
          bound->port == self.port) {
         logging::Log log(logging::Level::error, "conn-router-detected-inconsistency");
         if (log.active) {
            log.writer().objectEntry("msg");
            log.writer().stringValue("The request is bound to a node which has the same address and port as this node, but is "
                                     "registered with a different node id.");
            log.writer().objectEntry("target-node-id");
            log.writer().stringValue(bound->nodeId);
            log.writer().objectEntry("this-node-id");
            log.writer().stringValue(self.nodeId);
         }
         throwRoutingError(makeSqlstate("08S01"), LocalizedString(modulePath,
            "The resource you are trying to access is temporarily unavailable, please try again later."));
      }
      decision.method = RoutingDecision::Method::BoundTarget;
      decision.targetNodes.push_back(std::move(*bound));
   } else {
      std::vector<NodeInfo> inPool;
      for (NodeInfo& node : directory.listNodes())
         if (node.resourcePool == pool) inPool.push_back(std::move(node));
      // Also guards the average below against a division by zero.
      if (inPool.empty()) {
         if (poolNamed)
            throwRoutingError(makeSqlstate("08S01"), LocalizedString(modulePath,
               "The connection router could not determine a target node for this connection: The requested resource pool '{0}' is "
               "either invalid or contains no nodes.",
               pool));
         throwRoutingError(makeSqlstate("08S01"), LocalizedString(modulePath,
            "The connection router could not determine a target node for this connection: The default resource pool '{0}' "
            "contains no nodes.",
            pool));
      }
      double sum = 0;
      for (const NodeInfo& node : inPool) sum += node.load;
      // Overloaded means above a multiple of the pool's average load, but never below the
      // configured minimum. Loads 0.2, 0.4 and 0.9 average 0.5; with maxLoadImbalance 1.5 and
      // minLoadForPruning 0.5 the threshold is 0.75, so only the third node exceeds it. At an
      // average of 0.1 the minimum of 0.5 applies.
      double threshold = std::max(config.minLoadForPruning, config.maxLoadImbalance * (sum / static_cast<double>(inPool.size())));
      std::vector<NodeInfo> chosen;
      if (request.targets.empty()) {
         decision.method = RoutingDecision::Method::Load;
         std::vector<NodeInfo> candidates;
         // Here overloaded nodes are removed, which can leave no candidate; the hashing branch
         // keeps them at the end of the order.
         for (NodeInfo& node : inPool)
            if (node.load <= threshold) candidates.push_back(std::move(node));
         chosen = chooseByLoad(std::move(candidates), config, engine);
      } else {
         decision.method = RoutingDecision::Method::LoadAwareRendezvousHashing;
         chosen = chooseByRendezvous(std::move(inPool), request, threshold);
      }
      for (NodeInfo& node : chosen) decision.targetNodes.push_back(std::move(node));
   }
   // With no node chosen (every node overloaded) the connection stays here.
   decision.reroute = !decision.targetNodes.empty() && decision.targetNodes.front().nodeId != directory.nodeId();
   return decision;
}

}
