// The incremental topological order: a forward search bounded by the position of the new edge's source, and the
// move of what it reached behind the rest of that stretch.
#include "cts/optimizer/IncrementalTopologicalOrder.hpp"

#include <cstddef>
#include <utility>

namespace norda {

IncrementalTopologicalOrder::IncrementalTopologicalOrder(uint32_t n) : position(n), nodes(n), mark(n, Unvisited), successors(n) {
   for (uint32_t i = 0; i < n; ++i) position[i] = nodes[i] = i;
}

bool IncrementalTopologicalOrder::addEdge(uint32_t from, uint32_t to) {
   if (position[to] < position[from]) {
      mark[from] = Source;
      if (!searchForward(to, position[from])) {
         for (uint32_t p = position[to]; p <= position[from]; ++p) mark[nodes[p]] = Unvisited;
         return false;
      }
      reorder(from, to);
   }
   successors[from].push_back(to);
   return true;
}

bool IncrementalTopologicalOrder::searchForward(uint32_t v, uint32_t bound) {
   // An explicit stack in the order of the recursive search: a path may be as long as there are nodes.
   std::vector<std::pair<uint32_t, std::size_t>> stack{{v, 0}};
   mark[v] = Visited;
   while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next == successors[node].size()) {
         stack.pop_back();
         continue;
      }
      uint32_t w = successors[node][next++];
      if (position[w] > bound) continue;
      if (mark[w] == Source) return false;
      if (mark[w] == Unvisited) {
         mark[w] = Visited;
         stack.emplace_back(w, 0);
      }
   }
   return true;
}

void IncrementalTopologicalOrder::reorder(uint32_t from, uint32_t to) {
   uint32_t lower = position[to], upper = position[from];
   mark[from] = Unvisited;
   std::vector<uint32_t> moved;
   uint32_t k = 0;
   for (uint32_t p = lower; p <= upper; ++p) {
      uint32_t w = nodes[p];
      if (mark[w] != Unvisited) {
         moved.push_back(w);
         mark[w] = Unvisited;
         ++k;
      } else {
         position[w] = p - k;
         nodes[p - k] = w;
      }
   }
   for (uint32_t j = 0; j < moved.size(); ++j) {
      position[moved[j]] = upper - k + 1 + j;
      nodes[upper - k + 1 + j] = moved[j];
   }
}

}
