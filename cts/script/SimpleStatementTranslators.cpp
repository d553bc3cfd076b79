// The translators of the script statements that emit straight-line code: return, rollback, expression
// statements and assignments, string appends, declarations without a value, throw, sprintf, debug_sleep
// and debug_print.
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/proxy/ScriptRuntimeProxy.hpp"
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
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/script/ScriptString.hpp"
#include "rts/runtime/script/SprintfFlags.hpp"

#include <vector>

namespace norda::codegen::script {

using norda::script::SprintfDirective;
using norda::script::SprintfPattern;
using norda::script::Statement;

// Emits, at compile time, the code of statements that mostly run straight through. Each translate
// evaluates its expressions through the TranslationContext and then assigns a variable, stores the
// result or calls a runtime function, and the emitted code runs in the order of these calls.
// Return therefore has to store its value before emitReturn leaves the function. Rollback and
// Throw end their block with unreachable, so nothing may be emitted into that block after them.
// Sprintf is the one translator here that opens blocks of its own, and it joins them again before
// it goes on.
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
   // The runtime call is taken not to come back, so the block needs a terminator but has no
   // successor.
   codegen.unreachable();
}

// Serves both plain expression statements and assignments; only the latter have a target.
void StatementTranslator::EvaluateExpression::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::EvaluateExpression&>(getStatement());
   // With no target and behavior 0 the statement emits no code at all, not even the evaluation.
   if (!statement.getTarget() && statement.getBehavior() == 0) return;
   TranslationContext& translationContext = getTranslationContext();
   SqlValue value = translationContext.evaluate(context, statement.getExpression());
   // For any other behavior the expression is still evaluated, and only its value is dropped.
   if (!statement.getTarget()) return;
   translationContext.trace(2, "assignVar", *statement.getTarget(), &value);
   translationContext.assignVariable(*statement.getTarget(), value);
}

// Appending is an assignment of one concatenation: the old value and all pieces go into a single
// n-ary call, whose result replaces the variable.
void StatementTranslator::AppendString::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::AppendString&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   translationContext.trace(2, "appendString", statement.getTarget());
   // The variable followed by the appended strings, concatenated as || does: NULL when any of them is.
   std::vector<TypeLogic::Value> operands{translationContext.accessVariable(statement.getTarget()).toLogic()};
   // Every piece is evaluated before the assignment, so a piece that reads the target sees its old
   // value: with s = 'ab' and the pieces s and 'c', the result is 'ababc'.
   for (const auto& appended : statement.getPieces()) operands.push_back(translationContext.evaluate(context, *appended).toLogic());
   const TypeLogic::NaryFunctionLogic* concat = TypeLogic::findNaryFunction(functionnumbers::Concat);
   if (!concat) RuntimeException::throwAssertionFailed("the string type has no concatenation");
   SqlValue result = SqlValue::fromLogic(codegen, concat->emitNary(codegen, operands));
   // The nullability follows from what emitNary produced: a result without a null indicator is
   // typed as not nullable, so type and indicator agree when the value is assigned.
   result.type = result.type.withNullable(result.nullIndicator.value != ir::IRValue::None);
   translationContext.assignVariable(statement.getTarget(), result);
}

// Gives a variable declared without a value its starting state. Tables are handled first and
// return early, since only scalar variables go through assignVariable.
void StatementTranslator::InitializeVariable::translate(ConsumerContext& context) const {
   const uint32_t index = static_cast<const Statement::InitializeVariable&>(getStatement()).getVariable();
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   ScriptExecutionTarget& target = translationContext.getTarget();
   // A table declaration empties the table: a declaration inside a loop starts each round without rows.
   if (target.isTable(index)) {
      target.getTemporaryTables().getTable(index).getMaterializer().clear(codegen, target.getTemporaryTables().accessTable(translationContext.getCompilation(), index));
      return;
   }
   const ScriptExecutionTarget::Slot& slot = target.getVariable(index);
   // The data stay undefined on purpose of the null flag set next: a reader has to test the flag
   // before it uses them. A slot without a null member gets no flag, and its data are undefined
   // until something is assigned.
   SqlValue value{SqlValue::makeUndefined(codegen, slot.type), {}, slot.type};
   // A nullable variable starts out as NULL.
   if (slot.null) value.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(true)};
   translationContext.trace(2, "initializeVariable", index, &value);
   translationContext.assignVariable(index, value);
}

