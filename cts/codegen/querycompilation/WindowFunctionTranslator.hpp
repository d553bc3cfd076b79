// The code of one window function of the in-memory window operator at the fixed points of the operator's generated
// walk over its sorted rows, and the view of the current row that the walk hands it, with the bounds of the row's
// frame. The walk carries the loop-state members every function translator declares from row to row as loop-carried
// values.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRCodegen.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace norda::algebra {
struct AggregateInfo;
class IU;
class IUMapping;
}

namespace norda::codegen {

class ConsumerContext;
class StoredTuple;
class WindowTranslator;

// Where the window's stored tuples hold a function's arguments and the per-row values of its RANGE bounds at
// offsets; -1 for one the function does not have.
struct WindowArgumentColumns {
   const StoredTuple* stored = nullptr;
   int32_t value = -1, offset = -1, defaultValue = -1;
   int32_t startBound = -1, endBound = -1;
   // The columns of an aggregate function's values, by value index.
   std::vector<uint32_t> aggregateValues;
};

// The registration of one segment tree with the run-time window: the bytes of one aggregate record and the
// generated folds of tuples ("aggregator") and of tree nodes ("aggregatorStree") into a record.
struct WindowIndexDescription {
   uint64_t recordSize;
   ir::IRFunction aggregator;
   ir::IRFunction aggregatorStree;
};
// Registers a tree that the walks build for each hash group and returns its index among the walk's trees.
using SegmentTreeRegistration = std::function<uint32_t(const WindowIndexDescription&)>;

// Collects the loop-state members of the function translators of one walk; their indexes are 1-based.
class WindowLoopState {
   public:
   struct Member {
      std::string name;
      ir::Type type;
   };

   uint32_t addMember(std::string name, ir::Type type);
   const std::vector<Member>& getMembers() const { return members; }

   private:
   std::vector<Member> members;
};

// The current row of the walk. Positions index the sorted rows (pointers to the stored tuples): the current row, the
// previous one (for advanceState only) and the row's partition [pBegin, pEnd). values holds every loop-state member,
// at its index minus 1; what a translator writes there is the member's value for the next step.
struct WindowFunctionState {
   std::vector<ir::IRValue> values;
   ir::IRValue window = ir::IRValue::None;
   ir::IRValue tuples = ir::IRValue::None;
   ir::IRValue pBegin = ir::IRValue::None;
   ir::IRValue pEnd = ir::IRValue::None;
   ir::IRValue pos = ir::IRValue::None;
   ir::IRValue prevPos = ir::IRValue::None;
   // The level arrays of the registered segment trees of the hash group the walk's rows lie in (an entry is null
   // where the window built no tree), and the position of the tuple the trees count from; None without trees.
   ir::IRValue segmentTrees = ir::IRValue::None;
   ir::IRValue segmentTreeStart = ir::IRValue::None;
   // Where provideResult sets the result IUs, mapped through mapping where it is given (a shared window's consumer).
   ConsumerContext* context = nullptr;
   const algebra::IUMapping* mapping = nullptr;
};

// Per row the walk calls provideResult of the function's translator, hands the row on and then, when its range holds
// another row, startPartition (the next row starts a partition) or advanceState (same partition). initializeState
// runs once per non-empty range, for its first row, which may lie anywhere inside its partition.
class WindowFunctionTranslator {
   public:
   explicit WindowFunctionTranslator(WindowTranslator& windowTranslator) : windowTranslator(windowTranslator) {}
   WindowFunctionTranslator(const WindowFunctionTranslator&) = delete;
   WindowFunctionTranslator& operator=(const WindowFunctionTranslator&) = delete;
   virtual ~WindowFunctionTranslator();

