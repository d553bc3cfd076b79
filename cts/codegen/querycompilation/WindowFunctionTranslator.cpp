// The loop-state collector, the utilities every window function translator reaches the stored tuples, the
// operator's order and the run-time peer searches through, and the current row's frame bounds: ROWS offsets against
// the partition's ends, peer groups and RANGE bounds at offsets carried from row to row.
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/proxy/WindowProxy.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "cts/codegen/querycompilation/WindowTranslator.hpp"
#include "infra/util/RuntimeException.hpp"

#include <utility>

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

uint32_t WindowLoopState::addMember(std::string name, ir::Type type) {
   members.push_back({std::move(name), type});
   return static_cast<uint32_t>(members.size());
}

WindowFunctionTranslator::~WindowFunctionTranslator() = default;

void WindowFunctionTranslator::declareFunctions() {}
void WindowFunctionTranslator::generateFunctions() {}
void WindowFunctionTranslator::registerSegmentTrees(const SegmentTreeRegistration&) {}
void WindowFunctionTranslator::declareLoopState(WindowLoopState&) {}
void WindowFunctionTranslator::initializeState(WindowFunctionState&) {}
void WindowFunctionTranslator::advanceState(WindowFunctionState&) {}
void WindowFunctionTranslator::startPartition(WindowFunctionState&) {}

CodeGen& WindowFunctionTranslator::getCodeGen() const { return windowTranslator.getCodeGen(); }

ir::IRValue WindowFunctionTranslator::getTuplePtr(ir::IRValue tuples, ir::IRValue position) const {
   return values::Ptr<values::Ptr<values::UInt8>>(&getCodeGen(), tuples).offsetBy(values::RawValue{&getCodeGen(), position}).load("tuple").value;
}

ir::IRValue WindowFunctionTranslator::compareTuples(ir::IRValue left, ir::IRValue right) const {
   CodeGen& codegen = getCodeGen();
   const values::RawValue arguments[] = {{&codegen, left}, {&codegen, right}};
   return codegen.callRuntime(windowTranslator.getOrderComparator(), arguments).value;
}

ir::IRValue WindowFunctionTranslator::findPeerGroupBegin(ir::IRValue tuples, ir::IRValue position, ir::IRValue limit) const {
   CodeGen& codegen = getCodeGen();
   return proxy::Window::CfindFirst::call(raw(codegen, getTuplePtr(tuples, position)), raw(codegen, limit), raw(codegen, position), raw(codegen, tuples),
                                          codegen.getFunctionPtr(windowTranslator.getOrderComparator()))
      .value;
}

ir::IRValue WindowFunctionTranslator::findPeerGroupEnd(ir::IRValue tuples, ir::IRValue position, ir::IRValue limit) const {
   CodeGen& codegen = getCodeGen();
   ir::IRValue after = codegen.getIRBuilder().add(position, codegen.getIRBuilder().constInt64(1));
   return proxy::Window::CfindLast::call(raw(codegen, getTuplePtr(tuples, position)), raw(codegen, after), raw(codegen, limit), raw(codegen, tuples),
                                         codegen.getFunctionPtr(windowTranslator.getOrderComparator()))
      .value;
}

void WindowFunctionTranslator::setResult(const WindowFunctionState& state, const algebra::AggregateInfo& info, const SqlValue& value) const {
   state.context->setIUValue(state.mapping ? *algebra::mapIU(*state.mapping, info.iu.get()) : *info.iu, value);
}

void SingleWindowFunctionTranslator::declareFrameState(WindowLoopState& loopState) {
   using Mode = algebra::AggregateInfo::BoundMode;
   using Exclusion = algebra::AggregateInfo::Exclusion;
   const ir::Type int64(ir::Type::Int64);
   if (!info.rowsmode && info.startMode == Mode::Value) rangeBegin = loopState.addMember("rangeBegin", int64);
   if (!info.rowsmode && info.endMode == Mode::Value) rangeEnd = loopState.addMember("rangeEnd", int64);
   const bool peerBound = !info.rowsmode && (info.startMode == Mode::CurrentRow || info.endMode == Mode::CurrentRow);
   if (!peerBound && info.exclude != Exclusion::Group && info.exclude != Exclusion::Ties) return;
   peersBegin = loopState.addMember("peersBegin", int64);
   peersEnd = loopState.addMember("peersEnd", int64);
}

