// The analysis of a join for its translators: the key pairs and residuals of its condition and the IU sets of its sides.
#include "cts/codegen/querycompilation/JoinTranslation.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

namespace {

// Walks the first set and probes the second, so the result is empty when either is.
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

// Two widths of set come out of this: the required sets cover everything the inputs must deliver,
// the stored sets only what is still read once the keys have matched. The required sets must be
// built from the whole condition, before it is split into keys and residuals.
JoinTranslation::JoinTranslation(const algebra::Join& join, const algebra::IUSet& required) : joinKind(join.getJoinType()), join(join) {
   auto& sides = const_cast<algebra::Join&>(join);
   algebra::IUSet leftIUs = sides.getLeft()->getProducedIUSet();
   algebra::IUSet rightIUs = sides.getRight()->getProducedIUSet();
   // May also hold IUs that the right subtree produces itself; the intersection with the left IUs
   // below drops those.
   algebra::IUSet rightReads;
   sides.getRight()->getRequiredIUsRecursively(rightReads);
   algebra::IUSet consumed = required;
   if (join.getCondition()) join.getCondition()->collectInputs(consumed);

   correlatedLeftIUs = intersection(leftIUs, rightReads);
   requiredLeftIUs = intersection(leftIUs, consumed);
   // Neither the consumer nor the condition need name these, yet the right side reads them, so the
   // left input must still deliver them.
   requiredLeftIUs.insertAll(correlatedLeftIUs);
   // The domain groups left values.
   if (join.hasMagic()) {
      algebra::IUSet domainReads;
      join.getMarkerRecord()->magic->op->getRequiredIUsRecursively(domainReads);
      requiredLeftIUs.insertAll(intersection(leftIUs, domainReads));
   }
   requiredRightIUs = intersection(rightIUs, consumed);
   // Without a condition the keys and residuals stay empty, and the stored sets follow from the
   // consumer alone.
   if (join.getCondition()) condition = join.computeJoinKeys();

   // Key IUs are left out unless something else reads them. For a.x = b.y AND a.z < b.w with a.n
   // required, the left input delivers x, z and n but stores z and n; the right delivers y and w
   // but stores w.
   algebra::IUSet kept = required;
   addInputs(kept, condition.rightResiduals);
   addInputs(kept, condition.residuals);
   storedLeftIUs = intersection(leftIUs, kept);
   storedRightIUs = intersection(rightIUs, kept);
}

void JoinTranslation::connectMagicSet(CompilationContext& context, Pipeline& leftPipeline) {
   if (!join.hasMagic()) return;
   // Held by reference: a copied shared_ptr would raise the use_count read below by one, a
   // consumer that never reports.
   const std::shared_ptr<algebra::SharedOperatorHolder>& holder = join.getMarkerRecord()->magic;
   const algebra::Operator& domain = *holder->op;
   if (context.lookupTranslator(domain))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/JoinTranslation",
                                                                    "Joins that share the domain of a correlated subquery cannot be compiled yet."));
   // The domain's own pipeline is never generated: the explicit scans drive theirs. Every owner of the holder
   // reports as a consumer, this join with nothing to read.
   Pipeline& producer = context.createPipeline(1, true);
   magicSet = &context.createSharedOperatorTranslator(domain, producer, static_cast<int32_t>(holder.use_count()), &leftPipeline);
   magicSet->consumerFinished(algebra::IUSet());
}

// The right translator is looked up at each call, since it does not exist yet when connectMagicSet
// runs.
void JoinTranslation::collectRightReruns(CompilationContext& context, RerunSet& set, bool rightProbesJoin) const {
   OperatorTranslator* right = context.lookupTranslator(*const_cast<algebra::Join&>(join).getRight());
   if (!right) return;
   if (rightProbesJoin) right->collectPipelinesForRerun(set, join);
   if (join.hasMagic()) right->collectPipelinesForRerun(set, *join.getMarkerRecord()->magic->op);
}

// Does nothing until connectMagicSet has set the translator.
void JoinTranslation::pushToMagicSet(ConsumerContext& context) const {
   if (!magicSet) return;
   ConsumerContext domain = ConsumerContext::derive(context, false);
   magicSet->consume(domain);
}

}
