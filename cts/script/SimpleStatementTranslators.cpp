// The translators of the script statements that emit straight-line code: return, rollback, expression
// statements and assignments, string appends, declarations without a value, throw, sprintf, debug_sleep
// and debug_print.
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/BasicBlock.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/QueryRuntimeProxy.hpp"
#include "cts/codegen/ScriptRuntimeProxy.hpp"
#include "cts/codegen/UDFResultRowsProxy.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/script/ScriptExecutionTarget.hpp"
#include "cts/script/StatementTranslator.hpp"
#include "cts/script/TranslationContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/ScriptFormatting.hpp"

#include <vector>

namespace norda::codegen::script {

using norda::script::SprintfDirective;
using norda::script::SprintfPattern;
using norda::script::Statement;

void StatementTranslator::Return::translate(ConsumerContext& context) const {
   TranslationContext& translationContext = getTranslationContext();
   if (const algebra::Expression* value = static_cast<const Statement::Return&>(getStatement()).getValue()) {
      const SqlValue result = translationContext.evaluate(context, *value);
      translationContext.trace(1, "return", std::nullopt, &result);
      translationContext.storeResult(result);
   } else {
      translationContext.trace(1, "return");
   }
   translationContext.emitReturn();
}

void StatementTranslator::Rollback::translate(ConsumerContext& context) const {
   CodeGen& codegen = context.getCodeGen();
   getTranslationContext().trace(1, "roll back");
   proxy::ScriptRuntime::CrollBack::call(codegen);
   codegen.unreachable();
}

void StatementTranslator::EvaluateExpression::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::EvaluateExpression&>(getStatement());
   if (!statement.getTarget() && statement.getBehavior() == 0) return;
   TranslationContext& translationContext = getTranslationContext();
   SqlValue value = translationContext.evaluate(context, statement.getExpression());
   if (!statement.getTarget()) return;
   translationContext.trace(2, "assignVar", *statement.getTarget(), &value);
   translationContext.assignVariable(*statement.getTarget(), value);
}

void StatementTranslator::AppendString::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::AppendString&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   translationContext.trace(2, "appendString", statement.getTarget());
   // The variable followed by the appended strings, concatenated as || does: NULL when any of them is.
   std::vector<TypeLogic::Value> operands{translationContext.accessVariable(statement.getTarget()).toLogic()};
   for (const auto& appended : statement.getPieces()) operands.push_back(translationContext.evaluate(context, *appended).toLogic());
   const TypeLogic::NaryFunctionLogic* concat = TypeLogic::findNaryFunction(functionnumbers::Concat);
   if (!concat) RuntimeException::throwAssertionFailed("the string type has no concatenation");
   SqlValue result = SqlValue::fromLogic(codegen, concat->emitNary(codegen, operands));
   result.type = result.type.withNullable(result.nullIndicator.value != ir::IRValue::None);
   translationContext.assignVariable(statement.getTarget(), result);
}

void StatementTranslator::InitializeVariable::translate(ConsumerContext& context) const {
   const uint32_t index = static_cast<const Statement::InitializeVariable&>(getStatement()).getVariable();
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   ScriptExecutionTarget& target = translationContext.getTarget();
   // A table declaration empties the table: a declaration inside a loop starts each round without rows.
   if (target.isTable(index)) {
      proxy::UDFResultRows::Cclear::call(values::RawValue{&codegen, target.getTableRows(translationContext.getCompilation(), index)});
      return;
   }
   const ScriptExecutionTarget::Slot& slot = target.getVariable(index);
   SqlValue value{SqlValue::makeUndefined(codegen, slot.type), {}, slot.type};
   if (slot.null) value.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(true)};
   translationContext.trace(2, "initializeVariable", index, &value);
   translationContext.assignVariable(index, value);
}

void StatementTranslator::Throw::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::Throw&>(getStatement());
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue message = getTranslationContext().evaluate(context, statement.getMessage());
   // A NULL message (the NULL constant has no data at all) raises the state with a fixed text.
   values::RawValue text = values::RuntimeStringValue::constant(codegen, "No error message provided");
   if (message.data.value != ir::IRValue::None) {
      const values::RawValue data{&codegen, message.data.value};
      text = message.nullIndicator.value == ir::IRValue::None ? data : values::UInt1(&codegen, message.nullIndicator.value).select(text, data);
   }
   const values::RawValue absent = values::RuntimeStringValue::marker(codegen);
   proxy::QueryRuntime::CthrowException::call(values::RawValue{&codegen, ir.constInt32(static_cast<int32_t>(statement.getSqlState()))}, text,
                                              absent, absent);
   codegen.unreachable();
}

