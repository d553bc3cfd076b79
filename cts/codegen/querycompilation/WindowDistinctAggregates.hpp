// DISTINCT aggregates over window frames. Per distinct argument one of two: a refold of the distinct values of every
// row's frame through a duplicate check, or, for a COUNT(DISTINCT) that is the argument's only DISTINCT aggregate,
// a table of the occurrences of each value in the previous row's frame that the rows entering and leaving the frame
// adjust.
#pragma once

#include "cts/codegen/QueryStateLayout.hpp"
#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"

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

// What a distinct window aggregate reads of the current row, as generated values: the row's frame less its
// exclusions as three half-open ranges of sorted row numbers in row order, and the load of a value of the
// aggregation from the tuple at a row number.
struct WindowAggregateRow {
   ir::IRValue queryState, resources, transaction;
   ir::IRValue rangeBegin[3], rangeEnd[3];
   std::function<SqlValue(uint32_t valueIndex, ir::IRValue position)> loadValue;
   const algebra::IUMapping* mapping;
};

class WindowDistinctAggregate {
   public:
   virtual ~WindowDistinctAggregate();
   virtual void initializeQueryState(CodeGen& codegen, ir::IRValue queryState, ir::IRValue resources) const = 0;
   virtual void tearDownQueryState(CodeGen& codegen, ir::IRValue queryState) const = 0;
   // Before the first row of a walk over the sorted rows.
   virtual void startScan(CodeGen& codegen, ir::IRValue queryState) const = 0;
   // Emits the results of the current row's frame into the row's context.
   virtual void provideResult(CodeGen& codegen, ConsumerContext& row, const WindowAggregateRow& current) const = 0;
};

// The distinct aggregates of a window aggregate function, one per distinct argument in ascending value order.
std::vector<std::unique_ptr<WindowDistinctAggregate>> createWindowDistinctAggregates(CompilationContext& context, const algebra::AggregateInfo& info);

// Whether the aggregate is one of the function's non-DISTINCT aggregates, which fold through the frame record.
bool foldsThroughFrameRecord(const algebra::AggregationLogic::AggregateKey& key);

}
