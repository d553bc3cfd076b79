// Minimum-selectivity ordering: a left-deep tree that always joins next the relation whose join with the tree has
// the smallest selectivity, tried from every start relation.
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"

namespace norda {

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::minselFrom(const Graph& g, unsigned start) {
   graph = &g;
   // The table's entries would point into the records rebuilt below.
   dpTable.clear();
   unsigned n = static_cast<unsigned>(g.relations.size());
   // Leaves, then the plans of one relation, then the n - 1 joins (the last record stays unused).
   relationEntries.assign(3 * static_cast<size_t>(n), RelationEntry{});
   for (unsigned i = 0; i < n; ++i) {
      RelationEntry& leaf = relationEntries[i];
      leaf.cardinality = g.relations[i].cardinality;
      leaf.relation = g.relations[i].id;
      RelationEntry& single = relationEntries[n + i];
      single.left = &leaf;
      single.cardinality = leaf.cardinality;
   }
   PlanEntry* plan = &relationEntries[n + start];
   NodeSet tree = NodeSet::fromIndices({start});
   for (unsigned k = 1; k < n; ++k) {
      bool found = false;
      unsigned chosen = 0;
      double chosenRatio = 0;
      for (unsigned j = 0; j < n; ++j) {
         if (tree.contains(j)) continue;
         double estimate;
         double rows = g.relations[j].cardinality;
         if (!g.estimateJoin(tree, plan->cardinality, NodeSet::fromIndices({j}), rows, estimate)) continue;
         double ratio = estimate / (plan->cardinality * rows);
         // Ties keep the lower index; a ratio that is not a number neither replaces nor is replaced.
         if (!found || ratio < chosenRatio) {
            found = true;
            chosen = j;
            chosenRatio = ratio;
         }
      }
      if (!found) return nullptr;
      RelationEntry& join = relationEntries[2 * n + k - 1];
      const PlanEntry& right = relationEntries[n + chosen];
      join.left = plan;
      join.right = &right;
      join.cardinality = chosenRatio * (plan->cardinality * right.cardinality);
      join.cost = plan->cost + right.cost + join.cardinality;
      plan = &join;
      tree.add(chosen);
   }
   return plan;
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::minselOptimize(const Graph& g) {
   unsigned n = static_cast<unsigned>(g.relations.size());
   bool found = false;
   unsigned best = 0;
   double bestCost = 0;
   for (unsigned s = 0; s < n; ++s) {
      PlanEntry* plan = minselFrom(g, s);
      if (plan && (!found || plan->cost < bestCost)) {
         found = true;
         best = s;
         bestCost = plan->cost;
      }
   }
   // Every run rebuilds the records, so the best start is run once more to leave its tree behind.
   return found ? minselFrom(g, best) : nullptr;
}

template PlanEntry* JoinSolver<BitSet64>::minselFrom(const Graph&, unsigned);
template PlanEntry* JoinSolver<BitSet64>::minselOptimize(const Graph&);
template PlanEntry* JoinSolver<BitSet>::minselFrom(const Graph&, unsigned);
template PlanEntry* JoinSolver<BitSet>::minselOptimize(const Graph&);

}
