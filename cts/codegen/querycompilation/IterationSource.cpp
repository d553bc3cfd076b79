// The next step of a recursive query.
#include "cts/codegen/querycompilation/IterationSource.hpp"

#include "cts/algebra/Iteration.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

void emitNextStep(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& stepPipeline) {
   RerunSet rerun;
   rerun.addPipeline(stepPipeline);
   OperatorTranslator* step = context.lookupTranslator(*iteration.getStep());
   if (!step) RuntimeException::throwAssertionFailed("the recursive input of an iteration has no translator");
   step->forceRerun(rerun);
   step->collectPipelinesForRerun(rerun, iteration);
   rerun.apply(context.getQueryStatePointer());
}

}
