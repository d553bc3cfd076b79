// The query-state members of the execution's resources, transaction and parameters.
#include "cts/codegen/querycompilation/QueryExecutionTarget.hpp"

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/session/ParameterBlock.hpp"

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/querycompilation/ExecutionTarget";

}

void QueryExecutionTarget::declareQueryState(CompilationContext& context) {
   QueryStateLayout& state = context.getQueryState();
   queryResourcesMember = state.declareMember("queryResources", ir::Type::Ptr);
   transactionMember = state.declareMember("transaction", ir::Type::Ptr);
   parameterSlots.clear();
   for (const Type& type : getParameterTypes()) {
      ParameterSlot slot{state.declareMember("parameter", SqlValue::getIRKind(type)), std::nullopt, type};
      if (type.isNullable()) slot.nullMember = state.declareMember("parameterNull", ir::Type::Int1);
      parameterSlots.push_back(slot);
   }
}

void QueryExecutionTarget::initializeQueryState(CompilationContext& context, ir::IRValue queryResources, ir::IRValue transaction) {
   QueryStateLayout& state = context.getQueryState();
   state.emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, queryResourcesMember, values::RawValue{&context.getCodeGen(), queryResources});
   state.emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, transactionMember, values::RawValue{&context.getCodeGen(), transaction});
}

void QueryExecutionTarget::initializeParameters(CompilationContext& context, InitialState& initialState) {
   if (parameterSlots.empty()) return;
   ir::IRValue executionInfo = initialState.getExecutionInfo();
   if (executionInfo == ir::IRValue::None)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "A parameterized expression was used in a compilation context that does not supply parameters."));
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& builder = context.getIRBuilder();
   QueryStateLayout& state = context.getQueryState();
   ir::IRValue block = proxy::ExecutionInputInfo::CgetParameters::call(values::RawValue{&codegen, executionInfo}).value;
   // Each parameter's slot lies at a fixed place (ParameterBlock): data first, its null byte after.
   auto byteAt = [&](uint64_t offset) { return values::Ptr<values::UInt8>(&codegen, block).offsetBy(values::UInt64::constant(codegen, offset)); };
   uint64_t position = 0;
   for (const ParameterSlot& slot : parameterSlots) {
      uint8_t kind = SqlValue::getIRKind(slot.type);
      ir::IRValue data;
      if (kind == ir::Type::Int1)
         data = byteAt(position).load("parameterByte").isNotZero().value;
      else
         data = builder.load(ir::Type(static_cast<ir::Type::Kind>(kind)), byteAt(position).value, {}, "parameterData");
      state.emitStore(values::RawValue{&codegen, context.getQueryStatePointer()}, slot.valueMember, values::RawValue{&codegen, data});
      if (slot.nullMember) {
         const values::UInt1 null = byteAt(position + ParameterBlock::nullOffset).load("parameterNullByte").isNotZero();
         state.emitStore(values::RawValue{&codegen, context.getQueryStatePointer()}, *slot.nullMember, null);
      }
      position += ParameterBlock::slotSize;
   }
}

ir::IRValue QueryExecutionTarget::getTransaction(CompilationContext& context) {
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, transactionMember).value;
}

ir::IRValue QueryExecutionTarget::getQueryResources(CompilationContext& context) {
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, queryResourcesMember).value;
}

SqlValue QueryExecutionTarget::getParameter(CompilationContext& context, unsigned index) {
   if (index >= parameterSlots.size())
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "A parameter was accessed in an execution target with too few registered parameters."));
   const ParameterSlot& slot = parameterSlots[index];
   QueryStateLayout& state = context.getQueryState();
   CodeGen& codegen = context.getCodeGen();
   SqlValue value;
   value.type = slot.type;
   value.data = {&codegen, state.emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, slot.valueMember).value};
   if (slot.nullMember) value.nullIndicator = {&codegen, state.emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, *slot.nullMember).value};
   return value;
}

}
