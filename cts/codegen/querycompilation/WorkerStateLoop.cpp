// The loop over the initialised worker states of a pipeline's thread-state container.
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/ThreadStateContainerProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

WorkerStateLoop::WorkerStateLoop(PipelineContext& context) : context(context), savedState(context.getThreadState()) {
   uint32_t stateSize = context.getThreadStateLayout().getSize();
   if (stateSize == 0) return;
   open = true;
   CodeGen& codegen = context.getCompilationContext().getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ir::IRValue container = context.getThreadStateContainer();
   const ir::IRValue countOffset = ir.constInt64(0);
   count = ir.load(ir::Type(ir::Type::Int64), ir.gep(ir::Type(ir::Type::Int8), container, {&countOffset, 1}), {}, "workerThreads");
   ir::BlockId before = ir.currentBlock;
   header = ir.createBlock("loopWorker", function);
   ir::BlockId allocated = ir.createBlock("allocated", function);
   step = ir.createBlock("loopWorkerStep", function);
   done = ir.createBlock("loopWorkerDone", function);
   ir.condBr(ir.isZero(count), done, header);
   ir.currentBlock = header;
   threadId = ir.phi(ir::Type::Int64, 2, "threadId");
   ir.setPhiIncoming(threadId, 0, ir.constInt64(0), before);
   values::RawValue state = proxy::ThreadStateContainer::CaccessThreadState::call(values::RawValue{&codegen, container},
                                                                                  values::RawValue{&codegen, threadId});
   // Each slot's "initialised" byte follows its state.
   const ir::IRValue flagOffset = ir.constInt64(stateSize);
   ir::IRValue flag = ir.load(ir::Type(ir::Type::Int8), ir.gep(ir::Type(ir::Type::Int8), state.value, {&flagOffset, 1}), {}, "initialized");
   ir.condBr(ir.isNotZero(flag), allocated, step);
   ir.currentBlock = allocated;
   context.setThreadState(state.value);
}

WorkerStateLoop::~WorkerStateLoop() { context.setThreadState(savedState); }

void WorkerStateLoop::close() {
   context.setThreadState(savedState);
   if (!open) return;
   open = false;
   ir::IRCodegen& ir = context.getCompilationContext().getIRBuilder();
   if (!ir.isBlockTerminated()) ir.br(step);
   ir.currentBlock = step;
   ir::IRValue next = ir.add(threadId, ir.constInt64(1), "nextThreadId");
   ir.setPhiIncoming(threadId, 1, next, step);
   ir.condBr(ir.ult(next, count), header, done);
   ir.currentBlock = done;
}

}
