// Selectivity estimates of conditions, conjunctions and disjunctions.
#include "cts/algebra/PredicateSelectivity.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"

#include <algorithm>

namespace norda::algebra {

double getSelectivity(const ValueDistribution& distribution) {
   switch (distribution.getKind()) {
      case ValueDistribution::Kind::Selectivity: return static_cast<const ValueDistribution::Selectivity&>(distribution).getFraction();
      case ValueDistribution::Kind::ConstNull: return 0.0;
      default: return 1.0 / std::max(1.0, distribution.getDistinctCount());
   }
}

double estimateConjunctionSelectivity(const std::vector<std::unique_ptr<Expression>>& predicates) {
   double result = 1.0;
   for (auto& predicate : predicates) result *= getSelectivity(*predicate->getValueDistribution());
   return result;
}

double estimateDisjunctionSelectivity(const std::vector<std::unique_ptr<Expression>>& predicates) {
   // The probabilities that each disjunct is not TRUE, least first.
   std::vector<double> misses;
   for (auto& predicate : predicates) misses.push_back(1.0 - getSelectivity(*predicate->getValueDistribution()));
   std::sort(misses.begin(), misses.end());
   double product = misses.front(), weight = 0.5;
   for (size_t i = 1; i < misses.size(); ++i, weight /= 2) product *= misses[i] * weight + (1.0 - weight);
   return 1.0 - product;
}

}
