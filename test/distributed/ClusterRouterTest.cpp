// Routing a new connection in a cluster: to a bound node, by weighted draws or by rendezvous order.
#include "distributed/ClusterRouter.hpp"

#include "ClusterTestSupport.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace norda::distributed {
namespace {

using Mode = ClusterLockDirectory::AccessMode;
using Category = ClusterLockDirectory::EntityType;
using Method = RoutingDecision::Method;

// Checks which nodes a ClusterRouter names for a connection, with a ListingDirectory in place of a
// real cluster. The helpers build nodes, configurations and requests; the fixture supplies three
// nodes in the default pool and one outside it. A target with an exclusive placement leads to its
// holder or to an error, targets without a placement lead to a rendezvous order, and a request
// without targets leads to draws by load. The tests edit the directory between calls, which works
// because the router consults it on each route.
ClusterStateDirectory::NodeInfo poolNode(const std::string& id, double load, const std::string& pool = "pool") {
   auto info = test::node(id, 1);
   info.load = load;
   info.resourcePool = pool;
   return info;
}

// The seed drives the draws for requests without targets. The rendezvous order must not depend on
// it, which a test checks by routing with seed 7 as well.
ClusterRouterConfig routerConfig(uint32_t seed = 42) {
   ClusterRouterConfig config;
   config.defaultResourcePool = "pool";
   config.randomSeed = seed;
   return config;
}

// Keeps the order of the decision, because the first node is the preferred one and decides whether
// the connection is rerouted.
std::vector<std::string> idsOf(const RoutingDecision& decision) {
   std::vector<std::string> ids;
   for (const auto& node : decision.targetNodes) ids.push_back(node.nodeId);
   return ids;
}

// An empty pool makes the router fall back to its default resource pool, which also changes the
// wording of its errors.
RoutingRequest requestFor(std::vector<RoutingRequest::Target> targets, std::string pool = "") {
   RoutingRequest request;
   request.targets = std::move(targets);
   request.resourcePool = std::move(pool);
   return request;
}

class ClusterRouterTest : public ::testing::Test {
   protected:
   // The loads in the pool add up to 1.2, an average of 0.4 over three nodes. Counting x from the
   // other pool would lower it to 0.3.
   ClusterRouterTest() {
      directory.self = poolNode("a", 0);
      directory.nodes = {poolNode("a", 0.1), poolNode("b", 0.2), poolNode("c", 0.9), poolNode("x", 0, "other")};
   }
   // Copies the holder's record as it stands in the node list now, so later edits of the list do
   // not reach the placement. A holder that is not listed leaves an exclusive placement without
   // nodes, and a second call for the same entry replaces the first.
   void holdExclusively(const std::string& entry, const std::string& holder) {
      ClusterStateDirectory::ClusterEntryPlacementInfo placement;
      placement.accessMode = Mode::Exclusive;
      for (const auto& node : directory.nodes)
         if (node.nodeId == holder) placement.nodes.push_back(node);
      directory.placements[entry] = placement;
   }

