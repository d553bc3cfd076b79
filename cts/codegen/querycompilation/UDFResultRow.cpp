// The layout of a row of a table-generating user-defined function.
#include "cts/codegen/querycompilation/UDFResultRow.hpp"

#include "cts/codegen/SqlValue.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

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

}
