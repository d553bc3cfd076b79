// The translator of an aggregation without group keys that yields exactly one row under spooling operators: the
// group record lives in the query state and every input tuple updates it in place; only DISTINCT aggregates use
// spooling hash group-by objects, which drop repeated values within their budget and replay the unique values into
// the record when the input ends.
#pragma once

#include "cts/codegen/querycompilation/GroupByTranslatorBase.hpp"
#include "cts/codegen/querycompilation/SpoolingGroupByDistinct.hpp"

namespace norda::codegen {

class SpoolingStaticGroupByTranslator final : public GroupByTranslatorBase {
   public:
   SpoolingStaticGroupByTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                                   int32_t consumerCount = 1);

   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   void consume(ConsumerContext& context) override;
   // Every run of the input starts from the empty group.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // The input's translator exists from construction on.
   void allConsumersRegistered() override {}
   void resetMaterializedResult() override;

   private:
   SpoolingGroupByDistinct distinct;
};

}
