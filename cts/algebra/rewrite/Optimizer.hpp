// The entry points through which every compile path optimizes a plan below its execution target.
#pragma once

#include <functional>
#include <memory>

namespace norda {

namespace algebra {
class ExecutionTarget;
class Operator;
}

class Optimizer {
   public:
   using StepCallback = std::function<void(const char*, algebra::Operator*)>;

   // Runs the passes, deduplication and the final estimate; the slot keeps its root object.
   static void optimizePlan(std::unique_ptr<algebra::ExecutionTarget>& plan);
   // The same, handing the root to onStep before the first step and after every step.
   static void optimizePlanWithStepCallback(std::unique_ptr<algebra::ExecutionTarget>& plan, StepCallback onStep);
};

}
