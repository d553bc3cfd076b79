// The decoded shape of a non-empty array value, for the run-times that walk its elements: the dimensions, the
// null bitmap, the bytes of variable-size elements and the printing of each element through its kind's printer.
#pragma once

#include "rts/types/CompactLayout.hpp"
#include "rts/runtime/value/ArrayElementPrinters.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstdint>
#include <cstring>

namespace norda {

// The element type of an array type: the tag before it, not nullable, with the array's modifiers.
constexpr Type elementTypeOf(const Type& arrayType) {
   return Type(static_cast<TypeTag>(arrayType.getTagCode() - 1), false, arrayType.getFirstModifier(), arrayType.getSecondModifier());
}

class ArrayReader {
   public:
   ArrayReader(RuntimeString array, Type elementType)
      : array(array), bytes(this->array.data()), elementType(elementType), printer(elementPrinterOf(elementType.getBasicType())),
        slotBytes(getCompactWidth(elementType)) {
      dimensionCount = load<uint32_t>(bytes);
      for (uint32_t d = 0; d < dimensionCount; ++d) count *= lengthOf(d);
      slots = bytes + 4 + 8 * uint64_t{dimensionCount};
      nulls = slots + count * slotBytes;
      strings = nulls + (count + 7) / 8;
   }

   template <typename T>
   static T load(const char* at) {
      T value;
      std::memcpy(&value, at, sizeof(T));
      return value;
   }

   int32_t lowerBoundOf(uint32_t d) const { return load<int32_t>(bytes + 4 + 8 * uint64_t{d}); }
   uint32_t lengthOf(uint32_t d) const { return load<uint32_t>(bytes + 8 + 8 * uint64_t{d}); }
   bool isNull(uint64_t e) const { return static_cast<uint8_t>(nulls[e / 8]) & (1u << (e % 8)); }

   // The number of innermost dimensions that close and reopen before element e (0 < e < count).
   uint32_t wrapsBefore(uint64_t e) const {
      uint32_t wraps = 0;
      uint64_t period = 1;
      for (uint32_t d = dimensionCount - 1; d > 0; --d) {
         period *= lengthOf(d);
         if (!period || e % period) break;
         ++wraps;
      }
      return wraps;
   }

   // The bytes of variable-size element e, as a string over the value's bytes, marked temporary when the value is.
   RuntimeString stringOf(uint64_t e) const {
      const char* slot = slots + e * slotBytes;
      const char* start = e ? bytes + load<uint32_t>(slot - 4) : strings;
      return StringRuntime::substr(array, start, static_cast<uint32_t>(bytes + load<uint32_t>(slot) - start));
   }

   // Prints non-NULL element e through the element type's output function with the printer of its kind.
   void printElement(uint64_t e, StringAllocator* allocator, OutputWriter writer, void* context, OutputFunction output) const {
      if (elementType.getBasicType() == BasicType::Varlen) {
         const RuntimeString text = stringOf(e);
         return printer(allocator, writer, context, elementType, output, &text);
      }
      printer(allocator, writer, context, elementType, output, slots + e * slotBytes);
   }

   RuntimeString array;
   const char* bytes;
   Type elementType;
   ElementPrinter printer;
   uint32_t slotBytes;
   uint32_t dimensionCount = 0;
   uint64_t count = 1;
   const char* slots;
   const char* nulls;
   const char* strings;
};

}
