// Row insertion of stored tables in generated code.
#include "cts/codegen/relation/RelationInsert.hpp"

#include "cts/codegen/CompactStorage.hpp"
#include "cts/codegen/InsertProxy.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

void generateRelationInsert(CodeGen& codegen, values::RawValue transaction, values::RawValue, values::RawValue database,
                            std::span<const SqlValue> rowValues, const Relation& relation,
                            const std::function<void(values::RawValue row)>& onRow) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The insert form of a stored row is the compact row of the table's column types.
   CompactStorage layout(relation.getColumnTypes());
   values::RawValue size{&codegen, layout.emitSize(codegen, rowValues)};
   values::RawValue table{&codegen, ir.constInt32(static_cast<int32_t>(relation.getRelationId()))};
   values::RawValue row = proxy::TransactionWrites::CprepareInsert::call(transaction, size, database, table);
   layout.store(codegen, row.value, rowValues);
   onRow(row);
}

}
