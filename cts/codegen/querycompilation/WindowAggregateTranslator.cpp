// The frame aggregates of a window function: the two generated folds, the running record carried from row to row,
// the segment-tree fold of moving frames and the ranges an exclusion leaves.
#include "cts/codegen/querycompilation/WindowAggregateTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "cts/codegen/querycompilation/WindowDistinctAggregates.hpp"
#include "cts/codegen/querycompilation/WindowTranslator.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/operator/SegmentTree.hpp"

#include <vector>

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

using Info = algebra::AggregateInfo;

}

WindowAggregateTranslator::WindowAggregateTranslator(WindowTranslator& windowTranslator, const Info& info, const WindowArgumentColumns& columns)
   : SingleWindowFunctionTranslator(windowTranslator, info, columns) {
   aggregation.initialize(info.aggregation, foldsThroughFrameRecord);
   segmentTreesUsable = aggregation.canMergeRecords();
   if (uint64_t{1} << aggregation.getGroupRecordType().getSizeAndAlignment().alignment > SegmentTree::nodeAlignment)
      RuntimeException::throwAssertionFailed("a window aggregate record is aligned beyond a tree node");
}

WindowAggregateTranslator::~WindowAggregateTranslator() = default;

void WindowAggregateTranslator::declareFunctions() {
   auto declareFold = [&](FunctionDeclaration& declaration, const char* name, const char* threadState) {
      const ir::Type pointer(ir::Type::Ptr);
      const FunctionArgument parameters[] = {{pointer, "queryState"}, {pointer, threadState},           {pointer, "resultStatePtr"},
                                             {pointer, "array"},      {values::Int64::irType(), "begin"}, {values::Int64::irType(), "end"},
                                             {values::UInt1::irType(), "init"}};
      declaration.declare(*getCodeGen().getContainer(), name, ir::Type(), parameters);
   };
   declareFold(aggregator, "aggregator", "threadState");
   if (segmentTreesUsable) declareFold(aggregatorStree, "aggregatorStree", "unused");
}

void WindowAggregateTranslator::generateFunctions() {
   defineFoldFunction(aggregator, true);
   if (segmentTreesUsable) defineFoldFunction(aggregatorStree, false);
}

void WindowAggregateTranslator::registerSegmentTrees(const SegmentTreeRegistration& registration) {
   if (!segmentTreesUsable) return;
   segmentTreeIndex = registration({aggregation.getGroupRecordType().getSizeAndAlignment().size, aggregator.id, aggregatorStree.id});
}

void WindowAggregateTranslator::declareLoopState(WindowLoopState& loopState) {
   declareFrameState(loopState);
   prevFrameBegin = loopState.addMember("prevFrameBegin", ir::Type(ir::Type::Int64));
   prevFrameEnd = loopState.addMember("prevFrameEnd", ir::Type(ir::Type::Int64));
}

void WindowAggregateTranslator::initializeState(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   aggregationState = codegen.createAlloca(aggregation.getGroupRecordType(), "aggregationState").value;
   aggregation.initializeGroupRecord(codegen, aggregationState);
   // An empty range over the fresh record.
   state.values[prevFrameBegin - 1] = ir.constInt64(0);
   state.values[prevFrameEnd - 1] = ir.constInt64(0);
}

void WindowAggregateTranslator::defineFoldFunction(const FunctionDeclaration& declaration, bool leaf) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue queryState, recordArgument, arrayArgument, beginArgument, endArgument, initArgument;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryState},    {nullptr},      {&recordArgument}, {&arrayArgument},
                                                        {&beginArgument}, {&endArgument}, {&initArgument}};
   FunctionHelper function(codegen, declaration, bindings);
   CompilationContext::QueryStateScope scope(windowTranslator.getContext(), queryState.value);
   ir::IRValue record = recordArgument.value, array = arrayArgument.value;
   {
      IfBuilder init(initArgument, "initRecord");
      aggregation.initializeGroupRecord(codegen, record);
   }
   ir::IRValue resources = windowTranslator.getQueryResources(), transaction = windowTranslator.getTransaction();
   ir::IRValue begin = beginArgument.value, end = endArgument.value;
   PhiLoopBuilder loop(leaf ? "aggregator" : "aggregatorSTree", raw(codegen, begin));
   const PhiLoopBuilder::LoopVariable variable{ir::Type(ir::Type::Int64), raw(codegen, begin), "pos"};
   loop.begin(raw(codegen, ir.ult(begin, end)), &variable, 1);
   ir::IRValue position = loop.getValue(0).value;
   if (leaf) {
      ir::IRValue tuple = getTuplePtr(array, position);
      std::vector<AggregationTranslator::InputValue> values;
      // The stored tuples live until the output ends, so their strings need no copies.
      for (uint32_t value = 0; value < columns.aggregateValues.size(); ++value) values.push_back({evaluateOnTuple(tuple, value), false});
      aggregation.updateGroup(codegen, resources, transaction, record, values);
   } else {
      ir::IRValue node = ir.gep(aggregation.getGroupRecordType(), array, {&position, 1}, "node");
      aggregation.mergeGroupRecords(codegen, resources, transaction, record, node);
   }
   const values::RawValue next = raw(codegen, ir.add(position, ir.constInt64(1)));
   loop.next(raw(codegen, ir.ult(next.value, end)), &next);
   codegen.retVoid();
   function.finish();
}

