// Hands out the operators of a plan bottom-up: an operator is ready once every input was declared done.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace norda::algebra {

class Operator;

class DependencyAwareTraversal {
   public:
   explicit DependencyAwareTraversal(Operator& root);

   // Makes the consumers of op whose inputs are all done ready.
   void markDone(Operator& op);

   // Per input, its consumers in the order the edges were recorded.
   std::unordered_map<Operator*, std::vector<Operator*>> consumers;
   // Input edges not yet declared done, per consumer.
   std::unordered_map<Operator*, uint64_t> pending;
   // Kept by the caller: operators whose consumers it has released.
   std::unordered_set<Operator*> released;
   // Taken from the front.
   std::deque<Operator*> ready;
   // Ascending by depth, then visit order: the caller takes from the back, the deepest first.
   std::vector<Operator*> explicitScans;
};

}
