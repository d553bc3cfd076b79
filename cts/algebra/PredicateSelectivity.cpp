// Selectivity estimates of conditions, conjunctions and disjunctions.
#include "cts/algebra/PredicateSelectivity.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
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

namespace {

bool isEquality(const Expression& predicate) {
   if (predicate.getKind() != ExpressionKind::Comparison) return false;
   Comparison::Mode mode = static_cast<const Comparison&>(predicate).getMode();
   return mode == Comparison::Mode::Equal || mode == Comparison::Mode::Is;
}

}

double estimateConjunctSelectivity(const std::vector<const Expression*>& conjuncts, double largestRows, bool& equalityFound) {
   double equalities = 1.0, others = 1.0;
   size_t equalityCount = 0;
   for (const Expression* conjunct : conjuncts) {
      double selectivity = getSelectivity(*conjunct->getValueDistribution());
      if (isEquality(*conjunct)) {
         equalities *= selectivity;
         ++equalityCount;
      } else {
         others *= selectivity;
      }
   }
   equalityFound = equalityCount > 0;
   if (equalityCount >= 2 && largestRows >= 1.0) equalities = std::max(equalities, 1.0 / largestRows);
   return equalities * others;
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
