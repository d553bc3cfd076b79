// The loop-state collector and the utilities every window function translator reaches the stored tuples, the
// operator's order and the run-time peer searches through.
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/Window.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/WindowProxy.hpp"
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

void WindowFunctionTranslator::declareLoopState(WindowLoopState&) {}
void WindowFunctionTranslator::initializeState(WindowFunctionState&) {}
void WindowFunctionTranslator::advanceState(WindowFunctionState&) {}
void WindowFunctionTranslator::startPartition(WindowFunctionState&) {}

CodeGen& WindowFunctionTranslator::getCodeGen() const { return windowTranslator.getCodeGen(); }

ir::IRValue WindowFunctionTranslator::getTuplePtr(ir::IRValue tuples, ir::IRValue position) const {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   return ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Ptr), tuples, {&position, 1}), {}, "tuple");
}

ir::IRValue WindowFunctionTranslator::compareTuples(ir::IRValue left, ir::IRValue right) const {
   const ir::IRValue arguments[] = {left, right};
   return getCodeGen().getIRBuilder().call(windowTranslator.getOrderComparator(), arguments);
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

ir::IRValue SingleWindowFunctionTranslator::computeFrameBegin(const WindowFunctionState& state, ir::IRValue& clamped) const {
   return computeBound(state, clamped, true);
}

ir::IRValue SingleWindowFunctionTranslator::computeFrameEnd(const WindowFunctionState& state, ir::IRValue& clamped) const {
   return computeBound(state, clamped, false);
}

ir::IRValue SingleWindowFunctionTranslator::computeBound(const WindowFunctionState& state, ir::IRValue& clamped, bool begin) const {
   using Mode = algebra::AggregateInfo::BoundMode;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Mode mode = begin ? info.startMode : info.endMode;
   if (mode == Mode::Unbounded) return begin ? state.pBegin : state.pEnd;
   if (mode == Mode::CurrentRow) {
      if (info.rowsmode) return begin ? state.pos : ir.add(state.pos, ir.constInt64(1), "frameEnd");
      return begin ? findPeerGroupBegin(state.tuples, state.pos, state.pBegin) : findPeerGroupEnd(state.tuples, state.pos, state.pEnd);
   }
   if (!info.rowsmode) {
      // The current row holds its bound's value; the predicate holds for the partition's rows before the frame
      // start (up to the frame end), a prefix of the sorted partition.
      return proxy::Window::CfindFirstPred::call(raw(codegen, getTuplePtr(state.tuples, state.pos)), raw(codegen, state.pBegin), raw(codegen, state.pEnd),
                                                 raw(codegen, state.tuples), codegen.getFunctionPtr(windowTranslator.getRangePredicate(info, begin)))
         .value;
   }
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

}
