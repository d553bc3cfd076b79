// The code that inserts one row into a stored table: the row's bytes reserved in the transaction, the values
// written in the table's insert form, and the caller's code that hands the row to the table.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <functional>
#include <span>

namespace norda::codegen {

class CodeGen;
class Relation;

// Emits the row's size for the values (in column order), the reservation of that many bytes through the
// transaction's prepareInsert for the table, the writing of the values into them, and then onRow's code with
// the row pointer. queryResources is the execution's, kept for the layouts whose rows need it.
void generateRelationInsert(CodeGen& codegen, values::RawValue transaction, values::RawValue queryResources, values::RawValue database,
                            std::span<const SqlValue> rowValues, const Relation& relation,
                            const std::function<void(values::RawValue row)>& onRow);

}
