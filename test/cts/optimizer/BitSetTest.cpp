// Tests of the node sets of graphs beyond 64 relations: canonical form, order, subset enumeration, and every search
// giving the same plans over them as over one-word sets.
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/OptimizerLogic.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
#include "cts/optimizer/QueryGraph.hpp"
#include "infra/osdep/Thread.hpp"
#include "test/cts/optimizer/QueryGraphTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::ScopedSetting;

BitSet big(std::initializer_list<unsigned> indices) { return BitSet::fromIndices(indices); }

std::vector<unsigned> elements(const BitSet& s) {
   std::vector<unsigned> result;
   s.forEach([&](unsigned i) { result.push_back(i); });
   return result;
}

TEST(BitSetTest, CanonicalFormOrderAndRanges) {
   BitSet empty;
   EXPECT_EQ(empty.count(), 0u);
   EXPECT_TRUE(BitSet::isSubsetOf(empty, big({3})));
   EXPECT_FALSE(BitSet::intersects(empty, big({3})));
   EXPECT_TRUE(BitSet::less(empty, big({0})));
   EXPECT_FALSE(big({1, 40}).contains(100));
   EXPECT_EQ(BitSet::range(32).wordCount(), 1u);
   EXPECT_EQ(BitSet::range(32).word(0), ~uint32_t{0});
   EXPECT_EQ(BitSet::range(33).wordCount(), 2u);
   EXPECT_EQ(BitSet::range(33).word(1), 1u);
   EXPECT_EQ(BitSet::range(0).wordCount(), 0u);
   // The difference drops the emptied word and equals the set built directly.
   BitSet difference = BitSet::differenceOf(big({0, 40}), big({40}));
   EXPECT_EQ(difference.wordCount(), 1u);
   EXPECT_TRUE(BitSet::equals(difference, big({0})));
   EXPECT_FALSE(BitSet::less(difference, big({0})));
   EXPECT_FALSE(BitSet::less(big({0}), difference));
   EXPECT_EQ(BitSet::intersectionOf(big({1, 70}), big({1, 71})).wordCount(), 1u);
   // Fewer words first, then from the lowest word up.
   EXPECT_TRUE(BitSet::less(big({1}), big({0, 32})));
   EXPECT_TRUE(BitSet::less(big({0, 33}), big({1, 32})));
   EXPECT_FALSE(BitSet::less(big({1, 32}), big({0, 33})));
   EXPECT_TRUE(BitSet::isSubsetOfUnion(big({1, 70}), big({1}), big({70})));
   EXPECT_FALSE(BitSet::isSubsetOfUnion(big({1, 70}), big({1}), big({69})));
   EXPECT_TRUE(BitSet::intersectsUnion(big({70}), big({1}), big({3, 70})));
   EXPECT_EQ(big({5, 100}).lowest(), 5u);
   EXPECT_EQ(big({100}).lowest(), 100u);
   EXPECT_TRUE(big({100}).hasSingleElement());
   EXPECT_FALSE(big({1, 100}).hasSingleElement());
   std::vector<unsigned> descending;
   big({0, 33, 95}).forEachDescending([&](unsigned i) { descending.push_back(i); });
   EXPECT_EQ(descending, (std::vector<unsigned>{95, 33, 0}));
}

TEST(BitSetTest, SubsetsCountUpWithinTheSetAcrossWords) {
   std::vector<std::vector<unsigned>> subsets;
   for (BitSet::SubsetEnumerator it(big({1, 2, 40})); it.valid(); it.next()) subsets.push_back(elements(it.get()));
   EXPECT_EQ(subsets, (std::vector<std::vector<unsigned>>{{1}, {2}, {1, 2}, {40}, {1, 40}, {2, 40}, {1, 2, 40}}));
   // Every subset is canonical: {2} is one word.
   BitSet::SubsetEnumerator it(big({1, 2, 40}));
   it.next();
   EXPECT_EQ(it.get().wordCount(), 1u);
   unsigned count = 0;
   for (BitSet::SubsetEnumerator one(big({77})); one.valid(); one.next()) ++count;
   EXPECT_EQ(count, 1u);
   // A word without elements in the middle carries over.
   count = 0;
   for (BitSet::SubsetEnumerator sparse(big({3, 70, 100})); sparse.valid(); sparse.next()) ++count;
   EXPECT_EQ(count, 7u);
}

