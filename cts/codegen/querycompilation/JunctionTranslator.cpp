// The short-circuiting code of AND and OR: a branch to the end after every operand that decides the result, the
// operands that share a subexpression and cannot fail first.
#include "cts/codegen/querycompilation/JunctionTranslator.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/BuiltinFunctionNumbers.hpp"

#include <vector>

namespace norda::codegen {

namespace {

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
         // No branch between the operands that run before any may be skipped.
         if (i + 1 < eagerCount) continue;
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

bool JunctionTranslator::isEager(const ConsumerContext& consumer, const algebra::Expression& operand) {
   return !operand.isVolatile() && !operand.canThrow() && consumer.containsReusedSubexpression(operand);
}

}
