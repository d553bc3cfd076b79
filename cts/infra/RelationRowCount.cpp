// What a table holds now, as opposed to what its sample says: the rows its partition objects store.
#include "cts/infra/Relation.hpp"

#include "cts/infra/SchemaTypes.hpp"
#include "rts/database/Database.hpp"
#include "rts/partition/PartitionRowCounts.hpp"

namespace norda {

uint64_t Relation::getTupleCount(Database& database, uint32_t mode) const {
   uint32_t slot = id & schemaObjectIndexMask;
   uint32_t partitionCount = database.getPartitionCount();
   if (partitionCount == 0) return 0;
   PartitionTable& partitions = database.getPartitions();
   bool blockLayout = type == RelationType::Block;
   uint64_t rows = 0;
   auto count = [&](uint32_t p) {
      // A table created after the partition grew has no slot there yet.
      if (p >= partitions.size() || partitions[p].size() <= slot) return;
      PartitionRowCounts counts = countPartitionRows(partitions[p][slot], blockLayout);
      rows += mode == liveTupleCount ? counts.live : counts.stored;
   };
   if (partitionedRelation) {
      for (uint32_t p = 0; p < partitionCount; ++p) count(p);
   } else {
      count(slot % partitionCount);
   }
   return rows;
}

}
