// The plan root's translator base: the translator of its input and the values of its result columns.
#include "cts/codegen/querycompilation/ExecutionTargetTranslator.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

namespace {

const algebra::ExecutionTarget& asPlanRoot(const algebra::Operator& op) {
   if (op.getKind() != algebra::OperatorKind::ExecutionTarget) RuntimeException::throwAssertionFailed("a plan root is an execution target");
   return static_cast<const algebra::ExecutionTarget&>(op);
}

}

ExecutionTargetTranslator::ExecutionTargetTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                     const algebra::IUSet& requiredIUs)
   : OperatorTranslator(asPlanRoot(op), context, pipeline, requiredIUs) {
   const algebra::ExecutionTarget& root = getPlanRoot();
   algebra::IUSet required = requiredIUs;
   for (const auto& output : root.getOutputs()) output->collectInputs(required);
   if (!root.getInput()) RuntimeException::throwAssertionFailed("a plan root without input was compiled");
   context.createOperatorTranslator(*root.getInput(), pipeline, required);
}

const algebra::ExecutionTarget& ExecutionTargetTranslator::getPlanRoot() const { return static_cast<const algebra::ExecutionTarget&>(op); }

std::vector<SqlValue> ExecutionTargetTranslator::evaluateOutputs(ConsumerContext& consumerContext) const {
   std::vector<SqlValue> values;
   values.reserve(getPlanRoot().getOutputs().size());
   for (const auto& output : getPlanRoot().getOutputs()) values.push_back(evaluateExpression(context, consumerContext, *output));
   return values;
}

}
