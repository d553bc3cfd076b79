// The optimisation of quantified comparisons: duplicate elements, sorted and reduced constant lists, and the
// replacement by a constant, a single comparison or a NULL-only test.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace norda::algebra {

namespace {

using Mode = QuantifiedExpression::Mode;

// Hashing and equality of elements for the duplicate set.
struct ElementHash {
   NonCachingExpressionAnalysisContext* context;
   size_t operator()(const Expression* e) const { return context->hash(*e); }
};
struct ElementEqual {
   NonCachingExpressionAnalysisContext* context;
   bool operator()(const Expression* a, const Expression* b) const { return context->equals(*a, *b); }
};

// How sortValues left the values.
enum class Order { Unordered, Sorted, StrictlyAscending };

// Sorts ascending: strings by the collated "<", other types through the "<" kernel of their type,
// looked up once. Unordered when the values cannot be ordered at compile time; they then stay as they are.
// StrictlyAscending when each was less than the next as written, so that no two are equal.
Order sortValues(std::vector<SqlValue>& values, const Collator* collation) {
   Type type = values.front().getType();
   // Constants are often written in order, and the values of a list a pass rebuilt are: checking costs a
   // comparison per value, and a sort only the lists out of order, on a copy that a failed comparison leaves.
   auto order = [&](const auto& less) {
      auto notAscending = std::adjacent_find(values.begin(), values.end(), [&](const SqlValue& a, const SqlValue& b) { return !less(a, b); });
      if (notAscending == values.end()) return Order::StrictlyAscending;
      if (std::is_sorted(notAscending, values.end(), less)) return Order::Sorted;
      std::vector<SqlValue> sorted = values;
      std::sort(sorted.begin(), sorted.end(), less);
      values = std::move(sorted);
      return Order::Sorted;
   };
   try {
      if (type.getTag() == TypeTag::Varchar) return order([&](const SqlValue& a, const SqlValue& b) { return a.lessThan(b, collation).isTrue(); });
      KernelHandle less = KernelCatalog::lookupComparison(ComparisonKind::Less, type, type);
      Type boolType(TypeTag::Bool, true);
      return order([&](const SqlValue& a, const SqlValue& b) { return a.applyBinaryKernel(less, b, boolType).isTrue(); });
   } catch (const RuntimeException& e) {
      if (isCompileTimeLimitation(e.state)) return Order::Unordered;
      throw;
   }
}

// Whether at least two of the sorted values differ under the collation; false when that cannot be
// decided at compile time.
bool hasDistinctValuesUnder(const std::vector<SqlValue>& values, const Collator* collation) {
   try {
      for (size_t i = 1; i < values.size(); ++i)
         if (!values[i].isNotDistinctFrom(values[i - 1], collation).isTrue()) return true;
   } catch (const RuntimeException& e) {
      if (!isCompileTimeLimitation(e.state)) throw;
   }
   return false;
}

// Against a character(n) value the other side compares without its trailing blanks, so constants that differ only
// in them ('ab' and 'ab ') are one value there: they lose the blanks before they are sorted and reduced.
void trimAgainstCharacter(std::vector<SqlValue>& values, Type tested) {
   if (tested.getTag() != TypeTag::Char && tested.getTag() != TypeTag::Char1) return;
   for (SqlValue& value : values) {
      const Type type = value.getType();
      if (!type.isString() || type.getTag() == TypeTag::Char || type.getTag() == TypeTag::Char1) continue;
      const std::string text = value.getPayload();
      const size_t end = text.find_last_not_of(' ') + 1;
      if (end != text.size()) value = SqlValue::fromStringCopy(text.substr(0, end), type);
   }
}

// Keeps the values the mode needs: the distinct ones (all of them when they ascend strictly), the largest or the
// smallest.
void reduceValues(std::vector<SqlValue>& values, Mode mode, Order order) {
   switch (mode) {
      case Mode::EqualAll:
      case Mode::NotEqualAll:
      case Mode::EqualSome:
      case Mode::NotEqualSome: {
         if (order == Order::StrictlyAscending) break;
         std::vector<SqlValue> kept;
         for (auto& v : values)
            if (kept.empty() || !v.isNotDistinctFrom(kept.back(), nullptr).isTrue()) kept.push_back(std::move(v));
         values = std::move(kept);
         break;
      }
      case Mode::GreaterAll:
      case Mode::GreaterOrEqualAll:
      case Mode::LessSome:
      case Mode::LessOrEqualSome: values.erase(values.begin(), values.end() - 1); break;
      default: values.erase(values.begin() + 1, values.end()); break;
   }
}

}

