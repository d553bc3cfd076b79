// The pipeline context: the current worker's state and the container of all states.
#include "cts/codegen/querycompilation/PipelineContext.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

// Answers from the current pipeline what its translators ask while generating code, and emits the
// two ways to worker state: a member's address from the state pointer set for the function being
// generated, and the container from a load out of the query state.
bool PipelineContext::isParallel() const { return currentPipeline.isParallel(); }

QueryStateLayout& PipelineContext::getThreadStateLayout() const { return currentPipeline.getThreadStateLayout(); }

ir::IRValue PipelineContext::getStateFieldPtr(QueryStateLayout::MemberId member) const {
   if (threadState == ir::IRValue::None) RuntimeException::throwAssertionFailed("a worker-state member was addressed outside a worker");
   return getThreadStateLayout().emitMemberPointer(values::RawValue{&context.getCodeGen(), threadState}, member).value;
}

ir::IRValue PipelineContext::getThreadStateContainer() const {
   // Each call emits a new load, so the value belongs to the function being generated.
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, currentPipeline.getThreadStateContainerMember()).value;
}

}
