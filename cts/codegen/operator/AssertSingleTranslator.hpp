// The translator of the check above a scalar subquery's input: the first tuple of a run of its pipeline passes
// unchanged, a second one raises 21000 "scalar subquery produced more than one tuple".
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

class AssertSingleTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline with the same required IUs.
   AssertSingleTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // A parallel pipeline's workers swap the flag atomically, so that exactly one tuple passes.
   void consume(ConsumerContext& context) override;
   // Each run of the pipeline admits one tuple again.
   void beginPipeline(PipelineContext& context) override;

   private:
   // 0 while no tuple has passed in the current run, 1 afterwards.
   QueryStateLayout::MemberId seen;
};

}
