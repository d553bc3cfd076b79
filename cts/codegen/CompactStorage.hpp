// The compact tuple storage of generated code: the layout of stored rows and the code that reads
// and writes them. Strings are stored as their byte lengths with their bytes after the row, in column order,
// as the compile-time row images of constant lookup tables are written.
#pragma once

#include "cts/codegen/SqlValue.hpp"

#include <span>
#include <vector>

namespace norda::codegen {

class CompactStorage {
   public:
   explicit CompactStorage(std::span<const Type> columns);

   // The columns in the order of their entries in a row.
   const std::vector<uint32_t>& getOrder() const { return order; }
   // The bytes of the entries of non-nullable columns.
   uint32_t getFixedSize() const { return fixedSize; }

   // Emits the reading of every column of the row at the pointer; the values are in column order.
   std::vector<SqlValue> load(CodeGen& codegen, ir::IRValue row) const;
   // Emits the byte size (int64) of the row of the values, in column order: the fixed entries, the bitmap,
   // the entries of the nullable columns that are not NULL and the bytes of the strings that are not NULL.
   ir::IRValue emitSize(CodeGen& codegen, std::span<const SqlValue> values) const;
   // Emits the writing of the values, in column order, into the row at the pointer, which has the bytes
   // emitSize gives. A NULL in a column that is not nullable is the caller's to refuse.
   void store(CodeGen& codegen, ir::IRValue row, std::span<const SqlValue> values) const;

   private:
   // The value's null indicator, constant false without one.
   static ir::IRValue isNull(CodeGen& codegen, const SqlValue& value);

   // Each column's entry: a string's is an integer of its nullability holding the length.
   std::vector<Type> columns;
   std::vector<Type> entries;
   std::vector<uint32_t> order;
   uint32_t fixedSize = 0;
   uint32_t nullableCount = 0;
};

}
