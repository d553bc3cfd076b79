// The predicate that a string value contains every term of at least one group of terms.
#pragma once

#include "cts/algebra/Expression.hpp"

#include <string>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class PlanReader;

class ContainsAny final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   using TermGroups = std::vector<std::vector<std::string>>;

   ContainsAny(std::unique_ptr<Expression>&& value, TermGroups&& terms, const Collator* collate);
   // The reading constructor: no value, no groups, no collation.
   explicit ContainsAny(PlanReader&);

   const Expression& getValue() const { return *value; }
   const TermGroups& getTerms() const { return terms; }
   const Collator* getCollation() const { return collate; }

   // For merging further substring tests of the value into this one: appends groups, or terms
   // to the last group; both forget the estimate made for the old groups.
   void appendTermGroups(TermGroups&& groups);
   void appendToLastGroup(std::vector<std::string>&& more);
   TermGroups takeTerms() { return std::move(terms); }
   // For a node that replaces this one; this one is destroyed next.
   std::unique_ptr<Expression> takeValue() { return std::move(value); }

   bool isConstant() const override { return value->isConstant(); }
   std::unique_ptr<Expression> clone() const override;
   // "value" (required), "terms" (optional, an array of arrays of strings), "collate" (optional).
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Drops empty terms; a group left empty makes the test TRUE for every non-NULL value.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool nullAsFalse, const InlineableExpressions& inlineable) override;
   // More groups match more values; computed once.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::ContainsAny; }
   void enumerateInputs(const SlotCallback& callback) override { callback(value); }
   bool canThrow() const override { return value->canThrow(); }
   bool isVolatile() const override { return value->isVolatile(); }
   SqlValue evaluate(const IUBindings* bindings) const override;
   bool isNullRejecting() const override { return value->isNullOnNullInput(); }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   // Groups and their terms in the same order.
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   std::unique_ptr<Expression> value;
   TermGroups terms;
   const Collator* collate = nullptr;
};

}
