// DISTINCT aggregates over window frames. Per distinct argument one of two: a refold of the distinct values of every
// row's frame through a duplicate check, or, for a COUNT(DISTINCT) that is the argument's only DISTINCT aggregate,
// a table of the occurrences of each value in the previous row's frame that the rows entering and leaving the frame
// adjust. Their tables and records lie in the query state for a walk of one thread, and in each worker's state
// where several workers walk the rows.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace norda::algebra {
struct AggregateInfo;
class IUMapping;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

// Where the tables and records of a distinct aggregate are: in the query state at base, or in the state of a
// walking worker at base.
struct WindowDistinctState {
   bool worker;
   ir::IRValue base;
};

// What a distinct window aggregate reads of the current row, as generated values: its state, the row's frame less
// its exclusions as three half-open ranges of sorted row numbers in row order, and the load of a value of the
// aggregation from the tuple at a row number.
struct WindowAggregateRow {
   WindowDistinctState state;
   ir::IRValue resources, transaction;
   ir::IRValue rangeBegin[3], rangeEnd[3];
   std::function<SqlValue(uint32_t valueIndex, ir::IRValue position)> loadValue;
   const algebra::IUMapping* mapping;
};

class WindowDistinctAggregate {
   public:
   virtual ~WindowDistinctAggregate();
   // Its members in the state of the workers of a pipeline that walks the rows in parallel; those of the query
   // state are declared with the aggregate.
   virtual void declareWorkerState(QueryStateLayout& workerState) = 0;
   // A worker's state is ready for its first row once initialised; the query state's after startScan.
   virtual void initializeState(CodeGen& codegen, const WindowDistinctState& state, ir::IRValue resources) const = 0;
   virtual void tearDownState(CodeGen& codegen, const WindowDistinctState& state) const = 0;
   // Before the first row of a walk over the sorted rows.
   virtual void startScan(CodeGen& codegen, const WindowDistinctState& state) const = 0;
   // Emits the results of the current row's frame into the row's context.
   virtual void provideResult(CodeGen& codegen, ConsumerContext& row, const WindowAggregateRow& current) const = 0;
};

// The translator that hands the DISTINCT aggregates of a window aggregate function the current row's frame, from the
// translator base's bounds, less its exclusion.
class WindowDistinctAggregatesTranslator final : public SingleWindowFunctionTranslator {
   public:
   // The aggregates are the function's, owned by the window translator, which outlives this one.
   WindowDistinctAggregatesTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns,
                                      const std::vector<std::unique_ptr<WindowDistinctAggregate>>& aggregates)
      : SingleWindowFunctionTranslator(windowTranslator, info, columns), aggregates(aggregates) {}

   void declareLoopState(WindowLoopState& loopState) override { declareFrameState(loopState); }
   void provideResult(WindowFunctionState& state) const override;

   private:
   const std::vector<std::unique_ptr<WindowDistinctAggregate>>& aggregates;
};

// The distinct aggregates of a window aggregate function, one per distinct argument in ascending value order.
std::vector<std::unique_ptr<WindowDistinctAggregate>> createWindowDistinctAggregates(CompilationContext& context, const algebra::AggregateInfo& info);

// Whether the aggregate is one of the function's non-DISTINCT aggregates, which fold through the frame record.
bool foldsThroughFrameRecord(const algebra::AggregationLogic::AggregateKey& key);

}
