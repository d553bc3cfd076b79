// The row materializer: the bytes of one new row of a stored table reserved in the transaction (and its redo
// log) and written in the table's insert form, the compact row of its column types.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "rts/types/Type.hpp"

#include <cstdint>
#include <span>

namespace norda::codegen {

class CodeGen;

// Emits the row's size for the values (in column order), the reservation of that many bytes through the
// transaction's prepareInsert for the table in the database, and the writing of the values into them; the
// result is the row pointer.
values::RawValue materializeRow(CodeGen& codegen, values::RawValue transaction, values::RawValue database, uint32_t tableId,
                                std::span<const Type> columns, std::span<const SqlValue> rowValues);

}
