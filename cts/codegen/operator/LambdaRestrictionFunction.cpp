// The function of a lambda restriction: binds the tested value to the predicate's input and evaluates it.
#include "cts/codegen/operator/LambdaRestrictionFunction.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

// Generates a function that rebuilds the tested column value from a pointer and a null flag, binds
// it to the predicate's only input IU and returns the predicate's truth value as one bit.
ir::IRFunction defineLambdaRestriction(CompilationContext& context, Pipeline& pipeline, const algebra::Expression& predicate) {
   algebra::IUSet inputs = predicate.collectInputs();
   // The function has room for a single value, so a predicate over no column or over two is a
   // caller's error.
   if (inputs.size() != 1) RuntimeException::throwAssertionFailed("a lambda restriction does not read exactly one column");
   const algebra::IU& input = **inputs.begin();
   CodeGen& codegen = context.getCodeGen();
   values::RawValue queryState, isNull, tested;
   const FunctionArgument parameters[] = {{ir::Type(ir::Type::Ptr), "queryState", &queryState},
                                          {ir::Type(ir::Type::Ptr), "threadStatePtr"},
                                          {values::UInt1::irType(), "null", &isNull},
                                          {ir::Type(ir::Type::Ptr), "v", &tested}};
   FunctionHelper function(codegen, "evalLambdaRestriction", values::UInt1::irType(), parameters);
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      ConsumerContext consumer(codegen, function.getReturnBlock(2).getId(), pipeline, 0);
      SqlValue value;
      value.type = input.getType();
      // The load is not guarded by the null flag, so v must point to readable memory even when
      // null is set.
      value.data = values::RTPtr{&codegen, tested.value, ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(value.type)))}.load().getRawValue();
      // For a column that is not nullable the flag is ignored.
      if (value.type.isNullable()) value.nullIndicator = isNull;
      consumer.setIUValue(input, value);
      SqlValue result = evaluateExpression(context, consumer, predicate);
      // A NULL result becomes 0 just like false: for x > 5, both a NULL and a 3 return 0, and a 7
      // returns 1.
      if (!codegen.isBlockTerminated()) codegen.ret(values::UInt1(&codegen, emitIsTrue(codegen, result)));
   }
   return function.finish();
}

}
