// The dispatch of one query graph to the join-order search of the setting "optimizer", with its graph records.
#include "cts/optimizer/OptimizerLogic.hpp"

#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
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

// "query-join-graph" with the graph and, for an exhaustive search that is refused the graph, the reason.
template <class Graph>
void writeGraphRecord(logging::Level level, const Graph& graph, const char* refusal) {
   logging::Log log(level, "query-join-graph");
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("original-graph");
   writer.stringValue(textOf(graph));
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
      // The exhaustive searches have no budget of their own: a graph beyond theirs is ordered greedily, with a
      // warning, rather than searched for hours.
      const char* refusal = nullptr;
      if (solver.countConnectedSubgraphs(graph, exhaustiveBudget) >= exhaustiveBudget)
         refusal = "too many connected subgraphs";
      else if (algorithm == OptimizerAlgorithm::DPsub && graph.relations.size() > dpsubMaximumSize)
         refusal = "too many relations for dpsub";
      if (refusal || logQueryGraph.get()) writeGraphRecord(refusal ? logging::Level::warning : logging::Level::info, graph, refusal);
      if (refusal) return solver.greedyOperatorOrdering(graph);
      if (algorithm == OptimizerAlgorithm::DPhyp) return solver.runDPhyp(graph);
      if (algorithm == OptimizerAlgorithm::DPsize) return solver.runDPsize(graph);
      return solver.runDPsub(graph);
   }
   if (logQueryGraph.get()) writeGraphRecord(logging::Level::info, graph, nullptr);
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
