// The abstract expression node: its virtual operations, its walks and the defaults most classes inherit.
#pragma once

#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/SqlValue.hpp"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace norda {
class ValueDistribution;
namespace json {
class IO;
}
}

namespace norda::algebra {

class IU;
class IUSet;
class ExpressionAnalysisContext;

// Values known for IUs during compile-time evaluation, and the one instant that the current-time
// values of one evaluation share, taken when the first of them is evaluated.
struct IUBindings : std::unordered_map<const IU*, SqlValue> {
   using unordered_map::unordered_map;

   mutable bool nowComputed = false;
   mutable SqlValue now;
};
// IUs whose value an expression may be replaced with.
using InlineableExpressions = std::unordered_map<const IU*, const Expression*>;

class Expression {
   public:
   using SlotCallback = std::function<void(std::unique_ptr<Expression>&)>;

   explicit Expression(Type type) : type(type) {}
   Expression(const Expression&) = delete;
   Expression& operator=(const Expression&) = delete;
   virtual ~Expression();

   virtual const Type& getType() const { return type; }
   // The value does not depend on any input.
   virtual bool isConstant() const { return false; }
   // The evaluation with no bindings.
   virtual SqlValue evaluate() const { return evaluate(nullptr); }
   virtual std::unique_ptr<Expression> clone() const = 0;
   virtual void read(json::IO& io) = 0;
   virtual void write(json::IO& io) const = 0;
   // Adds every IU the expression and its subexpressions read.
   virtual void collectInputs(IUSet& out) const;
   // One optimizer pass; may replace the expression in its slot.
   virtual void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool nullAsFalse, const InlineableExpressions& inlineable) = 0;
   virtual std::shared_ptr<const ValueDistribution> getValueDistribution() const = 0;
   // Whether the predicate compares against a key: a join edge it forms is a key join, estimated first.
   virtual bool isKeyPredicate() const { return false; }
   virtual ExpressionKind getKind() const = 0;
   // Calls the callback with each owning slot of a direct input, in the class's input order.
   virtual void enumerateInputs(const SlotCallback& callback) = 0;
   virtual bool canThrow() const = 0;
   virtual bool isVolatile() const = 0;
   // Bindings may be null.
   virtual SqlValue evaluate(const IUBindings* bindings) const = 0;
   // Never TRUE, and for a non-boolean never non-NULL, while an input IU is NULL.
   virtual bool isNullRejecting() const = 0;
   // NULL while an input IU is NULL: what an operand of a strict operation must be for the operation to reject NULLs.
   // A conjunction may be FALSE there instead (FALSE AND NULL), which a cast or comparison turns into a value.
   virtual bool isNullOnNullInput() const { return isNullRejecting(); }
   virtual uint64_t hash(ExpressionAnalysisContext& context) const = 0;
   virtual bool equals(const Expression& other, ExpressionAnalysisContext& context) const = 0;

   // Walks: the direct inputs only, or the whole tree in pre-order, where a callback answering
   // SkipInputs keeps the walk out of that node's inputs.
   void enumerateInputs(const std::function<void(Expression&)>& callback);
   void enumerateInputs(const std::function<void(const Expression&)>& callback) const;
   void enumerate(const std::function<EnumerationMode(Expression&)>& callback);
   void enumerate(const std::function<EnumerationMode(const Expression&)>& callback) const;
   // Over slots: the callback may replace the expression in the slot and the walk then descends
   // into the replacement. A callback that empties a slot must skip its inputs.
   static void enumerate(std::unique_ptr<Expression>& slot, const std::function<EnumerationMode(std::unique_ptr<Expression>&)>& callback);

   // Structural hashing and equality: under a context's IU mapping, or with every IU standing for itself.
   static uint64_t analyze(const Expression& expression, ExpressionAnalysisContext& context);
   static bool analyzeChild(const Expression& a, const Expression& b, ExpressionAnalysisContext& context);
   // Children that may be absent: two absent ones are equal, one absent one is not.
   static bool analyzeOptionalChild(const Expression* a, const Expression* b, ExpressionAnalysisContext& context);
   static uint64_t hashWithoutCache(const Expression& expression);
   static bool analyzeWithoutCache(const Expression& a, const Expression& b);
   // Whether an operand makes the call over it unequal to every other for its volatility. A call of a
   // built-in function answers that for itself when the comparison reaches it, so it is not asked
   // here: asking every level for its whole tree made comparing a long chain of calls cubic.
   static bool isVolatileOperand(const Expression& operand);
   // Clones element by element; an empty element stays empty.
   static std::vector<std::unique_ptr<Expression>> cloneAll(const std::vector<std::unique_ptr<Expression>>& expressions);
   // A new set of the IUs read.
   IUSet collectInputs() const;
   // The first IU read, in the set's order; for expressions that read at least one IU.
   const IU* firstInput() const;

   // The cached cost estimate, -1.0 until estimated.
   double getCachedCost() const { return cost; }
   void setCachedCost(double value) const { cost = value; }

   protected:
   // "expression" with the kind name, into the object the class's write opened.
   void writeHeader(json::IO& io) const;
   // The cached distribution, made once as Unknown when empty.
   const std::shared_ptr<const ValueDistribution>& cachedOrUnknownDistribution() const;

   mutable std::shared_ptr<const ValueDistribution> distribution;
   Type type;
   mutable double cost = -1.0;
};

// Re-points every IU reference of the tree through the mapping (an IU without entry keeps its IU).
void updateIUsRecursively(Expression* expression, const class IUMapping& mapping);

}
