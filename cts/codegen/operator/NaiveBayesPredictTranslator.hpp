// The translator of naive Bayes prediction: the model input runs in a pipeline of its own and stores one row per
// model tuple (the class, the prior and each attribute's mean and standard deviation as doubles) in the run-time
// model store, per worker when that pipeline is parallel and merged at its end; every probe tuple of the own
// pipeline then walks the whole model and goes on with the class of the largest prior x product of the
// attributes' normal densities.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::algebra {
class NaiveBayesPredict;
}

namespace norda::codegen {

class NaiveBayesPredictTranslator final : public StatefulOperatorTranslator {
   public:
   // The model pipeline is parallel above 100000 estimated model rows.
   NaiveBayesPredictTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // A model tuple in the model pipeline is stored; a probe tuple in the own pipeline is classified.
   void consume(ConsumerContext& context) override;
   // The start of the model pipeline drops the model of an earlier run.
   void beginPipeline(PipelineContext& context) override;
   // The workers of a parallel model pipeline each fill a store of their own, "parallelNaiveBayes".
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // The end of the model pipeline merges the workers' rows and publishes the model.
   void endPipeline(PipelineContext& context) override;
   // The model is not read again once every probe tuple is classified.
   void cleanUpPipeline(PipelineContext& context) override;
   void declarePipelineDependencies() override;

   private:
   const algebra::NaiveBayesPredict& predict() const;
   bool isParallelModel(const PipelineContext& context) const;
   void consumeModel(ConsumerContext& context);
   void consumeProbe(ConsumerContext& context);
   // Copies every row of the worker's store into the query's.
   void mergeWorkerModel(ir::IRValue worker);

   Pipeline& modelPipeline;
   QueryStateLayout::MemberId parallelStateMember = 0;
   // A stored model row: the class, the prior, then per attribute its mean and standard deviation.
   CompactStorage modelLayout;
};

}
