// The wrapper of an expression whose results an inter-row cache keeps: transparent for typing and estimates.
#pragma once

#include "cts/algebra/Expression.hpp"

namespace norda::algebra {

class CachingExpression final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // The reading constructor: no input, zero parameters, void type.
   CachingExpression();
   // cost: one evaluation with the cache in place, which the costing reports for the node.
   CachingExpression(std::unique_ptr<Expression> input, int64_t cacheSize, int64_t estimatedDistinctKeys, double cost);

   const Expression& getInput() const { return *input; }
   int64_t getCacheSize() const { return cacheSize; }
   int64_t getEstimatedDistinctKeys() const { return estimatedDistinctKeys; }
   double getCacheCost() const { return cacheCost; }

   bool isConstant() const override { return false; }
   std::unique_ptr<Expression> clone() const override;
   // "input", "cacheSize", "estimatedDistinctKeys"; the cost is not part of a plan and reads as 0.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override { return input->getValueDistribution(); }
   ExpressionKind getKind() const override { return ExpressionKind::CachingExpression; }
   void enumerateInputs(const SlotCallback& callback) override { callback(input); }
   bool canThrow() const override { return input->canThrow(); }
   bool isVolatile() const override { return false; }
   // The cache exists only at run time.
   SqlValue evaluate(const IUBindings*) const override;
   bool isNullRejecting() const override { return input->isNullRejecting(); }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   // The cache parameters do not take part.
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   std::unique_ptr<Expression> input;
   int64_t cacheSize = 0;
   int64_t estimatedDistinctKeys = 0;
   double cacheCost = 0;
};

}
