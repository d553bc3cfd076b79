// The translator of a selection: it lives in its input's pipeline and passes on the tuples for which its
// condition is true; false and NULL drop the tuple.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

class SelectTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline and needs the IUs the condition reads besides requiredIUs.
   SelectTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // A constant condition emits no test: true passes every tuple on, false and NULL none.
   void consume(ConsumerContext& context) override;
};

}
