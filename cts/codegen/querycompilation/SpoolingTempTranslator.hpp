// The translator of a temporary result under spooling operators: its serial input pipeline stores every input
// tuple (the IUs its consumers need, in compact rows) in a segment of the query's temporary storage, and the serial
// worker of each consumer's pipeline reads the segment back in storage order. One segment serves every consumer
// of a shared result.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace norda::codegen {

class SpoolingTempTranslator final : public UnaryMaterializingOperatorTranslator {
   public:
   // op is a Temp operator, whose input is stored, or any other operator whose result several consumers share.
   SpoolingTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                          int32_t consumerCount = 1);

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // The input pipeline opens the segment first and closes it last.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;
   void consume(ConsumerContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   private:
   const algebra::Operator& input;
   // The stored IUs, in the order of the layout's columns.
   std::vector<const algebra::IU*> stored;
   std::optional<CompactStorage> storage;
};

// The translator of a temporary result that the compilation's spooling decision asks for.
std::unique_ptr<MaterializingOperatorTranslator> createTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                      const algebra::IUSet& requiredIUs, int32_t consumerCount);

}
