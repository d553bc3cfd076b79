// The plan of a VM function's register file: the loop-contiguous block order with its loop nesting,
// and, over it, the live range and slot of every IR value.
#pragma once

#include "ir/IRContainer.hpp"

#include <cstdint>
#include <vector>

namespace norda::codegen {

class FrameSlotAllocator;

// A loop over positions of the final block order: [start, end], inner loops included. Loop 0 is
// the whole function and its own parent.
struct VMLoop {
   uint32_t start;
   uint32_t end;
   uint32_t parent;
   uint32_t depth;
};

// The planned live range and slot of one value.
struct VMValueInfo {
   // IR position of the value; 0 while nothing referenced it.
   uint32_t def = 0;
   uint32_t slot = 0;
   // References counted, the definition included; unlimited (0xFFFFFFFF) for a stack allocation.
   uint32_t useCount = 0;
   uint32_t firstPos = 0;
   uint32_t lastPos = 0;
   // Position of the defining block; 0xFFFFFFFF for a value that nothing in the function defines.
   uint32_t defPos = 0;
   // The loop that holds all references so far.
   uint32_t loop = 0;
   // Take the slot at the start of block firstPos instead of at the definition.
   uint8_t startAtRangeBegin = 0;
   // lastPos is the end of a loop: the slot is released after the following block.
   uint8_t extendsToLoopEnd = 0;
};

struct VMFramePlan {
   // Entry k for the container's value k, entry globalValueCount + k for the function's value k.
   std::vector<VMValueInfo> values;
   const ir::IRContainer* container = nullptr;
   // Block ids in the order the code is laid out.
   std::vector<uint32_t> blockOrder;
   // Every planned slot lies below it.
   uint32_t frameSize = 0;

   const VMValueInfo& valueInfo(ir::IRValue value) const { return values[container->denseIndex(value)]; }
};

class VMFramePlanner {
   public:
   static constexpr uint32_t unlimitedUses = 0xFFFFFFFF;
   static constexpr uint32_t notDefined = 0xFFFFFFFF;

   explicit VMFramePlanner(const ir::IRContainer& container) : container(container) {}

   // The blocks reachable from the entry in reverse post-order; empty for a function without body.
   std::vector<uint32_t> reversePostOrder(ir::IRFunction function) const;
   // The loop-contiguous order; fills the loop table and the innermost loop of every block.
   // Irreducible control flow is refused with XX000.
   void orderBlocks(ir::IRFunction function, std::vector<uint32_t>& order);

   const std::vector<VMLoop>& loopTable() const { return loops; }
   // By function-local block index (the label); 0 for a block outside the order.
   const std::vector<uint32_t>& innermostLoops() const { return blockLoop; }

   // The plan of a function; the first initialTop bytes of the register file stay reserved.
   VMFramePlan planFunction(ir::IRFunction function, uint32_t initialTop);
   void computeLiveRanges(VMFramePlan& plan, ir::IRFunction function, const std::vector<uint32_t>& order) const;
   void assignSlots(VMFramePlan& plan, FrameSlotAllocator& allocator, ir::IRFunction function,
                    const std::vector<uint32_t>& order) const;

   private:
   // The successor blocks of a block's terminator, in its order; none without a terminator.
   std::vector<ir::BlockId> successorsOf(ir::BlockId block) const;

   const ir::IRContainer& container;
   std::vector<VMLoop> loops;
   std::vector<uint32_t> blockLoop;
};

}
