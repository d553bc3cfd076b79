// The compile-time values of the algebra as constants of generated code.
#include "cts/codegen/algebra/ConstantValue.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/CodeGen.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/RuntimeString.hpp"

namespace norda::codegen {

namespace {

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

}
