// Narrowing BETWEEN: ordered bounds for the symmetric form, constant bounds in the tested value's
// type, and bounds that always or never hold settled at compile time.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::algebra {

namespace {

using codegen::TypeLogic;
using Outcome = TypeLogic::AdjustOutcome;

// Simplifies a BETWEEN call in place or replaces it in the slot that owns it. Constant bounds are
// evaluated, put in order for the symmetric form and then fitted one by one to the type of the
// tested value. A bound that always holds leaves a single comparison, one that cannot hold gives
// FALSE, and otherwise both fitted constants are written back together. Filling the slot destroys
// the call, so its members must not be used after that.
bool holdsNull(const Expression& e) { return e.getKind() == ExpressionKind::Const && static_cast<const Const&>(e).getValue().isNull(); }

// For Varlen the constant supplies only the null flag and the type while the bytes come from
// original, so original must be the value the constant was built from.
SqlValue valueOf(const TypeLogic::Constant& constant, const SqlValue& original) {
   if (constant.type.getBasicType() == BasicType::Varlen) return SqlValue::fromString(std::string(original.getPayload()), constant.null, constant.type);
   return SqlValue::fromData(constant.data, constant.null, constant.type);
}

}

void BuiltinExpression::narrowBetween(std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   auto& x = arguments[0];
   if (holdsNull(*x)) {
      slot = Const::createFromTristate(2, asPredicate);
      return;
   }
   bool symmetric = functionId == FunctionDescriptor::betweenSymmetric;
   Type valueType = x->getType();
   bool otherTypes = valueType != arguments[1]->getType() || valueType != arguments[2]->getType();
   if (!(symmetric || otherTypes) || !arguments[1]->isConstant() || !arguments[2]->isConstant()) {
      if (asPredicate && (holdsNull(*arguments[1]) || holdsNull(*arguments[2]))) slot = Const::createBool(false);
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
         // BETWEEN SYMMETRIC 10 AND 1 finds 10 <= 1 false, so values and arguments both swap and
         // it becomes BETWEEN 1 AND 10.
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
   auto replaceBy = [&](std::unique_ptr<Expression> node) {
      slot = std::move(node);
      slot->optimize(OptimizerPass::PredicatePushdown, slot, asPredicate, inlineable);
   };
   TypeLogic::Constant lower{low.getData(), low.isNull(), low.getType()};
   Outcome lowerOutcome = TypeLogic::adjustConstantForComparison(TypeLogic::ComparisonDirection::Greater, lower, valueType, false, asPredicate);
   switch (lowerOutcome) {
      case Outcome::AlwaysHolds: replaceBy(std::make_unique<Comparison>(std::move(x), std::move(arguments[2]), Comparison::Mode::LessOrEqual, nullptr)); return;
      case Outcome::NeverHolds: slot = Const::createBool(false); return;
      // Rounding the lower bound up keeps the values at or above it.
      case Outcome::Null:
      case Outcome::Exact:
      case Outcome::RoundedUp: break;
      default: return;
   }
   TypeLogic::Constant upper{high.getData(), high.isNull(), high.getType()};
   Outcome upperOutcome = TypeLogic::adjustConstantForComparison(TypeLogic::ComparisonDirection::Less, upper, valueType, false, asPredicate);
   switch (upperOutcome) {
      // arguments[1] still holds the unfitted lower bound here, since the fitted one is written
      // back only at the end.
      case Outcome::AlwaysHolds: replaceBy(std::make_unique<Comparison>(std::move(x), std::move(arguments[1]), Comparison::Mode::GreaterOrEqual, nullptr)); return;
      case Outcome::NeverHolds: slot = Const::createBool(false); return;
      case Outcome::Null:
         // With one NULL bound the result can still be FALSE, as x may fail the other bound, so
         // only two NULL bounds settle it.
         if (lowerOutcome == Outcome::Null) {
            slot = Const::createFromTristate(2, asPredicate);
            return;
         }
         break;
      case Outcome::Exact:
      // For an integer x an upper bound of 7.5 may become 7, whereas rounding up to 8 would let 8
      // through.
      case Outcome::RoundedDown: break;
      default: return;
   }
   arguments[1] = Const::create(valueOf(lower, low));
   arguments[2] = Const::create(valueOf(upper, high));
   updateType();
}

}
