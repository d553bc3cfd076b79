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
   table.partitionedRelation = true;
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

class RelationTupleCountTest : public test::SchemaTest {
   protected:
   static constexpr uint32_t tableId = 37;

   RelationTupleCountTest() { eightPartitions.initRelationData(tableId); }
   ~RelationTupleCountTest() override {
      for (uint32_t p = 0; p < 8; ++p) *eightPartitions.getPartitionSlot(p, tableId) = nullptr;
   }

   Database eightPartitions{environment.tracker, "alice", DatabaseAccessMode::ReadWrite, true, 8};
   Partition partitions[8];
};

TEST_F(RelationTupleCountTest, AnUnpartitionedTableIsCountedInThePartitionItsIdPicks) {
   for (uint32_t p = 0; p < 8; ++p) {
      *eightPartitions.getPartitionSlot(p, tableId) = &partitions[p];
      partitions[p].addStoredRows(10);
   }
   partitions[5].addStoredRows(30);
   partitions[5].addDeletedRows(15);
   struct Case {
      bool partitioned;
      uint32_t mode;
      uint64_t rows;
   };
   const Case cases[] = {
      {false, Relation::liveTupleCount, 25},
      {false, 0, 40},
      {false, 2, 40},
      {true, Relation::liveTupleCount, 95},
      {true, 0, 110},
   };
   // The top two bits of the id take no part in picking the partition.
   for (uint32_t id : {tableId, tableId | 0xC0000000u}) {
      Relation table{id, 10000, 1, "orders", 32};
      for (const Case& c : cases) {
         SCOPED_TRACE(testing::Message() << "id " << id << " partitioned " << c.partitioned << " mode " << c.mode);
         table.partitionedRelation = c.partitioned;
         EXPECT_EQ(table.getTupleCount(eightPartitions, c.mode), c.rows);
      }
   }
}

}
}
