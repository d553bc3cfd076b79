// Tests of what a table holds now: its live rows summed over the database's partitions, and
// the nullability its columns are read with.
#include "cts/infra/Relation.hpp"

#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/partition/Partition.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

class RelationRowCountTest : public test::SchemaTest {
   protected:
   static constexpr uint32_t tableId = 5;

   ~RelationRowCountTest() override {
      for (uint32_t p = 0; p < partitioned.getPartitionCount(); ++p)
         if (partitioned.getPartitions()[p].size() > tableId) *partitioned.getPartitionSlot(p, tableId) = nullptr;
   }

   Database partitioned{environment.tracker, "alice", DatabaseAccessMode::ReadWrite, true, 3};
   Relation table{tableId, 10000, 1, "orders", 32};
   Partition partitions[2];
};

TEST_F(RelationRowCountTest, LiveRowsAreSummedOverThePartitionsThatHoldTheTable) {
   EXPECT_EQ(table.getLiveRowCount(partitioned), 0u) << "no slot for the table yet";
   partitioned.initRelationData(tableId);
   EXPECT_EQ(table.getLiveRowCount(partitioned), 0u);
   *partitioned.getPartitionSlot(0, tableId) = &partitions[0];
   *partitioned.getPartitionSlot(2, tableId) = &partitions[1];
   partitions[0].addStoredRows(700);
   partitions[0].addDeletedRows(100);
   partitions[1].addStoredRows(400);
   EXPECT_EQ(table.getLiveRowCount(partitioned), 1000u);
   // Undoing the delete brings the rows back.
   partitions[0].addDeletedRows(-100);
   EXPECT_EQ(table.getLiveRowCount(partitioned), 1100u);
}

TEST_F(RelationRowCountTest, ColumnsWithoutNullsAreReadAsNotNullable) {
   const Type nullable(TypeTag::Integer, true);
   table.attributes = {{"a", nullable}, {"b", nullable}, {"c", Type(TypeTag::Integer, false)}};
   EXPECT_EQ(table.getReadType(0), nullable) << "without null counts nothing is known";
   table.nullCounts = {0, 2, 0};
   EXPECT_EQ(table.getReadType(0), Type(TypeTag::Integer, false));
   EXPECT_EQ(table.getReadType(1), nullable);
   EXPECT_EQ(table.getReadType(2), Type(TypeTag::Integer, false));
   test::ScopedSetting off(optimizeNullLessTypes, false);
   EXPECT_EQ(table.getReadType(0), nullable);
}

TEST_F(RelationRowCountTest, ADroppedNullabilityIsLoggedWhenAsked) {
   test::LogCapture capture;
   test::ScopedSetting logging(logOptimizeNullLessTypes, true);
   table.attributes = {{"a", Type(TypeTag::Integer, true)}};
   table.nullCounts = {0};
   table.getReadType(0);
   auto record = capture.only("optimized-nullability");
   const JSONNode* value = record->tryFindChild("v");
   ASSERT_NE(value, nullptr);
   EXPECT_EQ(value->tryFindChild("relation-name")->readString(), "orders");
   EXPECT_EQ(value->tryFindChild("attribute-name")->readString(), "a");
}

}
}
