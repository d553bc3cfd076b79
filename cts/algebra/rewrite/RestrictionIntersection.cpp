// Narrowing one column's restriction by new bounds: only bounds proven ordered at compile time narrow it or
// make it empty, so a restriction never widens.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/RestrictionExtraction.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::algebra {

namespace {

using Mode = Restriction::Mode;

// Whether b <= a (b < a) holds for the values of two constants.
bool provablyOrdered(const Expression& a, const Expression& b, const Collator* collation, bool orEqual) {
   if (!a.isConstant() || !b.isConstant()) return false;
   try {
      SqlValue left = b.evaluate();
      SqlValue right = a.evaluate();
      SqlValue result = orEqual ? left.lessOrEqual(right, collation) : left.lessThan(right, collation);
      return result.isTrue();
   } catch (const RuntimeException&) {
      // Values without an order between them prove nothing.
      return false;
   }
}

// One bound: its slot (null for none) and whether it excludes its value.
struct Bound {
   std::unique_ptr<Expression>* slot = nullptr;
   bool exclusive = false;

   bool given() const { return slot && *slot; }
   const Expression& expression() const { return **slot; }
};

}

bool provablyGreaterOrEqual(const Expression& a, const Expression& b, const Collator* collation) { return provablyOrdered(a, b, collation, true); }

bool provablyGreater(const Expression& a, const Expression& b, const Collator* collation) { return provablyOrdered(a, b, collation, false); }

bool Restriction::intersect(std::unique_ptr<Expression>* lower, bool lowerExclusive, std::unique_ptr<Expression>* upper, bool upperExclusive) {
   if (mode == Mode::False) return true;
   Bound r, s;
   switch (mode) {
      case Mode::Equal:
      case Mode::Is: r = {&value, false}, s = {&value, false}; break;
      case Mode::Less: s = {&value, true}; break;
      case Mode::LessOrEqual: s = {&value, false}; break;
      case Mode::Greater: r = {&value, true}; break;
      case Mode::GreaterOrEqual: r = {&value, false}; break;
      case Mode::Closed:
      case Mode::LeftOpen:
      case Mode::RightOpen:
      case Mode::Open:
         r = {&value, mode == Mode::LeftOpen || mode == Mode::Open};
         s = {&value2, mode == Mode::RightOpen || mode == Mode::Open};
         break;
      default: return false;
   }
   const Bound L{lower, lowerExclusive}, U{upper, upperExclusive};
   auto GE = [&](const Bound& a, const Bound& b) { return provablyGreaterOrEqual(a.expression(), b.expression(), collate); };
   auto GT = [&](const Bound& a, const Bound& b) { return provablyGreater(a.expression(), b.expression(), collate); };
   auto makeEmpty = [&] {
      mode = Mode::False;
      value.reset();
      value2.reset();
      collate = nullptr;
      return true;
   };

   // The new bounds lie beyond the existing ones.
   bool empty = false;
   if (s.given() && L.given()) empty = (L.exclusive || s.exclusive) ? GE(L, s) : GT(L, s);
   if (r.given() && U.given()) empty = empty || ((U.exclusive || r.exclusive) ? GE(r, U) : GT(r, U));
   if (empty) return makeEmpty();

   Bound l;
   if (!r.given()) {
      if (L.given()) l = L;
   } else if (!L.given()) {
      l = r;
   } else if (GE(r, L)) {
      l = r;
      // An inclusive bound meeting an exclusive one at the same value excludes it.
      if (!r.exclusive && L.exclusive) l.exclusive = GE(L, r);
   } else if (GE(L, r)) {
      l = L;
   } else {
      return false;
   }

   Bound u;
   if (s.given()) {
      if (!U.given()) {
         u = s;
      } else if (GE(U, s)) {
         u = s;
         if (!s.exclusive && U.exclusive) u.exclusive = GE(s, U);
      } else if (GE(s, U)) {
         u = U;
      } else {
         return false;
      }
   } else if (U.given()) {
      u = U;
   }

   if (l.given() && u.given() && ((l.exclusive || u.exclusive) ? GE(l, u) : GT(l, u))) return makeEmpty();

   // A point stays the point: it lies within the new bounds.
   if (mode == Mode::Equal || mode == Mode::Is) return true;
   std::unique_ptr<Expression> newValue, newValue2;
   Mode newMode;
   if (l.given() && u.given()) {
      if (l.slot == u.slot || Expression::analyzeWithoutCache(l.expression(), u.expression())) {
         if (l.exclusive || u.exclusive) return makeEmpty();
         newMode = Mode::Equal;
         newValue = std::move(*l.slot);
      } else {
         newMode = static_cast<Mode>(static_cast<uint8_t>(Mode::Closed) + (l.exclusive ? 1 : 0) + (u.exclusive ? 2 : 0));
         newValue = std::move(*l.slot);
         newValue2 = std::move(*u.slot);
      }
   } else if (l.given()) {
      newMode = l.exclusive ? Mode::Greater : Mode::GreaterOrEqual;
      newValue = std::move(*l.slot);
   } else {
      newMode = u.exclusive ? Mode::Less : Mode::LessOrEqual;
      newValue = std::move(*u.slot);
   }
   mode = newMode;
   value = std::move(newValue);
   value2 = std::move(newValue2);
   return true;
}

}
