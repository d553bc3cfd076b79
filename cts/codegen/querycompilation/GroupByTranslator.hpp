// The translator of the in-memory grouped aggregation: its input pipeline folds every input tuple into group records
// kept in memory, DISTINCT aggregates first collect their (group, value) pairs in hash tables of their own, and once
// the input has ended its output pipeline hands one tuple per group to the consumer. Where the groups live depends on
// whether there are GROUP BY keys, and is left to the translator's result-merging logic.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/GroupByTranslatorBase.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"

#include <memory>
#include <vector>

namespace norda::codegen {

class GroupByTranslator final : public GroupByTranslatorBase {
   public:
   // Where the groups of one grouping live, how a tuple updates them, how distinct values are folded into them and
   // how the output pipeline reads them. Every operation emits code into the function being generated.
   class ResultMergingLogic {
      public:
      ResultMergingLogic() = default;
      ResultMergingLogic(const ResultMergingLogic&) = delete;
      ResultMergingLogic& operator=(const ResultMergingLogic&) = delete;
      virtual ~ResultMergingLogic();

      virtual void initializeQueryState() = 0;
      virtual void tearDownQueryState() = 0;
      // The workers' own shares of the groups, in a parallel input pipeline only: declared, initialised, destroyed,
      // and at the pipeline's end merged into the groups of the query state.
      virtual void declareWorkerState(PipelineContext& context) = 0;
      virtual void initializeWorkerState(PipelineContext& context) = 0;
      virtual void tearDownWorkerState(PipelineContext& context) = 0;
      virtual void mergeWorkerResults(PipelineContext& context) = 0;
      // Frees the memory of the groups once the result is no longer needed.
      virtual void discardMaterializedResult() = 0;
      // In a parallel input pipeline, once the distinct table of the argument valueIndex (its query-state pointer
      // distinctState) holds the workers' pairs in its partition lists: builds its partitions through its merge
      // callback, which keeps every pair once, and folds the pairs into their groups.
      virtual void mergeDistinctParallel(PipelineContext& context, const HashTable& distinctTable, uint32_t valueIndex, ir::IRValue distinctState) = 0;
      // Folds one distinct value of the argument valueIndex into the group of the key values.
      virtual void mergeDistinctValue(uint32_t valueIndex, std::vector<SqlValue> keyValues, const SqlValue& value) = 0;
      // Drives the output pipeline: one tuple per group.
      virtual void produceResult(PipelineContext& context, const algebra::IUMapping* mapping) = 0;
      // Empties the groups at the start of a run of the input pipeline; state is the translator's own entry.
      virtual void resetState(ir::IRValue state) = 0;
      // Folds one input tuple (its key values in key order and all aggregated values) into its group; returns the
      // keys' hash where it computed one on every path (an Int64 value), else None.
      virtual ir::IRValue consumeTuple(ConsumerContext& context, std::span<const SqlValue> keyValues,
                                       std::span<const AggregationTranslator::InputValue> values) = 0;
   };
   class SingleGroupResultMergingLogic;
   class MultiGroupResultMergingLogic;

   // The input pipeline may run in parallel unless an aggregate cannot; the output pipeline is serial for at most one group, parallel above 100000
   // estimated input rows, else as its source decides.
   // A shared grouping waits for consumerCount consumers; one without input is fed by the feeding pipeline.
   GroupByTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                     int32_t consumerCount = 1, Pipeline* feedingPipeline = nullptr);
   ~GroupByTranslator() override;

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // The input pipeline's tuple: evaluates the aggregated values, updates the tuple's group and records its
   // distinct (group, value) pairs.
   void consume(ConsumerContext& context) override;
   // At the start of a run of the input pipeline the groups and the distinct tables are emptied.
   void beginPipeline(PipelineContext& context) override;
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // At the end of the input pipeline the workers' groups are merged and the distinct values folded into their groups.
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // The input's translator exists from construction on.
   void allConsumersRegistered() override {}
   void resetMaterializedResult() override;

   const AggregationTranslator& getAggregation() const { return aggregation; }
   Pipeline& getInputPipeline() const { return inputPipeline; }
   // The value indices of the group keys in key order.
   const std::vector<uint32_t>& getKeyIndices() const { return keyIndices; }
   // Defines the generated merge of partition lists of the name (codegen::definePartitionMerge).
   ir::IRFunction definePartitionMerge(const char* name, const PartitionMergeBody& body);
   // The hash of a distinct (group keys, value) pair in its distinct table: the group's hash in the main table and a
   // share made from the value's hash, joined by xor, so that groupHashOfPair gives the group's hash back from the
   // value alone, without the group keys' bytes (a string key lies out of line). groupHash is the group keys' hash
   // where the tuple's grouping computed it already, else None.
   static ir::IRValue hashDistinctPair(CodeGen& codegen, const HashTable& distinctTable, std::span<const SqlValue> pair, ir::IRValue groupHash);
   // The group's hash of a pair of the distinct table with the hash whose value is the last one.
   static ir::IRValue groupHashOfPair(CodeGen& codegen, const HashTable& distinctTable, ir::IRValue pairHash, const SqlValue& value);
   using GroupByTranslatorBase::groupBy;
   using GroupByTranslatorBase::produceGroup;

   private:
   // One DISTINCT argument: the value index it reads, its query-state table of (keys, value) pairs and that table's code.
   struct DistinctTable {
      uint32_t valueIndex;
      QueryStateLayout::MemberId entry;
      HashTable table;
      // The worker's own table "parallelDistinctSlot" in a parallel input pipeline.
      QueryStateLayout::MemberId slot = 0;
   };
   ir::IRValue distinctTablePointer(const DistinctTable& distinct) const;
   // Defines "groupByDistinctInitialMerge" (query state, partition table, partition lists, first partition, end
   // partition), which keeps one entry of every pair.
   ir::IRFunction defineInitialMerge(const DistinctTable& distinct);
   // The context is that of the input pipeline, which runs in parallel.
   bool isParallelInput(const PipelineContext& context) const;

   std::vector<uint32_t> keyIndices;
   std::unique_ptr<ResultMergingLogic> logic;
   std::vector<DistinctTable> distinctTables;
};

}
