// The choice of an expression's translator by the expression's kind.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/querycompilation/CachingExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/CaseExpressionTranslators.hpp"
#include "cts/codegen/querycompilation/ConstTableLookupTranslator.hpp"
#include "cts/codegen/querycompilation/ContainsAnyTranslator.hpp"
#include "cts/codegen/querycompilation/IntervalTableLookupTranslator.hpp"
#include "cts/codegen/querycompilation/JunctionTranslator.hpp"
#include "cts/codegen/querycompilation/ParameterTranslators.hpp"
#include "cts/codegen/querycompilation/QuantifiedExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/querycompilation/UDFCallTranslator.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

namespace norda::codegen {

namespace {

// Turns an expression into the object that will emit its code. createExpressionTranslator tries
// constant folding first and picks by kind only what is left; isFoldable serves that first step
// with a trial evaluation at compile time. A failing evaluation still counts as foldable unless
// its state is a compile-time limitation, so a constant that divides by zero becomes a
// ConstTranslator and its error is left to the generated code. The caller receives sole ownership
// of the new translator.
bool isFoldable(const algebra::Expression& expression) {
   try {
      // The result is thrown away, as only the success or the state of the error is wanted.
      expression.evaluate();
   } catch (const RuntimeException& error) {
      // Other errors are raised where the constant's code runs.
      return !algebra::isCompileTimeLimitation(error.state);
   }
   return true;
}

}

std::unique_ptr<ExpressionTranslator> TranslationMapping::createExpressionTranslator(const algebra::Expression& expression,
                                                                                     CompilationContext& context) {
   // Translators have those of their children created in their constructors, so this function is
   // entered again for each level of a nested expression; the check has to come before the next
   // level is built.
   checkStackDepth();
   using Kind = algebra::ExpressionKind;
   // With a column a, 1 + 2 is folded although its kind is BinaryFunction, while a + 2 goes on to
   // the switch. The order of the tests matters: isFoldable evaluates the expression, so it runs
   // only after isConstant has held.
   Kind kind = expression.getKind();
   // A constant is folded whatever its form, unless only generated code can compute it (a call that reads the
   // session's settings); an IU reference is never constant.
   if (kind == Kind::Const || (kind != Kind::IURef && expression.isConstant() && isFoldable(expression)))
      return std::make_unique<ConstTranslator>(expression, context);
   switch (kind) {
      case Kind::IURef: return std::make_unique<IURefTranslator>(expression, context);
      case Kind::Const: return std::make_unique<ConstTranslator>(expression, context);
      case Kind::Error: return std::make_unique<ErrorExpressionTranslator>(expression, context);
      case Kind::Cast: return std::make_unique<CastTranslator>(expression, context);
      case Kind::Comparison: return std::make_unique<ComparisonTranslator>(expression, context);
      case Kind::UnaryFunction: return std::make_unique<UnaryExpressionTranslator>(expression, context);
      case Kind::BinaryFunction: return std::make_unique<BinaryExpressionTranslator>(expression, context);
      case Kind::BuiltinFunction: {
         // The cast relies on the kind tested by the case. AND and OR arrive as builtin functions
         // too and are told apart by their function number alone.
         uint32_t function = static_cast<const algebra::BuiltinExpression&>(expression).getFunctionId();
         if (function == functionnumbers::And || function == functionnumbers::Or) return std::make_unique<JunctionTranslator>(expression, context);
         return std::make_unique<BuiltinExpressionTranslator>(expression, context);
      }
      case Kind::CachingExpression: return std::make_unique<CachingExpressionTranslator>(expression, context);
      case Kind::Case: return std::make_unique<CaseExpressionTranslator::SearchedCase>(expression, context);
      case Kind::SimpleCase: return std::make_unique<CaseExpressionTranslator::SimpleCase>(expression, context);
      case Kind::Coalesce: return std::make_unique<CaseExpressionTranslator::Coalesce>(expression, context);
      case Kind::NullIf: return std::make_unique<CaseExpressionTranslator::NullIf>(expression, context);
      // Greatest and Least run the same derivation and differ only in the direction they pass to
      // it.
      case Kind::Greatest: return std::make_unique<CaseExpressionTranslator::Greatest>(expression, context);
      case Kind::Least: return std::make_unique<CaseExpressionTranslator::Least>(expression, context);
      case Kind::CaseContainsAny: return std::make_unique<CaseExpressionTranslator::CaseContainsAny>(expression, context);
      case Kind::ContainsAny: return std::make_unique<ContainsAnyTranslator>(expression, context);
      case Kind::Quantor: return std::make_unique<QuantifiedExpressionTranslator>(expression, context);
      case Kind::SessionParameter: return std::make_unique<ParameterTranslator::Builtin>(expression, context);
      case Kind::Parameter: return std::make_unique<ParameterTranslator::Explicit>(expression, context);
      case Kind::UDF: return std::make_unique<UDFCallTranslator>(expression, context);
      case Kind::Lookup: return std::make_unique<ConstTableLookupTranslator>(expression, context);
      case Kind::LookupInterval: return std::make_unique<IntervalTableLookupTranslator>(expression, context);
      // A new expression kind needs a case above, or it is refused here while the translators are
      // being created. A foldable constant of an unlisted kind does not get this far.
      default: refuseExpression(expression);
   }
}

}
