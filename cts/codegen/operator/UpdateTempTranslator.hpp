// The translator of updates of a script's table variable: as for a stored table, an input pipeline of its own
// collects per row to change its index and payload, NOT NULL columns checked, and the own pipeline, driven by
// one serial worker after the whole input is read, writes the new values into each row once, in index order,
// and hands the changed row on. No versions, undo or null counts: the rows belong to the running script.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/operator/UpdatePayload.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

namespace norda::algebra {
class Update;
}

namespace norda::codegen {

class TemporaryTable;

class UpdateTempTranslator final : public StatefulOperatorTranslator, public PipelineDriver {
   public:
   UpdateTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   // At the start of the input pipeline the entries of an earlier run go.
   void beginPipeline(PipelineContext& context) override;
   void declarePipelineDependencies() override;
   // Stores the entry of one input tuple.
   void consume(ConsumerContext& context) override;
   // The serial walk over the sorted entries.
   void drivePipeline(PipelineContext& context) override;

   private:
   const algebra::Update& update() const;

   Pipeline& inputPipeline;
   // The description in the target's registry, which outlives the translator.
   const TemporaryTable& table;
   UpdatePayload payload;
   CompactStorage payloadLayout;
};

}
