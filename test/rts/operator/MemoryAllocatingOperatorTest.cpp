// Tests of the budgeted memory block: sizes, exact fits, reuse of freed tuples, splitting, coalescing and the auxiliary area.
#include "rts/operator/MemoryAllocatingOperator.hpp"

#include "infra/util/MemoryRegion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace norda {
namespace {

AllocationContext makeContext() {
   return AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
      std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction");
}

// The header is the four bytes just before the payload: the payload size, with markers in its two
// lowest bits. Sizes are multiples of four, which leaves those bits free.
uint32_t headerOf(const void* payload) {
   uint32_t header;
   std::memcpy(&header, static_cast<const uint8_t*>(payload) - 4, sizeof(header));
   return header;
}

class MemoryAllocatingOperatorTest : public testing::Test {
   protected:
   // A block of budget bytes, initialised.
   MemoryAllocatingOperator& make(uint64_t budget) {
      // Each call replaces the block of the call before, so references and payload pointers from
      // an earlier make() are no longer valid.
      block = std::make_unique<MemoryAllocatingOperator>(region, budget);
      block->initMem();
      return *block;
   }
   static uint64_t freeBytes(const MemoryAllocatingOperator& block) {
      // Tuples grow upwards from the start and the auxiliary area downwards from the end; this is
      // the gap between them. Freed tuples on the free list are not counted.
      return static_cast<uint64_t>(block.getAuxEnd() - block.getTop());
   }

   // Declared before the block, so that the block is destroyed while its region still exists.
   MovableMemoryRegion region{makeContext()};
   std::unique_ptr<MemoryAllocatingOperator> block;
};

TEST_F(MemoryAllocatingOperatorTest, ExportedHeaderConstants) {
   EXPECT_EQ(MemoryAllocatingOperator::deletedMarker, 1u);
   EXPECT_EQ(MemoryAllocatingOperator::customMarker, 2u);
   // The mask is the complement of the two markers, so it strips both and leaves the size.
   EXPECT_EQ(MemoryAllocatingOperator::sizeMask, 0xFFFFFFFCu);
}

TEST_F(MemoryAllocatingOperatorTest, RequestsAreRoundedToPayloadSizes) {
   struct Case {
      uint32_t request;
      uint32_t payload;
   };
   // Sizes are rounded up to a multiple of four and to at least 8: 0 and 1 give 8, 9 gives 12, 101
   // gives 104.
   const Case cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 12}, {12, 12}, {13, 16}, {101, 104}};
   for (const Case& c : cases) {
      auto& operatorBlock = make(1000);
      uint8_t* before = operatorBlock.getTop();
      void* payload = operatorBlock.allocMem(c.request, 0);
      ASSERT_NE(payload, nullptr);
      EXPECT_EQ(payload, before + 4) << c.request;
      EXPECT_EQ(headerOf(payload), c.payload) << c.request;
      EXPECT_EQ(operatorBlock.getTop(), before + 4 + c.payload) << c.request;
   }
}

TEST_F(MemoryAllocatingOperatorTest, BudgetIsRoundedAndPaddingIsZeroed) {
   auto& operatorBlock = make(1001);
   EXPECT_EQ(operatorBlock.getMemorySize(), 1004u);
   EXPECT_EQ(freeBytes(operatorBlock), 1004u);
   // Filled with a nonzero pattern first, so that zeros found afterwards must come from allocMem.
   std::memset(operatorBlock.getMemory(), 0xAB, 1004);
   auto* payload = static_cast<uint8_t*>(operatorBlock.allocMem(9, 0));
   uint32_t tail;
   // A request of 9 becomes 12 bytes. The last word covers the ninth byte and the three bytes of
   // padding.
   std::memcpy(&tail, payload + 8, sizeof(tail));
   EXPECT_EQ(tail, 0u);
}

