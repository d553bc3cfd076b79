// A generated function that the run time runs once for every worker state of the current pipeline, the
// states' work side by side: the code emitted between opening and closing is its body, with the slot's state
// as the context's current one, and runs only for a state that was initialised.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "ir/IRContainer.hpp"

#include <optional>

namespace norda::codegen {

class PipelineContext;

class ParallelWorkerStateLoop {
   public:
   // Opens "parallelLoopWorker"(queryState, threadState), whose code sees its query state as the compilation's.
   // Without a worker state nothing is generated: the code in between stays in the caller's function, without a
   // state, as in a WorkerStateLoop.
   ParallelWorkerStateLoop(PipelineContext& context, ir::IRValue queryState, const char* taskName);
   ParallelWorkerStateLoop(const ParallelWorkerStateLoop&) = delete;
   ParallelWorkerStateLoop& operator=(const ParallelWorkerStateLoop&) = delete;
   // Restores the context's states.
   ~ParallelWorkerStateLoop();

   // Finishes the function and, back in the caller's, runs it for every worker state under the task name.
   void finish();

   private:
   PipelineContext& context;
   const ir::IRValue savedState;
   const ir::IRValue queryState;
   const char* const taskName;
   std::optional<FunctionHelper> worker;
   std::optional<CompilationContext::QueryStateScope> workerQueryState;
};

}
