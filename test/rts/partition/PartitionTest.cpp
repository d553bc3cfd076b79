// Tests of a partition's row counts.
#include "rts/partition/Partition.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

// Adjusts the stored and deleted counts separately and checks the live count derived from them.
TEST(Partition, LiveRowsAreStoredRowsThatAreNotDeleted) {
   Partition partition;
   partition.addStoredRows(10);
   partition.addDeletedRows(4);
   EXPECT_EQ(partition.getLiveRowCount(), 6u);
   // Leaves 0 stored against 4 deleted, where the live count stops at 0.
   partition.addStoredRows(-10);
   EXPECT_EQ(partition.getStoredRowCount(), 0u);
   EXPECT_EQ(partition.getLiveRowCount(), 0u) << "deletes counted before their rows never wrap around";
}

}
}
