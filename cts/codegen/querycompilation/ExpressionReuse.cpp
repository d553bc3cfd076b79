// Reuse of expression values across the consumer contexts of generated code.
#include "cts/codegen/querycompilation/ExpressionReuse.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionLog.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"
#include "ir/BlockDominance.hpp"
#include "rts/runtime/session/Session.hpp"

namespace norda::codegen {

// Values are stored in the consumer contexts themselves, under the expression's hash. Keeping
// climbs outwards to make a value widely available, and finding climbs from the asking context,
// searching as it goes; both stop at a context that binds an IU the expression reads. A caller
// asks findReusableValue first and, after emitting the code itself, hands the result to
// keepReusableValue while the code generator still stands where that code ended.
Setting<bool> optimizeExpressionReuse(SettingOptions(), "optimize_expression_reuse", "Enable reuse of expression results?", true);
Setting<bool> logExpressionReuse(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "log_expression_reuse",
                                 "Log reuse of expression results?", false);

namespace {

bool isWorthKeeping(const algebra::Expression& expression) {
   auto kind = expression.getKind();
   return kind != algebra::ExpressionKind::Const && kind != algebra::ExpressionKind::IURef && !expression.isConstant() && !expression.isVolatile();
}

}

bool bindsInputOf(const ConsumerContext& context, const algebra::Expression& expression, std::optional<algebra::IUSet>& inputs) {
   if (!context.bindsAnyIU()) return false;
   // Collected at most once per walk: the caller passes the same optional for every context, and a
   // walk past contexts that bind no IUs never pays for it.
   if (!inputs) inputs = expression.collectInputs();
   for (const algebra::IU* iu : *inputs)
      if (context.bindsIU(*iu)) return true;
   return false;
}

void logExpressionInContext(const char* key, const ConsumerContext& context, const algebra::Expression& expression) {
   logging::Log log(logging::Level::trace, key);
   if (!log.active) return;
   log.writer().objectEntry("ctx-path");
   log.writer().stringValue(context.getContextPath());
   log.writer().objectEntry("expression");
   log << expression;
}

const ConsumerContext::ReusableValue* findReusableValue(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression) {
   if (!optimizeExpressionReuse.get() || !isWorthKeeping(expression)) return nullptr;
   algebra::CachingExpressionAnalysisContext& analysis = compilation.getAnalysisContext();
   const uint64_t hash = analysis.hash(expression);
   CodeGen& codegen = context.getCodeGen();
   const ir::BlockId here = codegen.getCurrentBlock();
   const bool temporaryAllowed = codegen.isTemporaryAllocationAllowed();
   const ir::IRCodegen& unit = codegen.getIRBuilder();
   std::optional<algebra::IUSet> inputs;
   // For a + b asked below a context that binds a, that context is still searched, since what it
   // keeps was computed from its own a; the walk ends after it.
   for (const ConsumerContext* current = &context; current; current = current->getValueParent()) {
      auto [from, to] = current->findReusableValues(hash);
      for (auto it = from; it != to; ++it) {
         const ConsumerContext::ReusableValue& kept = it->second;
         // A string in temporary memory may not stand for a value that outlives the tuple.
         if (kept.temporary && !temporaryAllowed) continue;
         // The hash only narrows the search, so equality is still tested. Dominance guarantees
         // that the kept value has been computed on every path leading here; a value from one
         // branch of an if fails the test after the branches meet.
         if (ir::dominates(unit, kept.block, here) && analysis.equals(*kept.expression, expression)) {
            if (kept.temporary) codegen.useTemporaryMemory();
            if (Session::getBoolSetting(Session::tryGetCurrent(), logExpressionReuse)) logExpressionInContext("codegen-value-reused", context, expression);
            return &kept;
         }
      }
      // Values kept further up were computed from other values of the IUs this context binds.
      if (bindsInputOf(*current, expression, inputs)) break;
   }
   return nullptr;
}

void keepReusableValue(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression, const SqlValue& value) {
   if (!optimizeExpressionReuse.get() || !isWorthKeeping(expression)) return;
   // A conditional context ends the climb because its code may be skipped, which would leave the
   // value undefined for code further out. An expression that reads no IU is stopped only by such
   // a context or by the outermost one.
   ConsumerContext* target = &context;
   std::optional<algebra::IUSet> inputs;
   while (!target->isConditional() && target->getParent() && !bindsInputOf(*target, expression, inputs)) target = target->getParent();
   CodeGen& codegen = context.getCodeGen();
   const bool temporary = codegen.isTemporaryAllocationAllowed() && value.type.isDynamicString();
   // The entry holds a pointer to the expression, not a copy, so the expression must outlive it.
   // The block is read after the value's code was emitted, because that code may have ended in a
   // new block.
   target->keepReusableValue(compilation.getAnalysisContext().hash(expression),
                             ConsumerContext::ReusableValue{&expression, value, codegen.getCurrentBlock(), temporary});
}

}
