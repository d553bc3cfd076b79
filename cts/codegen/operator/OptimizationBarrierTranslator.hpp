// The translator of the optimization barrier: a pass-through in its input's pipeline, without code or state.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

class OptimizationBarrierTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline with the same required IUs.
   OptimizationBarrierTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // The tuple passes unchanged.
   void consume(ConsumerContext& context) override;
};

}
