// The layout of the values of one composite type: fixed-size fields packed at computed offsets, the end offsets
// of the variable-size fields, the null bitmap, then the variable-size data.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norda {

struct StructLayout {
   struct Field {
      BasicType basicType = BasicType::Void;
      // Of a fixed-size field, in the fixed area.
      uint32_t offset = 0;
      // Of a nullable field its number among the nullable fields from 1; 0 for a field that cannot be NULL.
      uint32_t nullIndex = 0;
      // Of a variable-size field its number among them from 0.
      uint32_t variableIndex = 0;
      Type type;
      std::string name;
   };

   // The type's name, for messages.
   std::string typeName;
   uint32_t fixedSize = 0;
   // 0 when no field is nullable.
   uint32_t nullBitmapOffset = 0;
   uint32_t nullBitmapBytes = 0;
   // 0 when no field has a variable size.
   uint32_t offsetTableOffset = 0;
   uint32_t fieldCount = 0;
   bool hasVariableFields = false;
   std::vector<Field> fields;

   // The bytes a fixed-size field of the basic type takes; 0 for a variable-size one.
   static uint32_t fixedSizeOf(BasicType basicType);
   // Fields sorted by size (then by position) from offset 0, so the fixed area has no padding; the end offsets
   // take the place of one more 4-byte field after the 4-byte fields; the null bitmap ends the fixed area.
   static StructLayout compute(std::string typeName, const std::vector<std::pair<std::string, Type>>& fields);
};

}
