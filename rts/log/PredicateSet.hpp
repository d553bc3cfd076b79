// The predicates of a predicate log merged per table into trees of equality conditions, matched against the comparison summaries of changed rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace norda {

// A path of column nodes and values is a conjunction of conditions; an empty tree at the end of
// a path makes that conjunction a complete predicate, so an empty tree matches every row.
struct PredicateTree {
   struct ColumnNode {
      uint32_t column;
      std::unordered_map<uint64_t, PredicateTree> values;
   };
   // Sorted by column index, one node per column.
   std::vector<ColumnNode> nodes;

   bool isEmpty() const { return nodes.empty(); }
   // The tree below the condition column = value, inserted empty when missing; created tells whether it was.
   PredicateTree& descend(uint32_t column, uint64_t value, bool& created);
   // summary holds one comparison summary per column of the table; a column beyond
   // columnCount matches nothing.
   bool matches(const uint64_t* summary, size_t columnCount) const;
};

using PredicateSet = std::unordered_map<uint32_t, PredicateTree>;

}
