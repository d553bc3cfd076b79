// The insert form of a new row, written where the transaction reserves it.
#include "cts/codegen/partition/RowMaterializer.hpp"

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/proxy/InsertProxy.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Computes at run time how many bytes the values need in the compact layout of the columns, has
// the transaction reserve them for the table, and stores the values there, returning the row's
// address.
values::RawValue materializeRow(CodeGen& codegen, values::RawValue transaction, values::RawValue database, uint32_t tableId,
                                std::span<const Type> columns, std::span<const SqlValue> rowValues) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   CompactStorageLayout layout(columns);
   values::RawValue size{&codegen, layout.emitSize(codegen, rowValues)};
   values::RawValue table{&codegen, ir.constInt32(static_cast<int32_t>(tableId))};
   values::RawValue row = proxy::TransactionWrites::CprepareInsert::call(transaction, size, database, table);
   // Must use the layout and values that gave the size, or the row may not fit.
   layout.store(codegen, row.value, rowValues);
   return row;
}

}
