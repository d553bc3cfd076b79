// The bases of translators whose operator first stores its whole input in its state and then drives a
// pipeline of its own that hands the stored result to its consumers (sort, temporary results, grouping).
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {
class IUMapping;
}

namespace norda::codegen {

// Whether materialized results stay until the query state is torn down instead of being freed once
// their output pipeline has finished.
extern Setting<bool> materializingOperatorReuseResults; // materializing_operator_reuse_results

class MaterializingOperatorTranslator : public StatefulOperatorTranslator, public PipelineDriver {
   public:
   // Drives drivenPipeline (the pipeline of its consumers) with the mode; consumerCount consumers report
   // their required IUs through consumerFinished before the inputs are built.
   MaterializingOperatorTranslator(const ir::Type& stateType, std::string name, const algebra::Operator& op, CompilationContext& context,
                                   Pipeline& drivenPipeline, uint8_t drivenParallelism, int32_t consumerCount);

   // One consumer's required IUs; the last one makes the translator build its inputs. A translator created by
   // its consumer inside the consumer's pipeline (isInConsumerPipeline) reports its creator's IUs itself; one
   // first in a pipeline of its own, whose result several consumers share, waits for them.
   void consumerFinished(const algebra::IUSet& ius);
   // The mode the consumers' pipelines are driven with.
   uint8_t getDrivenParallelism() const { return drivenParallelism; }

   void drivePipeline(PipelineContext& pipelineContext) override { produceMaterializedResult(pipelineContext, nullptr); }
   // The driven pipeline runs after every input pipeline.
   void declarePipelineDependencies() override;
   // Frees the materialized result once the driven pipeline has produced it, unless results are reused.
   void cleanUpPipeline(PipelineContext& pipelineContext) override;
   // When an input reads the changed operator: the driven pipeline runs again over a result rebuilt from
   // inputs that all run again.
   bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) override;
   // The driven pipeline runs again; the inputs too, unless the result is shared (standalone) or kept.
   void forceRerun(RerunSet& set) override;
   // Empties the result before its first input pipeline runs again.
   void prepareRerun(Pipeline& armed) override;

   // The pipelines that consume the input into the state.
   virtual std::vector<Pipeline*> getInputPipelines() const = 0;
   // The code that reads the stored tuples and passes them to the consumer; mapping renames the IUs of a
   // shared result for one of its consumers (null when driving the pipeline).
   virtual void produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) = 0;
   // Called once, when every consumer has reported: creates the input translators and fixes the stored layout.
   virtual void allConsumersRegistered() = 0;
   // Emits the code that empties the run-time object.
   virtual void resetMaterializedResult() = 0;

   protected:
   Pipeline& getDrivenPipeline() const { return pipeline; }

   int32_t pendingConsumers;
   uint8_t drivenParallelism;
};

// The materializing translator of an operator with one input, consumed in a pipeline of its own.
class UnaryMaterializingOperatorTranslator : public MaterializingOperatorTranslator {
   public:
   // The input pipeline starts with inputParallelism; the driven pipeline waits for it. The translator is
   // the sink of its input pipeline. With a feeding pipeline the operator has no input: a translator of that
   // pipeline hands it its tuples (the domain of a correlated subquery, filled by a join's build side), the
   // feeding pipeline is its input pipeline, and the translator takes part in its passes beside its chain.
   UnaryMaterializingOperatorTranslator(const ir::Type& stateType, std::string name, const algebra::Operator& op,
                                        CompilationContext& context, Pipeline& drivenPipeline, uint8_t inputParallelism,
                                        uint8_t drivenParallelism, int32_t consumerCount, Pipeline* feedingPipeline = nullptr);

   std::vector<Pipeline*> getInputPipelines() const override { return {&inputPipeline}; }

   protected:
   Pipeline& inputPipeline;
};

}
