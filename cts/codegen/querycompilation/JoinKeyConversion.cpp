// Join keys in their key types: casts that mask their failures, exact widening of strings and of numbers to numeric
// keys, and NULLs refused by key types without NULL.
#include "cts/codegen/querycompilation/JoinKeyConversion.hpp"

#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <sstream>

namespace norda::codegen {

namespace {

using ir::IRValue;

constexpr const char* modulePath = "norda/cts/codegen/operator/HashJoinTranslator";

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

std::string nameOf(const Type& type) {
   std::ostringstream text;
   type.format(text, true, false);
   return text.str();
}

bool isIntegerTag(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

// The data of a value in the key type when the key type holds every value of the value's type without a cast that
// can fail: strings of one kind whatever their length, and numbers scaled up to a numeric key. None otherwise.
IRValue widenExactly(ir::IRCodegen& ir, const SqlValue& value, const Type& keyType) {
   TypeTag from = value.type.getTag(), to = keyType.getTag();
   if (from == to && (to == TypeTag::Varchar || to == TypeTag::Clob)) return value.data.value;
   if (to != TypeTag::Numeric || (from != TypeTag::Numeric && !isIntegerTag(from))) return IRValue::None;
   uint32_t fromScale = from == TypeTag::Numeric ? value.type.getSecondModifier() : 0;
   uint32_t toScale = keyType.getSecondModifier();
   if (fromScale > toScale) return IRValue::None;
   IRValue data = ir.kindOf(value.data.value) == ir::Type::Int64 ? value.data.value : ir.sext(value.data.value, ir::Type::Int64);
   int64_t factor = 1;
   for (uint32_t i = fromScale; i < toScale; ++i) factor *= 10;
   // The key type's precision holds the scaled value.
   return factor == 1 ? data : ir.mul(data, ir.constInt64(factor), "scaledKey");
}

}

SqlValue convertJoinKey(CodeGen& codegen, const SqlValue& value, const Type& keyType, IRValue& failed) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue result = value;
   if (value.type.withNullable(false) != keyType.withNullable(false)) {
      Type target = keyType.withNullable(value.type.isNullable());
      const TypeLogic::CastLogic* cast = TypeLogic::findCast(value.type, target);
      IRValue widened = cast ? IRValue::None : widenExactly(ir, value, keyType);
      if (!cast && widened == IRValue::None)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Join keys of the types {0} and {1} cannot be compiled yet.",
                                                                       nameOf(value.type), nameOf(keyType)));
      if (cast) {
         TypeLogic::CastRequest request{{value.data.value, value.nullIndicator.value, value.type}, target, InputErrorMode::Mask};
         IRValue castFailed = IRValue::None;
         TypeLogic::Value converted = cast->emitCast(codegen, request, castFailed);
         result.data = raw(codegen, converted.value);
         result.nullIndicator = converted.null == IRValue::None ? values::RawValue{} : raw(codegen, converted.null);
         failed = values::UInt1(&codegen, failed).orOfPresent(values::UInt1(&codegen, castFailed)).value;
      } else {
         result.data = raw(codegen, widened);
      }
   }
   if (!keyType.isNullable() && result.nullIndicator.value != IRValue::None) {
      failed = values::UInt1(&codegen, failed).orOfPresent(values::UInt1(&codegen, result.nullIndicator.value)).value;
      result.nullIndicator = {};
   }
   result.type = keyType;
   return result;
}

}
