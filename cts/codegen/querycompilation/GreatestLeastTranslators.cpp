// The code of GREATEST and LEAST: every argument evaluated, the extreme one kept by the comparison logic of the
// node's type. A value that may be NULL is compared only on the path where it is not, since the payload of a
// NULL (a string's pointer, say) must never be read.
#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/CaseExpressionTranslators.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace norda::codegen {

namespace {

using Incoming = SqlValue::Incoming;

bool mayBeNull(CodeGen& codegen, const SqlValue& value) {
   return value.nullIndicator.value != ir::IRValue::None && constantBit(codegen.getIRBuilder(), value.nullIndicator.value) != false;
}

bool isNullConstant(CodeGen& codegen, const SqlValue& value) { return constantBit(codegen.getIRBuilder(), value.nullIndicator.value) == true; }

SqlValue withoutNull(const SqlValue& value) {
   SqlValue result = value;
   result.nullIndicator = {};
   result.type = value.type.withNullable(false);
   return result;
}

class ExtremeFold {
   public:
   ExtremeFold(CodeGen& codegen, const algebra::CaseExpression::ExtremeArgument& node, bool greatest)
      : codegen(codegen), builder(codegen.getIRBuilder()), node(node), greatest(greatest) {}

   SqlValue fold(std::vector<SqlValue> values) {
      if (values.empty()) return nullOfNode();
      return node.propagatesNull() || node.propagatesNaN() ? foldPropagating(std::move(values)) : foldIgnoringNulls(std::move(values));
   }

   private:
   SqlValue nullOfNode() const {
      SqlValue null;
      null.type = node.getType().withNullable(true);
      null.data = SqlValue::makeUndefined(codegen, null.type);
      null.nullIndicator = {&codegen, builder.constInt1(true)};
      return null;
   }

   // The candidate where it lies further out than the current value, else the current value; neither is NULL.
   // Of two values that compare equal but differ (0 and -0) the earlier argument's is kept,
   // so a candidate that comes before the current value's argument also wins a tie.
   SqlValue keep(const SqlValue& current, const SqlValue& candidate, bool candidateComesFirst) const {
      SqlValue a = withoutNull(current), b = withoutNull(candidate);
      auto mode = candidateComesFirst ? TypeLogic::ComparisonMode::LessOrEqual : TypeLogic::ComparisonMode::Less;
      SqlValue order = greatest ? emitValueComparison(codegen, node, mode, a, b, node.getCollation())
                                : emitValueComparison(codegen, node, mode, b, a, node.getCollation());
      SqlValue result = a;
      result.data = {&codegen, builder.select(emitIsTrue(codegen, order), b.data.value, a.data.value)};
      return result;
   }

   // The value chosen where the condition holds, the other one elsewhere; chosen is emitted on its own path.
   SqlValue choose(ir::IRValue condition, const std::function<SqlValue()>& chosen, const SqlValue& otherwise) const {
      IfBuilder taken(values::RawValue{&codegen, condition}, "Extreme");
      SqlValue value = chosen();
      return taken.mergeSqlValue(value, otherwise, "extreme");
   }

   ir::IRValue isPresent(const SqlValue& value) const { return values::UInt1(&codegen, value.nullIndicator.value).notOrTrue(codegen).value; }

   // Only every argument NULL gives NULL. The fold starts from the first value that cannot be NULL; the values
   // before it are taken from the nearest backwards, so each candidate is either earlier or later than all the
   // values it is weighed against.
   SqlValue foldIgnoringNulls(std::vector<SqlValue> values) {
      auto start = std::find_if(values.begin(), values.end(), [&](const SqlValue& value) { return !mayBeNull(codegen, value); });
      if (start == values.end()) start = values.end() - 1;
      SqlValue current = *start;
      std::vector<SqlValue> later(start + 1, values.end());
      values.erase(start, values.end());
      bool startPresent = !mayBeNull(codegen, current);
      auto fold = [&](const SqlValue& candidate, bool candidateComesFirst) {
         if (isNullConstant(codegen, candidate)) return;
         auto step = [&, current] {
            if (startPresent) return keep(current, candidate, candidateComesFirst);
            return choose(isPresent(current), [&] { return keep(current, candidate, candidateComesFirst); }, candidate);
         };
         current = mayBeNull(codegen, candidate) ? choose(isPresent(candidate), step, current) : step();
      };
      for (auto earlier = values.rbegin(); earlier != values.rend(); ++earlier) fold(*earlier, true);
      for (const SqlValue& candidate : later) fold(candidate, false);
      return current;
   }

