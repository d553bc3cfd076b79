// Narrowing BETWEEN: ordered bounds for the symmetric form, constant bounds in the tested value's
// type, and bounds that always or never hold settled at compile time.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ConstantAdjustment.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"

namespace norda::algebra {

namespace {

using codegen::TypeLogic;
using Outcome = TypeLogic::AdjustOutcome;

}

void BuiltinExpression::narrowBetween(std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   auto& x = arguments[0];
   if (isNullConstant(*x)) {
      slot = Const::createFromTristate(2, asPredicate);
      return;
   }
   bool symmetric = functionId == FunctionDescriptor::betweenSymmetric;
   Type valueType = x->getType();
   // Identifiers order as unsigned numbers, which ordering the constant bounds here does not know: both orders stay,
   // whether the value or a bound is the identifier.
   if (symmetric && (OidRuntime::isObjectIdTag(valueType.getTag()) || OidRuntime::isObjectIdTag(arguments[1]->getType().getTag()) ||
                     OidRuntime::isObjectIdTag(arguments[2]->getType().getTag())))
      return;
   bool otherTypes = valueType != arguments[1]->getType() || valueType != arguments[2]->getType();
   if (!(symmetric || otherTypes) || !arguments[1]->isConstant() || !arguments[2]->isConstant()) {
      if (asPredicate && (isNullConstant(*arguments[1]) || isNullConstant(*arguments[2]))) slot = Const::createBool(false);
      return;
   }
   SqlValue low, high;
   try {
      low = arguments[1]->evaluate();
      high = arguments[2]->evaluate();
      if (symmetric) {
         if (low.isNull() || high.isNull()) {
            slot = Const::createFromTristate(2, asPredicate);
            return;
         }
         if (!low.lessOrEqual(high, collation).isTrue()) {
            std::swap(low, high);
            std::swap(arguments[1], arguments[2]);
         }
         functionId = FunctionDescriptor::between;
      }
   } catch (const RuntimeException& error) {
      slot = std::make_unique<ErrorExpression>(type, error);
      return;
   }
   // No value but NULL is between the bounds, and NULL is NULL there: false as a condition, else kept for NOT.
   auto neverHolds = [&] {
      if (asPredicate || !valueType.isNullable())
         slot = Const::createBool(false);
      else
         slot = std::make_unique<UnaryExpression>(std::move(x), FunctionDescriptor::falseOrNull);
   };
   auto replaceBy = [&](std::unique_ptr<Expression> node) {
      slot = std::move(node);
      slot->optimize(OptimizerPass::PredicatePushdown, slot, asPredicate, inlineable);
   };
   Outcome lowerOutcome = adjustConstantForComparison(TypeLogic::ComparisonDirection::Greater, low, valueType, false, asPredicate);
   switch (lowerOutcome) {
      case Outcome::AlwaysHolds: replaceBy(std::make_unique<Comparison>(std::move(x), std::move(arguments[2]), Comparison::Mode::LessOrEqual, nullptr)); return;
      case Outcome::NeverHolds: neverHolds(); return;
      // Rounding the lower bound up keeps the values at or above it.
      case Outcome::Null:
      case Outcome::Exact:
      case Outcome::RoundedUp: break;
      case Outcome::Unchanged:
         if (compareBigIntAsDouble(x, low)) updateType();
         return;
      default: return;
   }
   Outcome upperOutcome = adjustConstantForComparison(TypeLogic::ComparisonDirection::Less, high, valueType, false, asPredicate);
   switch (upperOutcome) {
      case Outcome::AlwaysHolds: replaceBy(std::make_unique<Comparison>(std::move(x), std::move(arguments[1]), Comparison::Mode::GreaterOrEqual, nullptr)); return;
      case Outcome::NeverHolds: neverHolds(); return;
      case Outcome::Null:
         if (lowerOutcome == Outcome::Null) {
            slot = Const::createFromTristate(2, asPredicate);
            return;
         }
         break;
      case Outcome::Exact:
      case Outcome::RoundedDown: break;
      case Outcome::Unchanged:
         if (compareBigIntAsDouble(x, high)) updateType();
         return;
      default: return;
   }
   arguments[1] = Const::create(std::move(low));
   arguments[2] = Const::create(std::move(high));
   updateType();
}

}