TEST_F(MemoryAllocatingOperatorTest, ExactFitWithAuxiliaryBytesSucceedsAndOneByteLessFails) {
   // 4 + 8 + 8 bytes: one tuple of 8 with its 8-byte pointer.
   auto& exact = make(20);
   // The second argument is taken from the auxiliary end in the same step, so both parts must fit
   // together.
   void* payload = exact.allocMem(8, 8);
   ASSERT_NE(payload, nullptr);
   EXPECT_EQ(freeBytes(exact), 0u);
   EXPECT_EQ(exact.allocMem(1, 0), nullptr);
   EXPECT_EQ(exact.allocAux(1), nullptr);

   // 16 bytes left after an allocation of 4: a request needing 20 is refused.
   auto& short1 = make(36);
   // A request of 4 is raised to 8 and takes 12 bytes with its header, which leaves 24 of the 36.
   ASSERT_NE(short1.allocMem(4, 0), nullptr);
   ASSERT_EQ(freeBytes(short1), 24u);
   void* top = short1.getTop();
   // Auxiliary bytes are not rounded: 5 bytes bring 24 down to 19, one short of the 4 + 8 + 8 the
   // next request needs. That refusal must leave both ends where they were.
   EXPECT_NE(short1.allocAux(5), nullptr);
   EXPECT_EQ(freeBytes(short1), 19u);
   EXPECT_EQ(short1.allocMem(8, 8), nullptr);
   EXPECT_EQ(short1.getTop(), top);
   EXPECT_EQ(freeBytes(short1), 19u);
}

TEST_F(MemoryAllocatingOperatorTest, ExhaustedBudgetReturnsNullUntilReleased) {
   auto& operatorBlock = make(256);
   int stored = 0;
   while (operatorBlock.allocMem(28, 8)) ++stored;
   // Each tuple takes 4 + 28 + 8 bytes.
   EXPECT_EQ(stored, 6);
   // Six tuples take 240 of the 256 bytes. The remaining 16 cannot hold a seventh, nor an
   // auxiliary request of 17.
   EXPECT_EQ(operatorBlock.allocAux(freeBytes(operatorBlock) + 1), nullptr);
   operatorBlock.releaseAllMem();
   EXPECT_EQ(freeBytes(operatorBlock), 256u);
   EXPECT_NE(operatorBlock.allocMem(28, 8), nullptr);
}

TEST_F(MemoryAllocatingOperatorTest, FreeingTheLastAllocationMovesTopBack) {
   auto& operatorBlock = make(1000);
   void* first = operatorBlock.allocMem(16, 0);
   uint8_t* afterFirst = operatorBlock.getTop();
   void* second = operatorBlock.allocMem(16, 0);
   // Each release here frees the tuple that ends at top, so top moves back over it and nothing
   // enters the free list. The final sweep therefore finds nothing to fold and returns false.
   operatorBlock.releaseMem(second);
   EXPECT_EQ(operatorBlock.getTop(), afterFirst);
   EXPECT_EQ(operatorBlock.getFreeList(), nullptr);
   operatorBlock.releaseMem(first);
   EXPECT_EQ(operatorBlock.getTop(), operatorBlock.getMemory());
   EXPECT_FALSE(operatorBlock.sweep());
}

