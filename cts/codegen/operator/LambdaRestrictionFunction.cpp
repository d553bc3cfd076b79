// The function of a lambda restriction: binds the tested value to the predicate's input and evaluates it.
#include "cts/codegen/operator/LambdaRestrictionFunction.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/TruthTest.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

ir::IRFunction defineLambdaRestriction(CompilationContext& context, Pipeline& pipeline, const algebra::Expression& predicate) {
   algebra::IUSet inputs = predicate.collectInputs();
   if (inputs.size() != 1) RuntimeException::throwAssertionFailed("a lambda restriction does not read exactly one column");
   const algebra::IU& input = **inputs.begin();
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::ParameterInfo parameters[] = {
      {"queryState", ir::Type::Ptr, 0}, {"threadStatePtr", ir::Type::Ptr, 0}, {"null", ir::Type::Int1, 0}, {"v", ir::Type::Ptr, 0}};
   ir::BlockId previous = codegen.getCurrentBlock();
   ir::IRFunction function = builder.defineFunction("evalLambdaRestriction", ir::Type::Int1, parameters);
   codegen.setInsertBlockNoLink(values::BasicBlock::inFunction(codegen, "entry", function).getId());
   ir::BlockId fails = values::BasicBlock::inFunction(codegen, "return", function).getId();
   {
      CompilationContext::QueryStateScope scope(context, builder.getArgument(0));
      ConsumerContext consumer(codegen, fails, pipeline, 0);
      SqlValue value;
      value.type = input.getType();
      value.data = {&codegen, builder.load(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(value.type))), builder.getArgument(3), {})};
      if (value.type.isNullable()) value.nullIndicator = {&codegen, builder.getArgument(2)};
      consumer.setIUValue(input, value);
      SqlValue result = evaluateExpression(context, consumer, predicate);
      if (!codegen.isBlockTerminated()) codegen.ret({&codegen, emitIsTrue(codegen, result)});
   }
   codegen.setInsertBlockNoLink(fails);
   codegen.ret({&codegen, builder.constInt1(false)});
   codegen.setInsertBlockNoLink(previous);
   return function;
}

}
