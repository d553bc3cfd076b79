// Typing of the column values and the constant system columns of rows read from stored tables.
#include "cts/codegen/operator/TableRowValues.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// An integer constant of the IR kind of the type.
ir::IRValue integerConstant(ir::IRCodegen& builder, const Type& type, int64_t value) {
   // The constant must have the width in which the type's values are held. Narrowing keeps the low
   // 32 bits, so an object id of 4294967295 becomes -1 in a 32-bit kind with the same bit pattern.
   return SqlValue::getIRKind(type) == ir::Type::Int32 ? builder.constInt32(static_cast<int32_t>(value)) : builder.constInt64(value);
}

}

SqlValue typedFor(CodeGen& codegen, SqlValue value, const algebra::IU& iu) {
   // The IU's type replaces the value's own first, because the test below goes by the IU's
   // nullability: a type that is not nullable drops the indicator, and a nullable one keeps an
   // indicator that is already there.
   value.type = iu.getType();
   if (!value.type.isNullable())
      value.nullIndicator = {};
   else if (value.nullIndicator.value == ir::IRValue::None)
      value.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(false)};
   return value;
}

void bindConstantSystemColumns(CodeGen& codegen, ConsumerContext& context, const algebra::IU* tableOid, uint32_t oid,
                               const algebra::IU* tupleFlags) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   if (tableOid) {
      const Type& type = tableOid->getType();
      context.setIUValue(*tableOid, SqlValue{{&codegen, integerConstant(builder, type, oid)}, {}, type});
   }
   if (tupleFlags) {
      const Type& type = tupleFlags->getType();
      context.setIUValue(*tupleFlags, SqlValue{{&codegen, integerConstant(builder, type, 0)}, {}, type});
   }
}

}
