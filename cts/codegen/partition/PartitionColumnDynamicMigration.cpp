// The migration of a column-layout partition object to the code of a changed table: its storage handed
// over whole, or its tuples copied with columns added and dropped.
#include "cts/codegen/partition/PartitionColumnDynamic.hpp"

#include "cts/infra/SchemaChangeInfo.hpp"
#include "rts/partition/DataPartition.hpp"

namespace norda::codegen {

void PartitionColumnDynamic::alterTable(void* previous, void* fresh, SchemaChangeInfo& change) const {
   auto& from = *static_cast<DataPartition*>(previous);
   auto& to = *static_cast<DataPartition*>(fresh);
   // Versions that no reader needs any longer would be lost with the copy or the exchange; committed ones
   // become plain tuples.
   from.finalizeAllVersions();
   if (change.kind == SchemaChangeInfo::ColumnsChanged) {
      std::vector<int64_t> positions =
         previousColumnPositions(from.description->attributeCount, to.description->attributeCount, change.droppedColumns);
      change.rowCount = to.copyAlteredTuples(from, positions.data(), change.defaultRow.data());
      return;
   }
   from.exchangeStorage(to);
   try {
      change.migrateIndexes(previous, fresh);
   } catch (...) {
      undoHandover(previous, fresh, change);
      throw;
   }
}

void PartitionColumnDynamic::undoHandover(void* previous, void* fresh, SchemaChangeInfo& change) const {
   change.restoreIndexes(previous, fresh);
   static_cast<DataPartition*>(previous)->exchangeStorage(*static_cast<DataPartition*>(fresh));
}

}
