// The walk over a plan's operators and their expressions for volatile user-defined calls.
#include "cts/algebra/rewrite/VolatileUserCalls.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/algebra/operator/UDTableFunction.hpp"

#include <memory>

namespace norda::algebra {

namespace {

bool callsVolatileUserFunction(Expression& expression) {
   if (expression.getKind() == ExpressionKind::UDF &&
      static_cast<const UDFExpression&>(expression).getBehavior() == FunctionBehavior::Volatile)
      return true;
   bool found = false;
   // Constants call nothing: a long list of them is not walked into.
   expression.enumerateInputs([&](std::unique_ptr<Expression>& input) {
      found = found || (input->getKind() != ExpressionKind::Const && callsVolatileUserFunction(*input));
   });
   return found;
}

}

bool callsVolatileUserFunctions(const Operator& root) {
   bool found = false;
   enumerateOnceImpl(root, [&](const Operator& op) {
      if (op.getKind() == OperatorKind::UDTableFunction &&
         static_cast<const UDTableFunction&>(op).getBehavior() == FunctionBehavior::Volatile)
         found = true;
      // The walk only reads: the callback is handed slots, as the optimizer's walks are.
      const_cast<Operator&>(op).enumerateExpressions([&](std::unique_ptr<Expression>& expression, const std::function<double()>&) {
         found = found || callsVolatileUserFunction(*expression);
      });
      return found ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   });
   return found;
}

}
