// Tests of the append-only segmented vector: stable addresses, doubling capacity, LIFO removal,
// clearing, resizing and the geometry with a larger first segment.
#include "infra/parallel/SegmentedVector.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

// Each address is noted right after its append and compared only after the last one. A container
// that moved its elements while growing would fail the address check even if all values were
// right.
TEST(SegmentedVector, ElementsKeepTheirAddressesWhileItGrows) {
   SegmentedVector<uint64_t> vector;
   std::vector<const uint64_t*> addresses;
   for (uint64_t i = 0; i < 5000; ++i) {
      vector.pushBack(i * 3);
      addresses.push_back(&vector[i]);
   }
   ASSERT_EQ(vector.size(), 5000u);
   for (uint64_t i = 0; i < 5000; ++i) {
      EXPECT_EQ(&vector[i], addresses[i]) << i;
      EXPECT_EQ(vector[i], i * 3) << i;
   }
}

// From the second element on, the capacity is the smallest power of two that holds the size: 5
// elements need segments of 2, 2 and 4, so 8. An empty vector has allocated nothing.
TEST(SegmentedVector, CapacityDoublesSegmentBySegment) {
   struct Case {
      uint64_t size;
      uint64_t capacity;
   };
   // Segment 0 holds two elements, segment k holds 2^k more.
   const Case cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {1025, 2048}};
   for (const Case& c : cases) {
      SegmentedVector<uint32_t> vector;
      for (uint64_t i = 0; i < c.size; ++i) vector.pushBack(static_cast<uint32_t>(i));
      EXPECT_EQ(vector.getCapacity(), c.capacity) << "size " << c.size;
   }
}

// Pointer elements make value-initialisation visible: each slot that growTo adds must read as
// nullptr.
TEST(SegmentedVector, GrowToValueInitialisesNewElementsAndNeverShrinks) {
   SegmentedVector<int*> vector;
   vector.growTo(3);
   EXPECT_EQ(vector.size(), 3u);
   EXPECT_EQ(vector.getCapacity(), 4u);
   for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(vector[i], nullptr) << i;
   int value = 7;
   vector[1] = &value;
   int** kept = &vector[1];
   // A target below the current size of 3 must change nothing.
   vector.growTo(2);
   EXPECT_EQ(vector.size(), 3u);
   // Growing past several segments at once allocates every missing one and moves nothing.
   vector.growTo(1000);
   EXPECT_EQ(vector.size(), 1000u);
   EXPECT_EQ(vector.getCapacity(), 1024u);
   EXPECT_EQ(&vector[1], kept);
   EXPECT_EQ(vector[1], &value);
   EXPECT_EQ(vector[999], nullptr);
}

// The string taken out last also shows what a failed popBack does: it returns false and leaves the
// output at "a".
TEST(SegmentedVector, PopBackTakesTheLastElementFirst) {
   SegmentedVector<std::string> vector;
   for (const char* text : {"a", "b", "c"}) vector.pushBack(text);
   std::string out;
   for (const char* expected : {"c", "b", "a"}) {
      ASSERT_TRUE(vector.popBack(out));
      EXPECT_EQ(out, expected);
   }
   EXPECT_FALSE(vector.popBack(out));
   EXPECT_EQ(out, "a");
   EXPECT_TRUE(vector.empty());
   // The segments stay; appending again reuses them.
   vector.pushBack("d");
   EXPECT_EQ(vector[0], "d");
   EXPECT_EQ(vector.getCapacity(), 4u);
}

// The use count tells how many copies are alive. 100 appended copies and `tracked` make 101;
// popBack hands one over to `out`, and resetting that leaves 100. After clear only `tracked`
// itself may remain.
TEST(SegmentedVector, ClearDestroysEveryElementOnceAndFreesTheSegments) {
   auto tracked = std::make_shared<int>(0);
   {
      SegmentedVector<std::shared_ptr<int>> vector;
      for (int i = 0; i < 100; ++i) vector.pushBack(tracked);
      std::shared_ptr<int> out;
      ASSERT_TRUE(vector.popBack(out));
      out.reset();
      EXPECT_EQ(tracked.use_count(), 100);
      vector.clear();
      EXPECT_EQ(tracked.use_count(), 1);
      EXPECT_EQ(vector.size(), 0u);
      EXPECT_EQ(vector.getCapacity(), 0u);
      // Leaves one live element behind, so that the destructor has something to destroy at the end
      // of the scope.
      vector.pushBack(tracked);
   }
   // The destructor clears as well.
   EXPECT_EQ(tracked.use_count(), 1);
}

