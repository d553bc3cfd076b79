// The ranking window functions over whole partitions: row number and buckets from the position, rank and dense rank
// by one comparison with the previous row, the modified rank and cume_dist by one search per peer group.
#include "cts/codegen/querycompilation/WindowRankingTranslators.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"

namespace norda::codegen {

namespace {

// Generates the ranking functions from a row's place in its partition and from comparisons with
// its peers. For functions that carry a value, the walk calls initializeState at a range's first
// row, provideResult for each row, and between rows either startPartition or advanceState. The
// first must cope with a row in mid-partition, whereas the last builds on the value of the row
// before. The percent rank and cume_dist translators inherit this state handling and replace only
// provideResult.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The partition's size and the row's 0-based place in it.
ir::IRValue partitionSize(ir::IRCodegen& ir, const WindowFunctionState& state) { return ir.sub(state.pEnd, state.pBegin, "partitionSize"); }
ir::IRValue placeInPartition(ir::IRCodegen& ir, const WindowFunctionState& state) { return ir.sub(state.pos, state.pBegin, "placeInPartition"); }

// The empty indicator says that the value cannot be NULL, so no NULL test is needed for it.
SqlValue notNull(CodeGen& codegen, ir::IRValue value, const algebra::AggregateInfo& info) { return {raw(codegen, value), {}, info.iu->getType()}; }

}

void WindowRowNumberTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // This needs no state from earlier rows and so holds wherever a range starts: position 12 in a
   // partition beginning at 10 is row number 3.
   setResult(state, info, notNull(codegen, ir.add(placeInPartition(ir, state), ir.constInt64(1), "rowNumber"), info));
}

void WindowNtileTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Type type = info.iu->getType();
   // Zero stands for a NULL bucket count. It is settled while the code is generated, which also
   // keeps a zero divisor out of the divisions below.
   if (!info.numBuckets) {
      setResult(state, info, {SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)});
      return;
   }
   // The first n % b buckets take one row more than the others; with b >= n those are all rows, each its own.
   ir::IRValue buckets = ir.constInt64(static_cast<int64_t>(info.numBuckets)), one = ir.constInt64(1);
   ir::IRValue n = partitionSize(ir, state), i = placeInPartition(ir, state);
   // With n = 10 and b = 4, small is 2, large is 3 and largeCount is 2, so largeRows is 6. Rows 0
   // to 5 fall into buckets 0 and 1 by i / 3, rows 6 to 9 into 2 + (i - 6) / 2, which is 2 or 3.
   ir::IRValue small = ir.udiv(n, buckets), large = ir.add(small, one), largeCount = ir.urem(n, buckets);
   ir::IRValue largeRows = ir.mul(largeCount, large, "largeRows");
   // This has to be a branch and not a select. With more buckets than rows small is 0, and the
   // division by it must not run; with n = 4 and b = 10, largeRows is 4, so every row takes the
   // first side.
   IfBuilder inLarge(raw(codegen, ir.ult(i, largeRows)), "NtileLargeBucket");
   ir::IRValue largeBucket = ir.udiv(i, large);
   inLarge.elseBranch();
   ir::IRValue smallBucket = ir.add(largeCount, ir.udiv(ir.sub(i, largeRows), small));
   ir::IRValue bucket = inLarge.mergeValue(raw(codegen, largeBucket), raw(codegen, smallBucket), "bucket").value;
   // The buckets were counted from 0 until here, and the result is a 32-bit integer.
   setResult(state, info, notNull(codegen, ir.trunc(ir.add(bucket, one), ir::Type::Int32, "ntile"), info));
}

void WindowRankTranslator::declareLoopState(WindowLoopState& loopState) { stateMember = loopState.addMember("rank", ir::Type(ir::Type::Int64)); }

void WindowRankTranslator::initializeState(WindowFunctionState& state) {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   // The range's first row may have peers before it, even in another range, so their begin is
   // searched back as far as pBegin. A first peer at 104 in a partition beginning at 100 gives
   // rank 5.
   ir::IRValue first = findPeerGroupBegin(state.tuples, state.pos, state.pBegin);
   state.values[stateMember - 1] = ir.add(ir.sub(first, state.pBegin), ir.constInt64(1), "rank");
}

void WindowRankTranslator::advanceState(WindowFunctionState& state) {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   // By now pos is the new row and prevPos the one just finished, both in the same partition.
   // Peers keep the rank and any other row takes its own place, so keys 5, 5, 7 rank 1, 1, 3.
   ir::IRValue order = compareTuples(getTuplePtr(state.tuples, state.prevPos), getTuplePtr(state.tuples, state.pos));
   ir::IRValue rank = state.values[stateMember - 1];
   state.values[stateMember - 1] = ir.select(ir.isZero(order), rank, ir.add(placeInPartition(ir, state), ir.constInt64(1)), "rank");
}

void WindowRankTranslator::startPartition(WindowFunctionState& state) { state.values[stateMember - 1] = getCodeGen().getIRBuilder().constInt64(1); }

void WindowRankTranslator::provideResult(WindowFunctionState& state) const {
   setResult(state, info, notNull(getCodeGen(), state.values[stateMember - 1], info));
}

void WindowPercentRankTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue others = ir.sub(partitionSize(ir, state), ir.constInt64(1));
   // The division is emitted under the branch because a partition of one row would divide zero by
   // zero. Without an else side, the merge takes the constant 0.0 there. Rank 3 of 5 rows gives 2
   // / 4 = 0.5.
   IfBuilder several(raw(codegen, ir.isNotZero(others)), "PercentRankRows");
   ir::IRValue fraction = ir.fdiv(ir.sint2fp(ir.sub(state.values[stateMember - 1], ir.constInt64(1))), ir.sint2fp(others));
   ir::IRValue percentRank = several.mergeValue(raw(codegen, fraction), raw(codegen, ir.constFloat64(0.0)), "percentRank").value;
   setResult(state, info, notNull(codegen, percentRank, info));
}

void WindowModifiedRankTranslator::declareLoopState(WindowLoopState& loopState) {
   stateMember = loopState.addMember("modrank", ir::Type(ir::Type::Int64));
}

// The end found is the position after the last peer, so subtracting pBegin gives a count that
// includes that peer: peers at 12 to 14 in a partition from 10 end at 15 and give 5.
ir::IRValue WindowModifiedRankTranslator::lastPeerCount(const WindowFunctionState& state) const {
   return getCodeGen().getIRBuilder().sub(findPeerGroupEnd(state.tuples, state.pos, state.pEnd), state.pBegin, "modrank");
}

void WindowModifiedRankTranslator::initializeState(WindowFunctionState& state) { state.values[stateMember - 1] = lastPeerCount(state); }

void WindowModifiedRankTranslator::startPartition(WindowFunctionState& state) { state.values[stateMember - 1] = lastPeerCount(state); }

void WindowModifiedRankTranslator::advanceState(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue modrank = state.values[stateMember - 1];
   // Past the previous row's peers the next group's end is searched.
   IfBuilder pastPeers(raw(codegen, ir.eq(ir.add(modrank, state.pBegin), state.pos)), "NextPeerGroup");
   ir::IRValue next = lastPeerCount(state);
   state.values[stateMember - 1] = pastPeers.mergeValue(raw(codegen, next), raw(codegen, modrank), "modrank").value;
}

void WindowModifiedRankTranslator::provideResult(WindowFunctionState& state) const {
   setResult(state, info, notNull(getCodeGen(), state.values[stateMember - 1], info));
}

void WindowCumeDistTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The partition holds at least the current row, so the divisor is never zero. A last peer in
   // third place among 4 rows gives 0.75.
   ir::IRValue cumeDist = ir.fdiv(ir.sint2fp(state.values[stateMember - 1]), ir.sint2fp(partitionSize(ir, state)), "cumeDist");
   setResult(state, info, notNull(codegen, cumeDist, info));
}

void WindowDenseRankTranslator::declareLoopState(WindowLoopState& loopState) {
   stateMember = loopState.addMember("denserank", ir::Type(ir::Type::Int64));
}

void WindowDenseRankTranslator::initializeState(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::Type int64(ir::Type::Int64);
   const ir::IRValue one = ir.constInt64(1);
   // The peer-group starts between the partition's first row and the range's.
   PhiLoopBuilder loop("denseRank", raw(codegen, state.pBegin));
   const PhiLoopBuilder::LoopVariable variables[] = {{int64, raw(codegen, state.pBegin), "pos"}, {int64, raw(codegen, one), "countPeers"}};
   // The count starts at one for the first group, and the loop is skipped when the range starts at
   // the partition's first row.
   loop.begin(raw(codegen, ir.ult(state.pBegin, state.pos)), variables, 2);
   ir::IRValue position = loop.getValue(0).value, count = loop.getValue(1).value;
   ir::IRValue next = ir.add(position, one);
   // Each step compares a row with its successor, the last successor being the range's first row
   // itself, so its own group is counted too. For keys 5, 5, 7 with the range starting at the 7,
   // the equal pair leaves 1 and the next pair makes it 2.
   ir::IRValue order = compareTuples(getTuplePtr(state.tuples, position), getTuplePtr(state.tuples, next));
   const values::RawValue nextValues[] = {raw(codegen, next), raw(codegen, ir.select(ir.isZero(order), count, ir.add(count, one), "countPeers"))};
   loop.next(raw(codegen, ir.ult(next, state.pos)), nextValues);
   values::RawValue counted;
   state.values[stateMember - 1] = loop.getFinalValue(1, counted).value;
}

void WindowDenseRankTranslator::advanceState(WindowFunctionState& state) {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   ir::IRValue order = compareTuples(getTuplePtr(state.tuples, state.prevPos), getTuplePtr(state.tuples, state.pos));
   ir::IRValue rank = state.values[stateMember - 1];
   // Unlike rank, a new peer group adds just one, however many rows the previous group had: keys
   // 5, 5, 7 give 1, 1, 2.
   state.values[stateMember - 1] = ir.select(ir.isZero(order), rank, ir.add(rank, ir.constInt64(1)), "denserank");
}

void WindowDenseRankTranslator::startPartition(WindowFunctionState& state) { state.values[stateMember - 1] = getCodeGen().getIRBuilder().constInt64(1); }

void WindowDenseRankTranslator::provideResult(WindowFunctionState& state) const {
   setResult(state, info, notNull(getCodeGen(), state.values[stateMember - 1], info));
}

}
