// The pipelines of a recursive query that must run again in the next step of its iteration, collected by the
// translators above the changing relation, and the code that arms them for that run.
#pragma once

#include "ir/IRContainer.hpp"

#include <set>

namespace norda::codegen {

class Pipeline;

class RerunSet {
   public:
   // Adds the pipeline with every pipeline linked or nested into it, each once.
   void addPipeline(Pipeline& pipeline);
   bool contains(Pipeline& pipeline) const { return pipelines.count(&pipeline) != 0; }
   const std::set<Pipeline*>& getPipelines() const { return pipelines; }
   // Emits, into the current function whose query state is at queryState, the setting of the run flag of every
   // pipeline with an execution unit of its own, and lets every translator of every pipeline prepare its rerun.
   void apply(ir::IRValue queryState) const;

   private:
   std::set<Pipeline*> pipelines;
};

}
