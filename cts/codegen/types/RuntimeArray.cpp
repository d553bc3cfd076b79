// Decoding an array value into its view: the dimensions, the element slots, the null bitmap and the variable-size bytes.
#include "cts/codegen/types/RuntimeArray.hpp"

#include "cts/codegen/types/CompactLayout.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace norda {

namespace {

uint32_t readU32(const uint8_t* at) {
   uint32_t value;
   std::memcpy(&value, at, sizeof value);
   return value;
}

}

void RuntimeArray::init(RuntimeArray& target, RuntimeString array, const Type& elementType) {
   target.elementType = elementType;
   target.elementLogic = &codegen::TypeLogic::get(elementType.getTag());
   target.storageClass = codegen::TypeLogic::getStorageClass(elementType.getTag());
   target.array = array;
   target.elementSize = getCompactWidth(elementType);
   target.data = reinterpret_cast<const uint8_t*>(target.array.data());
   target.dimensionCount = readU32(target.data);
   target.dimensions = target.data + 4;
   uint64_t count = target.dimensionCount ? 1 : 0;
   for (uint32_t d = 0; d < target.dimensionCount; ++d) count *= readU32(target.dimensions + 8 * d + 4);
   target.numElements = count;
   target.elements = target.dimensions + uint64_t{8} * target.dimensionCount;
   target.nulls = target.elements + count * target.elementSize;
   target.strings = target.nulls + (count + 7) / 8;
}

void RuntimeArray::dump() const {
   std::fprintf(stderr,
                "RuntimeArray: element tag %u, storage class %" PRIu32 ", element size %" PRIu32 ", %" PRIu32
                " dimensions, %" PRIu64 " elements, %" PRIu32 " bytes\n",
                unsigned{elementType.getTagCode()}, storageClass, elementSize, dimensionCount, numElements, array.length());
   for (uint32_t d = 0; d < dimensionCount; ++d) {
      int32_t lowerBound;
      std::memcpy(&lowerBound, dimensions + 8 * d, sizeof lowerBound);
      std::fprintf(stderr, "  dimension %" PRIu32 ": lower bound %" PRId32 ", length %" PRIu32 "\n", d, lowerBound,
                   readU32(dimensions + 8 * d + 4));
   }
   for (uint64_t e = 0; e < numElements; ++e)
      if (nulls[e / 8] & (1u << (e % 8))) std::fprintf(stderr, "  element %" PRIu64 ": NULL\n", e);
}

}
