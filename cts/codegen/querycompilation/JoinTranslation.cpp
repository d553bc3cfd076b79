// The analysis of a join for its translators: the key pairs and residuals of its condition and the IU sets of its sides.
#include "cts/codegen/querycompilation/JoinTranslation.hpp"

#include "cts/algebra/Expression.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

namespace {

algebra::IUSet intersection(const algebra::IUSet& a, const algebra::IUSet& b) {
   algebra::IUSet result;
   for (const algebra::IU* iu : a)
      if (b.contains(iu)) result.insert(iu);
   return result;
}

void addInputs(algebra::IUSet& out, const std::vector<const algebra::Expression*>& expressions) {
   for (const algebra::Expression* expression : expressions) expression->collectInputs(out);
}

}

JoinTranslation::JoinTranslation(const algebra::Join& join, const algebra::IUSet& required) : joinKind(join.getJoinType()) {
   // The domain of outer values a dependent join received feeds shared scans, which are not translated yet.
   if (join.hasMagic())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/JoinTranslation",
                                                                    "Joins over the domain of a correlated subquery cannot be compiled yet."));
   auto& sides = const_cast<algebra::Join&>(join);
   algebra::IUSet leftIUs = sides.getLeft()->getProducedIUSet();
   algebra::IUSet rightIUs = sides.getRight()->getProducedIUSet();
   algebra::IUSet rightReads;
   sides.getRight()->getRequiredIUsRecursively(rightReads);
   algebra::IUSet consumed = required;
   if (join.getCondition()) join.getCondition()->collectInputs(consumed);

   correlatedLeftIUs = intersection(leftIUs, rightReads);
   requiredLeftIUs = intersection(leftIUs, consumed);
   requiredLeftIUs.insertAll(correlatedLeftIUs);
   requiredRightIUs = intersection(rightIUs, consumed);
   if (join.getCondition()) condition = join.computeJoinKeys();

   algebra::IUSet kept = required;
   addInputs(kept, condition.rightResiduals);
   addInputs(kept, condition.residuals);
   storedLeftIUs = intersection(leftIUs, kept);
   storedRightIUs = intersection(rightIUs, kept);
}

}
