// The analysis of the common subexpressions of the expressions one operator evaluates per tuple: every registered
// expression and its subexpressions, rated by the size of their code, their cost and how often they occur, and the
// greedy choice of those worth a generated function of their own. It works while code is generated; nothing of it
// runs in the generated code.
#pragma once

#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "rts/types/Type.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {
class CachingExpressionAnalysisContext;
class Expression;
class IU;
}

namespace norda::codegen {

extern Setting<bool> optimizeCommonSubexpressionExtraction;     // optimize_common_subexpression_extraction
extern Setting<bool> logCommonSubexpressionExtraction;          // log_common_subexpression_extraction
extern Setting<double> minCommonSubexpressionComplexity;        // min_common_subexpression_complexity
extern Setting<double> minCommonSubexpressionRedundancy;        // min_common_subexpression_redundancy
extern Setting<double> minCommonSubexpressionCost;              // min_common_subexpression_cost

// Hash and equality of expressions through the compilation's analysis context: structurally equal expressions are
// one key.
struct ExpressionHasher {
   algebra::CachingExpressionAnalysisContext* analysis;
   uint64_t operator()(const algebra::Expression* expression) const;
};
struct ExpressionComparator {
   algebra::CachingExpressionAnalysisContext* analysis;
   bool operator()(const algebra::Expression* a, const algebra::Expression* b) const;
};

class CommonExpressionCache final : public ConsumerContext::CommonExpressions {
   public:
   // The share of one node in its tree's complexity.
   using OwnComplexity = std::function<double(const algebra::Expression&)>;

   struct SubexpressionInfo {
      // Of the whole tree; 0 while it must be recomputed.
      double complexity = 0;
      double cost = 0;
      // How often the tuple's code evaluates it, as far as known.
      uint32_t occurrences = 0;
      // The recorded expressions with this one as a direct input; no two of them equal.
      std::vector<const algebra::Expression*> containingExpressions;
      bool extracted = false;
   };

   // The distinct result types of the chosen expressions and the IUs they read, each in the order found.
   struct ExtractionSelection {
      std::vector<Type> resultTypes;
      algebra::IUSet inputs;
   };

   // The thresholds are those of the settings now.
   CommonExpressionCache(algebra::CachingExpressionAnalysisContext& analysis, OwnComplexity ownComplexity);

   // Records an expression the operator evaluates per tuple with its subexpressions; an expression equal to one
   // recorded counts once more, its inputs not again. Nothing while extraction is off.
   void registerExpression(const algebra::Expression& expression);
   // Marks the expressions worth a function of their own, the least complex first: each one chosen counts as a
   // single call in the expressions that contain it, and those then too small drop out.
   ExtractionSelection selectExpressionsToExtract();
   // Whether the expression is recorded and worth extraction; with onlyIfMarked, whether it was chosen.
   bool isExtractionCandidate(const algebra::Expression& expression, bool onlyIfMarked) const;
   // The record of an expression equal to this one; null when none is.
   const SubexpressionInfo* findSubexpression(const algebra::Expression& expression) const;
   // Whether the expression or a subexpression of it is recorded with two occurrences or more (whatever the
   // redundancy threshold): the translator of AND and OR evaluates such operands before it may skip any.
   bool containsReusedSubexpression(const algebra::Expression& expression) const override;

   // What the code of the chosen expressions works with, filled once by the materialization: the layout of the
   // stack storage that holds their inputs (in materializedInputs order) and then one result per type (in
   // resultTypes order).
   KeyValueLayout storageLayout;
   std::vector<const algebra::IU*> materializedInputs;
   std::vector<Type> resultTypes;
   bool materialized = false;
   // The function generated for a chosen expression, one for callers whose code supports temporary memory and one
   // for the others; usesTemporaryMemory tells whether its code places values there, which its callers give back.
   struct GeneratedFunction {
      ir::IRFunction function;
      bool usesTemporaryMemory;
   };
   // None yet.
   std::optional<GeneratedFunction> findGeneratedFunction(const algebra::Expression& expression, bool temporaryMemory) const;
   void addGeneratedFunction(const algebra::Expression& expression, bool temporaryMemory, GeneratedFunction function);

   private:
   using Subexpressions = std::unordered_map<const algebra::Expression*, SubexpressionInfo, ExpressionHasher, ExpressionComparator>;

   double registerSubexpressionsAndEstimateComplexity(const algebra::Expression& expression, const algebra::Expression* containing);
   void addToSubexpressionOccurrences(const algebra::Expression& expression);
   double recomputeComplexity(const algebra::Expression& expression);
   bool meetsExtractionThresholds(const SubexpressionInfo& info, bool onlyIfMarked) const;
   void invalidateContainingExpressions(const algebra::Expression& expression);
   SubexpressionInfo& infoOf(const algebra::Expression& expression);

   algebra::CachingExpressionAnalysisContext& analysis;
   OwnComplexity ownComplexity;
   double minComplexity;
   uint32_t minRedundancy;
   double minCost;
   Subexpressions subexpressions;
   // The recorded expressions in the order recorded, so that the choice does not depend on addresses.
   std::vector<const algebra::Expression*> recordOrder;
   using GeneratedFunctions = std::unordered_map<const algebra::Expression*, GeneratedFunction, ExpressionHasher, ExpressionComparator>;
   // Indexed by whether the callers support temporary memory.
   GeneratedFunctions generatedFunctions[2];
};

}
