// The database's passes over the tables of its catalog: their generated code, and the partition objects
// that code keeps in the partition table, created, read and written on load and save.
#include "rts/database/Database.hpp"

#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/TablePartitions.hpp"

namespace norda {

void Database::generateRelationCode() { catalog->generateTableCode(*this); }

void Database::allocatePartitions() {
   uint64_t tableSlots = catalog->getTableSlotCount();
   for (uint32_t partition = 0; partition < partitionCount; ++partition) {
      partitions[partition].clear();
      partitions[partition].growTo(tableSlots);
   }
}

void Database::initRelations() {
   catalog->forEachTablePartitions([](TablePartitions& table) { table.initPartitionData(); });
}

void Database::readRelations() { catalog->readTablePartitions(); }

void Database::writeRelations() {
   catalog->forEachTablePartitions([](TablePartitions& table) { table.writePartitionData(); });
}

}
