// Sizes and writing of values in the update-values form.
#include "cts/codegen/partition/UpdateValues.hpp"

#include "cts/codegen/builder/IfBuilder.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/query/TupleLayout.hpp"

#include <optional>

namespace norda::codegen {

namespace {

const ir::Type byteType(ir::Type::Int8);

// A value without an indicator cannot be NULL, so callers get a constant false and need no
// separate case.
ir::IRValue isNullOf(ir::IRCodegen& builder, const SqlValue& value) {
   return value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : builder.constInt1(false);
}

ir::IRValue stringLength(CodeGen& codegen, ir::IRValue string) {
   return values::zextToInt64(values::RuntimeStringValue(&codegen, string).getLength(), "length").value;
}

ir::IRValue offsetBy(ir::IRCodegen& builder, ir::IRValue pointer, ir::IRValue bytes) {
   const ir::IRValue at[] = {bytes};
   return builder.gep(byteType, pointer, at);
}

// The width of a fixed value in the form: the stored width (one byte for a value without data).
int64_t fixedWidth(const Type& column) {
   return norda::TupleLayout::columnSize(column).first;
}

}

// The result must equal the distance emitUpdateValueWrite advances for the same value and column.
// The string abc takes 4 + 3 = 7 bytes, 8 in a nullable column, and a NULL takes 1.
values::RawValue emitUpdateValueSize(CodeGen& codegen, const SqlValue& value, const Type& column) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue bytes = column.isDynamicString() ? builder.add(stringLength(codegen, value.data.value), builder.constInt64(4))
                                                : builder.constInt64(fixedWidth(column));
   if (!column.isNullable()) return {&codegen, bytes};
   // No branch is needed: the byte count is computed in either case and the select replaces it
   // with 0 for a NULL, leaving the indicator byte alone.
   ir::IRValue present = builder.select(isNullOf(builder, value), builder.constInt64(0), bytes);
   return {&codegen, builder.add(present, builder.constInt64(1), "valueBytes")};
}

// The cursor moves past the indicator byte, if there is one, and the value is written from there;
// the returned pointer is where the next value can start.
values::RawValue emitUpdateValueWrite(CodeGen& codegen, values::RawValue at, const SqlValue& value, const Type& column) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue cursor = at.value;
   // A NULL is its flag alone; the value follows the flag otherwise.
   std::optional<IfBuilder> isNull;
   if (column.isNullable()) {
      ir::IRValue flag = isNullOf(builder, value);
      builder.store(byteType, cursor, builder.zext(flag, ir::Type::Int8), {});
      cursor = offsetBy(builder, cursor, builder.constInt64(1));
      // The branch for NULL stays empty. Switching to the else branch at once places all the value
      // code below on the path where the value is present.
      isNull.emplace(values::RawValue{&codegen, flag}, "ValueNull");
      isNull->elseBranch();
   }
   ir::IRValue behind;
   if (column.isDynamicString()) {
      values::RuntimeStringValue string(&codegen, value.data.value);
      values::UInt32 bytes = string.getLength();
      values::Ptr<values::UInt32>(&codegen, cursor).store(bytes);
      ir::IRValue length = values::zextToInt64(bytes, "length").value;
      ir::IRValue source = string.getCharacters(bytes).value;
      // The characters start behind the 4-byte length, matching the 4 added in
      // emitUpdateValueSize.
      ir::IRValue target = offsetBy(builder, cursor, builder.constInt64(4));
      codegen.memcpy({&codegen, target}, {&codegen, source}, values::UInt64(values::RawValue{&codegen, length}), 1);
      behind = offsetBy(builder, target, length);
   } else {
      if (value.data.value != ir::IRValue::None) {
         const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column)));
         builder.store(valueType, cursor, value.data.value, {});
      } else {
         // A value without data still fills its one byte, with zero, so that the bytes written
         // agree with the width counted for it.
         builder.store(byteType, cursor, builder.constInt8(0), {});
      }
      // The step is the stored width of the column type, the same figure the size computation
      // uses.
      behind = offsetBy(builder, cursor, builder.constInt64(fixedWidth(column)));
   }
   if (!isNull) return {&codegen, behind};
   // On the NULL path the result is the cursor just behind the indicator byte, otherwise the end
   // of the value. This relies on the value code leaving cursor unchanged.
   return isNull->mergeValue({&codegen, cursor}, {&codegen, behind}, "behindValue");
}

}
