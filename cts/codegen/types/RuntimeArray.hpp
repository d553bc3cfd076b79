// The decoded view of one SQL array value that generated code fills at run time and reads field by field.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>

namespace norda {

namespace codegen {
class TypeLogic;
}

// An array value is stored as: the dimension count d (u32); d entries {lower bound (i32),
// length (u32)}; the element area (one slot per element: the value for fixed-size elements,
// the u32 end offset counted from the start of the value for variable-size ones); the null
// bitmap (bit e of byte e / 8 set = element e is NULL); the bytes of variable-size elements.
// The empty array is {1, 1, 0}.
struct [[gnu::visibility("default")]] RuntimeArray {
   // Fills every field from the array value and its element type; the view points into its own
   // copy of the value, so it stays valid as long as the value's bytes do.
   static void init(RuntimeArray& target, RuntimeString array, const Type& elementType);
   // Prints the fields to standard error, for debugging generated code.
   void dump() const;

   Type elementType;
   const codegen::TypeLogic* elementLogic;
   uint32_t storageClass;
   RuntimeString array;
   // Bytes of one element slot.
   uint32_t elementSize;
   uint32_t dimensionCount;
   // The product of the dimension lengths.
   uint64_t numElements;
   const uint8_t* data;
   const uint8_t* dimensions;
   const uint8_t* elements;
   const uint8_t* nulls;
   const uint8_t* strings;
};
static_assert(sizeof(RuntimeArray) == 96 && alignof(RuntimeArray) == 8);

}
