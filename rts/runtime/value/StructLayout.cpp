// Computing the layout of a composite type's values.
#include "rts/runtime/value/StructLayout.hpp"

#include <algorithm>

namespace norda {

// Assigns each field of a composite type its place in a fixed area: the fixed-size slots in
// ascending size, then the bitmap for nullable fields. Variable-length fields have no slot of
// their own but share one offset table, placed among the slots.
uint32_t StructLayout::fixedSizeOf(BasicType basicType) {
   switch (basicType) {
      case BasicType::Void:
      case BasicType::Bool: return 1;
      case BasicType::Int16: return 2;
      case BasicType::UInt32:
      case BasicType::Int32: return 4;
      case BasicType::UInt64:
      case BasicType::Int64:
      case BasicType::Double: return 8;
      case BasicType::Fixed128: return 16;
      case BasicType::Varlen: return 0;
   }
   return 0;
}

// For a nullable Bool, an Int64, a nullable Varlen and an Int32, the Bool lands at 0, the Int32 at
// 1, the offset table at 5, the Int64 at 9 and the bitmap at 17, for a fixed size of 18. No
// padding is added, so offsets may be unaligned.
StructLayout StructLayout::compute(std::string typeName, const std::vector<std::pair<std::string, Type>>& fields) {
   constexpr uint32_t offsetTable = 0xFFFFFFFFu;
   StructLayout layout;
   layout.typeName = std::move(typeName);
   layout.fieldCount = static_cast<uint32_t>(fields.size());
   // (size, field number) of every slot of the fixed area.
   std::vector<std::pair<uint32_t, uint32_t>> slots;
   uint32_t nullable = 0, variable = 0;
   for (uint32_t i = 0; i < fields.size(); ++i) {
      Field field;
      field.name = fields[i].first;
      field.type = fields[i].second;
      field.basicType = field.type.getBasicType();
      // Nullable fields are numbered from 1, variable ones from 0.
      if (field.type.isNullable()) field.nullIndex = ++nullable;
      if (field.basicType == BasicType::Varlen)
         field.variableIndex = variable++;
      else
         slots.emplace_back(fixedSizeOf(field.basicType), i);
      layout.fields.push_back(std::move(field));
   }
   layout.hasVariableFields = variable != 0;
   if (layout.hasVariableFields) slots.emplace_back(4, offsetTable);
   // The table's number sorts after every field's, so it follows the 4-byte fields.
   std::sort(slots.begin(), slots.end());
   uint32_t offset = 0;
   for (auto [size, index] : slots) {
      if (index == offsetTable) {
         layout.offsetTableOffset = offset;
         // The table sorts as a single 4-byte slot but takes 4 bytes for each variable field.
         offset += 4 * variable;
      } else {
         layout.fields[index].offset = offset;
         offset += size;
      }
   }
   if (nullable) {
      layout.nullBitmapOffset = offset;
      layout.nullBitmapBytes = (nullable + 7) / 8;
      offset += layout.nullBitmapBytes;
   }
   layout.fixedSize = offset;
   return layout;
}

}
