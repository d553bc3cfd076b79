// The translator of a window computing one percentile (percentile_cont or percentile_disc over the whole partition)
// under spooling operators: its serial input pipeline stores every input tuple (the partition values and the ordering
// value as keys, then the IUs the consumers need) in a run-time spooling window, a spooling sort that spills sorted
// runs to the query's temporary storage. The output pipeline's serial worker has the run time walk the partitions of
// the sorted tuples: "ordAggState" computes a partition's percentile from the two tuples around its position, and
// "windowConsumer" hands each tuple on with its partition's result. Any other window gets the in-memory translator.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/comparison/SortOrderTranslator.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"

#include <utility>
#include <vector>

namespace norda::algebra {
struct AggregateInfo;
class Window;
}

namespace norda::codegen {

class SpoolingWindowTranslator final : public UnaryMaterializingOperatorTranslator {
   public:
   // 0A000 for a window function with a value, offset, default or frame bound expression, or an aggregate.
   SpoolingWindowTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                            int32_t consumerCount = 1);

   // The window the translator serves: one percentile over the default frame of whole partitions.
   static bool handles(const algebra::Operator& op);

   // "comparePartitionByOrderBy" and "comparePartitionBy" (queryState, leftTuple, rightTuple, isNull) -> Int32,
   // "windowConsumer", and one "ordAggState" per function; 0A000 for a function of another kind.
   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   void consume(ConsumerContext& context) override;
   // The input pipeline begins and finishes the sort.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   private:
   const algebra::Window& window() const;
   const algebra::AggregateInfo& first() const;
   // The comparison of the first keyCount stored keys; with reportNull it tells whether the left tuple's percentile
   // value is NULL.
   void defineComparer(const FunctionDeclaration& declaration, uint32_t keyCount, bool reportNull);
   void defineAggregateState(uint32_t index);

   StoredTuple stored;
   std::vector<SortOrderTranslator::SortCriterion> criteria;
   // The stored IUs with their columns, behind the keys.
   std::vector<std::pair<const algebra::IU*, uint32_t>> columnOfIU;
   // One column per function: its result.
   KeyValueLayout results;
   FunctionDeclaration comparePartitionByOrderBy;
   FunctionDeclaration comparePartitionBy;
   FunctionDeclaration windowConsumer;
   std::vector<FunctionDeclaration> aggregateStates;
};

}
