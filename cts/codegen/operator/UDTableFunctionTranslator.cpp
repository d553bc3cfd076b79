// The code of a call of a table-generating user-defined function: the argument block filled as for a
// scalar call, the function's rows collected in the query's memory while it runs, then each row handed on.
#include "cts/codegen/operator/UDTableFunctionTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/UDTableFunction.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/NullGuard.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/UDFArgumentBlock.hpp"
#include "cts/codegen/UDFResultRowsProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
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
   if (call.isScalar()) throwCannotCompile(call.getName(), "in FROM");
   for (const auto& argument : call.getArgs())
      if (argument.op || !argument.expr) throwCannotCompile(call.getName(), "with table arguments");
   if (!call.getSchema())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A call of function {0} has no catalog.", call.getName()));
   auto function = call.getSchema()->getLocked<norda::Function>(Transaction::requireCurrentTransaction(), call.getFunctionId());
   interface = function->interface;
   convention = UDFArgumentBlock::conventionOf(function->language);
   entryPoint = function->getCallEntry();
   if (!entryPoint) throwCannotCompile(call.getName(), "without compiled code");
   const size_t produced = interface.resultType.entries.size() + (call.getRowNumber() ? 1 : 0);
   if (interface.arguments.size() != call.getArgs().size() || produced != call.getIUs().size())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A call of function {0} does not fit its interface.", call.getName()));

   algebra::IUSet needed = requiredIUs;
   for (const auto& argument : call.getArgs()) argument.expr->collectInputs(needed);
   for (const auto& iu : call.getIUs()) needed.erase(iu.get());
   context.createOperatorTranslator(*call.getInput(), pipeline, needed);
   // A table argument is a table variable of the calling script, whose rows are passed, not evaluated.
   for (size_t i = 0; i < call.getArgs().size(); ++i) {
      const algebra::Expression& argument = *call.getArgs()[i].expr;
      if (interface.arguments[i].entries.empty())
         context.getExpressionTranslator(argument);
      else if (!dynamic_cast<const algebra::Parameter::ExplicitParameter*>(&argument))
         throwCannotCompile(call.getName(), "with a table argument that is no table variable");
   }
}

void UDTableFunctionTranslator::consume(ConsumerContext& consumerContext) {
   const algebra::UDTableFunction& call = functionOf(op);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::IRFunction generated = ir.currentFunction();
   const ir::BlockId done = values::BasicBlock::inFunction(codegen, "udfRowsDone", generated).getId();

   std::vector<SqlValue> arguments;
   for (size_t i = 0; i < call.getArgs().size(); ++i) {
      const algebra::Expression& argument = *call.getArgs()[i].expr;
      if (interface.arguments[i].entries.empty()) {
         arguments.push_back(evaluateExpression(context, consumerContext, argument));
         continue;
      }
      const unsigned variable = static_cast<const algebra::Parameter::ExplicitParameter&>(argument).getId();
      arguments.push_back(SqlValue{raw(codegen, context.getTarget().getTableRows(context, variable)), {}, Type(TypeTag::Void, false)});
   }
   // A strict function yields nothing for a NULL argument: it is not called.
   if (interface.strict) {
      ir::IRValue anyNull = ir::IRValue::None;
      for (const SqlValue& argument : arguments)
         if (argument.nullIndicator.value != ir::IRValue::None)
            anyNull = anyNull == ir::IRValue::None ? argument.nullIndicator.value : ir.bitOr(anyNull, argument.nullIndicator.value);
      if (anyNull != ir::IRValue::None) {
         const ir::BlockId present = values::BasicBlock::inFunction(codegen, "udfArgumentsPresent", generated).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, anyNull}), done, present);
         codegen.setInsertBlock(present);
      }
   }

   const UDFArgumentBlock block(interface, convention);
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

}
