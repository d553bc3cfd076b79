// Binary built-in calls: typing through the function registry, folding, the trunc rewrite, JSON form, hashing and equality.
#include "cts/algebra/BinaryExpression.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/DateTimeTextFolding.hpp"
#include "cts/algebra/SessionZoneReads.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/RegexFunctionFolding.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Builds and simplifies calls with two arguments around one registry lookup, findLogic, which
// gives the implementation, the parameter type for each operand and whether the implementation
// wants the operands in reverse. Typing, estimates, the constant test and evaluation repeat that
// lookup, so they see the current operand types. Optimizing works bottom up: operands first, then
// folding over constants or NULL, then the truncation rewrite. Hashing and equality treat nested
// commutative calls as flat lists of operands, so that nesting and order do not tell them apart.
constexpr uint32_t truncFunction = 123;

bool isIntegerTag(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

LocalizedString noImplementation(uint32_t functionId, Type left, Type right) {
   return LocalizedString("norda/cts/algebra/Expression", "the function {0} is not available for the type tags {1} and {2}", FunctionDescriptor::get(functionId).name,
                          static_cast<unsigned>(left.getTagCode()), static_cast<unsigned>(right.getTagCode()));
}

}

// left and right stay null until read fills them, and methods such as findLogic dereference them
// without a check.
BinaryExpression::BinaryExpression(uint32_t functionId) : Expression(Type()), functionId(functionId) {}

BinaryExpression::BinaryExpression(std::unique_ptr<Expression> left, std::unique_ptr<Expression> right, uint32_t functionId)
   : Expression(Type()), left(std::move(left)), right(std::move(right)), functionId(functionId) {
   deriveType();
}

BinaryExpression::~BinaryExpression() { right.reset(); }

BinaryExpression::Lookup BinaryExpression::findLogic() const {
   Lookup lookup{};
   // Both parameter types come in the order of the operands: leftParameter is what left is cast
   // to. swapped says that the implementation takes them the other way round, so a caller that
   // needs its order must exchange the two.
   lookup.logic = codegen::findBinaryFunction(functionId, left->getType(), right->getType(), lookup.leftParameter, lookup.rightParameter, lookup.swapped);
   if (!lookup.logic) throw RuntimeException(makeSqlstate("0A000"), noImplementation(functionId, left->getType(), right->getType()));
   return lookup;
}

void BinaryExpression::deriveType() {
   Lookup lookup = findLogic();
   type = lookup.swapped ? lookup.logic->getResultType(lookup.rightParameter, lookup.leftParameter)
                         : lookup.logic->getResultType(lookup.leftParameter, lookup.rightParameter);
}

std::unique_ptr<Expression> BinaryExpression::clone() const {
   auto rightCopy = right->clone();
   auto leftCopy = left->clone();
   return std::make_unique<BinaryExpression>(std::move(leftCopy), std::move(rightCopy), functionId);
}

void BinaryExpression::read(json::IO& io) {
   io.field("left", left, json::Required);
   io.field("right", right, json::Required);
   if (!left || !right) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   Type leftParameter, rightParameter;
   bool swapped;
   // deriveType would report the same failure as a RuntimeException with 0A000; testing here first
   // makes unsuitable argument types in a plan a JSONException.
   if (!codegen::findBinaryFunction(functionId, left->getType(), right->getType(), leftParameter, rightParameter, swapped))
      throw JSONException(noImplementation(functionId, left->getType(), right->getType()));
   deriveType();
}

// The type is not written, since read derives it. The function's name goes under "expression",
// while read itself takes only the operands: functionId is already set by the constructor.
void BinaryExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.getWriter().objectEntry("expression");
   io.getWriter().stringValue(FunctionDescriptor::get(functionId).name);
   io.field("left", left);
   io.field("right", right);
   io.getWriter().endObject(state);
}

void BinaryExpression::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   // Taken before the operands are optimized, because optimizing may replace the expression in
   // left or right and the NULL fold is given the state from before.
   const bool leftConditional = isConditional(*left), rightConditional = isConditional(*right);
   // Operands are optimized as values, not as predicates, even when the call is a predicate: a
   // NULL operand must not be turned into FALSE.
   left->optimize(pass, left, false, inlineable);
   right->optimize(pass, right, false, inlineable);
   // slot owns this call, so once a fold has filled it no member may be touched, and the method
   // returns at once.
   if (foldIfConstant(slot, asPredicate)) return;
   const OptimizedOperand operands[] = {{left.get(), leftConditional}, {right.get(), rightConditional}};
   // A function with HandlesNull can give a value for a NULL operand, so a NULL there does not
   // settle the result.
   if (!FunctionDescriptor::get(functionId).has(FunctionDescriptor::HandlesNull) && foldNullOperand(slot, operands, asPredicate)) return;
   if (functionId == truncFunction) rewriteTruncation(slot);
}

