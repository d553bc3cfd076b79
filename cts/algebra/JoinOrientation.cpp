// The orientation of joins that no tree of inner joins orders: a hash join builds its left input, so the input
// expected to be smaller (or to hold a single row) goes left, the join taking the mirrored kind.
#include "cts/algebra/InnerJoinOrdering.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/Join.hpp"

#include <unordered_set>

namespace norda::algebra {

namespace {

// Whether the subtree reads an IU of the set.
bool reads(const Operator& subtree, const IUSet& produced) {
   IUSet required;
   subtree.getRequiredIUsRecursively(required);
   return required.intersects(produced);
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
   forgetEstimates(*this, estimated);
   // The new left input must not read what the new right one produces.
   if (!swap || reads(*right, left->getProducedIUSet())) return false;
   std::swap(left, right);
   changeKind(slot, mirrorJoinType(type));
   return true;
}

}
