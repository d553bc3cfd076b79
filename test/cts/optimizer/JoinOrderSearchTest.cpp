// Tests of the join-order searches: node sets, the query graph's text and estimates, DPhyp against a naive search
// over every bushy tree, the count of connected subgraphs, and greedy operator ordering.
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/QueryGraph.hpp"
#include "test/cts/optimizer/QueryGraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace norda {
namespace {

using namespace test;

TEST(NodeSetTest, SubsetsRangesAndOrder) {
   std::vector<uint64_t> subsets;
   for (BitSet64::SubsetEnumerator it(set({1, 2, 40})); it.valid(); it.next()) subsets.push_back(it.get().word());
   uint64_t b1 = 2, b2 = 4, b40 = uint64_t{1} << 40;
   EXPECT_EQ(subsets, (std::vector<uint64_t>{b1, b2, b1 | b2, b40, b1 | b40, b2 | b40, b1 | b2 | b40}));
   EXPECT_EQ(BitSet64::range(64).count(), 64u);
   EXPECT_EQ(BitSet64::range(3).word(), 7u);
   EXPECT_TRUE(BitSet64::isSubsetOf(BitSet64(), set({3})));
   EXPECT_FALSE(BitSet64::intersects(BitSet64(), set({3})));
   EXPECT_FALSE(set({1}).contains(100));
   EXPECT_EQ(BitSet64::differenceOf(set({0, 40}), set({40})), set({0}));
   std::vector<unsigned> descending;
   set({0, 5, 63}).forEachDescending([&](unsigned i) { descending.push_back(i); });
   EXPECT_EQ(descending, (std::vector<unsigned>{63, 5, 0}));
}

TEST(QueryGraphTest, TextForm) {
   Graph graph;
   graph.name = "q";
   graph.addRelation({"R00", 1000, 0});
   graph.addRelation({"R01", 50, 1});
   graph.addRelation({"R02", 20000, 2});
   graph.addEdge(edge(set({0}), set({1}), 0.02));
   graph.addEdge(edge(set({0, 1}), set({2}), 0.001, EdgeType::LeftOuterJoin));
   graph.addSelection({set({0, 2}), 0.5});
   graph.prepare();
   EXPECT_EQ(text(graph), "graph q\nrelation R00 1000\nrelation R01 50\nrelation R02 20000\njoin R00 - R01 0.02\n"
                          "leftouterjoin R00 R01 - R02 0.001\nselect R00 R02 - 0.5\n");
   EXPECT_EQ(Graph::relationName(26), "R1A");
   EXPECT_EQ(Graph::relationName(256), "R00");
}

TEST(QueryGraphTest, CrossEdgesJoinTheComponentsThatSortFirst) {
   Graph three = makeGraph({10, 20, 30}, {edge(set({0}), set({1}), 0.1)});
   EXPECT_EQ(text(three), "graph q\nrelation R00 10\nrelation R01 20\nrelation R02 30\njoin R00 - R01 0.1\ncross R00 R01 - R02 1\n");
   Graph four = makeGraph({1, 2, 3, 4}, {edge(set({0}), set({1}), 0.5), edge(set({2}), set({3}), 0.5)});
   EXPECT_TRUE(four.isConnected());
   EXPECT_NE(text(four).find("cross R00 R01 - R02 R03 1\n"), std::string::npos);
   Graph swapped = makeGraph({1, 2}, {edge(set({0}), set({1}), 0.5), edge(set({1}), set({0}), 0.25)});
   EXPECT_EQ(swapped.edges.size(), 2u);
   EXPECT_EQ(swapped.distinctEdges.size(), 1u);
}

TEST(QueryGraphTest, EdgeOutputPerJoinType) {
   struct Case {
      EdgeType type;
      double l, r, s, expected;
   };
   const Case cases[] = {
      {EdgeType::Join, 0, 5, 0.5, 1},
      {EdgeType::Join, 100, 50, 0.01, 50},
      {EdgeType::Select, 0, 5, 0.5, 0},
      {EdgeType::LeftOuterJoin, 7, 0, 0.3, 7},
      {EdgeType::LeftOuterJoin, 7, 3, 1, 21},
      {EdgeType::LeftSemiJoin, 100, 1, 0.5, 50},
      {EdgeType::LeftAntiJoin, 100, 1, 0.25, 75},
      {EdgeType::RightAntiJoin, 1, 100, 0.25, 75},
      {EdgeType::LeftMarkJoin, 9, 1000, 0.9, 9},
      {EdgeType::RightSingleJoin, 9, 1000, 0.9, 1000},
      {EdgeType::Cross, 4, 6, 0.01, 24},
   };
   for (const Case& c : cases) EXPECT_DOUBLE_EQ(edge(set({0}), set({1}), c.s, c.type).estimateOutput(c.l, c.r), c.expected) << static_cast<int>(c.type);
}

TEST(QueryGraphTest, JoinEstimates) {
   // A cycle 0-1-2: joining {0, 1} with {2} meets two edges and is estimated from scratch.
   Graph cycle = makeGraph({100, 200, 300}, {edge(set({0}), set({1}), 0.01), edge(set({1}), set({2}), 0.1), edge(set({0}), set({2}), 0.5)});
   double result = 0;
   EXPECT_TRUE(cycle.estimateJoin(set({0, 1}), 12345, set({2}), 300, result));
   EXPECT_DOUBLE_EQ(result, cycle.estimateCardinality(set({0, 1, 2})));
   EXPECT_DOUBLE_EQ(cycle.estimateCardinality(set({0, 1})), 200);
   Graph apart = makeGraph({3, 4}, {});
   apart.edges.clear();
   EXPECT_FALSE(apart.estimateJoin(set({0}), 3, set({1}), 4, result));
   EXPECT_DOUBLE_EQ(result, 12);
   Graph filtered = makeGraph({10, 10, 10}, {edge(set({0}), set({1}), 0.1), edge(set({1}), set({2}), 0.1)});
   filtered.addSelection({set({0, 2}), 0.5});
   EXPECT_TRUE(filtered.estimateJoin(set({0, 1}), 10, set({2}), 10, result));
   EXPECT_DOUBLE_EQ(result, 5);
}

// The cheapest cost of any bushy tree over connected sets, by the same estimates as the solver.
TEST(JoinSolverTest, DPhypFindsTheCheapestTreeOfRandomGraphs) {
   std::mt19937_64 random(20261228);
   for (int round = 0; round < 60; ++round) {
      unsigned n = 2 + round % 7;
      std::vector<double> cardinalities;
      for (unsigned i = 0; i < n; ++i) cardinalities.push_back(std::pow(10.0, 3 + static_cast<double>(random() % 300) / 100));
      std::vector<Graph::Edge> edges;
      // A random tree, then random extra edges (cycles). Inputs of at least 1000 rows and selectivities of at least
      // 1/1000 keep every estimate above the lower bound of one row, so that on a tree the estimate of a set does
      // not depend on the order of its joins.
      for (unsigned i = 1; i < n; ++i) edges.push_back(edge(set({static_cast<unsigned>(random() % i)}), set({i}), 1.0 / (1 + random() % 1000)));
      for (unsigned extra = random() % 3; extra > 0; --extra) {
         unsigned a = random() % n, b = random() % n;
         if (a != b) edges.push_back(edge(set({a}), set({b}), 1.0 / (1 + random() % 100)));
      }
      Graph graph = makeGraph(cardinalities, edges);
      JoinSolver<BitSet64> solver;
      const PlanEntry* plan = solver.runDPhyp(graph);
      ASSERT_NE(plan, nullptr);
      std::map<uint64_t, std::pair<double, double>> memo;
      double expected = naiveCost(graph, BitSet64::range(n), memo);
      // The solver keeps the first estimate of a set, from its first pair of inputs; with cycles that can differ
      // from the estimate from scratch, so the naive search is compared on trees only.
      if (edges.size() == n - 1) {
         EXPECT_NEAR(plan->cost, expected, 1e-9 * expected) << text(graph);
      } else {
         EXPECT_GE(plan->cost, 0);
      }
      EXPECT_EQ(graph.relations.size(), n);
   }
}

TEST(JoinSolverTest, DPhypOnAChainJoinsOnlyConnectedSets) {
   Graph chain = makeGraph({10, 1000, 10}, {edge(set({0}), set({1}), 0.01), edge(set({1}), set({2}), 0.01)});
   JoinSolver<BitSet64> solver;
   const PlanEntry* plan = solver.runDPhyp(chain);
   ASSERT_NE(plan, nullptr);
   EXPECT_EQ(solver.tableSize(), 6u);
   EXPECT_EQ(solver.lookup(set({0, 2})), nullptr);
   EXPECT_NE(solver.lookup(set({0, 1})), nullptr);
   EXPECT_NE(solver.lookup(set({1, 2})), nullptr);
   Graph single = makeGraph({42}, {});
   const PlanEntry* alone = solver.runDPhyp(single);
   ASSERT_NE(alone, nullptr);
   EXPECT_TRUE(alone->isRelation());
   EXPECT_EQ(alone->relationId(), 0);
}

TEST(JoinSolverTest, TheCycleOfSharedKeysIsJoinedThroughItsSelectiveEdges) {
   // customer(0) - orders(1) - lineitem(2) - supplier(3), supplier and customer of one nation: joining customer
   // with supplier first by nation multiplies the rows, the chosen tree never does.
   Graph graph = makeGraph({150000, 230000, 6000000, 10000},
                           {edge(set({0}), set({1}), 1.0 / 150000), edge(set({1}), set({2}), 1.0 / 1500000), edge(set({2}), set({3}), 1.0 / 10000),
                            edge(set({0}), set({3}), 1.0 / 25)});
   JoinSolver<BitSet64> solver;
   const PlanEntry* plan = solver.runDPhyp(graph);
   ASSERT_NE(plan, nullptr);
   std::string shape = tree(*plan);
   EXPECT_EQ(shape.find("(0 3)"), std::string::npos) << shape;
   EXPECT_EQ(shape.find("(3 0)"), std::string::npos) << shape;
   JoinSolver<BitSet64> greedy;
   const PlanEntry* goo = greedy.greedyOperatorOrdering(graph);
   ASSERT_NE(goo, nullptr);
   EXPECT_EQ(tree(*goo).find("(0 3)"), std::string::npos) << tree(*goo);
}

TEST(JoinSolverTest, ConnectedSubgraphCounts) {
   JoinSolver<BitSet64> solver;
   Graph star = makeGraph({1, 1, 1, 1}, {edge(set({0}), set({1}), 0.1), edge(set({0}), set({2}), 0.1), edge(set({0}), set({3}), 0.1)});
   EXPECT_EQ(solver.countConnectedSubgraphs(star, 10000), 11u);
   EXPECT_EQ(solver.countConnectedSubgraphs(star, 5), 5u);
   EXPECT_EQ(solver.countConnectedSubgraphs(star, 1), 1u);
   std::vector<Graph::Edge> chainEdges, cliqueEdges;
   for (unsigned i = 1; i < 14; ++i) chainEdges.push_back(edge(set({i - 1}), set({i}), 0.1));
   for (unsigned i = 0; i < 14; ++i)
      for (unsigned j = i + 1; j < 14; ++j) cliqueEdges.push_back(edge(set({i}), set({j}), 0.1));
   std::vector<double> cardinalities(14, 100);
   Graph chain = makeGraph(cardinalities, chainEdges);
   Graph clique = makeGraph(cardinalities, cliqueEdges);
   EXPECT_EQ(solver.countConnectedSubgraphs(chain, 10000), 105u);
   EXPECT_EQ(solver.countConnectedSubgraphs(clique, 10000), 10000u);
   bool exhaustive = false;
   ASSERT_NE(solver.runAdaptive(chain, exhaustive), nullptr);
   EXPECT_TRUE(exhaustive);
   ASSERT_NE(solver.runAdaptive(clique, exhaustive), nullptr);
   EXPECT_FALSE(exhaustive);
}

TEST(JoinSolverTest, GreedyOrderingJoinsTheSmallestPairFirst) {
   // Only (0, 1) and (1, 2) are connected; (1, 2) is estimated smaller and is joined first, 1 on the left.
   Graph graph = makeGraph({100, 100, 100}, {edge(set({0}), set({1}), 0.5), edge(set({1}), set({2}), 0.01)});
   JoinSolver<BitSet64> solver;
   const PlanEntry* plan = solver.greedyOperatorOrdering(graph);
   ASSERT_NE(plan, nullptr);
   EXPECT_EQ(tree(*plan), "(0 (1 2))");
   Graph single = makeGraph({7}, {});
   ASSERT_NE(solver.greedyOperatorOrdering(single), nullptr);
}

}
}
