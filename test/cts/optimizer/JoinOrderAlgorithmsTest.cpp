// Tests of the join-order searches besides DPhyp: the size- and subset-driven exhaustive searches against a naive
// search over every bushy tree, QuickPick, minimum selectivity, greedy ordering and the linearized search against
// the same bound, and their forms on small graphs (chains, hyperedges, ties).
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/QueryGraph.hpp"
#include "test/cts/optimizer/QueryGraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

using namespace test;
using Search = std::function<const PlanEntry*(JoinSolver<BitSet64>&, const Graph&)>;

struct NamedSearch {
   const char* name;
   Search run;
   // The cheapest tree is always found.
   bool exhaustive;
};

const std::vector<NamedSearch>& searches() {
   static const std::vector<NamedSearch> all = {
      {"dphyp", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.runDPhyp(g); }, true},
      {"dpsize", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.runDPsize(g); }, true},
      {"dpsub", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.runDPsub(g); }, true},
      {"quickpick", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.quickPick(g, 1000); }, false},
      {"quickpick1", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.quickPick(g, 1); }, false},
      {"minsel", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.minselOptimize(g); }, false},
      {"goo", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.greedyOperatorOrdering(g); }, false},
      {"lindp", [](JoinSolver<BitSet64>& s, const Graph& g) { return s.runLinDP(g); }, false},
   };
   return all;
}

TEST(JoinOrderAlgorithmsTest, EverySearchJoinsAllRelationsAndTheExhaustiveOnesFindTheCheapestTree) {
   std::mt19937_64 random(20261229);
   for (int round = 0; round < 80; ++round) {
      unsigned n = 1 + round % 8;
      bool tree = round % 2 == 0;
      std::vector<Graph::Edge> edges = randomEdges(random, n, tree ? 0 : 3);
      Graph graph = makeGraph(randomCardinalities(random, n), edges);
      std::map<uint64_t, std::pair<double, double>> memo;
      double cheapest = naiveCost(graph, BitSet64::range(n), memo);
      for (const NamedSearch& search : searches()) {
         JoinSolver<BitSet64> solver;
         const PlanEntry* plan = search.run(solver, graph);
         ASSERT_NE(plan, nullptr) << search.name << "\n" << text(graph);
         double cost = 0;
         EXPECT_EQ(relationsOf(*plan, cost), BitSet64::range(n)) << search.name;
         EXPECT_NEAR(plan->cost, cost, 1e-9 * cost) << search.name;
         // With cycles a set keeps the estimate of its first pair of inputs, which may differ from the estimate from
         // scratch; on trees every search is bounded by the naive cost and the exhaustive ones meet it.
         if (edges.size() + 1 != n) continue;
         if (search.exhaustive)
            EXPECT_NEAR(plan->cost, cheapest, 1e-9 * cheapest) << search.name << "\n" << text(graph);
         else
            EXPECT_GE(plan->cost, cheapest * (1 - 1e-9)) << search.name << "\n" << text(graph);
      }
   }
}

TEST(JoinOrderAlgorithmsTest, OneRelationIsItsOwnPlanAndNoRelationsNone) {
   Graph single = makeGraph({42}, {});
   Graph empty;
   for (const NamedSearch& search : searches()) {
      JoinSolver<BitSet64> solver;
      const PlanEntry* plan = search.run(solver, single);
      ASSERT_NE(plan, nullptr) << search.name;
      EXPECT_TRUE(plan->isRelation()) << search.name;
      EXPECT_EQ(plan->relationId(), 0) << search.name;
      EXPECT_EQ(plan->cost, 0) << search.name;
      EXPECT_EQ(search.run(solver, empty), nullptr) << search.name;
   }
}

TEST(JoinOrderAlgorithmsTest, ExhaustiveSearchesOnAChainNeverJoinUnconnectedRelations) {
   Graph chain = makeGraph({10, 1000, 10}, {edge(set({0}), set({1}), 0.01), edge(set({1}), set({2}), 0.01)});
   for (const char* name : {"dpsize", "dpsub"}) {
      JoinSolver<BitSet64> solver;
      const PlanEntry* plan = name == std::string("dpsize") ? solver.runDPsize(chain) : solver.runDPsub(chain);
      ASSERT_NE(plan, nullptr) << name;
      EXPECT_EQ(solver.tableSize(), 6u) << name;
      EXPECT_EQ(solver.lookup(set({0, 2})), nullptr) << name;
   }
}

TEST(JoinOrderAlgorithmsTest, QuickPickJoinsTheComponentsOfEachEdge) {
   Graph chain = makeGraph({10, 1000, 10}, {edge(set({0}), set({1}), 0.01), edge(set({1}), set({2}), 0.01)});
   JoinSolver<BitSet64> solver;
   ASSERT_NE(solver.quickPick(chain, 1), nullptr);
   // One try joins exactly twice: the three relations, one pair and the full set.
   EXPECT_EQ(solver.tableSize(), 5u);
   // A hyperedge waits until its side of two relations is one component, whichever order the edges come in.
   Graph hyper = makeGraph({10, 20, 30}, {edge(set({0, 1}), set({2}), 0.1), edge(set({0}), set({1}), 0.1)});
   for (int tries = 0; tries < 8; ++tries) {
      const PlanEntry* plan = solver.quickPick(hyper, 1);
      ASSERT_NE(plan, nullptr);
      EXPECT_EQ(tree(*plan), "((0 1) 2)");
   }
   // Components that no edge connects give no plan.
   Graph apart;
   for (unsigned i = 0; i < 2; ++i) apart.addRelation({Graph::relationName(i), 10, static_cast<int32_t>(i)});
   apart.prepare();
   EXPECT_EQ(solver.quickPick(apart, 10), nullptr);
}

TEST(JoinOrderAlgorithmsTest, MinimumSelectivityBuildsALeftDeepTreeFromTheCheapestStart) {
   // Star around 0: from any start the most selective edge comes first; the lower index wins ties.
   Graph star = makeGraph({1000, 1000, 1000, 1000},
                          {edge(set({0}), set({1}), 0.01), edge(set({0}), set({2}), 0.001), edge(set({0}), set({3}), 0.01)});
   JoinSolver<BitSet64> solver;
   const PlanEntry* plan = solver.minselOptimize(star);
   ASSERT_NE(plan, nullptr);
   EXPECT_EQ(tree(*plan), "(((0 2) 1) 3)");
   // Each join's rows are the ratio times its inputs' rows, and its cost adds them to the left input's.
   EXPECT_DOUBLE_EQ(plan->left->left->cardinality, 1000.0);
   EXPECT_DOUBLE_EQ(plan->left->cardinality, 10000.0);
   EXPECT_DOUBLE_EQ(plan->cardinality, 100000.0);
   EXPECT_DOUBLE_EQ(plan->cost, 111000.0);
   // From relation 1 the hyperedge {0, 1} - {2} can never be taken before 0 joins; 2 alone reaches nothing.
   Graph hyper = makeGraph({10, 20, 30}, {edge(set({0, 1}), set({2}), 0.1), edge(set({0}), set({1}), 0.1)});
   EXPECT_EQ(solver.minselFrom(hyper, 2), nullptr);
   ASSERT_NE(solver.minselFrom(hyper, 1), nullptr);
   ASSERT_NE(solver.minselOptimize(hyper), nullptr);
}

}
}
