// The code of quantified comparisons: one comparison per element, combined by the boolean type's AND or OR.
#include "cts/codegen/querycompilation/QuantifiedExpressionTranslator.hpp"

#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/BuiltinFunctionNumbers.hpp"

#include <vector>

namespace norda::codegen {

namespace {

const algebra::QuantifiedExpression& quantifiedOf(const algebra::Expression& expression) {
   return static_cast<const algebra::QuantifiedExpression&>(expression);
}

// The comparison of the value with an element that the mode names, without its quantifier.
TypeLogic::ComparisonMode comparisonOf(algebra::QuantifiedExpression::Mode mode) {
   using Mode = TypeLogic::ComparisonMode;
   constexpr Mode modes[] = {Mode::Equal, Mode::NotEqual, Mode::Less, Mode::LessOrEqual, Mode::Greater, Mode::GreaterOrEqual};
   return modes[static_cast<uint8_t>(mode) % 6];
}

}

QuantifiedExpressionTranslator::QuantifiedExpressionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::QuantifiedExpression& node = quantifiedOf(expression);
   prepareChild(node.getValue());
   for (const auto& element : node.getSet()) prepareChild(*element);
}

SqlValue QuantifiedExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::QuantifiedExpression& node = quantifiedOf(expression);
   CodeGen& codegen = consumer.getCodeGen();
   SqlValue value = evaluateChild(consumer, node.getValue());
   std::vector<TypeLogic::Value> comparisons;
   // The neutral start of the combination, so that an empty list gives it.
   comparisons.push_back({codegen.getIRBuilder().constInt1(node.isAll()), ir::IRValue::None, Type(TypeTag::Bool, false)});
   for (const auto& element : node.getSet())
      comparisons.push_back(emitValueComparison(codegen, node, comparisonOf(node.getMode()), value, evaluateComparedChild(consumer, *element, node.getValue().getType()), node.getCollation()).toLogic());
   const TypeLogic::NaryFunctionLogic* combination = TypeLogic::findNaryFunction(node.isAll() ? functionnumbers::And : functionnumbers::Or);
   if (!combination) refuseExpression(node);
   return conformValue(codegen, node, SqlValue::fromLogic(codegen, combination->emitNary(codegen, comparisons)));
}

}
