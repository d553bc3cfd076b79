// A CASE whose branches all test one string value for literal substrings, so that one scan of the value can decide every branch.
#pragma once

#include "cts/algebra/conditional/CaseExpression.hpp"

#include <string>

namespace norda::algebra {

// A disjunction of groups; a group holds when every one of its strings occurs in the value.
using TermGroups = std::vector<std::vector<std::string>>;

class CaseExpression::CaseContainsAny final : public CaseExpression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   struct Case {
      TermGroups terms;
      std::unique_ptr<Expression> result;
   };

   // The reading constructor.
   CaseContainsAny();
   // Typed like the first case's result; at least one case.
   CaseContainsAny(std::unique_ptr<Expression> value, std::vector<Case>&& cases, std::unique_ptr<Expression> elseResult, const Collator* collation);

   const Expression& getValue() const { return *value; }
   const std::vector<Case>& getCases() const { return cases; }
   const Expression* getElseResult() const { return elseResult.get(); }
   const Collator* getCollation() const { return collation; }

   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "value", "collate" (null for none), "cases" (each with "case" and "value") and the optional "else".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // Optimises the children, then folds the node when it is constant.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::CaseContainsAny; }
   void enumerateInputs(const SlotCallback& callback) override;
   // The first case with a matching group; NULL values and no match take the ELSE.
   SqlValue evaluate(const IUBindings* bindings) const override;
   // The strings take part under the collation, the results of the cases not.
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   std::unique_ptr<Expression> value;
   std::vector<Case> cases;
   std::unique_ptr<Expression> elseResult;
   const Collator* collation = nullptr;
};

}
