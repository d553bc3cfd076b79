// The loop-state collector and the utilities every window function translator reaches the stored tuples, the
// operator's order and the run-time peer searches through.
#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/Window.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/WindowProxy.hpp"
#include "cts/codegen/querycompilation/WindowTranslator.hpp"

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

}
