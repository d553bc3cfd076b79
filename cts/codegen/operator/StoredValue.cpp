// The assignment rule of limited character columns, and of arrays of them, in the code of stored values.
#include "cts/codegen/operator/StoredValue.hpp"

#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"
#include "cts/codegen/proxy/ConstraintViolationProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "rts/types/InputErrorMode.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/infra/Schema.hpp"
#include "ir/IRCodegen.hpp"

#include <optional>

namespace norda::codegen {

namespace {

// A text read into a column of arrays of limited strings, which refuses the elements that a cast would cut. Null when the value is no such reading.
std::optional<SqlValue> readStoredArray(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& value,
   const Type& column) {
   if (!arrayrules::hasLimitedStringElements(column) || value.getKind() != algebra::ExpressionKind::Cast ||
       value.getType().getTag() != column.getTag())
      return std::nullopt;
   const algebra::Expression& operand = static_cast<const algebra::Cast&>(value).getOperand();
   if (!operand.getType().isString() || operand.getType().getTag() == TypeTag::Char1) return std::nullopt;
   SqlValue text = evaluateExpression(compilation, context, operand);
   CodeGen& codegen = *text.data.codegen;
   const Type target = value.getType().withNullable(value.getType().isNullable() || text.nullIndicator.value != ir::IRValue::None);
   SqlValue stored = text;
   stored.type = target;
   stored.data.value = emitWhereNotNull(codegen, text.nullIndicator.value, target, [&] {
      return proxy::ArrayRuntime::CinputStoredArray::call(codegen.emitStringAllocator(), codegen.getTypeConstant(target), text.data).value;
   });
   return stored;
}

}

SqlValue evaluateStoredValue(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& value, const Type& column) {
   // character(1) holds one character in a word of its own; the others keep their length in the type.
   const bool single = column.getTag() == TypeTag::Char1;
   const uint32_t limit = single ? 1 : column.getFirstModifier();
   bool limited = (column.getTag() == TypeTag::Varchar || column.getTag() == TypeTag::Char || single) && limit != 0;
   // A cache of results across rows may wrap the conversion into the column's type, which would then cut the text:
   // the length check reads the conversion itself.
   if (value.getKind() == algebra::ExpressionKind::CachingExpression && (limited || arrayrules::hasLimitedStringElements(column))) {
      const algebra::Expression& cached = static_cast<const algebra::CachingExpression&>(value).getInput();
      if (cached.getKind() == algebra::ExpressionKind::Cast) return evaluateStoredValue(compilation, context, cached, column);
   }
   if (std::optional<SqlValue> array = readStoredArray(compilation, context, value, column)) return *array;
   if (!limited || value.getKind() != algebra::ExpressionKind::Cast) return evaluateExpression(compilation, context, value);
   const algebra::Expression& operand = static_cast<const algebra::Cast&>(value).getOperand();
   Type source = operand.getType();
   if (!source.isString() || source.getTag() == TypeTag::Char1 || value.getType().getTag() != column.getTag())
      return evaluateExpression(compilation, context, value);
   SqlValue text = evaluateExpression(compilation, context, operand);
   CodeGen& codegen = *text.data.codegen;
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // A NULL holds the empty string, which fits.
   SqlValue stored = text;
   stored.data = proxy::StringRuntime::CassignString::call(text.data, values::RawValue{&codegen, ir.constInt32(static_cast<int32_t>(limit))},
                                                           values::RawValue{&codegen, ir.constInt1(column.getTag() != TypeTag::Varchar)});
   if (!single) {
      stored.type = value.getType();
      return stored;
   }
   // The text that fits becomes the character.
   const TypeLogic::CastLogic* logic = TypeLogic::findCast(stored.type, value.getType());
   if (!logic) return evaluateExpression(compilation, context, value);
   TypeLogic::CastRequest request{stored.toLogic(), value.getType(), InputErrorMode::Raise};
   ir::IRValue failure = ir::IRValue::None;
   return SqlValue::fromLogic(codegen, logic->emitCast(codegen, request, failure));
}

void refuseNullInColumn(CodeGen& codegen, const algebra::TableId& table, size_t column, ir::IRValue null) {
   if (null == ir::IRValue::None) return;
   const auto* schema = dynamic_cast<const Schema*>(table.catalog);
   const norda::Relation* described = schema ? &schema->getRelations()[table.id] : nullptr;
   if (!described || column >= described->attributes.size()) {
      emitRefuseNull(codegen, null);
      return;
   }
   IfBuilder refuse(values::RawValue{&codegen, null}, "RefuseNull");
   const std::string names = described->name + '\0' + described->attributes[column].name;
   proxy::ConstraintViolation::CraiseNullInColumn::call(values::RawValue{&codegen, codegen.createStringConstant(names, true).value});
   codegen.unreachable();
}

}
