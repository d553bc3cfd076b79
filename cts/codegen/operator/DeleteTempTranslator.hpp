// The translator of deletes from a script's table variable: an input pipeline of its own collects the index
// of every row to delete, with the values the operators above read of it when they read any; the own
// pipeline, driven by one serial worker after the whole input is read, removes each row once, from the
// highest index down, and hands the deleted row on.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

#include <vector>

namespace norda::algebra {
class Delete;
class IU;
}

namespace norda::codegen {

class DeleteTempTranslator final : public StatefulOperatorTranslator, public PipelineDriver {
   public:
   DeleteTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   // At the start of the input pipeline the indexes of an earlier run go.
   void beginPipeline(PipelineContext& context) override;
   void declarePipelineDependencies() override;
   // Collects the index, and the payload, of one input tuple.
   void consume(ConsumerContext& context) override;
   // The serial walk over the sorted indexes, highest first.
   void drivePipeline(PipelineContext& context) override;

   private:
   const algebra::Delete& deletion() const;
   bool hasPayload() const { return !payloadIUs.empty(); }

   Pipeline& inputPipeline;
   // The IUs read above the delete, in the order of the payload.
   std::vector<const algebra::IU*> payloadIUs;
   CompactStorage storage;
};

}
