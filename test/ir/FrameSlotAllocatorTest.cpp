// The frame-slot allocator: slots from the frame top, padding pieces kept for later, and reuse of
// released slots of exactly the same shape, last released first.
#include "ir/FrameSlotAllocator.hpp"
#include "ir/Type.hpp"

#include <gtest/gtest.h>

using norda::codegen::FrameSlotAllocator;
using norda::codegen::ir::Type;

namespace {

TEST(FrameSlotAllocatorTest, SlotsComeFromTheFrameTop) {
   FrameSlotAllocator slots(16);
   // The constructor's argument is the first free offset. As 16 is already a multiple of 8, no
   // padding arises and the top moves to 16 + 8 = 24.
   EXPECT_EQ(slots.allocate(8, 8), 16u);
   EXPECT_EQ(slots.frameTop, 24u);
}

TEST(FrameSlotAllocatorTest, ThePaddingBeforeAnAlignedSlotIsHandedOutLater) {
   FrameSlotAllocator slots(16);
   EXPECT_EQ(slots.allocate(1, 1), 16u);
   EXPECT_EQ(slots.frameTop, 17u);
   // The top 17 is rounded up to 24. The gap from 17 to 23 is kept as three pieces: 1 byte at 17,
   // 2 at 18 and 4 at 20.
   EXPECT_EQ(slots.allocate(8, 8), 24u);
   EXPECT_EQ(slots.frameTop, 32u);
   EXPECT_EQ(slots.allocate(4, 4), 20u);
   EXPECT_EQ(slots.allocate(2, 2), 18u);
   EXPECT_EQ(slots.allocate(1, 1), 17u);
   EXPECT_EQ(slots.frameTop, 32u);
   // The gap is used up, so this byte comes from the top again.
   EXPECT_EQ(slots.allocate(1, 1), 32u);
}

TEST(FrameSlotAllocatorTest, PaddingPiecesAreAlignedToTheirOwnSize) {
   FrameSlotAllocator six(6);
   // The gap at 6 and 7 is one piece of 2 bytes, as 6 is a multiple of 2.
   EXPECT_EQ(six.allocate(8, 8), 8u);
   EXPECT_EQ(six.allocate(2, 2), 6u);
   FrameSlotAllocator twelve(12);
   EXPECT_EQ(twelve.allocate(16, 16), 16u);
   EXPECT_EQ(twelve.frameTop, 32u);
   EXPECT_EQ(twelve.allocate(4, 4), 12u);
}

TEST(FrameSlotAllocatorTest, ReleasedSlotsComeBackLastInFirstOut) {
   FrameSlotAllocator slots(64);
   // The allocator takes the offset and shape as given; it did not hand out these slots itself.
   slots.release(40, 8, 8);
   slots.release(48, 8, 8);
   EXPECT_EQ(slots.allocate(8, 8), 48u);
   EXPECT_EQ(slots.allocate(8, 8), 40u);
   EXPECT_EQ(slots.allocate(8, 8), 64u);
}

TEST(FrameSlotAllocatorTest, OnlyTheExactShapeReusesASlot) {
   FrameSlotAllocator slots(64);
   slots.release(16, 16, 8);
   // The released slot has the right size but was released with alignment 8, so the request is
   // served from the top.
   EXPECT_EQ(slots.allocate(16, 16), 64u);
   slots.release(32, 8, 8);
   // A free slot of 8 bytes is not split for a smaller request; the top is at 64 + 16 = 80.
   EXPECT_EQ(slots.allocate(4, 4), 80u);
   EXPECT_EQ(slots.allocate(16, 8), 16u);
   // Other shapes go through the map, one list per shape.
   uint32_t odd = slots.allocate(24, 16);
   // The top 84 is rounded up to 96, and the slot ends at 120.
   EXPECT_EQ(odd, 96u);
   slots.release(odd, 24, 16);
   EXPECT_EQ(slots.allocate(24, 8), 120u);
   EXPECT_EQ(slots.allocate(24, 16), 96u);
}

TEST(FrameSlotAllocatorTest, KindsHaveTheirSizeAndAlignment) {
   const std::pair<uint8_t, FrameSlotAllocator::Shape> shapes[] = {
      {Type::Void, {0, 1}},  {Type::Int1, {1, 1}},    {Type::Int8, {1, 1}},     {Type::Int16, {2, 2}}, {Type::Int32, {4, 4}},
      {Type::Int64, {8, 8}}, {Type::Float64, {8, 8}}, {Type::Data128, {16, 8}}, {Type::Ptr, {8, 8}}};
   for (auto [kind, shape] : shapes) {
      EXPECT_EQ(FrameSlotAllocator::shapeOf(kind).size, shape.size) << int(kind);
      EXPECT_EQ(FrameSlotAllocator::shapeOf(kind).alignment, shape.alignment) << int(kind);
   }
   FrameSlotAllocator slots(16);
   EXPECT_EQ(slots.allocate(Type::Int1), 16u);
   EXPECT_EQ(slots.allocate(Type::Data128), 24u);
   slots.release(24, Type::Data128);
   // Int1 and Int8 have the same shape, so a slot allocated as one may be released as the other.
   slots.release(16, Type::Int8);
   EXPECT_EQ(slots.allocate(16, 8), 24u);
   EXPECT_EQ(slots.allocate(1, 1), 16u);
   // A void value takes no room.
   EXPECT_EQ(slots.allocate(Type::Void), 40u);
   EXPECT_EQ(slots.frameTop, 40u);
}

}
