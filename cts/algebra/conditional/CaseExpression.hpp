// The conditional expressions: the base of the CASE family and the shorthand forms NULLIF, COALESCE, GREATEST and LEAST.
#pragma once

#include "cts/algebra/Expression.hpp"

#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class CaseExpression : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   using Arguments = std::vector<std::unique_ptr<Expression>>;

   class NullIf;
   class ImplicitConditionExpression;
   class Coalesce;
   class ExtremeArgument;
   class Greatest;
   class Least;
   class SimpleCase;
   class SearchedCase;
   class CaseContainsAny;

   // A NULL argument does not make a conditional expression NULL.
   bool isNullRejecting() const final { return false; }
   // Whether any input can raise, or is volatile.
   bool canThrow() const final;
   bool isVolatile() const final;

   protected:
   using Expression::Expression;
   // The value with the node's type, for results taken over from a child.
   static SqlValue relabel(const SqlValue& value, Type type);
   // The distinct values of a CASE from those of its results, by the setting use_new_case_estimates.
   static std::shared_ptr<const ValueDistribution> distinctResults(const std::vector<const Expression*>& results, const Expression* elseResult);
};

// NULLIF(value, valueForComparison): NULL when the two are equal, else the value.
class CaseExpression::NullIf final : public CaseExpression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   // The reading constructor.
   NullIf();
   NullIf(std::unique_ptr<Expression> value, std::unique_ptr<Expression> valueForComparison, const Collator* collation);

   const Expression& getValue() const { return *value; }
   const Expression& getValueForComparison() const { return *valueForComparison; }
   const Collator* getCollation() const { return collation; }

   bool isConstant() const override { return value->isConstant() && valueForComparison->isConstant(); }
   std::unique_ptr<Expression> clone() const override;
   // "value", "valueForComparison" and the optional "collate".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Settles constant arguments and the comparison of a value with itself.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   // The distribution of the value.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::NullIf; }
   void enumerateInputs(const SlotCallback& callback) override;
   SqlValue evaluate(const IUBindings* bindings) const override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   std::unique_ptr<Expression> value;
   std::unique_ptr<Expression> valueForComparison;
   const Collator* collation = nullptr;
};

// The forms whose branch conditions follow from the argument values; typed like the first argument.
class CaseExpression::ImplicitConditionExpression : public CaseExpression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   Arguments& getArguments() { return arguments; }
   const Arguments& getArguments() const { return arguments; }

   bool isConstant() const override;
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Every argument with asPredicate false; a call over constants becomes its value.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   // The arguments' distinct counts combined as correlated domains.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   void enumerateInputs(const SlotCallback& callback) override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   protected:
   // The reading constructor.
   ImplicitConditionExpression() : CaseExpression(Type()) {}
   explicit ImplicitConditionExpression(Arguments&& arguments);
   // The members after "value", and their equality.
   virtual void readOptions(json::IO&) {}
   virtual void writeOptions(json::IO&) const {}
   virtual bool equalOptions(const ImplicitConditionExpression&) const { return true; }
   // Type of the first argument; reading rejects an empty list.
   void updateType();

   Arguments arguments;
};

// COALESCE: the first argument that is not NULL.
class CaseExpression::Coalesce final : public CaseExpression::ImplicitConditionExpression {
   public:
   Coalesce() = default;
   explicit Coalesce(Arguments&& arguments) : ImplicitConditionExpression(std::move(arguments)) {}

   std::unique_ptr<Expression> clone() const override;
   // The last argument keeps the caller's asPredicate; repeated arguments go in the pass Unnesting.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   ExpressionKind getKind() const override { return ExpressionKind::Coalesce; }
   // Later arguments are not evaluated once one is not NULL.
   SqlValue evaluate(const IUBindings* bindings) const override;
};

// GREATEST and LEAST: the extreme argument under the collation, with the NULL and NaN rules of the flags.
class CaseExpression::ExtremeArgument : public CaseExpression::ImplicitConditionExpression {
   public:
   const Collator* getCollation() const { return collation; }
   bool propagatesNull() const { return propagateNull; }
   bool propagatesNaN() const { return propagateNaN; }

   SqlValue evaluate(const IUBindings* bindings) const override;

   protected:
   ExtremeArgument() = default;
   ExtremeArgument(Arguments&& arguments, const Collator* collation, bool propagateNull, bool propagateNaN)
      : ImplicitConditionExpression(std::move(arguments)), collation(collation), propagateNull(propagateNull), propagateNaN(propagateNaN) {}
   // "propagateNull", "propagateNaN" and the optional "collate".
   void readOptions(json::IO& io) override;
   void writeOptions(json::IO& io) const override;
   bool equalOptions(const ImplicitConditionExpression& other) const override;
   // Whether the candidate replaces the best value so far.
   virtual bool isBetter(const SqlValue& candidate, const SqlValue& best) const = 0;

   const Collator* collation = nullptr;
   bool propagateNull = false;
   bool propagateNaN = false;
};

// Of equal values the last one wins.
class CaseExpression::Greatest final : public CaseExpression::ExtremeArgument {
   public:
   Greatest() = default;
   Greatest(Arguments&& arguments, const Collator* collation, bool propagateNull, bool propagateNaN)
      : ExtremeArgument(std::move(arguments), collation, propagateNull, propagateNaN) {}

   std::unique_ptr<Expression> clone() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Greatest; }

   protected:
   bool isBetter(const SqlValue& candidate, const SqlValue& best) const override;
};

// Of equal values the first one wins.
class CaseExpression::Least final : public CaseExpression::ExtremeArgument {
   public:
   Least() = default;
   Least(Arguments&& arguments, const Collator* collation, bool propagateNull, bool propagateNaN)
      : ExtremeArgument(std::move(arguments), collation, propagateNull, propagateNaN) {}

   std::unique_ptr<Expression> clone() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Least; }

   protected:
   bool isBetter(const SqlValue& candidate, const SqlValue& best) const override;
};

}
