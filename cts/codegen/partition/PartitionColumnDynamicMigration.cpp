// The migration of a column-layout partition object to the code of a changed table: its storage handed
// over whole, or its tuples copied with columns added and dropped.
#include "cts/codegen/partition/PartitionColumnDynamic.hpp"

#include "cts/infra/SchemaChangeInfo.hpp"
#include "rts/runtime/DataPartition.hpp"

#include <cstdint>
#include <vector>

namespace norda::codegen {

namespace {

// For each column of the changed table, its position before the change, or -1 for an added column.
std::vector<int64_t> previousPositions(uint32_t previousCount, uint32_t count, const std::vector<uint32_t>& dropped) {
   std::vector<int64_t> positions;
   positions.reserve(count);
   size_t d = 0;
   for (uint32_t old = 0; old < previousCount && positions.size() < count; ++old) {
      if (d < dropped.size() && dropped[d] == old) {
         ++d;
         continue;
      }
      positions.push_back(old);
   }
   positions.resize(count, -1);
   return positions;
}

}

void PartitionColumnDynamic::alterTable(void* previous, void* fresh, SchemaChangeInfo& change) const {
   auto& from = *static_cast<DataPartition*>(previous);
   auto& to = *static_cast<DataPartition*>(fresh);
   // Versions that no reader needs any longer would be lost with the copy or the exchange; committed ones
   // become plain tuples.
   from.finalizeAllVersions();
   if (change.kind == SchemaChangeInfo::ColumnsChanged) {
      std::vector<int64_t> positions =
         previousPositions(from.description->attributeCount, to.description->attributeCount, change.droppedColumns);
      change.rowCount = to.copyAlteredTuples(from, positions.data(), change.defaultRow.data());
      return;
   }
   from.exchangeStorage(to);
   change.migrateIndexes(previous, fresh);
}

}
