// Tests of what a table holds now: its live rows summed over the partition objects of its layout in the
// database's partitions.
#include "cts/infra/Relation.hpp"

#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/partition/CountedPartitionSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace norda {
namespace {

// The tests place counted partition objects into the slots of one table id and compare the sums a
// Relation reports with counts worked out by hand. TablePartitions owns the objects, while the
// database's slots merely point at them. Both tests call initRelationData for the id before
// anything is installed, and repeat their checks for both layouts listed here. One RelationType
// value sets the relation's type and also chooses the kind of object, so the two agree.
const RelationType layouts[] = {RelationType::ColumnDynamic, RelationType::Block};

const char* nameOf(RelationType type) { return type == RelationType::Block ? "block layout" : "column layout"; }

// Partition objects of one layout, one per partition of the database, taken out of their slots on every exit.
class TablePartitions {
   public:
   // Building the objects does not yet put them into slots; install decides which partitions hold
   // the table.
   TablePartitions(Database& database, uint32_t tableId, RelationType type) : database(database), tableId(tableId) {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p)
         objects.push_back(std::make_unique<test::CountedPartition>(type == RelationType::Block));
   }
   // This body runs before the members are destroyed, so the slots are emptied while the objects
   // still exist and no slot is left pointing at freed memory. Partitions whose slot list does not
   // reach the id are skipped: id 5 needs at least six slots.
   ~TablePartitions() {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p)
         if (database.getPartitions()[p].size() > tableId) *database.getPartitionSlot(p, tableId) = nullptr;
   }
   TablePartitions(const TablePartitions&) = delete;
   TablePartitions& operator=(const TablePartitions&) = delete;

   // Puts the object of partition p into its slot.
   test::CountedPartition& install(uint32_t p) {
      *database.getPartitionSlot(p, tableId) = objects[p]->slotObject();
      return *objects[p];
   }

   private:
   Database& database;
   uint32_t tableId;
   // Indexed by partition number. Holding them by pointer keeps their addresses fixed for the
   // slots and for the references install returns.
   std::vector<std::unique_ptr<test::CountedPartition>> objects;
};

class RelationRowCountTest : public test::SchemaTest {
   protected:
   static constexpr uint32_t tableId = 5;

   Database partitioned{environment.tracker, "alice", DatabaseAccessMode::ReadWrite, true, 3};
};

TEST_F(RelationRowCountTest, LiveRowsAreSummedOverThePartitionsThatHoldTheTable) {
   Relation table{tableId, 10000, 1, "orders", 32};
   table.partitionedRelation = true;
   EXPECT_EQ(table.getLiveRowCount(partitioned), 0u) << "no slot for the table yet";
   // From here on the slots exist but hold no object, which is the second way to a count of zero.
   partitioned.initRelationData(tableId);
   EXPECT_EQ(table.getLiveRowCount(partitioned), 0u);
   for (RelationType type : layouts) {
      SCOPED_TRACE(nameOf(type));
      table.type = type;
      TablePartitions partitions(partitioned, tableId, type);
      test::CountedPartition& first = partitions.install(0);
      // Partition 1 stays empty, so the sum has to step over a slot without an object.
      test::CountedPartition& third = partitions.install(2);
      first.store(700);
      // Both bounds are included: 700 - 100 leaves 600 live rows, and the 400 of the third
      // partition make 1000.
      first.erase(0, 99);
      third.store(400);
      EXPECT_EQ(table.getLiveRowCount(partitioned), 1000u);
      // Undoing the delete brings the rows back.
      first.restore();
      EXPECT_EQ(table.getLiveRowCount(partitioned), 1100u);
   }
}

class RelationTupleCountTest : public test::SchemaTest {
   protected:
   // 37 leaves remainder 5 when divided by the 8 partitions, so partition 5 is the one the id
   // picks.
   static constexpr uint32_t tableId = 37;

   RelationTupleCountTest() { eightPartitions.initRelationData(tableId); }

   Database eightPartitions{environment.tracker, "alice", DatabaseAccessMode::ReadWrite, true, 8};
};

TEST_F(RelationTupleCountTest, AnUnpartitionedTableIsCountedInThePartitionItsIdPicks) {
   struct Case {
      bool partitioned;
      uint32_t mode;
      uint64_t rows;
   };
   // Partition 5 stores 40 rows of which 15 are deleted, so 25 are live. The other seven hold 10
   // each, giving 95 live rows and 110 stored ones over all partitions. Modes 0 and 2 both include
   // the deleted rows.
   const Case cases[] = {
      {false, Relation::liveTupleCount, 25},
      {false, 0, 40},
      {false, 2, 40},
      {true, Relation::liveTupleCount, 95},
      {true, 0, 110},
   };
   for (RelationType type : layouts) {
      TablePartitions partitions(eightPartitions, tableId, type);
      // Partition 5 gets a different count from the rest, so a wrong pick would show up as 10.
      for (uint32_t p = 0; p < 8; ++p) partitions.install(p).store(p == 5 ? 40 : 10);
      partitions.install(5).erase(10, 24);
      // The top two bits of the id play no role in picking the partition.
      for (uint32_t id : {tableId, tableId | 0xC0000000u}) {
         // The objects sit in slot 37 for both ids, so the lookup must also reach that slot from
         // 0xC0000025.
         Relation table{id, 10000, 1, "orders", 32};
         table.type = type;
         for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << nameOf(type) << " id " << id << " partitioned " << c.partitioned
                                            << " mode " << c.mode);
            table.partitionedRelation = c.partitioned;
            EXPECT_EQ(table.getTupleCount(eightPartitions, c.mode), c.rows);
         }
      }
   }
}

}
}
