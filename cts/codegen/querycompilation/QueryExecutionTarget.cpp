// The query-state members of the execution's resources, transaction and parameters.
#include "cts/codegen/querycompilation/QueryExecutionTarget.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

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
   state.emitStore(context.getIRBuilder(), context.getQueryStatePointer(), queryResourcesMember, queryResources);
   state.emitStore(context.getIRBuilder(), context.getQueryStatePointer(), transactionMember, transaction);
}

void QueryExecutionTarget::initializeParameters(CompilationContext&, InitialState&) {
   if (!getParameterTypes().empty())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Queries with parameters cannot be compiled to code yet."));
}

ir::IRValue QueryExecutionTarget::getTransaction(CompilationContext& context) {
   return context.getQueryState().emitLoad(context.getIRBuilder(), context.getQueryStatePointer(), transactionMember);
}

ir::IRValue QueryExecutionTarget::getQueryResources(CompilationContext& context) {
   return context.getQueryState().emitLoad(context.getIRBuilder(), context.getQueryStatePointer(), queryResourcesMember);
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
   value.data = {&codegen, state.emitLoad(context.getIRBuilder(), context.getQueryStatePointer(), slot.valueMember)};
   if (slot.nullMember) value.nullIndicator = {&codegen, state.emitLoad(context.getIRBuilder(), context.getQueryStatePointer(), *slot.nullMember)};
   return value;
}

}
