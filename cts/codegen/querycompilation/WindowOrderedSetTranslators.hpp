// The window function translators of the ordered-set functions over whole partitions: percentile_disc and
// percentile_cont, which select their rows through the run-time ordered selector, and mode, which counts the runs of
// equal keys of the sorted partition in a generated loop. Each computes its results once per partition, when the
// walk over the window's sorted rows reaches the partition's first row, and keeps them in stack slots that every
// row of the partition reads.
#pragma once

#include "cts/codegen/comparison/SortOrderTranslator.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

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
   WindowPercentileTranslator(WindowTranslator& windowTranslator, const OrderedSetKey& key, std::vector<const algebra::AggregateInfo*> infos);

   // The selector, once per range, before the loop; then the first row's partition.
   void initializeState(WindowFunctionState& state) override;

   protected:
   // The key of the tuple at the row, of the type.
   SqlValue keyAt(ir::IRValue rows, ir::IRValue row, const Type& type) const;

   OrderedSetKey key;
   // The walking worker's selector over the window's rows, ordered by the key's order, leaving out NULL keys.
   ir::IRValue selector = ir::IRValue::None;
   std::vector<const algebra::AggregateInfo*> infos;
};

class WindowPercentileDiscTranslator final : public WindowPercentileTranslator {
   public:
   using WindowPercentileTranslator::WindowPercentileTranslator;

   // "percentileIdx" per function: the row of its result, all ones for none.
   void declareLoopState(WindowLoopState& loopState) override;
   void startPartition(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;

   private:
   std::vector<uint32_t> idxMembers;
};

class WindowPercentileContTranslator final : public WindowPercentileTranslator {
   public:
   using WindowPercentileTranslator::WindowPercentileTranslator;

   // "percentileValue" and "percentileNull" per function; the selection's "idx1", "idx2" and "interpolationCoeff"
   // are stack slots the selector writes.
   void declareLoopState(WindowLoopState& loopState) override;
   void startPartition(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;

   private:
   std::vector<uint32_t> valueMembers, nullMembers;
   ir::IRValue idx1 = ir::IRValue::None, idx2 = ir::IRValue::None, interpolationCoeff = ir::IRValue::None;
};

// mode over a partition sorted by its key with NULL keys first: the first of the longest runs of equal keys.
class WindowModeTranslator final : public SingleWindowFunctionTranslator {
   public:
   WindowModeTranslator(WindowTranslator& windowTranslator, const OrderedSetKey& key, const algebra::AggregateInfo& info);

   // "modeIdx" and "modeNull".
   void declareLoopState(WindowLoopState& loopState) override;
   void initializeState(WindowFunctionState& state) override;
   void startPartition(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;

   // Starts the loop "findMode" over the partition from start + 1 on, entered when the partition has a row after
   // start; its values "pos", "currentCount", "maxCount" and "maxPos". Returns the row of the mode.
   ir::IRValue beginFindModeLoop(const WindowFunctionState& state, ir::IRValue start);

   private:
   OrderedSetKey key;
   uint32_t modeIdxMember = 0, modeNullMember = 0;
};

}
