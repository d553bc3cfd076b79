// Loops in generated code: the back edge of the endless loop, and the entry, repetition and loop-carried phis
// of the conditional loop.
#include "cts/codegen/builder/LoopBuilder.hpp"

#include "ir/IRCodegen.hpp"

#include <utility>

namespace norda::codegen {

// The parameter has been moved from by the time the block is created, hence this->name. That
// relies on name being declared before loop in the class. A name of "Scan" gives the block
// "loopScan".
LoopBuilder::LoopBuilder(CodeGen& codegen, std::string name, values::BasicBlock exit)
   : codeGen(&codegen), name(std::move(name)), loop(codegen, "loop" + this->name), exit(exit) {
   codegen.br(loop.getId());
   codegen.setInsertBlock(loop.getId());
}

LoopBuilder::~LoopBuilder() noexcept {
   // The back edge comes first: once the insertion point is in the exit block, the jump would be
   // added there instead of at the end of the body.
   codeGen->brIfOpen(loop.getId());
   if (exit) codeGen->setInsertBlock(exit.getId());
}

values::BasicBlock LoopBuilder::getExitBlock() {
   // Making the block here also decides where code continues, because the destructor moves to the
   // exit block as soon as there is one.
   if (!exit) exit = values::BasicBlock(*codeGen, "loopDone" + name);
   return exit;
}

PhiLoopBuilder::PhiLoopBuilder(std::string name, values::RawValue handle) : codeGen(handle.codegen), name(std::move(name)) {}

void PhiLoopBuilder::begin(values::RawValue enterCondition, const LoopVariable* given, uint32_t count) {
   // Remembered before the branch moves the insertion point: it is the predecessor for the initial
   // values, both in the loop phis and in those of getFinalValue.
   entry = values::BasicBlock::current(*codeGen);
   loop = values::BasicBlock(*codeGen, "loop" + name);
   loopDone = values::BasicBlock(*codeGen, "loopDone" + name);
   codeGen->condBr(values::UInt1(enterCondition), loop.getId(), loopDone.getId());
   codeGen->setInsertBlock(loop.getId());
   variables.reserve(variables.size() + count);
   for (uint32_t i = 0; i < count; ++i) {
      values::RawValue phi = codeGen->createPhi(given[i].type, 2, given[i].name);
      codeGen->setPhiIncoming(phi, 0, given[i].initial, entry.getId());
      variables.push_back(Variable{given[i].type, given[i].initial, phi, {}});
   }
}

void PhiLoopBuilder::next(values::RawValue continueCondition, const values::RawValue* nextValues) {
   // The body may have ended in a block other than the one it began in, so the back edge and the
   // second phi inputs come from the current block.
   latch = values::BasicBlock::current(*codeGen);
   if (!codeGen->isBlockTerminated()) {
      for (size_t i = 0; i < variables.size(); ++i) {
         codeGen->setPhiIncoming(variables[i].phi, 1, nextValues[i], latch.getId());
         variables[i].next = nextValues[i];
      }
      codeGen->condBr(values::UInt1(continueCondition), loop.getId(), loopDone.getId());
   }
   codeGen->setInsertBlock(loopDone.getId());
   // Only the two block handles are dropped; entry, latch and the variables stay for
   // getFinalValue.
   loop = {};
   loopDone = {};
}

// The predecessors named here, entry and latch, are those of "loopDone", so call this after next
// while that block is still the insertion block. With an initial value of 0 and a next value of n,
// the phi gives 0 when the loop was skipped and n when it ran.
values::RawValue PhiLoopBuilder::getFinalValue(uint32_t index, values::RawValue& value) {
   const Variable& variable = variables[index];
   if (value.value == ir::IRValue::None) value = variable.next;
   values::RawValue phi = codeGen->createPhi(variable.type, 2);
   codeGen->setPhiIncoming(phi, 0, variable.initial, entry.getId());
   codeGen->setPhiIncoming(phi, 1, value, latch.getId());
   return phi;
}

}
