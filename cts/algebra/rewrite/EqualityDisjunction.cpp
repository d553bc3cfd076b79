// The rewrite of disjunctions of equality tests on the same keys into an IN list or a single conjunction.
#include "cts/algebra/rewrite/EqualityDisjunction.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

bool isNullTest(const Expression& e) {
   return e.getKind() == ExpressionKind::UnaryFunction && static_cast<const UnaryExpression&>(e).getFunctionId() == FunctionDescriptor::isNull;
}

// What one conjunct tests.
struct Test {
   // A recognised test with a null operand is a constant that makes its whole disjunct never true,
   // so the callers check this flag first and the operand second.
   bool recognised = false;
   const Expression* operand = nullptr;
   const Const* constant = nullptr;
   const Collator* collation = nullptr;
};

Test classify(const Expression& e, bool nullIsFalse) {
   Test test;
   test.recognised = matchEqualityWithConstant(e, test.operand, test.constant, test.collation, nullIsFalse);
   return test;
}

// Fills the gap with the last disjunct, so the order is not kept. Unless i was the last index, it
// now holds another disjunct that the caller has to examine in turn.
void removeDisjunct(std::vector<Conjuncts>& disjuncts, size_t i) {
   std::swap(disjuncts[i], disjuncts.back());
   disjuncts.pop_back();
}

// The keys and their collations from the first disjunct; false to abandon.
bool collectKeys(std::vector<Conjuncts>& disjuncts, bool asPredicate, std::vector<const Expression*>& keys, std::vector<const Collator*>& collations) {
   // Repeats until the front disjunct has an operand in each position, because its operands become
   // the keys. In FALSE OR a = 1 OR a = 2 the front is dropped, a = 2 moves into its place and
   // supplies the key a.
   for (;;) {
      if (disjuncts.size() < 2) return false;
      keys.clear();
      collations.clear();
      bool neverTrue = false;
      for (auto& conjunct : disjuncts.front()) {
         Test test = classify(*conjunct, asPredicate);
         if (!test.recognised) return false;
         if (!test.operand) {
            neverTrue = true;
            break;
         }
         keys.push_back(test.operand);
         collations.push_back(test.collation);
      }
      if (!neverTrue) return true;
      removeDisjunct(disjuncts, 0);
   }
}

}

bool matchEqualityWithConstant(const Expression& e, const Expression*& operand, const Const*& constant, const Collator*& collation, bool nullIsFalse) {
   operand = nullptr;
   constant = nullptr;
   collation = nullptr;
   switch (e.getKind()) {
      case ExpressionKind::Comparison: {
         auto& comparison = static_cast<const Comparison&>(e);
         if (comparison.getMode() != Comparison::Mode::Equal) return false;
         collation = comparison.getCollation();
         // The right side is tried first, so of two constants the left one becomes the operand.
         // findEqualityOperandSlots follows the same order, which keeps its slots in step with the
         // operand and constant reported here.
         if (comparison.getRight().getKind() == ExpressionKind::Const) {
            operand = &comparison.getLeft();
            constant = &static_cast<const Const&>(comparison.getRight());
            return true;
         }
         if (comparison.getLeft().getKind() == ExpressionKind::Const) {
            operand = &comparison.getRight();
            constant = &static_cast<const Const&>(comparison.getLeft());
            return true;
         }
         return false;
      }
      case ExpressionKind::UnaryFunction:
         if (!isNullTest(e)) return false;
         operand = &static_cast<const UnaryExpression&>(e).getOperand();
         return true;
      case ExpressionKind::Const: {
         const SqlValue& value = static_cast<const Const&>(e).getValue();
         // NULL OR x is NULL, not FALSE, when x is false, so a NULL literal may drop its disjunct
         // only where the caller treats both alike. A TRUE literal is not recognised and stops the
         // rewrite.
         if (value.isNull()) return nullIsFalse;
         return !value.isTrue();
      }
      default: return false;
   }
}

