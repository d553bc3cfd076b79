// The state block of a script function's call and the variables in it.
#include "cts/script/ScriptExecutionTarget.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <string>

namespace norda::codegen::script {

namespace {

constexpr const char* modulePath = "norda/cts/script/ScriptExecutionTarget";

}

ScriptExecutionTarget::ScriptExecutionTarget(const UDFFunctionInterface& interface, const std::vector<UDFParameter>& variables)
   : ExecutionTarget({}), interface(interface), variables(variables) {}

void ScriptExecutionTarget::declareQueryState(CompilationContext& context) {
   QueryStateLayout& state = context.getQueryState();
   queryResourcesMember = state.declareMember("queryResources", ir::Type::Ptr);
   transactionMember = state.declareMember("transaction", ir::Type::Ptr);
   if (isTableGenerating()) {
      outerQueryStateMember = state.declareMember("outerQueryState", ir::Type::Ptr);
      outerThreadStateMember = state.declareMember("outerThreadState", ir::Type::Ptr);
      consumerMember = state.declareMember("consumer", ir::Type::Ptr);
   }
   slots.clear();
   for (const UDFParameter& variable : variables) {
      Slot slot;
      slot.type = variable.type;
      if (!variable.entries.empty()) {
         // A table variable is the address of its rows: the function's own, or the caller's for a table parameter.
         slot.value = state.declareMember(variable.name, ir::Type::Ptr);
      } else if (variable.type.getTag() != TypeTag::Void) {
         slot.value = state.declareMember(variable.name, SqlValue::getIRKind(variable.type));
         if (variable.type.isNullable()) slot.null = state.declareMember(variable.name + "Null", ir::Type::Int1);
      }
      slots.push_back(slot);
   }
   const Type& resultType = interface.resultType.type;
   if (interface.resultType.entries.empty() && resultType.getTag() != TypeTag::Void) {
      Slot slot{state.declareMember("result", SqlValue::getIRKind(resultType)), std::nullopt, resultType};
      if (resultType.isNullable()) slot.null = state.declareMember("resultNull", ir::Type::Int1);
      result = slot;
   }
}

void ScriptExecutionTarget::initializeQueryState(CompilationContext& context, ir::IRValue queryResources, ir::IRValue transaction) {
   QueryStateLayout& state = context.getQueryState();
   state.emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, queryResourcesMember, values::RawValue{&context.getCodeGen(), queryResources});
   state.emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, transactionMember, values::RawValue{&context.getCodeGen(), transaction});
}

void ScriptExecutionTarget::initializeConsumer(CompilationContext& context, ir::IRValue outerQueryState, ir::IRValue outerThreadState,
                                               ir::IRValue consumer) {
   QueryStateLayout& state = context.getQueryState();
   state.emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, outerQueryStateMember, values::RawValue{&context.getCodeGen(), outerQueryState});
   state.emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, outerThreadStateMember, values::RawValue{&context.getCodeGen(), outerThreadState});
   state.emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, consumerMember, values::RawValue{&context.getCodeGen(), consumer});
}

ir::IRValue ScriptExecutionTarget::getOuterQueryState(CompilationContext& context) {
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, outerQueryStateMember).value;
}

ir::IRValue ScriptExecutionTarget::getOuterThreadState(CompilationContext& context) {
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, outerThreadStateMember).value;
}

ir::IRValue ScriptExecutionTarget::getConsumer(CompilationContext& context) {
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, consumerMember).value;
}

ir::IRValue ScriptExecutionTarget::getTransaction(CompilationContext& context) {
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, transactionMember).value;
}

ir::IRValue ScriptExecutionTarget::getQueryResources(CompilationContext& context) {
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, queryResourcesMember).value;
}

const ScriptExecutionTarget::Slot& ScriptExecutionTarget::getVariable(unsigned index) const {
   if (index >= slots.size() || !variables[index].entries.empty())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A script read variable {0}, which holds no scalar value.", index));
   return slots[index];
}

SqlValue ScriptExecutionTarget::getParameter(CompilationContext& context, unsigned index) { return emitLoad(context, getVariable(index)); }

bool ScriptExecutionTarget::isTable(unsigned index) const { return index < variables.size() && !variables[index].entries.empty(); }

const QueryStateLayout::MemberId& ScriptExecutionTarget::getTableMember(unsigned index) const {
   if (!isTable(index))
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A script read variable {0} as a table, which it is not.", index));
   return slots[index].value;
}

void ScriptExecutionTarget::storeTableRows(CompilationContext& context, unsigned index, ir::IRValue rows) const {
   context.getQueryState().emitStore(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, getTableMember(index), values::RawValue{&context.getCodeGen(), rows});
}

ScriptExecutionTarget::Tables::Tables(const ScriptExecutionTarget& target) : target(target) {
   for (const UDFParameter& variable : target.variables) {
      if (variable.entries.empty()) {
         descriptions.emplace_back();
         continue;
      }
      std::vector<Type> types;
      for (const UDFParameterEntry& column : variable.entries) types.push_back(column.type);
      descriptions.emplace_back(std::in_place, std::move(types));
   }
}

const TemporaryTable& ScriptExecutionTarget::Tables::getTable(unsigned index) const {
   target.getTableMember(index);
   return *descriptions.at(index);
}

ir::IRValue ScriptExecutionTarget::Tables::accessTable(CompilationContext& context, unsigned index) {
   const QueryStateLayout::MemberId& member = target.getTableMember(index);
   emitTraceLine(context.getCodeGen(), 3, "accessTable " + std::to_string(index));
   return context.getQueryState().emitLoad(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, member).value;
}

std::unique_ptr<OperatorTranslator> ScriptExecutionTarget::createTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                             Pipeline& pipeline, const algebra::IUSet& requiredIUs) {
   if (!rootFactory) RuntimeException::throwAssertionFailed("a plan root outside an embedded statement of a script");
   return rootFactory(op, context, pipeline, requiredIUs);
}

void ScriptExecutionTarget::emitStore(CompilationContext& context, const Slot& slot, const SqlValue& value) const {
   QueryStateLayout& state = context.getQueryState();
   CodeGen& codegen = context.getCodeGen();
   const ir::IRValue pointer = context.getQueryStatePointer();
   // The data of a NULL is never read; a value without data (the NULL constant) stores the kind's zero.
   const values::RawValue data = value.data.value != ir::IRValue::None ? value.data : SqlValue::makeUndefined(codegen, slot.type);
   state.emitStore(values::RawValue{&codegen, pointer}, slot.value, data);
   if (slot.null) state.emitStore(values::RawValue{&codegen, pointer}, *slot.null, values::UInt1(value.nullIndicator).valueOrFalse(codegen));
}

SqlValue ScriptExecutionTarget::emitLoad(CompilationContext& context, const Slot& slot) const {
   QueryStateLayout& state = context.getQueryState();
   const ir::IRValue pointer = context.getQueryStatePointer();
   CodeGen& codegen = context.getCodeGen();
   SqlValue value;
   value.type = slot.type;
   value.data = {&codegen, state.emitLoad(values::RawValue{&codegen, pointer}, slot.value).value};
   if (slot.null) value.nullIndicator = {&codegen, state.emitLoad(values::RawValue{&codegen, pointer}, *slot.null).value};
   return value;
}

}
