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

uint64_t Relation::getLiveRowCount(Database& database) const {
   uint32_t slot = id & schemaObjectIndexMask;
   PartitionTable& partitions = database.getPartitions();
   uint64_t rows = 0;
   for (uint32_t p = 0; p < database.getPartitionCount() && p < partitions.size(); ++p) {
      // A table created after the partition grew has no slot there yet.
      if (partitions[p].size() <= slot) continue;
      if (const Partition* partition = partitions[p][slot]) rows += partition->getLiveRowCount();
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
