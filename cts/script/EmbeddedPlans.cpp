// The embedded statements of a compiled script function.
#include "cts/script/EmbeddedPlans.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/statement/EmbeddedPlan.hpp"

namespace norda::codegen::script {

// Holds each embedded statement between code generation and the end of compilation. Adding one
// builds its execution units and returns a record whose address generated code can already use;
// binding later resolves the units against the compiled container and moves them into that record.
// Binding uses the units up, so it is done once, after the last addition.
struct EmbeddedPlans::Entry {
   std::unique_ptr<EmbeddedPlan> record;
   std::optional<ExecutionGraph> units;
   ir::IRFunction initialize;
   ir::IRFunction tearDown;
};

EmbeddedPlans::EmbeddedPlans() = default;

EmbeddedPlans::~EmbeddedPlans() = default;

const EmbeddedPlan& EmbeddedPlans::add(const PipelineDependencyGraph& graph, ir::IRFunction initialize, ir::IRFunction tearDown) {
   // The units resolve their functions through the container once the program is compiled.
   ExecutionGraph units = buildExecutionGraph(graph, [this](ir::IRFunction function) {
      if (!code) RuntimeException::throwAssertionFailed("an embedded plan was resolved before its code was compiled");
      return Lambda(code->getFunction(function));
   });
   // The record is allocated on its own, so its address survives growth of the vector.
   entries.push_back({std::make_unique<EmbeddedPlan>(), std::move(units), initialize, tearDown});
   return *entries.back().record;
}

void EmbeddedPlans::bind(const CodeContainer& compiled) {
   // Set before the loop, because the units' resolver reads it.
   code = &compiled;
   for (Entry& entry : entries) {
      entry.units->resolveFunctionTags();
      entry.record->bind(pickExecutionOrder(std::move(*entry.units)), Lambda(compiled.getFunction(entry.initialize)),
                         Lambda(compiled.getFunction(entry.tearDown)));
      entry.units.reset();
   }
}

}
