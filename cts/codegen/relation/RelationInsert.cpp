// Row insertion of stored tables in generated code.
#include "cts/codegen/relation/RelationInsert.hpp"

#include "cts/codegen/partition/RowMaterializer.hpp"
#include "cts/codegen/relation/Relation.hpp"

namespace norda::codegen {

// Emits a row insert in two steps: materializeRow builds the row from the values and the
// relation's id and column types, then onRow receives the resulting row.
void generateRelationInsert(CodeGen& codegen, values::RawValue transaction, values::RawValue, values::RawValue database,
                            std::span<const SqlValue> rowValues, const Relation& relation,
                            const std::function<void(values::RawValue row)>& onRow) {
   // onRow runs once, while the code is being generated, not once per inserted row.
   onRow(materializeRow(codegen, transaction, database, relation.getRelationId(), relation.getColumnTypes(), rowValues));
}

}
