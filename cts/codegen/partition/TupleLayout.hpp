// The layout of a stored tuple of one table as generated code passes it: the columns by decreasing
// alignment, the null bitmap behind them, and the IR struct type; with the column loads and stores on it.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "rts/types/Type.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/query/TupleLayout.hpp"

#include <span>
#include <string>

namespace norda {
struct Column;
}

namespace norda::codegen {

// The placement of the run-time layout (columns, null bitmap and padding, whose slots are the struct's member
// indices; the padding is no member) with the table's identifier-safe name and the IR struct type.
class TupleLayout : public norda::TupleLayout {
   public:
   // Places the columns, numbers the nullable ones' bits and builds the struct type; `name` is the table's
   // identifier-safe name.
   void build(std::span<const norda::Column> catalogColumns, std::string name);

   const ir::Type& getTupleType() const noexcept { return tupleType; }

   // Stores a value into column i of the tuple the pointer designates; a NULL sets the column's bit and leaves
   // its member alone, and raises 23502 at run time in a column that is never NULL.
   void storeColumn(CodeGen& codegen, values::RawValue tuple, uint32_t column, const SqlValue& value) const;
   // Constant false for a column that is never NULL.
   values::RawValue loadColumnIsNull(CodeGen& codegen, values::RawValue tuple, uint32_t column) const;
   SqlValue loadColumn(CodeGen& codegen, values::RawValue tuple, uint32_t column) const;

   std::string name;
   ir::Type tupleType;

   private:
   values::RawValue memberPtr(CodeGen& codegen, values::RawValue tuple, int32_t slot) const;
   // The byte of the bitmap that holds the column's bit.
   values::RawValue nullBytePtr(CodeGen& codegen, values::RawValue tuple, const ColumnEntry& column) const;
};

}