TEST_F(MemoryAllocatingOperatorTest, FreedBlockIsReusedFirstFitAndSplitOnlyWhenTheRestIsLarge) {
   struct Case {
      uint32_t freed;
      bool split;
      uint32_t allocatedSize;
   };
   // 72 serving 8 leaves 64 (> 63): split; 20 serving 8 leaves 12 (< 8 + 8): whole; 28 serving 8
   // leaves 20 (>= 16): split.
   const Case cases[] = {{72, true, 8}, {20, false, 20}, {28, true, 8}};
   for (const Case& c : cases) {
      auto& operatorBlock = make(1000);
      void* victim = operatorBlock.allocMem(c.freed, 0);
      // A second tuple keeps the victim away from top; otherwise its release would move top back
      // and not fill the free list.
      ASSERT_NE(operatorBlock.allocMem(8, 0), nullptr);
      operatorBlock.releaseMem(victim);
      EXPECT_EQ(headerOf(victim), c.freed | MemoryAllocatingOperator::deletedMarker);
      uint8_t* top = operatorBlock.getTop();
      void* reused = operatorBlock.allocMem(8, 0);
      EXPECT_EQ(reused, victim) << c.freed;
      EXPECT_EQ(operatorBlock.getTop(), top) << c.freed;
      EXPECT_EQ(headerOf(reused), c.allocatedSize) << c.freed;
      if (c.split) {
         // The rest begins with its own header right behind the 8 bytes served, and the free list
         // points at that header, not at a payload. The new header costs 4 bytes, so 72 leaves a
         // payload of 60 and 28 leaves 16.
         uint8_t* rest = static_cast<uint8_t*>(victim) + 8;
         EXPECT_EQ(operatorBlock.getFreeList(), rest) << c.freed;
         EXPECT_EQ(headerOf(rest + 4), (c.freed - 12) | MemoryAllocatingOperator::deletedMarker) << c.freed;
      } else {
         EXPECT_EQ(operatorBlock.getFreeList(), nullptr) << c.freed;
      }
   }
}

TEST_F(MemoryAllocatingOperatorTest, ReusedBlockStartsWithoutTheOwnersMarker) {
   auto& operatorBlock = make(1000);
   auto* marked = static_cast<uint8_t*>(operatorBlock.allocMem(16, 0));
   ASSERT_NE(operatorBlock.allocMem(8, 0), nullptr);
   // The owner sets its marker by writing the header directly. Release adds the deleted marker
   // beside it, and reuse writes the bare size, which clears both.
   uint32_t header = 16 | MemoryAllocatingOperator::customMarker;
   std::memcpy(marked - 4, &header, sizeof(header));
   operatorBlock.releaseMem(marked);
   EXPECT_EQ(headerOf(marked), 16 | MemoryAllocatingOperator::customMarker | MemoryAllocatingOperator::deletedMarker);
   EXPECT_EQ(operatorBlock.allocMem(16, 0), marked);
   EXPECT_EQ(headerOf(marked), 16u);
}

TEST_F(MemoryAllocatingOperatorTest, SweepFoldsAdjacentFreeBlocksBeforeTopIntoTheBumpArea) {
   auto& operatorBlock = make(1000);
   void* kept = operatorBlock.allocMem(8, 0);
   uint8_t* afterKept = operatorBlock.getTop();
   void* a = operatorBlock.allocMem(8, 0);
   void* b = operatorBlock.allocMem(8, 0);
   void* last = operatorBlock.allocMem(8, 0);
   operatorBlock.releaseMem(a);
   operatorBlock.releaseMem(b);
   // This moves top back to the end of b, but a and b stay on the free list until sweep() folds
   // them. Its result tells whether it moved anything, hence false the second time.
   operatorBlock.releaseMem(last);
   EXPECT_NE(operatorBlock.getFreeList(), nullptr);
   EXPECT_TRUE(operatorBlock.sweep());
   EXPECT_EQ(operatorBlock.getTop(), afterKept);
   EXPECT_EQ(operatorBlock.getFreeList(), nullptr);
   EXPECT_FALSE(operatorBlock.sweep());
   EXPECT_EQ(headerOf(kept), 8u);
}

