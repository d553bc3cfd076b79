// Slots of a VM register file: handed out by size and alignment from a growing frame top, and
// handed out again, last released first, to later requests of exactly the same shape.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace norda::codegen {

class FrameSlotAllocator {
   public:
   explicit FrameSlotAllocator(uint32_t frameTop) : frameTop(frameTop) {}

   // Alignment is a power of two; a gap before an aligned slot is kept as free pieces, each aligned
   // to its own size.
   uint32_t allocate(uint32_t size, uint32_t alignment);
   void release(uint32_t slot, uint32_t size, uint32_t alignment);
   // Size and alignment of a value of an IR basic kind (0 to 8).
   void release(uint32_t slot, uint8_t kind);
   uint32_t allocate(uint8_t kind);

   struct Shape {
      uint32_t size;
      uint32_t alignment;
   };
   static Shape shapeOf(uint8_t kind);

   // The first byte not handed out yet: the frame size the slots so far need.
   uint32_t frameTop;

   private:
   std::vector<uint32_t>& freeList(uint32_t size, uint32_t alignment);

   std::vector<uint32_t> free1;
   std::vector<uint32_t> free2;
   std::vector<uint32_t> free4;
   std::vector<uint32_t> free8;
   // Size 16, alignment 8: the 128-bit values.
   std::vector<uint32_t> free16;
   // Every other shape, keyed by size << 32 | alignment.
   std::unordered_map<uint64_t, std::vector<uint32_t>> freeOther;
};

}
