// The code of the conditional expressions: a block per branch, the chosen result merged where they meet.
#include "cts/codegen/querycompilation/CaseExpressionTranslators.hpp"

#include "cts/algebra/CaseBranches.hpp"
#include "cts/algebra/CaseContainsAny.hpp"
#include "cts/algebra/CaseExpression.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/ContainsAutomaton.hpp"
#include "cts/codegen/StringRuntimeProxy.hpp"
#include "cts/codegen/TruthValues.hpp"
#include "cts/codegen/TruthTest.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"

#include <optional>
#include <vector>

namespace norda::codegen {

namespace {

using Incoming = SqlValue::Incoming;

// The branches of one conditional expression: each result converted to the expression's type and handed to
// the join block, whose merged value is the expression's.
class Branches {
   public:
   Branches(CodeGen& codegen, const algebra::Expression& expression)
      : codegen(codegen), builder(codegen.getIRBuilder()), expression(expression),
        end(builder.createBlock("caseEnd", builder.currentFunction())) {}

   // Continues at a new block where the condition is true and returns the block that follows where it is not.
   ir::BlockId branchOn(ir::IRValue condition) {
      ir::BlockId taken = builder.createBlock("caseThen", builder.currentFunction());
      ir::BlockId next = builder.createBlock("caseNext", builder.currentFunction());
      builder.condBr(condition, taken, next);
      codegen.setInsertBlock(taken);
      return next;
   }
   // Ends the current block with the result.
   void finish(const SqlValue& result) {
      SqlValue conformed = conformValue(codegen, expression, result);
      incoming.emplace_back(codegen.getCurrentBlock(), conformed);
      builder.br(end);
   }
   void finishWithNull() {
      SqlValue null;
      null.type = expression.getType().withNullable(true);
      null.data = SqlValue::makeUndefined(codegen, null.type);
      null.nullIndicator = {&codegen, builder.constInt1(true)};
      finish(null);
   }
   SqlValue merge() {
      codegen.setInsertBlock(end);
      return conformValue(codegen, expression, SqlValue::merge(codegen, incoming, values::RawValue{}, "case"));
   }

   private:
   CodeGen& codegen;
   ir::IRCodegen& builder;
   const algebra::Expression& expression;
   ir::BlockId end;
   std::vector<Incoming> incoming;
};

}

SqlValue CaseExpressionTranslator::evaluateConditionally(ConsumerContext& consumer, const algebra::Expression& child) const {
   ConsumerContext scope = ConsumerContext::derive(consumer, true);
   return evaluateChild(scope, child);
}

CaseExpressionTranslator::SearchedCase::SearchedCase(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   const auto& node = static_cast<const algebra::CaseExpression::SearchedCase&>(expression);
   for (const auto& branch : node.getCases()) {
      prepareChild(*branch.condition);
      prepareChild(*branch.result);
   }
   if (node.getElseResult()) prepareChild(*node.getElseResult());
}

SqlValue CaseExpressionTranslator::SearchedCase::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::CaseExpression::SearchedCase&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   Branches branches(codegen, expression);
   bool first = true;
   for (const auto& branch : node.getCases()) {
      SqlValue condition;
      {
         ConsumerContext scope = ConsumerContext::derive(consumer, !first);
         condition = evaluateChild(scope, *branch.condition);
      }
      first = false;
      ir::BlockId next = branches.branchOn(emitIsTrue(codegen, condition));
      branches.finish(evaluateConditionally(consumer, *branch.result));
      codegen.setInsertBlock(next);
   }
   if (node.getElseResult())
      branches.finish(evaluateConditionally(consumer, *node.getElseResult()));
   else
      branches.finishWithNull();
   return branches.merge();
}

CaseExpressionTranslator::CaseContainsAny::CaseContainsAny(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   const auto& node = static_cast<const algebra::CaseExpression::CaseContainsAny&>(expression);
   prepareChild(node.getValue());
   ContainsTerms groups;
   const auto& cases = node.getCases();
   for (uint32_t k = 0; k < cases.size(); ++k) {
      for (const auto& group : cases[k].terms) {
         groups.push_back(group);
         caseOfGroup.push_back(k);
      }
      prepareChild(*cases[k].result);
   }
   if (node.getElseResult()) prepareChild(*node.getElseResult());
   buildContainsAutomaton(automaton, groups, node.getCollation(), false);
}

