// The next step of a recursive query.
#include "cts/codegen/querycompilation/IterationSource.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Iteration.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

void translateIterationInputs(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& seedPipeline, Pipeline& stepPipeline,
                              std::vector<const algebra::IU*>& stored, std::optional<CompactStorage>& storage) {
   std::vector<Type> types;
   for (const auto& iu : iteration.getResultIUs()) {
      stored.push_back(iu.get());
      types.push_back(iu->getType());
   }
   storage.emplace(types);
   algebra::IUSet seedNeeded, stepNeeded;
   for (const auto& value : iteration.getLeftValues()) value->collectInputs(seedNeeded);
   for (const auto& value : iteration.getRightValues()) value->collectInputs(stepNeeded);
   context.createOperatorTranslator(*iteration.getSeed(), seedPipeline, seedNeeded);
   context.createOperatorTranslator(*iteration.getStep(), stepPipeline, stepNeeded);
   for (const auto& value : iteration.getLeftValues()) context.getExpressionTranslator(*value);
   for (const auto& value : iteration.getRightValues()) context.getExpressionTranslator(*value);
}

std::vector<SqlValue> evaluateIterationRow(CompilationContext& context, ConsumerContext& consumerContext, const algebra::Iteration& iteration,
                                           bool seed, const std::vector<const algebra::IU*>& stored) {
   const auto& expressions = seed ? iteration.getLeftValues() : iteration.getRightValues();
   std::vector<SqlValue> values;
   for (size_t i = 0; i < expressions.size(); ++i) {
      values.push_back(evaluateExpression(context, consumerContext, *expressions[i]));
      values.back().type = stored[i]->getType();
   }
   return values;
}

void emitNextStep(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& stepPipeline) {
   RerunSet rerun;
   rerun.addPipeline(stepPipeline);
   OperatorTranslator* step = context.lookupTranslator(*iteration.getStep());
   if (!step) RuntimeException::throwAssertionFailed("the recursive input of an iteration has no translator");
   step->forceRerun(rerun);
   step->collectPipelinesForRerun(rerun, iteration);
   rerun.apply(context.getQueryStatePointer());
}

}
