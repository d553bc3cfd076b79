// The values of expressions in generated code, through their translators: a value generated before for an equal
// expression is reused, and the subexpressions common to the branches of a CASE are evaluated before it.
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionReuse.hpp"
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/Setting.hpp"

namespace norda::codegen {

Setting<bool> optimizeCommonSubexpressionHoisting(SettingOptions::Mutable, "optimize_common_subexpression_hoisting",
                                                  "Hoist common subexpression from, e.g., CASE statements?", true);

SqlValue evaluateExpression(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression) {
   // Creating the translators refuses expressions too deep for the stack before the walks below descend them.
   ExpressionTranslator& translator = compilation.getExpressionTranslator(expression);
   TranslationMapping::checkStackDepth();
   if (std::optional<SqlValue> reused = findReusableValue(compilation, context, expression)) return *reused;
   // Hoisted values are kept in this context, where the branches find them.
   if (optimizeCommonSubexpressionHoisting.get() && optimizeExpressionReuse.get())
      for (const algebra::Expression* hoisted : compilation.getCaseHoisting().getHoistedExpressions(expression))
         evaluateExpression(compilation, context, *hoisted);
   SqlValue value = translator.deriveValue(context);
   keepReusableValue(compilation, context, expression, value);
   return value;
}

}
