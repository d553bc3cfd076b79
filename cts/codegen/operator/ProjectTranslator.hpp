// The translator of a projection: the tuples of its input pass on unchanged, since which IUs its consumers
// require is what makes the projection. An optimization barrier, which only the optimizer sees, is translated alike.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

class ProjectTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline with the same required IUs.
   ProjectTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void consume(ConsumerContext& context) override;
};

}
