// QuickPick: join trees built by taking the graph's edges in random orders and joining the components each edge
// connects; the table keeps the cheapest plan of every set over all tries.
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/QuickPickRandom.hpp"
#include "cts/optimizer/UnionFind.hpp"

#include <map>
#include <utility>
#include <vector>

namespace norda {

template <class NodeSet>
void JoinSolver<NodeSet>::joinComponents(const NodeSet& s1, const NodeSet& s2) {
   currentLeftSet = s1;
   currentLeft = findOrInsert(s1);
   // An earlier try may have a cheaper plan of the union; then this one is dropped and that one stays.
   tryJoin(NodeSet::unionOf(s1, s2), s2, findOrInsert(s2));
}

template <class NodeSet>
PlanEntry* JoinSolver<NodeSet>::quickPick(const Graph& g, uint32_t tries) {
   reset(g, false);
   uint32_t n = static_cast<uint32_t>(g.relations.size());
   if (n == 0) return nullptr;
   std::vector<const Edge*> order;
   std::vector<const Edge*> deferred;
   std::map<uint32_t, NodeSet> components;
   UnionFind roots;
   for (uint32_t t = 0; t < tries; ++t) {
      order.clear();
      for (const Edge& edge : g.edges) order.push_back(&edge);
      for (size_t i = order.size(); i >= 1; --i) std::swap(order[i - 1], order[nextQuickPickRandom() % i]);
      components.clear();
      roots.clear();
      for (uint32_t i = 0; i < n; ++i) {
         components[i] = NodeSet::fromIndices({i});
         roots.add(i);
      }
      deferred.clear();
      // Joins the component left (holding the edge's left side) with right, which stays the root of the union.
      auto merge = [&](uint32_t left, uint32_t right) {
         NodeSet s1 = components[left], s2 = components[right];
         joinComponents(s1, s2);
         roots.unite(left, right);
         components.erase(left);
         components[right] = NodeSet::unionOf(s1, s2);
      };
      // True when the edge joined two components or lies within one, so that it is done with.
      auto tryEdge = [&](const Edge& edge) {
         uint32_t left = roots.find(edge.left.lowest()), right = roots.find(edge.right.lowest());
         if (left == right) return true;
         if (!NodeSet::isSubsetOf(edge.left, components[left]) || !NodeSet::isSubsetOf(edge.right, components[right])) return false;
         merge(left, right);
         return true;
      };
      auto deferredPass = [&] {
         for (size_t position = 0; position < deferred.size();) {
            if (tryEdge(*deferred[position]))
               deferred.erase(deferred.begin() + static_cast<std::ptrdiff_t>(position));
            else
               ++position;
         }
      };
      for (const Edge* edge : order) {
         uint32_t left = roots.find(edge->left.lowest()), right = roots.find(edge->right.lowest());
         if (left == right) continue;
         if (NodeSet::isSubsetOf(edge->left, components[left]) && NodeSet::isSubsetOf(edge->right, components[right])) {
            merge(left, right);
            deferredPass();
         } else {
            deferred.push_back(edge);
         }
      }
   }
   return result();
}

template void JoinSolver<BitSet64>::joinComponents(const BitSet64&, const BitSet64&);
template PlanEntry* JoinSolver<BitSet64>::quickPick(const Graph&, uint32_t);
template void JoinSolver<BitSet>::joinComponents(const BitSet&, const BitSet&);
template PlanEntry* JoinSolver<BitSet>::quickPick(const Graph&, uint32_t);

}
