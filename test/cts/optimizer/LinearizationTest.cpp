// Tests of the linearized search for large graphs: the minimum spanning tree, the normalization and rank merge of
// precedence chains, the orders the linearizer gives per root, and the dynamic programming over their stretches.
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/Linearizer.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/PrecedenceTree.hpp"
#include "cts/optimizer/SpanningTree.hpp"
#include "test/cts/optimizer/QueryGraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace norda {
namespace {

using namespace test;
using Node = PrecedenceNode<BitSet64>;

std::vector<std::pair<uint64_t, uint64_t>> sidesOf(const std::vector<const Graph::Edge*>& edges) {
   std::vector<std::pair<uint64_t, uint64_t>> sides;
   for (const Graph::Edge* e : edges) sides.emplace_back(e->left.word(), e->right.word());
   return sides;
}

TEST(SpanningTreeTest, SelectiveEdgesFirstAndHyperedgesOnceTheirSideIsOneComponent) {
   EXPECT_TRUE(minimumSpanningTree(makeGraph({5}, {})).empty());
   Graph triangle = makeGraph({10, 10, 10}, {edge(set({0}), set({1}), 0.5), edge(set({1}), set({2}), 0.1), edge(set({0}), set({2}), 0.2)});
   EXPECT_EQ(sidesOf(minimumSpanningTree(triangle)), (std::vector<std::pair<uint64_t, uint64_t>>{{2, 4}, {1, 4}}));
   // The hyperedge is the most selective but waits until 0 and 1 are united, then comes before the edge 2-3.
   Graph hyper = makeGraph({10, 10, 10, 10}, {edge(set({0, 1}), set({2}), 0.01), edge(set({0}), set({1}), 0.1), edge(set({2}), set({3}), 0.2)});
   EXPECT_EQ(sidesOf(minimumSpanningTree(hyper)), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}, {3, 4}, {4, 8}}));
}

std::unique_ptr<Node> node(unsigned relation, double t, double cost) {
   auto result = std::make_unique<Node>(std::vector<uint32_t>{relation}, set({relation}), t);
   result->cost = cost;
   result->rank = (t - 1) / cost;
   return result;
}

TEST(PrecedenceTreeTest, AChildOfLowerRankIsAbsorbedUnlessItWaits) {
   auto parent = node(0, 4, 1);
   parent->children.push_back(node(1, 2, 1));
   parent->normalize();
   EXPECT_TRUE(parent->children.empty());
   EXPECT_EQ(parent->sequence, (std::vector<uint32_t>{0, 1}));
   EXPECT_EQ(parent->relations, set({0, 1}));
   EXPECT_DOUBLE_EQ(parent->t, 8);
   EXPECT_DOUBLE_EQ(parent->cost, 5);
   EXPECT_DOUBLE_EQ(parent->rank, 7.0 / 5);
   // A child of higher rank, or one that waits for another relation, stays.
   auto low = node(0, 2, 1);
   low->children.push_back(node(1, 4, 1));
   low->normalize();
   EXPECT_EQ(low->children.size(), 1u);
   auto waiting = node(0, 4, 1);
   waiting->children.push_back(node(1, 2, 1));
   waiting->children.front()->missing = set({5});
   waiting->normalize();
   EXPECT_EQ(waiting->children.size(), 1u);
}

TEST(PrecedenceTreeTest, SiblingChainsMergeByRankAndWaitForWhatTheyMustFollow) {
   // Root 0 with chains 1 (rank 0.5) and 2 (rank 0.2) -> 3 (rank 0.8): 2, 1, 3.
   auto root = std::make_unique<Node>(std::vector<uint32_t>{0}, set({0}), 0.0);
   root->children.push_back(node(1, 1.5, 1));
   auto two = node(2, 1.2, 1);
   two->children.push_back(node(3, 1.8, 1));
   root->children.push_back(std::move(two));
   root->subtreeRelations = set({0, 1, 2, 3});
   root->linearize();
   EXPECT_EQ(root->collectSequence(), (std::vector<uint32_t>{0, 2, 1, 3}));
   // The head of lowest rank waits until the relation it must follow is placed.
   auto other = std::make_unique<Node>(std::vector<uint32_t>{0}, set({0}), 0.0);
   auto first = node(1, 1.1, 1);
   first->missing = set({2});
   other->children.push_back(std::move(first));
   other->children.push_back(node(2, 1.9, 1));
   other->subtreeRelations = set({0, 1, 2});
   other->linearize();
   EXPECT_EQ(other->collectSequence(), (std::vector<uint32_t>{0, 2, 1}));
   // A root with a single chain is left as it is.
   auto single = std::make_unique<Node>(std::vector<uint32_t>{0}, set({0}), 0.0);
   single->children.push_back(node(1, 9, 1));
   single->children.front()->children.push_back(node(2, 1.1, 1));
   single->linearize();
   EXPECT_EQ(single->collectSequence(), (std::vector<uint32_t>{0, 1, 2}));
   EXPECT_EQ(single->children.front()->children.size(), 1u);
}

