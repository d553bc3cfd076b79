// Collecting the pipelines of a rerun with the pipelines that run inside them, and arming them.
#include "cts/codegen/querycompilation/RerunSet.hpp"

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"

#include <vector>

namespace norda::codegen {

void RerunSet::addPipeline(Pipeline& pipeline) {
   std::vector<Pipeline*> pending{&pipeline};
   while (!pending.empty()) {
      Pipeline* next = pending.back();
      pending.pop_back();
      if (!pipelines.insert(next).second) continue;
      for (Pipeline* linked : next->getLinkedPipelines()) pending.push_back(linked);
      for (Pipeline* nested : next->getNestedPipelines()) pending.push_back(nested);
   }
}

void RerunSet::apply(ir::IRValue queryState) const {
   for (Pipeline* pipeline : pipelines) {
      // A pipeline that runs inside another one's unit has no start function of its own to read a flag.
      if (pipeline->hasOwnExecutionUnit()) pipeline->emitSetRunFlag(queryState, true);
      for (OperatorTranslator* translator : pipeline->getTranslators())
         if (translator) translator->prepareRerun(*pipeline);
   }
}

}
