// The short-circuiting code of AND and OR: a branch to the end after every operand that decides the result.
#include "cts/codegen/querycompilation/JunctionTranslator.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/TruthValues.hpp"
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
   ir::BlockId end = builder.createBlock(decisive ? "orEnd" : "andEnd", builder.currentFunction());
   std::vector<SqlValue::Incoming> incoming;
   SqlValue decided;
   decided.type = Type(TypeTag::Bool, false);
   decided.data = {&codegen, builder.constInt1(decisive)};
   // Whether an operand so far was NULL.
   ir::IRValue anyNull = ir::IRValue::None;
   const auto& arguments = junction.getArguments();
   for (size_t i = 0; i < arguments.size(); ++i) {
      SqlValue operand;
      {
         // Operands after the first run only on some paths.
         ConsumerContext scope = ConsumerContext::derive(consumer, i > 0);
         operand = evaluateChild(scope, *arguments[i]);
      }
      ir::IRValue value = decisive ? operand.data.value : truth::notOf(builder, operand.data.value);
      ir::IRValue decides = operand.nullIndicator.value == ir::IRValue::None ? value : builder.bitAnd(value, truth::notOf(builder, operand.nullIndicator.value));
      anyNull = truth::orOf(builder, anyNull, operand.nullIndicator.value);
      if (i + 1 < arguments.size()) {
         ir::BlockId next = builder.createBlock(decisive ? "orNext" : "andNext", builder.currentFunction());
         incoming.emplace_back(codegen.getCurrentBlock(), decided);
         builder.condBr(decides, end, next);
         codegen.setInsertBlock(next);
         continue;
      }
      // No operand before the last decided: the last one does, or a NULL among them makes the result NULL.
      SqlValue last;
      last.type = Type(TypeTag::Bool, anyNull != ir::IRValue::None);
      last.data = {&codegen, decisive ? decides : truth::notOf(builder, decides)};
      if (anyNull != ir::IRValue::None) last.nullIndicator = {&codegen, builder.bitAnd(anyNull, truth::notOf(builder, decides))};
      incoming.emplace_back(codegen.getCurrentBlock(), last);
      builder.br(end);
   }
   codegen.setInsertBlock(end);
   SqlValue result = SqlValue::merge(codegen, incoming, values::RawValue{}, decisive ? "or" : "and");
   return conformValue(codegen, expression, result);
}

}
