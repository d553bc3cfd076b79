// The rank order of predicates from their selectivity and cost estimates.
#include "cts/algebra/cost/PredicateRanking.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace norda::algebra {

Setting<bool> predicateReordering(SettingOptions::Mutable, "predicate_reordering", "Enable rank-based reordering of predicates (default: on)", true);

namespace {

double rankOf(bool isOr, const Expression& e) {
   double selectivity = getSelectivity(*e.getValueDistribution());
   double cost = estimateExpressionCost(e);
   double goesOn = isOr ? 1.0 - selectivity : selectivity;
   return (goesOn - 1.0) / cost;
}

auto typeKey(const Type& type) { return std::make_tuple(type.getTagCode(), type.getFirstModifier(), type.getSecondModifier(), type.isNullable()); }

}

int comparePredicateRank(bool isOr, const Expression& a, const Expression& b) {
   double rankA = rankOf(isOr, a), rankB = rankOf(isOr, b);
   // A rank that is no number (no cost, nothing to gain) compares as after in both orders, so the sort keeps such predicates in place.
   if (rankA != rankB || std::isnan(rankA) || std::isnan(rankB)) return rankA < rankB ? -1 : 1;
   auto kindA = static_cast<unsigned>(a.getKind()), kindB = static_cast<unsigned>(b.getKind());
   if (kindA != kindB) return kindA < kindB ? -1 : 1;
   if (a.getType() == b.getType()) return 0;
   return typeKey(a.getType()) < typeKey(b.getType()) ? -1 : 1;
}

void reorderPredicatesByRank(std::vector<std::unique_ptr<Expression>>& predicates, bool isOr) {
   if (!predicateReordering.get() || predicates.size() < 2) return;
   // A stable insertion by rank, under one constraint: the code of a junction evaluates its operands in order and
   // stops at the first one that decides, so an operand that can raise (a division) may rely on the ones before
   // it ruling its rows out. It never moves ahead of them. In a conjunction the others may move ahead of it, which
   // only spares it rows, as PostgreSQL orders a condition's conjuncts by cost; the operands of a disjunction it
   // evaluates as written, so there none moves ahead of it to spare it rows whose error would then go unreported.
   for (size_t i = 1; i < predicates.size(); ++i) {
      if (predicates[i]->canThrow()) continue;
      for (size_t j = i; j > 0 && !(isOr && predicates[j - 1]->canThrow()) && comparePredicateRank(isOr, *predicates[j], *predicates[j - 1]) < 0; --j)
         std::swap(predicates[j], predicates[j - 1]);
   }
}

}
