// The search of one join region's query graph with the algorithm the setting names, the logs of the graph, and the
// text form of a join tree.
#pragma once

#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/QueryGraph.hpp"

#include <ostream>

namespace norda {

template <class NodeSet>
class OptimizerLogic {
   public:
   using Graph = QueryGraph<NodeSet>;

   // The root of the chosen tree for a connected, prepared graph, or null; the tree lives as long as this object
   // or until the next call.
   const PlanEntry* findJoinOrder(const Graph& graph);

   // The number of connected subgraphs the exhaustive searches' graphs are simplified to, and the relations beyond
   // which the subset-driven search is not run.
   static constexpr uint32_t exhaustiveBudget = 10000;
   static constexpr unsigned dpsubMaximumSize = 16;

   private:
   JoinSolver<NodeSet> solver;
};

// "(left)join(right)[rows]" for a join, "id[rows]" for a relation, "NULL" for a missing input.
std::ostream& writeJoinTree(const PlanEntry* entry, std::ostream& out);

}
