// Decoding an array value into its view: the dimensions, the element slots, the null bitmap and the variable-size bytes.
#include "cts/codegen/types/RuntimeArray.hpp"

#include "rts/types/CompactLayout.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace norda {

namespace {

uint32_t readU32(const uint8_t* at) {
   uint32_t value;
   std::memcpy(&value, at, sizeof value);
   return value;
}

}

RuntimeArray::RuntimeArray(RuntimeString value)
   : elementType(), elementLogic(nullptr), storageClass(0), array(value), elementSize(0), nulls(nullptr), strings(nullptr) {
   data = reinterpret_cast<const uint8_t*>(array.data());
   dimensionCount = readU32(data);
   dimensions = data + 4;
   // The length-0 value, without dimensions, holds no element.
   uint64_t count = dimensionCount ? 1 : 0;
   for (uint32_t d = 0; d < dimensionCount; ++d) count *= readU32(dimensions + 8 * d + 4);
   numElements = count;
   elements = dimensions + uint64_t{8} * dimensionCount;
}

RuntimeArray::RuntimeArray(RuntimeString value, const Type& elementType) : RuntimeArray(value) {
   this->elementType = elementType;
   elementLogic = &codegen::TypeLogic::get(elementType.getTag());
   storageClass = codegen::TypeLogic::getStorageClass(elementType.getTag());
   elementSize = getCompactWidth(elementType);
   nulls = elements + numElements * elementSize;
   strings = nulls + (numElements + 7) / 8;
}

void RuntimeArray::init(RuntimeArray& target, RuntimeString array, const Type& elementType) {
   new (&target) RuntimeArray(array, elementType);
}

uint32_t RuntimeArray::getElementSize(BasicType kind) {
   static constexpr uint32_t sizes[] = {1, 1, 2, 4, 4, 8, 8, 8, 4, 16};
   return sizes[static_cast<uint8_t>(kind)];
}

uint64_t RuntimeArray::dataLength() const {
   if (storageClass == static_cast<uint32_t>(BasicType::Varlen) && numElements) return readU32(getElementPtr(numElements - 1));
   return static_cast<uint64_t>(strings - data);
}

void RuntimeArray::getArrayPrinters(ElementPrinter& fixed, ElementPrinter& variable, OutputFunction& output) const {
   if (!elementLogic) {
      fixed = variable = nullptr;
      output = nullptr;
      return;
   }
   getElementPrinters(static_cast<BasicType>(storageClass), fixed, variable);
   output = elementLogic->getOutput(codegen::TypeLogic::OutputFormat::Text);
}

void RuntimeArray::dump() const {
   // Each line is flushed, so that the print survives a crash of the generated code that asked for it.
   auto line = [](const std::string& text) {
      std::fprintf(stderr, "%s\n", text.c_str());
      std::fflush(stderr);
   };
   line("-------");
   line("Byte length: " + std::to_string(array.length()));
   std::string shape = "Dimensions: " + std::to_string(dimensionCount) + "(";
   for (uint32_t d = 0; d < dimensionCount; ++d) {
      int32_t lowerBound;
      std::memcpy(&lowerBound, dimensions + 8 * d, sizeof lowerBound);
      shape += (d ? ",[" : "[") + std::to_string(lowerBound) + ":" + std::to_string(readU32(dimensions + 8 * d + 4)) + "]";
   }
   line(shape + ")");
   line("# elements: " + std::to_string(numElements));
   // A shape-only view has no slot size to read the slots with.
   for (uint64_t e = 0; elementSize && e < numElements; ++e) {
      const uint8_t* slot = getElementPtr(e);
      std::string text = std::to_string(e) + ": ";
      if (elementSize == 16) {
         uint64_t halves[2];
         std::memcpy(halves, slot, sizeof halves);
         text += "(" + std::to_string(halves[0]) + "," + std::to_string(halves[1]) + ")";
      } else if (elementSize == 1) {
         text += std::to_string(unsigned{*slot});
      } else {
         int64_t value = 0;
         if (elementSize == 2) {
            int16_t v;
            std::memcpy(&v, slot, 2);
            value = v;
         } else if (elementSize == 4) {
            int32_t v;
            std::memcpy(&v, slot, 4);
            value = v;
         } else {
            std::memcpy(&value, slot, 8);
         }
         text += std::to_string(value);
      }
      if (nulls && isElementNull(e)) text += " (null)";
      line(text);
   }
   line("-------");
}

}
