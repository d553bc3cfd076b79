// The compilation context: pipelines, translators and the query-state pointer of the function being generated.
#include "cts/codegen/querycompilation/CompilationContext.hpp"

#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/DeferredError.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

// Owns the pipelines, translators and deferred errors of one compilation and hands out references
// to them. Operator translators build those of their inputs while being constructed, so creation
// is recursive and a translator's slot is reserved before it exists; expression translators are
// created on first request and found again by address. The objects sit behind unique_ptr, so
// references stay valid while the containers grow.
CompilationContext::CompilationContext(ExecutionTarget& target) : target(target) {
   // Each generated function finds the query's resources through its own query-state pointer.
   codegen.setStringAllocatorSource([this] { return proxy::emitStringAllocatorAddress(codegen, this->target.getQueryResources(*this)); });
}

// Translators refer to pipelines, so they go first.
CompilationContext::~CompilationContext() {
   // Clearing here destroys the translators while every other member is alive; members declared
   // after them, such as the analysis context, would otherwise go first.
   translators.clear();
   // Holds plain pointers into the map below, so it is emptied before the map destroys their
   // targets.
   expressionTranslatorOrder.clear();
   expressionTranslators.clear();
}

Pipeline& CompilationContext::createPipeline(uint8_t parallelismMode, bool detached) {
   // The size is read before the insertion, so the first pipeline gets id 0 and the third id 2,
   // and an id is also the pipeline's index.
   pipelines.push_back(std::make_unique<Pipeline>(*this, static_cast<uint32_t>(pipelines.size()), parallelismMode, detached));
   return *pipelines.back();
}

OperatorTranslator& CompilationContext::createOperatorTranslator(const algebra::Operator& op, Pipeline& pipeline,
                                                                 const algebra::IUSet& requiredIUs) {
   return addOperatorTranslator([&] { return TranslationMapping::createTranslator(op, *this, pipeline, requiredIUs); });
}

MaterializingOperatorTranslator& CompilationContext::createSharedOperatorTranslator(const algebra::Operator& op, Pipeline& pipeline,
                                                                                 int32_t consumerCount, Pipeline* feedingPipeline) {
   // An index and not a reference, because translators created for the inputs may reallocate the
   // vector. If this one takes slot 0, its first input takes slot 1.
   size_t slot = translators.size();
   translators.emplace_back();
   std::unique_ptr<MaterializingOperatorTranslator> translator =
      TranslationMapping::createSharedTranslator(op, *this, pipeline, consumerCount, feedingPipeline);
   // Taken before the move, which leaves only a base-class pointer in the list; the object itself
   // stays where it is.
   MaterializingOperatorTranslator& result = *translator;
   translators[slot] = std::move(translator);
   return result;
}

MaterializingOperatorTranslator* CompilationContext::findMaterializingTranslator(const algebra::Operator& op) const {
   // Null both for an operator without a translator and for one whose translator is of another
   // kind.
   return dynamic_cast<MaterializingOperatorTranslator*>(lookupTranslator(op));
}

OperatorTranslator* CompilationContext::lookupTranslator(const algebra::Operator& op) const {
   auto found = translatorsByOperator.find(&op);
   return found != translatorsByOperator.end() ? found->second : nullptr;
}

ExpressionTranslator& CompilationContext::getExpressionTranslator(const algebra::Expression& expression) {
   // The key is the address, so two equal expressions that are separate objects get separate
   // translators.
   auto found = expressionTranslators.find(&expression);
   if (found != expressionTranslators.end()) return *found->second;
   // The children's translators are created inside, so the map may change before the insertion.
   std::unique_ptr<ExpressionTranslator> translator = TranslationMapping::createExpressionTranslator(expression, *this);
   // The children were appended during the creation above, so here they precede their parent, the
   // reverse of the operator translators' order.
   expressionTranslatorOrder.push_back(translator.get());
   return *expressionTranslators.emplace(&expression, std::move(translator)).first->second;
}

ExpressionTranslator* CompilationContext::findExpressionTranslator(const algebra::Expression& expression) const {
   auto found = expressionTranslators.find(&expression);
   return found == expressionTranslators.end() ? nullptr : found->second.get();
}

const DeferredError& CompilationContext::deferError(const RuntimeException& error) {
   // Each error has its own allocation, so the returned reference survives later additions and
   // lasts as long as this context.
   deferredErrors.push_back(std::make_unique<DeferredError>(error));
   return *deferredErrors.back();
}

ir::IRValue CompilationContext::getQueryStatePointer() const {
   // The pointer is None until a QueryStateScope sets it, and again once the outermost scope has
   // ended.
   if (queryStatePointer == ir::IRValue::None) RuntimeException::throwAssertionFailed("the query state was used outside a query function");
   return queryStatePointer;
}

}
