// The orientation of joins that no tree of inner joins orders: a hash join builds its left input, so the input
// expected to be smaller (or to hold a single row) goes left, the join taking the mirrored kind; a semi, anti or
// mark join whose kept side has keys that can raise probes that side instead.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/InnerJoinOrdering.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace norda::algebra {

namespace {

// Whether the subtree reads an IU of the set.
bool reads(const Operator& subtree, const IUSet& produced) {
   IUSet required;
   subtree.getRequiredIUsRecursively(required);
   return required.intersects(produced);
}

// Whether one of the expressions can raise an error.
bool mayRaise(const std::vector<const Expression*>& expressions) {
   return std::ranges::any_of(expressions, [](const Expression* expression) { return expression->canThrow(); });
}

// Where the keys or residuals of the side whose tuples a semi, anti or mark join keeps can raise (an overflow),
// that side is probed: a probe against an empty build side computes nothing, so "x IN (<no rows>)" raises no
// error for x, while a build computes every key whether or not the other side has rows. Empty without such keys.
std::optional<bool> keptSideLeftOf(const Join& join) {
   JoinType type = join.getJoinType();
   const bool left = type == JoinType::LeftSemi || type == JoinType::LeftAnti || type == JoinType::LeftMark;
   const bool right = type == JoinType::RightSemi || type == JoinType::RightAnti || type == JoinType::RightMark;
   if (!left && !right) return std::nullopt;
   JoinKeys keys = join.computeJoinKeys();
   if (left ? mayRaise(keys.leftKeys) || mayRaise(keys.leftResiduals) : mayRaise(keys.rightKeys) || mayRaise(keys.rightResiduals))
      return left;
   return std::nullopt;
}

}

bool Join::orientBySize(std::unique_ptr<Operator>& slot) {
   JoinType type = getJoinType();
   // Joins with a subquery's domain (a magic record, or a scan of the domain on the left) keep the orientation they
   // were made with; references (early probes) name this join's sides.
   if (type == JoinType::Inner || hasMagic() || isDependent() || method != Method::Auto || singleMatch || !getReferences().empty() ||
       left->getKind() == OperatorKind::ExplicitScan)
      return false;
   std::unordered_set<const Operator*> estimated;
   collectEstimated(*this, estimated);
   double leftRows = left->estimateOutputCardinality();
   double rightRows = right->estimateOutputCardinality();
   bool swap = rightRows < leftRows || (right->isSingleton(false) && !left->isSingleton(false)) ||
               (right->isSingleton(true) && !left->isSingleton(true));
   if (std::optional<bool> keptLeft = keptSideLeftOf(*this)) swap = *keptLeft;
   forgetEstimates(*this, estimated);
   // The new left input must not read what the new right one produces.
   if (!swap || reads(*right, left->getProducedIUSet())) return false;
   std::swap(left, right);
   changeKind(slot, mirrorJoinType(type));
   return true;
}

}