void BinaryExpression::rewriteTruncation(std::unique_ptr<Expression>& slot) {
   if (!right->isConstant() || right->getType().getTag() != TypeTag::Integer) return;
   try {
      SqlValue digits = right->evaluate();
      // Only zero digits qualify: trunc(x, 2) keeps two decimals and stays a call, and so does one
      // with NULL digits.
      if (digits.isNull() || digits.getIntegerValue(digits.getType()) != 0) return;
   } catch (const RuntimeException&) {
      return;
   }
   TypeTag tag = left->getType().getTag();
   if (tag == TypeTag::Double && left->getKind() == ExpressionKind::Cast && isIntegerTag(static_cast<const Cast&>(*left).getOperand().getType().getTag())) {
      // A double made from an integer has no fraction to cut.
      std::unique_ptr<Expression> cast = std::move(left);
      // Assigning slot destroys this call, so the cast is taken out of left first and no member is
      // read afterwards.
      slot = std::move(cast);
      return;
   }
   if (!isIntegerTag(tag)) return;
   // An integer stays the same number when cut at zero decimals, so only the change to the call's
   // result type remains. That cast traps on failure unless the rules exclude one.
   Cast::Mode mode = codegen::CastRules::castCannotFail(left->getType(), type) ? Cast::Mode::KnownSafe : Cast::Mode::Trap;
   Type target = type;
   std::unique_ptr<Expression> operand = std::move(left);
   slot = std::make_unique<Cast>(std::move(operand), target, mode);
}

std::shared_ptr<const ValueDistribution> BinaryExpression::getValueDistribution() const {
   if (distribution) return distribution;
   Lookup lookup = findLogic();
   auto first = (lookup.swapped ? right : left)->getValueDistribution();
   auto second = (lookup.swapped ? left : right)->getValueDistribution();
   switch (lookup.logic->spread) {
      case codegen::ResultSpread::FollowsFirst: distribution = std::make_shared<ValueDistribution::DistinctCount>(first->getDistinctCount()); break;
      // Distinct counts of 1 and 40 give 40. Counts of 5 and 8 leave distribution unset, because
      // neither side is fixed, and cachedOrUnknownDistribution supplies the answer.
      case codegen::ResultSpread::FollowsVaryingArgument:
         // With one side a single value the result takes as many values as the other side.
         if (first->getDistinctCount() == 1.0)
            distribution = std::make_shared<ValueDistribution::DistinctCount>(second->getDistinctCount());
         else if (second->getDistinctCount() == 1.0)
            distribution = std::make_shared<ValueDistribution::DistinctCount>(first->getDistinctCount());
         break;
      case codegen::ResultSpread::SingleValue: distribution = std::make_shared<ValueDistribution::DistinctCount>(1.0); break;
      default: break;
   }
   return cachedOrUnknownDistribution();
}

void BinaryExpression::enumerateInputs(const SlotCallback& callback) {
   callback(left);
   callback(right);
}

bool BinaryExpression::canThrow() const {
   if (!FunctionDescriptor::get(functionId).has(FunctionDescriptor::NeverThrows)) return true;
   return left->canThrow() || right->canThrow();
}

bool BinaryExpression::isConstant() const {
   if (!right->isConstant() || !left->isConstant()) return false;
   Lookup lookup = findLogic();
   Type types[] = {lookup.leftParameter, lookup.rightParameter};
   // From here on the types stand in the order of the implementation, as in evaluate, because
   // folds and kernels are looked up in that order.
   if (lookup.swapped) std::swap(types[0], types[1]);
   // The result would depend on the time zone of the session, so even constant operands do not
   // make the call constant.
   if (readsSessionZone(functionId, types)) return false;
   // A call the compile-time kernels cannot compute (to_char of a number) is left to the generated code.
   if (isFoldedDateTimeText(functionId, types) || isFoldedRegexFunction(functionId, types)) return true;
   // The same lookup as in evaluate: a call reported constant without a kernel would make folding
   // fail with 0A000.
   return KernelCatalog::lookupBinaryFunction(functionId, types[0], types[1]).entry != nullptr;
}

bool BinaryExpression::isVolatile() const {
   if (FunctionDescriptor::get(functionId).has(FunctionDescriptor::Volatile)) return true;
   return left->isVolatile() || right->isVolatile();
}

