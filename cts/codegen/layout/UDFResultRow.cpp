// The layout of a row of a table-generating user-defined function.
#include "cts/codegen/layout/UDFResultRow.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

UDFResultRow::UDFResultRow(const UDFFunctionInterface& interface) {
   for (const UDFParameterEntry& column : interface.resultType.entries) {
      Field field{layout.declareMember(column.name, SqlValue::getIRKind(column.type)), std::nullopt, column.type};
      if (column.type.isNullable()) field.null = layout.declareMember(column.name + "Null", ir::Type::Int1);
      columns.push_back(field);
   }
}

UDFResultRow::UDFResultRow(const std::vector<Type>& columnTypes) {
   for (const Type& type : columnTypes) {
      Field field{layout.declareMember("column", SqlValue::getIRKind(type)), std::nullopt, type};
      if (type.isNullable()) field.null = layout.declareMember("columnNull", ir::Type::Int1);
      columns.push_back(field);
   }
}

void UDFResultRow::emitStore(CodeGen& codegen, ir::IRValue row, const std::vector<SqlValue>& values) const {
   for (size_t i = 0; i < values.size() && i < columns.size(); ++i) emitStoreColumn(codegen, row, i, values[i]);
}

void UDFResultRow::emitStoreColumn(CodeGen& codegen, ir::IRValue row, size_t column, const SqlValue& stored) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Field& field = columns.at(column);
   const SqlValue value = stored.makePersistent(codegen, codegen.emitStringAllocator(), true);
   const bool maybeNull = value.nullIndicator.value != ir::IRValue::None;
   if (maybeNull && !field.null) emitRefuseNull(codegen, value.nullIndicator.value);
   const ir::IRValue data = value.data.value != ir::IRValue::None ? value.data.value : SqlValue::makeUndefined(codegen, field.type).value;
   layout.emitStore(values::RawValue{&codegen, row}, field.value, values::RawValue{&codegen, data});
   if (field.null) layout.emitStore(values::RawValue{&codegen, row}, *field.null, values::RawValue{&codegen, maybeNull ? value.nullIndicator.value : ir.constInt1(false)});
}

std::vector<SqlValue> UDFResultRow::emitLoad(CodeGen& codegen, ir::IRValue row, const std::vector<Type>& types) const {
   std::vector<SqlValue> values;
   for (size_t i = 0; i < columns.size() && i < types.size(); ++i) {
      SqlValue value{{&codegen, layout.emitLoad(values::RawValue{&codegen, row}, columns[i].value).value}, {}, types[i]};
      if (columns[i].null) value.nullIndicator = {&codegen, layout.emitLoad(values::RawValue{&codegen, row}, *columns[i].null).value};
      values.push_back(value);
   }
   return values;
}

}
