// The window function translator of the functions that rank the rows of each row's frame by an ordering of their
// own rather than by the partition's: the ranking functions, nth values, lead and lag, and the percentiles over
// frames. The walk finds the frame's bounds and exclusions as it does for every function; the run-time window
// ranks or selects the frame's rows by the function's order.
#pragma once

#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

namespace norda::codegen {

class WindowHolisticTranslator final : public SingleWindowFunctionTranslator {
   public:
   // order (row, row) -> int32 is the function's own order; keyIsNull (row, row) -> bool tells a percentile's rows
   // without a key (None for other functions).
   WindowHolisticTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns,
                            ir::IRFunction order, ir::IRFunction keyIsNull)
      : SingleWindowFunctionTranslator(windowTranslator, info, columns), order(order), keyIsNull(keyIsNull) {}

   // The frame's loop state, and the stack slots of the frame and of a percentile_cont's selection that the
   // run-time window reads.
   void declareLoopState(WindowLoopState& loopState) override;
   void provideResult(WindowFunctionState& state) const override;

   private:
   // Writes the current row's frame into its slot.
   void storeFrame(WindowFunctionState& state) const;
   // The value column of the tuple at the row target, or otherwise where target is negative (no row); a
   // percentile_cont's interpolated towards the value at the upper row with its weight.
   SqlValue valueAtRow(const WindowFunctionState& state, ir::IRValue target, const SqlValue& otherwise, ir::IRValue upper = ir::IRValue::None,
                       ir::IRValue weight = ir::IRValue::None) const;

   ir::IRFunction order, keyIsNull;
   ir::IRValue frame = ir::IRValue::None, choice = ir::IRValue::None;
};

}