SqlValue CaseExpressionTranslator::CaseContainsAny::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::CaseExpression::CaseContainsAny&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   Branches branches(codegen, expression);
   const auto& cases = node.getCases();
   ir::BlockId otherwise = builder.createBlock("caseContainsAnyElse", builder.currentFunction());
   // Only cases with a group can be chosen; the others get no block.
   std::vector<std::optional<ir::BlockId>> blocks(cases.size());
   for (uint32_t k : caseOfGroup)
      if (!blocks[k]) blocks[k] = builder.createBlock("caseContainsAnyCase", builder.currentFunction());
   SqlValue value = evaluateChild(consumer, node.getValue());
   if (value.nullIndicator.value != ir::IRValue::None) {
      ir::BlockId present = builder.createBlock("caseContainsAnyScan", builder.currentFunction());
      builder.condBr(value.nullIndicator.value, otherwise, present);
      codegen.setInsertBlock(present);
   }
   ir::IRValue words =
      builder.addGlobalData(ir::Type::Int32, automaton.data(), automaton.size() * sizeof(uint32_t), alignof(uint32_t), "automaton");
   ir::IRValue first = proxy::StringRuntime::CcaseContainsAny::call(codegen.emitStringAllocator(), value.data, values::RawValue{&codegen, words},
                                                                    values::RawValue{&codegen, builder.constPtr(node.getCollation())})
                          .value;
   std::vector<std::pair<ir::IRValue, ir::BlockId>> targets;
   for (uint32_t g = 0; g < caseOfGroup.size(); ++g) targets.emplace_back(builder.constInt32(static_cast<int32_t>(g)), *blocks[caseOfGroup[g]]);
   builder.switchOn(first, otherwise, targets);
   for (uint32_t k = 0; k < cases.size(); ++k) {
      if (!blocks[k]) continue;
      codegen.setInsertBlock(*blocks[k]);
      branches.finish(evaluateConditionally(consumer, *cases[k].result));
   }
   codegen.setInsertBlock(otherwise);
   if (node.getElseResult())
      branches.finish(evaluateConditionally(consumer, *node.getElseResult()));
   else
      branches.finishWithNull();
   return branches.merge();
}

CaseExpressionTranslator::SimpleCase::SimpleCase(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   const auto& node = static_cast<const algebra::CaseExpression::SimpleCase&>(expression);
   if (node.getCollation()) refuseExpression(node);
   prepareChild(node.getValue());
   for (const auto& branch : node.getCases()) {
      for (const auto& value : branch.values) prepareChild(*value);
      prepareChild(*branch.result);
   }
   if (node.getElseResult()) prepareChild(*node.getElseResult());
}

SqlValue CaseExpressionTranslator::SimpleCase::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::CaseExpression::SimpleCase&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   SqlValue operand = evaluateChild(consumer, node.getValue());
   Branches branches(codegen, expression);
   for (const auto& branch : node.getCases()) {
      for (const auto& value : branch.values) {
         SqlValue equal;
         {
            ConsumerContext scope = ConsumerContext::derive(consumer, true);
            SqlValue candidate = evaluateChild(scope, *value);
            equal = emitValueComparison(codegen, node, TypeLogic::ComparisonMode::Equal, operand, candidate);
         }
         ir::BlockId next = branches.branchOn(emitIsTrue(codegen, equal));
         branches.finish(evaluateConditionally(consumer, *branch.result));
         codegen.setInsertBlock(next);
      }
   }
   if (node.getElseResult())
      branches.finish(evaluateConditionally(consumer, *node.getElseResult()));
   else
      branches.finishWithNull();
   return branches.merge();
}

CaseExpressionTranslator::Coalesce::Coalesce(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   const auto& node = static_cast<const algebra::CaseExpression::Coalesce&>(expression);
   if (node.getArguments().empty()) refuseExpression(node);
   for (const auto& argument : node.getArguments()) prepareChild(*argument);
}

SqlValue CaseExpressionTranslator::Coalesce::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::CaseExpression::Coalesce&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   Branches branches(codegen, expression);
   const auto& arguments = node.getArguments();
   for (size_t i = 0; i < arguments.size(); ++i) {
      SqlValue argument;
      {
         ConsumerContext scope = ConsumerContext::derive(consumer, i > 0);
         argument = evaluateChild(scope, *arguments[i]);
      }
      // The last argument, or one that is never NULL, ends the search.
      if (i + 1 == arguments.size() || argument.nullIndicator.value == ir::IRValue::None) {
         branches.finish(argument);
         break;
      }
      ir::BlockId next = branches.branchOn(truth::notOf(builder, argument.nullIndicator.value));
      SqlValue present = argument;
      present.nullIndicator = {&codegen, builder.constInt1(false)};
      branches.finish(present);
      codegen.setInsertBlock(next);
   }
   return branches.merge();
}

CaseExpressionTranslator::NullIf::NullIf(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   const auto& node = static_cast<const algebra::CaseExpression::NullIf&>(expression);
   if (node.getCollation()) refuseExpression(node);
   prepareChild(node.getValue());
   prepareChild(node.getValueForComparison());
}

SqlValue CaseExpressionTranslator::NullIf::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::CaseExpression::NullIf&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   SqlValue value = evaluateChild(consumer, node.getValue());
   SqlValue other = evaluateChild(consumer, node.getValueForComparison());
   SqlValue equal = emitValueComparison(codegen, node, TypeLogic::ComparisonMode::Equal, value, other);
   SqlValue result = value;
   result.nullIndicator = {&codegen, truth::orOf(builder, value.nullIndicator.value, emitIsTrue(codegen, equal))};
   result.type = value.type.withNullable(true);
   return conformValue(codegen, expression, result);
}

}