// Raises the statement's SQL state with the evaluated message; control does not continue after the
// call.
void StatementTranslator::Throw::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::Throw&>(getStatement());
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue message = getTranslationContext().evaluate(context, statement.getMessage());
   // A NULL message (the NULL constant has no data at all) raises the state with a fixed text.
   values::RawValue text = values::RuntimeStringValue::constant(codegen, "No error message provided");
   // Three cases: without data the fixed text stays; with data but no null indicator the message
   // is used as it is; with both, a select in the generated code takes the fixed text when the
   // flag is set and the message otherwise.
   if (message.data.value != ir::IRValue::None) {
      const values::RawValue data{&codegen, message.data.value};
      text = message.nullIndicator.value == ir::IRValue::None ? data : values::UInt1(&codegen, message.nullIndicator.value).select(text, data);
   }
   // The marker fills the two remaining string arguments of the call, for which the statement has
   // no values.
   const values::RawValue absent = values::RuntimeStringValue::marker(codegen);
   proxy::QueryRuntime::CthrowException::call(values::RawValue{&codegen, ir.constInt32(static_cast<int32_t>(statement.getSqlState()))}, text,
                                              absent, absent);
   codegen.unreachable();
}

namespace {

// The characters of UTF-8 text, which literal pieces pass with their bytes.
uint32_t characterCount(std::string_view text) {
   uint32_t count = 0;
   // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them and they
   // are not counted. For "aé", the bytes 61 C3 A9, the count is 2. The text is not checked for
   // being valid UTF-8.
   for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
   return count;
}

}

