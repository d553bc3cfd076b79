/*
 * Checks the IR function by function and throws on the first fault found. For each function with a
 * body, one checker gathers the blocks, checks how they end and records the edges between them.
 * From the edges it computes immediate dominators, and from these an interval per block that
 * answers dominance questions in constant time. Only then does it walk the instructions, looking
 * up where each operand is defined and comparing kinds. Each stage reads tables filled by the one
 * before, so their order is fixed.
 */
#include "ir/IRVerifier.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda::codegen::ir {

namespace {

constexpr char modulePath[] = "norda/ir/IRVerifier";

// Where a function's own value is defined: its block (0 for arguments and stack slots, which precede every
// block) and its position there.
struct Definition {
   BlockId block;
   uint32_t position;
};

// Lists the opcodes whose operands 0 and 1 checkKinds compares. One that falls to the default is
// not compared, so a new opcode whose two operands must agree has to be added here.
bool sameOperandKinds(Opcode opcode) {
   switch (opcode) {
      case Opcode::Add:
      case Opcode::Sub:
      case Opcode::Mul:
      case Opcode::SDiv:
      case Opcode::UDiv:
      case Opcode::SRem:
      case Opcode::URem:
      case Opcode::BitAnd:
      case Opcode::BitOr:
      case Opcode::BitXor:
      case Opcode::Eq:
      case Opcode::Neq:
      case Opcode::Slt:
      case Opcode::Sle:
      case Opcode::Sgt:
      case Opcode::Sge:
      case Opcode::Ult:
      case Opcode::Ule:
      case Opcode::Ugt:
      case Opcode::Uge:
      case Opcode::FAdd:
      case Opcode::FSub:
      case Opcode::FMul:
      case Opcode::FDiv:
      case Opcode::FRem: return true;
      default: return false;
   }
}

// Serves one function and one call of run: the tables start empty and are never cleared. It keeps
// references to the unit and the function and a view of the step's name, so all three must outlive
// it.
class FunctionVerifier {
   public:
   FunctionVerifier(const IRContainer& unit, const FunctionInfo& function, std::string_view step)
      : unit(unit), function(function), step(step) {}

   // Terminators come first because they yield the edges. All definitions are recorded before any
   // use is checked, since a phi may take a value from a block later in the chain.
   void run() {
      collectBlocks();
      for (BlockId block : blocks) checkTerminator(block);
      computeDominators();
      numberDominatorTree();
      // Block 0 marks a value as available everywhere in the function, which available tests
      // before anything else.
      for (IRValue value : function.argumentValues) definitions[static_cast<uint32_t>(value)] = {0, 0};
      for (IRValue value : function.allocas) definitions[static_cast<uint32_t>(value)] = {0, 0};
      // Includes unreachable blocks, so that a use of a value from one is reported as a dominance
      // fault and not as an unknown value.
      for (BlockId block : blocks) {
         const std::vector<IRValue>& instructions = unit.block(block).instructions;
         for (uint32_t i = 0; i < instructions.size(); ++i) definitions[static_cast<uint32_t>(instructions[i])] = {block, i};
      }
      for (BlockId block : blocks) {
         // An unreachable block has no place in the dominator tree. Its terminator has been
         // checked above, but its operands and kinds are not.
         if (!reachable(block)) continue;
         const std::vector<IRValue>& instructions = unit.block(block).instructions;
         for (uint32_t i = 0; i < instructions.size(); ++i) {
            checkDefinitions(block, i, instructions[i]);
            checkKinds(block, instructions[i]);
         }
      }
   }