   // The generated functions of the translator, declared and then defined while the operator prepares its own.
   virtual void declareFunctions();
   virtual void generateFunctions();
   virtual void registerSegmentTrees(const SegmentTreeRegistration& registration);
   // Once per generated walk, before its loop.
   virtual void declareLoopState(WindowLoopState& loopState);
   virtual void initializeState(WindowFunctionState& state);
   virtual void provideResult(WindowFunctionState& state) const = 0;
   virtual void advanceState(WindowFunctionState& state);
   virtual void startPartition(WindowFunctionState& state);

   protected:
   CodeGen& getCodeGen() const;
   // The stored tuple at the position of the sorted rows.
   ir::IRValue getTuplePtr(ir::IRValue tuples, ir::IRValue position) const;
   // The operator's order of two tuples: negative, 0 for peers, positive.
   ir::IRValue compareTuples(ir::IRValue left, ir::IRValue right) const;
   // The first peer of the row at the position in [limit, position], found by binary search.
   ir::IRValue findPeerGroupBegin(ir::IRValue tuples, ir::IRValue position, ir::IRValue limit) const;
   // The first row after the position, before limit, that orders after it; limit when none.
   ir::IRValue findPeerGroupEnd(ir::IRValue tuples, ir::IRValue position, ir::IRValue limit) const;
   // Sets the value of the function's result IU in the state's context.
   void setResult(const WindowFunctionState& state, const algebra::AggregateInfo& info, const SqlValue& value) const;

   // The owner, which outlives its function translators.
   WindowTranslator& windowTranslator;
};

// The base of the translators that compile one window function, with the frame of the current row.
class SingleWindowFunctionTranslator : public WindowFunctionTranslator {
   public:
   SingleWindowFunctionTranslator(WindowTranslator& windowTranslator, const algebra::AggregateInfo& info, const WindowArgumentColumns& columns = {})
      : WindowFunctionTranslator(windowTranslator), info(info), columns(columns) {}

   protected:
   // The first row of the current row's frame and the end of the frame (exclusive), in the partition; a frame whose
   // end lies before its start is empty. A ROWS bound at an offset that reaches beyond the partition is clamped to
   // it and sets clamped to true; clamped is left alone for every other bound.
   ir::IRValue computeFrameBegin(WindowFunctionState& state, ir::IRValue& clamped) const;
   ir::IRValue computeFrameEnd(WindowFunctionState& state, ir::IRValue& clamped) const;
   // Whether the result is NULL for a frame whose bounds were clamped so: where a clamped bound asks for it.
   ir::IRValue incompleteFrame(ir::IRValue startClamped, ir::IRValue endClamped) const;
   // Declares the loop state of the frame: its RANGE bounds at offsets, and the current row's peer group, where a
   // RANGE bound at the current row or the exclusion of its group or ties reads it.
   void declareFrameState(WindowLoopState& loopState);
   // The current row's peer group [first, end): carried from row to row, searched only once the walk leaves it.
   std::pair<ir::IRValue, ir::IRValue> currentPeers(WindowFunctionState& state) const;
   // The value column of the stored tuple at the position.
   SqlValue loadValue(const WindowFunctionState& state, ir::IRValue position) const;
   // The aggregation's value valueIndex of the stored tuple.
   SqlValue evaluateOnTuple(ir::IRValue tuple, uint32_t valueIndex) const;

   const algebra::AggregateInfo& info;
   WindowArgumentColumns columns;

   private:
   ir::IRValue computeBound(WindowFunctionState& state, ir::IRValue& clamped, bool begin) const;
   // A RANGE bound at an offset, carried from row to row.
   ir::IRValue rangeOffsetBound(WindowFunctionState& state, bool begin) const;
   // The first position from from on, up to the partition's end, at which holds is false.
   ir::IRValue advanceWhile(const WindowFunctionState& state, ir::IRValue from, const std::function<ir::IRValue(ir::IRValue)>& holds,
                            const char* name) const;

   // The loop-state members of the peer group and of the RANGE bounds at offsets, 0 where the frame reads none.
   uint32_t peersBegin = 0, peersEnd = 0, rangeBegin = 0, rangeEnd = 0;
};

}
