// The walks of expression trees and the defaults of the expression base.
#include "cts/algebra/Expression.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONMapping.hpp"

namespace norda::algebra {

// Supplies the shared tree walks of expressions, all resting on the one virtual enumerateInputs
// that hands out the owning slots. The variants over references wrap that slot walk, and the deep
// walks call themselves for the inputs it yields. Hashing and equality instead go through an
// analysis context, which calls back into the node's own hash and equals, so that a caching
// context can answer for subtrees it already knows.
Expression::~Expression() = default;

void Expression::collectInputs(IUSet& out) const {
   // Adds nothing for the node itself, so a class that reads an IU directly has to override this.
   enumerateInputs([&](const Expression& input) { input.collectInputs(out); });
}

IUSet Expression::collectInputs() const {
   IUSet result;
   collectInputs(result);
   return result;
}

// The set is a temporary, but the pointer is copied out before it goes; an empty set has no
// element to read here.
const IU* Expression::firstInput() const { return *collectInputs().begin(); }

uint64_t Expression::analyze(const Expression& expression, ExpressionAnalysisContext& context) { return context.hash(expression); }

bool Expression::analyzeChild(const Expression& a, const Expression& b, ExpressionAnalysisContext& context) { return context.equals(a, b); }

bool Expression::analyzeOptionalChild(const Expression* a, const Expression* b, ExpressionAnalysisContext& context) {
   // Covers two absent children as well as one node compared with itself, neither of which reaches
   // the context.
   if (a == b) return true;
   if (!a || !b) return false;
   return analyzeChild(*a, *b, context);
}

uint64_t Expression::hashWithoutCache(const Expression& expression) {
   NonCachingExpressionAnalysisContext context;
   return context.hash(expression);
}

bool Expression::isVolatileOperand(const Expression& operand) {
   // The test is by class, so classes derived from these three count as calls too. An error
   // expression is no call and is volatile, so it answers true.
   bool call = dynamic_cast<const BinaryExpression*>(&operand) || dynamic_cast<const BuiltinExpression*>(&operand) ||
      dynamic_cast<const UnaryExpression*>(&operand);
   return !call && operand.isVolatile();
}

bool Expression::analyzeWithoutCache(const Expression& a, const Expression& b) {
   NonCachingExpressionAnalysisContext context;
   return context.equals(a, b);
}

std::vector<std::unique_ptr<Expression>> Expression::cloneAll(const std::vector<std::unique_ptr<Expression>>& expressions) {
   std::vector<std::unique_ptr<Expression>> result;
   result.reserve(expressions.size());
   for (auto& expression : expressions) result.push_back(expression ? expression->clone() : nullptr);
   return result;
}

void Expression::enumerateInputs(const std::function<void(Expression&)>& callback) {
   // Naming SlotCallback selects the virtual overload. The slot is dereferenced unchecked, so a
   // class must not hand out the slot of an absent child.
   enumerateInputs(SlotCallback([&](std::unique_ptr<Expression>& slot) { callback(*slot); }));
}

void Expression::enumerateInputs(const std::function<void(const Expression&)>& callback) const {
   // The slot walk does not change anything; the callback only reads.
   const_cast<Expression*>(this)->enumerateInputs(SlotCallback([&](std::unique_ptr<Expression>& slot) { callback(*slot); }));
}

void Expression::enumerate(const std::function<EnumerationMode(Expression&)>& callback) {
   // Anything but Continue prunes this subtree only; the siblings are still visited. A callback
   // that wants to end the whole walk has to remember that itself, as raisesWhereFolded does with
   // its flag.
   if (callback(*this) != EnumerationMode::Continue) return;
   enumerateInputs(SlotCallback([&](std::unique_ptr<Expression>& slot) { slot->enumerate(callback); }));
}

void Expression::enumerate(const std::function<EnumerationMode(const Expression&)>& callback) const {
   if (callback(*this) != EnumerationMode::Continue) return;
   enumerateInputs(std::function<void(const Expression&)>([&](const Expression& input) { input.enumerate(callback); }));
}

void Expression::enumerate(std::unique_ptr<Expression>& slot, const std::function<EnumerationMode(std::unique_ptr<Expression>&)>& callback) {
   if (callback(slot) != EnumerationMode::Continue) return;
   // The slot is read anew after the callback. One that wraps x into f(x) and answers Continue
   // meets x again as the input of f, and would wrap it without end unless it recognises its own
   // work.
   slot->enumerateInputs(SlotCallback([&](std::unique_ptr<Expression>& input) { enumerate(input, callback); }));
}

void Expression::writeHeader(json::IO& io) const {
   io.getWriter().objectEntry("expression");
   // The kind's number is the index into the name table, so the enumeration and that table must
   // keep the same order.
   io.getWriter().stringValue(getExpressionKindName(static_cast<unsigned>(getKind())));
}

const std::shared_ptr<const ValueDistribution>& Expression::cachedOrUnknownDistribution() const {
   // Fills the mutable member even on a const expression. The returned reference is to that member
   // and so is valid only while the expression lives.
   if (!distribution) distribution = std::make_shared<ValueDistribution::Unknown>();
   return distribution;
}

void updateIUsRecursively(Expression* expression, const IUMapping& mapping) {
   if (expression->getKind() == ExpressionKind::IURef) {
      auto* reference = static_cast<IURef*>(expression);
      // Changes the node in place, so a caching analysis context that has already seen the tree
      // must not be used for it afterwards.
      reference->setIU(mapIU(mapping, reference->getIU()));
      return;
   }
   expression->enumerateInputs(std::function<void(Expression&)>([&](Expression& input) { updateIUsRecursively(&input, mapping); }));
}

}
