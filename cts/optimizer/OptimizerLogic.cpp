// The dispatch of one query graph to the join-order search of the setting "optimizer", with its graph records.
#include "cts/optimizer/OptimizerLogic.hpp"

#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
#include "cts/optimizer/Simplification.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <sstream>
#include <string>

namespace norda {

namespace {

template <class Graph>
std::string textOf(const Graph& graph) {
   std::ostringstream out;
   graph.dump(out);
   return out.str();
}

// "query-join-graph" with the graph, for an exhaustive search also the simplified graph it searches, and the reason
// when it is refused.
template <class Graph>
void writeGraphRecord(logging::Level level, const Graph& graph, const Graph* simplified, const char* refusal) {
   logging::Log log(level, "query-join-graph");
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("original-graph");
   writer.stringValue(textOf(graph));
   if (simplified) {
      writer.objectEntry("simplified-graph");
      writer.stringValue(textOf(*simplified));
   }
   if (refusal) {
      writer.objectEntry("refused");
      writer.stringValue(refusal);
   }
}

}

template <class NodeSet>
const PlanEntry* OptimizerLogic<NodeSet>::findJoinOrder(const Graph& graph) {
   OptimizerAlgorithm algorithm = optimizerAlgorithm.get();
   bool exhaustiveChoice = algorithm == OptimizerAlgorithm::DPhyp || algorithm == OptimizerAlgorithm::DPsize || algorithm == OptimizerAlgorithm::DPsub;
   if (exhaustiveChoice) {
      Graph simplified;
      simplifyQueryGraph(graph, simplified, exhaustiveBudget);
      simplified.prepare();
      // A simplified graph that fell apart, or one too large for the subset-driven search (three to the power of its
      // relations), is ordered greedily on the original graph instead; both are recorded as warnings.
      const char* refusal = nullptr;
      if (!simplified.isConnected())
         refusal = "simplified graph not connected";
      else if (algorithm == OptimizerAlgorithm::DPsub && simplified.relations.size() > dpsubMaximumSize)
         refusal = "too many relations for dpsub";
      if (refusal || logQueryGraph.get()) writeGraphRecord(refusal ? logging::Level::warning : logging::Level::info, graph, &simplified, refusal);
      if (refusal) return solver.greedyOperatorOrdering(graph);
      if (algorithm == OptimizerAlgorithm::DPhyp) return solver.runDPhyp(simplified);
      if (algorithm == OptimizerAlgorithm::DPsize) return solver.runDPsize(simplified);
      return solver.runDPsub(simplified);
   }
   if (logQueryGraph.get()) writeGraphRecord(logging::Level::info, graph, static_cast<const Graph*>(nullptr), nullptr);
   switch (algorithm) {
      case OptimizerAlgorithm::Goo: return solver.greedyOperatorOrdering(graph);
      case OptimizerAlgorithm::LinDP: return solver.runLinDP(graph);
      case OptimizerAlgorithm::MinSel: return solver.minselOptimize(graph);
      case OptimizerAlgorithm::QuickPick: return solver.quickPick(graph, 1000);
      case OptimizerAlgorithm::QuickPick1: return solver.quickPick(graph, 1);
      default: {
         bool exhaustive;
         return solver.runAdaptive(graph, exhaustive);
      }
   }
}

std::ostream& writeJoinTree(const PlanEntry* entry, std::ostream& out) {
   if (!entry) return out << "NULL";
   if (entry->right) {
      out << "(";
      writeJoinTree(entry->left, out);
      out << ")join(";
      writeJoinTree(entry->right, out);
      out << ")";
   } else if (entry->left) {
      out << entry->relationId();
   } else {
      out << "NULL";
   }
   return out << "[" << entry->cardinality << "]";
}

template class OptimizerLogic<BitSet64>;
template class OptimizerLogic<BitSet>;

}
