// Tests of the row counts of a partition object: its stored tuples and those its deleted set leaves, for
// either layout.
#include "rts/partition/PartitionRowCounts.hpp"

#include "test/rts/partition/CountedPartitionSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

// Counts the rows of a partition object before any store, after storing and after deleting, for
// the column and the block layout alike. Deleting lowers only the live count, and a null object
// counts as empty.
TEST(PartitionRowCountsTest, StoredAndLiveRowsOfEitherLayout) {
   for (bool blockLayout : {false, true}) {
      SCOPED_TRACE(blockLayout ? "block layout" : "column layout");
      test::CountedPartition partition(blockLayout);
      PartitionRowCounts empty = countPartitionRows(partition.slotObject(), blockLayout);
      EXPECT_EQ(empty.stored, 0u);
      EXPECT_EQ(empty.live, 0u);
      partition.store(700);
      PartitionRowCounts counts = countPartitionRows(partition.slotObject(), blockLayout);
      EXPECT_EQ(counts.stored, 700u);
      EXPECT_EQ(counts.live, 700u) << "no deleted set yet";
      // Both ends are included, so 100 rows go and 700 - 100 = 600 stay live.
      partition.erase(100, 199);
      counts = countPartitionRows(partition.slotObject(), blockLayout);
      EXPECT_EQ(counts.stored, 700u) << "deleted tuples stay stored";
      EXPECT_EQ(counts.live, 600u);
   }
}

// A null object must be answered with zeros before either layout's structures are read.
TEST(PartitionRowCountsTest, NoObjectHasNoRows) {
   for (bool blockLayout : {false, true}) {
      PartitionRowCounts counts = countPartitionRows(nullptr, blockLayout);
      EXPECT_EQ(counts.stored, 0u);
      EXPECT_EQ(counts.live, 0u);
   }
}

}
}
