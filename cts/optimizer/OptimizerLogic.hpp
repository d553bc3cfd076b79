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

   // Relations and the number of connected subgraphs beyond which the exhaustive searches are not run as chosen.
   static constexpr unsigned dpsubMaximumSize = 16;
   static constexpr uint32_t exhaustiveBudget = 10000;

   private:
   JoinSolver<NodeSet> solver;
};

// "(left)join(right)[rows]" for a join, "id[rows]" for a relation, "NULL" for a missing input.
std::ostream& writeJoinTree(const PlanEntry* entry, std::ostream& out);

}
