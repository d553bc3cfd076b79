// The code of projections and optimization barriers: none of their own; the tuple passes on.
#include "cts/codegen/operator/ProjectTranslator.hpp"

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<ProjectTranslator>(algebra::OperatorKind::Project);
const bool barrierRegistered = TranslationMapping::registerClass<ProjectTranslator>(algebra::OperatorKind::OptimizationBarrier);

}

ProjectTranslator::ProjectTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                     const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   // The cast goes to the common base of unary operators because this constructor serves both
   // kinds registered above. The required IUs are handed down unchanged, so the input already
   // leaves out the columns that nobody reads.
   context.createOperatorTranslator(*static_cast<const algebra::UnaryOperator&>(op).getInput(), pipeline, requiredIUs);
}

// The incoming context itself is passed on without deriving a new one, since no IU is added or
// replaced here.
void ProjectTranslator::consume(ConsumerContext& consumerContext) { consumerContext.leaveOperator(); }

}