TEST_F(MemoryAllocatingOperatorTest, FailedFirstFitCoalescesNeighboursToServeALargerRequest) {
   auto& operatorBlock = make(60);
   void* a = operatorBlock.allocMem(8, 0);
   void* b = operatorBlock.allocMem(8, 0);
   void* c = operatorBlock.allocMem(8, 0);
   ASSERT_NE(operatorBlock.allocMem(8, 0), nullptr);
   // Released out of address order, so merging neighbours cannot depend on the order in which they
   // were freed.
   operatorBlock.releaseMem(b);
   operatorBlock.releaseMem(a);
   operatorBlock.releaseMem(c);
   // 12 bytes are left above top; a, b and c merge into 32 payload bytes.
   EXPECT_EQ(freeBytes(operatorBlock), 12u);
   // The request needs 32 bytes with its header and 12 are left above top. Merging turns the
   // headers of b and c into payload: 8 + 4 + 8 + 4 + 8 = 32. The 4 bytes beyond 28 are too few to
   // split off, so the header says 32.
   void* large = operatorBlock.allocMem(28, 0);
   EXPECT_EQ(large, a);
   EXPECT_EQ(headerOf(large), 32u);
   void* lastBytes = operatorBlock.allocMem(8, 0);
   EXPECT_EQ(lastBytes, operatorBlock.getTop() - 8);
   EXPECT_EQ(operatorBlock.allocMem(1, 0), nullptr);
}

TEST_F(MemoryAllocatingOperatorTest, ReleaseNormalMemKeepsTheAuxiliaryAreaAndReleaseAllMemDropsIt) {
   auto& operatorBlock = make(400);
   auto* pointers = static_cast<uint64_t*>(operatorBlock.allocAux(16));
   // The area grows down from the end: 400 - 16 = 384.
   ASSERT_EQ(reinterpret_cast<uint8_t*>(pointers), operatorBlock.getMemory() + 384);
   pointers[0] = 11;
   pointers[1] = 22;
   for (int i = 0; i < 10; ++i) ASSERT_NE(operatorBlock.allocMem(20, 0), nullptr);
   operatorBlock.releaseNormalMem();
   EXPECT_EQ(operatorBlock.getTop(), operatorBlock.getMemory());
   EXPECT_EQ(operatorBlock.getAuxEnd(), reinterpret_cast<uint8_t*>(pointers));
   // Fills the block until it refuses. Tuples of 24 bytes fit 16 times into 384 and end exactly at
   // the auxiliary area, so an overrun would show in the two stored values.
   while (operatorBlock.allocMem(20, 0)) {
   }
   EXPECT_EQ(pointers[0], 11u);
   EXPECT_EQ(pointers[1], 22u);
   operatorBlock.releaseAllMem();
   EXPECT_EQ(operatorBlock.getAuxEnd(), operatorBlock.getMemory() + 400);
   // Releasing zero bytes of an empty area changes nothing; the later release of 8 gives back
   // exactly what was taken.
   operatorBlock.releaseAux(0);
   ASSERT_NE(operatorBlock.allocAux(8), nullptr);
   operatorBlock.releaseAux(8);
   EXPECT_EQ(freeBytes(operatorBlock), 400u);
}

TEST_F(MemoryAllocatingOperatorTest, InitMemStartsAfreshAndCleanupGivesTheBlockBack) {
   auto& operatorBlock = make(100);
   void* freed = operatorBlock.allocMem(8, 4);
   ASSERT_NE(operatorBlock.allocMem(8, 0), nullptr);
   operatorBlock.releaseMem(freed);
   ASSERT_NE(operatorBlock.getFreeList(), nullptr);
   // A second initMem() on a block in use drops tuples, auxiliary bytes and free list together.
   operatorBlock.initMem();
   EXPECT_EQ(operatorBlock.getTop(), operatorBlock.getMemory());
   EXPECT_EQ(freeBytes(operatorBlock), 100u);
   EXPECT_EQ(operatorBlock.getFreeList(), nullptr);
   operatorBlock.cleanupMem();
   EXPECT_EQ(operatorBlock.getMemory(), nullptr);
   // Without memory, a request is refused with null like one that does not fit, and initMem()
   // makes the block usable again.
   EXPECT_EQ(operatorBlock.allocMem(1, 0), nullptr);
   operatorBlock.initMem();
   EXPECT_NE(operatorBlock.allocMem(1, 0), nullptr);
}

}
}
