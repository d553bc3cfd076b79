// The translator of the in-memory group join: the left input runs first and stores every left row as one entry
// of a run-time hash table keyed by the join keys, with an empty group record and the values its left aggregates
// read; the right input then folds every right row into the record of the entry with equal keys and drops the rows
// without one; DISTINCT aggregates collect their (keys, value) pairs in tables of their own, folded in when the right
// input has ended. The output pipeline walks the table and hands on one row per entry as the semantic decides, from
// the record's hidden count of partners: "inner" drops the entries without one, "anti" keeps only those, "outer" and
// "static" keep every entry.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/operator/ScanProbeSource.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <vector>

namespace norda::algebra {
class GroupJoin;
}

namespace norda::codegen {

class HashGroupJoinTranslator final : public MaterializingOperatorTranslator, public ScanProbeSource {
   public:
   // The output pipeline runs in parallel above 100000 estimated result rows; the left pipeline as its source decides,
   // the right one too unless DISTINCT aggregates or records that cannot merge keep it serial.
   HashGroupJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                           int32_t consumerCount = 1);
   ~HashGroupJoinTranslator() override;

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // A left row becomes an entry; a right row updates the record of its entry and records its distinct pairs.
   void consume(ConsumerContext& context) override;
   // Also what the right side computed from this join's data runs again.
   void forceRerun(RerunSet& set) override;
   // A right row's lookup reads the directory slot of its keys' hash, then the first entry of its chain: both are read
   // ahead for the rows of a chunk when the table outgrows the caches.
   bool prefetchesFrom(const algebra::IUSet& bound) const override;
   unsigned prefetchPasses() const override { return 2; }
   void emitPrefetch(ConsumerContext& context, unsigned pass) override;
   // A run of the left pipeline starts from empty tables.
   void beginPipeline(PipelineContext& context) override;
   // The workers of a parallel left pipeline each store their entries in a table "leftParallelHashtable" of their own;
   // those of a parallel right pipeline fold their rows into groups of a table "rightParallelHashtable".
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // The left pipeline's end builds the table's directory (linking in the workers' entries); the right pipeline's end
   // merges the workers' groups into their entries, or folds the distinct pairs in.
   void endPipeline(PipelineContext& context) override;
   // The right input runs after the left one, the output after both.
   void declarePipelineDependencies() override;
   std::vector<Pipeline*> getInputPipelines() const override { return {&leftPipeline, &rightPipeline}; }
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // Creates the inputs' translators in their pipelines and fixes the group record.
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   const algebra::GroupJoin& groupJoin() const;

   // The table of the left rows as a prefilter of the scan below the right input, whose rows without an entry fold
   // into nothing: the storage reads its slots past the lock bits of right workers that combine into the entries.
   std::optional<ScanFilterProbe> storageProbe(uint32_t column, const Type& stored, bool prefilter) const override;
   bool probesInStorage(const Type& stored) const override;
   Pipeline& getBuildPipeline() const override { return leftPipeline; }
   const algebra::Operator& getBuildingOperator() const override { return op; }

   private:
   struct DistinctTable {
      uint32_t valueIndex;
      QueryStateLayout::MemberId entry;
      HashTable table;
   };
   class InsertLeft;
   class ProbeRight;
   class FoldDistinct;
   class PresentInMain;
   class UpdateWorkerGroup;
   class MergeRightGroups;
   class ProduceEntry;

   ir::IRValue distinctTablePointer(const DistinctTable& distinct) const;
   void consumeLeft(ConsumerContext& context);
   void consumeRight(ConsumerContext& context);
   // Hands every distinct pair to the record of its entry.
   void mergeDistinctAggregates();
   // A worker's table of right groups (of a parallel right pipeline) that has reached workerGroupLimit groups
   // combines them into their entries under the lock bits of the entries' slots and starts again empty.
   static constexpr int64_t workerGroupLimit = 127;
   // A worker whose table filled up within twice as many rows as it holds groups meets too many groups for its
   // table to pay: it folds its next inPlaceRows rows straight into their entries under the lock bits of the
   // entries' slots (one locked lookup a row instead of a lookup, an update of its table and a locked lookup when
   // the table flushes), then measures again through its table. Groups that many rows share never fill the table,
   // so their workers keep to their own tables rather than meet at the same few slots.
   static constexpr int64_t inPlaceRows = 16384;
   // A worker's count of rows since its table last flushed (or since it began to fold in place), and whether it
   // folds in place.
   struct RightFoldState {
      uint64_t rows;
      uint64_t inPlace;
   };
   // With foldState, the flush also decides whether the worker goes on in place.
   void emitFlushWhenFull(CodeGen& codegen, ir::IRValue workerTable, ir::IRValue foldState);
   // The member of the worker's own table in a parallel input pipeline; null otherwise.
   QueryStateLayout::MemberId* workerTableOf(const PipelineContext& context);

   AggregationTranslator aggregation;
   Pipeline& leftPipeline;
   Pipeline& rightPipeline;
   std::vector<Type> storedKeyTypes;
   HashTable mainTable;
   CompactStorage leftPayload;
   std::vector<DistinctTable> distinctTables;
   QueryStateLayout::MemberId leftParallelHashtable = 0;
   QueryStateLayout::MemberId rightParallelHashtable = 0;
   QueryStateLayout::MemberId rightFoldState = 0;
};

}
