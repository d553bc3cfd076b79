// The tuple a materializing operator stores per input row (its sort keys, arguments and the IUs its consumers need):
// its columns, the emitted store of one tuple with the bytes of its long strings behind the columns, and the load of a
// column from a stored tuple.
#pragma once

#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

#include <functional>
#include <vector>

namespace norda::codegen {

class CodeGen;

class StoredTuple {
   public:
   // Hands out the memory of a tuple of the given generated size (an Int32 value); returns its address.
   using Allocate = std::function<ir::IRValue(values::RawValue size)>;

   // A new column of the type; the columns are fixed by computeLayout.
   uint32_t addColumn(const Type& type);
   // A column set after the tuple was stored (storeColumn), whose strings keep their bytes outside the tuple.
   uint32_t addDetachedColumn(const Type& type);
   void computeLayout() { layout.computeLayout(); }
   uint32_t getColumnCount() const { return static_cast<uint32_t>(columnTypes.size()); }
   const Type& getColumnType(uint32_t column) const { return columnTypes[column]; }

   // Emits the storing of one tuple of the values (one per column): the bytes of strings longer than the inline
   // form follow the columns, so that a tuple owns them wherever it is copied to.
   void store(CodeGen& codegen, const std::vector<SqlValue>& values, const Allocate& allocate) const;
   // Emits the store of a value into a detached column of a stored tuple; a string's bytes must outlive the tuple.
   void storeColumn(CodeGen& codegen, ir::IRValue tuple, uint32_t column, const SqlValue& value) const;
   // Emits the load of a column of the stored tuple, a string pointing at its bytes in the tuple.
   SqlValue load(CodeGen& codegen, ir::IRValue tuple, uint32_t column) const;

   private:
   // A string longer than the inline form keeps the offset of its bytes within the tuple in place of their address.
   KeyValueLayout layout;
   // Per column its type and its column in the layout; -1 for a type without storage, whose values are NULL.
   std::vector<Type> columnTypes;
   std::vector<int32_t> layoutColumns;
   std::vector<bool> detached;
};

}
