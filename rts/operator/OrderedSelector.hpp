// Picks rows of given ranks out of a set of rows without sorting the set: a quickselect over the rows' positions
// whose partition step first skips the rows already on their side at both ends and then partitions the rest
// without branching on the comparisons.
#pragma once

#include "rts/runtime/Lambda.hpp"

#include <cstdint>
#include <vector>

namespace norda {

// The rows are tuples addressed by their positions in one array; they are ordered by a three-way comparison of
// the tuples and, among peers, by position, so every rank names exactly one row. Reuses its buffer from set to set.
class OrderedSelector {
   public:
   // Negative when the left tuple sorts first, 0 for peers, positive otherwise.
   using Order = TypedLambda<int32_t(void*, void*)>;

   // Starts a new, empty set of rows of the tuples, ordered by order; add() puts positions into it.
   void start(void** tuples, Order order) {
      this->tuples = tuples;
      this->order = order;
      members.clear();
   }
   void add(int64_t position) { members.push_back(position); }
   uint64_t size() const { return members.size(); }
   // The position of the row of rank k (from 0) in the set, -1 when the set has no such rank. Leaves the set partially ordered, so that
   // further selections in the same set cost less.
   int64_t selectNth(uint64_t k);

   // Rearranges [begin, end) so that the rows sorting before the pivot's row come first; returns where the others
   // start.
   int64_t* partition(int64_t* begin, int64_t* end, int64_t pivot) const;
   bool less(int64_t left, int64_t right) const {
      int32_t c = order(tuples[left], tuples[right]);
      return c < 0 || (c == 0 && left < right);
   }

   private:
   void** tuples = nullptr;
   Order order;
   std::vector<int64_t> members;
};

}