void findEqualityOperandSlots(Expression& e, std::unique_ptr<Expression>*& operandSlot, std::unique_ptr<Expression>*& constantSlot) {
   if (e.getKind() == ExpressionKind::Comparison) {
      auto& comparison = static_cast<Comparison&>(e);
      if (comparison.getMode() != Comparison::Mode::Equal) return;
      if (comparison.getRight().getKind() == ExpressionKind::Const) {
         operandSlot = &comparison.getLeftSlot();
         constantSlot = &comparison.getRightSlot();
      } else if (comparison.getLeft().getKind() == ExpressionKind::Const) {
         operandSlot = &comparison.getRightSlot();
         constantSlot = &comparison.getLeftSlot();
      }
   } else if (isNullTest(e)) {
      operandSlot = &static_cast<UnaryExpression&>(e).getOperand();
      constantSlot = nullptr;
   }
}

std::unique_ptr<Expression> rewriteEqualityDisjunction(std::vector<Conjuncts>& disjuncts, bool asPredicate) {
   if (disjuncts.size() < 2 || disjuncts.front().empty()) return nullptr;
   // Tests are matched by position, so the disjuncts need equal widths. A lone FALSE beside
   // disjuncts of two conjuncts therefore ends the rewrite before collectKeys could drop it.
   size_t width = disjuncts.front().size();
   for (auto& disjunct : disjuncts)
      if (disjunct.size() != width) return nullptr;
   std::vector<const Expression*> keys;
   std::vector<const Collator*> collations;
   // The keys are borrowed from the front disjunct. They survive the removals below because that
   // disjunct now has an operand in each position and so is not removed itself.
   if (!collectKeys(disjuncts, asPredicate, keys, collations)) return nullptr;

   std::vector<bool> nullTested(width, false);
   bool sawNullConstant = false;
   for (size_t i = 0; i < disjuncts.size();) {
      bool removed = false;
      for (size_t p = 0; p < width && !removed; ++p) {
         Test test = classify(*disjuncts[i][p], asPredicate);
         if (!test.recognised) return nullptr;
         if (!test.operand) {
            removeDisjunct(disjuncts, i);
            removed = true;
            break;
         }
         // (a = 1 AND b = 2) OR (b = 3 AND a = 4) stops here, since position 0 tests a in one
         // disjunct and b in the other.
         if (test.operand != keys[p] && !Expression::analyzeWithoutCache(*test.operand, *keys[p])) return nullptr;
         if (!test.constant) {
            nullTested[p] = true;
         } else {
            if (test.constant->getValue().isNull()) sawNullConstant = true;
            if (test.collation != collations[p]) return nullptr;
         }
      }
      // After a removal the former last disjunct sits at i and is still unchecked, so i must not
      // advance.
      if (!removed) ++i;
   }
   if (disjuncts.size() < 2) return nullptr;

   bool nullableKey = std::any_of(keys.begin(), keys.end(), [](const Expression* k) { return k->getType().isNullable(); });
   bool anyNullTest = std::find(nullTested.begin(), nullTested.end(), true) != nullTested.end();
   // Building rows drops disjuncts that can only be FALSE or NULL, which turns a NULL result into
   // FALSE. For a = 5, a = 1 OR a = NULL is NULL, but a = 1 alone is FALSE. That is acceptable
   // only in a predicate, or when neither keys nor constants can be NULL.
   bool tableForm = asPredicate || (!nullableKey && !sawNullConstant);
   // The remaining form compares one key with a list of constants and has no place for a second
   // key or a null test.
   if (!tableForm && (width != 1 || anyNullTest)) return nullptr;

   std::unique_ptr<Expression>*operandSlot = nullptr, *constantSlot = nullptr;
   if (!tableForm) {
      // value =SOME (constants): NULL constants and a NULL key keep their meaning there.
      findEqualityOperandSlots(*disjuncts.front().front(), operandSlot, constantSlot);
      std::unique_ptr<Expression> key = std::move(*operandSlot);
      QuantifiedExpression::Elements constants;
      for (auto& disjunct : disjuncts) {
         findEqualityOperandSlots(*disjunct.front(), operandSlot, constantSlot);
         constants.push_back(std::move(*constantSlot));
      }
      return std::make_unique<QuantifiedExpression>(std::move(key), std::move(constants), QuantifiedExpression::Mode::EqualSome, collations.front());
   }

   // The rows of values the keys must match, each converted to the key's type; a row that can never match is dropped.
   std::vector<Type> lookupTypes;
   // A position gets a nullable type only if its key can be NULL and some disjunct tests it for
   // NULL. A null test of a key that cannot be NULL thus meets a non-nullable type below and loses
   // its row.
   for (size_t p = 0; p < width; ++p) lookupTypes.push_back(keys[p]->getType().withNullable(keys[p]->getType().isNullable() && nullTested[p]));
   std::vector<std::vector<SqlValue>> rows;
   try {
      for (auto& disjunct : disjuncts) {
         std::vector<SqlValue> row;
         for (size_t p = 0; p < width; ++p) {
            const Expression* operand = nullptr;
            const Const* constant = nullptr;
            const Collator* collation = nullptr;
            matchEqualityWithConstant(*disjunct[p], operand, constant, collation, asPredicate);
            if (!constant) {
               if (!lookupTypes[p].isNullable()) break;
               // This default stands for the null test. Constants that convert to NULL are
               // rejected below, so a NULL in a finished row can only mean isnull.
               row.push_back(SqlValue::makeDefault(lookupTypes[p]));
               continue;
            }
            bool lossy = false;
            SqlValue converted = constant->getValue().castForEquality(lookupTypes[p], lossy);
            // Equality with NULL is never true, and a constant that changes in the conversion
            // equals no value of the key's type.
            if (converted.isNull() || lossy) break;
            row.push_back(std::move(converted));
         }
         // A row cut short by a break has fewer than width values and is left out. If b cannot be
         // NULL, (a = 1 AND b = 2) OR (a = 3 AND b IS NULL) leaves just the row (1, 2).
         if (row.size() == width) rows.push_back(std::move(row));
      }
   } catch (const RuntimeException&) {
      // A conversion the compile-time kernels cannot make: the tests stay as they are.
      return nullptr;
   }
   if (rows.empty()) return Const::createBool(false);

   // From here on the front disjunct is taken apart. The null returns above had to come first,
   // because the caller goes on using the tests after them.
   std::vector<std::unique_ptr<Expression>> keySlots;
   for (auto& conjunct : disjuncts.front()) {
      operandSlot = nullptr;
      findEqualityOperandSlots(*conjunct, operandSlot, constantSlot);
      keySlots.push_back(std::move(*operandSlot));
   }
   if (rows.size() > 1) {
      // The values are laid out row after row: (1, 2) and (3, 4) over two keys become 1, 2, 3, 4.
      std::vector<SqlValue> values;
      for (auto& row : rows)
         for (auto& value : row) values.push_back(std::move(value));
      return std::make_unique<ConstTableLookup>(std::move(keySlots), std::move(values), std::move(collations), std::vector<bool>(width, false));
   }
   // A single row needs no table. With an integer a, a = 1 OR a = 1.5 becomes a = 1 when the
   // conversion reports 1.5 as lossy.
   PredicateList tests;
   for (size_t p = 0; p < width; ++p) {
      if (rows.front()[p].isNull())
         tests.push_back(std::make_unique<UnaryExpression>(std::move(keySlots[p]), FunctionDescriptor::isNull));
      else
         tests.push_back(std::make_unique<Comparison>(std::move(keySlots[p]), Const::create(std::move(rows.front()[p])), Comparison::Mode::Equal, collations[p]));
   }
   return makeConjunction(tests);
}

}