void StatementTranslator::Sprintf::translate(ConsumerContext& context) const {
   using Format = proxy::ScriptFormatting;
   const auto& statement = static_cast<const Statement::Sprintf&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values;
   for (const auto& argument : statement.getArguments()) values.push_back(translationContext.evaluate(context, *argument));
   translationContext.trace(2, "sprintf");
   const Type text(TypeTag::Varchar, false);
   values::RawValue built{&codegen, ir.constructD128(ir.constInt64(0), ir.constInt64(0))};
   const values::RawValue noNull{&codegen, ir.constInt1(false)};
   const SprintfPattern& pattern = statement.getPattern();
   for (const SprintfDirective& directive : pattern.directives) {
      const values::RawValue allocator = codegen.emitStringAllocator();
      const values::RawValue size{&codegen, ir.constInt32(packSprintfSize(directive.width, directive.precision))};
      const values::RawValue flags{&codegen, ir.constInt32(static_cast<int32_t>(directive.flags))};
      if (directive.flags & SprintfLiteral) {
         SqlValue literal = emitConstant(codegen, norda::SqlValue::fromStringCopy(pattern.literals[directive.index], text));
         built = Format::CappendText::call(allocator, built, literal.data, size, flags, noNull);
         continue;
      }
      const SqlValue& value = values[directive.index];
      const values::RawValue isNull = value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator : noNull;
      switch (value.type.getTag()) {
         case TypeTag::SmallInt:
         case TypeTag::Integer:
         case TypeTag::BigInt: {
            // The integer in the low word of the value.
            const ir::IRValue wide = value.type.getTag() == TypeTag::BigInt ? value.data.value : ir.sext(value.data.value, ir::Type::Int64);
            const values::RawValue word{&codegen, ir.constructD128(wide, ir.constInt64(0))};
            built = Format::CappendInteger::call(allocator, built, word, size, flags, isNull);
            break;
         }
         case TypeTag::Double: {
            const values::RawValue word{&codegen, ir.constructD128(ir.fpBitcast(value.data.value, ir::Type::Int64), ir.constInt64(0))};
            built = Format::CappendDouble::call(allocator, built, word, size, flags, isNull);
            break;
         }
         default: built = Format::CappendText::call(allocator, built, value.data, size, flags, isNull); break;
      }
   }
   if (statement.getTargetMaxLength())
      built = Format::Ccut::call(codegen.emitStringAllocator(), built,
         values::RawValue{&codegen, ir.constInt32(static_cast<int32_t>(statement.getTargetMaxLength()))});
   const Type targetType = translationContext.getTarget().getVariable(statement.getTarget()).type;
   translationContext.assignVariable(statement.getTarget(), SqlValue{built, {}, targetType.withNullable(false)});
}

void StatementTranslator::DebugSleep::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::DebugSleep&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue duration = translationContext.evaluate(context, statement.getDuration());
   ir::IRValue milliseconds = duration.data.value != ir::IRValue::None ? ir.sext(duration.data.value, ir::Type::Int64) : ir.constInt64(0);
   proxy::ScriptRuntime::Csleep::call(values::RawValue{&codegen, translationContext.getTarget().getQueryResources(translationContext.getCompilation())},
                                      values::RawValue{&codegen, milliseconds});
}

void StatementTranslator::DebugPrint::translate(ConsumerContext& context) const {
   using Stream = proxy::DebugStringStream;
   const auto& statement = static_cast<const Statement::DebugPrint&>(getStatement());
   CodeGen& codegen = context.getCodeGen();
   std::vector<SqlValue> printed;
   for (const auto& value : statement.getValues()) printed.push_back(getTranslationContext().evaluate(context, *value));
   // Nothing between the stream's creation and its release raises.
   values::RawValue stream = Stream::Ccreate::call(codegen);
   for (size_t i = 0; i < printed.size(); ++i) {
      if (i) Stream::CprintSpace::call(stream);
      emitDebugPrintValue(codegen, stream, printed[i]);
   }
   Stream::CprintNewline::call(stream);
   Stream::Cprint::call(stream);
   Stream::Cdestroy::call(stream);
}

}
