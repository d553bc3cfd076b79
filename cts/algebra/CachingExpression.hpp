// The wrapper of an expression whose results an inter-row cache keeps: transparent for typing and estimates; and
// the optimizer's last rewrite, which wraps the expressions whose inputs repeat enough for a cache to pay.
#pragma once

#include "cts/algebra/Expression.hpp"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <memory>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {

class Operator;

extern Setting<double> expressionResultCacheMemoryFactor;           // expression_result_cache_memory_factor
extern Setting<unsigned> expressionResultCacheMaxStringSize;        // expression_result_cache_max_string_size
extern Setting<bool> logExpressionResultCacheOpportunities;         // log_expression_result_cache_opportunities

class CachingExpression final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // An expression that a cache could serve, rated by the cost model; held by value in short lists.
   struct Opportunity {
      // Filled for the expression in the slot: enabled, factor 1, entry sizes from the types of its result and inputs.
      Opportunity(double evaluations, double distinctKeys, double lookupCosts, double expressionCosts, std::unique_ptr<Expression>* slot);

      // The cost of one evaluation through a cache of cacheSizeFactor times the distinct keys.
      double costsWithCache() const;
      double costsWithCacheAt(uint32_t factor) const;
      // The evaluation cost saved per row.
      double gain() const { return estimatedExpressionCosts - costsWithCache(); }
      double memoryConsumption() const { return cacheSizeFactor * estimatedDistinctKeys * memoryPerEntry; }
      double cacheBytes() const { return cacheSizeFactor * estimatedDistinctKeys * cacheEntrySize; }

      bool enabled = true;
      uint32_t cacheSizeFactor = 1;
      double estimatedEvaluationCount;
      double estimatedDistinctKeys;
      double lookupCosts;
      double estimatedExpressionCosts;
      // The candidate's owning slot; not owned.
      std::unique_ptr<Expression>* expression;
      // Bytes of one entry as laid out, and as charged against the budget (strings at a quarter of their limit).
      double cacheEntrySize = 0;
      double memoryPerEntry = 0;
   };
   using Opportunities = boost::container::small_vector<Opportunity, 2>;

   // The optimizer's last rewrite: wraps the expressions of the plan whose caches gain the most per byte, within
   // the memory budget, sizing each cache.
   static void injectInterRowExpressionResultCaches(std::unique_ptr<Operator>& root);
   // The longest string, in bytes, a cache keeps as key or result.
   static uint32_t maxCachedStringSize();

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
   bool isNullOnNullInput() const override { return input->isNullOnNullInput(); }
   uint64_t hash(ExpressionAnalysisContext& context) const override;
   // The cache parameters do not take part.
   bool equals(const Expression& other, ExpressionAnalysisContext& context) const override;

   private:
   std::unique_ptr<Expression> input;
   int64_t cacheSize = 0;
   int64_t estimatedDistinctKeys = 0;
   double cacheCost = 0;
};

// Appends the candidates for caches in the tree the slot holds, evaluated about evaluations times; no candidate
// lies inside another enabled one. Rejected candidates are appended disabled only while they are to be logged.
void findInterRowResultCacheOpportunities(std::unique_ptr<Expression>& slot, double evaluations, CachingExpression::Opportunities& out,
                                          double budget);
// The cost of one evaluation of the tree the slot holds when the listed expressions are cached. Leaves the tree's
// cost estimates unset.
double costsWithCaches(std::unique_ptr<Expression>& slot, const CachingExpression::Opportunities& opportunities);

}
