// The translator of the blockwise nested-loop join, for every join kind: the left input runs in a pipeline of its
// own and stores its tuples in the run-time object, in its memory block while they fit and spooled to a temporary
// segment after that. Each right tuple of the join's own pipeline is judged against every stored left tuple at once
// while the left side is in memory; once it is spooled, right tuples gather in the memory block and every full
// block, and the last one, is judged against one scan of the spooled tuples. One generated function,
// "bnlJoinTuples", judges a pair (or one tuple alone, for the kinds that report tuples without a partner), keeps the
// tuples' marks and hands joined tuples on; the code of the operators above the join lives inside it.
#pragma once

#include "cts/codegen/proxy/BlockwiseNestedLoopJoinProxy.hpp"
#include "cts/codegen/querycompilation/JoinTranslation.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"

#include <vector>

namespace norda::algebra {
class IU;
class Join;
}

namespace norda::codegen {

class BlockwiseNestedLoopJoinTranslator final : public TypedStatefulOperatorTranslator<proxy::BlockwiseNestedLoopJoin> {
   public:
   BlockwiseNestedLoopJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                     const algebra::IUSet& requiredIUs);
   ~BlockwiseNestedLoopJoinTranslator() override;

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // A left tuple in the left pipeline is stored; a right tuple in the join's own pipeline is judged or gathered.
   void consume(ConsumerContext& context) override;
   // Also what the right side computed from this join's data runs again.
   void forceRerun(RerunSet& set) override;
   void beginPipeline(PipelineContext& context) override;
   // The left pipeline's end closes the stored left side; the own pipeline's end judges the last block of right
   // tuples, reports the left tuples without a partner and gives the memory back.
   void endPipeline(PipelineContext& context) override;

   private:
   const algebra::Join& join() const;
   bool hasLeftMark() const;
   bool hasRightMark() const;
   void consumeLeft(ConsumerContext& context);
   void consumeRight(ConsumerContext& context);
   // The values of a side's stored IUs in the context, in the storage's order.
   std::vector<SqlValue> valuesOf(ConsumerContext& context, const KeyPayloadStorage& tuple) const;
   // Room for a right tuple of the size (an Int32 value) in the memory block, which is judged and emptied first
   // when it is full; code that ends the pipeline leaves through exit.
   ir::IRValue storeRightTupleInBlock(ir::IRValue size, ir::BlockId exit);
   // Emits the call of "bnlJoinTuples"; returns its result (Int32).
   ir::IRValue callJoinTuples(ir::IRValue threadState, ir::IRValue leftTuple, ir::IRValue rightTuple, ir::IRValue outerMode);
   // The join's code at the end of the right input, in a worker of the own pipeline.
   void finishRightInput(ConsumerContext& context);
   // Every stored left tuple judged alone, for the kinds that report those without a partner.
   void flushLeftEntries();

   // The generated functions, defined on first use while the own pipeline is generated.
   ir::IRFunction getJoinFunction();
   ir::IRFunction getRightBlockFunction();
   void defineJoinFunction();
   void defineRightBlockFunction();
   // The values of the tuple at the pointer, or NULLs when the condition (Int1, None for never) holds.
   std::vector<SqlValue> loadOrNull(const KeyPayloadStorage& layout, ir::IRValue tuple, ir::IRValue missing) const;
   // The mark of a mark join from a mark byte.
   SqlValue markerOf(ir::IRValue mark) const;

   JoinTranslation translation;
   algebra::JoinType kind;
   // The marker is three-valued: TRUE, FALSE or NULL.
   bool nullAware;
   // A stored tuple of each side keeps, as its payload with no keys, the side's IUs that the consumer and the
   // condition read.
   KeyPayloadStorage leftTuple;
   KeyPayloadStorage rightTuple;
   Pipeline& leftPipeline;
   ir::IRFunction joinFunction = ir::IRFunction::None;
   ir::IRFunction rightBlockFunction = ir::IRFunction::None;
};

}
