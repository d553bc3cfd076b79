// The translator of UNION ALL, which stores nothing: every input runs in a pipeline of its own whose last step hands
// each tuple to the union's own pipeline, which is nested into all of them. That pipeline's per-tuple code is the
// generated function "unionAllConsumer", called by every input with a copy of the tuple on its stack; its start code
// runs at the start of the first input pipeline and its end code at the end of the last.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <vector>

namespace norda::algebra {
class SetOperation;
}

namespace norda::codegen {

class LimitTranslator;

class UnionAllTranslator final : public OperatorTranslator {
   public:
   // The inputs may run in parallel when the own pipeline may; the own pipeline runs serially when none of
   // them does, and in parallel when one does and it was free to.
   UnionAllTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& ownPipeline, const algebra::IUSet& requiredIUs);

   // "unionAllConsumer"(queryState, threadState, tuple) -> whether the input goes on.
   void declareFunctions() override;
   // At the end of an input pipeline: the tuple of the output columns is handed to the consumer function; the
   // input's worker ends when the consumers want no more tuples.
   void consume(ConsumerContext& context) override;
   // The own pipeline starts with the first input pipeline (and its consumer function is generated then) and
   // ends with the last; each later input hands a limit in the own pipeline its worker states as it starts.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;
   // The first input pipeline runs first, the last one last. Below a limit in the own pipeline, each input
   // after the first, with the pipelines it alone reads, runs after the input before and launches no worker
   // once the limit is used up.
   void declarePipelineDependencies() override;

   private:
   const algebra::SetOperation& unionAll() const;
   // The input whose pipeline is being generated.
   uint32_t currentInput() const;
   void defineConsumer(PipelineContext& ownContext);

   std::vector<Pipeline*> inputPipelines;
   // Per input, the pipelines created for it (its input pipeline first).
   std::vector<std::vector<Pipeline*>> inputBranches;
   // The limit in the own pipeline towards the sink; null for none.
   const LimitTranslator* limit = nullptr;
   // One column per output column, in output order: the tuple handed over.
   KeyValueLayout tupleLayout;
   FunctionDeclaration consumerFunction;
};

}
