// The two result-merging logics of the in-memory grouping: one group record in the query state for a grouping
// without keys, a hash table of groups for one with keys.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/GroupByTranslator.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"

namespace norda::codegen {

// The one group record "groupBySingleResult"; for a regular aggregation the byte "hasSeenInputTuple" tells
// whether any tuple arrived, and an empty input then gives no row, while a static one gives one row always.
class GroupByTranslator::SingleGroupResultMergingLogic final : public GroupByTranslator::ResultMergingLogic {
   public:
   explicit SingleGroupResultMergingLogic(GroupByTranslator& translator);

   void initializeQueryState() override;
   void tearDownQueryState() override {}
   // Every worker folds its tuples into a record "mainResult" of its own.
   void declareWorkerState(PipelineContext& context) override;
   void initializeWorkerState(PipelineContext& context) override;
   void tearDownWorkerState(PipelineContext&) override {}
   void mergeWorkerResults(PipelineContext& context) override;
   // The partitions of pairs are built, and every pair is folded into the one record by a serial scan of them.
   void mergeDistinctParallel(PipelineContext& context, const HashTable& distinctTable, uint32_t valueIndex, ir::IRValue distinctState) override;
   void discardMaterializedResult() override {}
   void mergeDistinctValue(uint32_t valueIndex, std::vector<SqlValue> keyValues, const SqlValue& value) override;
   void produceResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   void resetState(ir::IRValue state) override;
   ir::IRValue consumeTuple(ConsumerContext& context, std::span<const SqlValue> keyValues,
                            std::span<const AggregationTranslator::InputValue> values) override;

   private:
   bool isRegular() const;
   // A grouping that computes nothing (only its row is read) has an empty record, which workers need not keep.
   bool foldsInWorkers() const;
   ir::IRValue seenFlagPointer() const;

   GroupByTranslator& translator;
   QueryStateLayout::MemberId hasSeenInputTuple = 0;
   QueryStateLayout::MemberId mainResult = 0;
};

// The run-time hash table "groupByMainHashTable" keyed by the group keys, whose entries hold a group's keys and
// its group record.
class GroupByTranslator::MultiGroupResultMergingLogic final : public GroupByTranslator::ResultMergingLogic {
   public:
   explicit MultiGroupResultMergingLogic(GroupByTranslator& translator);

   void initializeQueryState() override;
   void tearDownQueryState() override;
   // Every worker finds or creates its groups in a table "parallelHashtable" of its own, whose entries spill into
   // its partition lists; at the end the global table takes the lists over and merges them partition by partition
   // through the generated function "merger".
   void declareWorkerState(PipelineContext& context) override;
   void initializeWorkerState(PipelineContext& context) override;
   void tearDownWorkerState(PipelineContext& context) override;
   void mergeWorkerResults(PipelineContext& context) override;
   // Each pair's hash becomes that of its group keys, so that a partition of pairs meets the partition of their
   // groups; then every pair is folded into its group, partition by partition.
   void mergeDistinctParallel(PipelineContext& context, const HashTable& distinctTable, uint32_t valueIndex, ir::IRValue distinctState) override;
   void discardMaterializedResult() override;
   void mergeDistinctValue(uint32_t valueIndex, std::vector<SqlValue> keyValues, const SqlValue& value) override;
   void produceResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   void resetState(ir::IRValue state) override;
   ir::IRValue consumeTuple(ConsumerContext& context, std::span<const SqlValue> keyValues,
                            std::span<const AggregationTranslator::InputValue> values) override;

   private:
   // Defines "merger" (query state, partition table, partition lists, first partition, end partition).
   ir::IRFunction defineMerger();
   // Folds the tuple into the group its keys' slot of the worker's recent groups holds when the slot's keys are the
   // same bits, else looks its group up in the hash table and leaves it in the slot.
   void consumeThroughRecentGroups(std::span<const SqlValue> keyValues, std::span<const AggregationTranslator::InputValue> values);
   // Empties the cell of the last group.
   void forgetLastGroup();

   GroupByTranslator& translator;
   HashTable mainTable;
   QueryStateLayout::MemberId parallelHashtable = 0;
   // A worker's recent groups: slots chosen by the keys' bits, each a record and its keys packed into 64-bit words
   // (while unused, no record and words that choose another slot). Only for keys of integer types without NULL,
   // whose equal bits mean the same group.
   bool remembersRecentGroups = false;
   QueryStateLayout::MemberId recentGroups = 0;
   // The query-state cell "groupCache" that keeps the group found or made last, for keys of which one has a
   // variable-length type (whose hash and comparison cost most): a serial input's run of one group skips the
   // table. Not with DISTINCT aggregates, whose pairs are hashed from the group's hash.
   bool cachesLastGroup = false;
   QueryStateLayout::MemberId groupCache = 0;
};

}
