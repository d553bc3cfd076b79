// The assignment rule of limited character columns in the code of stored values.
#include "cts/codegen/operator/StoredValue.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/codegen/StringRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

SqlValue evaluateStoredValue(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& value, const Type& column) {
   bool limited = (column.getTag() == TypeTag::Varchar || column.getTag() == TypeTag::Char) && column.getFirstModifier() != 0;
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
   stored.type = value.getType();
   stored.data = proxy::StringRuntime::CassignString::call(text.data, values::RawValue{&codegen, ir.constInt32(static_cast<int32_t>(column.getFirstModifier()))},
                                                           values::RawValue{&codegen, ir.constInt1(column.getTag() == TypeTag::Char)});
   return stored;
}

}
