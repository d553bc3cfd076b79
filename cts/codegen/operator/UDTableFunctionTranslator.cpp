// The code of a call of a table-generating user-defined function: the argument block filled as for a
// scalar call, the function's rows collected in the query's memory while it runs, then each row handed on;
// a query passed to a table parameter copied into rows of the query state before the first call.
#include "cts/codegen/operator/UDTableFunctionTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/UDTableFunction.hpp"
#include "cts/codegen/CompiledFunctionCall.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/NullGuard.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/UDFArgumentBlock.hpp"
#include "cts/codegen/UDFResultRowsProxy.hpp"
#include "cts/codegen/operator/StoredValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/querycompilation/UDFResultRow.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/UDFResultRows.hpp"
#include "rts/transaction/Transaction.hpp"

#include <vector>

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<UDTableFunctionTranslator>(algebra::OperatorKind::UDTableFunction);

constexpr const char* modulePath = "norda/cts/codegen/operator/UDTableFunctionTranslator";

const algebra::UDTableFunction& functionOf(const algebra::Operator& op) { return static_cast<const algebra::UDTableFunction&>(op); }

[[noreturn]] void throwCannotCompile(const std::string& function, const char* what) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Calls of function {0} {1} cannot be compiled yet.", function, what));
}

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

UDTableFunctionTranslator::UDTableFunctionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                     const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::UDTableFunction& call = functionOf(op);
   for (const auto& argument : call.getArgs())
      if (!argument.op && !argument.expr) throwCannotCompile(call.getName(), "with table arguments");
   if (!call.getSchema())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A call of function {0} has no catalog.", call.getName()));
   auto function = call.getSchema()->getLocked<norda::Function>(Transaction::requireCurrentTransaction(), call.getFunctionId());
   interface = function->interface;
   convention = UDFArgumentBlock::conventionOf(function->language);
   entryPoint = function->getCallEntry();
   if (!entryPoint) throwCannotCompile(call.getName(), "without compiled code");
   const size_t produced = (call.isScalar() ? 1 : interface.resultType.entries.size()) + (call.getRowNumber() ? 1 : 0);
   if (interface.arguments.size() != call.getArgs().size() || produced != call.getIUs().size())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A call of function {0} does not fit its interface.", call.getName()));

   algebra::IUSet needed = requiredIUs;
   for (const auto& argument : call.getArgs())
      if (argument.expr) argument.expr->collectInputs(needed);
   for (const auto& iu : call.getIUs()) needed.erase(iu.get());
   context.createOperatorTranslator(*call.getInput(), pipeline, needed);
   // A table argument is a table variable of the calling script, whose rows are passed, not evaluated, or
   // a query, whose rows are copied first.
   for (size_t i = 0; i < call.getArgs().size(); ++i) {
      const algebra::UDTableFunction::Argument& argument = call.getArgs()[i];
      const std::vector<UDFParameterEntry>& columns = interface.arguments[i].entries;
      if (argument.op) {
         if (columns.size() != argument.columnExprs.size()) throwCannotCompile(call.getName(), "with a table argument of other columns");
         TableArgument table;
         table.argument = i;
         for (const UDFParameterEntry& column : columns) table.columns.push_back(column.type);
         // One row after the other, in the order the query gives them: the rows need no lock.
         table.pipeline = &context.createPipeline(0);
         table.pipeline->addTranslator(*this);
         pipeline.addDependency(*table.pipeline);
         table.rows = context.getQueryState().declareObject("tableArg", sizeof(UDFResultRows), alignof(UDFResultRows));
         algebra::IUSet read;
         for (const auto& column : argument.columnExprs) {
            column->collectInputs(read);
            context.getExpressionTranslator(*column);
         }
         context.createOperatorTranslator(*argument.op, *table.pipeline, read);
         tableArguments.push_back(std::move(table));
      } else if (columns.empty()) {
         context.getExpressionTranslator(*argument.expr);
      } else if (!dynamic_cast<const algebra::Parameter::ExplicitParameter*>(argument.expr.get())) {
         throwCannotCompile(call.getName(), "with a table argument that is no table variable");
      }
   }
}

const UDTableFunctionTranslator::TableArgument* UDTableFunctionTranslator::materialisedAt(size_t argument) const {
   for (const TableArgument& table : tableArguments)
      if (table.argument == argument) return &table;
   return nullptr;
}

void UDTableFunctionTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   for (const TableArgument& table : tableArguments)
      proxy::UDFResultRows::Cinitialize::call(raw(codegen, getQueryStateEntry(table.rows)), raw(codegen, getQueryResources()),
                                              raw(codegen, codegen.getIRBuilder().constInt64(UDFResultRow(table.columns).getSize())));
}

void UDTableFunctionTranslator::tearDownQueryState() {
   for (const TableArgument& table : tableArguments) proxy::UDFResultRows::Crelease::call(raw(getCodeGen(), getQueryStateEntry(table.rows)));
}

// A table argument's pipeline that runs again starts from no rows.
void UDTableFunctionTranslator::beginPipeline(PipelineContext& pipelineContext) {
   for (const TableArgument& table : tableArguments)
      if (&pipelineContext.getCurrentPipeline() == table.pipeline)
         proxy::UDFResultRows::Cclear::call(raw(getCodeGen(), getQueryStateEntry(table.rows)));
}

void UDTableFunctionTranslator::consume(ConsumerContext& consumerContext) {
   const algebra::UDTableFunction& call = functionOf(op);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const TableArgument& table : tableArguments) {
      if (!table.pipeline->isBeingGenerated()) continue;
      const UDFResultRow row(table.columns);
      const ir::IRValue stored = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), row.getSize(), "tableArgRow", row.getAlignment()).value;
      std::vector<SqlValue> values;
      const auto& columns = call.getArgs()[table.argument].columnExprs;
      for (size_t i = 0; i < table.columns.size(); ++i) values.push_back(evaluateStoredValue(context, consumerContext, *columns[i], table.columns[i]));
      row.emitStore(codegen, stored, values);
      proxy::UDFResultRows::Cappend::call(raw(codegen, getQueryStateEntry(table.rows)), raw(codegen, stored));
      return;
   }
   const ir::IRFunction generated = ir.currentFunction();
   const ir::BlockId done = values::BasicBlock::inFunction(codegen, "udfRowsDone", generated).getId();

   std::vector<SqlValue> arguments;
   for (size_t i = 0; i < call.getArgs().size(); ++i) {
      if (const TableArgument* table = materialisedAt(i)) {
         arguments.push_back(SqlValue{raw(codegen, getQueryStateEntry(table->rows)), {}, Type(TypeTag::Void, false)});
         continue;
      }
      const algebra::Expression& argument = *call.getArgs()[i].expr;
      if (interface.arguments[i].entries.empty()) {
         arguments.push_back(evaluateExpression(context, consumerContext, argument));
         continue;
      }
      const unsigned variable = static_cast<const algebra::Parameter::ExplicitParameter&>(argument).getId();
      arguments.push_back(SqlValue{raw(codegen, context.getTarget().getTemporaryTables().accessTable(context, variable)), {}, Type(TypeTag::Void, false)});
   }
   // A strict function yields nothing for a NULL argument: it is not called.
   const ir::IRValue skip = emitStrictNullRules(codegen, interface, convention, arguments);
   const UDFArgumentBlock block(interface, convention);
   if (call.isScalar()) {
      consumeValue(consumerContext, block, arguments, skip, done);
      return;
   }
   if (skip != ir::IRValue::None) {
      const ir::BlockId present = values::BasicBlock::inFunction(codegen, "udfArgumentsPresent", generated).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, skip}), done, present);
      codegen.setInsertBlock(present);
   }

   const QueryStateLayout& blockLayout = block.getLayout();
   const ir::IRValue argumentBlock = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), blockLayout.getSize() ? blockLayout.getSize() : 1, "udfArgs",
                                                     static_cast<uint8_t>(blockLayout.getAlignment() < 8 ? 8 : blockLayout.getAlignment())).value;
   for (size_t i = 0; i < arguments.size(); ++i) {
      const UDFArgumentBlock::Field& field = block.getArguments()[i];
      const SqlValue& argument = arguments[i];
      const bool maybeNull = argument.nullIndicator.value != ir::IRValue::None;
      if (maybeNull && !field.null && !interface.strict) emitRefuseNull(codegen, argument.nullIndicator.value);
      if (argument.data.value != ir::IRValue::None) blockLayout.emitStore(values::RawValue{&codegen, argumentBlock}, field.value, values::RawValue{&codegen, argument.data.value});
      if (field.null) blockLayout.emitStore(values::RawValue{&codegen, argumentBlock}, *field.null, values::RawValue{&codegen, maybeNull ? argument.nullIndicator.value : ir.constInt1(false)});
   }

   // The function hands its rows to the collecting consumer, which receives the collection as its thread state.
   const UDFResultRow row(interface);
   const ir::IRValue rows = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), sizeof(UDFResultRows), "udfRows", 8).value;
   ExecutionTarget& target = context.getTarget();
   const ir::IRValue queryResources = target.getQueryResources(context);
   proxy::UDFResultRows::Cinitialize::call(raw(codegen, rows), raw(codegen, queryResources), raw(codegen, ir.constInt64(row.getSize())));
   // Compiled code calls the consumer through its holder, a library function by its address.
   const void* consumer = convention == UDFArgumentBlock::Convention::Library ? UDFResultRows::getConsumerFunction() : UDFResultRows::getConsumer();
   const values::RawValue parameters[] = {{&codegen, queryResources}, {&codegen, target.getTransaction(context)}, {&codegen, ir.constPtr(nullptr)}, {&codegen, rows}, {&codegen, ir.constPtr(consumer)}, {&codegen, argumentBlock}};
   codegen.callNativeAddress(entryPoint, ir::Type(), parameters);
   std::vector<Type> types;
   for (const auto& iu : call.getIUs()) types.push_back(iu->getType());
   row.emitEachRow(codegen, rows, types, [&](std::vector<SqlValue>& values, ir::IRValue index, ir::BlockId) {
      ConsumerContext output = ConsumerContext::derive(consumerContext, true);
      for (size_t i = 0; i < values.size(); ++i) output.setIUValue(*call.getIUs()[i], values[i]);
      if (const algebra::IU* number = call.getRowNumber())
         output.setIUValue(*number, SqlValue{raw(codegen, ir.add(index, ir.constInt64(1), "rowNumber")), {}, Type(TypeTag::BigInt, false)});
      output.leaveOperator();
   });
   proxy::UDFResultRows::Crelease::call(raw(codegen, rows));
   codegen.br(done);
   codegen.setInsertBlock(done);
}

