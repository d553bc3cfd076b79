// The translator of the in-memory window operator: its input pipeline stores every input row (partition values,
// ordering values, the functions' arguments and the IUs the consumers need) in a run-time window (norda::Window), one
// per worker where it runs in parallel; the end of that pipeline sorts them once and, for every function but the
// last, has its per-row figures computed and stores its result with each row (on the input's workers, whole
// partitions each, after a parallel input); the output pipeline walks the rows in order, computing the last
// function's result for each and handing it on with the row and the stored results. The aggregates that are not
// DISTINCT, the ranking, ordered-set and lead/lag functions over whole partitions, and the value functions of the
// rows' order over any frame, are window function translators that the walk calls at its fixed points, carrying
// their loop state from row to row (WindowFunctionTranslator); frame aggregates fold from the nodes of the segment
// trees the window builds over each hash group's rows as it walks them. DISTINCT aggregates fold each distinct
// argument's values of the frame apart.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/comparison/SortOrderTranslator.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "cts/codegen/querycompilation/WindowOrderedSetTranslators.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace norda::algebra {
struct AggregateInfo;
class Expression;
class IU;
class Window;
}

namespace norda::codegen {

class WindowDistinctAggregate;
struct WindowDistinctState;

class WindowTranslator final : public UnaryMaterializingOperatorTranslator {
   public:
   // The input pipeline may run in parallel, each worker storing into a run-time window of its own; the output
   // pipeline too, for many rows, each worker walking whole partitions.
   WindowTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                    int32_t consumerCount = 1);
   ~WindowTranslator() override;

   // "compare", the order of partition and ordering values, and "samePartition" and "otherPartition", equality and
   // inequality of the partition values; each (leftTuple, rightTuple) -> bool.
   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   void consume(ConsumerContext& context) override;
   // At the end of the input pipeline: the sort, and the results of every function before the last.
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // Creates the input's translator with the IUs the consumers and the function read, and lays out the stored row.
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   // (leftTuple, rightTuple) -> int32, "compareOrderBy": the three-way order of the partition values and of the
   // values that make rows peers.
   ir::IRFunction getOrderComparator() const { return compareOrderBy.id; }
   // (row, current) -> bool, "predRangeBegin" (begin) or "predRangeEnd" of the function's RANGE bound at an offset:
   // whether the row of the current row's partition sorts before the current row's frame start, or no later than
   // its frame end. Either holds for a prefix of the sorted partition.
   ir::IRFunction getRangePredicate(const algebra::AggregateInfo& function, bool begin) const;
   // The compile-time value of a constant offset expression, 1 without one; isNull for NULL.
   static int64_t constantOffset(const algebra::Expression* expression, bool& isNull);
   // Where the DISTINCT aggregates of the function being generated keep their tables: the walking worker's state
   // or the query's.
   WindowDistinctState distinctState() const;

   private:
   // The code of one window function of the operator: the columns of its arguments, its generated functions and
   // its translators. The functions before the last store their results with the rows at the end of the input
   // pipeline, each after its figures were computed; the last one is computed as the rows are handed on.
   struct Function {
      const algebra::AggregateInfo* info = nullptr;
      // Tells its generated functions and state members apart from those of the operator's other functions.
      std::string suffix;
      // A function that ranks within frames, or a percentile not in the rows' order: its own keys, stored from
      // operationKeyColumn on.
      bool ownKeys = false;
      std::vector<SortOrderTranslator::SortCriterion> operationCriteria;
      uint32_t operationKeyColumn = 0;
      // Columns of the arguments, -1 when absent; aggregateColumns[i] holds the aggregation's value i.
      int32_t valueColumn = -1, offsetColumn = -1, defaultColumn = -1;
      // The per-row bound values of a RANGE frame with offsets, -1 for a bound without one.
      int32_t startBoundColumn = -1, endBoundColumn = -1;
      std::vector<uint32_t> aggregateColumns;
      // Where a function before the last leaves each of its results with the row.
      std::vector<std::pair<const algebra::IU*, uint32_t>> resultColumns;
      // Each DISTINCT argument of an aggregate function folds its frames apart.
      std::vector<std::unique_ptr<WindowDistinctAggregate>> distinctAggregates;
      // The segment trees its translators registered, which the walks build for each hash group.
      std::vector<WindowIndexDescription> indexDescriptions;
      // (row, current) -> bool: the row's key lies before the current row's start bound, not after its end bound.
      FunctionDeclaration predRangeBegin;
      FunctionDeclaration predRangeEnd;
      // (row, row) -> bool: the function's value (an ordered-set function's key) is NULL in the row.
      FunctionDeclaration valueIsNull;
      // (row, row) -> int32: the three-way order of the function's own keys (of a percentile's key).
      FunctionDeclaration operationCompare;
      // An ordered-set function over whole partitions: the functions it computes (percentiles of one kind over one
      // ordering share it).
      std::vector<const algebra::AggregateInfo*> orderedSetInfos;
      // The translators of a function computed as the rows are walked (a ranking or ordered-set function over whole
      // partitions, lead and lag without a frame, nth, first and last values of the rows' order, an aggregate
      // function's aggregates that are not DISTINCT and its DISTINCT ones), which the walk calls at its fixed points
      // in their order.
      std::vector<std::unique_ptr<WindowFunctionTranslator>> translators;
   };

