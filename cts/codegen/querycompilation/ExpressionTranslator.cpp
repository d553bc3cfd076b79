// The expression translator base: the way to a child's value through the compilation context's translators.
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"

namespace norda::codegen {

ExpressionTranslator::~ExpressionTranslator() = default;

CodeGen& ExpressionTranslator::getCodeGen() const { return context.getCodeGen(); }

SqlValue ExpressionTranslator::evaluateChild(ConsumerContext& consumer, const algebra::Expression& child) const {
   return evaluateExpression(context, consumer, child);
}

void ExpressionTranslator::prepareChild(const algebra::Expression& child) const { context.getExpressionTranslator(child); }

}
