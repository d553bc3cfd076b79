// The translator of a recursive query with UNION ALL under spooling operators: the seed pipeline and each run of
// the step pipeline store their rows in a temporary segment of their own in the query's temporary storage, a run-time
// spooling iteration. The increment scan of the recursive input reads the segment of the last step (calls of
// "incrementScanConsumer"); while a step stores a row, the step pipeline and every pipeline of the recursive input
// run again. The result reads every segment in step order ("iterationConsumer"). All its pipelines are serial.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/IterationSource.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <optional>
#include <vector>

namespace norda::algebra {
class Iteration;
}

namespace norda::codegen {

class SpoolingIterationTranslator final : public MaterializingOperatorTranslator, public IterationSource {
   public:
   SpoolingIterationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                               int32_t consumerCount = 1);

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // A row of the seed or of a step goes into the step's segment.
   void consume(ConsumerContext& context) override;
   // The seed and every step begin a segment of their own.
   void preparePipeline(PipelineContext& context) override;
   // The seed's segment ends; after a step that stored a row, the next step runs.
   void endPipeline(PipelineContext& context) override;
   // The step pipeline runs after the seed, the output pipeline after both.
   void declarePipelineDependencies() override;
   std::vector<Pipeline*> getInputPipelines() const override { return {&seedPipeline, &stepPipeline}; }
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;
   // The result is rebuilt only by the iteration's own steps.
   void prepareRerun(Pipeline&) override {}

   void produceIncrement(PipelineContext& context, const algebra::IUMapping& mapping) override;
   Pipeline& getSeedPipeline() const override { return seedPipeline; }

   private:
   const algebra::Iteration& iteration() const;
   // Drives the context's pipeline from one serial worker through the run-time output function, which calls the
   // generated consumer (named name) with every row, bound to the IUs the mapping gives for the result IUs.
   template <class Produce>
   void scanRows(PipelineContext& context, const char* name, const algebra::IUMapping* mapping);

   Pipeline& seedPipeline;
   Pipeline& stepPipeline;
   std::vector<const algebra::IU*> stored;
   std::optional<CompactStorage> storage;
};

}