ir::IRValue SingleWindowFunctionTranslator::advanceWhile(const WindowFunctionState& state, ir::IRValue from, const std::function<ir::IRValue(ir::IRValue)>& holds,
                                                         const char* name) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The test reads the row only inside the partition.
   auto holdsAt = [&](ir::IRValue position) {
      IfBuilder inside(raw(codegen, ir.ult(position, state.pEnd)), "InPartition");
      ir::IRValue result = holds(position);
      inside.elseBranch();
      return inside.mergeValue(raw(codegen, result), raw(codegen, ir.constInt1(false)), "holds").value;
   };
   const PhiLoopBuilder::LoopVariable variable{ir::Type(ir::Type::Int64), raw(codegen, from), "pos"};
   PhiLoopBuilder loop(name, raw(codegen, from));
   loop.begin(raw(codegen, holdsAt(from)), &variable, 1);
   const values::RawValue next = raw(codegen, ir.add(loop.getValue(0).value, ir.constInt64(1)));
   loop.next(raw(codegen, holdsAt(next.value)), &next);
   values::RawValue given{};
   return loop.getFinalValue(0, given).value;
}

std::pair<ir::IRValue, ir::IRValue> SingleWindowFunctionTranslator::currentPeers(WindowFunctionState& state) const {
   if (!peersEnd) RuntimeException::throwAssertionFailed("a window frame reads peers it declared no state for");
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The members start at 0, before every row; the walk moves forward only, so a row at or past the end lies in
   // another group. Where the walk comes from the previous group, the row starts the next one, whose end is found
   // row by row, once for the group; elsewhere (the first row of a range) both are searched.
   ir::IRValue& first = state.values[peersBegin - 1];
   ir::IRValue& end = state.values[peersEnd - 1];
   IfBuilder leaves(raw(codegen, ir.ule(end, state.pos)), "PeerGroupLeft");
   IfBuilder next(raw(codegen, ir.eq(end, state.pos)), "NextPeerGroup");
   ir::IRValue current = getTuplePtr(state.tuples, state.pos);
   ir::IRValue scanned = advanceWhile(
      state, ir.add(state.pos, ir.constInt64(1)), [&](ir::IRValue position) { return ir.isZero(compareTuples(current, getTuplePtr(state.tuples, position))); },
      "PeerGroupEnd");
   next.elseBranch();
   ir::IRValue searchedFirst = findPeerGroupBegin(state.tuples, state.pos, state.pBegin);
   ir::IRValue searchedEnd = findPeerGroupEnd(state.tuples, state.pos, state.pEnd);
   ir::IRValue foundFirst = next.mergeValue(raw(codegen, state.pos), raw(codegen, searchedFirst), "peersBegin").value;
   ir::IRValue foundEnd = next.mergeValue(raw(codegen, scanned), raw(codegen, searchedEnd), "peersEnd").value;
   leaves.elseBranch();
   first = leaves.mergeValue(raw(codegen, foundFirst), raw(codegen, first), "peersBegin").value;
   end = leaves.mergeValue(raw(codegen, foundEnd), raw(codegen, end), "peersEnd").value;
   return {first, end};
}

