// The migration of a block-layout partition object to the code of a changed table: its blocks handed
// over whole, or its live rows rewritten with columns added and dropped.
#include "cts/codegen/partition/PartitionBlock.hpp"

#include "cts/infra/SchemaChangeInfo.hpp"
#include "rts/partition/BlockPartition.hpp"

namespace norda::codegen {

void PartitionBlock::alterTable(void* previous, void* fresh, SchemaChangeInfo& change) const {
   auto& from = *static_cast<BlockPartition*>(previous);
   auto& to = *static_cast<BlockPartition*>(fresh);
   // Versions that no reader needs any longer would be lost with the copy or the exchange; committed ones
   // become plain tuples. Blocks stay uncompressed: no block is ever compressed.
   from.finalizeAllBlocks();
   if (change.kind == SchemaChangeInfo::ColumnsChanged) {
      std::vector<int64_t> positions = previousColumnPositions(from.description->base.attributeCount,
                                                               to.description->base.attributeCount, change.droppedColumns);
      change.rowCount = to.alterAttributes(from, positions.data(), change.defaultRow.data());
      return;
   }
   // The new object, dirty since its init, writes the blocks it takes over on the next save.
   from.swap(&to);
   try {
      change.migrateIndexes(previous, fresh);
   } catch (...) {
      undoHandover(previous, fresh, change);
      throw;
   }
}

void PartitionBlock::undoHandover(void* previous, void* fresh, SchemaChangeInfo& change) const {
   change.restoreIndexes(previous, fresh);
   static_cast<BlockPartition*>(previous)->swap(static_cast<BlockPartition*>(fresh));
}

}
