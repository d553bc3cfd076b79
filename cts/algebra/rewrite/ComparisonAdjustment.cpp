// Comparing a value with a constant of another type in the value's type: the constant is converted
// where the type logic can, and comparisons that ranges or fractions settle become constants.
#include "cts/algebra/Comparison.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ConstantAdjustment.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UnaryExpression.hpp"

namespace norda::algebra {

namespace {

using codegen::TypeLogic;
using Mode = Comparison::Mode;

TypeLogic::ComparisonDirection directionOf(Mode mode) {
   switch (mode) {
      case Mode::Less:
      case Mode::LessOrEqual: return TypeLogic::ComparisonDirection::Less;
      case Mode::Greater:
      case Mode::GreaterOrEqual: return TypeLogic::ComparisonDirection::Greater;
      default: return TypeLogic::ComparisonDirection::Equality;
   }
}

bool isEqualityMode(Mode mode) { return mode == Mode::Equal || mode == Mode::NotEqual || mode == Mode::Is || mode == Mode::IsNot; }

}

void Comparison::adjustConstantOperand(std::unique_ptr<Expression>& slot, bool asPredicate) {
   if (right->getKind() != ExpressionKind::Const || right->getType() == left->getType()) return;
   const SqlValue& original = static_cast<const Const&>(*right).getValue();
   bool nullSafe = mode == Mode::Is || mode == Mode::IsNot;
   bool negated = mode == Mode::NotEqual || mode == Mode::IsNot;
   // A NULL-safe test of a value that is never NULL against NULL is settled; the outcomes for
   // NULL would make "is not" FALSE and "<>" TRUE.
   if (original.isNull() && !(nullSafe && left->getType().isNullable())) {
      if (nullSafe)
         slot = Const::createBool(negated);
      else
         slot = asPredicate ? Const::createBool(false) : Const::createNullBool();
      return;
   }
   SqlValue adjusted = original;
   auto outcome = adjustConstantForComparison(directionOf(mode), adjusted, left->getType(), nullSafe, asPredicate);
   // A value that may raise an error (a division by zero) is still computed for every row: a comparison settled
   // by the constant alone would keep the error from the client.
   const bool computed = left->canThrow();
   // The constant settles the comparison for every value but NULL, which still compares to NULL: as a
   // predicate the comparison holds for the values that are not NULL; as a value it stays as it is.
   auto settle = [&](bool holds) {
      if (computed) return;
      if (nullSafe || !left->getType().isNullable() || (!holds && asPredicate))
         slot = Const::createBool(holds);
      else if (asPredicate)
         slot = std::make_unique<UnaryExpression>(std::move(left), FunctionDescriptor::isNotNull);
   };
   switch (outcome) {
      case TypeLogic::AdjustOutcome::AlwaysHolds: settle(!negated); return;
      case TypeLogic::AdjustOutcome::NeverHolds: settle(negated); return;
      case TypeLogic::AdjustOutcome::Null: slot = asPredicate ? Const::createBool(false) : Const::createNullBool(); return;
      case TypeLogic::AdjustOutcome::Exact: right = Const::create(std::move(adjusted)); break;
      case TypeLogic::AdjustOutcome::RoundedDown:
      case TypeLogic::AdjustOutcome::RoundedUp: {
         if (isEqualityMode(mode)) {
            // No value of the left type equals the constant.
            if (computed) return;
            if (nullSafe || (mode == Mode::Equal && asPredicate) || !left->getType().isNullable())
               slot = Const::createBool(negated);
            else
               slot = std::make_unique<UnaryExpression>(std::move(left), negated ? FunctionDescriptor::trueOrNull : FunctionDescriptor::falseOrNull);
            return;
         }
         right = Const::create(std::move(adjusted));
         bool down = outcome == TypeLogic::AdjustOutcome::RoundedDown;
         if (down && mode == Mode::Less) mode = Mode::LessOrEqual;
         if (down && mode == Mode::GreaterOrEqual) mode = Mode::Greater;
         if (!down && mode == Mode::LessOrEqual) mode = Mode::Less;
         if (!down && mode == Mode::Greater) mode = Mode::GreaterOrEqual;
         break;
      }
      case TypeLogic::AdjustOutcome::Unchanged:
         if (compareBigIntAsDouble(left, original)) updateType();
         return;
   }
   updateType();
}

}
