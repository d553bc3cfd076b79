// The decoded view of one SQL array value that generated code fills at run time and reads field by field.
#pragma once

#include "rts/types/Type.hpp"
#include "rts/runtime/value/ArrayElementPrinters.hpp"
#include "rts/types/RuntimeString.hpp"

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
   RuntimeArray() = default;
   // The shape only: the value, its dimensions, element count and first slot; no element type, a slot
   // size of 0 and no null bitmap. The pointers of a value of up to 12 bytes refer to the view's own copy,
   // so the view stays where it was built.
   explicit RuntimeArray(RuntimeString value);
   // The whole view, as init fills it.
   RuntimeArray(RuntimeString value, const Type& elementType);
   // Fills every field from the array value and its element type; the view points into its own
   // copy of the value, so it stays valid as long as the value's bytes do.
   static void init(RuntimeArray& target, RuntimeString array, const Type& elementType);
   // The slot size of an element kind: 1, 1, 2, 4, 4, 8, 8, 8, 4 (the end offset of a variable-size
   // element) and 16 for Void to Fixed128.
   static uint32_t getElementSize(BasicType kind);
   // The slot of element index (of a variable-size element its end offset, not its bytes).
   const uint8_t* getElementPtr(uint64_t index) const { return elements + index * elementSize; }
   bool isElementNull(uint64_t index) const { return (nulls[index / 8] >> (index % 8)) & 1; }
   // The bytes the value takes: for variable-size elements the last end offset, which is the value's
   // whole length; otherwise the fixed part up to the end of the null bitmap.
   uint64_t dataLength() const;
   // The printer of the element kind (in fixed for the fixed-size kinds, in variable for variable-size elements, the
   // other null; both null for a shape-only view) and the element type's text output function, null when it has
   // none. The variable-size printer takes a string the caller has made over the element's bytes.
   void getArrayPrinters(ElementPrinter& fixed, ElementPrinter& variable, OutputFunction& output) const;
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
