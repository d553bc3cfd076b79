// The code of the conditional expressions: a block per branch, the chosen result merged where they meet.
#include "cts/codegen/querycompilation/CaseExpressionTranslators.hpp"

#include "cts/algebra/CaseBranches.hpp"
#include "cts/algebra/CaseContainsAny.hpp"
#include "cts/algebra/CaseExpression.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/ContainsAutomaton.hpp"
#include "cts/codegen/StringRuntimeProxy.hpp"
#include "cts/codegen/TruthTest.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"

#include <optional>
#include <unordered_set>
#include <vector>

namespace norda::codegen {

Setting<bool> optimizeHoistFirstCondition(SettingOptions::Mutable, "optimize_hoist_first_condition",
                                          "Enable hoisting of the first condition of CASE expressions?", true);

namespace {

using Incoming = SqlValue::Incoming;

// The branches of one conditional expression: each result converted to the expression's type and handed to
// the join block, whose merged value is the expression's.
class Branches {
   public:
   Branches(CodeGen& codegen, const algebra::Expression& expression)
      : codegen(codegen), expression(expression),
        end(values::BasicBlock(codegen, "caseEnd").getId()) {}

   // Continues at a new block where the condition is true and returns the block that follows where it is not.
   ir::BlockId branchOn(ir::IRValue condition) {
      ir::BlockId taken = values::BasicBlock(codegen, "caseThen").getId();
      ir::BlockId next = values::BasicBlock(codegen, "caseNext").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), taken, next);
      codegen.setInsertBlock(taken);
      return next;
   }
   // Ends the current block with the result.
   void finish(const SqlValue& result) {
      SqlValue conformed = conformValue(codegen, expression, result);
      incoming.emplace_back(codegen.getCurrentBlock(), conformed);
      codegen.br(end);
   }
   void finishWithNull() {
      SqlValue null;
      null.type = expression.getType().withNullable(true);
      null.data = SqlValue::makeUndefined(codegen, null.type);
      null.nullIndicator = values::UInt1::constant(codegen, true);
      finish(null);
   }
   SqlValue merge() {
      codegen.setInsertBlock(end);
      return conformValue(codegen, expression, SqlValue::merge(codegen, incoming, values::RawValue{}, "case"));
   }

   private:
   CodeGen& codegen;
   const algebra::Expression& expression;
   ir::BlockId end;
   std::vector<Incoming> incoming;
};

// Below this many keys a run of constant WHEN values is tested value by value.
constexpr size_t jumpTableMinimumKeys = 5;

// A case of a run dispatched by a jump table: its keys (constants of the operand's representation) and its result.
struct JumpCase {
   std::vector<SqlValue> keys;
   const algebra::Expression* result;
};

// The WHEN values of a case as jump-table keys: the constants of an integer operand's own type, each emitted as
// a constant of the operand's representation, NULL ones left out (they never match). None when a value is no
// such constant or its evaluation raises (its error then comes where the plain test runs).
std::optional<std::vector<SqlValue>> jumpKeysOf(CodeGen& codegen, const SqlValue& operand, const algebra::CaseExpression::Arguments& values) {
   TypeTag tag = operand.type.getTag();
   if (tag != TypeTag::SmallInt && tag != TypeTag::Integer && tag != TypeTag::BigInt) return std::nullopt;
   const ir::IRCodegen& unit = codegen.getIRBuilder();
   std::vector<SqlValue> keys;
   for (const auto& value : values) {
      if (!value->isConstant() || value->getType().getTag() != tag) return std::nullopt;
      norda::SqlValue constant;
      try {
         constant = value->evaluate();
      } catch (const RuntimeException&) {
         return std::nullopt;
      }
      if (constant.isNull()) continue;
      SqlValue key = emitConstant(codegen, constant);
      if (!unit.isConstant(key.data.value) || unit.kindOf(key.data.value) != unit.kindOf(operand.data.value)) return std::nullopt;
      keys.push_back(key);
   }
   return keys;
}

}

