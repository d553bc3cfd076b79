// The code of quantified comparisons: one comparison per element, combined by the boolean type's AND or OR; a value
// list branches past the elements that can raise once the comparisons before them decide; a long IN or NOT IN
// list of constants is searched instead.
#include "cts/codegen/querycompilation/QuantifiedExpressionTranslator.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/rewrite/SearchableConstants.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/ConstantSetSearch.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <deque>
#include <optional>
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

// The search of the value among the searchable elements: IN is TRUE when one equals it, NOT IN is FALSE; without
// an equal element the answer is NULL when the value or an element is NULL. Nothing where the elements do not
// qualify for a search.
std::optional<SqlValue> emitSearch(CodeGen& codegen, const algebra::QuantifiedExpression& node, const SqlValue& value) {
   if (!algebra::isSearchableQuantified(node)) return std::nullopt;
   bool nullElement = false;
   // The values of literal constants are read where they lie; those of other constant elements are computed.
   std::deque<norda::SqlValue> computed;
   std::vector<const norda::SqlValue*> constants;
   constants.reserve(node.getSet().size());
   for (const auto& element : node.getSet()) {
      const norda::SqlValue* constant = nullptr;
      if (element->getKind() == algebra::ExpressionKind::Const) {
         constant = &static_cast<const algebra::Const&>(*element).getValue();
      } else {
         computed.push_back(element->evaluate());
         constant = &computed.back();
      }
      if (constant->isNull())
         nullElement = true;
      else
         constants.push_back(constant);
   }
   std::optional<std::vector<const norda::SqlValue*>> sorted = algebra::sortConstantsForSearch(value.type, std::move(constants));
   if (!sorted) return std::nullopt;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue found = emitConstantSetSearch(codegen, node, value, *sorted);
   SqlValue result;
   result.data = {&codegen, node.isAll() ? values::UInt1(&codegen, found).notOrTrue(codegen).value : found};
   ir::IRValue unknown = nullElement ? builder.constInt1(true) : value.nullIndicator.value;
   if (unknown != ir::IRValue::None) result.nullIndicator = {&codegen, builder.bitAnd(unknown, values::UInt1(&codegen, found).notOrTrue(codegen).value)};
   result.type = Type(TypeTag::Bool, unknown != ir::IRValue::None);
   return result;
}

}

QuantifiedExpressionTranslator::QuantifiedExpressionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::QuantifiedExpression& node = quantifiedOf(expression);
   prepareChild(node.getValue());
   // A searched list reads its constants' values, not their code; should the search not take them after all, their
   // translators are made as they are evaluated.
   if (algebra::isSearchableQuantified(node)) return;
   for (const auto& element : node.getSet()) prepareChild(*element);
}

SqlValue QuantifiedExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::QuantifiedExpression& node = quantifiedOf(expression);
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const TypeLogic::NaryFunctionLogic* combination = TypeLogic::findNaryFunction(node.isAll() ? functionnumbers::And : functionnumbers::Or);
   if (!combination) refuseExpression(node);
   SqlValue value = evaluateChild(consumer, node.getValue());
   if (std::optional<SqlValue> searched = emitSearch(codegen, node, value)) return conformValue(codegen, node, *searched);
   // The truth value of a comparison that decides the answer on its own.
   const bool decisive = !node.isAll();
   // A value list stops before an element that can raise once the comparisons before it decide, as a chain of
   // OR (AND) would (so do the rows of a VALUES list); an array is computed whole.
   const bool stops = node.getForm() != algebra::QuantifiedExpression::Form::Array;
   ir::BlockId end = ir::BlockId();
   std::vector<SqlValue::Incoming> incoming;
   bool branched = false;
   std::vector<TypeLogic::Value> comparisons;
   // The neutral start of the combination, so that an empty list gives it.
   comparisons.push_back({builder.constInt1(node.isAll()), ir::IRValue::None, Type(TypeTag::Bool, false)});
   for (const auto& element : node.getSet()) {
      if (stops && element->canThrow() && comparisons.size() > 1) {
         TypeLogic::Value soFar = combination->emitNary(codegen, comparisons);
         ir::IRValue truth = decisive ? soFar.value : values::UInt1(&codegen, soFar.value).notOrTrue(codegen).value;
         ir::IRValue decides = soFar.null == ir::IRValue::None ? truth : builder.bitAnd(truth, values::UInt1(&codegen, soFar.null).notOrTrue(codegen).value);
         if (!branched) end = values::BasicBlock(codegen, decisive ? "inEnd" : "notInEnd").getId();
         SqlValue decided;
         decided.type = Type(TypeTag::Bool, false);
         decided.data = {&codegen, builder.constInt1(decisive)};
         incoming.emplace_back(codegen.getCurrentBlock(), decided);
         ir::BlockId next = values::BasicBlock(codegen, decisive ? "inNext" : "notInNext").getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, decides}), end, next);
         codegen.setInsertBlock(next);
         comparisons = {soFar};
         branched = true;
      }
      // Elements after a branch run only on some paths.
      ConsumerContext scope = ConsumerContext::derive(consumer, branched);
      comparisons.push_back(emitValueComparison(codegen, node, comparisonOf(node.getMode()), value, evaluateComparedChild(scope, *element, node.getValue().getType()), node.getCollation()).toLogic());
   }
   SqlValue result = SqlValue::fromLogic(codegen, combination->emitNary(codegen, comparisons));
   if (branched) {
      incoming.emplace_back(codegen.getCurrentBlock(), result);
      codegen.br(end);
      codegen.setInsertBlock(end);
      result = SqlValue::merge(codegen, incoming, values::RawValue{}, decisive ? "in" : "notIn");
   }
   return conformValue(codegen, node, result);
}

}
