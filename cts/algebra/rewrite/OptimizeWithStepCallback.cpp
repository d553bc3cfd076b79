// The optimizer's pass sequence with a caller-chosen callback that sees the plan after every step.
#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/rewrite/FragmentDeduplication.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/rewrite/OptimizerSettings.hpp"
#include "infra/util/Setting.hpp"

#include <utility>

namespace norda::algebra {

void Operator::optimizeWithStepCallback(std::unique_ptr<Operator>& plan, std::function<void(const char*, Operator*)> onStep) {
   onStep("Initial", plan.get());
   static constexpr std::pair<OptimizerPass, const char*> passes[] = {
      {OptimizerPass::Unnesting, "Unnesting"},
      {OptimizerPass::PredicatePushdown, "PredicatePushdown"},
      {OptimizerPass::Reordering, "Reordering"},
      {OptimizerPass::ChoosePhysical, "ChoosePhysical"},
   };
   for (auto& [pass, name] : passes) {
      plan->optimize(pass, plan, OptimizerContext(IUSet()));
      onStep(name, plan.get());
   }
   if (deduplicateQueryFragments.get()) {
      plan = deduplicateTree(std::move(plan));
      onStep("Deduplication", plan.get());
   }
   plan->estimateOutputCardinality();
   // Last, where the plan's cardinalities say how often each expression runs.
   CachingExpression::injectInterRowExpressionResultCaches(plan);
   onStep("Final", plan.get());
}

}
