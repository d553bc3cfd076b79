// The code of the conditional expressions: a block per branch, the chosen result merged where they meet.
#include "cts/codegen/querycompilation/CaseExpressionTranslators.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/conditional/CaseContainsAny.hpp"
#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/typelogic/ContainsAutomaton.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace norda::codegen {

Setting<bool> optimizeHoistFirstCondition(SettingOptions::Mutable, "optimize_hoist_first_condition",
                                          "Enable hoisting of the first condition of CASE expressions?", true);
Setting<bool> optimizeSearchedCaseConstLookup(SettingOptions::Public, "optimize_searched_case_const_lookup",
                                              "Optimize searched case expression using const lookup table if possible?", true);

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
std::optional<std::vector<SqlValue>> jumpKeysOf(CodeGen& codegen, const SqlValue& operand, std::span<const algebra::Expression* const> values) {
   TypeTag tag = operand.type.getTag();
   if (tag != TypeTag::SmallInt && tag != TypeTag::Integer && tag != TypeTag::BigInt) return std::nullopt;
   const ir::IRCodegen& unit = codegen.getIRBuilder();
   std::vector<SqlValue> keys;
   for (const algebra::Expression* value : values) {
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

std::optional<std::vector<SqlValue>> jumpKeysOf(CodeGen& codegen, const SqlValue& operand, const algebra::CaseExpression::Arguments& values) {
   std::vector<const algebra::Expression*> expressions;
   for (const auto& value : values) expressions.push_back(value.get());
   return jumpKeysOf(codegen, operand, expressions);
}

// One switch on the operand for the run; where no key matches (or the operand is NULL) the cases after it follow.
void emitJumpTable(CodeGen& codegen, Branches& branches, const SqlValue& operand, const std::vector<JumpCase>& run,
                   const std::function<SqlValue(const algebra::Expression&)>& evaluateResult) {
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
   for (size_t i = 0; i < run.size(); ++i) {
      if (!blocks[i]) continue;
      codegen.setInsertBlock(*blocks[i]);
      branches.finish(evaluateResult(*run[i].result));
   }
   codegen.setInsertBlock(otherwise);
}

// Below this many cases that can hold a run of a searched CASE is tested case by case.
constexpr size_t searchedRunMinimumCases = 5;

// The compared expression and constants of a condition that can join a run of constant tests: "operand = c",
// "operand IS NOT DISTINCT FROM c" with c not NULL; its collation must be the run's. A constant NULL under "="
// leaves no constant. None for any other condition.
struct ConstantTest {
   const algebra::Expression* operand;
   const Collator* collation;
   std::vector<const algebra::Expression*> constants;
};

std::optional<ConstantTest> constantTestOf(const algebra::Expression& condition) {
   if (condition.getKind() == algebra::ExpressionKind::Comparison) {
      const auto& comparison = static_cast<const algebra::Comparison&>(condition);
      const algebra::Comparison::Mode mode = comparison.getMode();
      if (mode != algebra::Comparison::Mode::Equal && mode != algebra::Comparison::Mode::Is) return std::nullopt;
      const algebra::Expression& right = comparison.getRight();
      if (!right.isConstant()) return std::nullopt;
      norda::SqlValue constant;
      try {
         constant = right.evaluate(nullptr);
      } catch (const RuntimeException&) {
         // Its error comes where the plain test runs.
         return std::nullopt;
      }
      if (constant.isNull()) {
         // IS NOT DISTINCT FROM NULL holds for a NULL operand, which the jump table sends past its cases.
         if (mode == algebra::Comparison::Mode::Is) return std::nullopt;
         return ConstantTest{&comparison.getLeft(), comparison.getCollation(), {}};
      }
      return ConstantTest{&comparison.getLeft(), comparison.getCollation(), {&right}};
   }
   return std::nullopt;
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
   const auto& cases = node.getCases();
   for (const auto& branch : cases) {
      prepareChild(*branch.condition);
      prepareChild(*branch.result);
   }
   if (node.getElseResult()) prepareChild(*node.getElseResult());
   // The runs of conditions on one operand. Its value is computed once for the run, so it must give the same value
   // every time, as a constant test of each case would.
   algebra::NonCachingExpressionAnalysisContext analysis;
   for (size_t position = 0; position < cases.size();) {
      ConstantRun run;
      run.begin = position;
      const Collator* collation = nullptr;
      size_t stop = position;
      for (; stop < cases.size() && optimizeSearchedCaseConstLookup.get(); ++stop) {
         std::optional<ConstantTest> test = constantTestOf(*cases[stop].condition);
         if (!test || test->operand->isVolatile()) break;
         if (!run.operand) {
            run.operand = test->operand;
            collation = test->collation;
         } else if (test->collation != collation || !run.operand->equals(*test->operand, analysis)) {
            break;
         }
         if (test->constants.empty()) continue;
         run.constants.push_back(std::move(test->constants));
         run.results.push_back(cases[stop].result.get());
      }
      run.end = stop;
      if (run.results.size() < searchedRunMinimumCases) {
         position = std::max(stop, position + 1);
         continue;
      }
      prepareChild(*run.operand);
      position = stop;
      runs.push_back(std::move(run));
   }
}

SqlValue CaseExpressionTranslator::SearchedCase::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::CaseExpression::SearchedCase&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   Branches branches(codegen, expression);
   bool first = true;
   const auto& cases = node.getCases();
   auto evaluateResult = [&](const algebra::Expression& result) { return evaluateConditionally(consumer, result); };
   auto nextRun = runs.begin();
   for (size_t position = 0; position < cases.size();) {
      if (nextRun != runs.end() && nextRun->begin == position) {
         const ConstantRun& run = *nextRun++;
         SqlValue operand;
         {
            ConsumerContext scope = ConsumerContext::derive(consumer, !(first && optimizeHoistFirstCondition.get()));
            operand = evaluateChild(scope, *run.operand);
         }
         std::vector<JumpCase> table;
         for (size_t i = 0; i < run.results.size(); ++i) {
            std::optional<std::vector<SqlValue>> keys = jumpKeysOf(codegen, operand, run.constants[i]);
            if (!keys) break;
            table.push_back({std::move(*keys), run.results[i]});
         }
         // Constants that no switch takes (not of an integer operand's type): the cases are tested one by one,
         // with the operand computed for them once more.
         if (table.size() == run.results.size()) {
            emitJumpTable(codegen, branches, operand, table, evaluateResult);
            first = false;
            position = run.end;
            continue;
         }
      }
      const auto& branch = cases[position++];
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
   auto evaluateResult = [&](const algebra::Expression& result) { return evaluateConditionally(consumer, result); };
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
         emitJumpTable(codegen, branches, operand, run, evaluateResult);
         first = false;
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