   // Must be declared before the router, which refers to it. The router is built while this is
   // still empty, since the constructor body fills in the nodes only afterwards.
   test::ListingDirectory directory;
   ClusterRouter router{routerConfig(), directory};
};

TEST_F(ClusterRouterTest, ADisabledRequestStaysWithoutAskingTheCluster) {
   RoutingRequest request = requestFor({{"ws", Category::Workspace, Mode::Exclusive}});
   request.disabled = true;
   RoutingDecision decision = router.route(request);
   EXPECT_EQ(decision.method, Method::RoutingDisabledByRequest);
   EXPECT_TRUE(decision.targetNodes.empty());
   EXPECT_FALSE(decision.reroute);
   // Neither the node list nor a placement was asked for; both counters only go up, so a sum of
   // zero covers the two at once.
   EXPECT_EQ(directory.fetches + directory.placementQueries, 0);
   // Disabling belongs to the one request; the router itself stays enabled.
   EXPECT_TRUE(router.isRoutingEnabled());
   EXPECT_EQ(router.defaultResourcePool(), "pool");
}

TEST_F(ClusterRouterTest, AnExclusivelyHeldTargetBindsTheConnection) {
   holdExclusively("ws", "b");
   RoutingDecision decision = router.route(requestFor({{"ws", Category::Workspace, Mode::Exclusive}}));
   EXPECT_EQ(decision.method, Method::BoundTarget);
   EXPECT_EQ(idsOf(decision), std::vector<std::string>{"b"});
   EXPECT_TRUE(decision.reroute);

   // Once this node is the holder, the target is still bound but the connection is already in the
   // right place.
   directory.self = poolNode("b", 0);
   EXPECT_FALSE(router.route(requestFor({{"ws", Category::Workspace, Mode::Exclusive}})).reroute);

   // Two targets with the same holder agree, and that node is listed once.
   holdExclusively("db", "b");
   EXPECT_EQ(idsOf(router.route(requestFor({{"ws", Category::Workspace, Mode::Exclusive}, {"db", Category::OwnedDatabase, Mode::Exclusive}}))),
      std::vector<std::string>{"b"});
}

TEST_F(ClusterRouterTest, RefusesTargetsItCannotServeTogether) {
   // The holders b and c share the default pool and x lies outside it, so the requests below can
   // fail by conflicting holders, by access mode or by pool.
   holdExclusively("ws", "b");
   holdExclusively("db", "c");
   holdExclusively("far", "x");
   norda::test::expectRuntimeError(
      [&] { router.route(requestFor({{"ws", Category::Workspace, Mode::Exclusive}, {"db", Category::OwnedDatabase, Mode::Exclusive}})); },
      "08S01",
      "The connection router could not satisfy the routing request for the given set of targets, as the targets are bound "
      "exclusively to different nodes.");
   // The message prints the access modes as numbers: the requested Shared is 0 and the held
   // Exclusive is 1.
   norda::test::expectRuntimeError([&] { router.route(requestFor({{"ws", Category::Workspace, Mode::Shared}})); }, "55000",
      "The connection router could not route to target ws, as the requested access mode 0 is incompatible to the access mode 1 "
      "with which that target is bound to a node.");
   norda::test::expectRuntimeError([&] { router.route(requestFor({{"far", Category::Workspace, Mode::Exclusive}}, "pool")); }, "08S01",
      "The connection router could not determine the target node for this connection. The requested resource pool was 'pool', "
      "but an object was requested that is currently bound exclusively to a node in resource pool 'other'.");
   // The same conflict as before, but with no pool in the request, so the error has to explain
   // that the default pool was used.
   norda::test::expectRuntimeError([&] { router.route(requestFor({{"far", Category::Workspace, Mode::Exclusive}})); }, "08S01",
      "The connection router could not determine the target node for this connection. The request did not specify a resource "
      "pool and fell back to the default resource pool 'pool'. However, an object was requested that is currently bound "
      "exclusively to a node in resource pool 'other'.");
   norda::test::expectRuntimeError([&] { router.route(requestFor({}, "empty")); }, "08S01",
      "The connection router could not determine a target node for this connection: The requested resource pool 'empty' is "
      "either invalid or contains no nodes.");
   // The default pool comes from the configuration, so an empty one needs a second router on the
   // same directory.
   ClusterRouterConfig emptyDefault = routerConfig();
   emptyDefault.defaultResourcePool = "none";
   ClusterRouter other(emptyDefault, directory);
   norda::test::expectRuntimeError([&] { other.route(requestFor({})); }, "08S01",
      "The connection router could not determine a target node for this connection: The default resource pool 'none' contains "
      "no nodes.");
}

TEST_F(ClusterRouterTest, ABoundNodeThatLooksLikeThisOneIsAnInconsistency) {
   holdExclusively("ws", "b");
   // This node takes over the whole record of b, address host-b included, and then only the id is
   // changed. By id the holder is another node, while the rest of its record describes this one.
   directory.self = directory.nodes[1];
   directory.self.nodeId = "a";
   norda::test::expectRuntimeError([&] { router.route(requestFor({{"ws", Category::Workspace, Mode::Exclusive}})); }, "08S01",
      "The resource you are trying to access is temporarily unavailable, please try again later.");
}

TEST_F(ClusterRouterTest, WithoutTargetsTheLoadDecidesAndOverloadedNodesAreLeftOut) {
   // Average 0.4, threshold 0.5: c is overloaded.
   RoutingDecision decision = router.route(requestFor({}));
   EXPECT_EQ(decision.method, Method::Load);
   auto ids = idsOf(decision);
   // The draws leave the order of a and b open, so only the membership is compared.
   EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"a", "b"}));
   // This node is a, so the connection moves exactly when the first choice is another node.
   EXPECT_EQ(decision.reroute, ids.front() != "a");
}

