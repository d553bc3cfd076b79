// The optimization barrier at code generation: the input's tuples handed on as they come.
#include "cts/codegen/operator/OptimizationBarrierTranslator.hpp"

#include "cts/algebra/PassThroughOperators.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<OptimizationBarrierTranslator>(algebra::OperatorKind::OptimizationBarrier);

}

OptimizationBarrierTranslator::OptimizationBarrierTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                             const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   // The barrier adds no IUs of its own, so the input is asked for exactly what the operators
   // above read. No pipeline is created, and the input's tuples reach consume() within the same
   // one.
   context.createOperatorTranslator(*static_cast<const algebra::OptimizationBarrier&>(op).getInput(), pipeline, requiredIUs);
}

void OptimizationBarrierTranslator::consume(ConsumerContext& consumerContext) {
   // The tuple goes on in a derived context, and leaving the operator through it hands the tuple
   // to the consumer above.
   ConsumerContext output = ConsumerContext::derive(consumerContext, false);
   output.leaveOperator();
}

}
