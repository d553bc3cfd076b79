// The loop over the initialised worker states of a pipeline's thread-state container.
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Emits the head of a counted loop over the slots of a thread-state container and, in close, its
// tail; what the caller emits in between becomes the body. The constructor saves the context's
// thread state and installs the slot's state, so code generated in between addresses that worker's
// state. close emits the step to the next slot, while the destructor emits nothing and only
// restores the context.
WorkerStateLoop::WorkerStateLoop(PipelineContext& context) : context(context), savedState(context.getThreadState()) {
   uint32_t stateSize = context.getThreadStateLayout().getSize();
   if (stateSize == 0) return;
   CodeGen& codegen = context.getCompilationContext().getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue container = context.getThreadStateContainer();
   const ir::IRValue countOffset = ir.constInt64(0);
   count = ir.load(ir::Type(ir::Type::Int64), ir.gep(ir::Type(ir::Type::Int8), container, {&countOffset, 1}), {}, "workerThreads");
   loop.emplace("Worker", values::RawValue{&codegen, count});
   const PhiLoopBuilder::LoopVariable threadId{ir::Type(ir::Type::Int64), {&codegen, ir.constInt64(0)}, "threadId"};
   // The loop tests its condition at the end, so an empty container has to be kept out here.
   loop->begin({&codegen, ir.isNotZero(count)}, &threadId, 1);
   values::RawValue state = proxy::ThreadStateContainer::CaccessThreadState::call(values::RawValue{&codegen, container}, loop->getValue(0));
   // Each slot's "initialised" byte follows its state.
   const ir::IRValue flagOffset = ir.constInt64(stateSize);
   // With a state of 24 bytes the flag is the byte at offset 24.
   ir::IRValue flag = ir.load(ir::Type(ir::Type::Int8), ir.gep(ir::Type(ir::Type::Int8), state.value, {&flagOffset, 1}), {}, "initialized");
   allocated.emplace(values::RawValue{&codegen, ir.isNotZero(flag)}, "Allocated");
   context.setThreadState(state.value);
}

WorkerStateLoop::~WorkerStateLoop() { context.setThreadState(savedState); }

void WorkerStateLoop::close() {
   context.setThreadState(savedState);
   if (!loop) return;
   // The branch ends first, so that skipped slots also reach the increment.
   allocated->finish();
   allocated.reset();
   CodeGen& codegen = context.getCompilationContext().getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::RawValue next{&codegen, ir.add(loop->getValue(0).value, ir.constInt64(1), "nextThreadId")};
   // With a count of 3 the body sees 0, 1 and 2; the next value 3 ends the loop.
   loop->next({&codegen, ir.ult(next.value, count)}, &next);
   loop.reset();
}

}