// One row per input tuple, the function's value its column; a skipped call's value is NULL.
void UDTableFunctionTranslator::consumeValue(ConsumerContext& consumerContext, const UDFArgumentBlock& block, const std::vector<SqlValue>& arguments,
                                             ir::IRValue skip, ir::BlockId done) {
   const algebra::UDTableFunction& call = functionOf(op);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ExecutionTarget& target = context.getTarget();
   const algebra::IU& column = *call.getIUs()[0];
   const auto called = [&] {
      SqlValue value = emitCompiledFunctionCall(codegen, interface, block, {entryPoint, ir::IRFunction::None}, target.getQueryResources(context),
                                                target.getTransaction(context), arguments);
      value.type = column.getType();
      return value;
   };
   SqlValue value;
   if (skip == ir::IRValue::None) {
      value = called();
      codegen.br(done);
   } else {
      const ir::BlockId skipped = codegen.getCurrentBlock();
      const ir::BlockId calling = values::BasicBlock::inFunction(codegen, "udfCall", ir.currentFunction()).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, skip}), done, calling);
      codegen.setInsertBlock(calling);
      const SqlValue result = called();
      const ir::BlockId calledBlock = codegen.getCurrentBlock();
      codegen.br(done);
      codegen.setInsertBlock(done);
      const SqlValue::Incoming incoming[] = {{skipped, SqlValue{{}, {&codegen, ir.constInt1(true)}, column.getType()}}, {calledBlock, result}};
      value = SqlValue::merge(codegen, incoming, raw(codegen, skip), "udfValue");
      value.type = column.getType();
   }
   if (skip == ir::IRValue::None) codegen.setInsertBlock(done);
   ConsumerContext output = ConsumerContext::derive(consumerContext, false);
   output.setIUValue(column, value);
   if (const algebra::IU* number = call.getRowNumber())
      output.setIUValue(*number, SqlValue{raw(codegen, ir.constInt64(1)), {}, Type(TypeTag::BigInt, false)});
   output.leaveOperator();
}

}
