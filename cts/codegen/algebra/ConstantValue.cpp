// The compile-time values of the algebra as constants of generated code.
#include "cts/codegen/algebra/ConstantValue.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Turns a compile-time value into a SqlValue made of constants. The NULL case is settled in
// emitConstant, so the data is built only for a present value, by its basic type: integers are cut
// to their width, 128-bit values keep their raw words and strings become constant run-time
// strings.
ir::IRValue emitConstantData(CodeGen& codegen, const norda::SqlValue& value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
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
      case BasicType::Varlen: return values::RuntimeStringValue::constant(codegen, value.getPayload()).value;
   }
   return ir::IRValue::None;
}

}

SqlValue emitConstant(CodeGen& codegen, const norda::SqlValue& value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue result;
   result.type = value.getType();
   // The data of a NULL is undefined, so generated code must look at the indicator before it uses
   // the data.
   result.data = value.isNull() ? SqlValue::makeUndefined(codegen, result.type) : values::RawValue{&codegen, emitConstantData(codegen, value)};
   // A non-nullable 5 gets no indicator and a nullable 5 gets a constant false. A NULL gets one
   // even under a non-nullable type, since nothing else would show it.
   if (result.type.isNullable() || value.isNull()) result.nullIndicator = {&codegen, ir.constInt1(value.isNull())};
   return result;
}

}
