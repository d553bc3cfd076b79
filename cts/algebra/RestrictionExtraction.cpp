// Restriction extraction from comparisons, and narrowing of one column's restriction by constant bounds.
#include "cts/algebra/RestrictionExtraction.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/RuntimeException.hpp"

#include <tuple>

namespace norda::algebra {

using Mode = Restriction::Mode;

namespace {

// Finds the column by the identity of its IU and returns its position in valueIUs, which is what
// Restriction::attribute holds. Anything but a plain reference, such as x + 1, gives noAttribute.
uint32_t attributeOf(const std::vector<const IU*>& valueIUs, const Expression& expression) {
   if (expression.getKind() != ExpressionKind::IURef) return Restriction::noAttribute;
   const IU* iu = static_cast<const IURef&>(expression).getIU();
   for (uint32_t i = 0; i < valueIUs.size(); ++i)
      if (iu && valueIUs[i] == iu) return i;
   return Restriction::noAttribute;
}

// The value must be fixed before the scan yields a row, so it may read no produced IU; a constant
// or an IU from outside the scan qualifies. A volatile value is refused because it could differ
// from one evaluation to the next.
bool isIndependentValue(const IUSet& produced, const Expression& expression) {
   if (expression.isVolatile()) return false;
   IUSet inputs;
   expression.collectInputs(inputs);
   for (const IU* iu : inputs)
      if (produced.contains(iu)) return false;
   return true;
}

// The restriction mode of column op value, with the column on the left.
std::optional<Mode> modeOf(Comparison::Mode mode, bool columnOnRight) {
   switch (mode) {
      case Comparison::Mode::Equal: return Mode::Equal;
      case Comparison::Mode::Is: return Mode::Is;
      // With the column on the right the direction turns round: 5 < x becomes x > 5.
      case Comparison::Mode::Less: return columnOnRight ? Mode::Greater : Mode::Less;
      case Comparison::Mode::LessOrEqual: return columnOnRight ? Mode::GreaterOrEqual : Mode::LessOrEqual;
      case Comparison::Mode::Greater: return columnOnRight ? Mode::Less : Mode::Greater;
      case Comparison::Mode::GreaterOrEqual: return columnOnRight ? Mode::LessOrEqual : Mode::GreaterOrEqual;
      // A comparison without a restriction mode stays in its slot as a predicate.
      default: return std::nullopt;
   }
}

// The truth code of a < b (or a <= b) over constants, or -1 when it cannot be decided here.
int compareConstants(const Expression& a, const Expression& b, bool orEqual, const Collator* collate) {
   // Only constants can be evaluated without bindings.
   if (!a.isConstant() || !b.isConstant()) return -1;
   try {
      SqlValue left = a.evaluate();
      SqlValue right = b.evaluate();
      // A comparison with NULL is neither true nor false, so it cannot order two bounds.
      if (left.isNull() || right.isNull()) return -1;
      return (orEqual ? left.lessOrEqual(right, collate) : left.lessThan(right, collate)).truthCode(false);
   } catch (const RuntimeException&) {
      // A constant whose evaluation raises counts as undecided: the error does not escape from
      // here, and the narrowing is given up.
      return -1;
   }
}

}

// Takes the restriction apart into a lower and an upper bound, tightens each side by the added
// bound and puts the result together as a new mode. All of this works on clones, so each return of
// false leaves the restriction and the slots untouched. For example, x >= 5 with the exclusive
// upper bound 10 becomes RightOpen with 5 and 10.
bool intersectRestriction(Restriction& restriction, std::unique_ptr<Expression>& lower, bool lowerExclusive, std::unique_ptr<Expression>& upper, bool upperExclusive) {
   // No value passes "false", so no bound can narrow it further.
   if (restriction.mode == Mode::False) return true;
   std::unique_ptr<Expression> ownLower, ownUpper;
   bool ownLowerExclusive = false, ownUpperExclusive = false;
   switch (restriction.mode) {
      // An equality is the closed range from the value to itself.
      case Mode::Equal: ownLower = restriction.value->clone(), ownUpper = restriction.value->clone(); break;
      // The strict mode only adds the exclusive flag and shares the clone of the next case.
      case Mode::Less: ownUpperExclusive = true; [[fallthrough]];
      case Mode::LessOrEqual: ownUpper = restriction.value->clone(); break;
      case Mode::Greater: ownLowerExclusive = true; [[fallthrough]];
      case Mode::GreaterOrEqual: ownLower = restriction.value->clone(); break;
      case Mode::Closed:
      case Mode::LeftOpen:
      case Mode::RightOpen:
      case Mode::Open:
         ownLowerExclusive = restriction.mode == Mode::LeftOpen || restriction.mode == Mode::Open;
         ownUpperExclusive = restriction.mode == Mode::RightOpen || restriction.mode == Mode::Open;
         ownLower = restriction.value->clone();
         ownUpper = restriction.value2->clone();
         break;
      // Is and Lambda cannot be expressed as a pair of bounds.
      default: return false;
   }
   // The tighter of two bounds on one side; -1 when they cannot be ordered.
   auto tighter = [&](std::unique_ptr<Expression>& own, bool& ownExclusive, std::unique_ptr<Expression>& added, bool addedExclusive, bool isLower) {
      if (!added) return 1;
      if (!own) {
         own = std::move(added);
         ownExclusive = addedExclusive;
         return 1;
      }
      // Two strict comparisons tell three cases apart: own below added, added below own, and
      // neither, which means equal.
      int less = compareConstants(*own, *added, false, restriction.collate);
      int greater = compareConstants(*added, *own, false, restriction.collate);
      if (less < 0 || greater < 0) return -1;
      // The larger lower bound and the smaller upper bound are the tighter ones: for a lower
      // bound, own 5 and added 7 give less == 0, so 7 is taken.
      bool addedIsTighter = isLower ? less == 0 : greater == 0;
      bool same = less != 0 && greater != 0;
      if (addedIsTighter) {
         own = std::move(added);
         ownExclusive = addedExclusive;
      } else if (same) {
         // At equal values the exclusive bound wins: x >= 5 and x > 5 leave x > 5.
         ownExclusive = ownExclusive || addedExclusive;
      }
      return 1;
   };
   // The lambda moves from these copies, so the caller's expressions stay in their slots even on
   // success.
   std::unique_ptr<Expression> newLower = lower ? lower->clone() : nullptr, newUpper = upper ? upper->clone() : nullptr;
   if (tighter(ownLower, ownLowerExclusive, newLower, lowerExclusive, true) < 0 || tighter(ownUpper, ownUpperExclusive, newUpper, upperExclusive, false) < 0) return false;
   Restriction result;
   result.attribute = restriction.attribute;
   result.collate = restriction.collate;
   if (ownLower && ownUpper) {
      int less = compareConstants(*ownLower, *ownUpper, false, restriction.collate);
      int lessOrEqual = compareConstants(*ownLower, *ownUpper, true, restriction.collate);
      // A range is built only when its ends can be ordered, so a lower and an upper bound that are
      // not both constants stay separate predicates.
      if (less < 0 || lessOrEqual < 0) return false;
      // The lower bound lies above the upper one, as for x > 5 and x < 3, and nothing can match.
      if (lessOrEqual != 0) {
         result.mode = Mode::False;
      } else if (less != 0) {
         // Equal bounds: one value when both include it, none otherwise.
         if (ownLowerExclusive || ownUpperExclusive) {
            result.mode = Mode::False;
         } else {
            // Both ends include the same value, so the range from 5 to 5 becomes x = 5.
            result.mode = Mode::Equal;
            result.value = std::move(ownLower);
         }
      } else {
         result.mode = ownLowerExclusive ? (ownUpperExclusive ? Mode::Open : Mode::LeftOpen) : (ownUpperExclusive ? Mode::RightOpen : Mode::Closed);
         result.value = std::move(ownLower);
         result.value2 = std::move(ownUpper);
      }
   } else if (ownLower) {
      result.mode = ownLowerExclusive ? Mode::Greater : Mode::GreaterOrEqual;
      result.value = std::move(ownLower);
   } else {
      // Each mode that gets past the switch supplied at least one bound of its own, so without a
      // lower bound there is an upper one.
      result.mode = ownUpperExclusive ? Mode::Less : Mode::LessOrEqual;
      result.value = std::move(ownUpper);
   }
   // This is the only change to the restriction, made once nothing can fail any more; it releases
   // the old value expressions.
   restriction = std::move(result);
   return true;
}

namespace {

// A new restriction for the attribute, or the existing one narrowed under the same collation.
bool absorb(RestrictionMap& restrictions, uint32_t attribute, Mode mode, std::unique_ptr<Expression> value, const Collator* collate) {
   auto existing = restrictions.find(attribute);
   // The first restriction of a column is taken as it is, so here the value need not be a constant
   // and "is" is accepted too.
   if (existing == restrictions.end()) {
      Restriction restriction;
      restriction.attribute = attribute;
      restriction.mode = mode;
      restriction.value = std::move(value);
      restriction.collate = collate;
      restrictions.emplace(attribute, std::move(restriction));
      return true;
   }
   Restriction& restriction = existing->second;
   // Restrictions under different collations, and null-safe ones, are not narrowed into each other.
   if (restriction.collate != collate || mode == Mode::Is || restriction.mode == Mode::Is) return false;
   std::unique_ptr<Expression> none;
   switch (mode) {
      case Mode::Equal: {
         // An equality narrows from both sides and needs an expression for each. With x < 10
         // present, x = 5 gives x = 5, while x = 12 puts the lower bound above the upper one and
         // gives "false".
         std::unique_ptr<Expression> upper = value->clone();
         return intersectRestriction(restriction, value, false, upper, false);
      }
      case Mode::Less: return intersectRestriction(restriction, none, false, value, true);
      case Mode::LessOrEqual: return intersectRestriction(restriction, none, false, value, false);
      case Mode::Greater: return intersectRestriction(restriction, value, true, none, false);
      case Mode::GreaterOrEqual: return intersectRestriction(restriction, value, false, none, false);
      default: return false;
   }
}

std::unique_ptr<Expression> boolConstant(bool value) { return Const::createBool(value); }

}

bool extractRestriction(const IUSet& produced, const std::vector<const IU*>& valueIUs, std::unique_ptr<Expression>& slot, RestrictionMap& restrictions, LambdaMap&, uint8_t flags) {
   if (!(flags & 1) || !slot) return false;
   auto absorbed = [&](bool done) {
      // An absorbed predicate lives on only as a restriction, so its slot is emptied; otherwise
      // the slot keeps it for evaluation as a residual predicate.
      if (done) slot.reset();
      return done;
   };
   // A bare boolean column.
   if (uint32_t attribute = attributeOf(valueIUs, *slot); attribute != Restriction::noAttribute && slot->getType().getTag() == TypeTag::Bool)
      return absorbed(absorb(restrictions, attribute, Mode::Equal, boolConstant(true), nullptr));
   if (slot->getKind() != ExpressionKind::Comparison) return false;
   auto& comparison = static_cast<Comparison&>(*slot);
   uint32_t attribute = attributeOf(valueIUs, comparison.getLeft());
   bool columnOnRight = false;
   // The column is looked for on the left first and then on the right, and the other side must be
   // independent of the scan. For a comparison of two produced columns both attempts fail.
   if (attribute == Restriction::noAttribute || !isIndependentValue(produced, comparison.getRight())) {
      attribute = attributeOf(valueIUs, comparison.getRight());
      columnOnRight = true;
      if (attribute == Restriction::noAttribute || !isIndependentValue(produced, comparison.getLeft())) return false;
   }
   std::optional<Mode> mode = modeOf(comparison.getMode(), columnOnRight);
   if (!mode) return false;
   const Expression& value = columnOnRight ? comparison.getLeft() : comparison.getRight();
   // The value is cloned because the comparison has to stay whole in its slot when absorb refuses,
   // and is destroyed with the slot when it accepts.
   return absorbed(absorb(restrictions, attribute, *mode, value.clone(), comparison.getCollation()));
}

bool compareRestrictionColumns(const std::vector<const IU*>& valueIUs, uint32_t a, uint32_t b) {
   // The tuples compare from left to right: false sorts before true, which puts dynamic strings
   // last, and the negated count puts larger counts first. An integer column with 1000 distinct
   // values thus precedes one with 10, and both precede a Varchar column with a million.
   auto key = [&](uint32_t attribute) {
      const IU* iu = attribute < valueIUs.size() ? valueIUs[attribute] : nullptr;
      bool dynamicString = iu && (iu->getType().getTag() == TypeTag::Varchar || iu->getType().getTag() == TypeTag::Clob);
      // Without a distribution, or for an attribute beyond valueIUs, a count of 100 is assumed.
      double distinct = iu && iu->getDistribution() ? iu->getDistribution()->getDistinctCount() : 100.0;
      return std::make_tuple(dynamicString, -distinct, attribute);
   };
   return key(a) < key(b);
}

}
