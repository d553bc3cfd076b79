// The layout of a stored tuple of one table as generated code passes it: the columns by decreasing
// alignment, the null bitmap behind them, and the IR struct type; with the column loads and stores on it.
#pragma once

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/types/Type.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace norda {
struct Column;
}

namespace norda::codegen {

// One member of the tuple: its name, index among the IR struct's members (-1 for no bytes), offset and width.
struct MemberLayout {
   std::string name;
   int32_t memberIndex = -1;
   uint32_t offset = 0;
   uint32_t size = 0;
};

struct ColumnLayout : MemberLayout {
   Type type;
   // The 1-based bit of the column in the null bitmap; 0 for a column that is never NULL.
   uint32_t nullBit = 0;
};

class TupleLayout {
   public:
   // The width, which is also the alignment, of a stored value of the basic type; 0 for none.
   static uint32_t getValueWidth(BasicType type);

   // Places the columns, numbers the nullable ones' bits and builds the struct type; `name` is the table's
   // identifier-safe name.
   void build(std::span<const Column> catalogColumns, std::string name);

   const ir::Type& getTupleType() const noexcept { return tupleType; }

   // Stores a value into column i of the tuple the pointer designates; a NULL sets the column's bit and leaves
   // its member alone, and raises 23502 at run time in a column that is never NULL.
   void storeColumn(CodeGen& codegen, values::RawValue tuple, uint32_t column, const SqlValue& value) const;
   // Constant false for a column that is never NULL.
   values::RawValue loadColumnIsNull(CodeGen& codegen, values::RawValue tuple, uint32_t column) const;
   SqlValue loadColumn(CodeGen& codegen, values::RawValue tuple, uint32_t column) const;

   uint32_t totalSize = 0;
   uint32_t memberCount = 0;
   std::vector<ColumnLayout> columns;
   MemberLayout nullIndicators;
   MemberLayout padding;
   std::string name;
   ir::Type tupleType;

   private:
   void place(MemberLayout& member, uint32_t size);
   values::RawValue memberPtr(CodeGen& codegen, values::RawValue tuple, int32_t memberIndex) const;
   // The byte of the bitmap that holds the column's bit, and the bit's mask.
   values::RawValue nullBytePtr(CodeGen& codegen, values::RawValue tuple, const ColumnLayout& column) const;
};

}
