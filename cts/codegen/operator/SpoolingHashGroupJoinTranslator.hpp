// The translator of the group join under spooling operators: both serial input pipelines turn their rows into group
// records of one spooling hash group-by object keyed by the join keys, which merges the records of one key and
// spills groups to temporary storage beyond its memory budget. A left row's record carries its left values as "any"
// states and an origin flag; a right row's record carries the states of the right aggregates. DISTINCT aggregates
// first keep every (keys, value) record once in objects of their own, replayed into the groups when the right input
// has ended. The serial output pipeline hands on one row per group with a left row, as the semantic decides.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/SpoolingGroupByDistinct.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace norda::algebra {
class GroupJoin;
}

namespace norda::codegen {

class SpoolingHashGroupJoinTranslator final : public MaterializingOperatorTranslator {
   public:
   SpoolingHashGroupJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                                   int32_t consumerCount = 1);
   ~SpoolingHashGroupJoinTranslator() override;

   // "groupByMerge" merges two records of one key; the distinct objects get their merges and consumers.
   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   void consume(ConsumerContext& context) override;
   // Also what the right side computed from this join's data runs again.
   void forceRerun(RerunSet& set) override;
   // The left pipeline opens the objects' input, the right pipeline's end replays the distinct records and closes it.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;
   void declarePipelineDependencies() override;
   std::vector<Pipeline*> getInputPipelines() const override { return {&leftPipeline, &rightPipeline}; }
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   private:
   const algebra::GroupJoin& groupJoin() const;
   // Emits the storing of a new record of the keys: init fills the right states, then the left states behind them; the
   // origin flag behind both says whether the record is a left row's.
   void storeRecord(std::span<const SqlValue> keys, const std::function<void(ir::IRValue rightStates, ir::IRValue leftStates)>& init, bool leftRow);
   // The left states and the origin flag behind the right states.
   ir::IRValue leftStatesOf(ir::IRValue rightStates) const;
   ir::IRValue originOf(ir::IRValue rightStates) const;

   // The right side's aggregates with the keys and the count of partners, and the left expressions' "any" states.
   AggregationTranslator aggregation;
   AggregationTranslator leftValues;
   Pipeline& leftPipeline;
   Pipeline& rightPipeline;
   std::vector<Type> storedKeyTypes;
   HashTable keyHashing;
   std::unique_ptr<SpoolingGroupByDistinct> distinct;
   FunctionDeclaration mergeFunction;
};

}