   // The first value, checked from the last argument on and then from the first, that is NULL (where NULLs
   // propagate) or NaN (where NaNs do) is the result; else the extreme value.
   SqlValue foldPropagating(std::vector<SqlValue> values) {
      bool nulls = node.propagatesNull(), nans = node.propagatesNaN();
      if (nulls && std::any_of(values.begin(), values.end(), [&](const SqlValue& value) { return isNullConstant(codegen, value); }))
         return nullOfNode();
      ir::BlockId done = values::BasicBlock(codegen, "extremeDone").getId();
      std::vector<Incoming> incoming;
      auto exitEarly = [&](const SqlValue& value) {
         bool nullTest = nulls && mayBeNull(codegen, value);
         if (!nullTest && !nans) return;
         ir::IRValue condition = builder.constInt1(false);
         if (nullTest) condition = values::UInt1(&codegen, condition).orOfPresent(values::UInt1(&codegen, value.nullIndicator.value)).value;
         if (nans && value.type.getTag() == TypeTag::Double) {
            ir::IRValue nan = builder.fcmpUneq(value.data.value, value.data.value);
            condition = values::UInt1(&codegen, condition).orOfPresent(values::UInt1(&codegen, value.nullIndicator.value != ir::IRValue::None ? builder.bitAnd(isPresent(value), nan) : nan)).value;
         }
         ir::BlockId taken = values::BasicBlock(codegen, "extremeExit").getId();
         ir::BlockId next = values::BasicBlock(codegen, "extremeNext").getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), taken, next);
         codegen.setInsertBlock(taken);
         incoming.emplace_back(codegen.getCurrentBlock(), value);
         codegen.br(done);
         codegen.setInsertBlock(next);
      };
      SqlValue current = values.back();
      values.pop_back();
      exitEarly(current);
      for (const SqlValue& candidate : values) exitEarly(candidate);
      // Weighed from the last argument backwards, each candidate comes before all the values already weighed.
      for (auto candidate = values.rbegin(); candidate != values.rend(); ++candidate) current = keep(current, *candidate, true);
      incoming.emplace_back(codegen.getCurrentBlock(), withoutNull(current));
      codegen.br(done);
      codegen.setInsertBlock(done);
      return SqlValue::merge(codegen, incoming, values::RawValue{}, "extreme");
   }

   CodeGen& codegen;
   ir::IRCodegen& builder;
   const algebra::CaseExpression::ExtremeArgument& node;
   bool greatest;
};

const algebra::CaseExpression::ExtremeArgument& extremeOf(const algebra::Expression& expression) {
   return static_cast<const algebra::CaseExpression::ExtremeArgument&>(expression);
}

}

void CaseExpressionTranslator::prepareArguments() const {
   for (const auto& argument : extremeOf(expression).getArguments()) prepareChild(*argument);
}

SqlValue CaseExpressionTranslator::deriveExtreme(ConsumerContext& consumer, bool greatest) const {
   CodeGen& codegen = consumer.getCodeGen();
   Type type = expression.getType();
   std::vector<SqlValue> values;
   for (const auto& argument : extremeOf(expression).getArguments()) {
      SqlValue value = evaluateChild(consumer, *argument);
      if (value.type.getTag() != type.getTag()) value = convertValue(codegen, expression, value, type.withNullable(value.type.isNullable()));
      value.type = type.withNullable(value.nullIndicator.value != ir::IRValue::None);
      values.push_back(value);
   }
   return conformValue(codegen, expression, ExtremeFold(codegen, extremeOf(expression), greatest).fold(std::move(values)));
}

CaseExpressionTranslator::Greatest::Greatest(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   prepareArguments();
}

SqlValue CaseExpressionTranslator::Greatest::deriveValue(ConsumerContext& consumer) { return deriveExtreme(consumer, true); }

CaseExpressionTranslator::Least::Least(const algebra::Expression& expression, CompilationContext& context)
   : CaseExpressionTranslator(expression, context) {
   prepareArguments();
}

SqlValue CaseExpressionTranslator::Least::deriveValue(ConsumerContext& consumer) { return deriveExtreme(consumer, false); }

}
