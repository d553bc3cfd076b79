// The values of expressions in generated code, through their translators.
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

namespace norda::codegen {

SqlValue evaluateExpression(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression) {
   return compilation.getExpressionTranslator(expression).deriveValue(context);
}

}
