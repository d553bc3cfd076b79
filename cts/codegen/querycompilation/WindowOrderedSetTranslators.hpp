// The window function translators of the ordered-set functions over whole partitions: percentile_disc and
// percentile_cont, which select their rows through the run-time ordered selector, and mode, which counts the runs of
// equal keys of the sorted partition in a generated loop. Each computes its results once per partition, when the
// walk over the window's sorted rows reaches the partition's first row, and keeps them in stack slots that every
// row of the partition reads.
#pragma once

#include "cts/codegen/SortOrderTranslator.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::algebra {
struct AggregateInfo;
class IUMapping;
}

namespace norda::codegen {

class ConsumerContext;

// What the window's walk over its sorted rows hands a function translator: the run-time window, the sorted rows
// (pointers to the stored tuples) and, at a partition's start, the partition [partitionBegin, partitionEnd).
struct WindowFunctionState {
   ir::IRValue window = ir::IRValue::None;
   ir::IRValue rows = ir::IRValue::None;
   ir::IRValue partitionBegin = ir::IRValue::None;
   ir::IRValue partitionEnd = ir::IRValue::None;
};

// The code of window functions at the fixed points of a walk over the sorted rows: the loop state before the
// loop, what the walk prepares once (initializeState), the start of every partition the walk reaches, and the
// result of every row.
class WindowFunctionTranslator {
   public:
   virtual ~WindowFunctionTranslator();

   virtual void declareLoopState() = 0;
   virtual void initializeState(const WindowFunctionState& state) = 0;
   virtual void startPartition(const WindowFunctionState& state) = 0;
   // Sets the functions' results for the current row in the context, their IUs mapped where mapping is given.
   virtual void provideResult(ConsumerContext& context, const algebra::IUMapping* mapping) = 0;
};

// The ordering key of ordered-set functions in the window's stored tuples: its column and criterion, the three-way
// order (leftTuple, rightTuple) -> int32 of the functions' ordering, and the test (tuple, unused) -> bool of a NULL
// key.
struct OrderedSetKey {
   const StoredTuple* stored = nullptr;
   uint32_t column = 0;
   SortOrderTranslator::SortCriterion criterion;
   ir::IRFunction order = ir::IRFunction::None;
   ir::IRFunction keyIsNull = ir::IRFunction::None;
};

// The common part of the two percentile translators: the functions served, which share one ordering, and the
// selector they select through.
class WindowPercentileTranslator : public WindowFunctionTranslator {
   public:
   WindowPercentileTranslator(CodeGen& codegen, const OrderedSetKey& key, std::vector<const algebra::AggregateInfo*> infos);

   // The selector, once per walk, before its loop.
   void initializeState(const WindowFunctionState& state) override;

   protected:
   // The walking worker's selector over the window's rows, ordered by the key's order, leaving out NULL keys.
   ir::IRValue createOrderedSelector(const WindowFunctionState& state);
   // The key of the tuple at the row, of the type.
   SqlValue keyAt(ir::IRValue rows, ir::IRValue row, const Type& type);

   CodeGen& codegen;
   OrderedSetKey key;
   ir::IRValue selector = ir::IRValue::None;
   std::vector<const algebra::AggregateInfo*> infos;
   // The walk's sorted rows.
   ir::IRValue rows = ir::IRValue::None;
};

class WindowPercentileDiscTranslator final : public WindowPercentileTranslator {
   public:
   using WindowPercentileTranslator::WindowPercentileTranslator;

   // "percentileIdx" per function: the row of its result, all ones for none.
   void declareLoopState() override;
   void startPartition(const WindowFunctionState& state) override;
   void provideResult(ConsumerContext& context, const algebra::IUMapping* mapping) override;

   private:
   std::vector<ir::IRValue> idxMembers;
};

class WindowPercentileContTranslator final : public WindowPercentileTranslator {
   public:
   using WindowPercentileTranslator::WindowPercentileTranslator;

   // "percentileValue" and "percentileNull" per function, and the selection's "idx1", "idx2" and
   // "interpolationCoeff".
   void declareLoopState() override;
   void startPartition(const WindowFunctionState& state) override;
   void provideResult(ConsumerContext& context, const algebra::IUMapping* mapping) override;

   private:
   std::vector<ir::IRValue> valueMembers, nullMembers;
   ir::IRValue idx1 = ir::IRValue::None, idx2 = ir::IRValue::None, interpolationCoeff = ir::IRValue::None;
};

// mode over a partition sorted by its key with NULL keys first: the first of the longest runs of equal keys.
class WindowModeTranslator final : public WindowFunctionTranslator {
   public:
   WindowModeTranslator(CodeGen& codegen, const OrderedSetKey& key, const algebra::AggregateInfo& info);

   // "modeIdx" and "modeNull".
   void declareLoopState() override;
   void initializeState(const WindowFunctionState& state) override;
   void startPartition(const WindowFunctionState& state) override;
   void provideResult(ConsumerContext& context, const algebra::IUMapping* mapping) override;

   // Starts the loop "findMode" over the partition from start + 1 on, entered when the partition has a row after
   // start; its values "pos", "currentCount", "maxCount" and "maxPos". Returns the row of the mode.
   ir::IRValue beginFindModeLoop(const WindowFunctionState& state, ir::IRValue start);

   private:
   CodeGen& codegen;
   OrderedSetKey key;
   const algebra::AggregateInfo& info;
   ir::IRValue modeIdxMember = ir::IRValue::None, modeNullMember = ir::IRValue::None;
   ir::IRValue rows = ir::IRValue::None;
};

}
