// What the scan of an iteration's increment needs of the translator of its iteration, in memory or spooling: the
// rows the last step added, and the seed pipeline that must have run before the first scan.
#pragma once

namespace norda::algebra {
class IUMapping;
class Iteration;
}

namespace norda::codegen {

class CompilationContext;
class Pipeline;
class PipelineContext;

class IterationSource {
   public:
   // Drives the context's pipeline with the rows the last step added, bound to the IUs the mapping gives for the
   // result IUs.
   virtual void produceIncrement(PipelineContext& context, const algebra::IUMapping& mapping) = 0;
   virtual Pipeline& getSeedPipeline() const = 0;

   protected:
   ~IterationSource() = default;
};

// Emits, where a step added rows, the next step: the step pipeline and every pipeline of the recursive input run
// again, reading the new increment.
void emitNextStep(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& stepPipeline);

}
