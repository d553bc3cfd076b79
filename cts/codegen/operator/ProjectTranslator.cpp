// The code of projections: none of their own; the tuple passes on.
#include "cts/codegen/operator/ProjectTranslator.hpp"

#include "cts/algebra/DebugPrint.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<ProjectTranslator>(algebra::OperatorKind::Project);

}

ProjectTranslator::ProjectTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                     const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   context.createOperatorTranslator(*static_cast<const algebra::Project&>(op).getInput(), pipeline, requiredIUs);
}

void ProjectTranslator::consume(ConsumerContext& consumerContext) { consumerContext.leaveOperator(); }

}
