// The row a table-generating user-defined function hands to its consumer: per result column its value
// and, for a nullable column, its null flag. The function and the calling query lay it out from the
// same interface.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "rts/types/Type.hpp"

#include <optional>
#include <vector>

namespace norda {
struct UDFFunctionInterface;
}

namespace norda::codegen {

class CodeGen;
struct SqlValue;

class UDFResultRow {
   public:
   struct Field {
      QueryStateLayout::MemberId value = 0;
      std::optional<QueryStateLayout::MemberId> null;
      Type type;
   };

   explicit UDFResultRow(const UDFFunctionInterface& interface);
   // The same layout for any list of columns: a row of a temporary table (a script's table variable, a
   // query's rows passed to a table parameter).
   explicit UDFResultRow(const std::vector<Type>& columnTypes);

   const std::vector<Field>& getColumns() const { return columns; }
   const QueryStateLayout& getLayout() const { return layout; }
   uint8_t getAlignment() const { return static_cast<uint8_t>(layout.getAlignment() < 8 ? 8 : layout.getAlignment()); }
   // A multiple of the alignment and at least one unit, so that rows stored one after the other stay
   // aligned and every row has an address of its own.
   uint32_t getSize() const {
      const uint32_t unit = getAlignment();
      return layout.getSize() ? (layout.getSize() + unit - 1) / unit * unit : unit;
   }

   // Stores one value per column into the row at that address, their strings copied into the query's memory
   // (the row outlives the statement that fills it); a NULL for a NOT NULL column raises 23502.
   void emitStore(CodeGen& codegen, ir::IRValue row, const std::vector<SqlValue>& values) const;
   // The same for the one column.
   void emitStoreColumn(CodeGen& codegen, ir::IRValue row, size_t column, const SqlValue& value) const;
   // Emits the loads of the row's values at that address, of the given types.
   std::vector<SqlValue> emitLoad(CodeGen& codegen, ir::IRValue row, const std::vector<Type>& types) const;

   private:
   QueryStateLayout layout;
   std::vector<Field> columns;
};

}
