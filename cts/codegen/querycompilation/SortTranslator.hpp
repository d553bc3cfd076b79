// The translator of the in-memory ORDER BY: its input pipeline stores every input tuple (its key values and the
// IUs its consumers need, with the bytes of its strings) in a run-time sort (norda::Sort), keeping only the best count + offset tuples under a
// LIMIT; the end of that pipeline sorts them with the generated comparison "compare", removing duplicates over the
// leading keys with "isDuplicate" for DISTINCT; the output pipeline hands the sorted tuples after the OFFSET to
// the consumer from one serial worker. A parallel input pipeline fills one sort per worker, merged at its end.
// Sort groups (a LIMIT in a correlated subquery) are keys before the ORDER BY keys; the output walk then counts
// the OFFSET and the LIMIT anew in each group, which "isNewGroup" tells from the previous tuple. Under a LIMIT the
// input pipeline already cuts each group to its best count + offset tuples from time to time, so that the held
// tuples stay near what the groups' limits keep.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/comparison/SortOrderTranslator.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/SortKeyLayout.hpp"

#include <functional>
#include <vector>

namespace norda::algebra {
class IU;
class Sort;
}

namespace norda::codegen {

class SortTranslator final : public UnaryMaterializingOperatorTranslator {
   public:
   // The output pipeline is driven serially; the input pipeline runs as its source decides.
   SortTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                  int32_t consumerCount = 1);

   // "compare", the strict order of all keys, and for DISTINCT "isDuplicate", equality of the leading keys,
   // both (leftTuple, rightTuple) -> bool.
   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // Stores one input tuple: the best count + offset only under a LIMIT without DISTINCT, a row entering only when
   // its values sort before the largest tuple kept, which is tested before anything is stored; without keys the
   // worker then stops once that many are held.
   void consume(ConsumerContext& context) override;
   // A parallel input pipeline's workers each fill a sort of their own, "parallelSort".
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // At the end of the input pipeline: the one sort operation, merging the workers' sorts when there are; under
   // EXPLAIN ANALYZE the sort's "memory-bytes" then.
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // Creates the input's translator with the IUs of the consumers and of the keys, and lays out the stored tuple.
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   private:
   const algebra::Sort& sort() const;
   // Constructs a run-time sort at the target (the query's or a worker's), told what a LIMIT with groups keeps.
   void initializeSort(ir::IRValue target);
   void sortStoredTuples(PipelineContext& context);
   // LIMIT without DISTINCT or groups: only the best count + offset tuples are kept while the input is stored.
   bool keepsTop() const;
   // LIMIT with groups: the input is stored keeping at least the best count + offset tuples of every group.
   bool keepsTopOfGroups() const;
   uint32_t groupCount() const;
   // The walk over the sorted tuples that counts OFFSET and LIMIT per group; handOn passes one tuple on.
   void scanGroups(ir::IRValue begin, ir::IRValue end, const std::function<void(ir::IRValue tuple)>& handOn);
   // count + offset, the most rows a LIMIT keeps before the OFFSET is skipped.
   uint64_t keptCount() const;
   // Declares the generated function name(leftTuple, rightTuple) -> Int1.
   void declareTupleFunction(FunctionDeclaration& declaration, const char* name);
   // Stores one tuple of the values, under a LIMIT among the best kept.
   void storeTuple(ConsumerContext& context, std::vector<SqlValue> values);
   bool isParallelInput(const PipelineContext& context) const;

   SortKeyLayout layout;
   FunctionDeclaration compare;
   FunctionDeclaration isDuplicate;
   FunctionDeclaration isNewGroup;
   QueryStateLayout::MemberId parallelSort = 0;
   // A limit translator of the rows a LIMIT without keys keeps lies below (LimitTranslator::createSortInput).
   bool limitedInput = false;
};

}
