// Disjoint sets over the numbers 0 to n-1 with path compression, for the components QuickPick joins.
#pragma once

#include <cstdint>
#include <vector>

namespace norda {

class UnionFind {
   public:
   // Adds the next number as a set of its own; numbers are added in ascending order from 0.
   void add(uint32_t key) {
      if (parent.size() <= key) parent.resize(key + 1);
      parent[key] = key;
   }
   void clear() { parent.clear(); }
   uint32_t find(uint32_t key) {
      uint32_t root = key;
      while (parent[root] != root) root = parent[root];
      while (parent[key] != root) {
         uint32_t next = parent[key];
         parent[key] = root;
         key = next;
      }
      return root;
   }
   // Links the root of a's set under the root of b's set, so b's root stays the root.
   void unite(uint32_t a, uint32_t b) { parent[find(a)] = find(b); }

   private:
   std::vector<uint32_t> parent;
};

}
