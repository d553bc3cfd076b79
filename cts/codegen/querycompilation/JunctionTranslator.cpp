// The short-circuiting code of AND and OR: a branch to the end before every operand that can raise or change
// something, and before those whose expected saving outweighs a branch; the operands that share a subexpression and
// cannot fail first.
#include "cts/codegen/querycompilation/JunctionTranslator.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/ExpressionLog.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <vector>

namespace norda::codegen {

Setting<bool> shortCircuiting(SettingOptions::Public, "short_circuiting", "Short circuit AND/OR (default: on)", true);
Setting<bool> logShortCircuiting(SettingOptions::Public | SettingOptions::Mutable, "log_short_circuiting",
                                 "Log when an AND/OR was short circuited (default: off)", false);

namespace {

// A branch must save more than this many cost units on average to be placed for its saving alone.
constexpr double branchCost = 15.0;

// The probability that a boolean is TRUE, one half where nothing is known.
double selectivityOf(const algebra::Expression& term) {
   const std::shared_ptr<const ValueDistribution> distribution = term.getValueDistribution();
   return distribution ? algebra::getSelectivity(*distribution) : 0.5;
}

const algebra::BuiltinExpression& junctionOf(const algebra::Expression& expression) {
   return static_cast<const algebra::BuiltinExpression&>(expression);
}

}

JunctionTranslator::JunctionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::BuiltinExpression& junction = junctionOf(expression);
   if (junction.getArguments().empty()) refuseExpression(junction);
   for (const auto& argument : junction.getArguments()) {
      if (argument->getType().getTag() != TypeTag::Bool) refuseExpression(junction);
      prepareChild(*argument);
   }
}

SqlValue JunctionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::BuiltinExpression& junction = junctionOf(expression);
   // The truth value that decides the result on its own.
   const bool decisive = junction.getFunctionId() == functionnumbers::Or;
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const auto& arguments = junction.getArguments();
   // Operands that share a subexpression with others of the tuple's code come first, with no branch between them,
   // so that their value serves the other places; only those that can neither raise nor change anything, so
   // that running one the others would have skipped goes unnoticed. The rest follow in the query's order.
   std::vector<const algebra::Expression*> order;
   for (const auto& argument : arguments)
      if (isEager(consumer, *argument)) order.push_back(argument.get());
   const size_t eagerCount = order.size();
   for (const auto& argument : arguments)
      if (!isEager(consumer, *argument)) order.push_back(argument.get());

   const std::vector<bool> branchBefore = chooseBranches(order, eagerCount, decisive);

   ir::BlockId end = values::BasicBlock(codegen, decisive ? "orEnd" : "andEnd").getId();
   std::vector<SqlValue::Incoming> incoming;
   SqlValue decided;
   decided.type = Type(TypeTag::Bool, false);
   decided.data = {&codegen, builder.constInt1(decisive)};
   // Whether an operand so far was NULL, and whether one since the last branch decided.
   ir::IRValue anyNull = ir::IRValue::None;
   ir::IRValue pending = ir::IRValue::None;
   bool branched = false;
   for (size_t i = 0; i < order.size(); ++i) {
      SqlValue operand;
      {
         // Operands after a branch run only on some paths.
         ConsumerContext scope = ConsumerContext::derive(consumer, branched);
         operand = evaluateChild(scope, *order[i]);
      }
      ir::IRValue value = decisive ? operand.data.value : values::UInt1(&codegen, operand.data.value).notOrTrue(codegen).value;
      ir::IRValue decides = operand.nullIndicator.value == ir::IRValue::None ? value : builder.bitAnd(value, values::UInt1(&codegen, operand.nullIndicator.value).notOrTrue(codegen).value);
      anyNull = values::UInt1(&codegen, anyNull).orOfPresent(values::UInt1(&codegen, operand.nullIndicator.value)).value;
      pending = values::UInt1(&codegen, pending).orOfPresent(values::UInt1(&codegen, decides)).value;
      if (i + 1 < order.size()) {
         if (!branchBefore[i + 1]) continue;
         ir::BlockId next = values::BasicBlock(codegen, decisive ? "orNext" : "andNext").getId();
         incoming.emplace_back(codegen.getCurrentBlock(), decided);
         codegen.condBr(values::UInt1(values::RawValue{&codegen, pending}), end, next);
         codegen.setInsertBlock(next);
         pending = ir::IRValue::None;
         branched = true;
         continue;
      }
      // No operand before the last branch decided: the ones since do, or a NULL among all makes the result NULL.
      SqlValue last;
      last.type = Type(TypeTag::Bool, anyNull != ir::IRValue::None);
      last.data = {&codegen, decisive ? pending : values::UInt1(&codegen, pending).notOrTrue(codegen).value};
      if (anyNull != ir::IRValue::None) last.nullIndicator = {&codegen, builder.bitAnd(anyNull, values::UInt1(&codegen, pending).notOrTrue(codegen).value)};
      incoming.emplace_back(codegen.getCurrentBlock(), last);
      codegen.br(end);
   }
   codegen.setInsertBlock(end);
   SqlValue result = SqlValue::merge(codegen, incoming, values::RawValue{}, decisive ? "or" : "and");
   return conformValue(codegen, expression, result);
}

std::vector<bool> JunctionTranslator::chooseBranches(const std::vector<const algebra::Expression*>& order, size_t eagerCount, bool decisive) {
   std::vector<bool> branchBefore(order.size(), false);
   const bool costed = shortCircuiting.get();
   // The probability that no operand since the last branch decided the result.
   double going = 1.0;
   for (size_t k = 1; k < order.size(); ++k) {
      const double s = selectivityOf(*order[k - 1]);
      going *= decisive ? 1.0 - s : s;
      // No branch between the operands that run before any may be skipped.
      if (k < eagerCount) continue;
      const algebra::Expression& term = *order[k];
      // An operand that can raise or change something runs only where the ones before leave the result open, as
      // in PostgreSQL's order, whatever the saving: the division of `b <> 0 AND a / b > 0` never sees a zero.
      const bool guarded = term.canThrow() || term.isVolatile();
      const double cost = algebra::estimateExpressionCost(term);
      if (!guarded && !(costed && cost > going * cost + branchCost)) continue;
      branchBefore[k] = true;
      if (logShortCircuiting.get()) {
         logging::Log log(logging::Level::info, "short-circuited-junction");
         if (log.active) {
            log.writer().objectEntry("junction-type");
            log.writer().stringValue(decisive ? "OR" : "AND");
            log.writer().objectEntry("estimated-costs");
            log.writer().doubleValue(cost);
            log.writer().objectEntry("selectivity");
            log.writer().doubleValue(going);
            log.writer().objectEntry("expressions");
            logging::beginArray(log);
            for (size_t j = k; j < order.size(); ++j) log << *order[j];
            logging::endArray(log);
         }
      }
      going = 1.0;
   }
   return branchBefore;
}

bool JunctionTranslator::isEager(const ConsumerContext& consumer, const algebra::Expression& operand) {
   return !operand.isVolatile() && !operand.canThrow() && consumer.containsReusedSubexpression(operand);
}

}
