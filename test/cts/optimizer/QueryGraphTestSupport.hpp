// Small query graphs for the tests of the join-order searches, and the naive search over every bushy tree that
// their costs are compared with.
#pragma once

#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/QueryGraph.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norda::test {

using Graph = QueryGraph<BitSet64>;
using EdgeType = Graph::EdgeType;

inline BitSet64 set(std::initializer_list<unsigned> indices) { return BitSet64::fromIndices(indices); }

inline Graph::Edge edge(BitSet64 left, BitSet64 right, double selectivity, EdgeType type = EdgeType::Join) {
   Graph::Edge e;
   e.left = left;
   e.right = right;
   e.selectivity = selectivity;
   e.type = type;
   return e;
}

// The searches guard their recursion from the stack base of the calling thread, which the server's compiling threads
// mark when they start; the test's thread marks it here.
inline Graph makeGraph(const std::vector<double>& cardinalities, const std::vector<Graph::Edge>& edges) {
   Thread::markStackBase();
   Graph graph;
   graph.name = "q";
   for (unsigned i = 0; i < cardinalities.size(); ++i) graph.addRelation({Graph::relationName(i), cardinalities[i], static_cast<int32_t>(i)});
   for (const Graph::Edge& e : edges) graph.addEdge(e);
   graph.makeConnected();
   graph.prepare();
   return graph;
}

inline std::string text(const Graph& graph) {
   std::ostringstream out;
   graph.dump(out);
   return out.str();
}

inline std::string tree(const PlanEntry& entry) {
   if (entry.isRelation()) return std::to_string(entry.relationId());
   return "(" + tree(*entry.left) + " " + tree(*entry.right) + ")";
}

inline double naiveCost(const Graph& graph, BitSet64 s, std::map<uint64_t, std::pair<double, double>>& memo) {
   if (s.hasSingleElement()) return 0;
   auto found = memo.find(s.word());
   if (found != memo.end()) return found->second.first;
   double best = std::numeric_limits<double>::infinity();
   double cardinality = graph.estimateCardinality(s);
   for (BitSet64::SubsetEnumerator it(s); it.valid(); it.next()) {
      BitSet64 s1 = it.get();
      BitSet64 s2 = BitSet64::differenceOf(s, s1);
      if (s2.empty()) continue;
      double ignored;
      if (!graph.estimateJoin(s1, 1, s2, 1, ignored)) continue;
      double left = naiveCost(graph, s1, memo), right = naiveCost(graph, s2, memo);
      best = std::min(best, left + right + cardinality);
   }
   memo[s.word()] = {best, cardinality};
   return best;
}

// A random tree of n relations (inputs of at least 1000 rows, selectivities of at least 1/1000, so that every
// estimate stays above the lower bound of one row and the estimate of a set does not depend on the order of its
// joins), then with cycles up to maxExtra random extra edges.
inline std::vector<Graph::Edge> randomEdges(std::mt19937_64& random, unsigned n, unsigned maxExtra) {
   std::vector<Graph::Edge> edges;
   for (unsigned i = 1; i < n; ++i) edges.push_back(edge(set({static_cast<unsigned>(random() % i)}), set({i}), 1.0 / (1 + random() % 1000)));
   for (unsigned extra = maxExtra ? random() % (maxExtra + 1) : 0; extra > 0; --extra) {
      unsigned a = random() % n, b = random() % n;
      if (a != b) edges.push_back(edge(set({a}), set({b}), 1.0 / (1 + random() % 100)));
   }
   return edges;
}

inline std::vector<double> randomCardinalities(std::mt19937_64& random, unsigned n) {
   std::vector<double> cardinalities;
   for (unsigned i = 0; i < n; ++i) cardinalities.push_back(std::pow(10.0, 3 + static_cast<double>(random() % 300) / 100));
   return cardinalities;
}

// The relations of a plan, each once, and the plan's cost recomputed from its joins.
inline BitSet64 relationsOf(const PlanEntry& entry, double& cost) {
   if (entry.isRelation()) return set({static_cast<unsigned>(entry.relationId())});
   double leftCost = 0, rightCost = 0;
   BitSet64 left = relationsOf(*entry.left, leftCost), right = relationsOf(*entry.right, rightCost);
   EXPECT_FALSE(BitSet64::intersects(left, right));
   cost = leftCost + rightCost + entry.cardinality;
   return BitSet64::unionOf(left, right);
}

}