   private:
   // Block 0 stands for no block and is shown as "(none)", as there is no label to look up.
   [[noreturn]] void fail(BlockId block, const std::string& fault) const {
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "The IR after {0} is invalid: function {1}, block {2}: {3}.", std::string(step),
            function.name, block ? unit.block(block).getLabel() : std::string("(none)"), fault));
   }

   // The instruction as the printer shows it, on one line.
   std::string text(IRValue value) const {
      std::ostringstream out;
      unit.printInstruction(value, out);
      std::string printed = out.str();
      std::erase(printed, '\n');
      // Removes the printer's indentation so the instruction fits into a sentence between quotes.
      printed.erase(0, printed.find_first_not_of(' '));
      return "'" + printed + "'";
   }

   void collectBlocks() {
      for (BlockId block = function.firstBlock; block; block = unit.block(block).next) {
         // Tested before the block is added, so the later stages see only blocks that the function
         // owns.
         if (unit.block(block).function != functionId())
            fail(block, "the block is chained into the function but belongs to another");
         blocks.push_back(block);
      }
   }

   // Derives the id from the position in the unit's table: the first function has id 1. This holds
   // only while the reference points into unit.functions; a copy of the record would give a
   // meaningless number.
   IRFunction functionId() const {
      return IRFunction{static_cast<uint32_t>(&function - unit.functions.data()) + 1};
   }

   void checkTerminator(BlockId block) {
      const std::vector<IRValue>& instructions = unit.block(block).instructions;
      if (instructions.empty()) fail(block, "the block is empty");
      // Written as i + 1 < size so that the last instruction is left out; the test for an empty
      // block above must stay first, because back() needs an element.
      for (uint32_t i = 0; i + 1 < instructions.size(); ++i)
         if (unit.record(instructions[i]).isTerminator()) fail(block, text(instructions[i]) + " ends the block before its last instruction");
      RecordView last = unit.record(instructions.back());
      if (!last.isTerminator()) fail(block, "the block does not end in a terminator but in " + text(instructions.back()));
      for (uint32_t s = 0; s < last.successorCount(); ++s) {
         BlockId successor = last.successor(s);
         // Valid ids run from 1 to blocks.size(); both bounds are tested before the block is
         // looked up to compare its owner.
         if (successor == 0 || successor > unit.blocks.size() || unit.block(successor).function != functionId())
            fail(block, text(instructions.back()) + " branches to a block outside the function");
         // A branch with the same target twice records the edge twice. That does no harm: the walk
         // visits a block once, and meeting a predecessor again leaves the chosen dominator as it
         // is.
         successors[block].push_back(successor);
         predecessors[successor].push_back(block);
      }
   }

   // The immediate dominators of the reachable blocks, over their reverse post-order.
   void computeDominators() {
      std::vector<BlockId> postOrder;
      std::unordered_map<BlockId, bool> visited;
      // An explicit stack of blocks, each with the index of its next successor, so a long chain of
      // blocks cannot exhaust the call stack.
      std::vector<std::pair<BlockId, size_t>> stack{{function.firstBlock, 0}};
      visited[function.firstBlock] = true;
      while (!stack.empty()) {
         auto& [block, next] = stack.back();
         const std::vector<BlockId>& out = successors[block];
         if (next < out.size()) {
            // The index is advanced before the push, because emplace_back may move the stack's
            // elements and leave block and next dangling.
            BlockId successor = out[next++];
            if (!visited[successor]) {
               visited[successor] = true;
               stack.emplace_back(successor, 0);
            }
            continue;
         }
         postOrder.push_back(block);
         stack.pop_back();
      }
      // Numbers blocks in post-order, the entry highest. For 1 branching to 2 and 3, which both go
      // to 4, the walk finishes 4, 2, 3, 1, giving them 0, 1, 2 and 3.
      for (size_t i = 0; i < postOrder.size(); ++i) order[postOrder[i]] = i;
      dominator[function.firstBlock] = function.firstBlock;
      // Repeats until a pass changes nothing, since the edge back to a loop's head comes from a
      // block that the first pass reaches only later.
      for (bool changed = true; changed;) {
         changed = false;
         for (auto block = postOrder.rbegin(); block != postOrder.rend(); ++block) {
            if (*block == function.firstBlock) continue;
            BlockId chosen = 0;
            for (BlockId predecessor : predecessors[*block]) {
               // Leaves out predecessors without a dominator yet: those later in the pass and
               // those that are unreachable, which never get one.
               if (!dominator.contains(predecessor)) continue;
               chosen = chosen ? intersect(predecessor, chosen) : predecessor;
            }
            // Testing chosen first keeps operator[] from adding an empty entry, which reachable
            // would take for a reachable block.
            if (chosen && dominator[*block] != chosen) {
               dominator[*block] = chosen;
               changed = true;
            }
         }
      }
   }

   // Finds the nearest common dominator by moving the block with the lower post-order number up
   // until both meet. In the example of 1 to 4, intersect(3, 2) lifts 2 to 1, then 3 to 1, and
   // gives 1 as the dominator of 4.
   BlockId intersect(BlockId a, BlockId b) {
      while (a != b) {
         while (order[a] < order[b]) a = dominator[a];
         while (order[b] < order[a]) b = dominator[b];
      }
      return a;
   }

   bool reachable(BlockId block) const { return dominator.contains(block); }

   // Numbers the dominator tree depth first, so that a dominates b exactly when b's interval lies in a's: a
   // walk up the tree per use would make a long chain of blocks (a wide select list) quadratic.
   void numberDominatorTree() {
      std::unordered_map<BlockId, std::vector<BlockId>> children;
      // The entry is its own dominator; entered as its own child, it would keep the walk below
      // from ending.
      for (const auto& [block, parent] : dominator)
         if (block != function.firstBlock) children[parent].push_back(block);
      uint32_t next = 0;
      std::vector<std::pair<BlockId, size_t>> stack{{function.firstBlock, 0}};
      // One counter serves entries and exits, so intervals nest. For a chain 1, 2, 3 they are 0 to
      // 5, 1 to 4 and 2 to 3, and 1 dominates 3 because 2 to 3 lies within 0 to 5.
      treeInterval[function.firstBlock].first = next++;
      while (!stack.empty()) {
         auto& [block, child] = stack.back();
         const std::vector<BlockId>& below = children[block];
         if (child < below.size()) {
            BlockId entered = below[child++];
            treeInterval[entered].first = next++;
            stack.emplace_back(entered, 0);
            continue;
         }
         treeInterval[block].second = next++;
         stack.pop_back();
      }
   }

   // The comparisons include equality, so a block dominates itself. Only reachable blocks have an
   // interval.
   bool dominates(BlockId a, BlockId b) const {
      const auto& [aEntry, aExit] = treeInterval.at(a);
      const auto& [bEntry, bExit] = treeInterval.at(b);
      return aEntry <= bEntry && bExit <= aExit;
   }

   // Whether the value is available at the end of the block, or before its instruction at the position.
   bool available(const Definition& definition, BlockId block, uint32_t position) const {
      if (definition.block == 0) return true;
      if (!reachable(definition.block)) return false;
      // The comparison is strict, so an instruction cannot use its own result unless it is a phi.
      if (definition.block == block) return definition.position < position;
      return dominates(definition.block, block);
   }

   void checkDefinitions(BlockId block, uint32_t position, IRValue instruction) {
      RecordView view = unit.record(instruction);
      const bool phi = view.opcode() == Opcode::Phi;
      for (uint32_t i = 0; i < view.operandCount(); ++i) {
         IRValue operand = view.operand(i);
         // An absent operand is allowed except in a phi, where each entry needs a value for its
         // predecessor.
         if (operand == IRValue::None) {
            if (phi) fail(block, text(instruction) + " has an entry without a value");
            continue;
         }
         // Must come before opcodeOf, which looks the operand up in the unit.
         if (static_cast<uint32_t>(operand) > unit.stream.size()) fail(block, text(instruction) + " uses a value beyond the unit");
         // Global values belong to no function and have no entry in definitions.
         if (IRContainer::isGlobalValue(unit.opcodeOf(operand))) continue;
         auto found = definitions.find(static_cast<uint32_t>(operand));
         if (found == definitions.end())
            fail(block, text(instruction) + " uses " + text(operand) + ", which is no value of this function's blocks");
         if (phi) {
            BlockId incoming = view.phiBlock(i);
            if (std::ranges::find(predecessors[block], incoming) == predecessors[block].end())
               fail(block, text(instruction) + " has an entry for a block that does not branch here");
            // A phi reads its value at the end of the incoming block, so the position passed is
            // that block's instruction count: with three instructions, positions 0 to 2 all pass.
            // This lets a loop's phi take a value computed later in the loop.
            if (!available(found->second, incoming, static_cast<uint32_t>(unit.block(incoming).instructions.size())))
               fail(block, text(instruction) + " takes " + text(operand) + ", which is not defined on every path to its block");
         } else if (!available(found->second, block, position)) {
            fail(block, text(instruction) + " uses " + text(operand) + " where its definition does not dominate the use");
         }
      }
   }

   // Runs after checkDefinitions has accepted the same instruction's operands, whose kinds it
   // reads. Opcodes without a case here and outside sameOperandKinds pass unchecked.
   void checkKinds(BlockId block, IRValue instruction) const {
      RecordView view = unit.record(instruction);
      const auto kindOf = [&](uint32_t i) { return unit.kindOf(view.operand(i)); };
      const Opcode opcode = view.opcode();
      if (sameOperandKinds(opcode) && kindOf(0) != kindOf(1))
         fail(block, text(instruction) + " takes operands of two kinds");
      switch (opcode) {
         case Opcode::CondBr:
            if (kindOf(0) != Type::Int1) fail(block, text(instruction) + " branches on a value that is not an i1");
            break;
         case Opcode::Select:
            if (kindOf(0) != Type::Int1) fail(block, text(instruction) + " selects on a value that is not an i1");
            if (kindOf(1) != view.kind() || kindOf(2) != view.kind()) fail(block, text(instruction) + " selects values of another kind");
            break;
         case Opcode::Phi:
            for (uint32_t i = 0; i < view.phiCount(); ++i)
               if (kindOf(i) != view.kind()) fail(block, text(instruction) + " has an entry of another kind");
            break;
         case Opcode::Ret:
            if (kindOf(0) != function.resultKind) fail(block, text(instruction) + " returns a value of another kind than the function's");
            break;
         case Opcode::RetVoid:
            if (function.resultKind != Type::Void) fail(block, text(instruction) + " returns nothing from a function with a result");
            break;
         default: break;
      }
   }

   const IRContainer& unit;
   const FunctionInfo& function;
   std::string_view step;
   std::vector<BlockId> blocks;
   std::unordered_map<BlockId, std::vector<BlockId>> successors, predecessors;
   std::unordered_map<BlockId, BlockId> dominator;
   std::unordered_map<BlockId, size_t> order;
   // Per reachable block, its entry and exit number in a depth-first walk of the dominator tree.
   std::unordered_map<BlockId, std::pair<uint32_t, uint32_t>> treeInterval;
   std::unordered_map<uint32_t, Definition> definitions;
};

}

// Functions without a first block have no body and are skipped. The loop variable must stay a
// reference, because the verifier derives the function's id from its address.
void verify(const IRContainer& unit, std::string_view step) {
   for (const FunctionInfo& function : unit.functions)
      if (function.firstBlock != 0) FunctionVerifier(unit, function, step).run();
}

}
