// The operator translator base: registration in its pipeline, the values every translator reaches, and the
// query-state entry of a stateful translator.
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

StatefulOperatorTranslator::StatefulOperatorTranslator(const ir::Type& stateType, std::string name, const algebra::Operator& op,
                                                       CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   if (stateType.getKind() != ir::Type::Void) registerState(stateType, std::move(name));
}

void StatefulOperatorTranslator::registerState(const ir::Type& stateType, std::string name) {
   ir::SizeAndAlignment layout = stateType.getSizeAndAlignment();
   stateEntry = context.getQueryState().declareObject(std::move(name), static_cast<uint32_t>(layout.size), uint32_t{1} << layout.alignment);
}

ir::IRValue StatefulOperatorTranslator::getState() const {
   return context.getQueryState().emitMemberPointer(context.getIRBuilder(), getQueryStatePointer(), stateEntry.value());
}

}
