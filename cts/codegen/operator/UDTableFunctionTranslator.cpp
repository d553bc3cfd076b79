// The code of a call of a table-generating user-defined function: the argument block filled as for a
// scalar call, the caller's frame, the generated consumer that runs the rest of the pipeline on each row
// the function hands it, and the call; a query passed to a table parameter copied into a temporary table
// of the query state before the first call.
#include "cts/codegen/operator/UDTableFunctionTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/operator/UDTableFunction.hpp"
#include "cts/codegen/layout/CompiledFunctionCall.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/layout/UDFArgumentBlock.hpp"
#include "cts/codegen/layout/UDFResultRow.hpp"
#include "cts/codegen/operator/StoredValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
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
         std::vector<Type> types;
         for (const UDFParameterEntry& column : columns) types.push_back(column.type);
         TableArgument table{i, nullptr, 0, TempTableMaterializer(std::move(types), TempTableMaterializer::argumentInlineRows)};
         // One row after the other, in the order the query gives them: the rows need no lock.
         table.pipeline = &context.createPipeline(0);
         table.pipeline->addTranslator(*this);
         pipeline.addDependency(*table.pipeline);
         table.rows = context.getQueryState().declareObject("tableArg", table.materializer.getRecordSize(), table.materializer.getRecordAlignment());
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
   for (const TableArgument& table : tableArguments) table.materializer.initialize(codegen, getQueryStateEntry(table.rows));
}

void UDTableFunctionTranslator::tearDownQueryState() {
   for (const TableArgument& table : tableArguments) table.materializer.tearDown(getCodeGen(), getQueryStateEntry(table.rows), getQueryResources());
}

// A table argument's pipeline that runs again starts from no rows.
void UDTableFunctionTranslator::beginPipeline(PipelineContext& pipelineContext) {
   for (const TableArgument& table : tableArguments)
      if (&pipelineContext.getCurrentPipeline() == table.pipeline)
         table.materializer.clear(getCodeGen(), getQueryStateEntry(table.rows));
}

void UDTableFunctionTranslator::consume(ConsumerContext& consumerContext) {
   const algebra::UDTableFunction& call = functionOf(op);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const TableArgument& table : tableArguments) {
      if (!table.pipeline->isBeingGenerated()) continue;
      const std::vector<Type>& types = table.materializer.getColumnTypes();
      std::vector<SqlValue> values;
      const auto& columns = call.getArgs()[table.argument].columnExprs;
      for (size_t i = 0; i < types.size(); ++i) values.push_back(evaluateStoredValue(context, consumerContext, *columns[i], types[i]));
      table.materializer.append(codegen, getQueryStateEntry(table.rows), context.getTarget().getQueryResources(context), values);
      return;
   }
   const ir::IRFunction generated = ir.currentFunction();
   const ir::BlockId done = values::BasicBlock::inFunction(codegen, "udfCallDone", generated).getId();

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

   // The function hands each row to the consumer, with the query state and the caller's frame it was given.
   const Frame frame = frameOf(consumerContext);
   const ir::IRValue frameRecord = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), frame.layout.getSize(), "udtfFrame",
                                                              static_cast<uint8_t>(frame.layout.getAlignment() < 8 ? 8 : frame.layout.getAlignment())).value;
   const values::RawValue framePointer{&codegen, frameRecord};
   const ir::IRValue threadState = pipeline.getActiveContext().getThreadState();
   frame.layout.emitStore(framePointer, frame.threadState, raw(codegen, threadState != ir::IRValue::None ? threadState : ir.constPtr(nullptr)));
   frame.layout.emitStore(framePointer, frame.stopped, raw(codegen, ir.constInt1(false)));
   frame.layout.emitStore(framePointer, frame.rowCount, raw(codegen, ir.constInt64(0)));
   for (const Frame::Column& column : frame.columns) {
      const SqlValue& value = *consumerContext.findIUValue(*column.iu);
      if (column.value) frame.layout.emitStore(framePointer, *column.value, value.data);
      if (column.null) frame.layout.emitStore(framePointer, *column.null, value.nullIndicator);
   }
   if (consumersDefined == consumers.size()) declareConsumer();
   const FunctionDeclaration& consumer = consumers[consumersDefined++];
   defineConsumer(consumer, frame, consumerContext);

   // Both kinds of function call the consumer through its holder: its entry with the arguments, then the holder.
   ExecutionTarget& target = context.getTarget();
   const values::RawValue parameters[] = {{&codegen, target.getQueryResources(context)}, {&codegen, target.getTransaction(context)},
                                          {&codegen, getQueryStatePointer()}, framePointer, consumer.getAddress(codegen), {&codegen, argumentBlock}};
   codegen.callNativeAddress(entryPoint, ir::Type(), parameters);
   // A consumer that wanted no more rows ends the caller's worker as the operators above would have.
   if (consumerContext.getExitBlock() != ir::BlockId{}) {
      const values::UInt1 stopped(values::RawValue{&codegen, frame.layout.emitLoad(framePointer, frame.stopped).value});
      codegen.condBr(stopped, consumerContext.getExitBlock(), done);
   } else {
      codegen.br(done);
   }
   codegen.setInsertBlock(done);
}

