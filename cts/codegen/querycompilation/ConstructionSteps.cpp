// The counted construction of a query state and its teardown by the count.
#include "cts/codegen/querycompilation/ConstructionSteps.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "ir/IRCodegen.hpp"

#include <utility>

namespace norda::codegen {

ConstructionSteps::ConstructionSteps(CompilationContext& context)
   : context(context), codegen(context.getCodeGen()), counter(context.getQueryState().declareMember("constructorCounterSlot", ir::Type::Int32)) {}

void ConstructionSteps::beginConstruction() {
   context.getQueryState().emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, counter, values::UInt32::constant(context.getCodeGen(), 0));
}

void ConstructionSteps::countStep() {
   CodeGen& codegen = context.getCodeGen();
   const QueryStateLayout& state = context.getQueryState();
   const values::UInt32 finished =
      values::UInt32(state.emitLoad(values::RawValue{&codegen, context.getQueryStatePointer()}, counter).getRawValue()).add(values::UInt32::constant(codegen, 1), "constructorCounter");
   state.emitStore(values::RawValue{&codegen, context.getQueryStatePointer()}, counter, finished);
   steps.push_back(visits);
}

void ConstructionSteps::construct(const std::function<void()>& hook) {
   ir::IRCodegen& ir = context.getIRBuilder();
   const ir::BlockId block = context.getCodeGen().getCurrentBlock();
   const size_t instructions = ir.block(block).instructions.size();
   hook();
   ++visits;
   if (context.getCodeGen().getCurrentBlock() == block && ir.block(block).instructions.size() == instructions) return;
   countStep();
}

void ConstructionSteps::endConstruction() {
   if (visits != 0 && (steps.empty() || steps.back() < visits)) countStep();
}

void ConstructionSteps::beginDestruction() {
   entryBlock = context.getCodeGen().getCurrentBlock();
   doneBlock = values::BasicBlock(codegen, "destruct-done");
   chainBlock = doneBlock;
   currentBlock = values::BasicBlock(codegen, "destruct");
   continueAt = currentBlock.getId();
   stepBlocks.clear();
   stepBlocks.reserve(steps.size());
   visits = 0;
}

void ConstructionSteps::destruct(const std::function<void()>& hook) {
   codegen.setInsertBlockNoLink(continueAt);
   hook();
   ++visits;
   continueAt = context.getCodeGen().getCurrentBlock();
   if (stepBlocks.size() >= steps.size() || visits != steps[stepBlocks.size()]) return;
   if (continueAt == currentBlock.getId() && currentBlock.isEmpty()) {
      stepBlocks.push_back(chainBlock);
      return;
   }
   currentBlock.moveAfter(chainBlock);
   if (!context.getCodeGen().isBlockTerminated()) context.getCodeGen().br(chainBlock.getId());
   stepBlocks.push_back(currentBlock);
   chainBlock = currentBlock;
   currentBlock = values::BasicBlock(codegen, "destruct");
   continueAt = currentBlock.getId();
}

void ConstructionSteps::endDestruction() {
   // No step uses the last block: a counter beyond the steps cannot be.
   currentBlock.setName("unreachable");
   codegen.setInsertBlockNoLink(currentBlock.getId());
   context.getCodeGen().unreachable();
   codegen.setInsertBlockNoLink(entryBlock);
   ir::IRValue finished = context.getQueryState().emitLoad(values::RawValue{&codegen, context.getQueryStatePointer()}, counter).value;
   std::vector<CodeGen::SwitchCase> cases{{values::Int32::constant(codegen, 0), doneBlock.getId()}};
   for (size_t k = 0; k < stepBlocks.size(); ++k)
      cases.emplace_back(values::Int32::constant(codegen, static_cast<int32_t>(k + 1)), stepBlocks[k].getId());
   codegen.createSwitch({&codegen, finished}, currentBlock.getId(), cases);
   codegen.setInsertBlockNoLink(doneBlock.getId());
}

}
