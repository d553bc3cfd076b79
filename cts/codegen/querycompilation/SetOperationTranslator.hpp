// The translator of the in-memory UNION, INTERSECT and EXCEPT with and without ALL (UNION ALL has its own): every
// input pipeline stores its distinct rows, the whole row as the key, in one run-time hash table, split into its
// partitions; the ALL kinds count the copies of a row in the entry's payload. At the end of the first input the
// partitions become tables; every later input is merged into them by the run time's merge of the kind, partition by
// partition, with the generated row comparison "comparator". The output pipeline scans the partition tables and
// hands every row on once, or as often as its count says.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <vector>

namespace norda::algebra {
class SetOperation;
}

namespace norda::codegen {

class SetOperationTranslator final : public MaterializingOperatorTranslator {
   public:
   // The output pipeline runs in parallel above 100000 estimated result rows.
   SetOperationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                          int32_t consumerCount = 1);
   ~SetOperationTranslator() override;

   // "merger" folds the copies of a row that several workers stored; "comparator" (not for UNION) compares two
   // stored rows for the run-time merges and hands out their counters.
   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // Stores the row of an input tuple unless the input stored it already; the ALL kinds count it.
   void consume(ConsumerContext& context) override;
   // The first input pipeline starts from an empty table.
   void preparePipeline(PipelineContext& context) override;
   // The workers of a parallel input pipeline each store into a table of their own, "parallelHashtable".
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // At the end of an input pipeline its rows are gathered into the partitions, which the first input's build and
   // every later input's merge into.
   void endPipeline(PipelineContext& context) override;
   // The inputs run one after the other, the output pipeline after the last.
   void declarePipelineDependencies() override;
   std::vector<Pipeline*> getInputPipelines() const override { return inputPipelines; }
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // Creates the input pipelines with their translators.
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   // The number of counters behind a stored row: 1 for EXCEPT ALL (copies), 2 for INTERSECT ALL (copies, copies
   // matched so far), 0 otherwise.
   uint32_t getCounterCount() const { return counters; }
   const algebra::SetOperation& setOperation() const;
   // The output columns as rows are compared and hashed: a column is nullable when the value of any input may be
   // NULL, and compared under its collation.
   static std::vector<HashTable::KeyColumn> columnsOf(const algebra::SetOperation& op);
   // One pipeline per input of the operation, in the mode, with the sink as its first translator and the input's
   // translator asked for the IUs that the input's column values read.
   static std::vector<Pipeline*> createInputPipelines(OperatorTranslator& sink, CompilationContext& context, const algebra::SetOperation& op,
                                                      uint8_t parallelismMode);
   // The index of the input whose pipeline is being generated.
   static uint32_t inputBeingGenerated(const std::vector<Pipeline*>& inputPipelines);

   private:
   // The input whose pipeline the context names.
   uint32_t inputOf(const PipelineContext& context) const;
   bool isParallelInput(const PipelineContext& context) const;

   uint32_t counters;
   HashTable table;
   std::vector<Pipeline*> inputPipelines;
   ir::IRFunction merger = ir::IRFunction::None;
   FunctionDeclaration comparator;
   // Per input pipeline its workers' member "parallelHashtable" when it runs in parallel.
   std::vector<QueryStateLayout::MemberId> parallelHashtables;
};

}
