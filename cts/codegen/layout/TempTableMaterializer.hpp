// The rows of a temporary table in generated code: a record of the query's run-time state (a table argument
// of a user-defined function) or of a script's frame (a script's table variable) holding the number of rows,
// the rows the storage can hold, the address of the first row and inline room for the first rows, which later
// rows outgrow into the query's memory. The record is what a function receives for a table parameter, so the
// rows of a table variable pass to a function as they are.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/layout/UDFResultRow.hpp"
#include "rts/types/Type.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace norda::codegen {

class CodeGen;

class TempTableMaterializer {
   public:
   // The inline rows of a query passed to a table parameter.
   static constexpr uint32_t argumentInlineRows = 20;

   // The record "norda::TempTable" over rows of the columns in the compact row layout:
   // {size int64, capacity int64, tuples pointer, scratchSpace inlineRows rows}.
   TempTableMaterializer(std::vector<Type> columnTypes, uint32_t inlineRows);

   const std::vector<Type>& getColumnTypes() const { return columnTypes; }
   const UDFResultRow& getRowLayout() const { return row; }
   uint32_t getRecordSize() const { return record.getSize(); }
   uint32_t getRecordAlignment() const { return record.getAlignment() < 8 ? 8 : record.getAlignment(); }

   // Emits the empty table at that address: tuples at the inline rows, size 0, capacity the inline count.
   void initialize(CodeGen& codegen, ir::IRValue table) const;
   // Emits the append of one row of the values, one per column, with their strings copied into the query's
   // memory (queryResources, a norda::QueryResources*); a NULL for a NOT NULL column raises 23502. A full
   // table first moves its rows to storage for max(capacity + 128, capacity + capacity / 4) rows from the
   // query's memory and gives back the storage it outgrew unless that was the inline room. Returns the
   // values stored.
   std::vector<SqlValue> append(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources, const std::vector<SqlValue>& values) const;
   // Emits the release of grown storage to the query's memory; the table is empty at its inline rows afterwards.
   void tearDown(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources) const;
   // Emits the forgetting of the rows; the storage stays for the next ones.
   void clear(CodeGen& codegen, ir::IRValue table) const;
   // Emits the removal of the row with that id (Int64, below the size): the last row moves into its place.
   void removeRow(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const;
   // The address of the row with that id (Int64, below the size); valid until the next append.
   ir::IRValue rowPointer(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const;
   // Emits a loop over the rows there when the loop starts, in their order: body gets each row's values, of
   // the given types, its id (Int64) and the block that goes on with the next row; when body leaves its block
   // open, the loop goes on from there.
   void emitEachRow(CodeGen& codegen, ir::IRValue table, const std::vector<Type>& types,
                    const std::function<void(std::vector<SqlValue>& values, ir::IRValue rowId, ir::BlockId next)>& body) const;

   private:
   ir::IRValue scratchSpace(CodeGen& codegen, ir::IRValue table) const;

   std::vector<Type> columnTypes;
   UDFResultRow row;
   uint32_t inlineRows;
   QueryStateLayout record;
   QueryStateLayout::MemberId size = 0, capacity = 0, tuples = 0, scratch = 0;
};

}
