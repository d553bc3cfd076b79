// What a table holds now, as opposed to what its sample says: its live rows and the nullability
// its columns show.
#include "cts/infra/Relation.hpp"

#include "cts/infra/SchemaTypes.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/partition/Partition.hpp"

namespace norda {

uint64_t Relation::getTupleCount(Database& database, uint32_t mode) const {
   uint32_t slot = id & schemaObjectIndexMask;
   uint32_t partitionCount = database.getPartitionCount();
   if (partitionCount == 0) return 0;
   PartitionTable& partitions = database.getPartitions();
   uint64_t rows = 0;
   auto count = [&](uint32_t p) {
      // A table created after the partition grew has no slot there yet.
      if (p >= partitions.size() || partitions[p].size() <= slot) return;
      const Partition* partition = partitions[p][slot];
      if (!partition) return;
      rows += mode == liveTupleCount ? partition->getLiveRowCount() : partition->getStoredRowCount();
   };
   if (partitionedRelation) {
      for (uint32_t p = 0; p < partitionCount; ++p) count(p);
   } else {
      count(slot % partitionCount);
   }
   return rows;
}

Type Relation::getReadType(uint32_t column) const {
   Type type = attributes[column].type;
   if (!type.isNullable() || !optimizeNullLessTypes.get() || !tracksNullCounts() || nullCounts[column] != 0) return type;
   logging::Log log(logOptimizeNullLessTypes.get(), logging::Level::info, "optimized-nullability");
   if (log.active) {
      log.writer().objectEntry("relation-name");
      log.writer().stringValue(name);
      log.writer().objectEntry("attribute-name");
      log.writer().stringValue(attributes[column].name);
   }
   return type.withNullable(false);
}

}
