// An order of n nodes that respects every edge added so far, rearranged only between the ends of a new edge, and
// refusing an edge that would close a cycle.
#pragma once

#include <cstdint>
#include <vector>

namespace norda {

class IncrementalTopologicalOrder {
   public:
   explicit IncrementalTopologicalOrder(uint32_t n);

   // Records the edge from -> to (from != to); false, with nothing changed, when it would close a cycle.
   bool addEdge(uint32_t from, uint32_t to);

   uint32_t positionOf(uint32_t node) const { return position[node]; }
   uint32_t nodeAt(uint32_t p) const { return nodes[p]; }

   private:
   enum Mark : int32_t { Unvisited = 0, Visited = 1, Source = 2 };

   // Marks what is reachable from v within positions up to bound; false when the source is reached.
   bool searchForward(uint32_t v, uint32_t bound);
   // Moves to and everything marked behind the unmarked nodes of the range position[to] .. position[from].
   void reorder(uint32_t from, uint32_t to);

   std::vector<uint32_t> position;
   std::vector<uint32_t> nodes;
   std::vector<int32_t> mark;
   std::vector<std::vector<uint32_t>> successors;
};

}
