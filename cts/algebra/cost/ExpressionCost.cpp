// Cost weights of expressions by kind and of built-in calls by function.
#include "cts/algebra/cost/ExpressionCost.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/Expression.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Gives an expression tree a single number for its evaluation cost. estimateExpressionCost picks a
// rule by node kind, and the rules call it again for the direct inputs, so costs build up from the
// leaves and stay cached in the nodes. Built-in calls add a base chosen by function number to the
// cost of their inputs, and numbers without an entry here fall back to costDefault with 40.
// Function 162 over two constants thus costs 16 + 4 + 4 = 24.
double generalBase(const Expression& expression, uint32_t function) {
   switch (function) {
      case 144: return 450;
      case 162: return 16;
      case 174:
      case 187: return 1000;
      case 183: return 4;
      case 186: return 1500;
      default: return costDefault(expression, 40);
   }
}

}

// Looks at types one level deep only, so a string further down does not raise this node's weight.
// A comparison passes 16 and gets 4 for two integers, but 16 once either side is a string,
// whatever its own result type.
double costDefault(const Expression& expression, double c) {
   bool stringInvolved = expression.getType().isString();
   expression.enumerateInputs(std::function<void(const Expression&)>([&](const Expression& input) { stringInvolved |= input.getType().isString(); }));
   return stringInvolved ? c : 4;
}

double costChildExpressions(const Expression& expression) {
   double sum = 0;
   expression.enumerateInputs(std::function<void(const Expression&)>([&](const Expression& input) { sum += estimateExpressionCost(input); }));
   return sum;
}

// Takes the dearest input rather than the sum, so conditions and branches do not add up: inputs
// costing 4 and 12 give max(8, 16) = 16.
double costCaseExpression(const Expression& expression) {
   double largest = 0;
   expression.enumerateInputs(std::function<void(const Expression&)>([&](const Expression& input) { largest = std::max(largest, estimateExpressionCost(input) + 4); }));
   return largest;
}

double estimateExpressionCost(const Expression& expression) {
   // A negative cached cost means not computed yet. Nothing here resets it, so a node changed
   // after its first estimate keeps the old cost.
   if (expression.getCachedCost() >= 0) return expression.getCachedCost();
   // With 0 in the cache, a node reached again through its own inputs returns at the check above
   // instead of recursing without end.
   expression.setCachedCost(0);
   double cost = 0;
   switch (expression.getKind()) {
      case ExpressionKind::BuiltinFunction:
         cost = generalBase(expression, static_cast<const BuiltinExpression&>(expression).getFunctionId()) + costChildExpressions(expression);
         break;
      case ExpressionKind::Coalesce:
      case ExpressionKind::NullIf:
      case ExpressionKind::Case:
      case ExpressionKind::SimpleCase:
      case ExpressionKind::Greatest:
      case ExpressionKind::Least: cost = costCaseExpression(expression); break;
      case ExpressionKind::CaseContainsAny:
      case ExpressionKind::ContainsAny: cost = costChildExpressions(expression) + 40; break;
      case ExpressionKind::Cast:
      case ExpressionKind::UDF: cost = costDefault(expression, 40) + costChildExpressions(expression); break;
      // Two integer column references compared cost 4 + 4 + 4 = 12, two string ones 16 + 4 + 4 =
      // 24.
      case ExpressionKind::Comparison:
      case ExpressionKind::Lookup:
      case ExpressionKind::LookupInterval: cost = costDefault(expression, 16) + costChildExpressions(expression); break;
      case ExpressionKind::Const:
      case ExpressionKind::Error:
      case ExpressionKind::IURef:
      case ExpressionKind::Parameter:
      case ExpressionKind::SessionParameter: cost = costChildExpressions(expression) + 4; break;
      // The creator of the cache estimated one evaluation with the cache in place.
      case ExpressionKind::CachingExpression: cost = static_cast<const CachingExpression&>(expression).getCacheCost(); break;
      // The classes of binary and unary built-in calls and quantified comparisons bring their
      // function number and value list with them; until they exist no expression has these kinds.
      case ExpressionKind::BinaryFunction:
      case ExpressionKind::UnaryFunction:
      case ExpressionKind::Quantor: cost = costChildExpressions(expression); break;
   }
   expression.setCachedCost(cost);
   return cost;
}

}