UDTableFunctionTranslator::Frame UDTableFunctionTranslator::frameOf(const ConsumerContext& consumerContext) const {
   const algebra::UDTableFunction& call = functionOf(op);
   Frame frame;
   frame.threadState = frame.layout.declareMember("threadState", ir::Type::Ptr);
   frame.stopped = frame.layout.declareMember("stopped", ir::Type::Int1);
   frame.rowCount = frame.layout.declareMember("rowCount", ir::Type::Int64);
   algebra::IUSet produced;
   for (const auto& iu : call.getIUs()) produced.insert(iu.get());
   if (const algebra::IU* number = call.getRowNumber()) produced.insert(number);
   for (const algebra::IU* iu : requiredIUs) {
      if (produced.contains(iu)) continue;
      const SqlValue* value = consumerContext.findIUValue(*iu);
      if (!value) continue;
      Frame::Column column{iu, std::nullopt, std::nullopt, value->type};
      if (value->data.value != ir::IRValue::None) column.value = frame.layout.declareMember("column", SqlValue::getIRKind(value->type));
      if (value->nullIndicator.value != ir::IRValue::None) column.null = frame.layout.declareMember("columnNull", ir::Type::Int1);
      frame.columns.push_back(column);
   }
   return frame;
}

void UDTableFunctionTranslator::declareFunctions() {
   if (!functionOf(op).isScalar()) declareConsumer();
}

void UDTableFunctionTranslator::declareConsumer() {
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState"}, {pointer, "threadState"}, {pointer, "args"}};
   consumers.emplace_back(*getCodeGen().getContainer(), "udtfConsumer", values::UInt1::irType(), parameters);
}

void UDTableFunctionTranslator::defineConsumer(const FunctionDeclaration& consumer, const Frame& frame, ConsumerContext& caller) {
   const algebra::UDTableFunction& call = functionOf(op);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   PipelineContext& pipelineContext = pipeline.getActiveContext();
   const ir::IRValue callerThreadState = pipelineContext.getThreadState();
   values::RawValue queryState, framePointer, rowPointer;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {&framePointer}, {&rowPointer}};
   FunctionHelper function(codegen, consumer, bindings);
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      // Operators above that want no more rows leave through the exit: the caller learns it from the frame.
      const ir::BlockId exit = values::BasicBlock(codegen, "udtfConsumerStop").getId();
      codegen.emitInBlock(exit, [&] {
         frame.layout.emitStore(framePointer, frame.stopped, raw(codegen, ir.constInt1(true)));
         codegen.ret(values::UInt1::constant(codegen, false));
      });
      pipelineContext.setThreadState(callerThreadState != ir::IRValue::None ? frame.layout.emitLoad(framePointer, frame.threadState).value : ir::IRValue::None);
      {
         ConsumerContext rowContext(codegen, exit, *caller.getChain(), caller.getPosition());
         for (const Frame::Column& column : frame.columns) {
            SqlValue value{{}, {}, column.type};
            if (column.value) value.data = {&codegen, frame.layout.emitLoad(framePointer, *column.value).value};
            if (column.null) value.nullIndicator = {&codegen, frame.layout.emitLoad(framePointer, *column.null).value};
            rowContext.setIUValue(*column.iu, value);
         }
         const UDFResultRow row(interface);
         for (size_t i = 0; i < row.getColumns().size(); ++i) {
            const UDFResultRow::Field& field = row.getColumns()[i];
            SqlValue value{{&codegen, row.getLayout().emitLoad(rowPointer, field.value).value}, {}, call.getIUs()[i]->getType()};
            if (field.null) value.nullIndicator = {&codegen, row.getLayout().emitLoad(rowPointer, *field.null).value};
            rowContext.setIUValue(*call.getIUs()[i], value);
         }
         if (const algebra::IU* number = call.getRowNumber()) {
            const ir::IRValue count = ir.add(frame.layout.emitLoad(framePointer, frame.rowCount).value, ir.constInt64(1), "rowNumber");
            frame.layout.emitStore(framePointer, frame.rowCount, raw(codegen, count));
            rowContext.setIUValue(*number, SqlValue{raw(codegen, count), {}, Type(TypeTag::BigInt, false)});
         }
         rowContext.leaveOperator();
      }
      pipelineContext.setThreadState(callerThreadState);
   }
   if (!codegen.isBlockTerminated()) codegen.ret(values::UInt1::constant(codegen, true));
   function.finish();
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
