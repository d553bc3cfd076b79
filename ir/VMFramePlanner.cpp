// VM frame planning: the live range of every IR value over the block order, widened to whole loops
// where its references lie in different loops, and one walk that takes and gives back slots.
#include "ir/VMFramePlanner.hpp"

#include "ir/FrameSlotAllocator.hpp"

#include <algorithm>

namespace norda::codegen {

using ir::BlockId;
using ir::IRFunction;
using ir::IRValue;
using ir::Opcode;
using ir::RecordView;

namespace {

// Positions of the ordered blocks by block id; 0 for a block outside the order.
std::vector<uint32_t> positionsOf(const ir::IRContainer& container, const std::vector<uint32_t>& order) {
   // Block ids index this vector directly, which is why it has one entry more than there are
   // blocks.
   std::vector<uint32_t> position(container.blocks.size() + 1, 0);
   for (uint32_t p = 0; p < order.size(); ++p) position[order[p]] = p;
   return position;
}

}

// Plans in a fixed sequence: orderBlocks fills the loop tables that computeLiveRanges reads, and
// the ranges and reference counts found there drive assignSlots. Stack allocations get their slots
// before either step, so the later walk finds them already placed.
VMFramePlan VMFramePlanner::planFunction(IRFunction function, uint32_t initialTop) {
   const ir::FunctionInfo& info = container.function(function);
   VMFramePlan plan;
   plan.container = &container;
   plan.values.assign(container.globalValueCount + info.valueCount, VMValueInfo{});
   plan.frameSize = initialTop;
   // A function without a body has no positions to plan; its plan keeps the reserved bytes as the
   // frame and an unreferenced entry for each value.
   if (info.firstBlock == 0) return plan;

   FrameSlotAllocator allocator(initialTop);
   orderBlocks(function, plan.blockOrder);
   auto n = static_cast<uint32_t>(plan.blockOrder.size());
   // Stack allocations take fixed space for the whole activation: the pointer in the first
   // max(alignment, 8) bytes, the object after it.
   for (IRValue alloca : info.allocas) {
      RecordView view = container.record(alloca);
      uint32_t headroom = std::max<uint32_t>(view.allocaAlignment(), 8);
      uint64_t objectSize = container.type(view.typeIndex()).getSizeAndAlignment().size;
      // A count of 0 still reserves one object. Alignment 4, count 3 and an 8-byte type give a
      // headroom of 8 and a size of 3 * 8 + 8 = 32.
      uint64_t size = std::max<uint32_t>(view.allocaCount(), 1) * objectSize + headroom;
      VMValueInfo& entry = plan.values[container.denseIndex(alloca)];
      entry = {static_cast<uint32_t>(alloca), allocator.allocate(static_cast<uint32_t>(size), headroom), unlimitedUses, 0,
               n - 1, 0, 0, 1, 1};
   }
   computeLiveRanges(plan, function, plan.blockOrder);
   assignSlots(plan, allocator, function, plan.blockOrder);
   plan.frameSize = allocator.frameTop;
   return plan;
}

void VMFramePlanner::computeLiveRanges(VMFramePlan& plan, IRFunction function, const std::vector<uint32_t>& order) const {
   const ir::FunctionInfo& info = container.function(function);
   if (order.empty()) return;
   std::vector<uint32_t> position = positionsOf(container, order);
   auto loopAt = [&](uint32_t p) { return blockLoop[container.block(order[p]).label]; };

   for (IRValue parameter : info.argumentValues)
      plan.values[container.denseIndex(parameter)] = {static_cast<uint32_t>(parameter), 0, 1, 0, 0, 0, loopAt(0), 0, 0};

   auto reference = [&](IRValue value, uint32_t p, bool isDef) {
      // A stack allocation already has its slot and a range over the whole function, so its
      // references are not counted.
      if (container.opcodeOf(value) == Opcode::Alloca) return;
      VMValueInfo& entry = plan.values[container.denseIndex(value)];
      if (entry.def == 0) {
         // The first reference opens a range of one block. If it is a use, the definition comes
         // later in the order or not at all, so the slot has to be there from the start of the
         // block.
         entry = {static_cast<uint32_t>(value), 0, 1, p, p, isDef ? p : notDefined, loopAt(p),
                  static_cast<uint8_t>(!isDef), 0};
         return;
      }
      // Here e is the loop of the new reference and f the loop of the range so far; both climb to
      // their parents until they meet. Leaving a loop on either side stretches that side to the
      // whole loop, because a value that crosses a loop's border must survive each iteration.
      uint32_t e = loopAt(p), f = entry.loop;
      auto widenRange = [&] {
         entry.firstPos = std::min(entry.firstPos, loops[f].start);
         entry.lastPos = std::max(entry.lastPos, loops[f].end);
         entry.extendsToLoopEnd = 1;
         entry.startAtRangeBegin = 1;
         f = loops[f].parent;
      };
      // References in different loops cover every loop between them and the loop holding both.
      while (loops[f].depth > loops[e].depth) widenRange();
      uint32_t lo = p, hi = p;
      bool widened = false;
      auto widenReference = [&] {
         lo = std::min(lo, loops[e].start);
         hi = std::max(hi, loops[e].end);
         e = loops[e].parent;
      };
      // For a value defined at position 1 outside a loop [2, 4] and used at 3 inside it, the
      // reference widens to [2, 4]. The range becomes [1, 4] and is marked as ending with a loop.
      if (loops[e].depth > loops[f].depth) {
         while (loops[e].depth > loops[f].depth) widenReference();
         widened = true;
      }
      if (e != f) {
         // Sibling loops [1, 2] and [4, 5] have the same depth but differ, so both sides widen and
         // step up together until they share a parent; the range becomes [1, 5].
         while (e != f) {
            widenRange();
            widenReference();
         }
         widened = true;
         if (lo < entry.firstPos) {
            entry.firstPos = lo;
            entry.startAtRangeBegin = 1;
         }
      } else if (lo < entry.firstPos) {
         entry.firstPos = lo;
         entry.startAtRangeBegin = widened;
      }
      if (hi > entry.lastPos) {
         entry.lastPos = hi;
         entry.extendsToLoopEnd = widened;
      }
      entry.loop = f;
      ++entry.useCount;
      if (isDef) entry.defPos = p;
   };

   for (uint32_t i = 0; i < order.size(); ++i) {
      for (IRValue x : container.block(order[i]).instructions) {
         RecordView view = container.record(x);
         if (view.kind() != ir::Type::Void) reference(x, i, true);
         if (view.opcode() == Opcode::Phi) {
            // The copy into the phi happens at the end of each predecessor.
            for (uint32_t k = 0; k < view.phiCount(); ++k) {
               uint32_t at = position[view.phiBlock(k)];
               // Each incoming edge counts two references, one to the phi as the target of the
               // copy and one to the copied value. assignSlots consumes the same two at the
               // predecessor.
               reference(x, at, false);
               reference(view.phiValue(k), at, false);
            }
         } else {
            for (uint32_t k = 0; k < view.operandCount(); ++k) reference(view.operand(k), i, false);
         }
      }
   }
}

void VMFramePlanner::assignSlots(VMFramePlan& plan, FrameSlotAllocator& allocator, IRFunction function,
                                 const std::vector<uint32_t>& order) const {
   const ir::FunctionInfo& info = container.function(function);
   auto n = static_cast<uint32_t>(order.size());
   struct State {
      uint32_t remaining = 0;
      bool allocated = false;
   };
   // The remaining count starts at useCount and must be consumed exactly as often as
   // computeLiveRanges counted. One consumption fewer would keep the slot to the end, one more
   // would let it go while still in use.
   std::vector<State> state(plan.values.size());
   std::vector<std::vector<uint32_t>> startList(n), releaseAt(n);
   for (uint32_t index = 0; index < plan.values.size(); ++index) {
      const VMValueInfo& entry = plan.values[index];
      if (entry.def == 0) continue;
      // These values need their slot before the walk reaches the definition. A value that nothing
      // defines has the largest possible defPos, so it passes the second test as well.
      if (entry.startAtRangeBegin || entry.firstPos < entry.defPos) startList[entry.firstPos].push_back(index);
   }
   std::vector<std::vector<std::pair<IRValue, IRValue>>> phiCopies(container.blocks.size() + 1);
   for (uint32_t b : order)
      for (IRValue x : container.block(b).instructions) {
         RecordView view = container.record(x);
         if (view.opcode() != Opcode::Phi) continue;
         for (uint32_t k = 0; k < view.phiCount(); ++k) phiCopies[view.phiBlock(k)].push_back({x, view.phiValue(k)});
      }

   auto kindAt = [&](uint32_t index) { return container.kindOf(IRValue{plan.values[index].def}); };
   auto take = [&](uint32_t index) {
      VMValueInfo& entry = plan.values[index];
      entry.slot = allocator.allocate(kindAt(index));
      state[index] = {entry.useCount, true};
   };
   auto touch = [&](IRValue value, uint32_t p, bool consume) {
      uint32_t index = container.denseIndex(value);
      VMValueInfo& entry = plan.values[index];
      if (!state[index].allocated) {
         if (entry.useCount == unlimitedUses) return;
         take(index);
      }
      if (!consume || --state[index].remaining != 0) return;
      // With lastPos 4 at a loop's end, r is 5: a last use seen at position 3 puts the release off
      // to the end of block 5, so that nothing in the loop takes the slot. When r equals n the
      // function ends first and no release is needed.
      uint32_t r = entry.extendsToLoopEnd ? entry.lastPos + 1 : entry.lastPos;
      if (p >= r)
         allocator.release(entry.slot, kindAt(index));
      else if (r < n)
         releaseAt[r].push_back(index);
   };

   for (IRValue parameter : info.argumentValues) touch(parameter, 0, true);
   for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t index : startList[i])
         if (!state[index].allocated && plan.values[index].useCount != unlimitedUses) take(index);
      for (IRValue x : container.block(order[i]).instructions) {
         RecordView view = container.record(x);
         bool hasResult = view.kind() != ir::Type::Void;
         if (view.opcode() == Opcode::Phi) {
            touch(x, i, true);
            continue;
         }
         // A result is taken before the operands' last uses give their slots back, so it never
         // shares one with them.
         for (bool consume : {false, true}) {
            if (hasResult) touch(x, i, consume);
            for (uint32_t k = 0; k < view.operandCount(); ++k) touch(view.operand(k), i, consume);
         }
      }
      const auto& copies = phiCopies[order[i]];
      // Two passes give every phi and incoming value of this block a slot before any is given
      // back, so a phi never lands on the slot of a value whose last use is one of these copies.
      for (bool consume : {false, true})
         for (auto [phi, incoming] : copies) {
            touch(phi, i, consume);
            touch(incoming, i, consume);
         }
      // Releasing after the block's instructions and copies means that a value taken in this block
      // cannot get one of these slots.
      for (uint32_t index : releaseAt[i]) allocator.release(plan.values[index].slot, kindAt(index));
   }
}

}
