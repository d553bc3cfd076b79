// The common base of the translators of grouped aggregation: the aggregation code generator of the operator, the
// translators of its input and of its aggregated values in its own input pipeline, and the turning of one finished
// group into one output tuple for the consumer.
#pragma once

#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <span>
#include <vector>

namespace norda::algebra {
class GroupBy;
class IUMapping;
}

namespace norda::codegen {

class GroupByTranslatorBase : public UnaryMaterializingOperatorTranslator {
   public:
   // A void state type registers no query-state entry; the derived translator registers its own later. The input
   // pipeline starts serial or with the pipeline's choice (inputMayBeParallel); the output pipeline is driven with
   // outputParallelism. A grouping without input is fed by a translator of the feeding pipeline; 0A000 for one
   // without input and without feeding pipeline. With recordsOfDistinctValues the aggregation's records are the
   // spooling grouping's (AggregationTranslator::initialize).
   GroupByTranslatorBase(const ir::Type& stateType, const char* stateName, const algebra::GroupBy& op, CompilationContext& context,
                         Pipeline& outputPipeline, bool inputMayBeParallel, uint8_t outputParallelism, int32_t consumerCount,
                         Pipeline* feedingPipeline = nullptr, bool recordsOfDistinctValues = false);

   // As the operator translators ask their inputs; when the changed operator is this grouping itself (a recursive
   // query's increment is grouped), both its pipelines run again and the answer is true.
   bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) override;

   protected:
   const algebra::GroupBy& groupBy() const;
   // The value indices of the group keys in key order.
   std::vector<uint32_t> groupKeyIndices() const;
   // Evaluates every aggregated value of the input tuple, in value order. Without tracking of temporary strings every
   // string is taken as one that may not outlive the tuple.
   std::vector<AggregationTranslator::InputValue> evaluateValues(ConsumerContext& context);
   // Emits the output tuple of one group: the final aggregate values computed from the group record, the group's key
   // values (in key order) for its "keep" aggregates, each bound to its result IU (renamed by the mapping when there
   // is one), then the tuple passes on to the consumer.
   void produceGroup(ConsumerContext& context, ir::IRValue record, std::span<const SqlValue> keyValues, const algebra::IUMapping* mapping);

   AggregationTranslator aggregation;
};

}
