// Dynamic programming over linearizations, for graphs too large to enumerate: for every root relation one order of
// all relations, and plans for every contiguous stretch of it, split at every inner position; all roots share the
// table, so plans found under one order are joined under the next.
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/Linearizer.hpp"
#include "cts/optimizer/NodeSet.hpp"

#include <vector>

namespace norda {

namespace {

// Whether the order holds each of the n relations exactly once, as the stretches expect.
bool isPermutation(const std::vector<uint32_t>& order, uint32_t n) {
   if (order.size() != n) return false;
   std::vector<bool> seen(n, false);
   for (uint32_t r : order) {
      if (r >= n || seen[r]) return false;
      seen[r] = true;
   }
   return true;
}

}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::runLinDP(const Graph& g) {
   reset(g, false);
   auto n = static_cast<uint32_t>(g.relations.size());
   if (n == 0) return nullptr;
   Linearizer<NodeSet> linearizer(g);
   for (uint32_t root = 0; root < n; ++root) {
      std::vector<uint32_t> order = linearizer.linearization(root);
      // A linearization that lost or repeated a relation would make overlapping stretches; its root is skipped.
      if (!isPermutation(order, n)) continue;
      for (uint32_t length = 2; length <= n; ++length)
         for (uint32_t begin = 0; begin + length <= n; ++begin) {
            NodeSet left;
            for (uint32_t split = begin + 1; split < begin + length; ++split) {
               left.add(order[split - 1]);
               NodeSet right;
               for (uint32_t k = split; k < begin + length; ++k) right.add(order[k]);
               currentLeftSet = left;
               PlanEntry* leftEntry = lookup(left);
               PlanEntry* rightEntry = leftEntry ? lookup(right) : nullptr;
               if (!rightEntry) continue;
               currentLeft = leftEntry;
               tryJoin(NodeSet::unionOf(left, right), right, rightEntry);
            }
         }
   }
   return result();
}

template PlanEntry* JoinSolver<BitSet64>::runLinDP(const Graph&);
template PlanEntry* JoinSolver<BitSet>::runLinDP(const Graph&);

}
