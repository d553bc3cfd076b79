// Conjunctions, disjunctions, expression pools and the backoff of selectivities.
#include "cts/algebra/PredicateList.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Const.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Builds, flattens and splits "and" and "or" calls by moving their arguments, and combines
// selectivities. The helper here recognises a call of one function and yields null for an empty
// slot or another kind of expression, so callers need no check of their own. Combining and
// splitting both look one level deep: a nested call inside an argument stays whole. Ownership
// passes along with each move, so the slots handed in may be null afterwards.
BuiltinExpression* asCallOf(const std::unique_ptr<Expression>& expression, uint32_t functionId) {
   if (!expression || expression->getKind() != ExpressionKind::BuiltinFunction) return nullptr;
   auto* call = static_cast<BuiltinExpression*>(expression.get());
   return call->isCallOf(functionId) ? call : nullptr;
}

void appendOperands(BuiltinExpression::Arguments& arguments, std::unique_ptr<Expression>&& addition, uint32_t functionId) {
   if (BuiltinExpression* call = asCallOf(addition, functionId)) {
      for (auto& argument : call->getArguments()) arguments.push_back(std::move(argument));
      addition.reset();
   } else {
      arguments.push_back(std::move(addition));
   }
}

}

// The type tag is tested before the value, so a constant of another type is not read as a Boolean.
bool isConstantTrue(const Expression& expression) {
   if (expression.getKind() != ExpressionKind::Const) return false;
   const SqlValue& value = static_cast<const Const&>(expression).getValue();
   return value.getType().getTag() == TypeTag::Bool && value.isTrue();
}

bool isConstantTrue(const std::unique_ptr<Expression>& expression) { return expression && isConstantTrue(*expression); }

// An existing call is extended in place: and(a, b) with and(c, d) becomes and(a, b, c, d) in the
// same object. A plain a with and(c, d) becomes a new and(a, c, d). Both sides must hold an
// expression, since a null would be passed on as an argument.
void combinePredicates(std::unique_ptr<Expression>& target, std::unique_ptr<Expression>&& addition, uint32_t functionId) {
   if (BuiltinExpression* call = asCallOf(target, functionId)) {
      BuiltinExpression::Arguments more;
      appendOperands(more, std::move(addition), functionId);
      call->addArguments(std::move(more));
      return;
   }
   BuiltinExpression::Arguments arguments;
   arguments.push_back(std::move(target));
   appendOperands(arguments, std::move(addition), functionId);
   target = std::make_unique<BuiltinExpression>(std::move(arguments), functionId, nullptr);
}

void andPredicates(std::unique_ptr<Expression>& target, std::unique_ptr<Expression>&& addition) {
   combinePredicates(target, std::move(addition), FunctionDescriptor::andFunction);
}

void orPredicates(std::unique_ptr<Expression>& target, std::unique_ptr<Expression>&& addition) {
   combinePredicates(target, std::move(addition), FunctionDescriptor::orFunction);
}

// Splitting and(a, TRUE, b) appends a and b and leaves and(TRUE) behind; without a TRUE an "and"
// without arguments remains. A predicate that is no "and" is moved out whole, leaving null.
void splitConjunction(std::unique_ptr<Expression>& predicate, PredicateList& list) {
   if (BuiltinExpression* call = asCallOf(predicate, FunctionDescriptor::andFunction)) {
      auto& arguments = call->getArguments();
      BuiltinExpression::Arguments kept;
      for (auto& argument : arguments) {
         if (isConstantTrue(argument))
            kept.push_back(std::move(argument));
         else
            list.push_back(std::move(argument));
      }
      arguments = std::move(kept);
      return;
   }
   if (predicate && !isConstantTrue(predicate)) list.push_back(std::move(predicate));
}

PredicateList getConjuncts(std::unique_ptr<Expression>& predicate) {
   PredicateList list;
   splitConjunction(predicate, list);
   return list;
}

std::unique_ptr<Expression> makeConjunction(PredicateList& list) {
   // Nulls go first, so that the cases below count real predicates: [null, a] yields a itself, not
   // an "and" of one.
   list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
   if (list.empty()) return Const::createBool(true);
   if (list.size() == 1) {
      std::unique_ptr<Expression> only = std::move(list.front());
      list.clear();
      return only;
   }
   return std::make_unique<BuiltinExpression>(std::move(list), FunctionDescriptor::andFunction, nullptr);
}

std::unique_ptr<Expression> ExpressionPool::take(bool cloneLast) {
   // The clone keeps the final copy in the pool, so with cloneLast the pool never runs empty.
   if (cloneLast && expressions.size() == 1) return expressions.back()->clone();
   std::unique_ptr<Expression> last = std::move(expressions.back());
   expressions.pop_back();
   return last;
}

double combineSelectivities(std::vector<double>& selectivities) {
   // Sorts the caller's vector in place. For 0.5, 0.1 and 0.2 the result is 0.1 * (1 - 0.8 / 2) *
   // (1 - 0.5 / 4) = 0.0525, where the plain product would be 0.01.
   std::sort(selectivities.begin(), selectivities.end());
   double result = selectivities.empty() ? 1.0 : selectivities.front();
   double weight = 1.0;
   for (size_t i = 1; i < selectivities.size(); ++i) {
      weight /= 2;
      result *= 1 - (1 - selectivities[i]) * weight;
   }
   return result;
}

}
