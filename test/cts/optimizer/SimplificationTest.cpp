// Tests of the simplification of query graphs for the exhaustive searches: the incremental topological order of the
// steps, the ranked steps themselves, and the driver that brings dense and hard graphs within the budget.
#include "cts/optimizer/IncrementalTopologicalOrder.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/QueryGraphSimplifier.hpp"
#include "cts/optimizer/Simplification.hpp"
#include "test/cts/optimizer/QueryGraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norda {
namespace {

using namespace test;

std::vector<uint32_t> orderOf(const IncrementalTopologicalOrder& order, uint32_t n) {
   std::vector<uint32_t> result;
   for (uint32_t p = 0; p < n; ++p) result.push_back(order.nodeAt(p));
   return result;
}

TEST(IncrementalTopologicalOrderTest, EdgesReorderOnlyTheirStretchAndCyclesAreRefused) {
   IncrementalTopologicalOrder chain(3);
   EXPECT_TRUE(chain.addEdge(0, 1));
   EXPECT_TRUE(chain.addEdge(1, 2));
   EXPECT_EQ(orderOf(chain, 3), (std::vector<uint32_t>{0, 1, 2}));
   EXPECT_FALSE(chain.addEdge(2, 0));
   EXPECT_EQ(orderOf(chain, 3), (std::vector<uint32_t>{0, 1, 2}));
   // After the refusal the marks are clear: an edge that fits is still taken.
   EXPECT_TRUE(chain.addEdge(0, 2));
   IncrementalTopologicalOrder free(3);
   EXPECT_TRUE(free.addEdge(2, 0));
   EXPECT_EQ(orderOf(free, 3), (std::vector<uint32_t>{1, 2, 0}));
   IncrementalTopologicalOrder four(4);
   EXPECT_TRUE(four.addEdge(0, 1));
   EXPECT_TRUE(four.addEdge(3, 0));
   EXPECT_EQ(orderOf(four, 4), (std::vector<uint32_t>{2, 3, 0, 1}));
   for (uint32_t node = 0; node < 4; ++node) EXPECT_EQ(four.nodeAt(four.positionOf(node)), node);
}

TEST(QueryGraphSimplifierTest, TheEdgeBetterJoinedLaterIsWidened) {
   // Two edges from relation 0: to 1 (large, unselective) and to 2 (small, selective). Joining 2 first is cheaper,
   // so the edge to 1 is widened by 2 and can only be applied once 0 and 2 are joined.
   Graph graph = makeGraph({100, 100000, 10}, {edge(set({0}), set({1}), 0.001), edge(set({0}), set({2}), 0.01)});
   QueryGraphSimplifier<BitSet64> simplifier(graph);
   QueryGraphSimplifier<BitSet64>::Step step;
   ASSERT_TRUE(simplifier.nextStep(step));
   const Graph::Edge& widened = graph.edges[step.first];
   const Graph::Edge& partner = graph.edges[step.second];
   EXPECT_TRUE(widened.right.contains(1) || widened.left.contains(1)) << text(graph);
   EXPECT_TRUE(partner.right.contains(2) || partner.left.contains(2)) << text(graph);
   std::vector<Graph::Edge> edges = graph.edges;
   QueryGraphSimplifier<BitSet64>::applySteps(edges, {step}, 0, 1);
   EXPECT_TRUE(BitSet64::isSubsetOf(set({0, 2}), BitSet64::unionOf(edges[step.first].left, edges[step.first].right)));
   EXPECT_FALSE(simplifier.nextStep(step));
}

TEST(SimplificationTest, GraphsWithinTheBudgetAreCopiedAndHardOnesBroughtWithinIt) {
   Graph small = makeGraph({10, 20, 30}, {edge(set({2}), set({0, 1}), 0.1), edge(set({0}), set({1}), 0.5)});
   Graph copy;
   ASSERT_TRUE(simplifyQueryGraph(small, copy, 10000));
   EXPECT_EQ(text(copy), text(small));
   // A star of 15 relations: 16398 connected subgraphs, few edges, so the steps simplify it.
   std::vector<Graph::Edge> starEdges;
   for (unsigned i = 1; i < 15; ++i) starEdges.push_back(edge(set({0}), set({i}), 1.0 / (10 + i)));
   Graph star = makeGraph(std::vector<double>(15, 1000), starEdges);
   // A clique of 14: dense, so its surplus edges become selections first.
   std::vector<Graph::Edge> cliqueEdges;
   for (unsigned i = 0; i < 14; ++i)
      for (unsigned j = i + 1; j < 14; ++j) cliqueEdges.push_back(edge(set({i}), set({j}), 1.0 / (2 + i + j)));
   Graph clique = makeGraph(std::vector<double>(14, 1000), cliqueEdges);
   for (const Graph* hard : {&star, &clique}) {
      JoinSolver<BitSet64> counter;
      ASSERT_GT(counter.countConnectedSubgraphs(*hard, 10001), 10000u);
      Graph simplified;
      ASSERT_TRUE(simplifyQueryGraph(*hard, simplified, 10000));
      simplified.prepare();
      EXPECT_TRUE(simplified.isConnected()) << text(simplified);
      EXPECT_LE(counter.countConnectedSubgraphs(simplified, 10001), 10000u) << text(simplified);
      EXPECT_EQ(simplified.relations.size(), hard->relations.size());
      for (const Graph::Edge& e : simplified.edges) EXPECT_GE(e.left.count(), e.right.count());
      // The search on the simplified graph joins every relation.
      JoinSolver<BitSet64> solver;
      const PlanEntry* plan = solver.runDPhyp(simplified);
      ASSERT_NE(plan, nullptr);
      double cost = 0;
      EXPECT_EQ(relationsOf(*plan, cost), BitSet64::range(static_cast<unsigned>(hard->relations.size())));
   }
   // The dense conversion keeps 2n edges and turns the rest into selections over their relations.
   Graph simplified;
   simplifyQueryGraph(clique, simplified, 10000);
   EXPECT_LE(simplified.edges.size(), 28u);
   EXPECT_EQ(simplified.edges.size() + simplified.selections.size(), clique.edges.size());
}

TEST(SimplificationTest, TheMinimumSelectivityEdgeOrderLinksTheGreedyOrderFirst) {
   Graph graph = makeGraph({1000, 1000, 1000}, {edge(set({0}), set({1}), 0.5), edge(set({0}), set({2}), 0.001), edge(set({1}), set({2}), 0.01)});
   std::vector<Graph::Edge> order;
   ASSERT_TRUE(minselEdgeOrder(graph, order));
   ASSERT_EQ(order.size(), 3u);
   // From 0: 2 first (0.001), then 1 through its most selective edge to {0, 2} (1 - 2, 0.01); the rest follows.
   EXPECT_DOUBLE_EQ(order[0].selectivity, 0.001);
   EXPECT_DOUBLE_EQ(order[1].selectivity, 0.01);
   EXPECT_DOUBLE_EQ(order[2].selectivity, 0.5);
   EXPECT_FALSE(minselEdgeOrder(makeGraph({5}, {}), order));
}

}
}
