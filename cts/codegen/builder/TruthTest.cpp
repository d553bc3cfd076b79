// Truth tests of boolean values in generated code.
#include "cts/codegen/builder/TruthTest.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// The None test comes first, since the two builder queries after it need a real value.
std::optional<bool> constantBit(const ir::IRCodegen& builder, ir::IRValue value) {
   if (value == ir::IRValue::None || !builder.isConstant(value) || builder.kindOf(value) != ir::Type::Int1) return std::nullopt;
   return builder.record(value).constantBits() != 0;
}

std::optional<bool> constantTruth(const SqlValue& condition) {
   const ir::IRCodegen& builder = condition.data.codegen->getIRBuilder();
   if (condition.nullIndicator.value != ir::IRValue::None) {
      // An unknown null indicator leaves the whole condition unknown, even over a constant FALSE.
      // A constant NULL settles it as false without a look at the data.
      std::optional<bool> isNull = constantBit(builder, condition.nullIndicator.value);
      if (!isNull) return std::nullopt;
      if (*isNull) return false;
   }
   return constantBit(builder, condition.data.value);
}

ir::IRValue emitIsTrue(CodeGen& codegen, const SqlValue& condition) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   if (condition.nullIndicator.value == ir::IRValue::None) return condition.data.value;
   // A NULL masks the data bit: data 1 with null 1 gives 1 & 0 = 0.
   return builder.bitAnd(condition.data.value, values::UInt1(&codegen, condition.nullIndicator.value).notOrTrue(codegen).value);
}

}
