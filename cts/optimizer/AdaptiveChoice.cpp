// The adaptive choice of the join-order search: the number of connected subgraphs, counted up to a budget, decides
// between exhaustive enumeration and the search for hard graphs.
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

namespace norda {

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::runAdaptive(const Graph& g, bool& exhaustive) {
   auto n = static_cast<uint32_t>(g.relations.size());
   uint32_t complexity = n < adaptiveMinimumSize ? 0 : countConnectedSubgraphs(g, adaptiveBudget);
   exhaustive = complexity < adaptiveBudget;
   // Every choice of the search for hard graphs is logged; the ordinary one only on request.
   if (!exhaustive || logAdaptiveOptimization.get()) {
      logging::Log log(logging::Level::trace, "adaptive-optimization");
      if (log.active) {
         auto& writer = log.writer();
         writer.objectEntry("graph-complexity");
         writer.uintValue(complexity);
         writer.objectEntry("graph-size");
         writer.uintValue(n);
         writer.objectEntry("use-lindp");
         writer.boolValue(!exhaustive);
      }
   }
   return exhaustive ? runDPhyp(g) : runLinDP(g);
}

template PlanEntry* JoinSolver<BitSet64>::runAdaptive(const Graph&, bool&);
template PlanEntry* JoinSolver<BitSet>::runAdaptive(const Graph&, bool&);

}
