// The function run by the run time once for every worker state of a pipeline.
#include "cts/codegen/querycompilation/ParallelWorkerStateLoop.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Wraps code that the caller emits into a generated void function, then emits one call that hands
// this function to the run time. The constructor opens the function and points the context's
// thread state and the compilation's query state at its parameters. The caller then emits the
// body, and finish closes it, switches both states back and emits the call. With an empty state
// layout the worker stays unset, and finish merely restores the thread state.
ParallelWorkerStateLoop::ParallelWorkerStateLoop(PipelineContext& context, ir::IRValue queryState, const char* taskName)
   : context(context), savedState(context.getThreadState()), queryState(queryState), taskName(taskName) {
   const uint32_t stateSize = context.getThreadStateLayout().getSize();
   if (stateSize == 0) return;
   CompilationContext& compilation = context.getCompilationContext();
   CodeGen& codegen = compilation.getCodeGen();
   values::RawValue workerQueryStateValue, threadState;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState", &workerQueryStateValue}, {pointer, "threadState", &threadState}};
   worker.emplace(codegen, "parallelLoopWorker", ir::Type(), parameters);
   workerQueryState.emplace(compilation, workerQueryStateValue.value);
   context.setThreadState(threadState.value);
   // A slot whose thread never ran a worker of the pipeline holds nothing: its "initialised" byte follows its state.
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The offset becomes a constant in the emitted code, so the layout must have its final size by
   // now. For a state of 24 bytes the flag is byte 24, and a zero there leads straight to the
   // return block.
   const ir::IRValue flagOffset = ir.constInt64(stateSize);
   const ir::IRValue flag = ir.load(ir::Type(ir::Type::Int8), ir.gep(ir::Type(ir::Type::Int8), threadState.value, {&flagOffset, 1}), {}, "allocated");
   const ir::BlockId allocated = ir.createBlock("allocated", ir.currentFunction());
   codegen.condBr(values::UInt8(values::RawValue{&codegen, flag}).isZero(), worker->getReturnBlock(0).getId(), allocated);
   codegen.setInsertBlock(allocated);
}

// Covers a scope that is left without finish; after finish it stores the same saved value again.
ParallelWorkerStateLoop::~ParallelWorkerStateLoop() { context.setThreadState(savedState); }

void ParallelWorkerStateLoop::finish() {
   context.setThreadState(savedState);
   if (!worker) return;
   CompilationContext& compilation = context.getCompilationContext();
   CodeGen& codegen = compilation.getCodeGen();
   if (!codegen.isBlockTerminated()) codegen.retVoid();
   // This must come before the call below, which is emitted into the caller's function, where the
   // worker's parameters do not exist.
   workerQueryState.reset();
   const ir::IRFunction function = worker->finish();
   worker.reset();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   proxy::QueryRuntime::CexecutePerContext::call(raw(compilation.getTarget().getQueryResources(compilation)), raw(queryState),
                                                 raw(context.getThreadStateContainer()), raw(ir.constPtr(taskName)), raw(ir.functionRef(function)));
}

}
