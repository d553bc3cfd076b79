// The frame-slot allocator of the VM's register files.
#include "ir/FrameSlotAllocator.hpp"

#include "ir/Type.hpp"

namespace norda::codegen {

// Maps a value kind to a size and alignment, and serves slots of that shape from a stack of
// released ones before growing frameTop. The shape alone picks the stack, so a slot must be
// released with the shape it was allocated with. A kind not listed here gets size 0, and its slot
// takes no bytes of the frame.
FrameSlotAllocator::Shape FrameSlotAllocator::shapeOf(uint8_t kind) {
   switch (kind) {
      case ir::Type::Int1:
      case ir::Type::Int8: return {1, 1};
      case ir::Type::Int16: return {2, 2};
      case ir::Type::Int32: return {4, 4};
      case ir::Type::Int64:
      case ir::Type::Float64:
      case ir::Type::Ptr: return {8, 8};
      case ir::Type::Data128: return {16, 8};
      default: return {0, 1};
   }
}

std::vector<uint32_t>& FrameSlotAllocator::freeList(uint32_t size, uint32_t alignment) {
   if (size == alignment) {
      switch (size) {
         case 1: return free1;
         case 2: return free2;
         case 4: return free4;
         case 8: return free8;
         default: break;
      }
   }
   if (size == 16 && alignment == 8) return free16;
   return freeOther[static_cast<uint64_t>(size) << 32 | alignment];
}

uint32_t FrameSlotAllocator::allocate(uint32_t size, uint32_t alignment) {
   std::vector<uint32_t>& list = freeList(size, alignment);
   if (!list.empty()) {
      uint32_t slot = list.back();
      list.pop_back();
      return slot;
   }
   uint32_t top = frameTop;
   if (alignment != 0) {
      while (top % alignment != 0) {
         // The lowest set bit of top is the largest power of two that top is aligned to. With top
         // 5 and alignment 8, this frees 1 byte at 5 and 2 bytes at 6, and the slot starts at 8.
         uint32_t piece = top & (0u - top);
         freeList(piece, piece).push_back(top);
         top += piece;
      }
   }
   frameTop = top + size;
   return top;
}

void FrameSlotAllocator::release(uint32_t slot, uint32_t size, uint32_t alignment) {
   freeList(size, alignment).push_back(slot);
}

uint32_t FrameSlotAllocator::allocate(uint8_t kind) {
   Shape shape = shapeOf(kind);
   return allocate(shape.size, shape.alignment);
}

void FrameSlotAllocator::release(uint32_t slot, uint8_t kind) {
   Shape shape = shapeOf(kind);
   release(slot, shape.size, shape.alignment);
}

}
