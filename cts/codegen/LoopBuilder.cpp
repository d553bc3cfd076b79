// Loops in generated code: the back edge of the endless loop, and the entry, repetition and loop-carried phis
// of the conditional loop.
#include "cts/codegen/LoopBuilder.hpp"

#include "ir/IRCodegen.hpp"

#include <utility>

namespace norda::codegen {

// Both builders emit blocks and branches around a body that the caller generates between two
// calls. LoopBuilder enters its block at construction and jumps back on destruction, so the body
// is whatever is emitted during its lifetime, and leaving takes an explicit branch to the exit
// block. PhiLoopBuilder needs begin, the body, next and then getFinalValue in that order, because
// each step uses the blocks and phis the earlier ones recorded.
LoopBuilder::LoopBuilder(CodeGen& codegen, std::string name, values::BasicBlock exit)
   : codeGen(&codegen), name(std::move(name)), loop(codegen, "loop" + this->name), exit(exit) {
   codegen.getIRBuilder().br(loop.getId());
   codegen.setInsertBlock(loop.getId());
}

LoopBuilder::~LoopBuilder() noexcept {
   // A body that already ended in a branch or return gets no back edge, since a block has just one
   // terminator.
   if (!codeGen->isBlockTerminated()) codeGen->getIRBuilder().br(loop.getId());
   if (exit) codeGen->setInsertBlock(exit.getId());
}

values::BasicBlock LoopBuilder::getExitBlock() {
   // The exit block is created on first request; if nobody asks and none was given, the destructor
   // leaves the insert position alone.
   if (!exit) exit = values::BasicBlock(*codeGen, "loopDone" + name);
   return exit;
}

PhiLoopBuilder::PhiLoopBuilder(std::string name, values::RawValue handle) : codeGen(handle.codegen), name(std::move(name)) {}

values::RawValue PhiLoopBuilder::phiOf(const ir::Type& type, const char* phiName) {
   const uint8_t kind = type.isPointer() ? ir::Type::Ptr : type.getKind();
   return {codeGen, codeGen->getIRBuilder().phi(kind, 2, phiName)};
}

void PhiLoopBuilder::begin(values::RawValue enterCondition, const LoopVariable* given, uint32_t count) {
   ir::IRCodegen& ir = codeGen->getIRBuilder();
   entry = values::BasicBlock::current(*codeGen);
   loop = values::BasicBlock(*codeGen, "loop" + name);
   loopDone = values::BasicBlock(*codeGen, "loopDone" + name);
   ir.condBr(enterCondition.value, loop.getId(), loopDone.getId());
   codeGen->setInsertBlock(loop.getId());
   variables.reserve(variables.size() + count);
   for (uint32_t i = 0; i < count; ++i) {
      values::RawValue phi = phiOf(given[i].type, given[i].name);
      // Slot 0 of each phi belongs to the edge from the entry block; slot 1 stays open until next
      // knows the latch.
      ir.setPhiIncoming(phi.value, 0, given[i].initial.value, entry.getId());
      variables.push_back(Variable{given[i].type, given[i].initial, phi, {}});
   }
}

void PhiLoopBuilder::next(values::RawValue continueCondition, const values::RawValue* nextValues) {
   ir::IRCodegen& ir = codeGen->getIRBuilder();
   // The body may have opened further blocks, so the back edge starts at the current block, not
   // necessarily at the loop's head.
   latch = values::BasicBlock::current(*codeGen);
   if (!codeGen->isBlockTerminated()) {
      for (size_t i = 0; i < variables.size(); ++i) {
         // nextValues is read in the order of the variables given to begin and must hold one value
         // for each.
         ir.setPhiIncoming(variables[i].phi.value, 1, nextValues[i].value, latch.getId());
         variables[i].next = nextValues[i];
      }
      ir.condBr(continueCondition.value, loop.getId(), loopDone.getId());
   }
   codeGen->setInsertBlock(loopDone.getId());
   // Only these two handles are dropped; entry and latch stay, as getFinalValue names them as
   // predecessors.
   loop = {};
   loopDone = {};
}

values::RawValue PhiLoopBuilder::getFinalValue(uint32_t index, values::RawValue& value) {
   const Variable& variable = variables[index];
   // An empty value stands for the variable's next value and is written back to the caller. The
   // phi yields the initial value if the loop was never entered, otherwise this one.
   if (value.value == ir::IRValue::None) value = variable.next;
   ir::IRCodegen& ir = codeGen->getIRBuilder();
   values::RawValue phi = phiOf(variable.type, "");
   ir.setPhiIncoming(phi.value, 0, variable.initial.value, entry.getId());
   ir.setPhiIncoming(phi.value, 1, value.value, latch.getId());
   return phi;
}

}
