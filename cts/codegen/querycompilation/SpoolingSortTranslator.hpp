// The translator of ORDER BY under spooling operators: its serial input pipeline stores every input tuple (the keys
// and the IUs its consumers need, as the in-memory sort lays them out) in a run-time spooling sort, which forms sorted
// runs within the memory budget and writes them to the query's temporary storage when the budget is exceeded; the
// end of that pipeline merges the runs. The output pipeline's serial worker asks the sort for its tuples, which it
// hands, after the OFFSET and up to the LIMIT (per group with sort groups), one call of "sortConsumer" each.
// "compare" orders the tuples and tells duplicates over the group keys and the leading DISTINCT keys.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/SortKeyLayout.hpp"

namespace norda::algebra {
class Sort;
}

namespace norda::codegen {

class SpoolingSortTranslator final : public UnaryMaterializingOperatorTranslator {
   public:
   // Both pipelines run serially.
   SpoolingSortTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                          int32_t consumerCount = 1);

   // "compare"(queryState, leftTuple, rightTuple, duplicate) -> Int32, and with sort groups "isNewGroup"(leftTuple,
   // rightTuple) -> Int1.
   void declareFunctions() override;
   void defineFunctions() override;
   // The sort with the LIMIT, OFFSET, DISTINCT, merge fan-in 16 and the memory budget of the compilation.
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
   const algebra::Sort& sort() const;
   uint32_t groupCount() const;

   SortKeyLayout layout;
   FunctionDeclaration compare;
   FunctionDeclaration isNewGroup;
};

}
