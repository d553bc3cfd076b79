// The layout of a tuple of SQL values in memory written by generated code: each column at its offset,
// one NULL bit per nullable column, and the code that stores and loads the columns of one tuple.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <vector>

namespace norda::codegen {

class KeyValueLayout {
   public:
   // Returns the column's index.
   uint32_t addColumn(const Type& type);
   // Places the columns, widest first so that every one is naturally aligned, then the NULL bits.
   void computeLayout();

   const std::vector<Type>& getColumnTypes() const { return columns; }
   // The IR struct of one tuple; its size is the tuple's reserved size.
   const ir::Type& getTupleType() const { return tupleType; }
   uint64_t getTupleSize() const { return tupleType.getSizeAndAlignment().size; }
   // The end of the columns and NULL bits, before the padding up to the reserved size.
   uint64_t getStoredEnd() const { return storedEnd; }

   // Emits the clearing of the tuple's NULL bits, which storeColumn only sets.
   void clearNullBits(CodeGen& codegen, ir::IRValue tuple) const;
   // Emits the store of the value into the column, setting its NULL bit when it is NULL.
   void storeColumn(CodeGen& codegen, ir::IRValue tuple, uint32_t column, const SqlValue& value) const;
   // Emits the store of the value into the column together with its NULL bit, set when it is NULL and
   // cleared otherwise.
   void storeColumnWithNullBit(CodeGen& codegen, ir::IRValue tuple, uint32_t column, const SqlValue& value) const;
   // Emits the zeroing of the padding bytes between the stored end and the reserved size.
   void zeroGap(CodeGen& codegen, ir::IRValue tuple) const;
   // Emits the load of the column with its NULL flag.
   SqlValue loadColumn(CodeGen& codegen, ir::IRValue tuple, uint32_t column) const;

   private:
   struct Placement {
      // Member of the tuple struct.
      uint32_t member = 0;
      // Index among the nullable columns; -1 when not nullable.
      int32_t nullBit = -1;
   };

   // The address and mask of the column's NULL bit.
   std::pair<ir::IRValue, ir::IRValue> nullBitOf(CodeGen& codegen, ir::IRValue tuple, uint32_t column) const;

   std::vector<Type> columns;
   std::vector<Placement> placements;
   uint32_t nullBytes = 0;
   uint64_t storedEnd = 0;
   ir::Type tupleType;
};

}
