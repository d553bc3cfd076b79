// The spooling aggregation of one group: the record in the query state, its update per input tuple, and the
// distinct values replayed into it from their spooling objects.
#include "cts/codegen/querycompilation/SpoolingStaticGroupByTranslator.hpp"

#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Generates an aggregation whose single group record sits in the query state, so every step works
// on the same record. The input pipeline first initializes the record and starts the distinct
// objects, then feeds both with each tuple, and at its end replays the distinct values through the
// callback given to defineFunctions. The output pipeline reads the record, so it must run after
// the input pipeline has ended.
const algebra::GroupBy& groupByOf(const algebra::Operator& op) { return static_cast<const algebra::GroupBy&>(op); }

}

SpoolingStaticGroupByTranslator::SpoolingStaticGroupByTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                 const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : GroupByTranslatorBase(ir::Type(ir::Type::Void), nullptr, groupByOf(op), context, pipeline, false, 0, consumerCount),
     distinct(*this, aggregation, valueColumnsOf(groupByOf(op)), {}) {
   // The record type is known once the base has built the aggregation.
   registerState(aggregation.getGroupRecordType(), "groupBy");
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

void SpoolingStaticGroupByTranslator::declareFunctions() { distinct.declareFunctions("staticGroupByDistinctMerge", "staticGroupByDistinctConsumer"); }

void SpoolingStaticGroupByTranslator::defineFunctions() {
   // The span of group keys stays unnamed because there are none; each replayed value goes
   // straight into the one record at getState().
   distinct.defineFunctions([&](uint32_t valueIndex, std::span<const SqlValue>, const SqlValue& value) {
      aggregation.updateDistinct(getCodeGen(), getQueryResources(), getState(), valueIndex, value);
   });
}

void SpoolingStaticGroupByTranslator::initializeQueryState(InitialState&) { distinct.initializeObjects(); }

void SpoolingStaticGroupByTranslator::tearDownQueryState() { distinct.destroyObjects(); }

void SpoolingStaticGroupByTranslator::consume(ConsumerContext& consumerContext) {
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   // The distinct layouts copy their values; a state that keeps a string copies it.
   std::vector<AggregationTranslator::InputValue> values = evaluateValues(child);
   // The input expressions are evaluated once and feed both the record and the distinct objects.
   aggregation.updateGroup(getCodeGen(), getQueryResources(), getTransaction(), getState(), values);
   distinct.store({}, values);
}

void SpoolingStaticGroupByTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // Only the input pipeline may initialize the record. Doing it when an output pipeline begins
   // would wipe the finished aggregates before they are read.
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   aggregation.initializeGroupRecord(getCodeGen(), getState());
   distinct.startObjects();
}

void SpoolingStaticGroupByTranslator::endPipeline(PipelineContext& pipelineContext) {
   // Without DISTINCT aggregates nothing waits to be replayed, and the record is already final
   // after the last tuple.
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline || distinct.empty()) return;
   ProfileTraceScope trace(getCodeGen(), "spooling distinct values");
   distinct.finishAndReplay();
}

void SpoolingStaticGroupByTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   // The row is produced even if no tuple arrived, since beginPipeline has already put the record
   // into its empty state.
   pipelineContext.getCurrentPipeline().launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      produceGroup(consumerContext, getState(), {}, mapping);
   });
}

// The record needs no reset here, because beginPipeline initializes it again before the next run
// of the input.
void SpoolingStaticGroupByTranslator::resetMaterializedResult() { distinct.resetObjects(); }

}
