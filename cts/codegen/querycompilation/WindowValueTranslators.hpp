// The window functions that return an argument's value on another row of the partition.
#pragma once

#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

namespace norda::codegen {

// Where the window's stored tuples hold a function's arguments; -1 for one the call does not give.
struct WindowArgumentColumns {
   const StoredTuple* stored = nullptr;
   int32_t value = -1, offset = -1, defaultValue = -1;
};

// lead and lag over the partition, whatever the frame: the value offset rows after (before) the current one, the
// default (or NULL) where that row lies outside the partition, NULL for a NULL offset.
class WindowLeadLagTranslator final : public SingleWindowFunctionTranslator {
   public:
   WindowLeadLagTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns)
      : SingleWindowFunctionTranslator(windowTranslator, info), columns(columns) {}
   void provideResult(WindowFunctionState& state) const override;

   private:
   WindowArgumentColumns columns;
};

}
