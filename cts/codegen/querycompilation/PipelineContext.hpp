// What the code of one generated pipeline works with: the pipeline, whether it runs in parallel, and the
// current worker's state with the container that holds the states of all workers.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>

namespace norda::codegen {

class CompilationContext;
class Pipeline;

class PipelineContext {
   public:
   PipelineContext(CompilationContext& context, Pipeline& pipeline) noexcept : context(context), currentPipeline(pipeline) {}
   PipelineContext(const PipelineContext&) = delete;
   PipelineContext& operator=(const PipelineContext&) = delete;

   CompilationContext& getCompilationContext() const { return context; }
   Pipeline& getCurrentPipeline() const { return currentPipeline; }
   bool isParallel() const;

   // The members of the pipeline's per-worker state, declared by the translators' declareThreadState.
   QueryStateLayout& getThreadStateLayout() const;
   // The current worker's state in the function being generated; None outside a worker.
   ir::IRValue getThreadState() const { return threadState; }
   void setThreadState(ir::IRValue state) { threadState = state; }
   // Emits the address of a member of the current worker's state.
   ir::IRValue getStateFieldPtr(QueryStateLayout::MemberId member) const;
   // Emits a load of the pipeline's thread-state container from the query state (null while none exists).
   ir::IRValue getThreadStateContainer() const;

   private:
   CompilationContext& context;
   Pipeline& currentPipeline;
   ir::IRValue threadState = ir::IRValue::None;
};

}
