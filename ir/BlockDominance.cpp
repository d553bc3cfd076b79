// Dominance between the blocks of a function under construction, for code that reuses a value generated earlier:
// the value's block must lie on every path to the block that uses it.
#include "ir/BlockDominance.hpp"

#include <vector>

namespace norda::codegen::ir {

namespace {

// Whether target is reachable from the function's entry without passing the block avoided (0: none).
bool reachable(const IRContainer& unit, BlockId entry, BlockId target, BlockId avoided) {
   std::vector<bool> seen(unit.blocks.size() + 1);
   if (avoided) seen[avoided] = true;
   std::vector<BlockId> pending{entry};
   seen[entry] = true;
   while (!pending.empty()) {
      BlockId current = pending.back();
      pending.pop_back();
      if (current == target) return true;
      const std::vector<IRValue>& instructions = unit.block(current).instructions;
      if (instructions.empty()) continue;
      RecordView last = unit.record(instructions.back());
      if (!last.isTerminator()) continue;
      for (uint32_t i = 0; i < last.successorCount(); ++i) {
         BlockId next = last.successor(i);
         if (next != 0 && !seen[next]) {
            seen[next] = true;
            pending.push_back(next);
         }
      }
   }
   return false;
}

}

bool dominates(const IRContainer& unit, BlockId dominator, BlockId block) {
   if (dominator == 0 || block == 0) return false;
   // Earlier code of the same block comes first whatever reaches the block.
   if (dominator == block) return true;
   IRFunction owner = unit.block(block).function;
   if (owner == IRFunction::None || unit.block(dominator).function != owner) return false;
   BlockId entry = unit.function(owner).firstBlock;
   if (!reachable(unit, entry, block, 0)) return false;
   return dominator == entry || !reachable(unit, entry, block, dominator);
}

}
