// What the scan of an iteration's increment needs of the translator of its iteration, in memory or spooling: the
// rows the last step added, and the seed pipeline that must have run before the first scan.
#pragma once

#include "cts/codegen/CompactStorage.hpp"

#include <optional>
#include <vector>

namespace norda::algebra {
class IU;
class IUMapping;
class Iteration;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;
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

// The rows both iteration translators store: the result IUs in a compact layout; and the translators of the seed
// and the recursive input in their pipelines, with those of the values they store.
void translateIterationInputs(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& seedPipeline, Pipeline& stepPipeline,
                              std::vector<const algebra::IU*>& stored, std::optional<CompactStorage>& storage);
// The values of the row the seed (or the recursive input) hands on, typed as the result IUs.
std::vector<SqlValue> evaluateIterationRow(CompilationContext& context, ConsumerContext& consumerContext, const algebra::Iteration& iteration,
                                           bool seed, const std::vector<const algebra::IU*>& stored);
// Emits, where a step added rows, the next step: the step pipeline and every pipeline of the recursive input run
// again, reading the new increment.
void emitNextStep(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& stepPipeline);

}