// Walks the parsed pattern at compile time and emits one runtime call per literal or value, or two
// alternative calls where a value may be NULL. Each call gets the text so far and the current
// position and answers with the next position. The finished buffer is then assigned to the target
// variable.
void StatementTranslator::Sprintf::translate(ConsumerContext& context) const {
   using F = proxy::RuntimeFunctions;
   using V = values::RawValue;
   const auto& statement = static_cast<const Statement::Sprintf&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values;
   // Each argument is evaluated once and before any formatting, so a pattern such as "%1$d %1$d"
   // does not repeat its effects. Arguments the pattern does not mention are evaluated too.
   for (const auto& argument : statement.getArguments()) values.push_back(translationContext.evaluate(context, *argument));
   translationContext.trace(2, "sprintf");
   const V resources{&codegen, translationContext.getTarget().getQueryResources(translationContext.getCompilation())};
   const auto word = [&](uint32_t number) { return V{&codegen, ir.constInt32(static_cast<int32_t>(number))}; };

   // The text grows in a script string of its own, empty at first; the position after each piece in a slot, since
   // a NULL value takes another call than its value would.
   const ir::Type int32(ir::Type::Int32);
   const V out{&codegen, codegen.createArrayAlloca(ir::Type(ir::Type::Int8), sizeof(ScriptString), "sprintfText", 8).value};
   // No constructor runs for the stack memory, so zeroing it is what makes the string empty. This
   // and the store of position 0 are emitted as part of the statement, so a sprintf inside a loop
   // starts afresh each round.
   codegen.memset(out, values::UInt8::constant(codegen, 0), values::UInt64::constant(codegen, sizeof(ScriptString)), 8);
   const ir::IRValue position = codegen.createAlloca(int32, "sprintfPosition").value;
   ir.store(int32, position, ir.constInt32(0), {});
   // Emits a new load at each use. Holding on to one loaded value would hand a later call the
   // position from before the previous piece.
   const auto current = [&] { return V{&codegen, ir.load(int32, position, {})}; };
   const auto advance = [&](V next) { ir.store(int32, position, next.value, {}); };
   // The target's maximum length goes to each formatting call along with the position.
   const V limit = word(statement.getTargetMaxLength());

   const Type text(TypeTag::Varchar, false);
   const SprintfPattern& pattern = statement.getPattern();
   for (const SprintfDirective& directive : pattern.directives) {
      if (directive.flags & SprintfLiteral) {
         // For a literal the index selects from the pattern's literals; for other directives,
         // below, it selects from the evaluated arguments.
         const std::string& literal = pattern.literals[directive.index];
         const SqlValue constant = emitConstant(codegen, norda::SqlValue::fromStringCopy(literal, text));
         advance(F::CsprintfText::call(resources, constant.data, word(characterCount(literal)), out, current(), limit));
         continue;
      }
      const V width = word(directive.width), precision = word(directive.precision), flags = word(directive.flags);
      const SqlValue& value = values[directive.index];
      // A lambda, because it emits its call at the current insert point: it must be invoked only
      // after the block that is to hold the call has been selected.
      const auto formatValue = [&] {
         const V data = value.data;
         switch (value.type.getTag()) {
            case TypeTag::SmallInt:
               // CsprintfInteger is also used for Integer and takes 32 bits; sign extension keeps
               // a negative SmallInt such as -5 at -5.
               return F::CsprintfInteger::call(resources, V{&codegen, ir.sext(data.value, ir::Type::Int32)}, out, current(), limit, width,
                                               precision, flags);
            case TypeTag::Integer: return F::CsprintfInteger::call(resources, data, out, current(), limit, width, precision, flags);
            case TypeTag::BigInt:
               // BigInt shares the numeric call, with 0 for both modifiers where a Numeric passes
               // those of its type.
               return F::CsprintfNumeric::call(resources, data, word(0), word(0), out, current(), limit, width, precision, flags);
            case TypeTag::Numeric:
               return F::CsprintfNumeric::call(resources, data, word(value.type.getFirstModifier()), word(value.type.getSecondModifier()), out,
                                               current(), limit, width, precision, flags);
            case TypeTag::Double: return F::CsprintfDouble::call(resources, data, out, current(), limit, width, precision, flags);
            // A blank-padded character value shows without its padding, as its text does; other strings as they are.
            case TypeTag::Char: return F::CsprintfVarChar::call(resources, data, out, current(), limit, width, precision, flags);
            case TypeTag::Bytea: return F::CsprintfBytea::call(resources, data, out, current(), limit, width, precision, flags);
            case TypeTag::Date: return F::CsprintfDate::call(resources, data, out, current(), limit, width, precision, flags);
            case TypeTag::Time: return F::CsprintfTime::call(resources, data, out, current(), limit, width, precision, flags);
            case TypeTag::Timestamp: return F::CsprintfTimestamp::call(resources, data, out, current(), limit, width, precision, flags);
            case TypeTag::Interval: return F::CsprintfInterval::call(resources, data, out, current(), limit, width, precision, flags);
            case TypeTag::Bool: return F::CsprintfBool::call(resources, data, out, current(), limit, width, precision, flags);
            // Takes the remaining types, among them the strings that are not blank-padded. The
            // proxy names run crosswise to the type tags: Char uses CsprintfVarChar, and Varchar
            // ends up at CsprintfChar.
            default: return F::CsprintfChar::call(resources, data, out, current(), limit, width, precision, flags);
         }
      };
      // A value without an indicator cannot be NULL and gets a constant false, which the next test
      // recognizes, so that no branch is emitted for it.
      const values::UInt1 isNull(value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator : V{&codegen, ir.constInt1(false)});
      if (isNull.isConstantFalse()) {
         advance(formatValue());
         continue;
      }
      // Both arms store their position into the same stack slot, so the joined block needs no phi
      // to continue from whichever arm ran.
      const values::BasicBlock whenNull(codegen, "sprintfNull"), whenValue(codegen, "sprintfValue"), joined(codegen, "sprintfNext");
      codegen.condBr(isNull, whenNull.getId(), whenValue.getId());
      codegen.setInsertBlock(whenNull.getId());
      advance(F::CsprintfNull::call(resources, out, current(), limit, width, precision, flags));
      codegen.br(joined.getId());
      codegen.setInsertBlock(whenValue.getId());
      advance(formatValue());
      codegen.br(joined.getId());
      // The next directive, or the code after the loop, must go on in the joined block; the two
      // arms already end in a branch.
      codegen.setInsertBlock(joined.getId());
   }
   // The string's buffer, in the query's memory like every string the script builds, becomes the variable's value.
   const ir::Type layout = proxy::ScriptString::getType();
   const auto member = [&](const proxy::NamedField& named, ir::Type::Kind kind) {
      // The first index steps through the pointer itself and the second picks the field, whose
      // number comes from the proxy's description of the struct.
      const ir::IRValue address = ir.gep(layout, out.value, std::vector<ir::IRValue>{ir.constInt32(0), ir.constInt32(static_cast<int32_t>(named.index))});
      return V{&codegen, ir.load(ir::Type(kind), address, {})};
   };
   const V empty{&codegen, ir.constructD128(ir.constInt64(0), ir.constInt64(0))};
   // Data pointer and length are loaded only here, after the last piece, because the calls before
   // may change both as the text grows.
   const V built = proxy::StringRuntime::Csubstr::call(empty, member(proxy::ScriptString::data, ir::Type::Ptr),
                                                      member(proxy::ScriptString::length, ir::Type::Int32));
   const Type targetType = translationContext.getTarget().getVariable(statement.getTarget()).type;
   // The result has no null indicator and a non-nullable type even for a nullable target: NULL
   // arguments were formatted into the text and do not make the whole string NULL.
   translationContext.assignVariable(statement.getTarget(), SqlValue{built, {}, targetType.withNullable(false)});
}