void WindowAggregateTranslator::callFoldFunction(ir::IRValue record, ir::IRValue array, ir::IRValue begin, ir::IRValue end, bool leaf) const {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   // The folds read no worker state.
   const values::RawValue arguments[] = {{&getCodeGen(), windowTranslator.getQueryStatePointer()}, {&getCodeGen(), ir.constPtr(nullptr)}, {&getCodeGen(), record}, {&getCodeGen(), array}, {&getCodeGen(), begin}, {&getCodeGen(), end}, {&getCodeGen(), ir.constInt1(false)}};
   (leaf ? aggregator : aggregatorStree).call(getCodeGen(), arguments);
}

void WindowAggregateTranslator::foldRange(const WindowFunctionState& state, ir::IRValue record, ir::IRValue begin, ir::IRValue end) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (!segmentTreesUsable) {
      callFoldFunction(record, state.tuples, begin, end, true);
      return;
   }
   const ir::IRValue at = ir.constInt64(segmentTreeIndex);
   ir::IRValue tree = values::Ptr<values::Ptr<values::UInt8>>(&codegen, state.segmentTrees).offsetBy(values::RawValue{&codegen, at}).load("segmentTree").value;
   IfBuilder nonEmpty(raw(codegen, ir.ult(begin, end)), "foldRange");
   // The window leaves out a tree whose nodes overflowed.
   IfBuilder withoutTree(raw(codegen, ir.isZero(ir.ptr2int(tree))), "withoutTree");
   callFoldFunction(record, state.tuples, begin, end, true);
   withoutTree.elseBranch();
   aggregateRangeWithSegmentTree(state, record, begin, end, tree);
}

