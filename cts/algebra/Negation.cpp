// The in-place negation of predicates.
#include "cts/algebra/Negation.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/Predicate.hpp"
#include "cts/algebra/UnaryExpression.hpp"

namespace norda::algebra {

namespace {

// The partner with the negated meaning; functionCount for functions without one.
uint32_t negatedFunction(uint32_t id) {
   switch (id) {
      case FunctionDescriptor::isNull: return FunctionDescriptor::isNotNull;
      case FunctionDescriptor::isNotNull: return FunctionDescriptor::isNull;
      case FunctionDescriptor::trueOrNull: return FunctionDescriptor::falseOrNull;
      case FunctionDescriptor::falseOrNull: return FunctionDescriptor::trueOrNull;
      // functionCount serves as the marker for no partner, which lets the caller go on to the
      // other forms.
      default: return FunctionDescriptor::functionCount;
   }
}

}

bool negateInPlace(std::unique_ptr<Expression>& slot, bool allowWrap) {
   Expression& expression = *slot;
   if (expression.getKind() == ExpressionKind::UnaryFunction) {
      auto& call = static_cast<UnaryExpression&>(expression);
      if (call.getFunctionId() == FunctionDescriptor::notFunction) {
         // The operand is moved out first because assigning the slot destroys the node that owns
         // it. After the assignment, expression and call refer to a destroyed object and must not
         // be used.
         std::unique_ptr<Expression> operand = std::move(call.getOperand());
         slot = std::move(operand);
         return true;
      }
      if (uint32_t partner = negatedFunction(call.getFunctionId()); partner != FunctionDescriptor::functionCount) {
         slot = std::make_unique<UnaryExpression>(std::move(call.getOperand()), partner);
         return true;
      }
   }
   // A dynamic_cast is needed because Predicate is a separate base class beside Expression. The
   // node stays in its slot and only changes its own state, as IntervalTableLookup does by
   // flipping its flag.
   if (auto* predicate = dynamic_cast<Predicate*>(&expression)) {
      predicate->negate();
      return true;
   }
   if (expression.getKind() == ExpressionKind::BuiltinFunction) {
      auto& call = static_cast<BuiltinExpression&>(expression);
      if (call.isCallOf(FunctionDescriptor::andFunction) || call.isCallOf(FunctionDescriptor::orFunction)) {
         uint32_t dual = call.isCallOf(FunctionDescriptor::andFunction) ? FunctionDescriptor::orFunction : FunctionDescriptor::andFunction;
         BuiltinExpression::Arguments arguments = std::move(call.getArguments());
         // Wrapping is allowed for the arguments even when the caller forbids it for the whole,
         // since each one must be negated: "a and b" becomes "not a or not b". With true passed,
         // the call cannot fail, so its result is not checked.
         for (auto& argument : arguments) negateInPlace(argument, true);
         slot = std::make_unique<BuiltinExpression>(std::move(arguments), dual, nullptr);
         return true;
      }
   }
   // Nothing has been modified on this path, so the caller still has its original expression after
   // a false.
   if (!allowWrap) return false;
   slot = std::make_unique<UnaryExpression>(std::move(slot), FunctionDescriptor::notFunction);
   foldIfConstant(slot, false);
   return true;
}

}
