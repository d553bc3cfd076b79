// Selectivity estimates of conditions, conjunctions and disjunctions.
#include "cts/algebra/PredicateSelectivity.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/optimizer/ValueDistribution.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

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

// The columns of one multi-column key (of one scan) that equalities bind, and the equalities that bind them.
struct KeyBinding {
   std::shared_ptr<const ValueDistribution> fragment;
   std::set<uint32_t> columns;
   std::vector<size_t> equalities;
};

// The key of several columns whose fragment the operand reads, if any.
const ValueDistribution::KeyFragment* fragmentOf(const Expression& operand, std::shared_ptr<const ValueDistribution>& holder) {
   holder = operand.getValueDistribution();
   if (!holder || holder->getKind() != ValueDistribution::Kind::KeyFragment) return nullptr;
   return static_cast<const ValueDistribution::KeyFragment*>(holder.get());
}

// The equalities that together bind every column of a key of several columns select one row of the key per row of
// the other side: the smallest such key's 1 / rows stands for all of them. Returns that selectivity (1 when no key
// is bound) and marks the equalities it stands for.
double bindKeys(const std::vector<const Expression*>& conjuncts, std::vector<bool>& covered) {
   std::map<const void*, KeyBinding> keys;
   for (size_t i = 0; i < conjuncts.size(); ++i) {
      if (!isEquality(*conjuncts[i])) continue;
      const auto& comparison = static_cast<const Comparison&>(*conjuncts[i]);
      for (const Expression* operand : {&comparison.getLeft(), &comparison.getRight()}) {
         std::shared_ptr<const ValueDistribution> holder;
         const ValueDistribution::KeyFragment* fragment = fragmentOf(*operand, holder);
         if (!fragment || fragment->getKeyColumnCount() < 2) continue;
         KeyBinding& binding = keys[fragment->getRequester()];
         if (!binding.fragment) binding.fragment = holder;
         binding.columns.insert(fragment->getColumn());
         binding.equalities.push_back(i);
      }
   }
   double selectivity = 1.0;
   for (const auto& [requester, binding] : keys) {
      const auto& fragment = static_cast<const ValueDistribution::KeyFragment&>(*binding.fragment);
      if (binding.columns.size() < fragment.getKeyColumnCount()) continue;
      selectivity = std::min(selectivity, 1.0 / std::max(1.0, fragment.getTableSize()));
      for (size_t i : binding.equalities) covered[i] = true;
   }
   return selectivity;
}

}

double estimateConjunctSelectivity(const std::vector<const Expression*>& conjuncts, double largestRows, bool& equalityFound, bool* keyBound) {
   std::vector<bool> covered(conjuncts.size(), false);
   double keys = bindKeys(conjuncts, covered);
   if (keyBound) *keyBound = std::find(covered.begin(), covered.end(), true) != covered.end();
   double equalities = 1.0, others = 1.0;
   size_t equalityCount = 0;
   equalityFound = false;
   for (size_t i = 0; i < conjuncts.size(); ++i) {
      bool equality = isEquality(*conjuncts[i]);
      equalityFound |= equality;
      if (covered[i]) continue;
      double selectivity = getSelectivity(*conjuncts[i]->getValueDistribution());
      if (equality) {
         equalities *= selectivity;
         ++equalityCount;
      } else {
         others *= selectivity;
      }
   }
   if (equalityCount >= 2 && largestRows >= 1.0) equalities = std::max(equalities, 1.0 / largestRows);
   return keys * equalities * others;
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