// Compiles only if appending and removing move the element and never copy it.
TEST(SegmentedVector, HoldsMoveOnlyElements) {
   SegmentedVector<std::unique_ptr<int>> vector;
   vector.pushBack(std::make_unique<int>(7));
   std::unique_ptr<int> out;
   ASSERT_TRUE(vector.popBack(out));
   ASSERT_TRUE(out);
   EXPECT_EQ(*out, 7);
}

// The geometry of a first segment of 32 elements over 32-bit indexes.
using WideVector = SegmentedVector<uint32_t, 5, 32>;

// Indexes below 32 lie in segment 0. Above that the highest set bit b gives segment b - 4 and
// offset index - 2^b: 127 has highest bit 6, so segment 2 and offset 127 - 64 = 63.
TEST(SegmentedVector, AWiderFirstSegmentPlacesEveryIndexByItsHighestBit) {
   struct Case {
      uint64_t index;
      unsigned segment;
      uint64_t offset;
   };
   const Case cases[] = {{0, 0, 0}, {31, 0, 31}, {32, 1, 0}, {63, 1, 31}, {64, 2, 0}, {127, 2, 63}, {128, 3, 0},
      {uint64_t{1} << 31, 27, 0}, {(uint64_t{1} << 32) - 1, 27, (uint64_t{1} << 31) - 1}};
   // Bits 5 to 31 give one segment each, 27 in all, plus segment 0.
   static_assert(WideVector::segmentCount == 28);
   for (const Case& c : cases) {
      unsigned segment = WideVector::segmentOf(c.index);
      EXPECT_EQ(segment, c.segment) << c.index;
      EXPECT_EQ(WideVector::offsetIn(c.index, segment), c.offset) << c.index;
   }
}

// Shrinking gives up the segments that no longer hold an element: from 100 to 40 the capacity
// falls from 128 to 64, and at 32 only the first segment is left.
TEST(SegmentedVector, ResizeGrowsAndShrinksSegmentBySegment) {
   struct Case {
      uint64_t size;
      uint64_t capacity;
   };
   // Each step starts from the size of the one before.
   const Case steps[] = {{1, 32}, {33, 64}, {100, 128}, {40, 64}, {32, 32}, {0, 0}, {129, 256}};
   WideVector vector;
   for (const Case& step : steps) {
      vector.resize(step.size);
      EXPECT_EQ(vector.size(), step.size);
      EXPECT_EQ(vector.getCapacity(), step.capacity) << "size " << step.size;
   }
}

TEST(SegmentedVector, ShrinkingDestroysTheCutElementsInIndexOrder) {
   // Static because a member function of a local class cannot use the automatic variables of the
   // enclosing function. While it is null, destructors record nothing.
   static std::vector<int>* destroyed = nullptr;
   struct Tracked {
      int index = -1;
      ~Tracked() {
         if (destroyed) destroyed->push_back(index);
      }
   };
   std::vector<int> order;
   destroyed = &order;
   {
      SegmentedVector<Tracked, 5, 32> vector;
      vector.resize(100);
      for (int i = 0; i < 100; ++i) vector[static_cast<uint64_t>(i)].index = i;
      Tracked* kept = &vector[39];
      vector.resize(40);
      std::vector<int> expected;
      for (int i = 40; i < 100; ++i) expected.push_back(i);
      EXPECT_EQ(order, expected);
      EXPECT_EQ(&vector[39], kept);
      // Forgets the 60 elements cut by the resize, so that the count below covers only the 40 that
      // the vector's destructor destroys.
      order.clear();
   }
   EXPECT_EQ(order.size(), 40u);
   // The static pointer outlives `order` and must not be left pointing to it.
   destroyed = nullptr;
}

// Resizing to 32 fills the first segment exactly, so the next append has to allocate. The returned
// index is the size before the append.
TEST(SegmentedVector, EmplaceBackAtFullCapacityAddsASegmentAndReturnsTheIndex) {
   WideVector vector;
   vector.resize(32);
   ASSERT_EQ(vector.getCapacity(), 32u);
   EXPECT_EQ(vector.emplaceBack(7u), 32u);
   EXPECT_EQ(vector.getCapacity(), 64u);
   EXPECT_EQ(vector[32], 7u);
   EXPECT_EQ(vector.pushBack(8u), 33u);
}

}
}
