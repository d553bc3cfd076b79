// The code of the operations on a script's temporary tables.
#include "cts/codegen/querycompilation/TemporaryTables.hpp"

namespace norda::codegen {

// Forwards each row operation to one materializer built from the column types, which also supplies
// the row layout. Tables and rows are passed in as run-time addresses, so one description can
// serve many records.
TemporaryTable::TemporaryTable(std::vector<Type> columnTypes) : materializer(std::move(columnTypes), 0) {}

std::vector<SqlValue> TemporaryTable::appendRow(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources, const std::vector<SqlValue>& values) const {
   return materializer.append(codegen, table, queryResources, values);
}

// The last row takes over this id, so a loop over ascending ids must visit the id again.
void TemporaryTable::removeRow(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const { materializer.removeRow(codegen, table, rowId); }

ir::IRValue TemporaryTable::rowPointer(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const {
   return materializer.rowPointer(codegen, table, rowId);
}

void TemporaryTable::storeColumn(CodeGen& codegen, ir::IRValue stored, size_t column, const SqlValue& value) const {
   materializer.getRowLayout().emitStoreColumn(codegen, stored, column, value);
}

TemporaryTables::~TemporaryTables() = default;

}