   const algebra::AggregateInfo& info() const { return *current->info; }
   const algebra::Window& window() const;
   bool isParallelInput(const PipelineContext& context) const;
   bool isParallelWalk(const PipelineContext& context) const;
   // The functions whose rows the workers of the pipeline walk, each with tables of its own.
   std::span<const std::unique_ptr<Function>> workerWalkedFunctions(const PipelineContext& context) const;
   // The rows [begin, end) of the sorted rows, each with its function results, to the consumer; of an operator that
   // aggregates partitions only the first row of each partition.
   void walkRows(ConsumerContext& context, ir::IRValue begin, ir::IRValue end, const algebra::IUMapping* mapping);
   // Describes the segment trees of the current function that the walks build.
   void describeTrees();
   // Stores the current function's result with every row, at the end of the input pipeline.
   void storeResults(PipelineContext& pipelineContext);
   // The loop that stores it with the rows [begin, end).
   void storeResultRows(ir::IRValue begin, ir::IRValue end);
   // Declares the generated function name(leftTuple, rightTuple) -> result.
   void declareTupleFunction(FunctionDeclaration& declaration, const std::string& name, ir::Type::Kind result = ir::Type::Int1);
   // Where the stored tuples hold the function's arguments.
   WindowArgumentColumns argumentColumns(const Function& code) const;
   // The loop over the sorted rows [begin, end) of a walk's callback, body emitting each row (state.pos), carrying
   // the loop state of the current function's translator; over partitionsOnly the first row of each partition that
   // starts in the range.
   void emitWalk(const char* name, ir::IRValue rows, ir::IRValue begin, ir::IRValue end, bool partitionsOnly,
                 const std::function<void(WindowFunctionState&)>& body);
   // Emits the result of the current function for the walk's current row into state's consumer context.
   void produceFunctionResult(WindowFunctionState& state);
   // The first row of the partition of the row at the position, and the end of that partition, by binary searches
   // of the sorted rows (rowCount of them).
   ir::IRValue partitionBegin(ir::IRValue rows, ir::IRValue position);
   ir::IRValue partitionEnd(ir::IRValue rows, ir::IRValue rowCount, ir::IRValue position);
   // A RANGE frame with a bound at an offset: its bounds are values computed per row.
   bool hasRangeOffsets() const;

   StoredTuple stored;
   // What each stored column takes from the input row: an expression's value, an IU's, or NULL for a result column.
   struct InputColumn {
      const algebra::Expression* expression = nullptr;
      const algebra::IU* iu = nullptr;
   };
   std::vector<InputColumn> inputColumns;
   std::vector<SortOrderTranslator::SortCriterion> criteria;
   // The keys of the partition, and those that make rows peers after them; the rest only order peers.
   uint32_t partitionKeys = 0, peerKeys = 0;
   // The column of every IU handed on.
   std::vector<std::pair<const algebra::IU*, uint32_t>> columnOfIU;
   std::vector<std::unique_ptr<Function>> functions;
   // The function whose code is being generated.
   Function* current = nullptr;
   // The context whose workers walk the rows, each with tables of its own; null for a serial walk.
   PipelineContext* parallelWalk = nullptr;
   // A worker's window in its state, where the input runs in parallel.
   QueryStateLayout::MemberId parallelWindow = 0;
   FunctionDeclaration compare;
   FunctionDeclaration samePartition;
   // Whether two rows lie in different partitions.
   FunctionDeclaration otherPartition;
   FunctionDeclaration compareOrderBy;
};

}