SqlValue BinaryExpression::evaluate(const IUBindings* bindings) const {
   Lookup lookup = findLogic();
   SqlValue a = left->evaluate(bindings);
   SqlValue b = right->evaluate(bindings);
   // Casts come before the swap, since leftParameter belongs to left; with swapped set, casting
   // afterwards would pair each value with the other one's type.
   if (a.getType() != lookup.leftParameter) a = a.castTo(lookup.leftParameter, ErrorHandling::Trap);
   if (b.getType() != lookup.rightParameter) b = b.castTo(lookup.rightParameter, ErrorHandling::Trap);
   if (lookup.swapped) std::swap(a, b);
   const Type types[] = {a.getType(), b.getType()};
   const SqlValue operands[] = {a, b};
   if (isFoldedDateTimeText(functionId, types)) return foldDateTimeText(functionId, operands, type);
   if (isFoldedRegexFunction(functionId, types)) {
      if (a.isNull() || b.isNull()) return SqlValue::makeDefault(type.withNullable(true));
      return foldRegexFunction(functionId, operands, type);
   }
   KernelHandle kernel = KernelCatalog::lookupBinaryFunction(functionId, a.getType(), b.getType());
   if (!kernel.entry) throw RuntimeException(makeSqlstate("0A000"), noImplementation(functionId, a.getType(), b.getType()));
   return a.applyBinaryKernel(kernel, b, type);
}

bool BinaryExpression::isNullRejecting() const {
   if (FunctionDescriptor::get(functionId).has(FunctionDescriptor::HandlesNull)) return false;
   return left->isNullOnNullInput() && right->isNullOnNullInput();
}

const BinaryExpression* BinaryExpression::sameCall(const Expression& expression) const {
   if (expression.getKind() != ExpressionKind::BinaryFunction) return nullptr;
   auto& call = static_cast<const BinaryExpression&>(expression);
   return call.functionId == functionId ? &call : nullptr;
}

void BinaryExpression::collectOperands(std::vector<const Expression*>& out) const {
   // Goes left to right through any depth: f(f(a, b), f(c, d)) gives a, b, c, d. A call of another
   // function counts as one operand.
   for (const Expression* argument : {left.get(), right.get()}) {
      if (const BinaryExpression* nested = sameCall(*argument))
         nested->collectOperands(out);
      else
         out.push_back(argument);
   }
}

uint64_t BinaryExpression::hash(ExpressionAnalysisContext& context) const {
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::BinaryFunction), functionId};
   if (!FunctionDescriptor::get(functionId).has(FunctionDescriptor::Commutative)) {
      words.push_back(context.hash(*left));
      words.push_back(context.hash(*right));
      return hashWords(words.data(), words.data() + words.size());
   }
   // Two plain operands need no list: the smaller hash goes first, so f(a, b) and f(b, a) hash
   // alike.
   if (!sameCall(*left) && !sameCall(*right)) {
      uint64_t a = context.hash(*left), b = context.hash(*right);
      words.push_back(std::min(a, b));
      words.push_back(std::max(a, b));
      return hashWords(words.data(), words.data() + words.size());
   }
   std::vector<const Expression*> operands;
   collectOperands(operands);
   for (const Expression* operand : operands) words.push_back(context.hash(*operand));
   // f(f(a, b), c) and f(a, f(c, b)) collect the same operands, and sorting their hashes makes the
   // two calls hash alike.
   std::sort(words.begin() + 1, words.end());
   return hashWords(words.data(), words.data() + words.size());
}

bool BinaryExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   const BinaryExpression* call = sameCall(other);
   if (!call) return false;
   // Two evaluations of a volatile call may differ, so no two such calls stand for the same value.
   const FunctionDescriptor& function = FunctionDescriptor::get(functionId);
   if (function.has(FunctionDescriptor::Volatile) || isVolatileOperand(*left) || isVolatileOperand(*right) ||
      isVolatileOperand(*call->left) || isVolatileOperand(*call->right))
      return false;
   // Deeper nesting is peeled by the recursion, one level at a time: f(f(f(a, b), b), b) reaches
   // f(a, b) in two steps.
   if (function.has(FunctionDescriptor::Idempotent)) {
      // f(f(a, b), b) is f(a, b).
      if (const BinaryExpression* inner = sameCall(*left); inner && context.equals(*right, *inner->right)) return context.equals(*inner, other);
      if (const BinaryExpression* inner = sameCall(*call->left); inner && context.equals(*call->right, *inner->right)) return context.equals(*this, *inner);
   }
   if (function.has(FunctionDescriptor::Commutative)) {
      if (!sameCall(*left) && !sameCall(*right))
         return (context.equals(*left, *call->left) && context.equals(*right, *call->right)) ||
                (context.equals(*left, *call->right) && context.equals(*right, *call->left));
      // This call has at least three flat operands and the other exactly two, so they cannot
      // match.
      if (!sameCall(*call->left) && !sameCall(*call->right)) return false;
      std::vector<const Expression*> mine, theirs;
      collectOperands(mine);
      call->collectOperands(theirs);
      return operandsMatchAsMultisets(mine, theirs, context);
   }
   return context.equals(*left, *call->left) && context.equals(*right, *call->right);
}

}
