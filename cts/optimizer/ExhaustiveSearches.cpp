// The exhaustive join-order searches besides DPhyp: plans combined by the sizes of their relation sets, and every
// subset of every relation set combined with its complement.
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"

#include <vector>

namespace norda {

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::runDPsize(const Graph& g) {
   reset(g, false);
   unsigned n = static_cast<unsigned>(g.relations.size());
   if (n == 0) return nullptr;
   // A set is listed again whenever a later pair of its size improves it; the repetition only repeats work.
   std::vector<std::vector<NodeSet>> levels(n + 1);
   for (unsigned i = 0; i < n; ++i) levels[1].push_back(NodeSet::fromIndices({i}));
   for (unsigned s = 2; s <= n; ++s)
      for (unsigned k = 1; k < s; ++k)
         for (size_t l = 0; l < levels[k].size(); ++l) {
            // levels[s] grows below, never levels[k] or levels[s - k] (both smaller than s).
            const NodeSet left = levels[k][l];
            currentLeftSet = left;
            currentLeft = findOrInsert(left);
            for (const NodeSet& right : levels[s - k]) {
               if (NodeSet::intersects(left, right)) continue;
               NodeSet both = NodeSet::unionOf(left, right);
               if (tryJoin(both, right, findOrInsert(right))) levels[s].push_back(both);
            }
         }
   return result();
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::runDPsub(const Graph& g) {
   reset(g, false);
   unsigned n = static_cast<unsigned>(g.relations.size());
   if (n == 0) return nullptr;
   NodeSet all = NodeSet::range(n);
   // Every subset comes before its supersets in this order, so both inputs of a set are final when it is combined.
   for (typename NodeSet::SubsetEnumerator set(all); set.valid(); set.next()) {
      NodeSet s = set.get();
      for (typename NodeSet::SubsetEnumerator part(s); part.valid(); part.next()) {
         NodeSet s1 = part.get();
         currentLeftSet = s1;
         PlanEntry* left = lookup(s1);
         if (!left) continue;
         NodeSet s2 = NodeSet::differenceOf(s, s1);
         PlanEntry* right = s2.empty() ? nullptr : lookup(s2);
         if (!right) continue;
         currentLeft = left;
         tryJoin(s, s2, right);
      }
   }
   return result();
}

template PlanEntry* JoinSolver<BitSet64>::runDPsize(const Graph&);
template PlanEntry* JoinSolver<BitSet64>::runDPsub(const Graph&);
template PlanEntry* JoinSolver<BitSet>::runDPsize(const Graph&);
template PlanEntry* JoinSolver<BitSet>::runDPsub(const Graph&);

}