void WindowAggregateTranslator::aggregateRangeWithSegmentTree(const WindowFunctionState& state, ir::IRValue record, ir::IRValue begin, ir::IRValue end,
                                                              ir::IRValue tree) const {
   // With 32 = 2^5 entries to a node, the node of level i (from 0) holding a tuple is its position shifted right by
   // 5(i + 1). The fold goes up the levels on the range's left side and down them on its right, so that the nodes
   // arrive in tuple order, which aggregates that combine in order (user-defined ones) rely on.
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The tree covers the tuples of the current row's hash group, counted from its first.
   ir::IRValue rows = ir.gep(ir::Type(ir::Type::Ptr), state.tuples, {&state.segmentTreeStart, 1}, "groupRows");
   begin = ir.sub(begin, state.segmentTreeStart);
   end = ir.sub(end, state.segmentTreeStart);
   const ir::IRValue five = ir.constInt64(5), thirtyOne = ir.constInt64(31), one = ir.constInt64(1);
   auto blockOf = [&](ir::IRValue position) { return ir.lshr(position, five); };
   // The first block boundary at or after the position, as a block number.
   auto boundaryAfter = [&](ir::IRValue position) { return ir.lshr(ir.add(position, thirtyOne), five); };
   auto firstOf = [&](ir::IRValue block) { return ir.shl(block, five); };
   ir::IRValue endBlock = blockOf(end);
   ir::BlockId oneBlock = values::BasicBlock(codegen, "foldInBlock").getId();
   ir::BlockId spanning = values::BasicBlock(codegen, "foldAcrossBlocks").getId();
   ir::BlockId levels = values::BasicBlock(codegen, "levels").getId();
   ir::BlockId climb = values::BasicBlock(codegen, "levelUp").getId();
   ir::BlockId top = values::BasicBlock(codegen, "topLevel").getId();
   ir::BlockId descend = values::BasicBlock(codegen, "levelsBack").getId();
   ir::BlockId down = values::BasicBlock(codegen, "levelDown").getId();
   ir::BlockId tail = values::BasicBlock(codegen, "lastRows").getId();
   ir::BlockId done = values::BasicBlock(codegen, "folded").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(blockOf(begin), endBlock)}), oneBlock, spanning);

   codegen.setInsertBlock(oneBlock);
   callFoldFunction(record, rows, begin, end, true);
   codegen.br(done);

   // The tuples before the first whole leaf, then the levels from the leaves up.
   codegen.setInsertBlock(spanning);
   ir::IRValue firstBlock = boundaryAfter(begin);
   callFoldFunction(record, rows, begin, firstOf(firstBlock), true);
   ir::BlockId entered = codegen.getCurrentBlock();
   codegen.br(levels);

   codegen.setInsertBlock(levels);
   ir::IRValue level = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "level").value;
   ir::IRValue levelBegin = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "begin").value;
   ir::IRValue levelEnd = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "end").value;
   ir::IRValue shift = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "shift").value;
   codegen.setPhiIncoming({&codegen, level}, 0, {&codegen, tree}, entered);
   codegen.setPhiIncoming({&codegen, levelBegin}, 0, {&codegen, firstBlock}, entered);
   codegen.setPhiIncoming({&codegen, levelEnd}, 0, {&codegen, endBlock}, entered);
   codegen.setPhiIncoming({&codegen, shift}, 0, {&codegen, five}, entered);
   ir::IRValue nodes = values::Ptr<values::Ptr<values::UInt8>>(&codegen, level).load("nodes").value;
   ir::IRValue upperEnd = blockOf(levelEnd);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(blockOf(levelBegin), upperEnd)}), top, climb);

   // The nodes before the first whole node of the level above; the rest is the upper level's.
   codegen.setInsertBlock(climb);
   ir::IRValue upperBegin = boundaryAfter(levelBegin);
   callFoldFunction(record, nodes, levelBegin, firstOf(upperBegin), false);
   ir::IRValue upperLevel = ir.gep(ir::Type(ir::Type::Ptr), level, {&one, 1}, "upperLevel");
   codegen.setPhiIncoming({&codegen, level}, 1, {&codegen, upperLevel}, codegen.getCurrentBlock());
   codegen.setPhiIncoming({&codegen, levelBegin}, 1, {&codegen, upperBegin}, codegen.getCurrentBlock());
   codegen.setPhiIncoming({&codegen, levelEnd}, 1, {&codegen, upperEnd}, codegen.getCurrentBlock());
   codegen.setPhiIncoming({&codegen, shift}, 1, {&codegen, ir.add(shift, five)}, codegen.getCurrentBlock());
   codegen.br(levels);

   // The range's nodes of the highest level it reaches lie within one node of the level above.
   codegen.setInsertBlock(top);
   callFoldFunction(record, nodes, levelBegin, levelEnd, false);
   ir::BlockId reached = codegen.getCurrentBlock();
   codegen.br(descend);

   // Down again: at each lower level the nodes from the end of the level above's up to the range's end.
   codegen.setInsertBlock(descend);
   ir::IRValue backLevel = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "backLevel").value;
   ir::IRValue backShift = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "backShift").value;
   codegen.setPhiIncoming({&codegen, backLevel}, 0, {&codegen, level}, reached);
   codegen.setPhiIncoming({&codegen, backShift}, 0, {&codegen, shift}, reached);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.ugt(backShift, five)}), down, tail);

   codegen.setInsertBlock(down);
   const ir::IRValue minusOne = ir.constInt64(-1);
   ir::IRValue lowerLevel = ir.gep(ir::Type(ir::Type::Ptr), backLevel, {&minusOne, 1}, "lowerLevel");
   ir::IRValue lowerShift = ir.sub(backShift, five);
   ir::IRValue lowerNodes = values::Ptr<values::Ptr<values::UInt8>>(&codegen, lowerLevel).load("lowerNodes").value;
   callFoldFunction(record, lowerNodes, firstOf(ir.lshr(end, backShift)), ir.lshr(end, lowerShift), false);
   codegen.setPhiIncoming({&codegen, backLevel}, 1, {&codegen, lowerLevel}, codegen.getCurrentBlock());
   codegen.setPhiIncoming({&codegen, backShift}, 1, {&codegen, lowerShift}, codegen.getCurrentBlock());
   codegen.br(descend);

   // The tuples after the last whole leaf.
   codegen.setInsertBlock(tail);
   callFoldFunction(record, rows, firstOf(endBlock), end, true);
   codegen.br(done);
   codegen.setInsertBlock(done);
}

