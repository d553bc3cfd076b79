// The translator of a grouping with one output row per group under spooling operators: its serial input pipeline
// turns every input tuple into a group record (keys, then aggregate states) that a spooling hash group-by object
// merges into its group, spilling groups to temporary storage beyond its memory budget; DISTINCT aggregates collect
// their (keys, value) records in objects of their own, replayed into the groups when the input ends; the serial
// output pipeline hands one tuple per final group to the consumer.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/GroupByTranslatorBase.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/SpoolingGroupByDistinct.hpp"

#include <vector>

namespace norda::codegen {

class SpoolingHashGroupByTranslator final : public GroupByTranslatorBase {
   public:
   SpoolingHashGroupByTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                                 int32_t consumerCount = 1);

   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   void consume(ConsumerContext& context) override;
   void beginPipeline(PipelineContext& context) override;
   // Replays the distinct objects into the main object, then ends the main object's input.
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // The input's translator exists from construction on.
   void allConsumersRegistered() override {}
   void resetMaterializedResult() override;

   private:
   // Emits the storing of a new group record of the keys in the main object; init fills its states.
   void storeGroup(std::span<const SqlValue> keyValues, const std::function<void(ir::IRValue states)>& init);

   std::vector<uint32_t> keyIndices;
   // Hashes the group keys.
   HashTable keyHashing;
   SpoolingGroupByDistinct distinct;
   FunctionDeclaration mergeFunction;
};

}