void StatementTranslator::DebugSleep::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const Statement::DebugSleep&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue duration = translationContext.evaluate(context, statement.getDuration());
   // A duration without data, as the NULL constant has, becomes 0 milliseconds; other values are
   // widened with their sign to the 64 bits passed to the call.
   ir::IRValue milliseconds = duration.data.value != ir::IRValue::None ? ir.sext(duration.data.value, ir::Type::Int64) : ir.constInt64(0);
   proxy::ScriptRuntime::Csleep::call(values::RawValue{&codegen, translationContext.getTarget().getQueryResources(translationContext.getCompilation())},
                                      values::RawValue{&codegen, milliseconds});
}

void StatementTranslator::DebugPrint::translate(ConsumerContext& context) const {
   using Stream = proxy::DebugStringStream;
   const auto& statement = static_cast<const Statement::DebugPrint&>(getStatement());
   CodeGen& codegen = context.getCodeGen();
   std::vector<SqlValue> printed;
   // All values are evaluated before the stream exists, since evaluating an expression may raise
   // and would then skip the release of the stream.
   for (const auto& value : statement.getValues()) printed.push_back(getTranslationContext().evaluate(context, *value));
   // Nothing between the stream's creation and its release raises.
   values::RawValue stream = Stream::Ccreate::call(codegen);
   for (size_t i = 0; i < printed.size(); ++i) {
      // The space goes before each value but the first, so three values get two spaces and none
      // trails.
      if (i) Stream::CprintSpaceSs::call(stream);
      emitDebugPrintValue(codegen, stream, printed[i]);
   }
   // The order matters: the newline completes the text, the text is printed, and only then is the
   // stream destroyed. Without values the output is just the newline.
   Stream::CprintNlSs::call(stream);
   Stream::Cprint::call(stream);
   Stream::Cdestroy::call(stream);
}

}