ir::IRValue SingleWindowFunctionTranslator::rangeOffsetBound(WindowFunctionState& state, bool begin) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const uint32_t member = begin ? rangeBegin : rangeEnd;
   if (!member) RuntimeException::throwAssertionFailed("a window frame reads a RANGE bound it declared no state for");
   // The current row holds its bound's value; the predicate holds for the partition's rows before the frame start
   // (up to the frame end), a prefix of the sorted partition. Both bounds only move forward within a partition, so
   // the previous row's bound, where it lies inside the partition, is advanced row by row; at a partition's or a
   // range's first row (the member at most pBegin) the bound is searched.
   const ir::IRFunction predicate = windowTranslator.getRangePredicate(info, begin);
   ir::IRValue current = getTuplePtr(state.tuples, state.pos);
   ir::IRValue& bound = state.values[member - 1];
   IfBuilder carried(raw(codegen, ir.ugt(bound, state.pBegin)), "RangeBoundCarried");
   ir::IRValue advanced = advanceWhile(
      state, bound,
      [&](ir::IRValue position) {
         const values::RawValue arguments[] = {{&codegen, getTuplePtr(state.tuples, position)}, {&codegen, current}};
         return codegen.callRuntime(predicate, arguments).value;
      },
      begin ? "RangeBeginAdvance" : "RangeEndAdvance");
   carried.elseBranch();
   ir::IRValue searched = proxy::Window::CfindFirstPred::call(raw(codegen, current), raw(codegen, state.pBegin), raw(codegen, state.pEnd),
                                                              raw(codegen, state.tuples), codegen.getFunctionPtr(predicate))
                             .value;
   bound = carried.mergeValue(raw(codegen, advanced), raw(codegen, searched), begin ? "frameBegin" : "frameEnd").value;
   return bound;
}

ir::IRValue SingleWindowFunctionTranslator::computeFrameBegin(WindowFunctionState& state, ir::IRValue& clamped) const {
   return computeBound(state, clamped, true);
}

ir::IRValue SingleWindowFunctionTranslator::computeFrameEnd(WindowFunctionState& state, ir::IRValue& clamped) const {
   return computeBound(state, clamped, false);
}

ir::IRValue SingleWindowFunctionTranslator::incompleteFrame(ir::IRValue startClamped, ir::IRValue endClamped) const {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   ir::IRValue incomplete = ir.constInt1(false);
   if (info.startNullIfIncomplete) incomplete = ir.bitOr(incomplete, startClamped);
   if (info.endNullIfIncomplete) incomplete = ir.bitOr(incomplete, endClamped);
   return incomplete;
}

ir::IRValue SingleWindowFunctionTranslator::computeBound(WindowFunctionState& state, ir::IRValue& clamped, bool begin) const {
   using Mode = algebra::AggregateInfo::BoundMode;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Mode mode = begin ? info.startMode : info.endMode;
   if (mode == Mode::Unbounded) return begin ? state.pBegin : state.pEnd;
   if (mode == Mode::CurrentRow) {
      if (info.rowsmode) return begin ? state.pos : ir.add(state.pos, ir.constInt64(1), "frameEnd");
      const auto [first, end] = currentPeers(state);
      return begin ? first : end;
   }
   if (!info.rowsmode) return rangeOffsetBound(state, begin);
   // The offset is a constant; the bound pos + offset (+ 1 for the exclusive end) is compared with the partition's
   // bounds through the differences, which cannot overflow, rather than computed where it may.
   bool isNull = false;
   const int64_t offset = WindowTranslator::constantOffset((begin ? info.startExp : info.endExp).get(), isNull);
   if (isNull) RuntimeException::throwNullException();
   ir::IRValue amount = ir.constInt64(offset);
   ir::IRValue above = ir.sub(state.pEnd, state.pos), below = ir.sub(state.pBegin, state.pos);
   ir::IRValue overEnd = begin ? ir.sgt(amount, above) : ir.sge(amount, above);
   ir::IRValue underBegin = ir.slt(amount, begin ? below : ir.sub(below, ir.constInt64(1)));
   // Where either holds the sum may wrap; it is not taken then.
   ir::IRValue bound = ir.add(state.pos, amount);
   if (!begin) bound = ir.add(bound, ir.constInt64(1));
   bound = ir.select(underBegin, state.pBegin, ir.select(overEnd, state.pEnd, bound), begin ? "frameBegin" : "frameEnd");
   clamped = ir.bitOr(overEnd, underBegin, "clamped");
   return bound;
}

SqlValue SingleWindowFunctionTranslator::loadValue(const WindowFunctionState& state, ir::IRValue position) const {
   return columns.stored->load(getCodeGen(), getTuplePtr(state.tuples, position), static_cast<uint32_t>(columns.value));
}

SqlValue SingleWindowFunctionTranslator::evaluateOnTuple(ir::IRValue tuple, uint32_t valueIndex) const {
   return columns.stored->load(getCodeGen(), tuple, columns.aggregateValues.at(valueIndex));
}

}
