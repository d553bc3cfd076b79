// Values of IU references, constant expressions, casts and comparisons in generated code.
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/RuntimeString.hpp"


namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/querycompilation/ExpressionEvaluation";

[[noreturn]] void refuseKind(const algebra::Expression& expression) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Expressions of kind {0} cannot be compiled to code yet.",
                                                                 std::to_string(static_cast<unsigned>(expression.getKind()))));
}

TypeLogic::Value logicValueOf(const SqlValue& value) { return {value.data.value, value.nullIndicator.value, value.type}; }

SqlValue sqlValueOf(CodeGen& codegen, const TypeLogic::Value& value) {
   SqlValue result;
   result.type = value.type;
   result.data = {&codegen, value.value};
   if (value.null != ir::IRValue::None) result.nullIndicator = {&codegen, value.null};
   return result;
}

// Casts that raise on a failure or cannot fail, into types whose values need no string memory of the query;
// the others (masked failures, new strings) are not compiled yet.
SqlValue emitCast(CompilationContext& compilation, ConsumerContext& context, const algebra::Cast& cast) {
   SqlValue source = evaluateExpression(compilation, context, cast.getOperand());
   Type target = cast.getType();
   const TypeLogic::CastLogic* logic = TypeLogic::findCast(source.type, target);
   // Casts between the character types give views of their source (or inline strings for character(1)).
   bool needsStringMemory = target.getBasicType() == BasicType::Varlen && source.type.getTag() != target.getTag() &&
      !(source.type.isString() && target.isString());
   if (!logic || cast.getErrorHandling() == algebra::Cast::Mode::Mask || needsStringMemory) refuseKind(cast);
   TypeLogic::CastRequest request{logicValueOf(source), target,
                                  cast.getErrorHandling() == algebra::Cast::Mode::KnownSafe ? InputErrorMode::KnownSafe : InputErrorMode::Raise};
   ir::IRValue failure = ir::IRValue::None;
   CodeGen& codegen = context.getCodeGen();
   return sqlValueOf(codegen, logic->emitCast(codegen, request, failure));
}

// Comparisons of the operands' types in their binary order; comparisons under a collation are not compiled yet.
SqlValue emitComparison(CompilationContext& compilation, ConsumerContext& context, const algebra::Comparison& comparison) {
   SqlValue left = evaluateExpression(compilation, context, comparison.getLeft());
   SqlValue right = evaluateExpression(compilation, context, comparison.getRight());
   const TypeLogic::ComparisonLogic* logic = left.getTypeLogic().findComparison(right.type.getTag());
   if (!logic || comparison.getCollation()) refuseKind(comparison);
   // Both enumerations number the modes alike.
   auto mode = static_cast<TypeLogic::ComparisonMode>(static_cast<uint8_t>(comparison.getMode()));
   CodeGen& codegen = context.getCodeGen();
   return sqlValueOf(codegen, logic->emitComparison(codegen, mode, logicValueOf(left), logicValueOf(right)));
}

ir::IRValue emitConstantData(ir::IRCodegen& ir, const norda::SqlValue& value) {
   const Type& type = value.getType();
   switch (type.getBasicType()) {
      case BasicType::Void: return ir::IRValue::None;
      case BasicType::Bool: return ir.constInt1(value.getData().low != 0);
      case BasicType::Int16: return ir.constInt16(static_cast<int16_t>(value.getIntegerValue(type)));
      case BasicType::UInt32:
      case BasicType::Int32: return ir.constInt32(static_cast<int32_t>(value.getIntegerValue(type)));
      case BasicType::UInt64:
      case BasicType::Int64: return ir.constInt64(value.getIntegerValue(type));
      case BasicType::Double: return ir.constFloat64(value.getDoubleValue());
      case BasicType::Fixed128: return ir.constData128(value.getData());
      case BasicType::Varlen: {
         const std::string& bytes = value.getPayload();
         RuntimeString string = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
         if (string.isInline()) return ir.constData128(data128_t{string.words[0], string.words[1]});
         return ir.hdrPtrConstant(string.words[0], ir.addGlobalData(ir::Type::Int8, bytes.data(), string.length(), 1, "string"));
      }
   }
   return ir::IRValue::None;
}

}

SqlValue emitConstant(CodeGen& codegen, const norda::SqlValue& value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue result;
   result.type = value.getType();
   result.data = value.isNull() ? SqlValue::makeUndefined(codegen, result.type) : values::RawValue{&codegen, emitConstantData(ir, value)};
   if (result.type.isNullable() || value.isNull()) result.nullIndicator = {&codegen, ir.constInt1(value.isNull())};
   return result;
}

SqlValue evaluateExpression(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& expression) {
   if (expression.getKind() == algebra::ExpressionKind::IURef) {
      const algebra::IU* iu = static_cast<const algebra::IURef&>(expression).getIU();
      const SqlValue* value = iu ? context.findIUValue(*iu) : nullptr;
      if (!value) RuntimeException::throwAssertionFailed("an IU was read where no value is bound to it");
      return *value;
   }
   if (expression.isConstant()) {
      CodeGen& codegen = context.getCodeGen();
      try {
         return emitConstant(codegen, expression.evaluate());
      } catch (const RuntimeException& error) {
         const DeferredError& deferred = compilation.deferError(error);
         proxy::DeferredError::Craise::call(values::RawValue{&codegen, codegen.getIRBuilder().constPtr(&deferred, "deferredError")});
         // Never read: the call does not return.
         SqlValue value;
         value.type = expression.getType();
         value.data = SqlValue::makeUndefined(codegen, value.type);
         if (value.type.isNullable()) value.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(true)};
         return value;
      }
   }
   switch (expression.getKind()) {
      case algebra::ExpressionKind::Cast: return emitCast(compilation, context, static_cast<const algebra::Cast&>(expression));
      case algebra::ExpressionKind::Comparison:
         return emitComparison(compilation, context, static_cast<const algebra::Comparison&>(expression));
      default: refuseKind(expression);
   }
}

}
