// Tests of the append-only segmented vector: stable addresses, doubling capacity, LIFO removal, clearing.
#include "infra/parallel/SegmentedVector.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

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

TEST(SegmentedVector, GrowToValueInitialisesNewElementsAndNeverShrinks) {
   SegmentedVector<int*> vector;
   vector.growTo(3);
   EXPECT_EQ(vector.size(), 3u);
   EXPECT_EQ(vector.getCapacity(), 4u);
   for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(vector[i], nullptr) << i;
   int value = 7;
   vector[1] = &value;
   int** kept = &vector[1];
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
      vector.pushBack(tracked);
   }
   // The destructor clears as well.
   EXPECT_EQ(tracked.use_count(), 1);
}

TEST(SegmentedVector, HoldsMoveOnlyElements) {
   SegmentedVector<std::unique_ptr<int>> vector;
   vector.pushBack(std::make_unique<int>(7));
   std::unique_ptr<int> out;
   ASSERT_TRUE(vector.popBack(out));
   ASSERT_TRUE(out);
   EXPECT_EQ(*out, 7);
}

}
}