void WindowAggregateTranslator::provideResult(WindowFunctionState& state) const {
   using Exclusion = Info::Exclusion;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue resources = windowTranslator.getQueryResources(), transaction = windowTranslator.getTransaction();
   ir::IRValue startClamped = ir.constInt1(false), endClamped = ir.constInt1(false);
   ir::IRValue frameBegin = computeFrameBegin(state, startClamped), frameEnd = computeFrameEnd(state, endClamped);
   auto umin = [&](ir::IRValue a, ir::IRValue b) { return ir.select(ir.ult(a, b), a, b); };
   auto umax = [&](ir::IRValue a, ir::IRValue b) { return ir.select(ir.ult(a, b), b, a); };
   // The frame less its exclusion, in tuple order: the first range [frameBegin, firstEnd), the current row where
   // only its ties are left out, and the second range [secondBegin, frameEnd).
   ir::IRValue firstEnd = frameEnd, secondBegin = ir::IRValue::None;
   ir::IRValue afterPos = ir.add(state.pos, ir.constInt64(1));
   switch (info.exclude) {
      case Exclusion::NoOthers: break;
      case Exclusion::CurrentRow:
         firstEnd = umin(frameEnd, state.pos);
         secondBegin = umax(afterPos, frameBegin);
         break;
      case Exclusion::Group:
      case Exclusion::Ties: {
         const auto [peersBegin, peersEnd] = currentPeers(state);
         firstEnd = umin(peersBegin, frameEnd);
         secondBegin = umax(peersEnd, frameBegin);
         break;
      }
   }
   // The record continues the previous row's where the first range keeps its start and does not shrink. Records that
   // cannot be merged take every range of an exclusion and so never continue.
   ir::IRValue& prevBegin = state.values[prevFrameBegin - 1];
   ir::IRValue& prevEnd = state.values[prevFrameEnd - 1];
   const bool carries = (segmentTreesUsable || info.exclude == Exclusion::NoOthers) && aggregation.canContinueRecords();
   ir::IRValue reuse = ir.constInt1(false);
   if (carries) reuse = ir.bitAnd(ir.bitAnd(ir.eq(frameBegin, prevBegin), ir.uge(firstEnd, prevEnd)), ir.uge(prevEnd, prevBegin), "reuseFrame");
   ir::IRValue start;
   {
      IfBuilder continued(raw(codegen, reuse), "reuseFrame");
      aggregation.reusePreviousWindowFrame(codegen, windowTranslator.getStringAllocator(), aggregationState);
      continued.elseBranch();
      aggregation.initializeGroupRecord(codegen, aggregationState);
      start = continued.mergeValue(raw(codegen, prevEnd), raw(codegen, frameBegin), "foldFrom").value;
   }
   foldRange(state, aggregationState, start, firstEnd);
   prevBegin = frameBegin;
   prevEnd = firstEnd;
   ir::IRValue finished = aggregationState;
   if (info.exclude != Exclusion::NoOthers) {
      if (carries) {
         // The ranges after the exclusion go into a copy, so that the record stays the first range's.
         finished = codegen.createAlloca(aggregation.getGroupRecordType(), "combinedAggregationState").value;
         aggregation.initializeGroupRecord(codegen, finished);
         aggregation.mergeGroupRecords(codegen, resources, transaction, finished, aggregationState);
      }
      if (info.exclude == Exclusion::Ties) {
         IfBuilder inFrame(raw(codegen, ir.bitAnd(ir.ule(frameBegin, state.pos), ir.ult(state.pos, frameEnd))), "currentRowInFrame");
         callFoldFunction(finished, state.tuples, state.pos, afterPos, true);
      }
      foldRange(state, finished, secondBegin, frameEnd);
   }
   AggregationTranslator::Results results = aggregation.computeResults(codegen, resources, transaction, finished, {});
   ir::IRValue incomplete = incompleteFrame(startClamped, endClamped);
   for (const auto& entry : info.aggregation.getEntries()) {
      if (!foldsThroughFrameRecord(entry.key)) continue;
      auto found = results.find(entry.key);
      if (found == results.end()) RuntimeException::throwAssertionFailed("a window aggregate has no result");
      SqlValue value = found->second;
      if (info.startNullIfIncomplete || info.endNullIfIncomplete) {
         // NULL where a bound that asks for it was clamped to the partition.
         ir::IRValue isNull = value.nullIndicator.value != ir::IRValue::None ? ir.bitOr(value.nullIndicator.value, incomplete) : incomplete;
         value = SqlValue{value.data, raw(codegen, isNull), entry.iu->getType().withNullable(true)};
      }
      state.context->setIUValue(state.mapping ? *algebra::mapIU(*state.mapping, entry.iu.get()) : *entry.iu, value);
   }
}

}
