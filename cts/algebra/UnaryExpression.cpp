// Unary built-in calls: typing through the function registry, NOT and NULL-test simplification, folding, JSON form, hashing and equality.
#include "cts/algebra/UnaryExpression.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Negation.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/SessionZoneReads.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda::algebra {

namespace {

// Implements built-in calls of one operand, all driven by the function id. The function registry
// supplies the implementation, the parameter type and the result type; FunctionDescriptor supplies
// traits such as volatility; the kernel catalog supplies the compile-time computation. The
// parameter type can differ from the operand's type, so findLogic is asked for it before a kernel
// is looked up, and evaluate casts the operand's value to it. The result type is derived from the
// operand on construction and on reading, so an operand must be present before anything else is
// asked of the call.
[[noreturn]] void raiseNoImplementation(uint32_t functionId, Type operand) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/algebra/Expression", "the function {0} is not available for the type tag {1}",
                                                                 FunctionDescriptor::get(functionId).name, static_cast<unsigned>(operand.getTagCode())));
}

}

UnaryExpression::UnaryExpression(uint32_t functionId) : Expression(Type()), functionId(functionId) {}

UnaryExpression::UnaryExpression(std::unique_ptr<Expression> operand, uint32_t functionId)
   : Expression(Type()), operand(std::move(operand)), functionId(functionId) {
   // Derived in the body because findLogic reads the member operand, which is in place only after
   // the initializers have run.
   Type argument;
   type = findLogic(argument).getResultType(argument);
}

const codegen::UnaryFunctionLogic& UnaryExpression::findLogic(Type& argument) const {
   const codegen::UnaryFunctionLogic* logic = codegen::findUnaryFunction(functionId, operand->getType(), argument);
   if (!logic) raiseNoImplementation(functionId, operand->getType());
   return *logic;
}

bool UnaryExpression::isConstant() const {
   if (!operand->isConstant()) return false;
   const Type argument[] = {operand->getType()};
   if (readsSessionZone(functionId, argument)) return false;
   // The session's settings may change before the call runs: by a set_config earlier in the statement, by a SET
   // between two executions of a prepared statement. current_setting reads them when it runs.
   if (functionId == functionnumbers::CurrentSetting) return false;
   // A call without compile-time kernel is left to the generated code.
   Type parameter;
   // Called for the parameter type, which the kernel lookup needs. evaluate looks up by the same
   // type, so a call reported constant here finds its kernel there.
   findLogic(parameter);
   return KernelCatalog::lookupUnaryFunction(functionId, parameter).entry != nullptr;
}

// The constructor derives the type anew from the cloned operand, so it is not passed on.
std::unique_ptr<Expression> UnaryExpression::clone() const { return std::make_unique<UnaryExpression>(operand->clone(), functionId); }

void UnaryExpression::read(json::IO& io) {
   io.field("input", operand, json::Required);
   if (!operand) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   Type argument;
   // The registry is asked directly rather than through findLogic so that an unsuitable operand
   // type in a plan surfaces as a JSONException, like the other errors in plans, and not as 0A000.
   const codegen::UnaryFunctionLogic* logic = codegen::findUnaryFunction(functionId, operand->getType(), argument);
   if (!logic)
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "the function {0} is not available for the type tag {1}",
                                          FunctionDescriptor::get(functionId).name, static_cast<unsigned>(operand->getType().getTagCode())));
   type = logic->getResultType(argument);
}

void UnaryExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.getWriter().objectEntry("expression");
   io.getWriter().stringValue(FunctionDescriptor::get(functionId).name);
   io.field("input", operand);
   io.getWriter().endObject(state);
}

void UnaryExpression::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   if (functionId == FunctionDescriptor::notFunction) {
      // On success the operand itself has become the negated expression, and the NOT around it is
      // dropped.
      if (negateInPlace(operand, false)) {
         // Assigning the slot destroys this node, so the operand is moved out first and no member
         // may be touched afterwards. The new expression stands where NOT stood and therefore
         // inherits asPredicate.
         std::unique_ptr<Expression> negated = std::move(operand);
         slot = std::move(negated);
         slot->optimize(pass, slot, asPredicate, inlineable);
         return;
      }
   }
   // An operand that can raise is kept: its error must surface although its value is never NULL.
   if ((functionId == FunctionDescriptor::isNull || functionId == FunctionDescriptor::isNotNull) && !operand->getType().isNullable() &&
      !operand->canThrow()) {
      // The operand can be neither NULL nor an error here, so IS NULL becomes false and IS NOT
      // NULL becomes true. The assignment destroys this node, hence the immediate return.
      slot = Const::createBool(functionId == FunctionDescriptor::isNotNull);
      return;
   }
   // The operand goes first: if it shrinks to a constant, this call may become constant too and be
   // folded in the same pass.
   operand->optimize(pass, operand, false, inlineable);
   foldIfConstant(slot, asPredicate);
}

