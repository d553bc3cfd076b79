// The translator of recursive queries in memory. Every result row lives in a run-time Temp: the seed pipeline and
// each run of the step pipeline store their rows in the Temp "target", which at the pipeline's end moves behind the
// rows of "temp"; the rows moved last form the increment, which the recursive input reads through the increment
// scan. While a step adds a row, the step pipeline and every pipeline of the recursive input run again. Without
// UNION ALL every row passes a check hash table first, so that only rows never seen before are stored.
#pragma once

#include "cts/algebra/IUMapping.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/IterationSource.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <optional>
#include <vector>

namespace norda::algebra {
class Iteration;
}

namespace norda::codegen {

class IterationTranslator final : public MaterializingOperatorTranslator, public IterationSource {
   public:
   // Both input pipelines run serially: the check table and the Temps are written by one worker at a time.
   IterationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                       int32_t consumerCount = 1);

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // A row of the seed or of a step goes into "target", unless the check table holds it already.
   void consume(ConsumerContext& context) override;
   // The seed pipeline starts from an empty check table.
   void preparePipeline(PipelineContext& context) override;
   // The rows of the ending pipeline move into the result; after a step that added some, the step runs again.
   void endPipeline(PipelineContext& context) override;
   // The step pipeline runs after the seed, the output pipeline after both.
   void declarePipelineDependencies() override;
   std::vector<Pipeline*> getInputPipelines() const override { return {&seedPipeline, &stepPipeline}; }
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;
   // The result is rebuilt only by the iteration's own steps.
   void prepareRerun(Pipeline&) override {}

   // The rows the last step added, bound to the IUs the mapping gives for the result IUs.
   void produceIncrement(PipelineContext& context, const algebra::IUMapping& mapping) override;
   Pipeline& getSeedPipeline() const override { return seedPipeline; }

   private:
   const algebra::Iteration& iteration() const;

   Pipeline& seedPipeline;
   Pipeline& stepPipeline;
   QueryStateLayout::MemberId target = 0;
   QueryStateLayout::MemberId increment = 0;
   QueryStateLayout::MemberId checkTable = 0;
   std::vector<const algebra::IU*> stored;
   std::optional<CompactStorage> storage;
   std::optional<HashTable> checkLayout;
};

}