SqlValue CaseExpressionTranslator::evaluateConditionally(ConsumerContext& consumer, const algebra::Expression& child) const {
   ConsumerContext scope = ConsumerContext::derive(consumer, true);
   return evaluateChild(scope, child);
}

namespace {

template <class Case>
double branchComplexity(const algebra::Expression& expression) {
   const auto& node = static_cast<const Case&>(expression);
   return static_cast<double>(node.getCases().size()) + (node.getElseResult() ? 1.0 : 0.0);
}

}

double CaseExpressionTranslator::SearchedCase::estimateComplexity() const {
   return branchComplexity<algebra::CaseExpression::SearchedCase>(expression);
}

double CaseExpressionTranslator::SimpleCase::estimateComplexity() const {
   return branchComplexity<algebra::CaseExpression::SimpleCase>(expression);
}

double CaseExpressionTranslator::CaseContainsAny::estimateComplexity() const {
   return branchComplexity<algebra::CaseExpression::CaseContainsAny>(expression);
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
         ConsumerContext scope = ConsumerContext::derive(consumer, !(first && optimizeHoistFirstCondition.get()));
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
   Branches branches(codegen, expression);
   const auto& cases = node.getCases();
   ir::BlockId otherwise = values::BasicBlock(codegen, "caseContainsAnyElse").getId();
   // Only cases with a group can be chosen; the others get no block.
   std::vector<std::optional<ir::BlockId>> blocks(cases.size());
   for (uint32_t k : caseOfGroup)
      if (!blocks[k]) blocks[k] = values::BasicBlock(codegen, "caseContainsAnyCase").getId();
   SqlValue value = evaluateChild(consumer, node.getValue());
   if (value.nullIndicator.value != ir::IRValue::None) {
      ir::BlockId present = values::BasicBlock(codegen, "caseContainsAnyScan").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), otherwise, present);
      codegen.setInsertBlock(present);
   }
   ir::IRValue words =
      codegen.createGlobalConstant(ir::Type(ir::Type::Int32), automaton.data(), automaton.size() * sizeof(uint32_t), "automaton").value;
   ir::IRValue first = proxy::StringRuntime::CcaseContainsAny::call(codegen.emitStringAllocator(), value.data, values::RawValue{&codegen, words},
                                                                    values::Ptr<values::UInt8>::constant(codegen, node.getCollation()))
                          .value;
   std::vector<CodeGen::SwitchCase> targets;
   for (uint32_t g = 0; g < caseOfGroup.size(); ++g) targets.emplace_back(values::Int32::constant(codegen, static_cast<int32_t>(g)), *blocks[caseOfGroup[g]]);
   codegen.createSwitch({&codegen, first}, otherwise, targets);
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
   // The values of one case tested one after the other.
   bool first = true;
   auto emitPlainTests = [&](const algebra::CaseExpression::SimpleCase::Case& branch) {
      for (const auto& value : branch.values) {
         SqlValue equal;
         {
            ConsumerContext scope = ConsumerContext::derive(consumer, !(first && optimizeHoistFirstCondition.get()));
            SqlValue candidate = evaluateComparedChild(scope, *value, node.getValue().getType());
            equal = emitValueComparison(codegen, node, TypeLogic::ComparisonMode::Equal, operand, candidate, node.getCollation());
         }
         first = false;
         ir::BlockId next = branches.branchOn(emitIsTrue(codegen, equal));
         branches.finish(evaluateConditionally(consumer, *branch.result));
         codegen.setInsertBlock(next);
      }
   };
   // One switch on the operand for the run; where no key matches (or the operand is NULL) the cases after it follow.
   auto emitJumpTable = [&](const std::vector<JumpCase>& run) {
      ir::BlockId otherwise = values::BasicBlock(codegen, "jumpTableElse").getId();
      if (operand.nullIndicator.value != ir::IRValue::None) {
         ir::BlockId dispatch = values::BasicBlock(codegen, "jumpTableDispatch").getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, operand.nullIndicator.value}), otherwise, dispatch);
         codegen.setInsertBlock(dispatch);
      }
      // A key belongs to the first case that lists it; a case left without keys of its own is never chosen.
      std::vector<CodeGen::SwitchCase> targets;
      std::vector<std::optional<ir::BlockId>> blocks(run.size());
      std::unordered_set<uint32_t> taken;
      for (size_t i = 0; i < run.size(); ++i)
         for (const SqlValue& key : run[i].keys) {
            if (!taken.insert(static_cast<uint32_t>(key.data.value)).second) continue;
            if (!blocks[i]) blocks[i] = values::BasicBlock(codegen, "jumpTableEntry").getId();
            targets.emplace_back(key.data, *blocks[i]);
         }
      codegen.createSwitch(operand.data, otherwise, targets);
      first = false;
      for (size_t i = 0; i < run.size(); ++i) {
         if (!blocks[i]) continue;
         codegen.setInsertBlock(*blocks[i]);
         branches.finish(evaluateConditionally(consumer, *run[i].result));
      }
      codegen.setInsertBlock(otherwise);
   };
   const auto& cases = node.getCases();
   size_t position = 0;
   while (position < cases.size()) {
      // The run of cases from here whose WHEN values are all constants of the integer operand's type.
      std::vector<JumpCase> run;
      size_t keyCount = 0;
      size_t stop = position;
      for (; stop < cases.size(); ++stop) {
         std::optional<std::vector<SqlValue>> keys = jumpKeysOf(codegen, operand, cases[stop].values);
         if (!keys) break;
         keyCount += keys->size();
         run.push_back({std::move(*keys), cases[stop].result.get()});
      }
      if (keyCount >= jumpTableMinimumKeys) {
         emitJumpTable(run);
         position = stop;
         continue;
      }
      // Too few keys: the run's cases and the case that ended it are tested value by value.
      size_t end = stop < cases.size() ? stop + 1 : stop;
      for (; position < end; ++position) emitPlainTests(cases[position]);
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
   Branches branches(codegen, expression);
   const auto& arguments = node.getArguments();
   for (size_t i = 0; i < arguments.size(); ++i) {
      SqlValue argument;
      {
         ConsumerContext scope = ConsumerContext::derive(consumer, !(i == 0 && optimizeHoistFirstCondition.get()));
         argument = evaluateChild(scope, *arguments[i]);
      }
      // The last argument, or one that is never NULL, ends the search.
      if (i + 1 == arguments.size() || argument.nullIndicator.value == ir::IRValue::None) {
         branches.finish(argument);
         break;
      }
      ir::BlockId next = branches.branchOn(values::UInt1(&codegen, argument.nullIndicator.value).notOrTrue(codegen).value);
      SqlValue present = argument;
      present.nullIndicator = values::UInt1::constant(codegen, false);
      branches.finish(present);
      codegen.setInsertBlock(next);
   }
   return branches.merge();
}

CaseExpressionTranslator::NullIf::NullIf(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   const auto& node = static_cast<const algebra::CaseExpression::NullIf&>(expression);
   prepareChild(node.getValue());
   prepareChild(node.getValueForComparison());
}

SqlValue CaseExpressionTranslator::NullIf::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::CaseExpression::NullIf&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   SqlValue value = evaluateChild(consumer, node.getValue());
   SqlValue other = evaluateComparedChild(consumer, node.getValueForComparison(), node.getValue().getType());
   SqlValue equal = emitValueComparison(codegen, node, TypeLogic::ComparisonMode::Equal, value, other, node.getCollation());
   SqlValue result = value;
   result.nullIndicator = {&codegen, values::UInt1(&codegen, value.nullIndicator.value).orOfPresent(values::UInt1(&codegen, emitIsTrue(codegen, equal))).value};
   result.type = value.type.withNullable(true);
   return conformValue(codegen, expression, result);
}

}
