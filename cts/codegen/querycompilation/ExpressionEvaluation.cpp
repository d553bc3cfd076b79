// The values of expressions in generated code, through their translators: a value generated before for an equal
// expression is reused, a common subexpression chosen for extraction is a call of its function, and the
// subexpressions common to the branches of a CASE are evaluated before it.
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionLog.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/consumer/ExpressionDotGraphBuilderBase.hpp"
#include "cts/codegen/querycompilation/CommonExpressionExtraction.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionGraph.hpp"
#include "cts/codegen/querycompilation/ExpressionReuse.hpp"
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/Session.hpp"

namespace norda::codegen {

Setting<bool> optimizeCommonSubexpressionHoisting(SettingOptions::Mutable, "optimize_common_subexpression_hoisting",
                                                  "Hoist common subexpression from, e.g., CASE statements?", true);
Setting<bool> logCommonSubexpressionHoisting(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
                                             "log_common_subexpression_hoisting", "Log common expression hoisting?", false);

namespace {

void logHoisting(const ConsumerContext& context, const algebra::Expression& hoisted, const algebra::Expression& containing) {
   logging::Log log(logging::Level::trace, "common-subexpression-hoisted");
   if (!log.active) return;
   log.writer().objectEntry("ctx-path");
   log.writer().stringValue(context.getContextPath());
   log.writer().objectEntry("hoisted-expr");
   log << hoisted;
   log.writer().objectEntry("containing-expr");
   log << containing;
}

}

SqlValue evaluateExpression(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression) {
   // Creating the translators refuses expressions too deep for the stack before the walks below descend them.
   ExpressionTranslator& translator = compilation.getExpressionTranslator(expression);
   TranslationMapping::checkStackDepth();
   // What a value of another type than a string computes on the way dies with the tuple: its strings may
   // live in temporary memory.
   CodeGen::TemporaryAllocationScope temporaryAllocation(context.getCodeGen(), !expression.getType().isDynamicString());
   ExpressionDotGraphBuilderBase* graph = expressionGraphOf(context);
   if (graph) graph->pushExpression(expression);
   if (const ConsumerContext::ReusableValue* reused = findReusableValue(compilation, context, expression)) {
      if (graph) graph->addReusedExpression(*reused->expression, false);
      return reused->value;
   }
   // Draws the call itself.
   if (std::optional<SqlValue> extracted = evaluateExtracted(compilation, context, expression)) {
      keepReusableValue(compilation, context, expression, *extracted);
      return *extracted;
   }
   // Hoisted values are kept in this context, where the branches find them.
   if (optimizeCommonSubexpressionHoisting.get() && optimizeExpressionReuse.get()) {
      const auto& hoistedExpressions = compilation.getCaseHoisting().getHoistedExpressions(expression);
      const bool logged = !hoistedExpressions.empty() && Session::getBoolSetting(Session::tryGetCurrent(), logCommonSubexpressionHoisting);
      for (const algebra::Expression* hoisted : hoistedExpressions) {
         if (logged) logHoisting(context, *hoisted, expression);
         evaluateExpression(compilation, context, *hoisted);
      }
   }
   SqlValue value = translator.deriveValue(context);
   if (graph) graph->addExpressionNode(false);
   keepReusableValue(compilation, context, expression, value);
   return value;
}

}
