// The embedded statements of one compiled script function: for each, the run-time record its code
// calls with a constant address, and what the record is completed from once the function's code is
// compiled (the units of its pipelines, its state initialisation and tear-down).
#pragma once

#include "ir/IRContainer.hpp"
#include "rts/statement/ExecutionGraph.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace norda {
class EmbeddedPlan;
}

namespace norda::codegen {

class CodeContainer;
class PipelineDependencyGraph;

namespace script {

class EmbeddedPlans {
   public:
   EmbeddedPlans();
   EmbeddedPlans(const EmbeddedPlans&) = delete;
   EmbeddedPlans& operator=(const EmbeddedPlans&) = delete;
   ~EmbeddedPlans();

   // Generates the start functions of the graph's pipelines (into the current program) and keeps them
   // for the record it answers, which lives as long as this object.
   const EmbeddedPlan& add(const PipelineDependencyGraph& graph, ir::IRFunction initialize, ir::IRFunction tearDown);
   // Completes every record from the compiled container of the program.
   void bind(const CodeContainer& compiled);

   private:
   struct Entry;
   std::vector<Entry> entries;
   const CodeContainer* code = nullptr;
};

}
}