bool QuantifiedExpression::isSettled() const {
   if (settled.count < 2 || settled.count != set.size() || settled.mode != mode || settled.valueType != value->getType() || value->isConstant())
      return false;
   return std::all_of(set.begin(), set.end(), [](const auto& element) { return element->getKind() == ExpressionKind::Const; });
}

void QuantifiedExpression::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   value->optimize(pass, value, false, inlineable);
   if (isSettled()) {
      updateType();
      return;
   }
   settled.count = 0;
   // The constant elements as written, duplicates among them: PostgreSQL compares two or more of them as one
   // array, for which it computes the tested value, before the others.
   size_t constantsWritten = 0;
   // A value list compares its elements in order and stops at the first that decides, so the place of its one
   // constant among elements that can raise counts: the number of other elements written before it.
   size_t othersBeforeConstant = 0;
   // Duplicates: the first occurrence stays, the others go, the order kept. Volatile elements never compare
   // equal, so each of them stays.
   {
      NonCachingExpressionAnalysisContext context;
      std::unordered_set<const Expression*, ElementHash, ElementEqual> seen(8, ElementHash{&context}, ElementEqual{&context});
      Elements kept;
      for (auto& element : set) {
         element->optimize(pass, element, false, inlineable);
         if (element->isConstant()) {
            if (constantsWritten++ == 0) othersBeforeConstant = kept.size();
         }
         // Literal constants skip the set: their sorting and reduction below drops the duplicates among them,
         // and a long list would cost a set node each.
         if (element->getKind() == ExpressionKind::Const || seen.insert(element.get()).second) kept.push_back(std::move(element));
      }
      set = std::move(kept);
   }
   updateType();
   // The rows of a VALUES list are compared in the order written wherever a row of the tested row's values can
   // raise: x IN (VALUES (-1), (11 % v), (4)) raises for v = 0 before the constant row is reached. Without such a
   // row their order cannot show, and they are optimised as a value list.
   if (form == Form::Rows) {
      if (std::none_of(set.begin(), set.end(), [](const auto& e) { return !e->isConstant() && e->canThrow(); }))
         form = Form::ValueList;
      else if (set.size() > 1)
         return;
   }

   // Elements whose value the compile-time kernels cannot compute count as not constant.
   Elements others;
   std::vector<SqlValue> constants;
   std::unique_ptr<Expression> nullElement;
   size_t elementCount = set.size();
   bool sortedAndReduced = false;
   try {
      for (auto& element : set) {
         std::optional<SqlValue> known;
         if (element->isConstant()) {
            try {
               known = element->evaluate();
            } catch (const RuntimeException& e) {
               if (!isCompileTimeLimitation(e.state)) throw;
            }
         }
         if (!known)
            others.push_back(std::move(element));
         else if (known->isNull())
            nullElement = std::move(element);
         else
            constants.push_back(std::move(*known));
      }
      if (constants.size() == elementCount && value->isConstant()) {
         try {
            slot = Const::create(evaluate(), asPredicate);
            return;
         } catch (const RuntimeException& e) {
            if (!isCompileTimeLimitation(e.state)) throw;
         }
      }
      trimAgainstCharacter(constants, value->getType());
      const Order order = constants.empty() ? Order::Unordered : sortValues(constants, collation);
      if (order != Order::Unordered) {
         reduceValues(constants, mode, order);
         sortedAndReduced = true;
         // Two values that differ under the collation: no value equals both, and every value differs from one.
         // An array's other elements are computed even so: those that can raise stay.
         const bool othersRaise = form == Form::Array && std::any_of(others.begin(), others.end(), [](const auto& e) { return e->canThrow(); });
         if (constants.size() >= 2 && !othersRaise && (mode == Mode::NotEqualSome || mode == Mode::EqualAll) && hasDistinctValuesUnder(constants, collation)) {
            uint32_t test = mode == Mode::NotEqualSome ? FunctionDescriptor::trueOrNull : FunctionDescriptor::falseOrNull;
            slot = std::make_unique<UnaryExpression>(std::move(value), test);
            return;
         }
      }
   } catch (const RuntimeException& e) {
      slot = std::make_unique<ErrorExpression>(type, e);
      return;
   }

   // Beside elements that are all computed per row, a NULL written once is compared on its own, as PostgreSQL
   // compares it: x NOT IN (NULL, y) is NULL AND x <> y, which as a predicate is false without x being computed;
   // x NOT IN (NULL, NULL, y) computes x.
   // An array is one value, compared whole: no element is compared apart.
   const bool array = form == Form::Array;
   const bool nullApart = !array && nullElement && constants.empty() && !others.empty() && constantsWritten == 1;
   // Constants written two or more times are compared first, as one array; one constant stays where it was
   // written among the others.
   const size_t constantPlace = constantsWritten > 1 ? 0 : std::min(othersBeforeConstant, others.size());
   set.clear();
   for (auto& constant : constants) set.push_back(Const::create(std::move(constant)));
   set.insert(set.begin(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.begin() + constantPlace));
   set.insert(set.end(), std::make_move_iterator(others.begin() + constantPlace), std::make_move_iterator(others.end()));
   const size_t constantsEnd = constantPlace + constants.size();
   // A NULL that stays in the list beside elements of the row stays twice where it was written twice, so that the
   // next pass does not compare it apart; it stays with the constants.
   auto keepNull = [&] {
      if (!nullElement) return;
      if (constants.empty() && constantsWritten > 1 && set.size() > constantsEnd) set.insert(set.begin() + constantsEnd, nullElement->clone());
      set.insert(set.begin() + constantsEnd, std::move(nullElement));
   };
   std::unique_ptr<Expression> replacement;
   // A tested value that can raise is computed for every row even when no element decides the answer
   // (x IN (NULL, NULL), x = ANY ('{}')), and a NULL beside one constant stays in the test (x NOT IN (NULL, 8)
   // as a predicate would fold to false): its error must surface.
   // An array that can raise anywhere is computed whole, so that its error surfaces where PostgreSQL's does.
   if ((array && canThrow() && (nullElement || set.size() != 1)) || ((set.empty() || (set.size() == 1 && nullElement && !nullApart)) && value->canThrow())) {
      keepNull();
      updateType();
      return;
   }
   if (nullApart && set.size() > 1 && isAll()) {
      BuiltinExpression::Arguments arguments;
      arguments.push_back(std::make_unique<QuantifiedExpression>(std::move(value), std::move(set), mode, collation));
      arguments.push_back(Const::createNullBool());
      replacement = std::make_unique<BuiltinExpression>(std::move(arguments), FunctionDescriptor::andFunction, nullptr);
   } else if (set.empty()) {
      replacement = nullElement ? Const::createNullBool() : Const::createBool(isAll());
   } else if (set.size() == 1) {
      replacement = std::make_unique<Comparison>(std::move(value), std::move(set.front()), static_cast<Comparison::Mode>(comparisonModeOf(mode)), collation);
      if (nullElement) {
         BuiltinExpression::Arguments arguments;
         arguments.push_back(std::move(replacement));
         arguments.push_back(Const::createNullBool());
         replacement = std::make_unique<BuiltinExpression>(std::move(arguments), isAll() ? FunctionDescriptor::andFunction : FunctionDescriptor::orFunction, nullptr);
      }
   } else {
      if (sortedAndReduced && others.empty() && !nullElement) settled = {set.size(), mode, value->getType()};
      keepNull();
      updateType();
      return;
   }
   slot = std::move(replacement);
   slot->optimize(pass, slot, asPredicate, inlineable);
}

}
