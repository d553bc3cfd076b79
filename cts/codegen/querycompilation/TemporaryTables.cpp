// The code of the operations on a script's temporary tables.
#include "cts/codegen/querycompilation/TemporaryTables.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/UDFResultRowsProxy.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

TemporaryTable::TemporaryTable(std::vector<Type> columnTypes) : columnTypes(std::move(columnTypes)), row(this->columnTypes) {}

std::vector<SqlValue> TemporaryTable::appendRow(CodeGen& codegen, ir::IRValue table, const std::vector<SqlValue>& values) const {
   // The row is built on the stack and copied to the end of the table.
   const ir::IRValue stored = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), row.getSize(), "tableRow", row.getAlignment()).value;
   row.emitStore(codegen, stored, values);
   proxy::UDFResultRows::Cappend::call(raw(codegen, table), raw(codegen, stored));
   return values;
}

void TemporaryTable::removeRow(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const {
   proxy::UDFResultRows::CremoveRow::call(raw(codegen, table), raw(codegen, rowId));
}

ir::IRValue TemporaryTable::rowPointer(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const {
   return proxy::UDFResultRows::CgetRow::call(raw(codegen, table), raw(codegen, rowId)).value;
}

void TemporaryTable::storeColumn(CodeGen& codegen, ir::IRValue stored, size_t column, const SqlValue& value) const {
   row.emitStoreColumn(codegen, stored, column, value);
}

TemporaryTables::~TemporaryTables() = default;

}
