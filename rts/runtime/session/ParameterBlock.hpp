// The packed parameter values of one execution, as generated code reads them: one fixed slot per
// parameter in parameter order (16 bytes of data, then a null byte), the bytes of long strings after
// the last slot, where the slots' strings point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace norda {

class ParameterBlock {
   public:
   // Every slot, and so every 16-byte value in it, starts at a multiple of 16.
   static constexpr uint32_t slotSize = 32;
   static constexpr uint32_t nullOffset = 16;

   // A zero-filled block of that many bytes.
   explicit ParameterBlock(size_t size);

   uint8_t* data() { return reinterpret_cast<uint8_t*>(words.get()); }
   const void* get() const { return words.get(); }
   size_t size() const { return byteSize; }

   private:
   struct alignas(16) Word {
      uint8_t bytes[16];
   };
   std::unique_ptr<Word[]> words;
   size_t byteSize;
};

}
