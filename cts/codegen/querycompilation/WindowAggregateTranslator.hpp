// The aggregates of a window function that are not DISTINCT: one record of all their states, folded from the tuples
// of the current row's frame. A frame that keeps its start and does not shrink at its end continues the previous
// row's record; any other is folded anew, from the nodes of a segment tree where every state can be merged. The
// exclusion of the current row, its group or its ties splits the frame: the first range goes into the running record,
// the rest into a copy of it.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

namespace norda::codegen {

class WindowAggregateTranslator final : public SingleWindowFunctionTranslator {
   public:
   // columns.aggregateValues holds the stored columns of the aggregation's values.
   WindowAggregateTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns);
   ~WindowAggregateTranslator() override;

   // "aggregator" and, where segment trees are usable, "aggregatorStree": (queryState, threadState, record, array,
   // begin, end, init) folding the tuples [begin, end) of the tuple array (the nodes [begin, end) of one tree level)
   // into the record, initialised first with init.
   void declareFunctions() override;
   void generateFunctions() override;
   void registerSegmentTrees(const SegmentTreeRegistration& registration) override;
   void declareLoopState(WindowLoopState& loopState) override;
   void initializeState(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;

   private:
   void defineFoldFunction(const FunctionDeclaration& declaration, bool leaf);
   void callFoldFunction(ir::IRValue record, ir::IRValue array, ir::IRValue begin, ir::IRValue end, bool leaf) const;
   // Folds the tuples [begin, end) into the record in tuple order, nothing where begin is not below end: tuple by
   // tuple, or through the row's segment tree where there is one.
   void foldRange(const WindowFunctionState& state, ir::IRValue record, ir::IRValue begin, ir::IRValue end) const;
   void aggregateRangeWithSegmentTree(const WindowFunctionState& state, ir::IRValue record, ir::IRValue begin, ir::IRValue end, ir::IRValue tree) const;

   // The walk's record of the previous row's first range [prevFrameBegin, prevFrameEnd).
   ir::IRValue aggregationState = ir::IRValue::None;
   uint32_t prevFrameBegin = 0, prevFrameEnd = 0;
   AggregationTranslator aggregation{nullptr};
   FunctionDeclaration aggregator;
   FunctionDeclaration aggregatorStree;
   // Whether every state can be merged: only then do trees fold frames, and do frames with exclusions continue.
   bool segmentTreesUsable = false;
   uint32_t segmentTreeIndex = 0;
};

}