TEST(LinearizerTest, OrdersStartAtTheRootAndFollowTheRanks) {
   // Chain 0 - 1 - 2: from 0 the chain itself; from 1 first the neighbour whose join grows the result less.
   Graph chain = makeGraph({100, 10, 1000}, {edge(set({0}), set({1}), 0.1), edge(set({1}), set({2}), 0.01)});
   Linearizer<BitSet64> linearizer(chain);
   EXPECT_EQ(linearizer.linearization(0), (std::vector<uint32_t>{0, 1, 2}));
   // Weights: 0 gives 100 * 0.1 = 10 (rank 0.9), 2 gives 1000 * 0.01 = 10 as well; equal ranks keep the heap's order.
   std::vector<uint32_t> fromMiddle = linearizer.linearization(1);
   ASSERT_EQ(fromMiddle.size(), 3u);
   EXPECT_EQ(fromMiddle.front(), 1u);
   Graph skewed = makeGraph({100, 10, 1000}, {edge(set({0}), set({1}), 0.1), edge(set({1}), set({2}), 0.0001)});
   Linearizer<BitSet64> skewedLinearizer(skewed);
   EXPECT_EQ(skewedLinearizer.linearization(1), (std::vector<uint32_t>{1, 2, 0}));
   // The far side of a hyperedge is a group of its own, linearized as a whole.
   Graph hyper = makeGraph({10, 20, 30, 40}, {edge(set({0}), set({1, 2}), 0.01), edge(set({1}), set({2}), 0.1), edge(set({2}), set({3}), 0.1)});
   Linearizer<BitSet64> hyperLinearizer(hyper);
   for (uint32_t root = 0; root < 4; ++root) {
      std::vector<uint32_t> order = hyperLinearizer.linearization(root);
      ASSERT_EQ(order.size(), 4u) << root;
      EXPECT_EQ(order.front(), root);
      EXPECT_EQ(BitSet64::fromIndices({order[0], order[1], order[2], order[3]}), BitSet64::range(4)) << root;
   }
}

TEST(LinearizedDPTest, ChainsAreSolvedExactlyAndOtherGraphsCompletely) {
   std::mt19937_64 random(4711);
   for (int round = 0; round < 40; ++round) {
      unsigned n = 1 + round % 10;
      std::vector<Graph::Edge> edges;
      bool chain = round % 2 == 0;
      if (chain) {
         for (unsigned i = 1; i < n; ++i) edges.push_back(edge(set({i - 1}), set({i}), 1.0 / (1 + random() % 1000)));
      } else {
         edges = randomEdges(random, n, 3);
      }
      Graph graph = makeGraph(randomCardinalities(random, n), edges);
      JoinSolver<BitSet64> solver;
      const PlanEntry* plan = solver.runLinDP(graph);
      ASSERT_NE(plan, nullptr) << text(graph);
      double cost = 0;
      EXPECT_EQ(relationsOf(*plan, cost), BitSet64::range(n));
      std::map<uint64_t, std::pair<double, double>> memo;
      double cheapest = naiveCost(graph, BitSet64::range(n), memo);
      // From root 0 a chain is linearized as itself, and its stretches are all its connected subgraphs.
      if (chain) {
         EXPECT_NEAR(plan->cost, cheapest, 1e-9 * cheapest) << text(graph);
      } else if (edges.size() + 1 == n) {
         EXPECT_GE(plan->cost, cheapest * (1 - 1e-9)) << text(graph);
      }
   }
}

TEST(LinearizedDPTest, AStarIsReachedThroughItsConnectedStretches) {
   Graph star = makeGraph({1000, 10, 20, 30}, {edge(set({0}), set({1}), 0.01), edge(set({0}), set({2}), 0.01), edge(set({0}), set({3}), 0.01)});
   JoinSolver<BitSet64> solver;
   ASSERT_NE(solver.runLinDP(star), nullptr);
   EXPECT_EQ(solver.lookup(set({2, 3})), nullptr);
   EXPECT_EQ(solver.lookup(set({1, 3})), nullptr);
   const PlanEntry* single = solver.runLinDP(makeGraph({3}, {}));
   ASSERT_NE(single, nullptr);
   EXPECT_TRUE(single->isRelation());
}

}
}