template <class NodeSet>
QueryGraph<NodeSet> graphOf(const std::vector<double>& cardinalities, const std::vector<std::pair<unsigned, unsigned>>& pairs,
                            const std::vector<double>& selectivities) {
   Thread::markStackBase();
   QueryGraph<NodeSet> graph;
   graph.name = "q";
   for (unsigned i = 0; i < cardinalities.size(); ++i) graph.addRelation({QueryGraph<NodeSet>::relationName(i), cardinalities[i], static_cast<int32_t>(i)});
   for (size_t e = 0; e < pairs.size(); ++e) {
      typename QueryGraph<NodeSet>::Edge edge;
      edge.left = NodeSet::fromIndices({pairs[e].first});
      edge.right = NodeSet::fromIndices({pairs[e].second});
      edge.selectivity = selectivities[e];
      graph.addEdge(edge);
   }
   graph.makeConnected();
   graph.prepare();
   return graph;
}

template <class NodeSet>
std::vector<double> costsOf(const QueryGraph<NodeSet>& graph) {
   std::vector<double> costs;
   for (OptimizerAlgorithm algorithm : {OptimizerAlgorithm::Adaptive, OptimizerAlgorithm::DPhyp, OptimizerAlgorithm::DPsize, OptimizerAlgorithm::DPsub,
                                        OptimizerAlgorithm::Goo, OptimizerAlgorithm::LinDP, OptimizerAlgorithm::MinSel}) {
      ScopedSetting<OptimizerAlgorithm> chosen(optimizerAlgorithm, algorithm);
      OptimizerLogic<NodeSet> logic;
      const PlanEntry* plan = logic.findJoinOrder(graph);
      costs.push_back(plan ? plan->cost : -1);
   }
   return costs;
}

TEST(BitSetTest, EverySearchChoosesAsOverOneWord) {
   std::mt19937_64 random(99);
   for (int round = 0; round < 20; ++round) {
      unsigned n = 2 + round % 9;
      std::vector<double> cardinalities = test::randomCardinalities(random, n);
      std::vector<std::pair<unsigned, unsigned>> pairs;
      std::vector<double> selectivities;
      for (unsigned i = 1; i < n; ++i) {
         pairs.emplace_back(static_cast<unsigned>(random() % i), i);
         selectivities.push_back(1.0 / (1 + random() % 1000));
      }
      if (n > 3) {
         pairs.emplace_back(0, n - 1);
         selectivities.push_back(0.01);
      }
      EXPECT_EQ(costsOf(graphOf<BitSet>(cardinalities, pairs, selectivities)), costsOf(graphOf<BitSet64>(cardinalities, pairs, selectivities)));
   }
}

TEST(BitSetTest, AChainOfSeventyIsSolvedExactly) {
   std::mt19937_64 random(70);
   std::vector<double> cardinalities = test::randomCardinalities(random, 70);
   std::vector<std::pair<unsigned, unsigned>> pairs;
   std::vector<double> selectivities;
   for (unsigned i = 1; i < 70; ++i) {
      pairs.emplace_back(i - 1, i);
      selectivities.push_back(1.0 / (1 + random() % 1000));
   }
   QueryGraph<BitSet> chain = graphOf<BitSet>(cardinalities, pairs, selectivities);
   JoinSolver<BitSet> solver;
   const PlanEntry* dphyp = solver.runDPhyp(chain);
   ASSERT_NE(dphyp, nullptr);
   double exact = dphyp->cost;
   const PlanEntry* linearized = solver.runLinDP(chain);
   ASSERT_NE(linearized, nullptr);
   EXPECT_NEAR(linearized->cost, exact, 1e-9 * exact);
   const PlanEntry* greedy = solver.greedyOperatorOrdering(chain);
   ASSERT_NE(greedy, nullptr);
   EXPECT_GE(greedy->cost, exact * (1 - 1e-9));
   EXPECT_EQ(solver.countConnectedSubgraphs(chain, 10000), 70u * 71u / 2u);
}

}
}
