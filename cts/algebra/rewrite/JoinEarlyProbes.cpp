// The early probes of hash joins: where the physical pass lets a join test its probe side's key values against its
// hash table before they meet the operators below the join that would otherwise process them in vain, and the
// refreshed estimate of an unnested subquery's domain, on which that choice rests for correlated subqueries.
#include "cts/algebra/operator/EarlyProbe.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// The kinds whose probe-side rows without a partner contribute nothing to the output.
constexpr unsigned prefilterableKinds = 0x573;

bool producesAll(const Operator& op, const IUSet& ius) { return ius.isSubsetOf(op.getProducedIUSet()); }

bool probesFor(const Operator& op, const Join& join) {
   return op.getKind() == OperatorKind::EarlyProbe && static_cast<const EarlyProbe&>(op).getBuilder() == &join;
}

// The share of row pairs that satisfy the condition, from the keys' distributions as the optimized inputs give them
// now: a condition keeps the distribution computed when it was first asked, before the inputs' estimates settled.
// A key has no more distinct values than its side has rows (a filter above a grouping keeps the grouping's count).
double estimateCurrentSelectivity(const JoinKeys& keys, double leftRows, double rightRows) {
   double selectivity = 1.0;
   for (size_t i = 0; i < keys.leftKeys.size(); ++i) {
      double left = std::min(keys.leftKeys[i]->getValueDistribution()->getDistinctCount(), leftRows);
      double right = std::min(keys.rightKeys[i]->getValueDistribution()->getDistinctCount(), rightRows);
      selectivity /= std::max({1.0, left, right});
   }
   for (const auto* residuals : {&keys.leftResiduals, &keys.rightResiduals, &keys.residuals})
      for (const Expression* residual : *residuals) selectivity *= getSelectivity(*residual->getValueDistribution());
   return selectivity;
}

}

void Join::refreshDomainEstimate() {
   if (!hasMagic() || !markerRecord->magic->op || markerRecord->magic->op->getKind() != OperatorKind::GroupBy) return;
   // The domain was estimated while unnesting, from the left side before any filter was pushed into it.
   auto& domain = static_cast<GroupBy&>(*markerRecord->magic->op);
   domain.resetEstimates();
   domain.computeCardinality(left->estimateOutputCardinality());
}

bool Join::prefiltersProbeSide() const {
   if (noEarlyProbes.get() || method != Method::Hash || !((prefilterableKinds >> static_cast<unsigned>(getJoinType())) & 1) || !condition) return false;
   // A three-valued mark is NULL rather than FALSE because of probe rows that compare as NULL with a left row,
   // so every such row counts.
   if (getJoinType() == JoinType::LeftMark && getMarker() && getMarker()->getType().isNullable()) return false;
   JoinKeys keys = computeJoinKeys();
   if (keys.rightKeys.empty()) return false;
   double leftRows = left->estimateOutputCardinality();
   double partners = leftRows * estimateCurrentSelectivity(keys, leftRows, right->estimateOutputCardinality()) * 1.1;
   return partners < 1.0;
}

void Join::chooseEarlyProbes() {
   if (!prefiltersProbeSide()) return;
   JoinKeys keys = computeJoinKeys();
   std::vector<const IU*> probeList;
   IUSet probeSet;
   for (const Expression* key : keys.rightKeys) {
      const IU* iu = referencedIU(*key);
      if (!iu) return;
      probeList.push_back(iu);
      probeSet.insert(iu);
   }
   placeEarlyProbe(*this, std::move(probeSet), std::move(probeList), right, false);
}

void Join::placeEarlyProbe(Join& join, IUSet probeSet, std::vector<const IU*> probeList, std::unique_ptr<Operator>& slot, bool armed) {
   std::unique_ptr<Operator>* place = &slot;
   while (*place) {
      Operator& op = **place;
      // A probe of this join is there already (a plan optimized again).
      if (probesFor(op, join)) return;
      if (auto* binary = dynamic_cast<BinaryOperator*>(&op)) {
         auto* inner = dynamic_cast<Join*>(binary);
         if (binary->isLeftLinear() && producesAll(*binary->getLeft(), probeSet)) {
            armed = armed || inner;
            place = &binary->getLeft();
            continue;
         }
         if (binary->isRightLinear() && producesAll(*binary->getRight(), probeSet) && !(inner && inner->getMethod() == Method::IndexNestedLoop)) {
            place = &binary->getRight();
            continue;
         }
         break;
      }
      if (op.getKind() == OperatorKind::GroupBy) {
         auto& groupBy = static_cast<GroupBy&>(op);
         std::optional<IUMapping> toInput = groupBy.getKeyIUMapping().inverted();
         if (!groupBy.getInput() || !toInput) break;
         // Each probe value must be a grouping key, so that a group is either kept or dropped as a whole.
         std::vector<const IU*> inputList;
         IUSet inputSet;
         for (const IU* iu : probeList)
            if (const IU* source = toInput->find(iu)) {
               inputList.push_back(source);
               inputSet.insert(source);
            }
         if (inputList.size() != probeList.size()) break;
         probeList = std::move(inputList);
         probeSet = std::move(inputSet);
         armed = true;
         place = &groupBy.getInput();
         continue;
      }
      // A Temp is filled on its own, so that it may run before the statement's changes; a probe below it would
      // make it wait for the join's build side.
      if (op.getKind() == OperatorKind::Temp) break;
      auto* unary = dynamic_cast<UnaryOperator*>(&op);
      if (unary && unary->isLinear() && unary->getInput() && producesAll(*unary->getInput(), probeSet)) {
         place = &unary->getInput();
         continue;
      }
      break;
   }
   if (!armed || !*place) return;
   std::unique_ptr<Operator> below = std::move(*place);
   *place = std::make_unique<EarlyProbe>(std::move(below), probeList, &join);
}

}