TEST_F(ClusterRouterTest, TheRendezvousOrderIsTheSameOnEveryNode) {
   // Neither target has a placement, so nothing binds the connection and the router has to order
   // the nodes by itself.
   RoutingRequest request = requestFor({{"db", Category::UnownedDatabase, Mode::Exclusive}, {"ws", Category::Workspace, Mode::Exclusive}});
   RoutingDecision decision = router.route(request);
   EXPECT_EQ(decision.method, Method::LoadAwareRendezvousHashing);
   // Unowned databases are never placed.
   EXPECT_EQ(directory.placementQueries, 1);
   auto ids = idsOf(decision);
   ASSERT_EQ(ids.size(), 3u);
   // Here the overloaded node is moved to the end and stays available, whereas the draws by load
   // leave it out.
   EXPECT_EQ(ids.back(), "c");

   // Another node's view of the same cluster: a different self and a different seed, but the same
   // node list.
   test::ListingDirectory elsewhere;
   elsewhere.self = poolNode("b", 0);
   elsewhere.nodes = directory.nodes;
   EXPECT_EQ(idsOf(ClusterRouter(routerConfig(7), elsewhere).route(request)), ids);

   // A new node that changes no node's overload keeps the others in their order.
   directory.nodes.push_back(poolNode("d", 0.3));
   // The average falls from 0.4 to 1.5 / 4 = 0.375. The nodes a, b and d lie below it and c stays
   // far above.
   auto withD = idsOf(router.route(request));
   // d must be in the list, since erasing the end iterator is undefined. Four nodes are below the
   // limit of ten, so none is cut off.
   withD.erase(std::find(withD.begin(), withD.end(), "d"));
   EXPECT_EQ(withD, ids);
}

TEST_F(ClusterRouterTest, AtMostTenNodesAreChosen) {
   directory.nodes.clear();
   // Equal loads rule out overload as the reason for a shorter list, so going from 12 nodes to 10
   // comes from the limit, for draws and for the rendezvous order alike.
   for (int i = 0; i < 12; ++i) directory.nodes.push_back(poolNode("n" + std::to_string(i), 0));
   EXPECT_EQ(router.route(requestFor({})).targetNodes.size(), 10u);
   EXPECT_EQ(router.route(requestFor({{"ws", Category::Workspace, Mode::Exclusive}})).targetNodes.size(), 10u);
}

TEST_F(ClusterRouterTest, TheSameSeedDrawsTheSameChoicesOnFreshThreads) {
   directory.nodes.clear();
   // Loads run from 0 to 0.25. All six nodes are expected in the result, so none of them may count
   // as overloaded.
   for (int i = 0; i < 6; ++i) directory.nodes.push_back(poolNode("n" + std::to_string(i), 0.05 * i));
   std::vector<std::string> first, second;
   auto drawIn = [&](std::vector<std::string>& ids) {
      // A new thread and a new router for each drawing, so no generator state carries over from an
      // earlier one, whether it is kept per router or per thread. The join comes before the
      // captured references go out of use.
      std::thread thread([&] {
         ClusterRouter seeded(routerConfig(1234), directory);
         ids = idsOf(seeded.route(requestFor({})));
      });
      thread.join();
   };
   drawIn(first);
   drawIn(second);
   EXPECT_EQ(first, second);
   EXPECT_EQ(first.size(), 6u);
}

TEST_F(ClusterRouterTest, ThisNodeIsActiveWhileItServes) {
   // The status in the directory starts at 0; the router reads it again on each call and takes 1
   // as serving.
   EXPECT_FALSE(router.isNodeActive());
   directory.setStatus(1);
   EXPECT_TRUE(router.isNodeActive());
   EXPECT_EQ(router.getNodeResourcePool(), "pool");
}

}
}
