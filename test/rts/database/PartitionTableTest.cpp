// Tests of the segmented vector that holds the partition table: element count, stable segments, zero-filled elements.
#include "rts/database/PartitionTable.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norda {
namespace {

TEST(svector, GrowsAndShrinksAcrossSegmentsKeepingAddresses) {
   svector<uint64_t> vector;
   EXPECT_EQ(vector.size(), 0u);
   std::vector<uint64_t*> addresses;
   for (uint64_t i = 0; i < 70; ++i) {
      vector.growByOne();
      EXPECT_EQ(vector.size(), i + 1);
      EXPECT_EQ(vector[i], 0u) << i;
      vector[i] = i + 100;
      addresses.push_back(&vector[i]);
   }
   for (uint64_t i = 0; i < 70; ++i) {
      EXPECT_EQ(&vector[i], addresses[i]) << i;
      EXPECT_EQ(vector[i], i + 100) << i;
   }
   // Shrinking below a segment boundary and growing again gives zero-filled elements.
   while (vector.size() > 31) vector.shrinkByOne();
   EXPECT_EQ(&vector[30], addresses[30]);
   for (uint64_t i = 31; i < 40; ++i) {
      vector.growByOne();
      EXPECT_EQ(vector[i], 0u) << i;
   }
   while (vector.size()) vector.shrinkByOne();
   vector.growByOne();
   EXPECT_EQ(vector.size(), 1u);
   EXPECT_EQ(vector[0], 0u);
}

TEST(svector, ShrinkingEmptiesSlotVectors) {
   PartitionTable table;
   table.growByOne();
   table[0].growTo(5);
   EXPECT_EQ(table[0].getCapacity(), 8u);
   table.shrinkByOne();
   table.growByOne();
   EXPECT_EQ(table[0].size(), 0u);
   EXPECT_EQ(table[0].getCapacity(), 0u);
}

}
}
