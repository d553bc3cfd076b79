// The plan optimization entry points: the root is optimized in an operator slot and handed back.
#include "cts/algebra/rewrite/Optimizer.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"

namespace norda {

void Optimizer::optimizePlan(std::unique_ptr<algebra::ExecutionTarget>& plan) {
   optimizePlanWithStepCallback(plan, [](const char*, algebra::Operator*) {});
}

void Optimizer::optimizePlanWithStepCallback(std::unique_ptr<algebra::ExecutionTarget>& plan, StepCallback onStep) {
   std::unique_ptr<algebra::Operator> root = std::move(plan);
   algebra::Operator::optimizeWithStepCallback(root, std::move(onStep));
   // The execution target never replaces itself in its slot.
   plan.reset(static_cast<algebra::ExecutionTarget*>(root.release()));
}

}
