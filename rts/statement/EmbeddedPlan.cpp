// The execution of a plan embedded in a script function.
#include "rts/statement/EmbeddedPlan.hpp"

#include "infra/util/RuntimeException.hpp"

namespace norda {

// Keeps a compiled plan with its two state functions and runs them together. bind must come before
// execute, which otherwise fails with an assertion error because order is still empty.
void EmbeddedPlan::bind(codegen::ExecutionPlan&& plan, Lambda initializeFunction, Lambda tearDownFunction) {
   order.emplace(std::move(plan));
   initialize = initializeFunction;
   tearDown = tearDownFunction;
}

void EmbeddedPlan::execute(const EmbeddedPlan* plan, void* state, Transaction* transaction, QueryResources* resources) {
   if (!plan->order) RuntimeException::throwAssertionFailed("an embedded plan ran before its code was compiled");
   // transaction and resources must not be null, as both are dereferenced here.
   plan->order->execute(state, *transaction, *resources, nullptr, codegen::ExecutionPlan::StateInitializer(plan->initialize),
                        codegen::ExecutionPlan::StateCleanup(plan->tearDown));
}

}
