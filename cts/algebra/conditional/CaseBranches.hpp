// The simple CASE (one operand compared with WHEN values) and the searched CASE (WHEN conditions).
#pragma once

#include "cts/algebra/conditional/CaseExpression.hpp"
#include "infra/util/Setting.hpp"

namespace norda::algebra {

// Whether CASE estimates add the branches' distinct counts (and count the implicit NULL).
extern Setting<bool> useNewCaseEstimates; // use_new_case_estimates

class CaseExpression::SimpleCase final : public CaseExpression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   struct Case {
      Arguments values;
      std::unique_ptr<Expression> result;
   };

   // The reading constructor.
   SimpleCase();
   // Takes everything over; typed like the first branch's result.
   SimpleCase(std::unique_ptr<Expression> value, std::vector<Case>&& cases, std::unique_ptr<Expression> elseResult, const Collator* collation);

   const Expression& getValue() const { return *value; }
   const std::vector<Case>& getCases() const { return cases; }
   const Expression* getElseResult() const { return elseResult.get(); }
   const Collator* getCollation() const { return collation; }

   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "value", "cases" (each with "cases" and "value"), the optional "else" and "collate".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // In the pass Unnesting drops WHEN values that cannot match, settles a known match and merges
   // neighbouring branches with equal results.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::SimpleCase; }
   void enumerateInputs(const SlotCallback& callback) override;
   SqlValue evaluate(const IUBindings* bindings) const override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   void pruneValues();
   void mergeBranches();

   std::unique_ptr<Expression> value;
   std::vector<Case> cases;
   std::unique_ptr<Expression> elseResult;
   const Collator* collation = nullptr;
};

class CaseExpression::SearchedCase final : public CaseExpression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;
   struct Case {
      std::unique_ptr<Expression> condition;
      std::unique_ptr<Expression> result;
   };

   // The reading constructor.
   SearchedCase();
   SearchedCase(std::vector<Case>&& cases, std::unique_ptr<Expression> elseResult);

   std::vector<Case>& getCases() { return cases; }
   const std::vector<Case>& getCases() const { return cases; }
   std::unique_ptr<Expression>& getElseResult() { return elseResult; }
   const Expression* getElseResult() const { return elseResult.get(); }

   bool isConstant() const override;
   std::unique_ptr<Expression> clone() const override;
   // "cases" (each with "case" and "value") and the optional "else".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   // In the pass Unnesting prunes and merges branches and turns equality tests of one operand into
   // a simple CASE; in the pass ChoosePhysical substring tests of one value into CaseContainsAny.
   void optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) override;
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   ExpressionKind getKind() const override { return ExpressionKind::Case; }
   void enumerateInputs(const SlotCallback& callback) override;
   SqlValue evaluate(const IUBindings* bindings) const override;
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   // Replaces the node by CaseContainsAny nodes where the setting case_contains_optimization_mode
   // allows; false, with nothing changed, otherwise.
   bool tryRewriteToCaseContainsAny(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate);

   private:
   void mergeBranches();
   void pruneBranches();

   std::vector<Case> cases;
   std::unique_ptr<Expression> elseResult;
};

// The equivalent simple CASE of a searched CASE whose conditions are all equality tests of one
// operand; null, with the searched CASE unchanged, when it has none.
std::unique_ptr<Expression> convertToSimpleCase(CaseExpression::SearchedCase& node);

}