std::shared_ptr<const ValueDistribution> UnaryExpression::getValueDistribution() const {
   if (distribution) return distribution;
   Type argument;
   auto input = operand->getValueDistribution();
   // Estimates the result from the operand's distribution and caches it. Cases that set nothing,
   // including a negation whose input has no selectivity, end in the unknown distribution below.
   switch (findLogic(argument).spread) {
      case codegen::ResultSpread::Negation:
         // A predicate that keeps 0.3 of the rows leaves 0.7 for its negation.
         if (input->getKind() == ValueDistribution::Kind::Selectivity)
            distribution = std::make_shared<ValueDistribution::Selectivity>(1.0 - static_cast<const ValueDistribution::Selectivity&>(*input).getFraction());
         break;
      case codegen::ResultSpread::FollowsFirst:
      // A function of one varying input yields at most one result per distinct input, so the
      // input's count is taken over as the estimate.
      case codegen::ResultSpread::FollowsVaryingArgument: distribution = std::make_shared<ValueDistribution::DistinctCount>(input->getDistinctCount()); break;
      case codegen::ResultSpread::TruthValue:
      case codegen::ResultSpread::Unestimated: break;
      case codegen::ResultSpread::SingleValue: distribution = std::make_shared<ValueDistribution::DistinctCount>(1.0); break;
   }
   return cachedOrUnknownDistribution();
}

bool UnaryExpression::canThrow() const {
   // A function not marked NeverThrows counts as throwing whatever its operand; a marked one can
   // still pass on an error from below.
   if (!FunctionDescriptor::get(functionId).has(FunctionDescriptor::NeverThrows)) return true;
   return operand->canThrow();
}

bool UnaryExpression::isVolatile() const {
   if (FunctionDescriptor::get(functionId).has(FunctionDescriptor::Volatile)) return true;
   return operand->isVolatile();
}

SqlValue UnaryExpression::evaluate(const IUBindings* bindings) const {
   SqlValue value = operand->evaluate(bindings);
   Type argument;
   findLogic(argument);
   // The kernel was chosen for the parameter type, so the value must have exactly that type before
   // it is applied.
   if (value.getType() != argument) value = value.castTo(argument, ErrorHandling::Trap);
   KernelHandle kernel = KernelCatalog::lookupUnaryFunction(functionId, argument);
   if (!kernel.entry) raiseNoImplementation(functionId, argument);
   return value.applyUnaryKernel(kernel, type);
}

bool UnaryExpression::isNullRejecting() const {
   // A function that handles NULL itself may turn it into an ordinary value, so nothing can be
   // promised for it; NOT is answered with false as well. For the rest the answer depends on
   // whether the operand passes NULL through.
   if (FunctionDescriptor::get(functionId).has(FunctionDescriptor::HandlesNull) || functionId == FunctionDescriptor::notFunction) return false;
   return operand->isNullOnNullInput();
}

uint64_t UnaryExpression::hash(ExpressionAnalysisContext& context) const {
   uint64_t words[3] = {static_cast<uint64_t>(ExpressionKind::UnaryFunction), functionId, context.hash(*operand)};
   return hashWords(words, words + 3);
}

uint32_t UnaryExpression::functionOf(const Expression& expression) {
   // functionCount stands for "no unary function", so equals can reject other kinds of expression
   // by comparing ids alone, before it casts.
   if (expression.getKind() != ExpressionKind::UnaryFunction) return FunctionDescriptor::functionCount;
   return static_cast<const UnaryExpression&>(expression).functionId;
}

bool UnaryExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (functionOf(other) != functionId) return false;
   // Two evaluations of a volatile call may differ, so no two such calls stand for the same value.
   auto& call = static_cast<const UnaryExpression&>(other);
   if (FunctionDescriptor::get(functionId).has(FunctionDescriptor::Volatile) || isVolatileOperand(*operand) ||
      isVolatileOperand(*call.operand))
      return false;
   // For an idempotent f, f(f(x)) equals f(x): the side with the nested call sheds its outer f and
   // the comparison starts again. With f(f(x)) on the left, f(x) is compared with f(x), neither is
   // nested any more, and the last line compares x with x. Deeper nesting is peeled one level per
   // round.
   if (FunctionDescriptor::get(functionId).has(FunctionDescriptor::Idempotent)) {
      if (functionOf(*operand) == functionId) return context.equals(*operand, other);
      if (functionOf(*call.operand) == functionId) return context.equals(*this, *call.operand);
   }
   return context.equals(*operand, *call.operand);
}

}
