// The operator translator base: registration in its pipeline and the values every translator reaches.
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"

namespace norda::codegen {

OperatorTranslator::OperatorTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                       const algebra::IUSet& requiredIUs)
   : op(op), context(context), pipeline(pipeline), requiredIUs(requiredIUs) {
   pipeline.addTranslator(*this);
}

OperatorTranslator::~OperatorTranslator() = default;

CodeGen& OperatorTranslator::getCodeGen() const { return context.getCodeGen(); }

ir::IRValue OperatorTranslator::getQueryStatePointer() const { return context.getQueryStatePointer(); }

ir::IRValue OperatorTranslator::getQueryResources() const { return context.getTarget().getQueryResources(context); }

ir::IRValue OperatorTranslator::getTransaction() const { return context.getTarget().getTransaction(context); }

}
