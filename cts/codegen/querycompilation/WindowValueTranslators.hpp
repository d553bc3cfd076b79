// The window functions that return an argument's value on another row of the partition.
#pragma once

#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

namespace norda::codegen {

// lead and lag over the partition, whatever the frame: the value offset rows after (before) the current one, the
// default (or NULL) where that row lies outside the partition, NULL for a NULL offset.
class WindowLeadLagTranslator final : public SingleWindowFunctionTranslator {
   public:
   WindowLeadLagTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns)
      : SingleWindowFunctionTranslator(windowTranslator, info, columns) {}
   void provideResult(WindowFunctionState& state) const override;
};

// nth_value counted from the frame's first row (from its last for the operation NthValueFromLast), first_value and
// last_value, over any frame of the window's order and any exclusion: the row is found from the frame's bounds and
// the excluded ranges inside it. NULL where the frame holds too few rows or for a NULL position.
class WindowNthValueTranslator final : public SingleWindowFunctionTranslator {
   public:
   WindowNthValueTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns)
      : SingleWindowFunctionTranslator(windowTranslator, info, columns) {}
   void declareLoopState(WindowLoopState& loopState) override;
   void provideResult(WindowFunctionState& state) const override;
};

// last_value ignoring NULLs over frames whose bounds never move back within a partition: the last non-NULL value
// seen up to the previous row's frame end is carried from row to row, so that each row looks only at the rows that
// entered its frame since, newest first.
class WindowLastValueIgnoreNullsTranslator final : public SingleWindowFunctionTranslator {
   public:
   WindowLastValueIgnoreNullsTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns)
      : SingleWindowFunctionTranslator(windowTranslator, info, columns) {}
   void declareLoopState(WindowLoopState& loopState) override;
   void initializeState(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;
   void startPartition(WindowFunctionState& state) override;

   private:
   uint32_t lastValuePos = 0, lastValue = 0, lastValueNull = 0, prevFrameEnd = 0;
};

}
