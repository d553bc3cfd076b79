// The minimum spanning tree of a query graph (Kruskal over edges whose sides may hold several relations), which the
// linearization of large graphs grows its precedence trees along.
#pragma once

#include "cts/optimizer/QueryGraph.hpp"
#include "cts/optimizer/UnionFind.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace norda {

// Edges of the graph's edge list, relation count - 1 of them on a connected graph, in the order they were picked;
// an edge with a side of several relations is usable once that side is one component, and is retried before every
// further edge from then on. On a disconnected graph the edges found until nothing more is usable.
template <class NodeSet>
std::vector<const typename QueryGraph<NodeSet>::Edge*> minimumSpanningTree(const QueryGraph<NodeSet>& graph) {
   using Edge = typename QueryGraph<NodeSet>::Edge;
   std::vector<const Edge*> result;
   auto n = static_cast<uint32_t>(graph.relations.size());
   if (n == 0) return result;
   UnionFind components;
   for (uint32_t i = 0; i < n; ++i) components.add(i);
   std::vector<const Edge*> sorted;
   for (const Edge& edge : graph.edges) sorted.push_back(&edge);
   std::sort(sorted.begin(), sorted.end(), [](const Edge* a, const Edge* b) { return a->selectivity < b->selectivity; });
   // The common root of a side, or false when its members lie in several components.
   auto rootOf = [&](const NodeSet& side, uint32_t& root) {
      bool first = true;
      bool whole = true;
      side.forEach([&](unsigned i) {
         uint32_t r = components.find(i);
         if (first) root = r;
         else if (r != root) whole = false;
         first = false;
      });
      return whole && !first;
   };
   std::deque<const Edge*> deferred;
   size_t next = 0;
   while (result.size() + 1 < n) {
      const Edge* candidate = nullptr;
      uint32_t left = 0, right = 0;
      for (auto it = deferred.begin(); it != deferred.end(); ++it)
         if (rootOf((*it)->left, left) && rootOf((*it)->right, right)) {
            candidate = *it;
            deferred.erase(it);
            break;
         }
      if (!candidate) {
         if (next == sorted.size()) break;
         const Edge* edge = sorted[next++];
         if (!rootOf(edge->left, left) || !rootOf(edge->right, right)) {
            deferred.push_back(edge);
            continue;
         }
         candidate = edge;
      }
      if (left == right) continue;
      components.unite(left, right);
      result.push_back(candidate);
   }
   return result;
}

}
