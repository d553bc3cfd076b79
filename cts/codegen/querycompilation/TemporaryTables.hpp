// The tables that a script's compiled code holds in its own run-time state rather than in the database:
// the compile-time description of one such table (its column types and row layout) with the code of the
// operations on it, and the registry of a compilation's tables by index, which the operators on them reach
// through the execution target. Plans name such a table by a relation id with the top bit set (a negative
// id), whose low 30 bits are the index (cts/algebra/ScriptTableId.hpp).
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/layout/TempTableMaterializer.hpp"
#include "cts/codegen/layout/UDFResultRow.hpp"
#include "rts/types/Type.hpp"
#include "ir/IRContainer.hpp"

#include <vector>

namespace norda::codegen {

class CodeGen;
class CompilationContext;

// At run time a table is a temporary table's record (cts/codegen/layout/TempTableMaterializer.hpp) without inline
// rows: a script's frame holds a record for each table of its own, and a table parameter's record is the
// caller's. Its code reaches the record through the pointer that TemporaryTables::accessTable gives.
class TemporaryTable {
   public:
   explicit TemporaryTable(std::vector<Type> columnTypes);

   const std::vector<Type>& getColumnTypes() const { return materializer.getColumnTypes(); }
   const UDFResultRow& getRowLayout() const { return materializer.getRowLayout(); }
   const TempTableMaterializer& getMaterializer() const { return materializer; }

   // Appends one row of the values, one per column, with their strings copied into the query's memory
   // (queryResources); a NULL for a NOT NULL column raises 23502. Returns the values stored.
   std::vector<SqlValue> appendRow(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources, const std::vector<SqlValue>& values) const;
   // Removes the row with that id (Int64, below the size): the last row moves into its place, the size drops by one.
   void removeRow(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const;
   // The address of the row with that id (Int64, below the size); valid until the next append.
   ir::IRValue rowPointer(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const;
   // Overwrites one column of the row at that address, as appendRow stores it.
   void storeColumn(CodeGen& codegen, ir::IRValue row, size_t column, const SqlValue& value) const;

   private:
   TempTableMaterializer materializer;
};

class TemporaryTables {
   public:
   TemporaryTables() = default;
   TemporaryTables(const TemporaryTables&) = delete;
   TemporaryTables& operator=(const TemporaryTables&) = delete;
   virtual ~TemporaryTables();

   // The description of the table with that index; XX000 for an index that names no table.
   virtual const TemporaryTable& getTable(unsigned index) const = 0;
   // Emits the load of the pointer to the table's run-time rows; XX000 as getTable.
   virtual ir::IRValue accessTable(CompilationContext& context, unsigned index) = 0;
};

}
