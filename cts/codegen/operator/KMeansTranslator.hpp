// The translator of k-means clustering: its input pipeline stores every input row in a run-time KMeans (the
// dimension values as doubles in front of the consumers' IUs, or, with a distance expression, the IUs that the
// consumers and the distance read), the end of that pipeline has the rows clustered, calling back the generated
// "distance" of two stored rows when there is one, and the output pipeline hands every row on with its cluster.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <vector>

namespace norda::algebra {
class IU;
class KMeans;
}

namespace norda::codegen {

class KMeansTranslator final : public UnaryMaterializingOperatorTranslator {
   public:
   // The output is scanned in parallel above 100000 estimated rows.
   KMeansTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // "distance"(queryState, threadState, leftTuple, rightTuple) -> double, with a distance expression only.
   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   void consume(ConsumerContext& context) override;
   // A parallel input pipeline's workers each fill an object of their own, "parallelKMeans".
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // The start of the input pipeline drops earlier rows and sets the cluster count; its end clusters.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // Creates the input's translator with the IUs the consumers and the lambda need, and lays out the stored row.
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   private:
   const algebra::KMeans& kmeans() const;
   bool isParallelInput(const PipelineContext& context) const;
   uint64_t dimensionBytes() const;

   // The stored row after the dimensions: IUs without keys. Laid out once all consumers registered.
   KeyPayloadStorage storage;
   bool laidOut = false;
   FunctionDeclaration distanceFunction;
   QueryStateLayout::MemberId parallelKMeans = 0;
};

}
