// The base of the translators of a plan root: it creates the translator of the plan below the root, which
// feeds the root's pipeline, and evaluates the root's result columns for each tuple.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <vector>

namespace norda::algebra {
class ExecutionTarget;
}

namespace norda::codegen {

class ExecutionTargetTranslator : public OperatorTranslator {
   public:
   // op is the plan root (an algebra::ExecutionTarget); its input's translator is created in the same pipeline
   // with the IUs the result columns read added to requiredIUs.
   ExecutionTargetTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   const algebra::ExecutionTarget& getPlanRoot() const;
   // The values of the result columns in the current tuple, in column order.
   std::vector<SqlValue> evaluateOutputs(ConsumerContext& context) const;
};

}
